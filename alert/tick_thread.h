#pragma once
// A worker that calls a step function every millisecond with the time from its clock until
// it is stopped or the step says it is done. The countdown and the speech run on it; a
// step never blocks for long, so a stop request ends the thread within milliseconds.

#include "core/datetime.h"
#include "core/guarded.h"

#include <functional>
#include <thread>

// Where a thread takes the time from: CorrectedNow in the program.
using TClock = std::function<TDateTime()>;

class TTickThread {
public:
    // step returns false when the work is done (the thread then ends).
    using TStep = std::function<bool(TDateTime now)>;
    TTickThread() = default;
    ~TTickThread();
    TTickThread(const TTickThread&) = delete;
    TTickThread& operator=(const TTickThread&) = delete;

    void Start(TClock clock, TStep step);
    // Asks the thread to end and waits for it (a step that takes longer than 2 s is logged).
    void Stop();
    bool Running() const { return m_running; }

private:
    std::thread m_thread;
    TStopSignal m_stop;
    std::atomic<bool> m_running{false};
};
