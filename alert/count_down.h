#pragma once
// The spoken countdown of the seconds left until the S wave reaches the user's place.
//
// TCountDownEngine holds the rules and is driven by Tick(now): it takes one entry of the
// event's countdown list per pass (a new arrival time, or a volume request from the
// speech), keeps a silence loop playing so the output stays awake, and starts the clip of
// each mark of 120, 110, ..., 0, ..., -120 seconds 4.0 to 4.1 seconds before the moment it
// names: each mark at most once, marks only going down, nothing while the client's
// calculation is not normal. While a mark's clip plays nothing else happens.
//
// TCountDown is the event's countdown thread: it runs the engine on its own TAudioEx every
// millisecond with the time from its clock.

#include "alert/clip_player.h"
#include "alert/tick_thread.h"
#include "core/locked_queue.h"
#include "platform/audio/audio_output.h"
#include "warning/eq_outputs.h"

#include <atomic>
#include <functional>
#include <memory>

using TCountDownList = TLockedQueue<TCountDownRec>;

class TCountDownEngine {
public:
    // A mark's clip started (file: its path).
    using TMarkStarted = std::function<void(int mark, const QString& file, TDateTime now)>;

    TCountDownEngine(IClipPlayer& player, TCountDownList& list, const TVoiceSettings& settings,
                     TMarkStarted onMark = {});

    // Sets the volume and starts the silence loop.
    void Start(TDateTime now);
    void Tick(TDateTime now);
    // Stop at once (any thread): at the next Tick the clip or loop stops and the engine does
    // nothing more.
    void Stop();
    bool Stopped() const { return m_stopNow; }
    // In virtual time: the next moment Tick has something to do (0: nothing is due).
    TDateTime NextDue(TDateTime now) const;

    int LastMark() const { return m_lastCD; }

    // A silence loop that cannot play (or stops at once) is started again after 0.5 s, then
    // after twice as long each time, at most after kSilenceBackoffMaxMs.
    static constexpr int64_t kSilenceBackoffFirstMs = 500;
    static constexpr int64_t kSilenceBackoffMaxMs = 30000;

private:
    void KeepSilence(TDateTime now);
    void PopRec();
    void Step(TDateTime now);
    // The next mark whose clip may still start (its window not passed), or none (1).
    int NextMark(TDateTime now) const;

    IClipPlayer& m_player;
    TCountDownList& m_list;
    const TVoiceSettings m_settings;
    TMarkStarted m_onMark;
    TDateTime m_reachTime = 0;
    bool m_enabled = false;
    int m_lastCD = 130;
    bool m_waiting = false; // a mark's clip plays
    TDateTime m_silenceStartedAt = 0; // the last start of the silence loop
    int64_t m_silenceBackoffMs = 0;   // before the next start may follow it
    std::atomic<bool> m_stopNow{false};
};

class TAudioEx;


class TCountDown {
public:
    // The thread starts at once; list is the event's countdown list and outlives the thread.
    TCountDown(std::unique_ptr<IAudioOutput> output, TCountDownList& list, const TVoiceSettings& settings,
               TClock clock);
    ~TCountDown(); // stops at once and joins
    void SetStop(); // stop at once (the thread ends)
    TCountDownEngine& Engine() { return m_engine; }

private:
    std::unique_ptr<TAudioEx> m_audio;
    TCountDownEngine m_engine;
    TTickThread m_thread;
};
