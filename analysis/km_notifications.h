#pragma once
// Detection episodes as the desktop's notifications: one notification per episode, shown
// once the episode has its first result and replaced as prefectures join or their peaks
// rise; the tail (no reaction for 15 s) says that the shaking has stopped; the notification
// is closed when the episode closes (or monitoring stops). Nothing is shown while the setting
// is off; an open notification still closes.
//
// Its keys lie in a range of their own (from DetectionKeyBase up), far above the
// early-warning notifications' keys (counted from 1), so a detection never replaces or closes
// an early warning's notification on the same notifier.

#include "analysis/kyoshin_analyze2.h"
#include "platform/desktop_notifier.h"

#include <functional>
#include <optional>

class TKMNotifications : public IKyoshinAnalyzeOutput {
public:
    static constexpr quint64 DetectionKeyBase = quint64(1) << 62;
    // At most this many prefectures are named in the body; the rest are counted.
    static constexpr int MaxNamed = 5;

    TKMNotifications(IDesktopNotifications& sink, std::function<bool()> enabled);
    ~TKMNotifications() override;

    void DetectionStarted(bool reopened, bool popup, TDateTime now) override;
    void EpisodeOpened(bool sound, TDateTime now) override;
    void DetectionEnded(TDateTime now) override;
    void EpisodeClosed(TDateTime now) override;
    void ResultListChanged(const TKMPrefList& results) override;

    // Closes an open notification (the program closes or the detector goes).
    void CloseOpen();
    // The key of the open episode's notification; none when no episode is open.
    std::optional<quint64> OpenKey() const;
    static bool IsDetectionKey(quint64 key) { return key >= DetectionKeyBase; }

    // The notification of an episode with these results (strongest first in the body);
    // tail: the shaking has stopped.
    static TNotification Compose(const TKMPrefList& results, bool tail);

private:
    void Update();

    IDesktopNotifications& m_sink;
    std::function<bool()> m_enabled;
    quint64 m_episodes = 0;
    bool m_open = false;
    bool m_tail = false;
    bool m_shown = false; // the sink has a notification under the key
    TKMPrefList m_results;
    std::optional<TNotification> m_last;
};
