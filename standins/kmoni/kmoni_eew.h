#pragma once
// The monitor's early-warning JSON for one requested second: the latest report of the
// scenario issued at or before that second (and not longer ago than kEewShownSeconds), or
// the idle answer "データがありません" when there is none.
//
// The answers have the real service's members, in its order and with its types: result
// {"status", "message", "is_auth"}, report_time, region_code (always empty, as the real
// service leaves it), request_time (the requested second), region_name, longitude,
// is_cancel, depth ("10km"), calcintensity (the JMA class: "0".."4", "5弱", "5強", "6弱",
// "6強", "7"), is_final, is_training, latitude, origin_time, security {"realm", "hash"},
// magunitude (spelled so), report_num, request_hypo_type ("eew"), report_id and alertflg
// ("警報" for a report with warning areas, else "予報"). Every value is a string except the
// booleans is_cancel, is_final and is_training. The idle answer has "" for every member but
// result, request_time, security and request_hypo_type, and no alertflg.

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
