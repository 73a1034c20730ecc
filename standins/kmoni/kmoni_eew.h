#pragma once
// The monitor's early-warning JSON for one requested second: the latest report of the
// scenario issued at or before that second (and not longer ago than kEewShownSeconds), or
// the idle answer "データがありません" when there is none.
//
// Form of a report: every member is a string except the booleans is_cancel, is_final and
// is_training; depth carries "km"; alertflg is "警報" for a report with warning areas, else
// "予報"; result is {"status", "message", "is_auth"}. The idle answer has "" for every
// member but result, and no alertflg.

#include "core/datetime.h"
#include "standins/common/scenario.h"

#include <QByteArray>

namespace kmoni {

// How long after its issue time a report is still answered.
inline constexpr int kEewShownSeconds = 180;

// The report answered for `second`; Quake and Report are null when the answer is idle.
TScenario::Entry EewReportAt(const TScenario& scenario, TDateTime second);
QByteArray EewJson(const TScenario& scenario, TDateTime second);

} // namespace kmoni
