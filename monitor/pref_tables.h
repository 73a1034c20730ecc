#pragma once
// The two prefecture-area tables compiled into the program as text resources:
//  PrefPos    - code, name, latitude, longitude, X, Y (X, Y: top-left corner, on the main
//               display's map, of the 50 x 50 window that frames the area);
//  PrefCenter - the same 51 areas with code, name, X, Y only (the detail map's centres).

#include "core/records.h"

#include <QString>
#include <vector>

// The resource texts (UTF-8, one area a line, comma-separated).
QString PrefPosText();
QString PrefCenterText();

// PrefPos text -> the prefecture list in text order. Distance is the whole-km Hubeny
// distance from userPlace, or 0 when the place's longitude is 0. A malformed line is
// skipped and logged with its line number as "TSeismoraMainForm.MakePrefList".
std::vector<TPrefPosRec> MakePrefList(const QString& text, TPosReal userPlace);

// PrefCenter text -> its rows in text order; empty lines are ignored, a malformed line is
// skipped and logged as "TDetailMapForm.MakePrefCenterList".
std::vector<TPrefCenter> MakePrefCenterList(const QString& text);
