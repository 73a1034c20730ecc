/*
 * Announces one event's reports as queued steps: Pass takes the newest report and, by the
 * announcement style, builds a sequence from clip, pause, action and expand pieces, and Begin puts
 * it in m_steps. Run works through the steps until a clip starts or a pause begins, and Tick is
 * called again and again to poll the player or the pause clock before resuming. Expand steps work
 * out their clips only when reached, so figures read after a TakeStep come from the newest report.
 * Mute steps append lower/restore requests to the countdown list. TSpeakInfo owns the audio, the
 * engine and the thread that calls Tick.
 */
#include "alert/speak_info.h"

#include "alert/audio.h"
#include "alert/clip_names.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/audio/audio_output.h"
#include "warning/sokuho_decode.h"

#include <cmath>

namespace {
// Length of every Pause step: Run sets m_pauseUntil to now plus this and returns, and Tick waits
// until then.
constexpr double kPauseSeconds = 0.3;

// The clip's file name relative to the Sounds folder.
QString Relative(const QString& path) { return path.mid(SoundsFolder().size() + 1); }
} // namespace

TSpeakInfoEngine::TSpeakInfoEngine(IClipPlayer& player, TSpeakInfoList& speakList, TCountDownList& countDownList,
                                   int type, const TVoiceSettings& settings, const IMeasuredIntensity* measured,
                                   TAnnounced onAnnounce)
    : m_player(player), m_speakList(speakList), m_countDownList(countDownList), m_type(type), m_settings(settings),
      m_measured(measured), m_onAnnounce(std::move(onAnnounce))
{
}

void TSpeakInfoEngine::Start(TDateTime)
{
    // The volume is applied again before every clip in Run, so a setting read here is only the
    // starting value.
    m_player.SetVolume(m_settings.Volume);
    if (m_settings.Speed != 1.0)
        m_player.SetSpeed(m_settings.Speed);
}

// ---- steps ------------------------------------------------------------------------------------

TSpeakInfoEngine::TStep TSpeakInfoEngine::ClipStep(const QString& name, bool normalSpeed)
{
    TStep s;
    s.kind = TStep::Clip;
    s.clip = name;
    s.normalSpeed = normalSpeed;
    return s;
}

TSpeakInfoEngine::TStep TSpeakInfoEngine::PauseStep()
{
    TStep s;
    s.kind = TStep::Pause;
    return s;
}

TSpeakInfoEngine::TStep TSpeakInfoEngine::ActionStep(std::function<void()> action, bool always)
{
    TStep s;
    s.kind = TStep::Action;
    s.action = std::move(action);
    s.always = always;
    return s;
}

TSpeakInfoEngine::TStep TSpeakInfoEngine::ExpandStep(std::function<TSteps(TDateTime)> expand)
{
    TStep s;
    s.kind = TStep::Expand;
    s.expand = std::move(expand);
    return s;
}

TSpeakInfoEngine::TStep TSpeakInfoEngine::TakeStep()
{
    // Placed just before the clips that speak numbers, so a report that arrived while earlier
    // clips played is used for those numbers.
    return ActionStep([this] { TakeNewest(); });
}

TSpeakInfoEngine::TStep TSpeakInfoEngine::MuteStep(bool on, bool always)
{
    return ActionStep(
        [this, on] {
            try {
                // A request is appended only when the mute state changes, so repeated on or off
                // steps push nothing extra; restore steps are built with always so the countdown
                // comes back even after a sequence ended early.
                if (on && !m_countDownMute) {
                    m_countDownList.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdLower}));
                    m_countDownMute = true;
                } else if (!on && m_countDownMute) {
                    m_countDownList.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdRestore}));
                    m_countDownMute = false;
                }
            } catch (const std::exception& e) {
                // The error is logged and swallowed so the sequence goes on.
                LogError(QStringLiteral("TSpeakInfo.CDMute"), QString::fromUtf8(e.what()));
            }
        },
        always);
}

// ---- clip pieces ------------------------------------------------------------------------------

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayIntro() { return {ClipStep(clips::Intro(), true)}; }

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayOccureTime()
{
    return {ExpandStep([this](TDateTime) -> TSteps {
        // No report yet or an origin time of 0 gives no clips at all.
        if (!m_cur || m_cur->OccurTime == 0)
            return {};
        const DateTimeParts t = DecodeDateTime(m_cur->OccurTime);
        return {ClipStep(clips::Hour(t.hour)), ClipStep(clips::Minute(t.minute))};
    })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayEpiCenter()
{
    return {ExpandStep([this](TDateTime) -> TSteps {
        const QString name = clips::AreaName(EpiCenterCode);
        // The whole piece, including the leading epicentre clip, is dropped when the code is not
        // positive or the area clip has no file.
        if (EpiCenterCode <= 0 || SoundFile(name).isEmpty())
            return {};
        return {ClipStep(clips::EpiCenter()), ClipStep(name)};
    })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayEpiCenter2()
{
    return {ExpandStep([this](TDateTime) -> TSteps {
        if (EpiCenterCode <= 0)
            return {};
        // No file check here: a missing clip is skipped by Run.
        return {ClipStep(clips::AreaName(EpiCenterCode))};
    })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayDepth()
{
    return {ExpandStep([this](TDateTime) -> TSteps {
        const QString name = m_cur ? clips::Depth(m_cur->Depth) : QString();
        // Both the depth clip and its pause are dropped when the clip has no file.
        if (SoundFile(name).isEmpty())
            return {};
        return {ClipStep(name), PauseStep()};
    })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayDepth2()
{
    return {ExpandStep([this](TDateTime) -> TSteps { return {ClipStep(m_cur ? clips::Depth2(m_cur->Depth) : QString())}; })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayMagnitude()
{
    return {ClipStep(clips::Magnitude()), TakeStep(), ExpandStep([this](TDateTime) -> TSteps {
                // Magnitude in tenths, rounded half away from zero: 6.4 speaks Number(64).
                return {ClipStep(m_cur ? clips::Number(int(std::lround(m_cur->Magnitude * 10))) : QString())};
            })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayShindo()
{
    // With ShindoKaikyu the intensity is spoken as a class clip; otherwise as a word followed by a
    // number.
    if (m_settings.ShindoKaikyu)
        return {ExpandStep([this](TDateTime) -> TSteps { return {ClipStep(m_cur ? clips::ShindoClass(m_cur->Shindo) : QString())}; })};
    return {ClipStep(clips::ShindoWord()), TakeStep(), ExpandStep([this](TDateTime) -> TSteps {
                // Tenths of the intensity, rounded half away from zero.
                const int64_t raw = m_cur ? m_cur->Shindo.Raw() : -1;
                // Worked: raw 4500 gives (4500+500)/1000 = 5; raw -1500 gives -((1500+500)/1000) =
                // -2; with no report raw -1 gives 0.
                const int tenths = int(raw >= 0 ? (raw + 500) / 1000 : -((-raw + 500) / 1000));
                return {ClipStep(clips::Number(tenths))};
            })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayYuyoTime()
{
    // The seconds left are computed when the step is reached, after TakeStep, so they count down
    // to the time actually spoken.
    return {TakeStep(), ExpandStep([this](TDateTime now) -> TSteps { return {ClipStep(clips::Seconds(SecondsToS(now)))}; })};
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::ResultTail(bool lastPause)
{
    return {ExpandStep([this, lastPause](TDateTime) -> TSteps {
        // A result value of 1 or 2 replaces the estimated intensity and seconds with a single
        // result clip and a pause.
        if (m_resultNG == 1 || m_resultNG == 2)
            return {ClipStep(clips::ResultNG(m_resultNG)), PauseStep()};
        TSteps s = PlayShindo();
        s.push_back(PauseStep());
        for (TStep& step : PlayYuyoTime())
            s.push_back(std::move(step));
        if (lastPause)
            s.push_back(PauseStep());
        return s;
    })};
}

namespace {
// The pieces one after another.
template <typename V, typename... More>
V Seq(V first, More... more)
{
    (first.insert(first.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end())), ...);
    // The fold appends each later vector, moved, to the first, keeping their order.
    return first;
}
} // namespace

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayInfoFirst()
{
    // Seq takes its pieces by value, so each use needs its own copy of the pause.
    const TSteps pause{PauseStep()};
    // First-report order: origin time, epicentre, depth, second introduction, two pauses, a take,
    // magnitude, then intensity and seconds.
    return Seq(PlayOccureTime(), TSteps(pause), PlayEpiCenter2(), TSteps(pause), PlayDepth2(), TSteps(pause),
               TSteps{ClipStep(clips::Intro2()), PauseStep(), PauseStep(), TakeStep()}, PlayMagnitude(), TSteps(pause),
               ResultTail(true));
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayInfoNext()
{
    const TSteps pause{PauseStep()};
    return Seq(PlayEpiCenter(), TSteps(pause), PlayDepth(), TSteps(pause), PlayMagnitude(), TSteps(pause),
               ResultTail(true));
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayInfo0()
{
    return Seq(PlayMagnitude(), TSteps{PauseStep()}, ResultTail(false));
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayAlarm()
{
    TSteps area{ExpandStep([this](TDateTime) -> TSteps {
        // The user's area code from the client's settings names a clip only when it is three digits.
        const QString name = clips::AreaNameFromText(m_settings.AreaCode);
        // The area clip is left out when it has no file, and the alarm clip still plays.
        if (SoundFile(name).isEmpty())
            return {};
        return {ClipStep(name)};
    })};
    return Seq(std::move(area), TSteps{ClipStep(clips::Alarm()), TakeStep()}, PlayInfo0());
}

TSpeakInfoEngine::TSteps TSpeakInfoEngine::PlayCPShindoInfo()
{
    return {ExpandStep([this](TDateTime now) -> TSteps {
        const std::optional<int> scale = m_measured ? m_measured->NearestScale(now) : std::nullopt;
        // No reading, or a value outside 0..99, gives nothing to say.
        if (!scale || *scale < 0 || *scale > 99)
            return {};
        // Scale to intensity: 30 gives 0.0, 55 gives 2.5, 0 gives -3.0.
        return {ClipStep(clips::CPShindoClass((*scale - 30) / 10.0))};
    })};
}

// ---- the loop ---------------------------------------------------------------------------------

void TSpeakInfoEngine::TakeNewest()
{
    // Drains the queue and keeps only the last record; if the queue is empty the current report
    // stays.
    for (auto& rec : m_speakList.TakeAll())
        m_cur = std::move(rec);
}

double TSpeakInfoEngine::SecondsToS(TDateTime now) const
{
    if (!m_cur)
        return 0;
    try {
        // S-wave arrival is SWaveTime seconds after the origin time; the result turns negative
        // once the arrival has passed, which Reminder relies on.
        return SecondsUntil(AddSec(m_cur->SWaveTime, m_cur->OccurTime), now);
    } catch (const std::exception&) {
        return 0; // arrival seconds out of range: counts as arrived
    }
}

bool TSpeakInfoEngine::Interrupted() const { return m_terminated || m_canceled || m_alarmedInit || m_stopNow; }

void TSpeakInfoEngine::ClipResult(bool ok)
{
    // m_failed stays set until the sequence ends in Run or Begin starts another, and meanwhile
    // only always steps run.
    if (!ok)
        m_failed = true;
}

void TSpeakInfoEngine::Plan(const TSteps& steps, TDateTime now, QStringList& out)
{
    // Runs the same expansions Run will run later, so the list reflects the current report and may
    // differ from what is played if a take brings a newer one.
    for (const TStep& s : steps) {
        if (s.kind == TStep::Clip) {
            const QString path = SoundFile(s.clip);
            if (!path.isEmpty())
                out << Relative(path);
        } else if (s.kind == TStep::Expand) {
            Plan(s.expand(now), now, out);
        }
    }
}

void TSpeakInfoEngine::Begin(TSteps steps, TDateTime now)
{
    if (m_onAnnounce) {
        QStringList planned;
        Plan(steps, now, planned);
        m_onAnnounce(planned, now);
    }
    // Replaces any steps still waiting from an earlier sequence.
    m_steps.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    m_failed = false;
}

bool TSpeakInfoEngine::Run(TDateTime now)
{
    while (!m_steps.empty()) {
        TStep step = std::move(m_steps.front());
        m_steps.pop_front();
        // After a failure the rest of the sequence is skipped except always steps, such as the
        // countdown restore.
        if (m_failed && !step.always)
            continue;
        switch (step.kind) {
        case TStep::Action:
            step.action();
            break;
        case TStep::Expand: {
            TSteps more = step.expand(now);
            // Expanded steps go to the front so they run in place of the expand step, before what
            // followed it.
            m_steps.insert(m_steps.begin(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            break;
        }
        case TStep::Pause:
            // A pause reached after Terminate is not waited out: it fails the sequence instead.
            if (m_terminated) {
                m_failed = true;
                break;
            }
            m_pauseUntil = AfterSeconds(now, kPauseSeconds);
            return false;
        case TStep::Clip: {
            const QString path = SoundFile(step.clip);
            if (path.isEmpty()) { // a missing clip is skipped
                ClipResult(!Interrupted());
                break;
            }
            try {
                m_player.SetVolume(m_settings.Volume);
                // The current speed is saved so a normal-speed clip can play at 1.0 and the voice
                // setting is put back afterwards.
                const double speed = m_player.Speed();
                if (step.normalSpeed)
                    m_player.SetSpeed(1.0);
                const bool started = m_player.Start(path, false, now);
                if (step.normalSpeed)
                    m_player.SetSpeed(speed); // applies from the next clip on
                // Returning false hands control to Tick, which polls Playing until the clip ends.
                if (started) {
                    m_playing = true;
                    return false;
                }
                // A clip that does not start counts as failed only when the engine is interrupted,
                // which is how cancellation or a waiting warning ends a sequence at its next clip.
                ClipResult(!Interrupted());
            } catch (const std::exception& e) {
                LogError(QStringLiteral("TSpeakInfo.PlayFile"), QString::fromUtf8(e.what()) + QStringLiteral(":\"") + path + u'"');
                ClipResult(false);
            }
            break;
        }
        }
    }
    // The sequence ran to its end; the next one starts with no failure.
    m_failed = false;
    return true;
}

bool TSpeakInfoEngine::Reminder(TDateTime now)
{
    const double s = SecondsToS(now);
    // Before the S-wave arrival there are no reminders.
    if (s >= 0)
        return false;
    const long long e = std::llround(-s);
    // Only while the rounded seconds since the arrival end in 3 or 4: 13.4 seconds gives 13,
    // period 1; 24.6 gives 25 and is skipped.
    if (e % 10 != 3 && e % 10 != 4)
        return false;
    // Once per 10-second period, and only with a fresh reading.
    const int period = int(e / 10);
    // m_lastReminder keeps it to one reminder per 10-second period, and a missing reading skips
    // the period.
    if (period == m_lastReminder || !m_measured || !m_measured->NearestScale(now))
        return false;
    m_lastReminder = period;
    Begin(Seq(TSteps{MuteStep(true, false), PauseStep()}, PlayCPShindoInfo(),
              TSteps{PauseStep(), MuteStep(false, true)}),
          now);
    return true;
}

void TSpeakInfoEngine::DoTypeA(TDateTime now)
{
    const int n = m_cur->Ho;
    // Only a higher report number is announced, except after the final report, when each pass may
    // remind.
    if (!(n > m_lastSpokenHo || m_last))
        return;
    m_lastSpokenHo = n;
    const TSteps pause{PauseStep()};
    // Type A opens with the introduction, the estimated intensity and the seconds left, then a
    // chime and the full first report.
    if (m_firstHo) {
        m_firstHo = false;
        Begin(Seq(TSteps{MuteStep(true, false), PauseStep()}, PlayIntro(), TSteps(pause), ResultTail(true),
                  TSteps{PauseStep(), ClipStep(clips::Chime())}, PlayInfoFirst(),
                  TSteps{PauseStep(), MuteStep(false, true)}),
              now);
    } else if (m_last) {
        // Reminders follow the final report only when the result check gave 0.
        if (m_resultNG == 0)
            Reminder(now);
    } else if (m_cur->Last) {
        m_last = true;
        Begin(Seq(TSteps{MuteStep(true, false), ClipStep(clips::Chime()), PauseStep()}, PlayInfoNext(),
                  TSteps{PauseStep(), MuteStep(false, true), ActionStep([this] { LastHoSpoken = true; }, true)}),
              now);
    } else if (n <= 20) {
        Begin(Seq(TSteps{MuteStep(true, false), ClipStep(clips::Chime()), PauseStep()}, PlayInfoNext(),
                  TSteps{PauseStep(), MuteStep(false, true)}),
              now);
    }
}

void TSpeakInfoEngine::DoTypeB(TDateTime now)
{
    const int n = m_cur->Ho;
    if (!(n > m_lastSpokenHo || m_last))
        return;
    const TSteps pause{PauseStep()};
    if (m_firstHo) {
        // The number is not taken: the next pass announces this report again in full.
        m_firstHo = false;
        Begin(Seq(TSteps{MuteStep(true, false), PauseStep()}, PlayIntro(), TSteps(pause), ResultTail(true),
                  TSteps{PauseStep(), MuteStep(false, true)}),
              now);
    } else if (!m_last) {
        if (m_cur->Last) {
            m_last = true;
            Begin(Seq(TSteps{MuteStep(true, false), ClipStep(clips::Chime()), ClipStep(clips::HoLast()), PauseStep()},
                      PlayInfoNext(),
                      TSteps{PauseStep(), MuteStep(false, true), ActionStep([this] { LastHoSpoken = true; }, true)}),
                  now);
        } else if (m_lastSpokenHo <= 20) {
            m_lastSpokenHo = n;
            Begin(Seq(TSteps{MuteStep(true, false), ClipStep(clips::Chime()), ClipStep(clips::Ho(n)), PauseStep()},
                      PlayInfoNext(), TSteps{PauseStep(), MuteStep(false, true)}),
                  now);
        }
    } else if (m_resultNG == 0) {
        Reminder(now);
    }
}

void TSpeakInfoEngine::Pass(TDateTime now)
{
    TakeNewest();
    if (!m_cur)
        return; // nothing to say before the first report
    // The result check is refreshed on every pass, even while closing.
    m_resultNG = CheckCalcResult(m_cur->Result);
    if (m_settings.Closing())
        return;
    try {
        // A waiting warning takes over the pass once, ahead of either style.
        if (m_alarmedInit) {
            m_alarmedInit = false;
            m_alarmed = true;
            Begin(Seq(TSteps{MuteStep(true, false)}, PlayAlarm(), TSteps{MuteStep(false, true)}), now);
        } else if (m_type == TypeA) {
            DoTypeA(now);
        } else if (m_type == TypeB) {
            DoTypeB(now);
        }
    } catch (const std::exception& e) {
        LogError(m_type == TypeB ? QStringLiteral("TSpeakInfo.DoTypeB") : QStringLiteral("TSpeakInfo.DoTypeA"),
                 QString::fromUtf8(e.what()));
    }
}

bool TSpeakInfoEngine::Tick(TDateTime now)
{
    if (m_ended)
        return false;
    if (m_playing) {
        // A stop or terminate request cuts the clip off and fails the rest of the sequence.
        if (m_terminated || m_stopNow) {
            m_player.Stop();
            m_playing = false;
            ClipResult(false);
        } else if (m_player.Playing(now)) {
            return true;
        } else {
            m_playing = false;
            ClipResult(!Interrupted());
        }
    }
    // Terminate ends a pause at once and marks the sequence failed.
    if (m_pauseUntil > 0) {
        if (m_terminated)
            m_failed = true;
        else if (DateTimeToMSecs(now) < DateTimeToMSecs(m_pauseUntil))
            return true;
        m_pauseUntil = 0;
    }
    // Still waiting for a clip or a pause.
    if (!Run(now))
        return true;
    // The sequence is done: a new pass may begin the next one, and its first steps start on this
    // same tick.
    if (!m_terminated && !m_stopNow && !m_canceled) {
        Pass(now);
        Run(now);
        return true;
    }
    if (m_canceled && !m_cancelAnnounced && !m_terminated && !m_stopNow) {
        // The cancellation is spoken once; the tick after it finishes falls through to the end.
        m_cancelAnnounced = true;
        Begin({MuteStep(true, false), ClipStep(clips::Canceled())}, now);
        Run(now);
        return true;
    }
    // Ending stops the player and makes every later Tick and NextDue return at once.
    m_player.Stop();
    m_ended = true;
    return false;
}

TDateTime TSpeakInfoEngine::NextDue(TDateTime now) const
{
    if (m_ended)
        return 0;
    if (m_playing)
        return m_player.EndsAt();
    if (m_pauseUntil > 0)
        return m_pauseUntil;
    // Pending reports or requests need a pass right away.
    if (m_speakList.Count() > 0 || m_alarmedInit || m_canceled || m_terminated || m_stopNow)
        return now;
    // After the final report: a reminder window is while round(seconds since the arrival)
    // ends in 3 or 4, i.e. 10k + 2.5 <= since < 10k + 4.5.
    if (m_last && m_cur && m_resultNG == 0 && m_measured) {
        const double since = -SecondsToS(now);
        // Worked: 23 seconds since gives k = floor(20.5/10) = 2 and 23 < 24.5, so it is due now;
        // at 25 seconds the next window, k = 3, opens at 32.5, 7.501 seconds away.
        long long k = std::llround(std::floor((since - 2.5) / 10.0));
        if (k >= 0 && since < 10.0 * k + 4.5 && k != m_lastReminder && m_measured->NearestScale(now))
            return now;
        // Never before the first window, and a period already reminded is skipped.
        k = std::max(k + 1, 0LL);
        if (k == m_lastReminder)
            ++k;
        // The extra millisecond places the wake-up just inside the window start.
        return AfterSeconds(now, 10.0 * k + 2.5 - since + 0.001);
    }
    return 0;
}

// ---- TSpeakInfo -------------------------------------------------------------------------------

TSpeakInfo::TSpeakInfo(std::unique_ptr<IAudioOutput> output, int type, TSpeakInfoList& speakList,
                       TCountDownList& countDownList, const TVoiceSettings& settings,
                       const IMeasuredIntensity* measured, TClock clock)
    : m_audio(std::make_unique<TAudioEx>(std::move(output))),
      m_engine(*m_audio, speakList, countDownList, type, settings, measured)
{
    // The output device is set before the engine starts so the first clip goes to it.
    m_audio->SetOutputDeviceName(settings.OutputDevice);
    m_engine.Start(clock());
    // The thread calls Tick with its clock's time until Tick returns false.
    m_thread.Start(std::move(clock), [this](TDateTime now) { return m_engine.Tick(now); });
}

TSpeakInfo::~TSpeakInfo()
{
    // Terminate first so Tick winds down, then stop the thread, and only then stop the audio the
    // thread was using.
    m_engine.Terminate();
    m_thread.Stop();
    m_audio->Stop();
}
