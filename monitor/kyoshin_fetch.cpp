/*
 * Runs one fetch thread's once-a-second download loop. Execute waits for each due picture and
 * passes it to StepTwo, which counts the second and reports its time. DoMainJob checks the station
 * list, downloads through GetFromSite and GetData, reads the picture into m_work, reads the user's
 * place for jma_s_B, and hands the list out. Failures deep in the chain only raise FError (or
 * FIdRecreate), and DoMainJob folds FError into FErrorCount once per second. Execute compares
 * FErrorCount against MaxErrorCount and the pause conditions. Counters shared with other threads
 * sit behind m_statsMutex.
 */
#include "monitor/kyoshin_fetch.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/publication.h"
#include "monitor/site_delays.h"
#include "monitor/monitor_recorder.h"
#include "platform/http.h"
#include "platform/message.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <unordered_map>

namespace {

// Written only by ReadPlace on the jma_s_B fetcher's thread and read from any thread through
// CPKyoshinInfo.
TGuarded<TCPKyoshinInfo> g_cpInfo;
// Shared by every fetcher object, but only ReadPlace stores into it; the release store pairs with
// the acquire loads here and in ReadPlace.
std::atomic<bool> g_kmStateInSpot{false};

constexpr int kMinStations = 500;     // a list of this many stations or fewer fails every second
constexpr int kMinPictureBytes = 2001; // a smaller body is a picture not yet there
// Fixed values the analysis fetcher uses instead of TimeOut, SafetyDelay, LoopWait and WaitTime
// from the settings.
constexpr int kAnalysisTimeOutMs = 5000;
constexpr int kAnalysisSafetyMs = 250;
constexpr int kAnalysisAttemptWaitMs = 250;
constexpr int kAnalysisPauseSeconds = 5;

int64_t NowMs() { return DateTimeToMSecs(CorrectedNow()); }

// CPU time of the calling thread in nanoseconds; for example 2 s and 500 ns give 2000000500. Only
// UpdateCpu calls it, on the fetch thread, so the stats show that thread's CPU time.
int64_t ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

TCPKyoshinInfo CPKyoshinInfo() { return g_cpInfo.Get(); }
bool KMStateInSpot() { return g_kmStateInSpot.load(std::memory_order_acquire); }

// Works on a sorted copy of the stations and turns each nearest Index into a position in that
// copy. For example, Index 57 sorted to position 12 gives m_nearestPos[k] = 12, and an Index not
// in the list gives -1. With duplicate Index values, emplace keeps the first position.
TKyoshinFetcher::TKyoshinFetcher(TProfile profile, TKyoshinKind kind, const TKyoshinFetchSettings& settings,
                                 const TKyoshinList& stations, TKyoshinListQueue& pool,
                                 const std::array<int, NearestSpotCount>& nearest)
    : m_profile(profile), m_settings(settings), m_pool(pool), m_kind(kind), m_userKind(kind), m_work(stations)
{
    std::sort(m_work.begin(), m_work.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
    std::unordered_map<int, int> positions;
    for (std::size_t i = 0; i < m_work.size(); ++i)
        positions.emplace(m_work[i].Index, int(i));
    for (std::size_t k = 0; k < nearest.size(); ++k) {
        const auto it = positions.find(nearest[k]);
        m_nearestPos[k] = it == positions.end() ? -1 : it->second;
    }
}

TKyoshinFetcher::~TKyoshinFetcher()
{
    // Joins the worker before the members it uses are destroyed.
    Stop();
}

void TKyoshinFetcher::Start()
{
    m_worker.Start([this] { Execute(); });
}

void TKyoshinFetcher::Stop()
{
    m_worker.Stop();
}

TKyoshinFetchStats TKyoshinFetcher::Stats() const
{
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

QString TKyoshinFetcher::Where(const char* method) const
{
    return QLatin1String(m_profile.LogName) + u'.' + QLatin1String(method);
}

// Called again for every rebuilt client, since a new THttpClient carries none of these settings.
// The abort flag ties a running request to the stop signal.
void TKyoshinFetcher::ConfigureHttp(THttpClient& http) const
{
    const int timeout = m_profile.Analysis ? kAnalysisTimeOutMs : m_settings.TimeOut;
    http.SetFollowRedirects(true);
    http.SetConnectTimeout(timeout);
    http.SetReadTimeout(timeout);
    http.SetAbortFlag(&m_stop.Flag());
}

// FLastAccessMs = 0 switches off the one-minute silence check in Execute until the next successful
// download.
void TKyoshinFetcher::Reset()
{
    FIdRecreate = false;
    FErrorCount = 0;
    FError = false;
    FLastAccessMs = 0;
}

void TKyoshinFetcher::ShowTime(double seconds)
{
    for (IKyoshinListener* l : m_listeners)
        l->KyoshinShowTime(m_kind.load(), seconds);
}

void TKyoshinFetcher::NoteError(const QString& text)
{
    std::lock_guard lock(m_statsMutex);
    m_stats.LastError = text;
}

void TKyoshinFetcher::UpdateCpu()
{
    const int64_t cpu = ThreadCpuNs();
    std::lock_guard lock(m_statsMutex);
    m_stats.CpuNs = cpu;
    m_stats.ErrorCount = FErrorCount;
}

// Counts the pause and shows the idle state (-1) before waiting, passing m_stop so the wait is
// tied to the stop signal.
void TKyoshinFetcher::WaitNow(int seconds)
{
    {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.Pauses;
    }
    ShowTime(-1);
    WaitForMoment(MSecsToDateTime(NowMs() + int64_t(seconds) * 1000), m_stop);
}

void TKyoshinFetcher::Execute()
{
    const bool analysis = m_profile.Analysis;
    // Computed once per thread start; DoMainJob repeats the same version rule for the reader
    // options.
    const int version = analysis ? 3 : NormalizeKyoshinVersion(m_settings.KyoshinVersion);
    const int safetyMs = analysis ? kAnalysisSafetyMs : NormalizeSafetyDelay(m_settings.SafetyDelay);
    const int pauseSeconds = analysis ? kAnalysisPauseSeconds : m_settings.WaitTime;
    try {
        // Held by pointer so that a reset connection can replace the whole client in the loop.
        auto http = std::make_unique<THttpClient>();
        ConfigureHttp(*http);
        Reset();
        while (!m_stop.Requested()) {
            // While the program closes, the loop only idles in 10 ms steps until the stop request
            // arrives.
            if (IsClosing()) {
                m_stop.SleepFor(10);
                continue;
            }
            const bool enabled = Enabled.load();
            // The analysis fetcher keeps to the schedule even when disabled, but it only downloads
            // when enabled (the StepTwo call below).
            if (enabled || analysis) {
                // The enable edge clears the error state; the disable edge drops the connection.
                if (enabled && !FEnabled) {
                    FEnabled = true;
                    Reset();
                }
                if (!enabled && FEnabled) {
                    FEnabled = false;
                    http->Disconnect();
                }
                // Assigning the new client destroys the old one. The pause and Reset then follow,
                // and this second is skipped.
                if (FIdRecreate) {
                    http = std::make_unique<THttpClient>();
                    ConfigureHttp(*http);
                    {
                        std::lock_guard lock(m_statsMutex);
                        ++m_stats.Recreates;
                    }
                    WaitNow(pauseSeconds);
                    Reset();
                    continue;
                }
                // Pauses after, for example, the 4th failed second in a row with MaxErrorCount 4,
                // or when the last download is more than 60000 ms old. Reset afterwards starts the
                // count from zero.
                if (!IsNetworkConnected() || FErrorCount >= m_settings.MaxErrorCount
                    || (FLastAccessMs != 0 && NowMs() - FLastAccessMs > 60000)) {
                    http->Disconnect();
                    WaitNow(pauseSeconds);
                    Reset();
                    continue;
                }
                // Site index 2 (the third site) is used unless the display fetcher runs version 2,
                // which picks whichever of sites 0 and 1 has the smaller measured delay.
                int site = 2;
                TTime rewind = 0;
                if (!analysis) {
                    rewind = MSecsToDateTime(m_rewindMs.load());
                    // The jma_s_B fetcher keeps its kind; the other display fetcher follows the
                    // user's choice each second.
                    if (m_kind.load() != jma_s_B)
                        m_kind.store(m_userKind.load());
                    if (version == 2)
                        site = SiteTimeDifferMs(1) < SiteTimeDifferMs(0) ? 1 : 0;
                }
                const TTime delay = SiteTimeDiffer(site);
                const TNextPicture next = NextPublishedPicture(CorrectedNow(), delay, safetyMs, version, rewind);
                // When the wait does not complete, the loop starts over without the error display
                // and CPU update below.
                if (!WaitForMoment(next.FetchAt, m_stop))
                    continue;
                if (enabled)
                    StepTwo(*http, next.ImageTime, delay, site);
            } else if (FEnabled) {
                FEnabled = false;
                ShowTime(-1);
                http->Disconnect();
            }
            // Listeners hear only of changes; m_shownErrorCount starts at -1, so the first pass
            // reports the current count, even 0.
            if (FErrorCount != m_shownErrorCount) {
                m_shownErrorCount = FErrorCount;
                for (IKyoshinListener* l : m_listeners)
                    l->KyoshinAccessError(m_kind.load() == jma_s_B, FErrorCount);
            }
            UpdateCpu();
            m_stop.SleepFor(10);
        }
    } catch (const std::exception& e) {
        // An exception that escapes the loop ends the thread; the final UpdateCpu still records
        // its CPU time.
        LogError(Where("Execute"), QString::fromLocal8Bit(e.what()));
    }
    UpdateCpu();
}

// Time shown is from the start of the work to the hand-out; a start at 1000 ms and a finish at
// 1350 ms show 0.35. Success clears FErrorCount, while a failure has already been counted by
// DoMainJob.
void TKyoshinFetcher::StepTwo(THttpClient& http, TDateTime imageTime, TTime delay, int site)
{
    const int64_t start = NowMs();
    TKyoshinCycle cycle;
    cycle.Kind = m_kind.load();
    cycle.Site = site;
    cycle.ImageTime = imageTime;
    cycle.Delay = delay;
    bool ok = false;
    try {
        ok = DoMainJob(http, imageTime, cycle);
    } catch (const std::exception& e) {
        LogError(Where("StepTwo"), QString::fromLocal8Bit(e.what()));
    }
    // A second abandoned because the thread is being stopped (or the program closes) is no
    // failed second: nothing is counted or shown for it.
    if (!ok && (m_stop.Requested() || IsClosing()))
        return;
    {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.Cycles;
        ++(ok ? m_stats.Successes : m_stats.Failures);
    }
    if (ok) {
        FErrorCount = 0;
        ShowTime(double(NowMs() - start) / 1000.0);
    } else {
        ShowTime(0);
    }
}

// Every failing path only sets FError, and the block at the end turns it into exactly one
// increment of FErrorCount. A second with several errors therefore counts once.
bool TKyoshinFetcher::DoMainJob(THttpClient& http, TDateTime imageTime, TKyoshinCycle& cycle)
{
    bool ok = false;
    try {
        QByteArray bytes;
        // With 500 stations or fewer, the second fails without any download.
        if (int(m_work.size()) <= kMinStations) {
            NoteError(QStringLiteral("the station list has %1 stations").arg(m_work.size()));
            FError = true;
        } else if (GetFromSite(http, imageTime, cycle.Site, cycle, bytes)) {
            TPictureReadOptions options;
            options.KyoshinVersion = m_profile.Analysis ? 3 : NormalizeKyoshinVersion(m_settings.KyoshinVersion);
            options.MaxSpotError = m_settings.MaxSpotError;
            const TPictureReadResult read = m_reader.Read(bytes, m_work, options);
            if (!read.Ok) {
                NoteError(read.Error);
                {
                    std::lock_guard lock(m_statsMutex);
                    ++m_stats.Refused;
                }
                // After a picture rejected for too many grey stations, the thread waits a further
                // 100 ms before the second ends.
                if (read.TooManyGrey)
                    m_stop.SleepFor(100);
                FError = true;
            } else {
                const TKyoshinKind kind = m_kind.load();
                uint8_t maxScale = NoScale;
                // NoScale (255) must be skipped explicitly, because it would compare higher than
                // any real scale. Scales 255, 30 and 42 give MaxScale 42.
                for (TKyoshinRec& rec : m_work) {
                    rec.Time = imageTime;
                    rec.Kind = kind;
                    if (rec.Scale != NoScale && (maxScale == NoScale || rec.Scale > maxScale))
                        maxScale = rec.Scale;
                }
                cycle.Valid = read.Valid;
                cycle.Total = int(m_work.size());
                cycle.MaxScale = maxScale;
                if (kind == jma_s_B)
                    ReadPlace(cycle);
                // Sent once per fetcher object, and never by the analysis fetcher. With 620 of 700
                // stations valid, the line ends ":620/700".
                if (TheFirst && !m_profile.Analysis) {
                    TheFirst = false;
                    const QString line = QStringLiteral("%1:%2/%3").arg(QLatin1String(KyoshinKindURLNames[std::size_t(kind)])).arg(read.Valid).arg(m_work.size());
                    for (IKyoshinListener* l : m_listeners)
                        l->KyoshinDiagnosticLine(line);
                }
                // Measured from the completed download, so reading the picture is included but
                // waiting for publication is not.
                cycle.ProcessSeconds = double(NowMs() - DateTimeToMSecs(cycle.FetchedAt)) / 1000.0;
                HandOut(cycle);
                ok = true;
            }
        } else {
            FError = true;
        }
    } catch (const std::exception& e) {
        LogError(Where("DoMainJob"), QString::fromLocal8Bit(e.what()));
        NoteError(QString::fromLocal8Bit(e.what()));
        FError = true;
        ok = false;
    }
    if (FError) {
        FError = false;
        ++FErrorCount;
    }
    return ok;
}

bool TKyoshinFetcher::GetFromSite(THttpClient& http, TDateTime imageTime, int site, TKyoshinCycle& cycle, QByteArray& bytes)
{
    if (m_stop.Requested() || IsClosing())
        return false;
    // A snapshot: a site list replaced meanwhile by SetKyoshinSites does not change this second's
    // addresses. Messages number sites from 1, so site index 2 is reported as "site 3".
    const auto sites = KyoshinSites();
    if (!KyoshinSite(*sites, site)) {
        NoteError(QStringLiteral("no site %1 in Kyoshin.ini").arg(site + 1));
        return false;
    }
    const TKyoshinKind kind = m_kind.load();
    // The analysis fetcher builds its address from the fixed template and takes only BaseURL from
    // the site.
    const QString url = m_profile.Analysis ? KyoshinFixedPictureURL(*sites, site, kind, imageTime)
                                           : KyoshinPictureURL(*sites, site, kind, imageTime);
    if (url.isEmpty()) {
        NoteError(QStringLiteral("site %1 has no picture address").arg(site + 1));
        FError = true;
        return false;
    }
    // A picture not there yet is asked for again within the second, at most three times in
    // all (TPublicationRetry); LoopCount can only lower that.
    const int requests = m_profile.Analysis ? kMaxRequestsPerSecond : m_settings.LoopCount;
    const int pauseMs = m_profile.Analysis ? kAnalysisAttemptWaitMs : m_settings.LoopWait;
    TPublicationRetry retry(CorrectedNow(), pauseMs, requests);
    for (;;) {
        ++cycle.Requests;
        const TGet got = GetData(http, url, bytes);
        if (got == TGet::Got) {
            cycle.FetchedAt = CorrectedNow();
            return true;
        }
        // A failure (FError or FIdRecreate) ends the second at once; only a miss (404 or short
        // body) leads to another request.
        if (got == TGet::Failed || FError || FIdRecreate)
            return false;
        // Rewound to a second the monitor no longer serves: the recording's copy, if any.
        if (m_rewindMs.load() != 0 && !m_profile.Analysis) {
            if (auto recorded = RecordedMonitorAnswer(url); recorded && recorded->size() >= kMinPictureBytes) {
                bytes = std::move(*recorded);
                cycle.FetchedAt = CorrectedNow();
                return true;
            }
        }
        // When the budget is spent, the second fails as a publication miss, which counts toward
        // MaxErrorCount.
        retry.Missed(CorrectedNow());
        if (retry.Spent()) {
            NoteError(QStringLiteral("%1 not published after %2 requests").arg(url).arg(retry.Made()));
            FError = true;
            return false;
        }
        // A wait cut short returns false with FError unset; DoMainJob then still marks the second
        // failed.
        if (!WaitForMoment(retry.NextAt(), m_stop))
            return false;
    }
}

// Sorts an answer into three outcomes: a picture of 2001 bytes or more (kept for rewinding), a
// miss, or a failure. Only a failure marks the connection for rebuilding or sets FError.
TKyoshinFetcher::TGet TKyoshinFetcher::GetData(THttpClient& http, const QString& url, QByteArray& bytes)
{
    const THttpResult r = http.Get(url);
    {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.Requests;
    }
    if (r.Ok() && r.Body.size() >= kMinPictureBytes) {
        FLastAccessMs = NowMs();
        bytes = r.Body;
        RecordMonitorAnswer(url, bytes);
        return TGet::Got;
    }
    // A completed 404, or a 2xx answer with a short body (such as 200 with 1500 bytes), is a miss;
    // any other completed status is a failure.
    if (r.Completed() && (r.Status == 404 || (r.Status >= 200 && r.Status < 300))) {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.Misses;
        return TGet::Miss;
    }
    const QString text = url + QStringLiteral(": ") + r.Describe();
    NoteError(text);
    // A reset connection skips Disconnect and FError, because Execute rebuilds the client on the
    // next pass.
    if (r.ConnectionReset) {
        FIdRecreate = true;
        LogNetError(Where("GetData"), text);
        return TGet::Failed;
    }
    if (m_stop.Requested())
        return TGet::Failed;
    FError = true;
    // Dropping the connection makes the next request open a fresh one.
    http.Disconnect();
    if (r.Completed()) {
        if (!m_profile.Analysis)
            LogNetError(Where("GetData"), text);
    } else {
        // No answer at all (time-out, refused connection): the second fails like any error.
        LogError(Where("DoMainJob"), text);
    }
    return TGet::Failed;
}

// Walks the nearest positions in order, skipping missing stations and scales above 99 (NoScale
// included), and fills at most two slots. Each scale counts as (scale - 30) / 10, so scales 35 and
// 28 give 0.5 and -0.2, an average of 0.15, and count as shaking.
void TKyoshinFetcher::ReadPlace(TKyoshinCycle& cycle)
{
    // Only this picture's stations count: a slot that finds no station with a reading is
    // emptied, never left with an older picture's value.
    TCPKyoshinInfo info;
    const TDateTime readAt = CorrectedNow();
    int found = 0;
    for (const int pos : m_nearestPos) {
        if (found == 2)
            break;
        if (pos < 0)
            continue;
        const TKyoshinRec& rec = m_work[std::size_t(pos)];
        if (rec.Scale > 99)
            continue;
        info[std::size_t(found++)] = TCPKyoshinSlot{rec.Color, rec.Scale, rec.Name, readAt};
    }
    g_cpInfo.Set(info);
    double intensity = 0;
    for (int i = 0; i < found; ++i)
        intensity += (double(info[std::size_t(i)].Scale) - 30.0) / 10.0;
    const bool shaking = found > 0 && intensity / found > 0;
    // One quiet picture after a shaking one only clears FKMStateInSpot; the shared flag is stored
    // false on the next quiet picture.
    if (shaking) {
        FKMStateInSpot = true;
        g_kmStateInSpot.store(true, std::memory_order_release);
    } else {
        if (!FKMStateInSpot)
            g_kmStateInSpot.store(false, std::memory_order_release);
        FKMStateInSpot = false;
    }
    cycle.PlaceShaking = g_kmStateInSpot.load(std::memory_order_acquire);
}

// Trims the queue to KeepOlder lists before the push. With KeepOlder 1 and 3 queued lists, 2 go
// back to the pool and the queue holds 2 after the push. A pool list is reused by assignment, and
// a new list is made only when the pool is empty.
void HandOutCopy(TKyoshinListTarget& target, TKyoshinListQueue& pool, const TKyoshinList& list)
{
    if (!target.Wanted())
        return;
    TKyoshinListQueue& queue = target.Queue();
    while (int(queue.Count()) > target.KeepOlder()) {
        auto old = queue.Pop();
        if (!old)
            break;
        pool.Push(std::move(old));
    }
    auto copy = pool.Pop();
    if (copy)
        *copy = list;
    else
        copy = std::make_unique<TKyoshinList>(list);
    queue.Push(std::move(copy));
    if (QObject* receiver = target.Receiver())
        PostMessage(receiver, target.Msg());
}

// QueuedAt is stamped after every target has its copy and before listeners run. Listeners get
// m_work itself, which the next second overwrites.
void TKyoshinFetcher::HandOut(TKyoshinCycle& cycle)
{
    for (TKyoshinListTarget* target : m_targets)
        HandOutCopy(*target, m_pool, m_work);
    cycle.QueuedAt = CorrectedNow();
    for (IKyoshinListener* l : m_listeners)
        l->KyoshinListReady(m_work, cycle);
}
