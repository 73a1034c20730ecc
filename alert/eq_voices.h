#pragma once
// The countdown and the speech of every event, as the event engine starts, feeds and stops
// them (IEqObserver). Each event with a started countdown gets a voice: its countdown list,
// its speech list, a countdown engine and a speech engine. In the program the voice runs
// the engines on their own threads (TCountDown, TSpeakInfo on the real output); in tests and
// the replay it runs them in virtual time on virtual players, ticked by the owner.
//
// A cancelled event's speech is told and forgotten: its voice announces the cancellation
// and is dropped when it has ended (Reap). Calls come from the engine's thread.

#include "alert/count_down.h"
#include "alert/speak_info.h"
#include "alert/virtual_player.h"
#include "warning/eq_outputs.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class IEventVoice {
public:
    virtual ~IEventVoice() = default;
    TCountDownList CountDownList;
    TSpeakInfoList SpeakList;
    virtual TCountDownEngine& CountDown() = 0;
    virtual TSpeakInfoEngine& Speech() = 0;
    // The speech has ended by itself (after a cancellation).
    virtual bool Ended() const = 0;
};

// On threads and the real output.
class TLiveVoice : public IEventVoice {
public:
    TLiveVoice(const std::function<std::unique_ptr<IAudioOutput>()>& outputs, int type, const TVoiceSettings& settings,
               const IMeasuredIntensity* measured, TClock clock);
    ~TLiveVoice() override; // stops both threads
    TCountDownEngine& CountDown() override { return m_countDown.Engine(); }
    TSpeakInfoEngine& Speech() override { return m_speech.Engine(); }
    bool Ended() const override { return m_speech.Ended(); }

private:
    TCountDown m_countDown;
    TSpeakInfo m_speech;
};

// In virtual time: the owner calls Tick at the moments NextDue names.
class TVirtualVoice : public IEventVoice {
public:
    TVirtualVoice(int type, const TVoiceSettings& settings, const IMeasuredIntensity* measured,
                  TCountDownEngine::TMarkStarted onMark, TSpeakInfoEngine::TAnnounced onAnnounce, TDateTime now);
    TCountDownEngine& CountDown() override { return m_countDown; }
    TSpeakInfoEngine& Speech() override { return m_speech; }
    bool Ended() const override { return m_speech.Ended(); }
    // Runs both engines at now until neither has more to do at that moment.
    void Tick(TDateTime now);
    TDateTime NextDue(TDateTime now) const;

private:
    TVirtualClipPlayer m_countDownPlayer;
    TVirtualClipPlayer m_speechPlayer;
    TCountDownEngine m_countDown;
    TSpeakInfoEngine m_speech;
};

class TEqVoices : public IEqObserver {
public:
    using TFactory = std::function<std::unique_ptr<IEventVoice>(const TEQView& eq, int type, TDateTime now)>;
    explicit TEqVoices(TFactory factory);
    ~TEqVoices() override;

    void OnCountDownStart(const TEQView& eq, int type, TDateTime now) override;
    void OnCountDownEntry(const TEQView& eq, const TCountDownRec& entry, TDateTime now) override;
    void OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& info, TDateTime now) override;
    void OnSpeechEpicenterCode(const TEQView& eq, int code, TDateTime now) override;
    void OnSpeechAlarmed(const TEQView& eq, TDateTime now) override;
    void OnCountDownCancel(const TEQView& eq, TDateTime now) override;
    void OnCountDownStop(const TEQView& eq, TDateTime now) override;
    void OnCountDownEnd(const TEQView& eq, TDateTime now) override;
    void OnEventFree(const TEQView& eq, TDateTime now) override;

    // The event's speech has spoken its final report (for IEqEnvironment::LastHoSpoken).
    bool LastHoSpoken(const TEQView& eq) const;
    // Drops the voices of cancelled events whose speech has ended.
    void Reap();
    // Every voice, the running ones and the cancelled ones still speaking.
    void ForEach(const std::function<void(IEventVoice&)>& f) const;
    std::size_t Count() const { return m_voices.size() + m_leaving.size(); }

private:
    IEventVoice* Find(const TEQView& eq) const;
    void End(const TEQView& eq);

    TFactory m_factory;
    std::map<quint64, std::unique_ptr<IEventVoice>> m_voices; // by EventKey
    std::vector<std::unique_ptr<IEventVoice>> m_leaving;   // cancelled, announcing it
    std::map<quint64, bool> m_lastHoSpoken;                    // of voices already gone, by EventKey
};
