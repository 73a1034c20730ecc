/*
 * Fetches the estimated-intensity picture from site 2 at each published moment, reads each
 * station's scale from its pixel colour, and raises each prefecture's EstShindo to its highest
 * station. Execute times the fetches and pauses after errors. DoMainJob borrows a station list and
 * a prefecture list, fills them through GetFromSite, the picture reader and SetMax, and passes
 * them on or back to their pools. Each outcome feeds a counter that sets or clears EstShindoLive;
 * the statistics sit behind one mutex.
 */
#include "analysis/est_shindo.h"

#include "analysis/thread_cpu.h"
#include "core/globals.h"
#include "core/log.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/publication.h"
#include "monitor/site_delays.h"
#include "platform/http.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <exception>

namespace {

constexpr int kMinEstimateBytes = 500; // a body must hold more than this
constexpr int kEstimateSite = 2;       // the version-3 site

// Zeroes the chosen field of every row, then keeps each station's highest scale in its prefecture;
// scales of 100 or more and unknown codes are skipped.
void RaiseRows(const TKyoshinList& stations, TPrefList& prefs, uint8_t TPrefRec::*field)
{
    for (TPrefRec& p : prefs)
        p.*field = 0;
    for (const TKyoshinRec& s : stations) {
        if (s.Scale >= 100)
            continue;
        const int row = FindPrefRow(prefs, s.PrefCode);
        if (row >= 0 && s.Scale > prefs[std::size_t(row)].*field)
            prefs[std::size_t(row)].*field = s.Scale;
    }
}

} // namespace

bool TEstPictureReader::Read(const QByteArray& gif, TKyoshinList& list, TDateTime time, QString* error)
{
    // Reset first so a failed decode leaves the count at 0.
    m_colored = 0;
    QString why;
    if (!DecodeGifFrame0(gif, m_frame, why, MonitorImageSize)) {
        if (error)
            *error = why;
        return false;
    }
    m_scales.Reset(m_frame.Colors.data(), m_frame.ColorCount);
    for (TKyoshinRec& rec : list) {
        const int index = m_frame.IndexAt(rec.OrgSpot.X, rec.OrgSpot.Y);
        rec.Kind = estShindo;
        rec.Time = time;
        // An index outside the palette, negative ones included, leaves the station with no colour
        // and no scale.
        if (index < 0 || index >= m_frame.ColorCount) {
            rec.Color = 0;
            rec.Scale = rec.NRScale = NoScale;
            continue;
        }
        rec.Color = m_frame.Colors[std::size_t(index)];
        // A grey (white and black included) is no estimate; any other colour the nearest step.
        rec.Scale = rec.NRScale = m_scales.Scale(index);
        if (rec.Scale != NoScale)
            ++m_colored;
    }
    // A picture with no coloured station counts as a failure, so DoMainJob neither publishes it
    // nor marks the estimate live.
    if (m_colored == 0) {
        if (error)
            *error = QStringLiteral("no station is coloured");
        return false;
    }
    return true;
}

void SetMaxEstShindo(const TKyoshinList& stations, TPrefList& prefs) { RaiseRows(stations, prefs, &TPrefRec::EstShindo); }
void SetMaxRealShindo(const TKyoshinList& stations, TPrefList& prefs) { RaiseRows(stations, prefs, &TPrefRec::RealShindo); }

void TEstLiveCounter::Success()
{
    FEewOffCount = 0;
    SetEstShindoLive(true);
}

void TEstLiveCounter::Failure()
{
    // Capped so the count cannot overflow during a long outage.
    if (FEewOffCount < 1000000)
        ++FEewOffCount;
    // The eleventh failure in a row clears EstShindoLive and pulls the count back to 10; any
    // success zeroes the count and sets live again.
    if (FEewOffCount > 10 && EstShindoLive()) {
        SetEstShindoLive(false);
        FEewOffCount = 10;
    }
}

TEstShindo::TEstShindo(const TEstShindoOptions& options, TEstShindoLinks links) : m_options(options), m_links(std::move(links)) {}

TEstShindo::~TEstShindo() { Stop(); }

void TEstShindo::Start()
{
    m_running.store(true);
    m_worker.Start([this] { Execute(); });
}

void TEstShindo::Stop() { m_worker.Stop(); }

TEstShindoStats TEstShindo::Stats() const
{
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

void TEstShindo::UpdateCpu()
{
    const int64_t cpu = ThreadCpuNs();
    std::lock_guard lock(m_statsMutex);
    m_stats.CpuNs = cpu;
}

void TEstShindo::Execute()
{
    TStopSignal& stop = m_worker.Signal();
    try {
        // Only version 3 has work here; any other version ends the thread at once, still posting
        // EstThreadGone.
        if (m_options.KyoshinVersion == 3) {
            THttpClient http;
            http.SetFollowRedirects(true);
            http.SetConnectTimeout(m_options.TimeOut);
            http.SetReadTimeout(m_options.TimeOut);
            http.SetAbortFlag(&stop.Flag());
            const int safety = NormalizeSafetyDelay(m_options.SafetyDelay);
            while (!stop.Requested()) {
                if (IsClosing()) {
                    stop.SleepFor(10);
                    continue;
                }
                // After a failed fetch (FError) or with no network, waits 900 ms before trying
                // again.
                if (!IsNetworkConnected() || FError) {
                    stop.SleepFor(900);
                    FError = false;
                    continue;
                }
                const TTime delay = SiteTimeDiffer(kEstimateSite);
                const TNextPicture next = NextPublishedPicture(CorrectedNow(), delay, safety, 3);
                if (!WaitForMoment(next.FetchAt, stop))
                    continue;
                if (m_links.ReportShown && m_links.ReportShown())
                    DoMainJob(http, next.ImageTime);
                // Runs on each turn the clear request is set, whether or not a report is shown.
                if (EstShindoClearRequest() && m_links.ClearRows)
                    m_links.ClearRows();
                UpdateCpu();
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindo.Execute"), ExceptionText(e));
    }
    UpdateCpu();
    m_running.store(false);
    // Posted on every exit, normal or after an exception, carrying the generation from the links.
    PostMessage(m_links.Window, EstShindoMsg::EstThreadGone, m_links.Generation);
}

bool TEstShindo::DoMainJob(THttpClient& http, TDateTime imageTime)
{
    std::unique_ptr<TKyoshinList> list;
    bool ok = false;
    try {
        {
            std::lock_guard lock(m_statsMutex);
            m_stats.LastImageTime = imageTime;
        }
        list = m_links.StationPool ? m_links.StationPool->Pop() : nullptr;
        // A missing or empty pool list is replaced by a fresh copy of the station list.
        if (!list || list->empty())
            list = std::make_unique<TKyoshinList>(m_links.Stations);
        QByteArray bytes;
        QString why;
        // Short-circuits: a failed fetch skips reading, and a picture with no coloured station
        // skips SetMax.
        ok = GetFromSite(http, imageTime, bytes) && m_reader.Read(bytes, *list, imageTime, &why) && SetMax(*list);
        if (ok) {
            m_live.Success();
        } else {
            // Zeroed on failure, so CycleDone's second argument is true only when this cycle
            // published.
            FCurrentSize = 0;
            m_live.Failure();
        }
        {
            std::lock_guard lock(m_statsMutex);
            ++m_stats.Cycles;
            if (ok)
                ++m_stats.Hits;
        }
        if (m_links.CycleDone)
            m_links.CycleDone(imageTime, FCurrentSize > 0);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindo.DoMainJob"), ExceptionText(e));
        ok = false;
    }
    if (list) {
        TKyoshinListTarget* map = m_links.PrefMap;
        // The list goes to the map only after a success and while the map wants it; otherwise it
        // returns to the pool, or is freed when there is no pool.
        if (map && map->Wanted() && ok) {
            map->Queue().Push(std::move(list));
            if (map->Receiver())
                PostMessage(map->Receiver(), map->Msg());
        } else if (m_links.StationPool) {
            m_links.StationPool->Push(std::move(list));
        }
    }
    return ok;
}

bool TEstShindo::GetFromSite(THttpClient& http, TDateTime imageTime, QByteArray& bytes)
{
    // A negative site delay or a pending stop skips the fetch without marking an error.
    if (SiteTimeDifferMs(kEstimateSite) < 0 || m_worker.Signal().Requested())
        return false;
    const auto sites = KyoshinSites();
    const TKyoshinSpotRec* site = KyoshinSite(*sites, kEstimateSite);
    if (!site)
        return false;
    const QString url = MakeKyoshinURL(site->EstShindoImg, site->BaseURL, QString(), imageTime);
    if (url.isEmpty()) {
        FError = true;
        return false;
    }
    const auto missing = [](const THttpResult& r) {
        // A 404, or an OK body of 500 bytes or less, means the picture is not published yet; it is
        // fetched again on the TPublicationRetry schedule until the retries are spent or the wait
        // fails.
        return r.Completed() && (r.Status == 404 || (r.Ok() && r.Body.size() <= kMinEstimateBytes));
    };
    TPublicationRetry retry(CorrectedNow(), m_options.RetryWaitMs);
    THttpResult r = http.Get(url);
    while (missing(r)) {
        retry.Missed(CorrectedNow());
        if (retry.Spent() || !WaitForMoment(retry.NextAt(), m_worker.Signal()))
            break;
        r = http.Get(url);
    }
    // A picture still missing counts as a miss, not an error, so Execute does not pause.
    if (missing(r)) {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.Misses;
        return false;
    }
    if (!r.Ok()) {
        // Another status, a time-out or a refused connection: pause about a second.
        if (!m_worker.Signal().Requested()) {
            FError = true;
            http.Disconnect();
            LogNetError(QStringLiteral("TEstShindo.GetFromSite"), url + QStringLiteral(": ") + r.Describe());
            std::lock_guard lock(m_statsMutex);
            ++m_stats.Errors;
        }
        return false;
    }
    // Here the body is over 500 bytes, so FCurrentSize is positive.
    FCurrentSize = int(r.Body.size());
    bytes = r.Body;
    return true;
}

bool TEstShindo::SetMax(const TKyoshinList& stations)
{
    std::unique_ptr<TPrefList> prefs;
    try {
        prefs = m_links.PrefPool ? m_links.PrefPool->Pop() : nullptr;
        // An empty pool makes the cycle fail, which counts against the live state just like a
        // failed fetch.
        if (!prefs)
            return false;
        if (prefs->empty()) {
            m_links.PrefPool->Push(std::move(prefs));
            return false;
        }
        SetMaxEstShindo(stations, *prefs);
        {
            std::lock_guard lock(m_statsMutex);
            m_stats.LastPublished = CorrectedNow();
        }
        m_links.Results->Push(std::move(prefs));
        PostMessage(m_links.Window, EstShindoMsg::EEWUpdate);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindo.SetMax"), ExceptionText(e));
        if (prefs)
            m_links.PrefPool->Push(std::move(prefs));
        return false;
    }
}
