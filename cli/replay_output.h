#pragma once
// Outputs of `seismora-cli replay`. The replay drives the real controller and events in
// virtual time; every output is an IEqObserver that writes what it sees as JSON lines
// {"t": "yyyy/mm/dd hh:nn:ss.zzz", "what": W, ...} on standard output, in order.
//
// Other parts add their own lines (countdown, speech, display frames) by registering an
// output in their own cmd_replay_<name>.cpp:
//
//     SEISMORA_REPLAY_OUTPUT({"frames", "[--frames DIR]", [](QStringList& args, QString& error)
//         -> std::unique_ptr<cli::TReplayOutput> { ... take "--frames" out of args ... }});
//
// A factory takes its options out of args before the replay looks at what is left; it
// returns none when it is not wanted, and sets error (the replay then stops with status 2)
// when an option is wrong. Outputs are called in registration order after the engine's own.

#include "warning/eq_outputs.h"
#include "warning/eq_view.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace cli {

class TReplayOutput : public IEqObserver {
public:
    // The controller it watches (set before the first line is replayed).
    virtual void Attach(const TEQCtrlView& ctrl) { m_ctrl = &ctrl; }
    // Virtual time moved to `now` (after the engine's own tick at that moment).
    virtual void OnTick(TDateTime now) {}
    // The earliest moment this output needs a tick of its own (0: none); the replay stops
    // there too, so an output's own timing is exact.
    virtual TDateTime NextDue() const { return 0; }
    // The replay has ended at `now`.
    virtual void OnEnd(TDateTime now) {}

protected:
    const TEQCtrlView* m_ctrl = nullptr;
};

struct TReplayOutputFactory {
    QString name;
    QString synopsis; // the options it takes, shown in the command's usage
    std::function<std::unique_ptr<TReplayOutput>(QStringList& args, QString& error)> make;
};
bool RegisterReplayOutput(TReplayOutputFactory factory);
const std::vector<TReplayOutputFactory>& ReplayOutputs();

// One line {"t": <now>, "what": <what>[, members]}; members is the text after the comma,
// e.g. "\"id\": \"20110311144640\"".
void ReplayLine(TDateTime now, const char* what, const QByteArray& members = QByteArray());

} // namespace cli

#define SEISMORA_REPLAY_CAT2(a, b) a##b
#define SEISMORA_REPLAY_CAT(a, b) SEISMORA_REPLAY_CAT2(a, b)
#define SEISMORA_REPLAY_OUTPUT(...) \
    static const bool SEISMORA_REPLAY_CAT(s_replay_output_, __LINE__) = ::cli::RegisterReplayOutput(__VA_ARGS__)
