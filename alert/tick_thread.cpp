/*
 * Runs the step on a worker each millisecond with the clock's time until a stop, a false step or a
 * logged exception ends it.
 */
#include "alert/tick_thread.h"

#include "core/log.h"

void TTickThread::Start(TClock clock, TStep step)
{
    if (m_thread.Joinable())
        return;
    // Set here, not in the thread, so Running() is true as soon as Start returns.
    m_running = true;
    m_thread.Start([this, clock = std::move(clock), step = std::move(step)] {
        TStopSignal& stop = m_thread.Signal();
        try {
            while (!stop.Requested() && step(clock()))
                stop.SleepFor(1);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TTickThread.Execute"), QString::fromUtf8(e.what()));
        }
        m_running = false;
    });
}
