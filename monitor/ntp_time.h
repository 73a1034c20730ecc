#pragma once
// TGetNTPTime, the internal clock synchronisation: on its own thread it asks a time server
// (the first of its list that answers) how far the PC clock is off, and keeps that offset,
// plus the artificial TestTimeLag, as the process-wide clock offset: CorrectedNow() = the
// Japan wall clock minus it. The PC clock itself is never touched.
//
// It queries at once, 7 minutes later and then every hour, and whenever ForceNow is set. An
// offset stays in force until a newer answer replaces it (no server answering changes
// nothing); only a reset request (the PC clock was changed) drops it to 0 until the next
// answer.
//
// One answer is not trusted blindly: an offset beyond kMaxOffsetMs is taken only when a
// second server agrees with it (within kAgreeMs); otherwise the next server is asked and, if
// none gives a usable answer, the offset in force stays.

#include "core/datetime.h"
#include "core/guarded.h"
#include "monitor/sntp_client.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

struct TNtpServer {
    QString Host;
    int Port = 123;
};

// Three public time servers, asked in this order.
std::vector<TNtpServer> DefaultNtpServers();

// The diagnosis row "PC時計" for an offset (0 = unknown) and the number of queries made.
struct TNtpDiagnosis {
    QString Text;  // "NG (不明)", "OK: 012ミリ秒(3)", "NG: -01.500秒(3)"...
    QString Level; // "0" fine, "1" doubtful, "2" bad
};
TNtpDiagnosis NtpDiagnosis(TTime offset, int count);

class INtpListener {
public:
    virtual ~INtpListener() = default;
    // After a query that got an answer ("OK: Internal NTP modified"); on the NTP thread.
    virtual void NtpModified(TTime offset, int64_t roundTripMs) {}
    // After every query round and on ForceWrite: the diagnosis row should be refreshed.
    virtual void NtpDiagnosisChanged(const TNtpDiagnosis& row) {}
};

// Tells the internal thread that the PC clock was changed (its offset is void).
void RequestNTPReset();

class TGetNTPTime {
public:
    static constexpr int64_t kMaxOffsetMs = 60000;
    static constexpr int64_t kAgreeMs = 1000;

    explicit TGetNTPTime(std::vector<TNtpServer> servers = DefaultNtpServers(), INtpListener* listener = nullptr,
                         int receiveTimeoutMs = 2000);
    ~TGetNTPTime(); // stops and joins; the clock offset it set is withdrawn
    TGetNTPTime(const TGetNTPTime&) = delete;
    TGetNTPTime& operator=(const TGetNTPTime&) = delete;

    void Start();
    void Stop();

    // Query at the next turn (true after creation).
    void SetForceNow() { ForceNow.store(true); }
    // Refresh the diagnosis row at the next turn.
    void SetForceWrite() { ForceWrite.store(true); }

    // Local time minus server time plus TestTimeLag; 0 = unknown.
    TTime TimeDiffer() const { return MSecsToDateTime(FTimeDifferMs.load()); }
    int Count() const { return FCount.load(); }
    // Round trip of the last answer, the server that gave it and why the last round failed.
    int64_t LastRoundTripMs() const { return m_lastRoundTripMs.load(); }
    QString LastServer() const { return m_lastServer.Get(); }
    QString LastError() const { return m_lastError.Get(); }

private:
    void Execute();
    void DoNTP();
    void Accept(const TSntpAnswer& answer, const QString& server);
    void WriteDiagnosis();

    const std::vector<TNtpServer> m_servers;
    INtpListener* const m_listener;
    const int m_timeoutMs;

    std::atomic<int64_t> FTimeDifferMs{0};
    std::atomic<int> FCount{0};
    std::atomic<bool> ForceNow{true};
    std::atomic<bool> ForceWrite{false};
    std::atomic<int64_t> m_lastRoundTripMs{0};
    TGuarded<QString> m_lastServer;
    TGuarded<QString> m_lastError;
    bool m_offsetSet = false;

    TJoinedThread m_worker;
    TStopSignal& m_stop = m_worker.Signal();
};
