#pragma once
// The real-time intensity per prefecture: the display's jma_s_B fetch thread puts a copy of
// every real-time intensity list into EstShindoQueue while estimates are live; the window
// sets ShindoUpdate; TRealShindo checks it every 100 ms and, while the main display shows an
// early-warning report, turns the list into a prefecture list with each prefecture's highest
// real-time scale (RealShindoResultQueue, WM_USER+40). The station list goes back to
// KyoshinListPool, the prefecture list on to the window; nothing is kept on any path.

#include "analysis/est_pref_list.h"
#include "core/guarded.h"
#include "monitor/station_list.h"

#include <QObject>
#include <atomic>
#include <functional>

struct TRealShindoLinks {
    QObject* Window = nullptr;                 // WM_USER+40 and +38 go here
    TKyoshinListQueue* EstShindoQueue = nullptr;
    TKyoshinListQueue* StationPool = nullptr;  // KyoshinListPool
    TPrefListQueue* PrefPool = nullptr;        // EstPrefPool
    TPrefListQueue* Results = nullptr;         // RealShindoResultQueue
    std::function<bool()> ReportShown;         // the main display shows a report (any thread)
    int Generation = 0;                        // wParam of WM_USER+38
};

class TRealShindo {
public:
    explicit TRealShindo(TRealShindoLinks links) : m_links(std::move(links)) {}
    ~TRealShindo() { Stop(); }
    TRealShindo(const TRealShindo&) = delete;
    TRealShindo& operator=(const TRealShindo&) = delete;

    void Start();
    void Stop() { m_worker.Stop(); }
    bool Running() const { return m_running.load(); }

    // Set by the window when a new real-time list waits in EstShindoQueue.
    std::atomic<bool> ShindoUpdate{false};

    // One list from EstShindoQueue into one prefecture list (the thread's DoMainJob). False
    // when there was nothing to do (no station list, no prefecture list).
    bool DoMainJob();
    int64_t CpuNs() const { return m_cpuNs.load(); }

private:
    void Execute();

    TRealShindoLinks m_links;
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_cpuNs{0};
    TJoinedThread m_worker;
};
