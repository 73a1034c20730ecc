/*
 * Turns an event's reports into desktop notifications keyed by a per-event number. KeyOf gives
 * each event identifier a key on first use, and every later Show with that key replaces the same
 * notification. Compose and ComposeCancel build the text, and the observer callbacks decide when
 * to show it. OnEventFree closes the notification and forgets the key, so a report after that
 * would get a fresh key.
 */
#include "alert/eq_notifications.h"

#include "core/datetime.h"
#include "core/globals.h"
#include "warning/eq_view.h"
#include "warning/sokuho_decode.h"

#include <cmath>

namespace {

// Falls back from the view's epicentre name to the last report's ShinnoName and then to a fixed
// text, so the title always names a place.
QString Title(const TEQView& eq, bool warning)
{
    const TSokuhoRec& r = eq.LastRec();
    QString where = eq.EpiCenterName();
    if (where.isEmpty())
        where = r.ShinnoName;
    if (where.isEmpty())
        where = QStringLiteral("震源不明");
    QString title = eq.IsKunren() ? QStringLiteral("[訓練] ") : QString();
    title += warning ? QStringLiteral("緊急地震速報 (警報) ") : QStringLiteral("緊急地震速報 ");
    title += where;
    // A raw magnitude of zero or below is left out; otherwise one decimal is shown, e.g. 6.4 gives
    // " M6.4".
    if (r.Magnitude.Raw() > 0)
        title += QStringLiteral(" M") + QString::number(r.Magnitude.ToDouble(), 'f', 1);
    return title;
}

} // namespace

TEqNotifications::TEqNotifications(IDesktopNotifications& sink, std::function<bool()> enabled)
    : m_sink(sink), m_enabled(std::move(enabled))
{
}

quint64 TEqNotifications::KeyOf(const QString& id)
{
    auto it = m_keys.find(id);
    if (it == m_keys.end())
        it = m_keys.insert(id, m_nextKey++);
    return *it;
}

// QHash::key scans the values and returns an empty string when no event holds this key.
QString TEqNotifications::EventOf(quint64 key) const { return m_keys.key(key); }

TNotification TEqNotifications::Compose(const TEQView& eq, TDateTime now, const QString& placeName, bool warning)
{
    TNotification n;
    // An alarmed event is shown as a warning even when the caller passes false.
    n.Summary = Title(eq, warning || eq.Alarmed());
    n.Critical = warning || eq.Alarmed();
    n.TimeoutMs = 0; // stays until the event ends
    QStringList body;
    body << QStringLiteral("%1の予想震度 %2").arg(placeName.isEmpty() ? QStringLiteral("現在地") : placeName, ShindoToStr(eq.Shindo()));
    if (const TDateTime s = eq.SWaveReachTime(); s > 0) {
        const int64_t ms = DateTimeToMSecs(s) - DateTimeToMSecs(now);
        // Rounds the time left up to whole seconds: 4001 ms gives 5 and 4000 gives 4. Zero or less
        // says the S wave has arrived.
        body << (ms > 0 ? QStringLiteral("S波到達まで %1 秒").arg((ms + 999) / 1000) : QStringLiteral("S波は到達しました"));
    }
    n.Body = body.join(u'\n');
    return n;
}

TNotification TEqNotifications::ComposeCancel(const TEQView& eq)
{
    TNotification n;
    n.Summary = QStringLiteral("キャンセル");
    n.Body = Title(eq, eq.Alarmed()) + QStringLiteral(" は取り消されました。");
    n.TimeoutMs = -1;
    return n;
}

void TEqNotifications::OnReportTaken(const TEQView& eq, const TSokuhoRec&, int, TDateTime now)
{
    // A cancelled event gets no new report text; its cancellation comes only through
    // OnEventCanceled.
    if (!m_enabled() || eq.Canceled())
        return;
    const TUserPlace place = UserPlace();
    m_sink.Show(KeyOf(eq.ID()), Compose(eq, now, place.AreaName));
}

void TEqNotifications::OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now)
{
    if (lamp != TEqLamp::Warning || !m_enabled() || eq.Canceled() || !eq.HasReport())
        return;
    m_sink.Show(KeyOf(eq.ID()), Compose(eq, now, UserPlace().AreaName, true));
}

void TEqNotifications::OnEventCanceled(const TEQView& eq, TDateTime)
{
    // Only an event that already has a notification is told of the cancellation, so an event the
    // user never saw shows nothing.
    if (!m_enabled() || !m_keys.contains(eq.ID()))
        return;
    m_sink.Show(KeyOf(eq.ID()), ComposeCancel(eq));
}

void TEqNotifications::OnEventFree(const TEQView& eq, TDateTime)
{
    // Closing ignores the enabled setting, so an open notification still closes after the setting
    // is turned off.
    const auto it = m_keys.constFind(eq.ID());
    if (it == m_keys.constEnd())
        return;
    m_sink.Close(*it);
    m_keys.erase(it);
}
