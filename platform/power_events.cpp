/*
 * Turns logind's sleep signal and the screen saver's blanking signal into Qt signals, and asks the
 * screen saver to wake the display. The constructor subscribes once per bus, and each private slot
 * only re-emits what it gets, so a listener connects to PrepareForSleep and DisplayPowerChanged.
 */
#include "platform/power_events.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <atomic>

TPowerEvents::TPowerEvents(const QDBusConnection& sleepBus, const QDBusConnection& screenBus, QObject* parent) : QObject(parent)
{
    // connect() is non-const, so a copy of the shared bus handle is taken.
    QDBusConnection sleep = sleepBus;
    // connect is tried only on a connected bus; m_sleep records whether the subscription actually
    // took hold.
    m_sleep = sleep.isConnected() &&
              sleep.connect(QLatin1String(kLogindService), QLatin1String(kLogindPath), QLatin1String(kLogindInterface),
                            QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    if (!m_sleep)
        LogInfo(QStringLiteral("TPowerEvents"), QStringLiteral("no system bus: suspend and resume are not seen"));

    QDBusConnection screen = screenBus;
    m_display = screen.isConnected() &&
                screen.connect(QLatin1String(kScreenSaverService), QLatin1String(kScreenSaverPath), QLatin1String(kScreenSaverInterface),
                               QStringLiteral("ActiveChanged"), this, SLOT(OnActiveChanged(bool)));
    if (!m_display)
        LogInfo(QStringLiteral("TPowerEvents"), QStringLiteral("no session bus: the display power state is not seen"));
}

void TPowerEvents::OnPrepareForSleep(bool start) { emit PrepareForSleep(start); }

// ActiveChanged true means the screen blanked, so the display is reported off (false).
void TPowerEvents::OnActiveChanged(bool active) { emit DisplayPowerChanged(!active); }

bool WakeDisplay(const QDBusConnection& bus)
{
    // Static and atomic, so the missing-bus line is logged at most once over all calls and
    // threads; exchange returns the earlier value.
    static std::atomic<bool> noBusLogged{false};
    if (!bus.isConnected()) {
        if (!noBusLogged.exchange(true))
            LogInfo(QStringLiteral("電源管理"), QStringLiteral("セッションバスがないためディスプレイを点灯できません"));
        return false;
    }
    // The pending reply is dropped, so true means only that the call was sent.
    QDBusConnection(bus).asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(TPowerEvents::kScreenSaverService),
                                                                 QString::fromLatin1(TPowerEvents::kScreenSaverPath),
                                                                 QString::fromLatin1(TPowerEvents::kScreenSaverInterface),
                                                                 QStringLiteral("SimulateUserActivity")));
    return true;
}
