#pragma once
// The engine behind the estimated-intensity window: the prefecture-list pool and the three
// result queues, the three value threads (TEstShindo, TRealShindo, TCalcArrivalTime), the
// rows (TEstShindoModel) and the handling of the threads' messages. The window is a thin
// widget over it; tests and the command line run it without one.
//
// The threads post their messages to this object (WM_USER+37..+45); each handler takes one
// list from its queue, merges it into the rows only while the window is visible, and always
// gives the list back to EstPrefPool. Everything here runs on the GUI thread.

#include "analysis/arrival_time.h"
#include "analysis/est_shindo.h"
#include "analysis/est_shindo_model.h"
#include "analysis/real_shindo.h"
#include "monitor/kyoshin_fetch.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

struct TEstShindoHubOptions {
    TEstShindoOptions Est;             // KyoshinVersion, SafetyDelay, TimeOut (section Kyoshin)
    // Whether the main display shows an early-warning report (smSokuho); read by the threads.
    std::function<bool()> ReportShown;
    QString SojihyoPath;               // empty: the shipped table
};

class TEstShindoHub : public QObject {
public:
    // stationPool: the main display's KyoshinListPool; stations: a filled station list.
    TEstShindoHub(TEstShindoHubOptions options, TKyoshinListQueue& stationPool, TKyoshinList stations, QObject* parent = nullptr);
    ~TEstShindoHub() override; // stops the threads

    // The monitoring button ("強震モニタEEWの監視状態"): starts whichever of the three threads
    // is not running (version 3 only: otherwise nothing happens and false comes back) and
    // sets EEWMonitorOn once the two value threads exist.
    bool StartMonitoring();
    // Pressed again: ends the three threads (each joined) and clears EEWMonitorOn.
    void StopMonitoring();
    bool Monitoring() const;
    bool ThreadsRunning() const { return m_est || m_real || m_arrival; }

    // The jma_s_B fetch thread's target (EstShindoQueue, WM_USER+41 to this object): wanted
    // only while monitoring with live estimates. Add it to that fetcher before it starts.
    TKyoshinListTarget& Feed() { return m_feed; }
    // The prefecture map's queue (optional, must outlive the threads; set before starting).
    void SetPrefMapTarget(TKyoshinListTarget* target) { m_prefMap = target; }

    // Whether the window is shown: values merge only then.
    void SetVisible(bool visible) { m_visible = visible; }
    bool Visible() const { return m_visible; }
    // The window was hidden: estimates are no longer live for it, and the estimate thread
    // clears the rows once (at once when it does not run).
    void Hidden();
    // Zero the three values of every row, EstShindoRatio 0, clear EstShindoClearRequest.
    void AllClearNow();

    // The 1300 ms timer. True when the list was refreshed (re-sorted).
    bool Tick(TDateTime now, bool countDown);
    // The gauge after a refresh (none: nothing to draw).
    std::optional<double> Gauge() const { return m_gauge; }

    const TEstShindoModel& Model() const { return m_model; }
    TEstShindoModel& Model() { return m_model; }
    // Status bar panels 0..2 and the date label.
    int Count() const { return FCount; }
    int HitCount() const { return FHitCount; }
    QString DateText() const { return m_dateText; }

    TEstShindo* Est() const { return m_est.get(); }
    TRealShindo* Real() const { return m_real.get(); }
    TCalcArrivalTime* Arrival() const { return m_arrival.get(); }
    TPrefListQueue& EstPrefPool() { return m_pool; }
    TKyoshinListQueue& EstShindoQueue() { return m_estShindoQueue; }
    TPrefListQueue& EstShindoResultQueue() { return m_estResults; }
    TPrefListQueue& RealShindoResultQueue() { return m_realResults; }
    TPrefListQueue& ArrivalResultQueue() { return m_arrivalResults; }

    // Rows merged or cleared (repaint the list).
    std::function<void()> Changed;
    // An estimate list was taken in (changed or not; for measurements).
    std::function<void()> EstMerged;
    // Counters or date label changed.
    std::function<void()> StatusChanged;
    // The monitoring state changed (button up or down).
    std::function<void(bool on)> MonitoringChanged;

protected:
    bool event(QEvent* e) override;

private:
    void TakeList(TPrefListQueue& queue, const char* where, const std::function<bool(const TPrefList&)>& merge);
    void EEWUpdate();
    void EEWShindo();
    void EEWCountDown();
    void EstShindoReady();
    void ThreadGone(bool est, int64_t generation);
    void UpdateFeed();
    void CycleDone(TDateTime imageTime, bool hit);
    void NotifyChanged();

    TEstShindoHubOptions m_options;
    TKyoshinListQueue& m_stationPool;
    const TKyoshinList m_stations;
    TPrefListQueue m_pool;          // EstPrefPool
    TPrefListQueue m_estResults;    // EstShindoResultQueue
    TPrefListQueue m_realResults;   // RealShindoResultQueue
    TPrefListQueue m_arrivalResults; // ArrivalResultQueue
    TKyoshinListQueue m_estShindoQueue;
    TKyoshinListTarget m_feed;
    TKyoshinListTarget* m_prefMap = nullptr;
    TEstShindoModel m_model;
    bool m_visible = false;
    std::optional<double> m_gauge;
    int FCount = 0;
    int FHitCount = 0;
    QString m_dateText;
    int m_generation = 0;
    int m_estGeneration = -1;  // the generation each running value thread was made in
    int m_realGeneration = -1;
    std::unique_ptr<TEstShindo> m_est;
    std::unique_ptr<TRealShindo> m_real;
    std::unique_ptr<TCalcArrivalTime> m_arrival;
};
