#pragma once
// Decoding the early-warning client's report lines into TSokuhoRec.
//
// A data-received line ("データ受信") carries the telegram in fixed columns; an
// earthquake-information line ("地震情報") carries the client's own calculation for the
// user's place as comma-separated key=value items. Character positions are 1-based and
// count UTF-16 code units. Short, cut or garbage lines give False, never a crash.

#include "core/records.h"

#include <QColor>
#include <QString>
#include <atomic>

bool EqDecodeBasic(const QString& line, PSokuhoRec rec);
bool EqDecodeAdv(const QString& line, PSokuhoRec rec);

// Date parsers; 0 when the text is not such a date.
TDateTime S2D0(const QString& s); // yyyyMMddhhnnss
TDateTime S2D(const QString& s);  // yyMMddhhnnss (years 2000-2099)
TDateTime S2D2(const QString& s); // "yyyy/mm/dd hh:nn:ss" or with a one-digit hour

// The client's general date-and-time text ("yyyy/mm/dd hh:nn:ss", "yyyy/m/d h:n", a date
// alone, optional ".zzz"); none when it is not one.
std::optional<TDateTime> StrToDateTimeJa(const QString& s);

// Names of the areas of a code string of three-digit groups, joined by blanks.
QString GetAlarmedAreas(const QString& codes);

void CopySokuhoRec(const TSokuhoRec* src, TSokuhoRec* dest);

QString ShindoToStr(Currency value);
void ShindoToColor(Currency value, QColor& back, QColor& fore);

// 0 normal, 1 epicentral distance out of range, 2 outside the calculation range.
int CheckCalcResult(const QString& text);

// The "YobiCnv" setting: strip a weekday suffix from information-line dates.
void SetYobiCnv(bool on);
bool YobiCnv();
