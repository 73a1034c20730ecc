#pragma once
// The fetch threads of the strong-motion monitor: TKyoshin (display fetcher; the main display
// runs one for the user's kind and one for jma_s_B, which also works out whether the user's
// own place is shaking) and TKyoshin2 (analysis fetcher, kind acmap_s_C, feeding the shaking
// detector).
//
// Each runs on its own thread with its own HTTP client. Once a second it works out which
// picture a site must have published by now (the site's measured delay, SiteTimeDiffer, plus
// a safety margin), downloads it (on a 404 or a body under 2001 bytes asked again half
// LoopWait and then LoopWait later: at most three requests, fewer when LoopCount says so, all
// within the second; see TPublicationRetry), refuses pictures of the wrong size or with MaxSpotError or more grey stations,
// reads every station and hands a copy of the filled station list to every consumer:
//   - targets (TKyoshinListTarget): a locked queue and a posted message, for windows; the
//     queue keeps at most one older list (none for the analysis fetcher), the others go back
//     to the pool; taken lists are returned to the pool by the consumer;
//   - listeners (IKyoshinListener): called on the fetch thread with the list itself, which
//     they must copy if they keep it; they must return at once.
// MaxErrorCount failed seconds in a row, a dead network or a minute without a picture pause
// the thread WaitTime seconds; a reset connection rebuilds the HTTP client after the pause.
//
// Targets (with their receivers) and listeners are added before Start and must outlive the
// fetcher. The list pool
// hands out copies; when it is empty a new copy is made, so a slow consumer never costs a
// reading.

#include "core/guarded.h"
#include "core/records.h"
#include "monitor/picture_reader.h"
#include "monitor/station_list.h"

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class THttpClient;

// Section Kyoshin of the settings, as the fetchers use them.
struct TKyoshinFetchSettings {
    int TimeOut = 3000;      // ms, HTTP connect and read time-outs (TKyoshin)
    int LoopCount = 8;       // download attempts per picture (never more than kMaxRequestsPerSecond)
    int LoopWait = 100;      // ms: the pause before the third attempt (half of it before the second)
    int MaxErrorCount = 4;   // failed seconds in a row before a pause
    int WaitTime = 16;       // s, the pause after trouble
    int SafetyDelay = 20;    // ms after the publication moment (values under 10 become 20)
    int MaxSpotError = 700;  // grey stations that make a picture invalid
    int KyoshinVersion = 3;  // 2 or 3 (others become 3)
};

// One consumer window: its queue, the message that tells it, and whether it wants data now.
// The queue is the target's own, or one the window owns (several fetchers may share it, as
// the two display fetchers share the main display's queue).
class TKyoshinListTarget {
public:
    // keepOlder: lists left in the queue besides the new one (1 for windows, 0 for the
    // detector); receiver may be none (a queue that is polled).
    explicit TKyoshinListTarget(QObject* receiver = nullptr, uint32_t msg = 0, int keepOlder = 1)
        : m_queue(&m_ownQueue), m_receiver(receiver), m_msg(msg), m_keepOlder(keepOlder) {}
    TKyoshinListTarget(TKyoshinListQueue& queue, QObject* receiver, uint32_t msg, int keepOlder = 1)
        : m_queue(&queue), m_receiver(receiver), m_msg(msg), m_keepOlder(keepOlder) {}
    TKyoshinListTarget(const TKyoshinListTarget&) = delete;
    TKyoshinListTarget& operator=(const TKyoshinListTarget&) = delete;

    TKyoshinListQueue& Queue() { return *m_queue; }
    void SetWanted(bool wanted) { m_wanted.store(wanted); }
    bool Wanted() const { return m_wanted.load(); }
    QObject* Receiver() const { return m_receiver; }
    uint32_t Msg() const { return m_msg; }
    int KeepOlder() const { return m_keepOlder; }

private:
    TKyoshinListQueue m_ownQueue;
    TKyoshinListQueue* const m_queue;
    QObject* const m_receiver;
    const uint32_t m_msg;
    const int m_keepOlder;
    std::atomic<bool> m_wanted{true};
};

// Hands a copy of list to target as the fetchers do: nothing unless the target wants lists
// now; its queue keeps at most KeepOlder() older lists (the others go back to pool), the copy
// (from pool, or a new one when it is empty) joins it and the target's receiver is told.
// Any thread.
void HandOutCopy(TKyoshinListTarget& target, TKyoshinListQueue& pool, const TKyoshinList& list);

// What one second's cycle found.
struct TKyoshinCycle {
    TKyoshinKind Kind = acmap_s;
    int Site = 0;
    TDateTime ImageTime = 0;     // the picture's time stamp
    TTime Delay = 0;             // the site's delay the fetch was scheduled by
    TDateTime FetchedAt = 0;     // corrected time when the download was complete
    TDateTime QueuedAt = 0;      // corrected time when the lists were in the targets' queues
    int Requests = 0;            // HTTP requests for this picture
    int Valid = 0;               // stations with a reading
    int Total = 0;
    uint8_t MaxScale = NoScale;  // highest scale read (255: none)
    bool PlaceShaking = false;   // jma_s_B: the user's place is shaking (KMStateInSpot)
    double ProcessSeconds = 0;   // from the fetch moment to the hand-out
};

class IKyoshinListener {
public:
    virtual ~IKyoshinListener() = default;
    // A filled list (sorted by Index) after a successful second.
    virtual void KyoshinListReady(const TKyoshinList& list, const TKyoshinCycle& cycle) = 0;
    // The state shown beside the kind: -1 idle or waiting ("待機中"), 0 a failed second,
    // otherwise the second's processing time in seconds.
    virtual void KyoshinShowTime(TKyoshinKind kind, double seconds) {}
    // The count of failed seconds in a row changed (isJmaB: the jma_s_B thread).
    virtual void KyoshinAccessError(bool isJmaB, int errorCount) {}
    // Once, after the first picture read: "kind:valid/total" for the diagnostic memo.
    virtual void KyoshinDiagnosticLine(const QString& line) {}
};

// Counters for windows, the command line and tests.
struct TKyoshinFetchStats {
    int64_t Cycles = 0;     // seconds attempted
    int64_t Successes = 0;
    int64_t Failures = 0;   // seconds counted as failed
    int64_t Requests = 0;   // HTTP requests
    int64_t Misses = 0;     // 404 or a body under 2001 bytes
    int64_t Refused = 0;    // pictures of the wrong size, unreadable or with too many grey stations
    int64_t Pauses = 0;     // pauses after trouble
    int64_t Recreates = 0;  // HTTP clients rebuilt after a reset
    int ErrorCount = 0;     // failed seconds in a row
    int64_t CpuNs = 0;      // CPU time of the fetch thread
    QString LastError;
};

// The user's place as read by the jma_s_B thread: the two nearest stations with a reading.
struct TCPKyoshinSlot {
    QRgb Color = 0;
    uint8_t Scale = NoScale; // 255: no station with a reading in this slot
    QString Name;
    TDateTime ReadAt = 0;    // corrected time the picture was read (0: never)
};
using TCPKyoshinInfo = std::array<TCPKyoshinSlot, 2>;
TCPKyoshinInfo CPKyoshinInfo();
// The user's place is shaking (set by one shaking picture, cleared by two quiet ones in a row).
bool KMStateInSpot();

class TKyoshinFetcher {
public:
    ~TKyoshinFetcher(); // stops and joins
    TKyoshinFetcher(const TKyoshinFetcher&) = delete;
    TKyoshinFetcher& operator=(const TKyoshinFetcher&) = delete;

    void AddTarget(TKyoshinListTarget* target) { m_targets.push_back(target); }
    void AddListener(IKyoshinListener* listener) { m_listeners.push_back(listener); }

    void Start();
    // Asks the thread to end (a download in progress is abandoned) and joins it.
    void Stop();

    // The only control while running (false after creation).
    void SetEnabled(bool enabled) { Enabled.store(enabled); }
    bool IsEnabled() const { return Enabled.load(); }
    // The kind the user chose (display fetcher of the user's kind only: it follows the choice
    // without a restart).
    void SetUserKind(TKyoshinKind kind) { m_userKind.store(kind); }
    TKyoshinKind Kind() const { return m_kind.load(); }
    // The time slider's rewind offset (0 = live).
    void SetRewind(TTime rewind) { m_rewindMs.store(DateTimeToMSecs(rewind)); }

    TKyoshinFetchStats Stats() const;

protected:
    // What tells the two fetchers apart.
    struct TProfile {
        const char* LogName;      // "TKyoshin" / "TKyoshin2"
        bool Analysis;            // TKyoshin2
    };
    TKyoshinFetcher(TProfile profile, TKyoshinKind kind, const TKyoshinFetchSettings& settings,
                    const TKyoshinList& stations, TKyoshinListQueue& pool,
                    const std::array<int, NearestSpotCount>& nearest);

private:
    enum class TGet { Got, Miss, Failed };

    void Execute();
    void Reset();
    void WaitNow(int seconds);
    void StepTwo(THttpClient& http, TDateTime imageTime, TTime delay, int site);
    bool DoMainJob(THttpClient& http, TDateTime imageTime, TKyoshinCycle& cycle);
    bool GetFromSite(THttpClient& http, TDateTime imageTime, int site, TKyoshinCycle& cycle, QByteArray& bytes);
    TGet GetData(THttpClient& http, const QString& url, QByteArray& bytes);
    void ReadPlace(TKyoshinCycle& cycle);
    void HandOut(TKyoshinCycle& cycle);
    void ConfigureHttp(THttpClient& http) const;
    void ShowTime(double seconds);
    void NoteError(const QString& text);
    void UpdateCpu();
    QString Where(const char* method) const;

    const TProfile m_profile;
    const TKyoshinFetchSettings m_settings;
    TKyoshinListQueue& m_pool;
    std::vector<TKyoshinListTarget*> m_targets;
    std::vector<IKyoshinListener*> m_listeners;
    std::array<int, NearestSpotCount> m_nearestPos{}; // positions in the work list, -1 none

    std::atomic<TKyoshinKind> m_kind;
    std::atomic<TKyoshinKind> m_userKind;
    std::atomic<int64_t> m_rewindMs{0};
    std::atomic<bool> Enabled{false};

    // Fetch thread only.
    TKyoshinList m_work;           // the list filled each second, sorted by Index
    TPictureReader m_reader;
    bool FEnabled = false;
    bool FError = false;
    bool FIdRecreate = false;
    int FErrorCount = 0;
    int m_shownErrorCount = -1;
    int64_t FLastAccessMs = 0;     // corrected time of the last download; 0 after a reset
    bool FKMStateInSpot = false;
    bool TheFirst = true;

    mutable std::mutex m_statsMutex;
    TKyoshinFetchStats m_stats;

    TJoinedThread m_worker;
    TStopSignal& m_stop = m_worker.Signal();
};

class TKyoshin : public TKyoshinFetcher {
public:
    // kind: the user's kind (0..16 except 4) or jma_s_B. stations: the station list (any
    // order); nearest: the eight stations nearest to the user's place (Index values, nearest
    // first), used by the jma_s_B thread.
    TKyoshin(TKyoshinKind kind, const TKyoshinFetchSettings& settings, const TKyoshinList& stations,
             TKyoshinListQueue& pool, const std::array<int, NearestSpotCount>& nearest = {-1, -1, -1, -1, -1, -1, -1, -1})
        : TKyoshinFetcher({"TKyoshin", false}, kind, settings, stations, pool, nearest) {}
};

class TKyoshin2 : public TKyoshinFetcher {
public:
    TKyoshin2(const TKyoshinFetchSettings& settings, const TKyoshinList& stations, TKyoshinListQueue& pool)
        : TKyoshinFetcher({"TKyoshin2", true}, acmap_s_C, settings, stations, pool, {-1, -1, -1, -1, -1, -1, -1, -1}) {}
};
