#pragma once
// Scenarios of the monitor stand-in written into a suite and moved to now, for the suites of
// the live acquisition.

#include "core/datetime.h"
#include "standins/common/scenario.h"

#include <QByteArray>
#include <stdexcept>

namespace testsupport {

// Two earthquakes, one report a second from 1.5 s after "start": A 1, A 2 (a warning), A 3
// (final), B 1, B 2 (cancelled).
inline constexpr char kTwoQuakesScenario[] = R"({
  "name": "eew-two-quakes", "title": "test", "attribution": "made up for the test",
  "start": "2025/01/01 00:00:00",
  "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
  "earthquakes": [
    {"id": "20250101000000", "originTime": "2024/12/31 23:59:57",
     "lat": 37.5, "lon": 141.6, "depth": 50, "magnitude": 6.8, "epicentreCode": "289", "epicentreName": "福島県沖",
     "reports": [
       {"at": 1.5, "serial": 1, "issueTime": "2025/01/01 00:00:01", "magnitude": 5.8},
       {"at": 2.5, "serial": 2, "issueTime": "2025/01/01 00:00:02", "warningAreas": ["250", "251"]},
       {"at": 3.5, "serial": 3, "final": true, "issueTime": "2025/01/01 00:00:03", "warningAreas": ["250", "251"]}
     ]},
    {"id": "20250101000002", "originTime": "2025/01/01 00:00:00",
     "lat": 35.2, "lon": 135.9, "depth": 10, "magnitude": 4.2, "epicentreCode": "550", "epicentreName": "滋賀県北部",
     "reports": [
       {"at": 4.5, "serial": 1, "issueTime": "2025/01/01 00:00:04"},
       {"at": 5.5, "serial": 2, "kind": 39, "issueTime": "2025/01/01 00:00:05"}
     ]}
  ]
})";

// The scenario `json` moved so that its start is `lead` seconds from now (whole seconds);
// throws when it cannot be read.
inline TScenario ScenarioFromNow(const char* json, int lead)
{
    QString error;
    std::optional<TScenario> s = ParseScenario(QByteArray(json), &error);
    if (!s)
        throw std::runtime_error(error.toStdString());
    s->ShiftSeconds(DateTimeToUnixWall(JstNow()) + lead - DateTimeToUnixWall(s->Start));
    return *s;
}

} // namespace testsupport
