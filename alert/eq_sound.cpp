/*
 * Plays the level sounds on the shared player and gives each event a TLiveVoice, whose countdown
 * and speech each get a fresh output from the audio system.
 */
#include "alert/eq_sound.h"

#include "platform/audio/qt_audio.h"

TEqSound::TEqSound(TAudio& audio, QObject* display, TAudioSystem& system, std::function<TVoiceSettings()> settings,
                   const IMeasuredIntensity* measured, TClock clock)
    : TEqVoices([&system, settings = std::move(settings), measured, clock = std::move(clock)](const TEQView&, int type,
                                                                                           TDateTime) {
          // settings() is read at each countdown start, so a changed setting applies only to later
          // countdowns.
          return std::make_unique<TLiveVoice>([&system] { return system.CreateOutput(); }, type, settings(), measured, clock);
      }),
      m_audio(audio), m_display(display)
{
}

void TEqSound::OnSound(const QString& file, TSoundLevel, TDateTime) { m_audio.Play(file, m_display); }

void TEqSound::OnSoundStop(TDateTime) { m_audio.Stop(); }
