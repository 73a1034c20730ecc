#pragma once
// The program's sound side of the event engine: the level sounds on the shared alert-sound
// player (its messages go to the main display), and every event's countdown and speech on
// their own threads and outputs. Add it to the engine's observers; answer the engine's
// IEqEnvironment::LastHoSpoken with LastHoSpoken; call Reap now and then (the display's timer)
// to drop the voices of cancelled events once they have announced it.

#include "alert/audio.h"
#include "alert/eq_voices.h"
#include "alert/tick_thread.h"

#include <QObject>
#include <QPointer>
#include <functional>

class TAudioSystem;

class TEqSound : public IEqObserver {
public:
    // settings: read when an event's countdown starts. measured may be none (no reminders).
    // clock: CorrectedNow in the program. All must outlive this object.
    TEqSound(TAudio& audio, QObject* display, TAudioSystem& system, std::function<TVoiceSettings()> settings,
             const IMeasuredIntensity* measured, TClock clock);

    void OnSound(const QString& file, TSoundLevel level, TDateTime now) override;
    void OnSoundStop(TDateTime now) override;
    void OnCountDownStart(const TEQView& eq, int type, TDateTime now) override { m_voices.OnCountDownStart(eq, type, now); }
    void OnCountDownEntry(const TEQView& eq, const TCountDownRec& e, TDateTime now) override { m_voices.OnCountDownEntry(eq, e, now); }
    void OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& i, TDateTime now) override { m_voices.OnSpeakInfo(eq, i, now); }
    void OnSpeechEpicenterCode(const TEQView& eq, int c, TDateTime now) override { m_voices.OnSpeechEpicenterCode(eq, c, now); }
    void OnSpeechAlarmed(const TEQView& eq, TDateTime now) override { m_voices.OnSpeechAlarmed(eq, now); }
    void OnCountDownCancel(const TEQView& eq, TDateTime now) override { m_voices.OnCountDownCancel(eq, now); }
    void OnCountDownStop(const TEQView& eq, TDateTime now) override { m_voices.OnCountDownStop(eq, now); }
    void OnCountDownEnd(const TEQView& eq, TDateTime now) override { m_voices.OnCountDownEnd(eq, now); }
    void OnEventFree(const TEQView& eq, TDateTime now) override { m_voices.OnEventFree(eq, now); }

    bool LastHoSpoken(const TEQView& eq) const { return m_voices.LastHoSpoken(eq); }
    void Reap() { m_voices.Reap(); }
    std::size_t Voices() const { return m_voices.Count(); }

private:
    TAudio& m_audio;
    QPointer<QObject> m_display;
    TEqVoices m_voices;
};
