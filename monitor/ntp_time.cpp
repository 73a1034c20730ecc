/*
 * Keeps the process-wide clock offset up to date from SNTP answers on a worker thread. Execute
 * loops until stopped. When ForceNow is set or the scheduled time has come, it runs DoNTP,
 * reschedules and reports a diagnosis. DoNTP asks the servers in order and hands the first answer
 * it trusts to Accept. Accept stores the offset, sets the clock offset and tells the listener. A
 * reset requested from any thread clears the offset at the next turn.
 */
#include "monitor/ntp_time.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/site_delays.h"
#include "monitor/sntp_client.h"

#include <cstdlib>
#include <exception>
#include <optional>

namespace {

std::atomic<bool> g_resetRequest{false};

QString Signed(int64_t ms, const QString& pattern)
{
    // The absolute value is formatted and a "-" is put in front of negatives; -1500 ms with
    // "ss.zzz" gives "-01.500".
    return (ms < 0 ? QStringLiteral("-") : QString()) + FormatDateTime(pattern, MSecsToDateTime(std::llabs(ms)));
}

} // namespace

void RequestNTPReset() { g_resetRequest.store(true); }

std::vector<TNtpServer> DefaultNtpServers()
{
    return {{QStringLiteral("ntp.nict.jp"), 123}, {QStringLiteral("time.cloudflare.com"), 123}, {QStringLiteral("pool.ntp.org"), 123}};
}

TNtpDiagnosis NtpDiagnosis(TTime offset, int count)
{
    const int64_t ms = DateTimeToMSecs(offset);
    const QString n = QStringLiteral("(%1)").arg(count);
    // 0 is taken as "no offset known" rather than as a perfect clock.
    if (ms == 0)
        return {QStringLiteral("NG (不明)"), QStringLiteral("2")};
    if (std::llabs(ms) < 500)
        return {QStringLiteral("OK: ") + Signed(ms, QStringLiteral("zzz")) + QStringLiteral("ミリ秒") + n, QStringLiteral("0")};
    const QString text = QStringLiteral("NG: ") + Signed(ms, QStringLiteral("ss.zzz")) + QStringLiteral("秒") + n;
    // Under 500 ms gives level "0", under 2000 ms gives "1", and anything else "2". For example,
    // 1500 ms with count 3 gives "NG: 01.500秒(3)" at level "1".
    return {text, std::llabs(ms) < 2000 ? QStringLiteral("1") : QStringLiteral("2")};
}

TGetNTPTime::TGetNTPTime(std::vector<TNtpServer> servers, INtpListener* listener, int receiveTimeoutMs)
    : m_servers(std::move(servers)), m_listener(listener), m_timeoutMs(receiveTimeoutMs)
{
}

TGetNTPTime::~TGetNTPTime()
{
    Stop();
    // Only an offset that this object set is withdrawn.
    if (m_offsetSet)
        SetClockOffset(0);
}

void TGetNTPTime::Start()
{
    m_worker.Start([this] { Execute(); });
}

void TGetNTPTime::Stop()
{
    m_worker.Stop();
}

void TGetNTPTime::DoNTP()
{
    // The offset in force stays until an answer replaces it.
    QStringList errors;
    std::optional<TSntpAnswer> far; // the first answer beyond the bound, waiting for a second opinion
    for (const TNtpServer& server : m_servers) {
        if (m_stop.Requested() || IsClosing())
            return;
        const TSntpAnswer answer = QuerySntp(server.Host, server.Port, m_timeoutMs, &m_stop.Flag());
        if (!answer.Ok) {
            errors << answer.Error;
            continue;
        }
        // An offset within kMaxOffsetMs is taken at once. A larger one is taken only if it lies
        // within kAgreeMs of the first far answer. Example: +90000 ms is held as far, then +90400
        // differs by 400 and is accepted, while +95000 would be refused.
        if (std::llabs(answer.OffsetMs) <= kMaxOffsetMs
            || (far && std::llabs(far->OffsetMs - answer.OffsetMs) <= kAgreeMs)) {
            Accept(answer, server.Host);
            return;
        }
        errors << QStringLiteral("%1: an offset of %2 s is refused unless another server agrees")
                      .arg(server.Host)
                      .arg(double(answer.OffsetMs) / 1000.0, 0, 'f', 3);
        if (!far)
            far = answer;
    }
    m_lastError.Set(errors.join(QStringLiteral("; ")));
    LogInfo(QStringLiteral("TGetNTPTime.DoNTP"), QStringLiteral("no usable time server answer: ") + errors.join(QStringLiteral("; ")));
}

void TGetNTPTime::Accept(const TSntpAnswer& answer, const QString& server)
{
    // TestTimeLag is folded into the stored offset, so TimeDiffer and the clock offset both
    // include it.
    const int64_t offset = answer.OffsetMs + DateTimeToMSecs(TestTimeLag());
    FTimeDifferMs.store(offset);
    SetClockOffset(MSecsToDateTime(offset));
    m_offsetSet = true;
    m_lastRoundTripMs.store(answer.RoundTripMs);
    m_lastServer.Set(server);
    m_lastError.Set(QString());
    if (m_listener)
        m_listener->NtpModified(MSecsToDateTime(offset), answer.RoundTripMs);
}

void TGetNTPTime::WriteDiagnosis()
{
    if (m_listener)
        m_listener->NtpDiagnosisChanged(NtpDiagnosis(TimeDiffer(), FCount.load()));
}

void TGetNTPTime::Execute()
{
    int64_t nextMs = 0;
    while (!m_stop.Requested()) {
        try {
            if (!IsClosing() && (ForceNow.load() || DateTimeToMSecs(CorrectedNow()) >= nextMs)) {
                DoNTP();
                // FCount is still 0 after the first query, so the second query comes 7 minutes
                // later and each one after that an hour later.
                const int64_t wait = FCount.load() == 0 ? 7 * 60 * 1000 : 60 * 60 * 1000;
                // Scheduled on the corrected clock, which Accept may just have moved.
                nextMs = DateTimeToMSecs(CorrectedNow()) + wait;
                ForceNow.store(false);
                ++FCount;
                WriteDiagnosis();
            }
            if (ForceWrite.exchange(false))
                WriteDiagnosis();
            // exchange consumes the request, so one reset clears the offset only once.
            if (g_resetRequest.exchange(false)) {
                FTimeDifferMs.store(0);
                SetClockOffset(0);
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TGetNTPTime.Execute"), QString::fromLocal8Bit(e.what()));
        }
        m_stop.SleepFor(10);
    }
}
