/*
 * Keeps the display or the system awake over D-Bus while the alert modes ask for it. StateChange
 * resets first, then picks at most one keep mode from the settings: KeepAliveDisplay inhibits the
 * screen saver and sleep, while KeepAliveSystem inhibits only sleep. Replies arrive asynchronously
 * and are checked against m_generation, which every reset increments, so a cookie or descriptor
 * that arrives after a reset is given back or let go. Sleep goes through logind when it is
 * registered and otherwise through the PowerManagement service. TPopupWake wakes the display when
 * an event pops up.
 */
#include "alert/power_manage.h"

#include "core/log.h"
#include "platform/power_events.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSet>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <atomic>
#include <exception>

const QString TPowerManage::kLogTitle = QStringLiteral("電源管理");

namespace {
const TPowerManage::TInhibitor* ScreenSaver()
{
    static const TPowerManage::TInhibitor i{QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                            QStringLiteral("org.freedesktop.ScreenSaver")};
    return &i;
}
const TPowerManage::TInhibitor* PowerManagement()
{
    static const TPowerManage::TInhibitor i{QStringLiteral("org.freedesktop.PowerManagement"),
                                            QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                                            QStringLiteral("org.freedesktop.PowerManagement.Inhibit")};
    return &i;
}
// Shared by every instance, so the missing-bus message is logged once per process.
std::atomic<bool> g_noBusLogged{false};
const QString kApp = QStringLiteral("Seismora");
const QString kReason = QStringLiteral("緊急地震速報の表示中");
} // namespace

TPowerManage::TPowerManage(std::function<TPowerManagementSettings()> settings, const QDBusConnection& bus,
                           const QDBusConnection& systemBus)
    : m_settings(std::move(settings)), m_bus(bus), m_systemBus(systemBus)
{
    m_busOk = m_bus.isConnected();
    // logind is chosen only when the system bus is up and login1 is registered at construction; a
    // later Inhibit error switches it off.
    m_logind = m_systemBus.isConnected() && m_systemBus.interface()
        && m_systemBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value();
    if (!m_busOk && !g_noBusLogged.exchange(true))
        LogInfo(kLogTitle, QStringLiteral("セッションバスがないため電源管理は働きません"));
    QDBusConnection system = QDBusConnection::systemBus();
    // login1's PrepareForSleep signal is forwarded through OnPrepareForSleep to SleepChanged.
    if (system.isConnected())
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(OnPrepareForSleep(bool)));
}

TPowerManage::~TPowerManage()
{
    try {
        // Only a state above the reset one holds inhibitions, so only then is anything given back;
        // the destructor swallows every exception.
        if (m_state > pmsResetPowerManagement)
            ResetPowerManagement();
    } catch (...) {
    }
}

void TPowerManage::Call(const QString& service, const QString& path, const QString& iface, const QString& method,
                        const QList<QVariant>& args)
{
    // Without a session bus every call does nothing. The reply is not awaited.
    if (!m_busOk)
        return;
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
    m.setArguments(args);
    m_bus.asyncCall(m);
}

void TPowerManage::Inhibit(const TInhibitor& which, uint& cookie)
{
    if (!m_busOk)
        return;
    QDBusMessage m = QDBusMessage::createMethodCall(which.Service, which.Path, which.Interface, QStringLiteral("Inhibit"));
    m.setArguments({kApp, kReason});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
    // The generation and the cookie's address are taken now, because the reply may come after any
    // number of resets. The cookie is a member and the watcher is parented to this object.
    const int generation = m_generation;
    uint* target = &cookie;
    const TInhibitor copy = which;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, target, copy] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            // A service that is not there is said once, not at every change of mode.
            static QSet<QString> logged;
            if (!logged.contains(copy.Service)) {
                logged.insert(copy.Service);
                LogError(QStringLiteral("TPowerManage.Inhibit"), copy.Service + QStringLiteral(": ") + reply.error().message());
            }
            return;
        }
        // No reset happened since the request, so the cookie is kept for UnInhibit.
        if (generation == m_generation)
            *target = reply.value();
        else // reset while the call was on its way: give it back at once
            Call(copy.Service, copy.Path, copy.Interface, QStringLiteral("UnInhibit"), {QVariant::fromValue(reply.value())});
    });
}

void TPowerManage::InhibitSleep()
{
    if (!m_logind) {
        Inhibit(*PowerManagement(), m_powerCookie);
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // With sleep:idle and mode block, logind blocks both until the returned descriptor is closed.
    m.setArguments({QStringLiteral("sleep:idle"), kApp, kReason, QStringLiteral("block")});
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(m), this);
    const int generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (generation != m_generation)
            return; // reset meanwhile: the descriptor closes with the reply
        if (reply.isError()) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                LogError(QStringLiteral("TPowerManage.Inhibit"), QStringLiteral("org.freedesktop.login1: ") + reply.error().message());
            }
            // After a logind failure, this request and every later one go to PowerManagement; the
            // error is logged once per process.
            m_logind = false;
            Inhibit(*PowerManagement(), m_powerCookie);
            return;
        }
        // Holding the descriptor keeps the inhibition; replacing or clearing m_sleepLock releases
        // it.
        m_sleepLock = reply.value();
    });
}

void TPowerManage::UnInhibit(const TInhibitor& which, uint& cookie)
{
    // A zero cookie means none has arrived yet, so nothing is sent. A reply still on its way then
    // sees the new generation and gives its cookie back.
    if (cookie != 0)
        Call(which.Service, which.Path, which.Interface, QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)});
    cookie = 0;
}

void TPowerManage::ResetPowerManagement()
{
    try {
        // Logged once: a keep request right after a reset does not log a second one.
        const bool changed = m_state != pmsResetPowerManagement;
        m_state = pmsResetPowerManagement;
        // Invalidates every Inhibit request still in flight.
        ++m_generation;
        UnInhibit(*ScreenSaver(), m_screenSaverCookie);
        UnInhibit(*PowerManagement(), m_powerCookie);
        m_sleepLock = QDBusUnixFileDescriptor(); // closing it ends logind's inhibition
        if (changed)
            LogInfo(kLogTitle, QStringLiteral("設定をリセット"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPowerManage.ResetPowerManagement"), QString::fromStdString(e.what()));
    }
}

void TPowerManage::KeepAliveDisplay()
{
    try {
        // Repeating the current mode does nothing, so the log line and the wake-up happen only on
        // a change.
        if (m_state == pmsKeepAliveDisplay)
            return;
        // Clears the old mode's inhibitions first, so switching from system to display leaves no
        // stale cookie.
        ResetPowerManagement();
        m_state = pmsKeepAliveDisplay;
        Inhibit(*ScreenSaver(), m_screenSaverCookie);
        InhibitSleep();
        LogInfo(kLogTitle, QStringLiteral("ディスプレイの維持を開始"));
        // Wakes a display that is already asleep.
        if (m_busOk)
            WakeDisplay(m_bus);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPowerManage.KeepAliveDisplay"), QString::fromStdString(e.what()));
    }
}

void TPowerManage::KeepAliveSystem()
{
    try {
        if (m_state == pmsKeepAliveSystem)
            return;
        ResetPowerManagement();
        m_state = pmsKeepAliveSystem;
        InhibitSleep();
        LogInfo(kLogTitle, QStringLiteral("システムの維持を開始"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPowerManage.KeepAliveSystem"), QString::fromStdString(e.what()));
    }
}

void TPowerManage::StateChange(TSokuhoModes modes)
{
    try {
        // Without a settings function, every option takes its default.
        const TPowerManagementSettings s = m_settings ? m_settings() : TPowerManagementSettings{};
        if (s.Enabled) {
            // Because the state is reset here, the keep call that follows never takes its early
            // return and requests its inhibitions again. The order of the checks picks one mode:
            // KeepDisplayAlways wins, then the prompt-report, strong-motion and monitoring
            // options.
            ResetPowerManagement();
            if (s.KeepDisplayAlways)
                KeepAliveDisplay();
            else if (modes.Has(smSokuho) && s.KeepDisplayOnSokuho)
                KeepAliveDisplay();
            else if (modes.Has(smKyoshin) && s.KeepDisplayOnKyoshin)
                KeepAliveDisplay();
            else if (modes.Has(smMonitoring) && s.KeepSystemOnSokuho)
                KeepAliveSystem();
        } else if (m_state > pmsResetPowerManagement) {
            ResetPowerManagement();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPowerManage.StateChange"), QString::fromStdString(e.what()));
    }
}

void TPowerManage::DisplayStateChanged(bool displayOn)
{
    // Only a change is logged; repeated reports of the same display state are ignored.
    if (displayOn == m_displayOn)
        return;
    m_displayOn = displayOn;
    LogInfo(kLogTitle, displayOn ? QStringLiteral("ディスプレイ On") : QStringLiteral("ディスプレイ Off"));
}

void TPowerManage::OnPrepareForSleep(bool sleeping)
{
    // Forwarded only when SleepChanged is set; logind sends true before sleep and false after
    // resume.
    if (SleepChanged)
        SleepChanged(sleeping);
}

TPopupWake::TPopupWake(std::function<bool()> enabled, const QDBusConnection& bus) : m_enabled(std::move(enabled)), m_bus(bus) {}

void TPopupWake::OnPopup(const TEQView&, TPopupReason, TDateTime)
{
    try {
        // Each popup wakes the display when enabled, whatever state TPowerManage is in.
        if (m_enabled && m_enabled())
            WakeDisplay(m_bus);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPopupWake.OnPopup"), QString::fromStdString(e.what()));
    }
}
