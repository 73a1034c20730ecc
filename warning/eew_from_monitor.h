#pragma once
// Early-warning reports from the strong-motion monitor's own early-warning answers, a source
// next to the client-log watchers.
//
// TEewIntake turns each fetched answer into at most one report: the service repeats its last
// report every second, so each (ID, Ho) is queued once (a cancellation too), and the warning
// path is raised once per event, when alertflg first reads "警報". The record gets the
// place-specific values the client would have computed (core/quake_model). Faults are logged
// once per kind and the answer skipped. No clock, no network: the thread hands it the time.
//
// TEewFromMonitor is the thread: once a second, at the moment the monitor publishes that
// second's answer (the site's measured delay plus a safety margin), it fetches the answer of
// that second from the first working site (the one that publishes first), queues what the
// intake gives into the received-report queue (WM_USER+5 to the main display) and posts
// WM_USER+7 for a warning, exactly as the client watchers do. A site that fails falls over to
// the next one; it is asked first again after a minute.

#include "core/guarded.h"
#include "core/quake_model.h"
#include "core/records.h"
#include "core/travel_time.h"
#include "monitor/kyoshin_sites.h"
#include "warning/eew_answer.h"
#include "warning/eew_names.h"
#include "warning/sokuho_queue.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// The setting "EEWSource" of section "Kyoshin".
enum class TEewSourceMode { Off = 0, On = 1, Automatic = 2 };
// Whether the source runs: automatic means on when no early-warning client is installed.
constexpr bool EewSourceOn(TEewSourceMode mode, bool clientInstalled)
{
    return mode == TEewSourceMode::On || (mode == TEewSourceMode::Automatic && !clientInstalled);
}

class THttpClient;

struct TEewPlace {
    TPosReal Pos;                                              // the user's place, world datum
    double Amplification = quake_model::kDefaultAmplification; // surface over bedrock
};

class TEewIntake {
public:
    TEewIntake(TEewPlace place, std::shared_ptr<const TTravelTimeTable> table);

    // Training answers (is_training) are taken only while this is on.
    void SetTraining(bool on) { m_training = on; }
    // The first second asked for in this run (at the start, or after a jump when far
    // behind): the service repeats its last report for minutes, so a report issued more than
    // kStaleMs before it is an old earthquake, neither queued nor raising a warning. 0: none.
    // The next answer's own second (request_time) stands for it when it carries one, so that
    // a recording served again later (its answers as they were) is judged in its own time.
    void SetFirstSecond(TDateTime second)
    {
        m_firstSecond = second;
        m_firstAnswerSecond = 0;
    }
    static constexpr int64_t kStaleMs = 60000;

    struct TOutcome {
        std::unique_ptr<TSokuhoRec> Rec; // a report not queued before; none otherwise
        bool Alarm = false;              // the first warning of its event
        // The epicentre name and maximum intensity of the answer's event, when they changed
        // (the same answer names the epicentre: no second fetch for it).
        std::optional<TEpiCenterRec> EpiCenter;
        QString AlarmID;                 // that event's identifier
    };
    // One answer's body; receivedTime is the corrected clock when it arrived.
    TOutcome Take(const QByteArray& body, TDateTime receivedTime);

    // Kinds of fault seen so far (each logged once).
    const QSet<QString>& FaultsSeen() const { return m_faults; }

    static constexpr std::size_t kRemembered = 256;

private:
    bool FirstTime(const TSokuhoRec& rec);
    bool FirstAlarm(const QString& id);

    const TEewPlace m_place;
    const std::shared_ptr<const TTravelTimeTable> m_table;
    bool m_training = false;
    TDateTime m_firstSecond = 0;
    TDateTime m_firstAnswerSecond = 0; // request_time of the first answer after SetFirstSecond
    std::deque<std::pair<QString, int32_t>> m_queued; // (ID, Ho, negative for a cancellation)
    std::deque<QString> m_alarmed;
    QSet<QString> m_faults;
    TEpiCenterNamer m_namer;
};

struct TEewSourceConfig {
    // The monitor sites (Kyoshin.ini); empty: the process-wide list (KyoshinSites) at Start.
    // The answer's address is a site's EEW template; a site without one uses the first
    // template of the list with its own BaseURL.
    TKyoshinSiteList Sites;
    // Seconds after its time stamp at which a site publishes a second; none: the measured
    // delays (SiteTimeDiffer).
    std::function<double(int site)> PublicationDelay;
    int SafetyMs = 20;          // added to the delay before fetching
    // An answer not published yet (404) is asked for again half of this and then this later:
    // at most three requests a second (TPublicationRetry).
    int RetryWaitMs = 100;
    int TimeoutMs = 1000;       // connect and read time-out of one request
    TEewPlace Place;
    bool Training = false;
    std::shared_ptr<const TTravelTimeTable> Table; // the shipped table when none
    // Where the epicentre names of the answers go (WM_USER+4 to the handle); none: dropped.
    TEpiCenterQueue* EpiCenterQueue = nullptr;
};

class TEewFromMonitor {
public:
    // handle: the receiver of WM_USER+5 / WM_USER+7 (the main display).
    TEewFromMonitor(QObject* handle, TSokuhoChannel& channel, TEewSourceConfig config);
    ~TEewFromMonitor(); // stops and joins
    TEewFromMonitor(const TEewFromMonitor&) = delete;
    TEewFromMonitor& operator=(const TEewFromMonitor&) = delete;

    // False (logged) when no site has an early-warning address or the travel-time table is missing.
    bool Start();
    // Asks the thread to end (a request in progress is aborted) and joins it.
    void Stop();
    bool Running() const { return m_running.load(); }

    // A site whose answer is still not there after its last request for this many seconds in
    // a row counts as failing (a site that is up publishes within its jitter).
    static constexpr int kLateSecondsToFail = 3;
    // Seconds further behind than this are skipped (the service repeats its last report).
    static constexpr int64_t kMaxBehindMs = 10000;
    // A site that failed is asked again first after this long (when the others work).
    static constexpr int64_t kFailedPauseMs = 60000;

    // For diagnosis: the site that answered last (-1 before), answers fetched, reports queued.
    int CurrentSite() const { return m_site.load(); }
    uint64_t Fetches() const { return m_fetches.load(); }
    uint64_t Queued() const { return m_queued.load(); }

private:
    void Execute();
    // The sites to ask, in order: those that did not fail within kFailedPauseMs first, each
    // group by publication delay (the measured site first).
    std::vector<int> SiteOrder(TDateTime now) const;
    // Fetches one second, falling over from site to site; true when a site answered.
    bool DoMainJob(THttpClient& http, const std::vector<int>& order, TDateTime second);
    double Delay(int site) const;
    void SendEpiCenter(std::optional<TEpiCenterRec>& rec);

    QObject* const FHandle;
    TSokuhoChannel& m_channel;
    TEewSourceConfig m_config;
    TEewIntake m_intake; // the thread's; kept across a restart, so nothing is queued twice
    std::vector<int> m_order; // sites with an answer address, in list order
    std::atomic<bool> m_running{false};
    std::atomic<int> m_site{-1};
    std::atomic<uint64_t> m_fetches{0};
    std::atomic<uint64_t> m_queued{0};
    std::vector<TDateTime> m_failedAt; // per site: when it last failed, 0 when it works (thread only)
    std::vector<int> m_lateSeconds;    // per site: seconds in a row still 404 after the last request
    TJoinedThread m_thread; // last: it ends before the members it uses go
};
