#pragma once
// Earthquakes as the desktop's notifications: one notification per event, replaced as its
// reports come in. Title: the epicentre and magnitude (a warning says so, and is critical);
// body: the estimated intensity at the user's place and the seconds until the S wave there,
// as of the report. A cancellation replaces it with "キャンセル"; it is closed when the event
// is freed. Nothing is shown while the setting is off (an open notification still closes).

#include "platform/desktop_notifier.h"
#include "warning/eq_outputs.h"

#include <QHash>
#include <functional>

class TEqNotifications : public IEqObserver {
public:
    TEqNotifications(IDesktopNotifications& sink, std::function<bool()> enabled);

    void OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now) override;
    void OnEventCanceled(const TEQView& eq, TDateTime now) override;
    // The warning lamp: the notification becomes the warning's (critical) at once.
    void OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now) override;
    void OnEventFree(const TEQView& eq, TDateTime now) override;

    // The event (its identifier) a notification stands for; empty when none.
    QString EventOf(quint64 key) const;

    // The notification for an event at `now`; placeName names the user's place.
    static TNotification Compose(const TEQView& eq, TDateTime now, const QString& placeName, bool warning = false);
    static TNotification ComposeCancel(const TEQView& eq);

private:
    quint64 KeyOf(const QString& id);

    IDesktopNotifications& m_sink;
    std::function<bool()> m_enabled;
    QHash<QString, quint64> m_keys;
    quint64 m_nextKey = 1;
};
