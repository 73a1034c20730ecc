/*
 * Keeps the replay output registry in a function-local static, so registrations made from static
 * initialisers in other files find it built whatever the initialisation order. ReplayLine writes
 * the common line shape through Out.
 */
#include "cli/replay_output.h"

#include "cli/command.h"
#include "warning/report_json.h"

namespace cli {

static std::vector<TReplayOutputFactory>& OutputRegistry()
{
    static std::vector<TReplayOutputFactory> outputs;
    return outputs;
}

bool RegisterReplayOutput(TReplayOutputFactory factory)
{
    OutputRegistry().push_back(std::move(factory));
    return true;
}

const std::vector<TReplayOutputFactory>& ReplayOutputs()
{
    return OutputRegistry();
}

void ReplayLine(TDateTime now, const char* what, const QByteArray& members)
{
    QByteArray line = "{\"t\": " + JsonTime(now) + ", \"what\": \"" + what + "\"";
    if (!members.isEmpty())
        line += ", " + members;
    Out(line + "}");
}

} // namespace cli
