#pragma once
// The JSON form of a report used by the command line: the TSokuhoRec field names,
// enumerations by member name, times as "yyyy/mm/dd hh:nn:ss.zzz" (null when 0) and
// fixed-point values as exact decimal numbers.

#include "core/records.h"

#include <QByteArray>

// One JSON object, no line end. Members in the record's field order.
QByteArray SokuhoRecToJson(const TSokuhoRec& rec);

// Helpers for writing JSON by hand where member order and exact numbers matter.
QByteArray JsonString(const QString& s);
QByteArray JsonNumber(double v);
QByteArray JsonTime(TDateTime t);
