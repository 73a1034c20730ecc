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

class TEqSound : public TEqVoices {
public:
    // settings: read when an event's countdown starts. measured may be none (no reminders).
    // clock: CorrectedNow in the program. All must outlive this object.
    TEqSound(TAudio& audio, QObject* display, TAudioSystem& system, std::function<TVoiceSettings()> settings,
             const IMeasuredIntensity* measured, TClock clock);

    void OnSound(const QString& file, TSoundLevel level, TDateTime now) override;
    void OnSoundStop(TDateTime now) override;

private:
    TAudio& m_audio;
    QPointer<QObject> m_display;
};
