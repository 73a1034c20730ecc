/*
 * Runs a worker loop that wakes every 100 ms. When the ShindoUpdate flag was set and a report is
 * shown, it turns one queued station list into a per-prefecture list. Lists come from pools and
 * every popped list goes somewhere: the prefecture list to Results on success or back to its pool
 * otherwise, and the station list always back to its pool.
 */
#include "analysis/real_shindo.h"

#include "analysis/est_shindo.h"
#include "analysis/thread_cpu.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <exception>

void TRealShindo::Start()
{
    m_running.store(true);
    m_worker.Start([this] { Execute(); });
}

void TRealShindo::Execute()
{
    TStopSignal& stop = m_worker.Signal();
    try {
        while (!stop.Requested()) {
            // The exchange clears the flag even when the job is skipped, so an update that arrives
            // while closing or with no report shown is dropped, not held. An unset ReportShown
            // counts as no report.
            if (ShindoUpdate.exchange(false) && !IsClosing() && m_links.ReportShown && m_links.ReportShown())
                DoMainJob();
            m_cpuNs.store(ThreadCpuNs());
            stop.SleepFor(100);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRealShindo.Execute"), QString::fromLocal8Bit(e.what()));
    }
    // The CPU time, the running flag and the window message all follow the loop whether it ended
    // by a stop request or by an exception.
    m_cpuNs.store(ThreadCpuNs());
    m_running.store(false);
    PostMessage(m_links.Window, EstShindoMsg::RealThreadGone, m_links.Generation);
}

bool TRealShindo::DoMainJob()
{
    std::unique_ptr<TKyoshinList> stations;
    std::unique_ptr<TPrefList> prefs;
    bool done = false;
    try {
        stations = m_links.EstShindoQueue->Pop();
        // An empty station list does no work and goes straight back to its pool.
        if (stations && !stations->empty()) {
            prefs = m_links.PrefPool->Pop();
            if (prefs) {
                SetMaxRealShindo(*stations, *prefs);
                m_links.Results->Push(std::move(prefs));
                PostMessage(m_links.Window, EstShindoMsg::EEWShindo);
                done = true;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRealShindo.DoMainJob"), QString::fromLocal8Bit(e.what()));
    }
    // The move into Results leaves prefs empty, so only a list that was not delivered returns to
    // the pool.
    if (prefs)
        m_links.PrefPool->Push(std::move(prefs));
    if (stations)
        m_links.StationPool->Push(std::move(stations));
    return done;
}
