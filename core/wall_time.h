#pragma once
// A time as the programs and their commands write it: "yyyy/mm/dd hh:nn:ss" on the Japan wall
// clock; and a second as the monitor's file names and the event identifiers stamp it,
// "yyyymmddhhnnss".

#include "core/datetime.h"

#include <QStringView>
#include <optional>

// "yyyy/mm/dd hh:nn:ss" exactly (two-digit fields, real date and time; blanks around it are
// ignored); none otherwise.
std::optional<TDateTime> ParseWallTime(QStringView text);

// "yyyymmddhhnnss" exactly (fourteen digits, a real date and time); none otherwise.
std::optional<TDateTime> ParseSecondStamp(QStringView text);
