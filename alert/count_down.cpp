/*
 * Runs the S-wave countdown. A worker thread calls TCountDownEngine::Tick, which takes queued
 * records (a new arrival time, or lowering and restoring the volume). It plays the clip of each
 * ten-second mark once, in a 0.1 s window, and otherwise keeps a looped silence clip running,
 * retrying it with a growing wait. NextDue tells the thread when the next tick matters. TCountDown
 * wires a TAudioEx, the engine and that thread together.
 */
#include "alert/count_down.h"

#include "alert/audio.h"
#include "alert/clip_names.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/audio/audio_output.h"

#include <algorithm>
#include <cmath>

TCountDownEngine::TCountDownEngine(IClipPlayer& player, TCountDownList& list, const TVoiceSettings& settings,
                                   TMarkStarted onMark)
    : m_player(player), m_list(list), m_settings(settings), m_onMark(std::move(onMark))
{
}

void TCountDownEngine::Start(TDateTime now)
{
    m_player.SetVolume(m_settings.Volume);
    KeepSilence(now);
}

void TCountDownEngine::KeepSilence(TDateTime now)
{
    // A zero start time means no loop was running, or the loop was stopped on purpose for a mark.
    // A retry inside the current wait is skipped. A loop that lasted under a minute doubles the
    // wait, up to the maximum.
    if (m_silenceStartedAt != 0) {
        const int64_t since = DateTimeToMSecs(now) - DateTimeToMSecs(m_silenceStartedAt);
        if (since < m_silenceBackoffMs)
            return;
        // A loop that did not last a minute failed: wait longer before the next try.
        m_silenceBackoffMs = since >= 60000 ? kSilenceBackoffFirstMs : std::min(kSilenceBackoffMaxMs, m_silenceBackoffMs * 2);
    } else {
        m_silenceBackoffMs = kSilenceBackoffFirstMs;
    }
    m_silenceStartedAt = now;
    m_player.Start(SoundFile(clips::Silence()), true, now);
}

void TCountDownEngine::Stop() { m_stopNow = true; }

void TCountDownEngine::PopRec()
{
    try {
        const auto rec = m_list.Pop();
        if (!rec)
            return;
        switch (rec->Kind) {
        case TCountDownRec::cdNewTime:
            m_reachTime = AddSec(rec->SWaveTime, rec->OccurTime);
            m_enabled = rec->Enabled;
            break;
        case TCountDownRec::cdLower:
            m_player.SetVolume(m_settings.Volume - m_settings.MuteValue);
            break;
        case TCountDownRec::cdRestore:
            m_player.SetVolume(m_settings.Volume);
            break;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TCountDown.PopRec"), QString::fromUtf8(e.what()));
    }
}

void TCountDownEngine::Tick(TDateTime now)
{
    // After Stop only the player is stopped; Stopped then ends the thread's loop.
    if (m_stopNow) {
        m_player.Stop();
        return;
    }
    // While a mark clip plays, nothing else happens, and records wait in the list.
    if (m_waiting) {
        if (m_player.Playing(now))
            return;
        m_waiting = false;
    }
    PopRec();
    Step(now);
    // Silence resumes only when no mark clip was started and the program is not closing.
    if (!m_waiting && !m_settings.Closing() && !m_player.Playing(now))
        KeepSilence(now);
}

namespace {
// The mark whose clip may start at s seconds before the arrival, if any (the clip of mark m
// starts when m + 4.0 <= s <= m + 4.1).
bool MarkAt(double s, int& mark)
{
    // Example: s = 34.05 gives mark 30 and lies within 34.0..34.1, so it plays. s = -5.95 floors
    // to mark -10, inside -6.0..-5.9.
    if (!(s > -120 && s < 124.1))
        return false;
    mark = 10 * int(std::floor(s / 10.0));
    return s >= mark + 4.0 && s <= mark + 4.1;
}
} // namespace

void TCountDownEngine::Step(TDateTime now)
{
    if (!m_enabled || m_reachTime <= 0)
        return;
    const double s = SecondsUntil(m_reachTime, now);
    int mark = 0;
    // Marks only descend, each played once: a mark at or above the last one played is ignored.
    if (!MarkAt(s, mark) || mark >= m_lastCD)
        return;
    m_lastCD = mark;
    PopRec(); // a waiting volume request applies first
    try {
        m_player.Stop();
        m_silenceStartedAt = 0; // stopped on purpose: the loop comes back at once after the mark
        m_silenceBackoffMs = 0;
        const QString file = SoundFile(clips::CountDownMark(mark));
        // When no clip started, m_waiting stays false, so Tick brings the silence back.
        if (file.isEmpty() || !m_player.Start(file, false, now))
            return;
        m_waiting = true;
        if (m_onMark)
            m_onMark(mark, file, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TCountDown.PlayFile"), QString::fromUtf8(e.what()));
    }
}

int TCountDownEngine::NextMark(TDateTime now) const
{
    if (!m_enabled || m_reachTime <= 0)
        return 1;
    const double s = SecondsUntil(m_reachTime, now);
    // Searches the marks below the last one, from 120 down, for the first whose window opens at or
    // after s. With s = 57, marks 120 to 60 open too late and 50 (54.0 s) is returned. 1 means
    // none, since marks are multiples of ten.
    for (int mark = std::min(120, m_lastCD - 10); mark >= -120; mark -= 10)
        if (mark + 4.0 <= s)
            return mark;
    return 1;
}

TDateTime TCountDownEngine::NextDue(TDateTime now) const
{
    if (m_stopNow)
        return 0;
    // EndsAt may be 0 when the end is not known.
    if (m_waiting)
        return m_player.EndsAt();
    if (m_list.Count() > 0)
        return now;
    const int mark = NextMark(now);
    if (mark == 1)
        return 0;
    // The window of mark 120 ends just before 124.1 s.
    const double opens = mark == 120 ? 124.099 : mark + 4.1;
    // Once s is at or below the window's far edge, the tick is due now; otherwise it is due that
    // many seconds before the arrival.
    if (SecondsUntil(m_reachTime, now) <= opens)
        return now;
    return AfterSeconds(m_reachTime, -opens);
}

// ---- TCountDown -------------------------------------------------------------------------------

TCountDown::TCountDown(std::unique_ptr<IAudioOutput> output, TCountDownList& list, const TVoiceSettings& settings,
                       TClock clock)
    : m_audio(std::make_unique<TAudioEx>(std::move(output))), m_engine(*m_audio, list, settings)
{
    // The device is set before Start, so the first silence loop already plays on it.
    m_audio->SetOutputDeviceName(settings.OutputDevice);
    m_engine.Start(clock());
    m_thread.Start(std::move(clock), [this](TDateTime now) {
        try {
            m_engine.Tick(now);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TCountDown.Execute"), QString::fromUtf8(e.what()));
        }
        // The thread keeps calling Tick until the engine reports that it has stopped.
        return !m_engine.Stopped();
    });
}

TCountDown::~TCountDown()
{
    // The thread is stopped first, so no Tick reaches the player after it has been stopped.
    m_thread.Stop();
    m_audio->Stop();
}

void TCountDown::SetStop() { m_engine.Stop(); }
