/*
 * Names the epicentre of early-warning events from the monitor's answers, and runs polling threads
 * that fetch those answers per event. TEpiCenterNamer turns an answer into a TEpiCenterRec only
 * when its event's region name or maximum intensity changed, and looks the name's code up in the
 * epicentre list. TGetEEWFromKyoshin polls one event's answer at a fixed interval while a report
 * is shown, and pushes each new record to the shared queue. TEpiCenterSources starts one such
 * thread per event and skips events the monitor source itself reports, since that source names
 * them from the same answers.
 */
#include "warning/eew_names.h"

#include "core/datetime.h"
#include "core/epicenter.h"
#include "core/globals.h"
#include "core/log.h"
#include "monitor/kyoshin_sites.h"
#include "platform/http.h"
#include "platform/messages.h"

#include <algorithm>
#include <exception>

// ---- TEpiCenterNamer --------------------------------------------------------------------------

void TEpiCenterNamer::Fault(const QString& kind)
{
    // Each kind is logged once for the life of this namer.
    if (m_faults.contains(kind))
        return;
    m_faults.insert(kind);
    LogError(QStringLiteral("(TGetEEWFromKyoshin)JsonParse"), kind);
}

std::optional<TEpiCenterRec> TEpiCenterNamer::Take(const QByteArray& body)
{
    // An empty body, or one containing the idle text anywhere, is taken as idle without parsing.
    if (body.trimmed().isEmpty() || body.contains(kEewNoData.toUtf8()))
        return std::nullopt;
    return Take(ReadEewAnswer(body));
}

std::optional<TEpiCenterRec> TEpiCenterNamer::Take(const TEewAnswer& a)
{
    if (a.Kind == TEewAnswerKind::Broken) {
        Fault(a.Fault);
        return std::nullopt;
    }
    if (a.Kind != TEewAnswerKind::Report)
        return std::nullopt;
    const TSokuhoRec& r = a.Rec;
    // A namer with an ID ignores other events; with an empty ID it takes every event.
    if (!m_id.isEmpty() && r.ID != m_id)
        return std::nullopt;
    // A missing member is a fault; an empty name only means no name yet.
    if (!a.HasRegionName) {
        Fault(QStringLiteral("member region_name is missing"));
        return std::nullopt;
    }
    if (a.RegionName.isEmpty())
        return std::nullopt;

    // One entry per event, with the oldest dropped past kRemembered.
    auto it = std::find_if(m_sent.begin(), m_sent.end(), [&](const auto& e) { return e.first == r.ID; });
    if (it == m_sent.end()) {
        if (m_sent.size() >= kRemembered)
            m_sent.pop_front();
        m_sent.push_back({r.ID, TSent{}});
        it = std::prev(m_sent.end());
    }
    TSent& sent = it->second;
    // A record is sent only when the name or the maximum intensity differs from the last one sent
    // for this event.
    if (sent.Name == a.RegionName && sent.MaxShindo == r.MaxShindo)
        return std::nullopt;
    sent.Name = a.RegionName;
    sent.MaxShindo = r.MaxShindo;
    // When the name is not in the list, the previously found code is kept.
    if (const auto list = EpiCenterList()) {
        const auto e = std::find_if(list->begin(), list->end(), [&](const TEpiCenterRec& x) { return x.Name == sent.Name; });
        if (e != list->end())
            sent.Code = e->Code;
    }
    return TEpiCenterRec{ectKMEEW, r.ID, sent.Code, sent.Name, true, sent.MaxShindo};
}

// ---- TGetEEWFromKyoshin ----------------------------------------------------------------------

TGetEEWFromKyoshin::TGetEEWFromKyoshin(QString id, QObject* handle, TEpiCenterQueue& queue,
                                       const std::atomic<bool>& reportShown, TConfig config)
    : FID(std::move(id)), FHandle(handle), m_queue(queue), m_reportShown(reportShown), m_config(std::move(config)),
      m_namer(FID)
{
}

TGetEEWFromKyoshin::~TGetEEWFromKyoshin() { Stop(); }

void TGetEEWFromKyoshin::Start()
{
    // A second Start while running does nothing.
    if (m_thread.Joinable())
        return;
    // With no process-wide list either, the sites stay empty, and DoMainJob logs the missing
    // address once.
    if (m_config.Sites.empty())
        if (const auto sites = KyoshinSites())
            m_config.Sites = *sites;
    m_thread.Start([this] { Execute(); });
}

void TGetEEWFromKyoshin::Stop() { m_thread.Stop(); }

void TGetEEWFromKyoshin::Execute()
{
    TStopSignal& stop = m_thread.Signal();
    try {
        THttpClient http;
        http.SetConnectTimeout(m_config.TimeoutMs);
        http.SetReadTimeout(m_config.TimeoutMs);
        http.SetAbortFlag(&stop.Flag());
        http.SetRequestHeader("Accept", "text/javascript");
        http.SetRequestHeader("Content-Type", "application/json");
        http.SetRequestHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
        while (!stop.Requested() && !IsClosing()) {
            // Polls only while a report is shown, but keeps sleeping between checks.
            if (m_reportShown.load())
                DoMainJob(http);
            // False when stop is requested during the sleep.
            if (!stop.SleepFor(m_config.IntervalMs))
                break;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TGetEEWFromKyoshin.Execute"), QString::fromStdString(e.what()));
    }
}

void TGetEEWFromKyoshin::DoMainJob(THttpClient& http)
{
    QString url;
    try {
        // The corrected time minus the lag, cut to a whole second: 12345678 ms gives 12345000 ms.
        const int64_t ms = DateTimeToMSecs(CorrectedNow()) - int64_t(m_config.LagSeconds) * 1000;
        url = KyoshinEewURL(m_config.Sites, m_config.Site, MSecsToDateTime(ms - ms % 1000));
        if (url.isEmpty()) {
            // TheFirst limits both the missing-address error and the URL notice to the first
            // attempt; FCount counts every attempt.
            if (TheFirst)
                LogError(QStringLiteral("TGetEEWFromKyoshin.DoMainJob"),
                         QStringLiteral("no early-warning address for monitor site %1").arg(m_config.Site + 1));
            TheFirst = false;
            ++FCount;
            return;
        }
        if (TheFirst)
            LogInfo(QStringLiteral("TGetEEWFromKyoshin.DoMainJob - URL:"), url);
        TheFirst = false;
        const THttpResult r = http.Get(url);
        ++FCount;
        if (!r.Ok()) {
            // A 404 is not logged; other failures are, and the connection is reset either way.
            if (!r.Completed() || r.Status != 404)
                LogNetError(QStringLiteral("TGetEEWFromKyoshin.DoMainJob"), r.Describe() + u':' + url);
            http.Disconnect();
            return;
        }
        if (auto rec = m_namer.Take(r.Body)) {
            // ++m_sent counts only the records pushed to the queue.
            m_queue.Push(std::make_unique<TEpiCenterRec>(std::move(*rec)));
            ++m_sent;
            PostMessage(FHandle, SimulationMsg::EpiCenterReceived);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TGetEEWFromKyoshin.DoMainJob"), QString::fromStdString(e.what()) + u':' + url);
        http.Disconnect();
    }
}

// ---- TEpiCenterSources -------------------------------------------------------------------------

TEpiCenterSources::TEpiCenterSources(QObject* handle, TEpiCenterQueue& queue, TGetEEWFromKyoshin::TConfig config)
    : m_handle(handle), m_queue(queue), m_config(std::move(config))
{
}

TEpiCenterSources::~TEpiCenterSources() { StopAll(); }

void TEpiCenterSources::StopAll() { m_threads.clear(); } // each stops and joins

void TEpiCenterSources::OnReport(const TSokuhoRec& rec, TDateTime)
{
    // Only reports from the monitor source are remembered: their events are named by that source.
    if (rec.AppType != apKyoshinMonitor)
        return;
    if (std::find(m_fromMonitor.begin(), m_fromMonitor.end(), rec.ID) != m_fromMonitor.end())
        return;
    // At most 64 event IDs are kept; the oldest goes first.
    if (m_fromMonitor.size() >= 64)
        m_fromMonitor.pop_front();
    m_fromMonitor.push_back(rec.ID);
}

void TEpiCenterSources::OnEEWSourceStart(const TEQView& eq, TDateTime)
{
    try {
        const QString id = eq.ID();
        // Training events, events already polled, and events the monitor source reports get no
        // thread.
        if (eq.IsKunren() || m_threads.count(id)
            || std::find(m_fromMonitor.begin(), m_fromMonitor.end(), id) != m_fromMonitor.end())
            return;
        auto thread = std::make_unique<TGetEEWFromKyoshin>(id, m_handle, m_queue, m_reportShown, m_config);
        thread->Start();
        // Stored only after Start; a throw while building is logged and nothing is stored.
        m_threads.emplace(id, std::move(thread));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEpiCenterSources.Start"), QString::fromStdString(e.what()));
    }
}

void TEpiCenterSources::OnEEWSourceStop(const TEQView& eq, TDateTime)
{
    // An unknown ID erases nothing.
    m_threads.erase(eq.ID()); // stops and joins
}
