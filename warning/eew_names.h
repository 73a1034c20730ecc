#pragma once
// Epicentre names from the strong-motion monitor's early-warning answers (source ectKMEEW).
//
// TEpiCenterNamer turns answers into epicentre records: one record each time an event's
// region name or maximum intensity changes, the code looked up by exact name in the shared
// epicentre list (kept from before when the name is not there). A broken answer gives
// nothing (no name from half an answer); each kind of fault is logged once.
//
// TGetEEWFromKyoshin is the thread of one real event: once a second, while the main display
// shows a real report, it asks the third monitor site for the answer of three seconds ago
// and, when the namer gives a record for its event, appends it to the epicentre queue and
// posts WM_USER+4 to the display.
//
// TEpiCenterSources is the display's part: an event observer that starts and stops one
// thread per real event (setting EEWInfo), unless the event's reports come from the
// monitor's own answers: then the early-warning source sends the names itself.

#include "core/guarded.h"
#include "core/locked_queue.h"
#include "core/records.h"
#include "monitor/kyoshin_sites.h"
#include "warning/eew_answer.h"
#include "warning/eq_outputs.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

using TEpiCenterQueue = TLockedQueue<TEpiCenterRec>;

class TEpiCenterNamer {
public:
    // id: only answers for this event are taken; empty: any event (the last values are kept
    // per event).
    explicit TEpiCenterNamer(QString id = QString()) : m_id(std::move(id)) {}

    // One fetched body. Nothing for an empty body, the idle answer, another event, a broken
    // answer, a missing or empty region name, or unchanged values.
    std::optional<TEpiCenterRec> Take(const QByteArray& body);
    // The same for an answer already read.
    std::optional<TEpiCenterRec> Take(const TEewAnswer& answer);

    const QSet<QString>& FaultsSeen() const { return m_faults; }

    static constexpr std::size_t kRemembered = 64;

private:
    struct TSent {
        QString Name, Code, MaxShindo;
    };
    void Fault(const QString& kind);

    const QString m_id;
    std::deque<std::pair<QString, TSent>> m_sent; // per event, the last values sent
    QSet<QString> m_faults;
};

class TGetEEWFromKyoshin {
public:
    struct TConfig {
        TKyoshinSiteList Sites; // empty: the process-wide list (KyoshinSites) at Start
        int Site = 2;           // the site asked (the version-3 site)
        int IntervalMs = 1000;
        int LagSeconds = 3;     // the answer asked for is this much older than now
        int TimeoutMs = 10000;
    };

    // handle receives WM_USER+4; reportShown is the display's "a real report is shown".
    TGetEEWFromKyoshin(QString id, QObject* handle, TEpiCenterQueue& queue, const std::atomic<bool>& reportShown,
                       TConfig config);
    ~TGetEEWFromKyoshin(); // stops and joins
    TGetEEWFromKyoshin(const TGetEEWFromKyoshin&) = delete;
    TGetEEWFromKyoshin& operator=(const TGetEEWFromKyoshin&) = delete;

    void Start();
    void Stop(); // a request in progress is aborted
    const QString& ID() const { return FID; }
    uint64_t Fetches() const { return FCount.load(); }
    uint64_t Sent() const { return m_sent.load(); }

private:
    void Execute();
    void DoMainJob(class THttpClient& http);

    const QString FID;
    QObject* const FHandle;
    TEpiCenterQueue& m_queue;
    const std::atomic<bool>& m_reportShown;
    TConfig m_config;
    TEpiCenterNamer m_namer; // the thread's
    bool TheFirst = true;     // the thread's
    std::atomic<uint64_t> FCount{0};
    std::atomic<uint64_t> m_sent{0};
    TJoinedThread m_thread; // last: it ends before the members it uses go
};

class TEpiCenterSources : public IEqObserver {
public:
    TEpiCenterSources(QObject* handle, TEpiCenterQueue& queue, TGetEEWFromKyoshin::TConfig config = {});
    ~TEpiCenterSources() override;

    // The display shows a real report (smSokuho): the threads fetch only then.
    void SetReportShown(bool shown) { m_reportShown = shown; }
    int Running() const { return int(m_threads.size()); }
    bool RunningFor(const QString& id) const { return m_threads.count(id) != 0; }
    void StopAll();

    void OnReport(const TSokuhoRec& rec, TDateTime now) override;
    void OnEEWSourceStart(const TEQView& eq, TDateTime now) override;
    void OnEEWSourceStop(const TEQView& eq, TDateTime now) override;

private:
    QObject* const m_handle;
    TEpiCenterQueue& m_queue;
    const TGetEEWFromKyoshin::TConfig m_config;
    std::atomic<bool> m_reportShown{false};
    std::deque<QString> m_fromMonitor; // events whose reports come from the monitor's answers
    std::map<QString, std::unique_ptr<TGetEEWFromKyoshin>> m_threads;
};
