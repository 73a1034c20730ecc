/*
 * Runs the delay measurement on the worker thread. Execute checks every 10 ms whether a
 * measurement is due, either because ForceNow is set or because the scheduled time has passed. A
 * measurement calls MeasureDelay, which walks picture times with Probe and refines the edge with
 * FineDelay. Results go into m_status, which Status reads from other threads, into the shared site
 * delay through PublishSiteDelay, and to the listener through UpdateDisplay.
 */
#include "monitor/km_time_ctrl.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/site_delays.h"
#include "platform/http.h"

#include <exception>

namespace {

int64_t Ms(TDateTime t) { return DateTimeToMSecs(t); }
TDateTime At(int64_t ms) { return MSecsToDateTime(ms); }

// Seconds after a measurement until the next one: about L - A, where the allowance A is
// 20, 0, 30 s for site index 0, 1, 2 and L is 90 s after the first measurement, 1260 s later.
int SecondsToNextMeasurement(int site, int count)
{
    const int allowance = site == 0 ? 20 : site == 2 ? 30 : 0;
    const int limit = count <= 1 ? 90 : 1260;
    return limit - allowance + 1;
}

} // namespace

TKMTimeCtrl::TKMTimeCtrl(int site, TKMTimeCtrlOptions options, IKMTimeListener* listener)
    : FKMSite(site), m_options(options), m_listener(listener)
{
    TKMTimeStatus status;
    status.Site = site;
    // Starts from the site's current entry, so Status shows something meaningful before the thread
    // runs.
    status.Offset = SiteTimeDiffer(site);
    m_status.Set(status);
}

TKMTimeCtrl::~TKMTimeCtrl()
{
    Stop();
}

void TKMTimeCtrl::Start()
{
    m_worker.Start([this] { Execute(); });
}

void TKMTimeCtrl::Stop()
{
    m_worker.Stop();
}

QString TKMTimeCtrl::MakeURL(TDateTime t) const
{
    return KyoshinPictureURL(*KyoshinSites(), FKMSite, acmap_s, t);
}

bool TKMTimeCtrl::Pause(int ms)
{
    // Closing is checked first, so no sleep begins during shutdown.
    return !IsClosing() && m_stop.SleepFor(ms);
}

TKMTimeCtrl::TProbe TKMTimeCtrl::Probe(THttpClient& http, TDateTime t, QString& why)
{
    // Counts every attempt, including one that ends at an empty address.
    ++FACount;
    const QString url = MakeURL(t);
    if (url.isEmpty()) {
        why = QStringLiteral("the site has no picture address");
        return TProbe::Failed;
    }
    const THttpResult r = http.Get(url);
    // A 200 answer of 1024 bytes or less is not taken as the picture; it falls through to Failed.
    if (r.Ok() && r.Body.size() > 1024) {
        http.Disconnect();
        return TProbe::There;
    }
    if (r.Completed() && r.Status == 404)
        return TProbe::Missing;
    // Any other answer says nothing about publication: an overloaded site answering 503 for
    // a few seconds would otherwise look like a picture published that much later.
    why = QStringLiteral("the picture of %1 could not be asked for: %2")
              .arg(FormatDateTime(QStringLiteral("hh:nn:ss"), t),
                   r.Ok() ? QStringLiteral("only %1 bytes").arg(r.Body.size()) : r.Describe());
    return TProbe::Failed;
}

bool TKMTimeCtrl::MeasureDelay(THttpClient& http, TTime& delay, QString& why)
{
    ++FCount;
    const int64_t now = Ms(CorrectedNow());
    // Rounds down to the even second at or below 16 s ago. Example: now 101,500 gives 85,000,
    // which is odd and becomes 84,000.
    int64_t t = (now - 16000) / 1000 * 1000;
    if ((t / 1000) % 2 != 0)
        t -= 1000;
    const int64_t limit = now + 16000;

    // First the picture that is not there yet, in steps of 4 s, then of 2 s. The picture of
    // 16 s ago (the first asked for) must be there: without it any later gap would be taken
    // for the publication edge.
    TProbe probe = TProbe::There;
    bool first = true;
    for (const int step : {4000, 2000}) {
        // Example: the pictures at 84 and 88 are there and the one at 92 is missing. The fine
        // search then starts at 86 and asks for 86, 88, 90 and 92, stopping at the first that is
        // missing.
        if (step == 2000)
            t -= 6000;
        for (;;) {
            if (t > limit) {
                why = QStringLiteral("every picture up to 16 s ahead is already there");
                return false;
            }
            probe = Probe(http, At(t), why);
            if (probe == TProbe::Failed)
                return false;
            if (probe == TProbe::Missing && first) {
                why = QStringLiteral("the picture of 16 s ago (%1) is missing")
                          .arg(FormatDateTime(QStringLiteral("hh:nn:ss"), At(t)));
                return false;
            }
            first = false;
            if (probe == TProbe::Missing)
                break;
            if (!Pause(m_options.StepWaitMs)) {
                why = QStringLiteral("stopped");
                return false;
            }
            t += step;
        }
    }

    // Then wait for the picture 2 s later to appear.
    t += 2000;
    int64_t x = Ms(CorrectedNow());
    probe = Probe(http, At(t), why);
    int failed = 0;
    // Only updated while the loop continues, which happens only on Missing, so this is always the
    // time of a miss.
    int64_t missed = x; // the last request that did not find it
    while (probe == TProbe::Missing) {
        if (++failed > m_options.PollLimit)
            break;
        if (!Pause(m_options.StepWaitMs)) {
            why = QStringLiteral("stopped");
            return false;
        }
        missed = x;
        x = Ms(CorrectedNow());
        probe = Probe(http, At(t), why);
    }
    if (probe == TProbe::Failed)
        return false;
    // A hit at the very first request gives no miss before it, so the moment of publication is
    // unknown.
    if (failed == 0) {
        why = QStringLiteral("the picture was already there at the first request");
        return false;
    }
    if (probe != TProbe::There) {
        why = QStringLiteral("the picture of %1 did not appear").arg(FormatDateTime(QStringLiteral("hh:nn:ss"), At(t)));
        return false;
    }
    // Example: for picture t the last miss is at t+1200 and the hit at t+1300. FineDelay then
    // polls the picture of t+1000 over that same span; without a result the delay is 1300 ms.
    delay = At(FineDelay(http, t + 1000, missed - t, x - t).value_or(x - t));
    return true;
}

std::optional<int64_t> TKMTimeCtrl::FineDelay(THttpClient& http, int64_t t, int64_t afterMs, int64_t byMs)
{
    // The picture of t appears about as long after t as the one before it did: between the
    // last miss and the first hit. Asked for every FineStepMs over that span (a few requests),
    // it gives its moment to about FineStepMs instead of StepWaitMs.
    const int step = m_options.FineStepMs;
    if (step <= 0 || step >= m_options.StepWaitMs)
        return std::nullopt;
    // Starts one step before the span. With afterMs 1200 and step 10, polling begins 1190 ms after
    // t.
    const int64_t from = t + afterMs - step;
    const int64_t wait = from - Ms(CorrectedNow());
    // When that moment has already passed, polling starts at once.
    if (wait > 0 && !Pause(int(wait)))
        return std::nullopt;
    // Example: (1300 - 1200) / 10 + 3 gives 13 requests, which covers the span with a small
    // margin.
    for (int64_t n = (byMs - afterMs) / step + 3; n > 0; --n) {
        const int64_t x = Ms(CorrectedNow());
        QString why;
        if (Probe(http, At(t), why) == TProbe::There)
            return x - t;
        if (!Pause(step))
            return std::nullopt;
    }
    return std::nullopt;
}

void TKMTimeCtrl::SetTimeDifferToVar()
{
    // Used on failure and at start: the site returns to the default delay before it is published.
    FDiffer = MSecsToDateTime(DefaultSiteDelayMs);
    SetTimeDifferToGlobalVar();
}

void TKMTimeCtrl::SetTimeDifferToGlobalVar()
{
    try {
        // Publishing may throw; the display is still updated with whatever FDiffer holds.
        FDiffer = PublishSiteDelay(FKMSite, FDiffer);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKMTimeCtrl.SetTimeDifferToGlobalVar"), QString::fromLocal8Bit(e.what()));
    }
    UpdateDisplay();
}

void TKMTimeCtrl::UpdateDisplay()
{
    TKMTimeStatus status = m_status.Get();
    status.Offset = SiteTimeDiffer(FKMSite);
    status.ErrorCount = FErrorCount;
    status.Count = FCount;
    status.ACount = FACount;
    status.At = CorrectedNow();
    m_status.Set(status);
    if (m_listener)
        m_listener->KMTimeChanged(status);
}

void TKMTimeCtrl::Execute()
{
    try {
        THttpClient http;
        http.SetFollowRedirects(true);
        http.SetRequestHeader("Pragma", "no-cache");
        http.SetConnectTimeout(m_options.TimeOutMs);
        http.SetReadTimeout(m_options.TimeOutMs);
        http.SetAbortFlag(&m_stop.Flag());
        SetTimeDifferToVar();

        int64_t nextMeasurement = 0; // corrected time of the next scheduled measurement; 0: none
        while (!m_stop.Requested() && !IsClosing()) {
            if (!Enabled.load()) {
                m_stop.SleepFor(10);
                continue;
            }
            // Turns a due schedule into a forced measurement, so both cases share one path.
            if (nextMeasurement != 0 && Ms(CorrectedNow()) >= nextMeasurement) {
                nextMeasurement = 0;
                ForceNow.store(true);
            }
            if (ForceNow.load()) {
                // ForceNow stays set, so the measurement runs once the network is back.
                if (!IsNetworkConnected()) {
                    m_stop.SleepFor(910);
                    continue;
                }
                TKMTimeStatus status = m_status.Get();
                status.Measuring = true;
                m_status.Set(status);
                TTime delay = 0;
                QString why;
                bool ok = false;
                try {
                    ok = MeasureDelay(http, delay, why);
                } catch (const std::exception& e) {
                    why = QString::fromLocal8Bit(e.what());
                }
                // A stop during the measurement leaves Measuring set and publishes nothing.
                if (m_stop.Requested() || IsClosing())
                    break;
                // An implausible delay is counted as an error but keeps the value in use. Other
                // failures reset the site to the default delay.
                const bool implausible = ok && !PlausibleSiteDelay(delay);
                if (implausible) {
                    ok = false;
                    why = QStringLiteral("a delay of %1 s is implausible; the previous value stays")
                              .arg(double(DateTimeToMSecs(delay)) / 1000.0, 0, 'f', 2);
                }
                status = m_status.Get();
                status.Measuring = false;
                status.LastOk = ok;
                status.LastError = ok ? QString() : why;
                if (ok)
                    status.Measured = delay;
                m_status.Set(status);
                if (ok) {
                    FDiffer = delay;
                    SetTimeDifferToGlobalVar();
                } else if (implausible) {
                    // Refused: the value in use stays.
                    ++FErrorCount;
                    LogInfo(QStringLiteral("TKMTimeCtrl.MeasureDelay"), QStringLiteral("site %1: %2").arg(FKMSite).arg(why));
                    UpdateDisplay();
                } else {
                    ++FErrorCount;
                    LogInfo(QStringLiteral("TKMTimeCtrl.MeasureDelay"), QStringLiteral("site %1: %2").arg(FKMSite).arg(why));
                    SetTimeDifferToVar();
                }
                ForceNow.store(false);
                // Every branch above has already reported through UpdateDisplay, so a pending
                // display request is dropped.
                Display.store(false);
                // FCount has already been increased by MeasureDelay, so the first measurement
                // schedules the short interval.
                nextMeasurement = Ms(CorrectedNow()) + int64_t(SecondsToNextMeasurement(FKMSite, FCount)) * 1000;
            } else if (Display.exchange(false)) {
                UpdateDisplay();
            }
            m_stop.SleepFor(10);
        }
    } catch (const std::exception& e) {
        // Failures of the HTTP setup, or any other exception outside a measurement, end the thread
        // here.
        LogError(QStringLiteral("TKMTimeCtrl.Execute"), QString::fromLocal8Bit(e.what()));
    }
}
