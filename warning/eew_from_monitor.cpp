/*
 * Runs the early-warning source built on the strong-motion monitor. A worker thread asks for one
 * answer per second, choosing among sites by publication delay and recent failure, and hands each
 * body to TEewIntake. The intake reads it, drops repeats, stale and training reports, and adds
 * place values. What the intake returns is offered to the shared report channel and announced to
 * the handle; the alarm and then any epicentre record follow, in that order. The intake and the
 * per-site state are used by the worker thread; the diagnosis counters are atomics read from
 * outside.
 */
#include "warning/eew_from_monitor.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/monitor_recorder.h"
#include "monitor/publication.h"
#include "monitor/site_delays.h"
#include "platform/http.h"
#include "platform/messages.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QString kLocation = QStringLiteral("TEewFromMonitor.DoMainJob");

TDateTime PlusSeconds(TDateTime t, double seconds)
{
    // Rounded to whole milliseconds: 1.25 s adds 1250 ms.
    return MSecsToDateTime(DateTimeToMSecs(t) + int64_t(std::llround(seconds * 1000)));
}

// True the first time key is seen; the last TEewIntake::kRemembered keys are kept.
template <typename T>
bool RememberOnce(std::deque<T>& seen, const T& key)
{
    // A linear search over at most kRemembered keys. The oldest key is dropped when full, so a key
    // older than the last 256 distinct keys counts as new again.
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
        return false;
    if (seen.size() >= TEewIntake::kRemembered)
        seen.pop_front();
    seen.push_back(key);
    return true;
}

TEewSourceConfig WithTable(TEewSourceConfig config)
{
    // This runs before m_intake is built from m_config.Table, so the intake gets the filled-in
    // table. If it is still null, Start refuses.
    if (!config.Table)
        config.Table = ShippedTravelTimeTable();
    return config;
}

} // namespace

// ---- TEewIntake ---------------------------------------------------------------------------

TEewIntake::TEewIntake(TEewPlace place, std::shared_ptr<const TTravelTimeTable> table)
    : m_place(place), m_table(std::move(table))
{
}

bool TEewIntake::FirstTime(const TSokuhoRec& rec)
{
    // The Ho is negated for a cancellation, so cancelling report 3 gives the key (ID, -3), which
    // stays apart from the forecast (ID, 3) and is queued too.
    return RememberOnce(m_queued, std::pair<QString, int32_t>{rec.ID, rec.State == ksCanceled ? -rec.Ho : rec.Ho});
}

bool TEewIntake::FirstAlarm(const QString& id)
{
    return RememberOnce(m_alarmed, id);
}

TEewIntake::TOutcome TEewIntake::Take(const QByteArray& body, TDateTime receivedTime)
{
    TOutcome out;
    TEewAnswer a = ReadEewAnswer(body);
    // Captured once per SetFirstSecond, from the first answer that carries a readable
    // request_time.
    if (m_firstSecond != 0 && m_firstAnswerSecond == 0 && a.RequestTime != 0)
        m_firstAnswerSecond = a.RequestTime;
    // Each fault text is logged once per intake, and the answer is skipped whole.
    if (a.Kind == TEewAnswerKind::Broken) {
        if (!m_faults.contains(a.Fault)) {
            m_faults.insert(a.Fault);
            LogError(QStringLiteral("TEewFromMonitor.ReadAnswer"), a.Fault);
        }
        return out;
    }
    // Idle answers end here, and so do training reports unless training is on.
    if (a.Kind != TEewAnswerKind::Report || (a.Training && !m_training))
        return out;
    const TDateTime first = m_firstAnswerSecond != 0 ? m_firstAnswerSecond : m_firstSecond;
    // With first at 10:00:00, a report sent 09:58:59 is 61 s earlier, more than kStaleMs, so it is
    // stale.
    const bool stale = first != 0 && a.Rec.SendTime != 0 && DateTimeToMSecs(a.Rec.SendTime) < DateTimeToMSecs(first) - kStaleMs;
    // The namer runs before the duplicate check, because a repeated (ID, Ho) can still bring a new
    // region name or intensity.
    if (!stale)
        out.EpiCenter = m_namer.Take(a);
    // Thanks to short-circuiting, FirstAlarm is reached only by a live, non-stale warning, so a
    // stale or canceled report does not use up its event's alarm.
    out.Alarm = !stale && a.Alert && a.Rec.State != ksCanceled && FirstAlarm(a.Rec.ID);
    if (out.Alarm)
        out.AlarmID = a.Rec.ID;
    // The alarm and epicentre are decided above, so a repeat of an already queued report can still
    // raise them.
    if (!FirstTime(a.Rec))
        return out;
    // Logged once per (ID, Ho), since FirstTime has already recorded the key.
    if (stale) {
        LogInfo(QStringLiteral("TEewFromMonitor.ReadAnswer"),
                QStringLiteral("issued before this run, not taken: %1 第%2報 (%3)")
                    .arg(a.Rec.ID)
                    .arg(a.Rec.Ho)
                    .arg(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), a.Rec.SendTime)));
        return out;
    }
    auto rec = std::make_unique<TSokuhoRec>(std::move(a.Rec));
    rec->ReceivedTime = receivedTime;
    // Without a table the record carries no place values.
    if (m_table)
        SetPlaceValues(*rec, m_place.Pos, m_place.Amplification, *m_table);
    out.Rec = std::move(rec);
    return out;
}

// ---- TEewFromMonitor ------------------------------------------------------------------------

TEewFromMonitor::TEewFromMonitor(QObject* handle, TSokuhoChannel& channel, TEewSourceConfig config)
    : FHandle(handle),
      m_channel(channel),
      m_config(WithTable(std::move(config))),
      m_intake(m_config.Place, m_config.Table)
{
    m_intake.SetTraining(m_config.Training);
}

TEewFromMonitor::~TEewFromMonitor()
{
    // The thread is joined before any member it uses is destroyed.
    Stop();
}

bool TEewFromMonitor::Start()
{
    // Already running: reports success without touching the site state.
    if (m_thread.Joinable())
        return true;
    if (m_config.Sites.empty())
        m_config.Sites = *KyoshinSites();
    m_order.clear();
    // Time 0 only probes whether the site can build an answer address.
    for (int i = 0; i < int(m_config.Sites.size()); ++i)
        if (!KyoshinEewURL(m_config.Sites, i, 0).isEmpty())
            m_order.push_back(i);
    // Indexed by position in the full list, and reset at each start.
    m_failedAt.assign(m_config.Sites.size(), 0);
    m_lateSeconds.assign(m_config.Sites.size(), 0);
    if (m_order.empty()) {
        LogError(QStringLiteral("TEewFromMonitor.Start"), QStringLiteral("no monitor site with an early-warning address"));
        return false;
    }
    if (!m_config.Table) {
        LogError(QStringLiteral("TEewFromMonitor.Start"), QStringLiteral("the travel-time table cannot be read"));
        return false;
    }
    // Set before the thread starts, so Running() is true as soon as Start returns; Execute clears
    // it on every exit.
    m_running = true;
    m_thread.Start([this] { Execute(); });
    return true;
}

void TEewFromMonitor::Stop()
{
    // A sleep ends at once and a request in progress aborts within about 50 ms.
    m_thread.Stop();
}

double TEewFromMonitor::Delay(int site) const
{
    const double d = m_config.PublicationDelay ? m_config.PublicationDelay(site) : SiteTimeDifferMs(site) / 1000.0;
    // A NaN, infinite or negative delay falls back to the default.
    return std::isfinite(d) && d >= 0 ? d : DefaultSiteDelayMs / 1000.0;
}

void TEewFromMonitor::Execute()
{
    TStopSignal& stop = m_thread.Signal();
    LogInfo(QStringLiteral("EEW 取得開始"), QString::fromLatin1(AppTypeNames[apKyoshinMonitor]));
    try {
        THttpClient http;
        http.SetConnectTimeout(m_config.TimeoutMs);
        http.SetReadTimeout(m_config.TimeoutMs);
        http.SetAbortFlag(&stop.Flag());
        http.SetRequestHeader("Accept", "application/json");
        // Local to one run, so a restart begins with a jump to the present.
        TDateTime last = 0; // the last second asked for
        while (!stop.Requested()) {
            // Offline: checks once a second. last is kept, so a short outage resumes with the next
            // second, and a long one jumps.
            if (!IsNetworkConnected()) {
                stop.SleepFor(1000);
                continue;
            }
            // The second after the last one asked for, so that no answer is missed when the
            // delay shrinks (a measurement) or a site falls over; at the start, or when far
            // behind (a stall, a suspended machine), the next one the first site has not
            // published yet.
            const TDateTime now = CorrectedNow();
            const std::vector<int> order = SiteOrder(now);
            TDateTime second = PlusSeconds(last, 1);
            // With last 10:00:05, the second would be 10:00:06; at now 10:00:17.5 that is 11.5 s
            // behind, over kMaxBehindMs, so it jumps to the first site's next unpublished second.
            // The delay is converted from seconds to days.
            if (last == 0 || DateTimeToMSecs(now) - DateTimeToMSecs(second) > kMaxBehindMs) {
                second = NextPublishedPicture(now, Delay(order.front()) / 86400.0, 0).ImageTime;
                m_intake.SetFirstSecond(second);
            }
            // last moves on whether or not a site answered, so a second no site gave is never
            // asked again.
            last = second;
            DoMainJob(http, order, second);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEewFromMonitor.Execute"), QString::fromStdString(e.what()));
    }
    LogInfo(QStringLiteral("EEW 取得終了"), QString::fromLatin1(AppTypeNames[apKyoshinMonitor]));
    m_running = false;
}

std::vector<int> TEewFromMonitor::SiteOrder(TDateTime now) const
{
    // The site that publishes first, unless it failed within the last minute.
    const int64_t nowMs = DateTimeToMSecs(now);
    const auto failing = [&](int site) {
        const TDateTime at = m_failedAt[std::size_t(site)];
        return at != 0 && nowMs - DateTimeToMSecs(at) < kFailedPauseMs;
    };
    std::vector<int> order = m_order;
    // Sites that did not fail lately come first, then the lower delay; ties keep list order. Sites
    // 0 (0.8 s) and 1 (0.6 s), with site 1 failed 30 s ago, give the order 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (failing(a) != failing(b))
            return !failing(a);
        return Delay(a) < Delay(b);
    });
    return order;
}

bool TEewFromMonitor::DoMainJob(THttpClient& http, const std::vector<int>& order, TDateTime second)
{
    TStopSignal& stop = m_thread.Signal();
    for (const int site : order) {
        const QString url = KyoshinEewURL(m_config.Sites, site, second);
        // 404: not published yet (the delay varies a little from second to second); asked
        // again a moment later, at most three requests in all.
        TPublicationRetry retry(PlusSeconds(second, Delay(site) + m_config.SafetyMs / 1000.0), m_config.RetryWaitMs);
        THttpResult r;
        while (!retry.Spent()) {
            // False only when stopping.
            if (!WaitForMoment(retry.NextAt(), stop))
                return false;
            r = http.Get(url);
            ++m_fetches;
            // Any answer other than 404, or a request that did not complete, ends the retries.
            if (!r.Completed() || r.Status != 404)
                break;
            retry.Missed(CorrectedNow());
        }
        if (stop.Requested())
            return false;
        int& late = m_lateSeconds[std::size_t(site)];
        // A site still at 404 after its last retry counts up: on the first two such seconds in a
        // row, the next site is asked for this second; the third falls through to failure.
        if (r.Completed() && r.Status == 404 && ++late < kLateSecondsToFail) {
            // Later than its jitter this once: this second from the next site, no failure.
            continue;
        }
        if (!r.Ok()) {
            // Only the first failure of a run is logged, since m_failedAt stays non-zero until the
            // site succeeds.
            if (m_failedAt[std::size_t(site)] == 0)
                LogNetError(kLocation, r.Describe() + u':' + url);
            m_failedAt[std::size_t(site)] = CorrectedNow();
            late = 0;
            // The next site starts on a fresh connection.
            http.Disconnect();
            continue;
        }
        m_failedAt[std::size_t(site)] = 0;
        late = 0;
        m_site = site;
        // The raw body is passed on before the intake reads it, whatever the intake makes of it.
        RecordMonitorAnswer(url, r.Body);
        TEewIntake::TOutcome out = m_intake.Take(r.Body, CorrectedNow());
        if (out.Rec) {
            const TSokuhoRec& rec = *out.Rec;
            LogSokuho(QStringLiteral("%1 %2 第%3報").arg(QString::fromLatin1(AppTypeNames[apKyoshinMonitor]), rec.ID)
                          .arg(rec.Ho),
                      rec.State == ksCanceled ? QStringLiteral("キャンセル")
                                              : rec.State == ksAlarm ? kEewWarning : QString());
            // A record the channel refuses is neither counted nor announced.
            if (m_channel.Offer(std::move(out.Rec))) {
                ++m_queued;
                PostMessage(FHandle, SimulationMsg::DataReceived);
            }
        }
        // The warning carries its event's identifier (14 digits fit in the message), so it
        // reaches that event even when another reported last.
        if (out.Alarm)
            PostMessage(FHandle, SimulationMsg::DataAlarm, out.AlarmID.toLongLong());
        // Sent even when no record came, e.g. for a repeated report whose name changed.
        SendEpiCenter(out.EpiCenter);
        return true;
    }
    // Every site failed or was late for this second.
    return false;
}

void TEewFromMonitor::SendEpiCenter(std::optional<TEpiCenterRec>& rec)
{
    // After the report, so that its event exists when the name arrives.
    if (!rec || !m_config.EpiCenterQueue)
        return;
    // Moved out, leaving a moved-from value in the caller's optional.
    m_config.EpiCenterQueue->Push(std::make_unique<TEpiCenterRec>(std::move(*rec)));
    PostMessage(FHandle, SimulationMsg::EpiCenterReceived);
}
