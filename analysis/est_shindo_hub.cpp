/*
 * Owns the prefecture-list pool and the three result queues, and drives the three value threads
 * from the GUI thread. StartMonitoring builds each missing thread with links to this object's
 * queues and a fresh generation number. The threads post messages that event() routes to handlers;
 * each handler pops one list through TakeList, merges it into the model only while visible, and
 * gives it back to m_pool. The station feed is wanted only while monitoring with live estimates,
 * and UpdateFeed re-evaluates that on messages, ticks and state changes. Station lists left in the
 * estimate queue go back to the station pool whenever the real-intensity thread is not there to
 * consume them.
 */
#include "analysis/est_shindo_hub.h"

#include "core/log.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

TEstShindoHub::TEstShindoHub(TEstShindoHubOptions options, TKyoshinListQueue& stationPool, TKyoshinList stations, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_stationPool(stationPool)
    , m_stations(std::move(stations))
    , m_feed(m_estShindoQueue, this, EstShindoMsg::EstShindoReady, 0)
{
    // Fills the pool with EstPrefPoolSize copies of one freshly built list. If building or copying
    // throws, the error is logged and the pool keeps only the lists pushed before the failure.
    try {
        const TPrefList rows = MakeEstPrefList();
        for (int i = 0; i < EstPrefPoolSize; ++i)
            m_pool.Push(std::make_unique<TPrefList>(rows));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.PreparePrefList"), QString::fromLocal8Bit(e.what()));
    }
    // Not wanted until monitoring starts with live estimates.
    m_feed.SetWanted(false);
}

TEstShindoHub::~TEstShindoHub()
{
    // The feed stops first so that no new station lists are queued. The threads are then reset,
    // each stopping and joining. Only after that do the leftover station lists go back to the main
    // display's pool.
    m_feed.SetWanted(false);
    m_est.reset();
    m_real.reset();
    m_arrival.reset();
    for (auto& list : m_estShindoQueue.TakeAll())
        m_stationPool.Push(std::move(list));
}

bool TEstShindoHub::Monitoring() const { return EEWMonitorOn() && m_est && m_real; }

bool TEstShindoHub::StartMonitoring()
{
    // The version check comes before the generation bump, so a refused start leaves every
    // generation unchanged.
    if (m_options.Est.KyoshinVersion != 3)
        return false;
    // Each start gets a new generation, and ThreadGone ignores an end message carrying an older
    // one. Example: start (1), stop, start (2): a late EstThreadGone with wParam 1 no longer
    // matches m_estGeneration 2.
    const int generation = ++m_generation;
    try {
        if (!m_est) {
            TEstShindoLinks l;
            l.Window = this;
            l.StationPool = &m_stationPool;
            l.Stations = m_stations;
            l.PrefPool = &m_pool;
            l.Results = &m_estResults;
            l.ReportShown = m_options.ReportShown;
            l.PrefMap = m_prefMap;
            l.Generation = generation;
            // The thread's callbacks hop onto this object's thread through queued invocations, so
            // CycleDone and AllClearNow run on the GUI thread.
            l.CycleDone = [this](TDateTime imageTime, bool hit) {
                QMetaObject::invokeMethod(this, [this, imageTime, hit] { CycleDone(imageTime, hit); }, Qt::QueuedConnection);
            };
            // The flag is checked again on the GUI thread, because an AllClearNow that ran in the
            // meantime may already have cleared it.
            l.ClearRows = [this] { QMetaObject::invokeMethod(this, [this] { if (EstShindoClearRequest()) AllClearNow(); }, Qt::QueuedConnection); };
            m_est = std::make_unique<TEstShindo>(m_options.Est, std::move(l));
            // This is recorded only for a thread made in this call; a thread that is already
            // running keeps its older generation.
            m_estGeneration = generation;
            m_est->Start();
        }
        if (!m_real) {
            TRealShindoLinks l;
            l.Window = this;
            l.EstShindoQueue = &m_estShindoQueue;
            l.StationPool = &m_stationPool;
            l.PrefPool = &m_pool;
            l.Results = &m_realResults;
            l.ReportShown = m_options.ReportShown;
            l.Generation = generation;
            m_real = std::make_unique<TRealShindo>(std::move(l));
            m_realGeneration = generation;
            m_real->Start();
        }
        // The arrival thread carries no generation, so no end message is tracked for it; it is
        // reset only together with the value threads.
        if (!m_arrival) {
            TArrivalLinks l;
            l.Window = this;
            l.PrefPool = &m_pool;
            l.Results = &m_arrivalResults;
            l.ReportShown = m_options.ReportShown;
            l.SojihyoPath = m_options.SojihyoPath;
            m_arrival = std::make_unique<TCalcArrivalTime>(std::move(l));
            m_arrival->Start();
        }
    } catch (const std::exception& e) {
        // After a failure, the threads already made keep running. Monitoring counts as on only
        // when both value threads exist.
        LogError(QStringLiteral("TEstShindoForm.ToolButton2Click"), QString::fromLocal8Bit(e.what()));
    }
    const bool on = m_est && m_real;
    SetEEWMonitorOn(on);
    UpdateFeed();
    if (MonitoringChanged)
        MonitoringChanged(on);
    return on;
}

void TEstShindoHub::StopMonitoring()
{
    // These are set before the resets, so ThreadGone drops the end messages the joined threads
    // posted when those messages arrive later.
    m_estGeneration = m_realGeneration = -1; // the end messages of these threads are old news
    m_est.reset();  // each stops and joins
    m_real.reset();
    m_arrival.reset();
    SetEEWMonitorOn(false);
    UpdateFeed();
    // Station lists the real-intensity thread never consumed go back to the station pool.
    for (auto& list : m_estShindoQueue.TakeAll())
        m_stationPool.Push(std::move(list));
    if (MonitoringChanged)
        MonitoringChanged(false);
}

void TEstShindoHub::UpdateFeed() { m_feed.SetWanted(EEWMonitorOn() && EstShindoLive()); }

// Only message events with a known message are handled and reported as accepted; anything else
// falls through to QObject.
bool TEstShindoHub::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return QObject::event(e);
    switch (m->Msg()) {
    case EstShindoMsg::EEWUpdate: EEWUpdate(); break;
    case EstShindoMsg::EEWShindo: EEWShindo(); break;
    case EstShindoMsg::EEWCountDown: EEWCountDown(); break;
    case EstShindoMsg::EstShindoReady: EstShindoReady(); break;
    case EstShindoMsg::EstThreadGone: ThreadGone(true, m->WParam()); break;
    case EstShindoMsg::RealThreadGone: ThreadGone(false, m->WParam()); break;
    default: return QObject::event(e);
    }
    return true;
}

void TEstShindoHub::TakeList(TPrefListQueue& queue, const char* where, const std::function<bool(const TPrefList&)>& merge)
{
    // One list is taken per message; an empty queue does nothing.
    std::unique_ptr<TPrefList> list = queue.Pop();
    if (!list)
        return;
    try {
        if (merge(*list))
            NotifyChanged();
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(where), QString::fromLocal8Bit(e.what()));
    }
    // The list goes back to the pool whether the merge changed rows, returned false or threw.
    m_pool.Push(std::move(list));
}

void TEstShindoHub::NotifyChanged()
{
    if (Changed)
        Changed();
}

void TEstShindoHub::EEWUpdate()
{
    UpdateFeed();
    // The model is merged only while visible, but EstMerged fires for every message, even when the
    // queue was empty or nothing changed.
    TakeList(m_estResults, "TEstShindoForm.EEWUpdate", [this](const TPrefList& l) { return m_visible && m_model.MergeEst(l); });
    if (EstMerged)
        EstMerged();
}

void TEstShindoHub::EEWShindo()
{
    // Real intensities are also dropped once monitoring is off.
    TakeList(m_realResults, "TEstShindoForm.EEWShindo", [this](const TPrefList& l) { return m_visible && EEWMonitorOn() && m_model.MergeReal(l); });
}

void TEstShindoHub::EEWCountDown()
{
    TakeList(m_arrivalResults, "TEstShindoForm.EEWCountDown", [this](const TPrefList& l) { return m_visible && m_model.MergeArrival(l); });
}

void TEstShindoHub::EstShindoReady()
{
    UpdateFeed();
    // While the real-intensity thread runs, it is flagged to consume the queued station lists.
    // Otherwise nothing would take them, so they all go back to the station pool at once.
    if (EEWMonitorOn() && m_real) {
        m_real->ShindoUpdate.store(true);
        return;
    }
    for (auto& list : m_estShindoQueue.TakeAll())
        m_stationPool.Push(std::move(list));
}

void TEstShindoHub::ThreadGone(bool est, int64_t generation)
{
    // Only the end of the thread that runs now counts (not one already stopped by the button).
    if (generation != (est ? m_estGeneration : m_realGeneration) || !(est ? bool(m_est) : bool(m_real)))
        return;
    // Ended already: the join returns at once.
    if (est)
        m_est.reset();
    else
        m_real.reset();
    // Monitoring ends only when both value threads are gone; the arrival thread is then stopped
    // with them.
    if (m_est || m_real)
        return;
    m_arrival.reset();
    SetEEWMonitorOn(false);
    UpdateFeed();
    if (MonitoringChanged)
        MonitoringChanged(false);
}

void TEstShindoHub::CycleDone(TDateTime imageTime, bool hit)
{
    // Counters and the date change only while visible, so cycles run while hidden are never
    // counted.
    if (!m_visible)
        return;
    m_dateText = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), imageTime);
    ++FCount;
    if (hit)
        ++FHitCount;
    if (StatusChanged)
        StatusChanged();
}

void TEstShindoHub::Hidden()
{
    m_visible = false;
    m_model.Hidden();
    // Estimates stop being live, so the next UpdateFeed turns the feed off. The clear request
    // waits for the estimate thread's ClearRows, or is carried out at once when there is no
    // estimate thread.
    SetEstShindoLive(false);
    SetEstShindoClearRequest(true);
    UpdateFeed();
    if (!m_est)
        AllClearNow();
}

void TEstShindoHub::AllClearNow()
{
    try {
        // ClearValues also marks the rows dirty, so the next Tick sorts them again and counts an
        // update.
        m_model.ClearValues();
        m_model.Sort();
        // The gauge stays empty until a Tick computes a new one.
        m_gauge.reset();
        SetEstShindoRatio(0);
        SetEstShindoClearRequest(false);
        NotifyChanged();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.AllClearNow"), QString::fromLocal8Bit(e.what()));
    }
}

bool TEstShindoHub::Tick(TDateTime now, bool countDown)
{
    bool refreshed = false;
    try {
        UpdateFeed();
        // The order matters: first the refresh and sort, then the arrival bits taken from the
        // sorted top rows, then the gauge built from those bits.
        refreshed = m_model.Tick(EstShindoLive());
        m_model.CalcResult(now, countDown);
        m_gauge = m_model.GaugeValue(EstShindoClearRequest());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.Timer1Timer"), QString::fromLocal8Bit(e.what()));
    }
    return refreshed;
}
