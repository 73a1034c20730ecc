#pragma once
// The spoken reports of one event.
//
// TSpeakInfoEngine holds the rules and is driven by Tick(now): on every pass it takes in the
// newest report of the event's speech list and, by the announcement style (type A, type B,
// or 2: silent), announces the first report (introduction, estimated intensity, seconds
// left, then origin time, epicentre, depth and magnitude), later reports, the final report,
// a warning, and after the final report and the S wave the measured intensity near the
// user's place every 10 seconds. An announcement is a sequence of clips and 300-ms pauses;
// Tick starts a clip or a pause and returns while it lasts. While it speaks it lowers the
// countdown (volume requests appended to the countdown list). A sequence ends at the next
// clip when the event is cancelled, stopped, or a warning waits. After a cancellation it
// announces it and ends.
//
// TSpeakInfo is the event's speech thread: it runs the engine on its own TAudioEx every
// millisecond with the time from its clock.

#include "alert/clip_player.h"
#include "alert/count_down.h"
#include "alert/tick_thread.h"
#include "core/locked_queue.h"
#include "platform/audio/audio_output.h"
#include "warning/eq_outputs.h"

#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using TSpeakInfoList = TLockedQueue<TSpeakInfoRec>;

// The real-time intensity reading of the station nearest the user's place that has one, as
// a monitor scale value 0..99; none when there is no fresh reading (also for the no-reading
// value 255). Called on the speech thread.
class IMeasuredIntensity {
public:
    virtual ~IMeasuredIntensity() = default;
    virtual std::optional<int> NearestScale(TDateTime now) const = 0;
};

class TSpeakInfoEngine {
public:
    enum TType { TypeA = 0, TypeB = 1, Silent = 2 };
    // An announcement begins: the clip files it will play as things stand (names relative to
    // the Sounds folder, with extension).
    using TAnnounced = std::function<void(const QStringList& clips, TDateTime now)>;

    TSpeakInfoEngine(IClipPlayer& player, TSpeakInfoList& speakList, TCountDownList& countDownList, int type,
                     const TVoiceSettings& settings, const IMeasuredIntensity* measured = nullptr,
                     TAnnounced onAnnounce = {});

    // Set from the event's thread; read by the engine.
    void SetAlarmed() { m_alarmedInit = true; }
    void SetCanceled() { m_canceled = true; }
    void SetStop() { m_stopNow = true; }
    // Asked to terminate (the countdown was stopped, the event ends): stops at the next pass.
    void Terminate() { m_terminated = true; }
    std::atomic<int> EpiCenterCode{0};
    std::atomic<bool> LastHoSpoken{false};

    void Start(TDateTime now);
    // One pass; false once the engine has ended.
    bool Tick(TDateTime now);
    bool Ended() const { return m_ended; }
    // An announcement is under way (a clip, a pause or steps still to come).
    bool Speaking() const { return m_playing || m_pauseUntil > 0 || !m_steps.empty(); }
    // In virtual time: the next moment Tick has something to do (0: nothing is due).
    TDateTime NextDue(TDateTime now) const;

private:
    struct TStep {
        enum TKind { Clip, Pause, Action, Expand } kind = Action;
        QString clip;                                          // Clip: the clip's name
        bool normalSpeed = false;                              // Clip: played at speed 1.0
        std::function<void()> action;                          // Action
        std::function<std::vector<TStep>(TDateTime)> expand;   // Expand: steps worked out when reached
        bool always = false; // runs even when the sequence ended early
    };
    using TSteps = std::vector<TStep>;

    // Steps and sequences.
    static TStep ClipStep(const QString& name, bool normalSpeed = false);
    static TStep PauseStep();
    static TStep ActionStep(std::function<void()> action, bool always = false);
    static TStep ExpandStep(std::function<TSteps(TDateTime)> expand);
    TStep TakeStep();
    TStep MuteStep(bool on, bool always);
    TSteps PlayIntro();
    TSteps PlayOccureTime();
    TSteps PlayEpiCenter();
    TSteps PlayEpiCenter2();
    TSteps PlayDepth();
    TSteps PlayDepth2();
    TSteps PlayMagnitude();
    TSteps PlayShindo();
    TSteps PlayYuyoTime();
    TSteps PlayCPShindoInfo();
    TSteps ResultTail(bool lastPause);
    TSteps PlayInfoFirst();
    TSteps PlayInfoNext();
    TSteps PlayInfo0();
    TSteps PlayAlarm();

    void TakeNewest();
    void Pass(TDateTime now);
    void DoTypeA(TDateTime now);
    void DoTypeB(TDateTime now);
    bool Reminder(TDateTime now);
    void Begin(TSteps steps, TDateTime now);
    // Runs steps until one has to wait; false when it waits.
    bool Run(TDateTime now);
    void EndSequence();
    bool Interrupted() const;
    void ClipResult(bool ok);
    void Plan(const TSteps& steps, TDateTime now, QStringList& out);
    double SecondsToS(TDateTime now) const;

    IClipPlayer& m_player;
    TSpeakInfoList& m_speakList;
    TCountDownList& m_countDownList;
    const int m_type;
    const TVoiceSettings m_settings;
    const IMeasuredIntensity* m_measured;
    TAnnounced m_onAnnounce;

    std::unique_ptr<TSpeakInfoRec> m_cur; // CurrentRec
    bool m_countDownMute = false;
    int m_lastSpokenHo = 0;
    bool m_firstHo = true;
    bool m_last = false;
    bool m_alarmed = false;
    int m_resultNG = 0;
    int m_lastReminder = -1; // the 10-second period after the arrival last reminded

    std::atomic<bool> m_alarmedInit{false};
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_stopNow{false};
    std::atomic<bool> m_terminated{false};

    std::deque<TStep> m_steps;
    bool m_failed = false;      // a step of the running sequence gave False
    bool m_playing = false;     // a clip plays
    TDateTime m_pauseUntil = 0; // a pause lasts until then
    bool m_cancelAnnounced = false;
    bool m_ended = false;
};


class TAudioEx;

class TSpeakInfo {
public:
    // The thread starts at once. The lists outlive it.
    TSpeakInfo(std::unique_ptr<IAudioOutput> output, int type, TSpeakInfoList& speakList,
               TCountDownList& countDownList, const TVoiceSettings& settings, const IMeasuredIntensity* measured,
               TClock clock);
    ~TSpeakInfo(); // terminates and joins
    TSpeakInfoEngine& Engine() { return m_engine; }
    // The thread has ended by itself (after announcing a cancellation).
    bool Ended() const { return !m_thread.Running(); }

private:
    std::unique_ptr<TAudioEx> m_audio;
    TSpeakInfoEngine m_engine;
    TTickThread m_thread;
};
