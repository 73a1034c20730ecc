#pragma once
// Turning a scenario into the client's timed writes, and carrying them out.

#include "standins/snclient/client_lines.h"

#include <cstdio>
#include <vector>

namespace snclient {

enum class TLineKind { Start, Data, Info, Display };
QString LineKindName(TLineKind k); // "start", "data", "info", "display"

// One line and the scenario second at which it is appended. Lines with the same Group
// (>= 0) are appended together in one write.
struct TTimedLine {
    double At = 0;
    TLineKind Kind = TLineKind::Start;
    QString Text;
    int Group = -1;
};

// Every line of a run, in writing order: the start line, then for each report its data
// line, after its delay its information line (none for cancellations or when it never
// comes) and its display line. With burst > 1 the first `burst` reports are held back
// and appended together at the moment of the last of them.
std::vector<TTimedLine> BuildTimeline(const TScenario& s, const TScenarioPlace& place, const TTravelTimeTable& table,
                                      int burst, const std::function<QString(const QString&)>& areaName);

struct TClientOptions {
    QString AppDataRoot;
    TEdition Edition = TEdition::Express;
    double Speed = 1;           // scenario seconds per real second
    bool SplitLines = false;    // data and information lines written in two pieces
    int PauseMs = 300;          // real pause between the pieces, and after emptying the log
    int TruncateAfter = 0;      // empty the log after this many report lines (0: never)
};

// Writes Setting.xml and appends the timeline to the log at the scenario's pace, telling
// `out` about every write (one text line each: "line <kind> <text>", "piece <kind>
// <text>", "burst <n>", "truncate", and "done" at the end). False with a message on
// standard error when the folder or a file cannot be written.
bool RunClient(const TClientOptions& o, const TScenario& s, const TScenarioPlace& place,
               const std::vector<TTimedLine>& timeline, std::FILE* out);

} // namespace snclient
