/*
 * Keeps one earthquake event in virtual time, driven only by Tick(now) and the `now` values passed
 * in. Push queues copies of reports. Each Tick first runs every one-second step that has come due:
 * the close countdown (TimerEvent) and the silence watch (LastHoTimerEvent), each at its own due
 * moment. It then takes in the queued reports through AddRec and TakeInReport, which fill the
 * report rows by report number and restart both timers. Results leave only through the host's
 * IEqObserver, and Finish, called once, ends the countdown, saves captures, writes the history
 * block and stops the early-warning source.
 */
#include "warning/eq.h"

#include "core/epicenter.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "warning/sokuho_decode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace {
constexpr double kSecond = 1.0 / 86400.0;

// Due times are built in milliseconds, the same unit Tick compares them in.
TDateTime AfterMs(TDateTime t, int64_t ms) { return MSecsToDateTime(DateTimeToMSecs(t) + ms); }

// Whole seconds shown in a P or S box at `now`: what is left until `reach`, 0 once it passed.
int YuyoSeconds(TDateTime reach, TDateTime now) { return GetYuyoJikan(reach, now).toInt(); }
} // namespace

// The prefix of CloseCountText: AfterSWave with a count of 12 shows "S-Wave: 12"; an unlisted mode
// gives an empty prefix.
QString CloseModeLabel(TEqCloseMode mode)
{
    switch (mode) {
    case TEqCloseMode::AfterKMonitor: return QStringLiteral("Monitor: ");
    case TEqCloseMode::AfterSWave: return QStringLiteral("S-Wave: ");
    case TEqCloseMode::AfterSokuho: return QStringLiteral("Sokuho: ");
    }
    return {};
}

// The state is checked before the application type, so an alarm report is 3 and a cancel report 2
// even in training. Reports with no icon of their own give -1.
int SokuhoImageIndex(const TSokuhoRec& rec)
{
    if (rec.State == ksAlarm)
        return 3;
    if (rec.State == ksCanceled)
        return 2;
    switch (rec.AppType) {
    case apExpress: return 4;
    case apProfessional: return 5;
    case apKunren: return 6;
    case apNone:
    case apKyoshinMonitor: break; // no icon of its own
    }
    return -1;
}

// Only ASCII digits pass: "12345678901234" is returned as it is, while 13 digits or any letter
// give empty.
QString SafeEventFileStem(const QString& id)
{
    if (id.size() != 14)
        return {};
    for (const QChar c : id)
        if (c < u'0' || c > u'9')
            return {};
    return id;
}

// Each input character yields exactly one output character, so the result has min(text.size(),
// maxLength) characters. For example, "a,b\nc" with maxLength 4 gives "a、b ".
QString CleanHistoryField(const QString& text, int maxLength)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxLength));
    for (const QChar c : text) {
        if (out.size() >= maxLength)
            break;
        if (c == u',')
            out += QChar(0x3001); // 、
        else if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            out += u' ';
        else
            out += c;
    }
    return out;
}

// ---- construction ---------------------------------------------------------------------------

namespace {
// Keys for the whole process: a controller made again after the last event was freed must
// not hand out a key a voice of the old one may still carry.
quint64 NextEventKey()
{
    // Relaxed order is enough because only distinct values matter; the first key handed out is 1.
    static std::atomic<quint64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// FLastRec starts on a private empty record with AppType apNone, so LastRec() is always valid and
// HasReport() stays false until a real report is taken in.
TEQ::TEQ(IEQHost& host, const QString& id, int eqIndex, TDateTime now)
    : m_host(host), FCreatedTime(now), FEQIndex(eqIndex), FEventKey(NextEventKey()), FID(id), m_emptyRec(std::make_unique<TSokuhoRec>())
{
    m_emptyRec->AppType = apNone;
    FLastRec = m_emptyRec.get();
    FCount = host.Settings().HideTimeAfterSokuho;
}

TEQ::~TEQ() = default;

IEqObserver& TEQ::Out() const { return m_host.Out(); }

void TEQ::Push(const TSokuhoRec& rec, TDateTime now)
{
    // The copy frees the caller's record at once. QueuedAt makes NextDue report the queue, so the
    // driver ticks as soon as a report waits.
    auto copy = std::make_unique<TSokuhoRec>();
    CopySokuhoRec(&rec, copy.get());
    m_queue.push_back({std::move(copy), now});
}

// ---- the clock ------------------------------------------------------------------------------

TDateTime TEQ::NextDue() const
{
    // Zero means "off", and take keeps the smallest non-zero moment. For example, a front report
    // queued at 10.0, the timer due at 10.5 and the watch off give 10.0.
    TDateTime due = 0;
    auto take = [&due](TDateTime t) {
        if (t != 0 && (due == 0 || t < due))
            due = t;
    };
    if (!m_queue.empty())
        take(m_queue.front().QueuedAt);
    take(m_timerDue);
    take(m_lastHoDue);
    return due;
}

void TEQ::Tick(TDateTime now)
{
    // The one-second steps that came due before now run first, each at its own moment;
    // at equal moments the close countdown runs before the silence watch.
    const int64_t nowMs = DateTimeToMSecs(now);
    // Each step reschedules from its own due time, so a late Tick catches up second by second.
    // With the timer due at t, the watch at t+0.2 and now at t+2.1, the order is timer t, watch
    // t+0.2, timer t+1, watch t+1.2, timer t+2. A step that does not reschedule leaves its field
    // at 0 and drops out of the loop.
    for (;;) {
        const bool timer = m_timerDue != 0 && DateTimeToMSecs(m_timerDue) <= nowMs;
        const bool lastHo = m_lastHoDue != 0 && DateTimeToMSecs(m_lastHoDue) <= nowMs;
        if (!timer && !lastHo)
            break;
        if (timer && (!lastHo || DateTimeToMSecs(m_timerDue) <= DateTimeToMSecs(m_lastHoDue))) {
            const TDateTime at = m_timerDue;
            m_timerDue = 0;
            TimerEvent(at);
        } else {
            const TDateTime at = m_lastHoDue;
            m_lastHoDue = 0;
            LastHoTimerEvent(at);
        }
    }
    // Then the queued reports (TryAddRec).
    FBusy = true;
    while (!m_queue.empty()) {
        TQueued item = std::move(m_queue.front());
        m_queue.pop_front();
        AddRec(std::move(item.Rec), now);
    }
    FBusy = false;
}

// ---- taking reports in -------------------------------------------------------------------------

void TEQ::AddRec(std::unique_ptr<TSokuhoRec> rec, TDateTime now)
{
    // A cancel report skips the number check, because its report number is never used to place a
    // row.
    if (rec->State != ksCanceled && (rec->Ho < 1 || rec->Ho > kMaxHo)) {
        LogError(QStringLiteral("TEQ.AddRec"),
                 QStringLiteral("報番号が範囲外の報を破棄しました (%1 第%2報)").arg(CleanHistoryField(rec->ID)).arg(rec->Ho));
        return;
    }
    m_timerDue = 0;
    // A cancel adds no row and leaves the silence watch as it was, so a running watch can still
    // make the event final.
    if (rec->State == ksCanceled) {
        FCanceled = true;
        NowCanceled(now);
        m_timerDue = AfterMs(now, m_timerInterval);
        return;
    }
    // TakeInReport raises stage as it goes, so a logged exception shows how far it got.
    int stage = 0;
    try {
        TakeInReport(std::move(rec), now, stage);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.AddRec"), ExceptionText(e) + u'(' + QString::number(stage) + u')');
    }
    // The close countdown starts again from every report (a duplicate too).
    try {
        ResetCloseCount(now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.AddRec"), ExceptionText(e) + QStringLiteral("(10)"));
    }
    // Both timers restart from every report, even a dropped one: the close step comes one interval
    // later (10 s for training after FreeIn10Sec), and the silence watch counts kSilenceSeconds
    // one-second steps before SetFinal.
    FLastHoCount = kSilenceSeconds;
    m_timerDue = AfterMs(now, m_timerInterval);
    m_lastHoDue = AfterMs(now, 1000);
}

const TSokuhoRec* TEQ::TakeInReport(std::unique_ptr<TSokuhoRec> rec, TDateTime now, int& stage)
{
    // Any report, even a foreign or duplicate one, makes SoundStopStep begin its 30-step wait
    // again.
    FSoundTimerCount = -1;
    if (rec->ID != FID)
        return nullptr;
    const TEqSettings& s = m_host.Settings();
    stage = 1;
    // Training is announced once. Its first report clears BitmapFlag, so capture kinds may be
    // asked again.
    if (rec->AppType == apKunren) {
        if (!FKunren) {
            FKunren = true;
            BitmapFlag = 0;
            Out().OnLamp(*this, TEqLamp::Training, now);
        }
    } else if (s.EEWInfo && !FEEWSourceStarted) {
        FEEWSourceStarted = true;
        Out().OnEEWSourceStart(*this, now);
    }

    stage = 2;
    // Rows sit at index Ho-1. If only report 1 is held and report 3 arrives, a placeholder is
    // padded for 2; when report 2 arrives later it fills the gap, while the panel and FLastRec
    // stay on report 3; a filled row makes the report a duplicate.
    const int n = rec->Ho;
    const int rows = int(m_rows.size());
    const bool isNew = rows < n;
    const bool isGap = !isNew && !m_rows[size_t(n - 1)].Rec;
    if (!isNew && !isGap)
        return nullptr; // a duplicate is dropped

    TSokuhoRec* r = rec.get();
    bool pxChanged = false;
    if (isGap) {
        stage = 3;
        m_rows[size_t(n - 1)] = TRow{std::move(rec), SokuhoImageIndex(*r)};
        if (n == rows) {
            SetDataToPanel(*r, now);
            FLastRec = r;
        }
    } else {
        stage = 4;
        while (int(m_rows.size()) < n - 1)
            m_rows.push_back(TRow{});
        m_rows.push_back(TRow{std::move(rec), SokuhoImageIndex(*r)});
        SetDataToPanel(*r, now);
        FLastRec = r;

        stage = 5;
        // Longitude goes first here, as in SetPlacePx. Only reports that extend the rows move the
        // epicentre pixel.
        const TPos px = LatLon2MapCord(m_geometry.Mag, m_geometry.MapSize, r->Keido, r->Ido);
        pxChanged = !(px == FEpiCenterPx);
        FEpiCenterPx = px;

        stage = 6;
        // The event computes its own name only while it has none, so a name set earlier through
        // SetEpiCenter is kept; this one passes through SetEpiCenter too, where it is logged and
        // announced.
        if (FEpiCenterName.isEmpty()) {
            if (const auto cnv = CnvPosToEpicenter()) {
                int code = 0;
                const QString name = cnv->GetEpicenter(r->Keido, r->Ido, code, ectBosai);
                if (!name.isEmpty())
                    SetEpiCenter(TEpiCenterRec{ectCNV, FID, QString::number(code), name, true, QString()}, now);
            }
        }
        FShindo = r->Shindo;

        stage = 7;
        // A countdown stopped by the user or gone after a cancel is never started again. The
        // spoken epicentre code is looked up from the position until a non-zero code is found.
        if (!FCountDownStoppedByUeser && !m_countDownGone && s.CountDownEnabled && m_host.Popup()) {
            if (!FCountDownInited)
                StartCountDown(now);
            TCountDownRec cd;
            cd.Kind = TCountDownRec::cdNewTime;
            cd.Enabled = CheckCalcResult(r->CalcResult) == 0;
            cd.OccurTime = r->OccurTime;
            cd.SWaveTime = r->SWave;
            Out().OnCountDownEntry(*this, cd, now);
            if (m_speechEpicenterCode == 0) {
                if (const auto cnv = CnvPosToEpicenter()) {
                    int code = 0;
                    cnv->GetEpicenter(r->Keido, r->Ido, code, ectBosai);
                    if (code != 0) {
                        m_speechEpicenterCode = code;
                        Out().OnSpeechEpicenterCode(*this, code, now);
                    }
                }
            }
            TSpeakInfoRec info;
            info.EQIndex = FEQIndex;
            info.Ho = r->Ho;
            info.Last = r->Last;
            info.State = r->State;
            info.OccurTime = r->OccurTime;
            info.PWaveTime = r->PWave;
            info.SWaveTime = r->SWave;
            info.Magnitude = r->Magnitude.ToDouble();
            info.Depth = int32_t(r->Depth.Trunc());
            info.Shindo = r->Shindo;
            info.Result = r->CalcResult;
            info.EpicenterCode = r->ShinnoCode;
            info.AlarmedCode = r->AlarmedAreas;
            Out().OnSpeakInfo(*this, info, now);
        }
    }

    stage = 8;
    if (r->Last)
        SetFinal(now);
    // This is recomputed from every accepted report: it is true when CalcResult lacks the 正常 text.
    FAbnormalCalcResult = !r->CalcResult.contains(QStringLiteral("正常"), Qt::CaseInsensitive);

    stage = 9;
    // At most one new capture kind is asked per report, in the order P box at zero (1), name known
    // (2), final report (4). BitmapFlag keeps each kind to one request, and bit 8 comes from
    // NowAlarmed.
    if (m_host.Popup() && s.ImageCapture) {
        const bool pBoxZero = FCanceled || YuyoSeconds(m_pWaveReachTime, now) == 0;
        int capture = 0;
        if (!(BitmapFlag & 1) && pBoxZero && s.CaptureCase[1])
            capture = 1;
        else if (!(BitmapFlag & 2) && !FEpiCenterName.isEmpty() && s.CaptureCase[0])
            capture = 2;
        else if (!(BitmapFlag & 4) && r->Last && s.CaptureCase[2])
            capture = 4;
        if (capture) {
            BitmapFlag |= capture;
            Out().OnCaptureRequest(*this, capture, now);
        }
        if (r->Last)
            Out().OnFinalReportShown(*this, now);
    }

    stage = 10;
    // The stored row is changed in place: its own code gives way to the event's name code, or to
    // -1 when that code is empty or not a number. The add-on job gets a copy.
    bool codeOk = false;
    const int code = FEpiCenterCode.toInt(&codeOk);
    r->ShinnoCode = codeOk ? code : -1;
    r->ShinnoName = FEpiCenterName;
    r->MaxShindo = FMaxShindo;
    TAddonManagerRec job;
    job.JobType = amjtAddRec;
    job.ToolType = ttNone;
    job.Rec = std::make_unique<TSokuhoRec>();
    CopySokuhoRec(r, job.Rec.get());
    Out().OnAddonJob(job, now);
    Out().OnReportTaken(*this, *r, n - 1, now);

    stage = 11;
    // Only a report that extends the rows can set pxChanged. The notice is held back while the
    // monitor is detecting.
    if (pxChanged && !m_host.Env().KMDetecting())
        Out().OnEpiCenterPx(*this, FEpiCenterPx, now);
    return r;
}

void TEQ::ResetCloseCount(TDateTime now)
{
    const TEqSettings& s = m_host.Settings();
    // In AfterSWave mode the count is the seconds left to S arrival plus the hide time: 12 s left
    // with a hide time of 30 gives 42. A cancelled event gets the hide time alone. In
    // AfterKMonitor mode TimerEvent sets the count.
    switch (s.CloseMode) {
    case TEqCloseMode::AfterSWave:
        FCount = (FCanceled ? 0 : YuyoSeconds(m_sWaveReachTime, now)) + s.HideTimeAfterSWave;
        break;
    case TEqCloseMode::AfterSokuho:
        FCount = s.HideTimeAfterSokuho;
        break;
    case TEqCloseMode::AfterKMonitor:
        break;
    }
}

void TEQ::SetDataToPanel(const TSokuhoRec& rec, TDateTime now)
{
    // Arrival times are the origin plus the P and S seconds. They freeze once the event is
    // cancelled, and FSWaveReached is never cleared.
    if (rec.AppType == apNone)
        return;
    if (!FCanceled) {
        m_pWaveReachTime = AddSec(rec.PWave, rec.OccurTime);
        m_sWaveReachTime = AddSec(rec.SWave, rec.OccurTime);
        if (YuyoSeconds(m_sWaveReachTime, now) == 0)
            FSWaveReached = true;
    }
}

void TEQ::SetFinal(TDateTime now)
{
    // Only the first final mark is announced, whether it comes from the last flag or from the
    // silence watch.
    if (FLastHo)
        return;
    FLastHo = true;
    Out().OnEventFinal(*this, now);
}

// ---- state changes ----------------------------------------------------------------------------

void TEQ::NowCanceled(TDateTime now)
{
    try {
        // m_countDownGone is set even when no countdown ran, so later reports cannot start one.
        if (!m_rows.empty())
            m_rows.back().ImageIndex = 2;
        Out().OnLamp(*this, TEqLamp::Canceled, now);
        if (FCountDownInited && !m_countDownGone)
            Out().OnCountDownCancel(*this, now);
        m_countDownGone = true;
        Out().OnEventCanceled(*this, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.NowCanceled"), ExceptionText(e));
    }
}

void TEQ::NowAlarmed(TDateTime now)
{
    try {
        Out().OnLamp(*this, TEqLamp::Warning, now);
        FAlarm = true;
        // Capture kind 8 is asked only once. The alarm is spoken only while the countdown runs.
        if (m_host.Settings().CaptureCase[3] && !(BitmapFlag & 8)) {
            BitmapFlag |= 8;
            Out().OnCaptureRequest(*this, 8, now);
        }
        if (FCountDownInited && !m_countDownGone)
            Out().OnSpeechAlarmed(*this, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.NowAlarmed"), ExceptionText(e));
    }
}

void TEQ::StartCountDown(TDateTime now)
{
    FCountDownInited = true;
    // A CountDownType of 1 passes 1; any other value passes 0.
    Out().OnCountDownStart(*this, m_host.Settings().CountDownType == 1 ? 1 : 0, now);
}

void TEQ::CountDownStop(TDateTime now)
{
    // Clearing FCountDownInited silences SetEpiCenter and NowAlarmed and keeps Finish from sending
    // OnCountDownEnd. The user flag blocks any restart in TakeInReport.
    FCountDownStoppedByUeser = true;
    FCountDownInited = false;
    Out().OnCountDownStop(*this, now);
}

void TEQ::FreeIn10Sec()
{
    // The new interval takes effect at the next rescheduling, at the end of a step or with the
    // next report.
    if (FKunren)
        m_timerInterval = 10000;
}

void TEQ::SetEpiCenter(const TEpiCenterRec& rec, TDateTime now)
{
    // An empty name is ignored, so a known name never returns to empty. A name change is logged,
    // but OnEpiCenter fires even when nothing changed.
    if (rec.Name.isEmpty())
        return;
    try {
        if (rec.Name != FEpiCenterName)
            LogSokuho(QStringLiteral("震央名取得"),
                      rec.Code + u'-' + rec.Name + u'(' + QString::fromLatin1(ECTypeNames[rec.ECType]) + u')');
        FEpiCenterName = rec.Name;
        FEpiCenterCode = rec.Code;
        if (!rec.MaxShindo.isEmpty())
            FMaxShindo = rec.MaxShindo;
        if (FCountDownInited && !m_countDownGone) {
            bool ok = false;
            const int code = FEpiCenterCode.toInt(&ok);
            if (ok) {
                m_speechEpicenterCode = code;
                Out().OnSpeechEpicenterCode(*this, code, now);
            }
        }
        FLastECType = rec.ECType;
        Out().OnEpiCenter(*this, rec, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.SetEpiCenter"), ExceptionText(e));
    }
}

void TEQ::SetPlacePx(TPosReal place, const TEqMapGeometry& geometry)
{
    // The stored geometry is used for later reports. The epicentre pixel is recomputed from the
    // last report, without an OnEpiCenterPx notice.
    m_geometry = geometry;
    FCurrentPlacePx = LatLon2MapCord(geometry.Mag, geometry.MapSize, place.Lng, place.Lat);
    if (HasReport())
        FEpiCenterPx = LatLon2MapCord(geometry.Mag, geometry.MapSize, FLastRec->Keido, FLastRec->Ido);
}

// ---- the one-second steps ----------------------------------------------------------------------

void TEQ::TimerEvent(TDateTime at)
{
    try {
        // Whole seconds since creation, on the engine's clock.
        if ((DateTimeToMSecs(at) - DateTimeToMSecs(FCreatedTime)) / 1000 >= kFreeAfterSeconds) {
            FCanFree = true;
            return;
        }
        if (!FSWaveReached && HasReport()) {
            // The S wave counts as arrived at the origin time plus the rounded S seconds: 12.6
            // becomes 13 s.
            const double s = std::round(FLastRec->SWave);
            if (DateTimeToMSecs(at) >= DateTimeToMSecs(FLastRec->OccurTime) + int64_t(s) * 1000)
                FSWaveReached = true;
        }
        const TEqSettings& s = m_host.Settings();
        const IEqEnvironment& env = m_host.Env();
        if (FCanceled) {
            --FCount;
        } else {
            switch (s.CloseMode) {
            case TEqCloseMode::AfterKMonitor:
                // While the monitor runs, the count is held at HideTimeAfterKMonitor during
                // detection or before the final report, and falls one per step after it. Without
                // the monitor, it falls only after the final report.
                if (env.KMMonitoring()) {
                    if (env.KMDetecting() || !FLastHo)
                        FCount = s.HideTimeAfterKMonitor;
                    else
                        FCount = std::min(s.HideTimeAfterKMonitor, FCount - 1);
                    // The sound stops early only after the final report: either before S arrival
                    // when FShindo is not above a default Currency, or after arrival once the
                    // place has left the monitor's spot state.
                    if (FLastHo && s.SoundStopBySpotShindo && FCountDownInited
                        && ((!FSWaveReached && FShindo <= Currency()) || (FSWaveReached && !env.KMStateInSpot())))
                        SoundStopStep(at);
                } else if (FLastHo) {
                    --FCount;
                } else {
                    FCount = s.HideTimeAfterSokuho;
                }
                break;
            case TEqCloseMode::AfterSWave:
                // With an abnormal calculation the count behaves as in AfterSokuho. Otherwise it
                // falls only after both S arrival and the final report, and is held at the hide
                // time until then.
                if (FAbnormalCalcResult)
                    FCount = FLastHo ? FCount - 1 : s.HideTimeAfterSokuho;
                else if (FSWaveReached && FLastHo)
                    --FCount;
                else
                    FCount = s.HideTimeAfterSWave;
                break;
            case TEqCloseMode::AfterSokuho:
                FCount = FLastHo ? FCount - 1 : s.HideTimeAfterSokuho;
                break;
            }
        }
        Out().OnCloseCount(*this, at);
        // Even a count at 0 frees the event only once it is final. A cancelled event reaches that
        // through a silence watch still running from earlier reports, or through the 361-second
        // limit.
        if (FCount < 1 && FLastHo) {
            FCanFree = true;
            return;
        }
    } catch (const std::exception& e) {
        // The next second still runs: a failing step never leaves the event without its timer.
        LogError(QStringLiteral("TEQ.TimerEvent"), ExceptionText(e));
    }
    // Scheduling from `at` rather than the real time is what lets Tick replay missed seconds.
    m_timerDue = AfterMs(at, m_timerInterval);
}

void TEQ::LastHoTimerEvent(TDateTime at)
{
    // After kSilenceSeconds steps with no new report, the event becomes final and the watch stops.
    --FLastHoCount;
    if (FLastHoCount <= 0) {
        FLastHoCount = 0;
        SetFinal(at);
        return;
    }
    m_lastHoDue = AfterMs(at, 1000);
}

void TEQ::SoundStopStep(TDateTime at)
{
    // The first call only arms 30 steps. The countdown stops when they run out or when the last
    // report has been spoken, and a new report disarms it again.
    if (FSoundTimerCount == -1) {
        FSoundTimerCount = 30;
        return;
    }
    --FSoundTimerCount;
    if (FSoundTimerCount <= 0 || m_host.Env().LastHoSpoken(*this))
        CountDownStop(at);
}

// ---- views --------------------------------------------------------------------------------------

const TSokuhoRec* TEQ::Row(int i) const
{
    if (i < 0 || i >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(i)].Rec.get();
}

int TEQ::RowImageIndex(int i) const
{
    if (i < 0 || i >= int(m_rows.size()))
        return -1;
    return m_rows[size_t(i)].ImageIndex;
}

TEqCloseMode TEQ::CloseMode() const { return m_host.Settings().CloseMode; }

QString TEQ::CloseCountText() const { return CloseModeLabel(CloseMode()) + QString::number(FCount); }

QString TEQ::AccuracyText() const
{
    if (!HasReport())
        return {};
    // A state outside the label table falls back to label 0.
    return FLastRec->DataAccuracy + KStateLabels[FLastRec->State < KStateLabels.size() ? FLastRec->State : 0];
}

int TEQ::WaveRadius(TDateTime reachTime, double seconds, TDateTime now) const
{
    // A pixel with X at 0 counts as unset.
    if (!HasReport() || FEpiCenterPx.X == 0 || FCurrentPlacePx.X == 0 || reachTime == 0)
        return 0;
    const double dx = double(FEpiCenterPx.X - FCurrentPlacePx.X);
    const double dy = double(FEpiCenterPx.Y - FCurrentPlacePx.Y);
    const double d = std::sqrt(dx * dx + dy * dy);
    const double m = SecondsLeft(reachTime, now);
    if (m == 0)
        return int(std::lrint(d));
    if (!(seconds > 0))
        return 0;
    // The radius grows linearly from 0 at the origin to the epicentre-to-place distance at
    // arrival. With 20 s to arrival, 5 s left and 100 px, it is (20-5)*100/20 = 75. Before the
    // origin, r is negative and gives 0.
    const double r = (seconds - m) * d / seconds;
    return r > 0 ? int(std::lrint(r)) : 0; // before the origin the wave has not started
}

// Before any report, FLastRec is the empty record and WaveRadius returns 0.
int TEQ::PWaveRadius(TDateTime now) const { return WaveRadius(m_pWaveReachTime, FLastRec->PWave, now); }

int TEQ::SWaveRadius(TDateTime now) const { return WaveRadius(m_sWaveReachTime, FLastRec->SWave, now); }

bool TEQ::DrawCircles(TDateTime now) const
{
    return !FCanceled && HasReport() && FLastRec->SWave > 0 && FEpiCenterPx.X != 0 && FCurrentPlacePx.X != 0
        && DateTimeToMSecs(now) >= DateTimeToMSecs(FLastRec->OccurTime);
}

// ---- the end ------------------------------------------------------------------------------------

void TEQ::Finish(TDateTime now)
{
    // Finish runs once. Each step has its own try, so a failing step cannot stop the later ones.
    if (m_finished)
        return;
    m_finished = true;
    try {
        if (FCountDownInited && !m_countDownGone)
            Out().OnCountDownEnd(*this, now);
    } catch (...) {
    }
    try {
        // Captures are saved only if at least one was asked, and only under an identifier of
        // exactly 14 digits.
        if (BitmapFlag != 0) {
            const QString stem = SafeEventFileStem(FID);
            if (stem.isEmpty())
                LogError(QStringLiteral("TEQ.Capture"),
                         QStringLiteral("識別子が14桁の数字でないためキャプチャを保存しません: ") + CleanHistoryField(FID));
            else
                Out().OnCaptureSave(*this, stem, now);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.Capture"), ExceptionText(e));
    }
    try {
        if (!FKunren)
            WriteSokuhoLog(now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.WriteSokuhoLog"), ExceptionText(e));
    }
    try {
        if (FEEWSourceStarted)
            Out().OnEEWSourceStop(*this, now);
    } catch (...) {
    }
}

void TEQ::WriteSokuhoLog(TDateTime now)
{
    if (m_rows.empty())
        return;
    // The last row is never a placeholder, because rows grow only by pushing a report after any
    // padding.
    const TSokuhoRec& last = *m_rows.back().Rec;
    const QString comma = QStringLiteral(",");
    QStringList lines;
    lines << QStringLiteral("ID:") + CleanHistoryField(FID, 14);
    // The summary line holds the row count, origin time, accuracy, the alarmed areas (cut to 512),
    // and the name, code and maximum intensity. Outside text is cleaned so commas cannot split
    // fields.
    lines << QString::number(m_rows.size()) + comma + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), last.OccurTime) + comma
            + CleanHistoryField(last.DataAccuracy) + comma + CleanHistoryField(last.AlarmedAreas, 512) + comma
            + CleanHistoryField(FEpiCenterName) + comma + CleanHistoryField(FEpiCenterCode) + comma
            + CleanHistoryField(FMaxShindo);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const TSokuhoRec* r = m_rows[i].Rec.get();
        QString line = QString::number(i + 1);
        // A placeholder keeps its report number and gets empty fields, so the row count still
        // matches.
        if (!r) {
            lines << line + QStringLiteral(",,,,,");
            continue;
        }
        if (r->Last)
            line += QStringLiteral("終");
        line += comma + QString::number(m_rows[i].ImageIndex) + comma
            + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), r->SendTime) + comma + r->Ido.Format(1, 2) + u'/'
            + r->Keido.Format(1, 3) + comma + r->Magnitude.Format(1, 1) + comma + QString::number(r->Depth.Trunc())
            + comma + r->Shindo.Format(1, 1);
        lines << line;
    }
    for (const QString& line : lines)
        Out().OnHistoryLine(line, now);

    THistoryRec h;
    h.ID = FID;
    h.OccurTime = last.OccurTime;
    h.IdoKeido = last.Ido.Format(1, 2) + u'/' + last.Keido.Format(1, 3);
    h.Magnitude = last.Magnitude.Format(1, 1);
    h.Depth = QString::number(last.Depth.Trunc());
    h.EpicenterCode = FEpiCenterCode;
    h.EpicenterName = FEpiCenterName;
    h.StartTime = last.OccurTime;
    h.EndTime = now;
    Out().OnHistoryRec(h, now);

    TAddonManagerRec job;
    job.JobType = amjtAddGifAnimeRec;
    job.ToolType = ttGifAnime;
    // The animation spans from the origin of the last report to the end of the event, both in Unix
    // wall seconds. It is flagged when the last report was an alarm.
    job.String_1 = QString::number(DateTimeToUnixWall(last.OccurTime));
    job.String_2 = QString::number(DateTimeToUnixWall(now));
    job.Keiho = last.State == ksAlarm;
    Out().OnAddonJob(job, now);
}
