#pragma once
// A worker that calls a step function every millisecond with the time from its clock until
// it is stopped or the step says it is done. The countdown and the speech run on it; a
// step never blocks for long, so a stop request ends the thread within milliseconds.

#include "core/datetime.h"
#include "core/guarded.h"

#include <atomic>
#include <functional>

// Where a thread takes the time from: CorrectedNow in the program.
using TClock = std::function<TDateTime()>;

// The step borrows its owner (the engine it drives), so the thread is joined on Stop; it must
// be declared after everything the step uses.
class TTickThread {
public:
    // step returns false when the work is done (the thread then ends).
    using TStep = std::function<bool(TDateTime now)>;
    TTickThread() = default;
    TTickThread(const TTickThread&) = delete;
    TTickThread& operator=(const TTickThread&) = delete;

    // Starts the thread unless it was started and not stopped since.
    void Start(TClock clock, TStep step);
    // Asks the thread to end and joins it.
    void Stop() { m_thread.Stop(); }
    bool Running() const { return m_running; }

private:
    std::atomic<bool> m_running{false};
    TJoinedThread m_thread;
};
