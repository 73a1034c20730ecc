#pragma once
// Keeps the computer and its display awake while reports are watched or shown, following
// the power settings and the main display's state, over D-Bus on the session bus:
// org.freedesktop.ScreenSaver Inhibit / UnInhibit keeps the display on; logind's
// Inhibit("sleep:idle", ...) on the system bus keeps the system awake (the lock is the file
// descriptor it hands out), org.freedesktop.PowerManagement.Inhibit where logind is not
// there or refuses (a missing service is logged once); SimulateUserActivity
// wakes a display already asleep. logind's PrepareForSleep (system bus) is reported as
// SleepChanged. Without a session bus the feature is off and that is logged once.
//
// Every change is logged as information "電源管理" with "設定をリセット",
// "ディスプレイの維持を開始" or "システムの維持を開始". Calls are asynchronous: nothing
// waits for a D-Bus reply. Lives on the GUI thread.

#include "settings/settings.h"
#include "core/records.h"
#include "warning/eq_outputs.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>


class TPowerManage : public QObject {
    Q_OBJECT
public:
    // settings: read at each StateChange ("read now"). bus: the session bus to use.
    // systemBus: where logind is.
    TPowerManage(std::function<TPowerManagementSettings()> settings, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                 const QDBusConnection& systemBus = QDBusConnection::systemBus());
    ~TPowerManage() override; // resets the requests

    // The main display's state changed.
    void StateChange(TSokuhoModes modes);
    // The operating system reports the display switched on or off.
    void DisplayStateChanged(bool displayOn);

    TPowerState PowerState() const { return m_state; }
    bool BusAvailable() const { return m_busOk; }

    // Called with true before the machine sleeps and false after it wakes (logind).
    std::function<void(bool sleeping)> SleepChanged;

    static const QString kLogTitle; // "電源管理"

    // A D-Bus inhibition service: org.freedesktop.ScreenSaver (display) or
    // org.freedesktop.PowerManagement.Inhibit (system).
    struct TInhibitor {
        QString Service, Path, Interface;
    };

private:
    void ResetPowerManagement();
    void KeepAliveDisplay();
    void KeepAliveSystem();
    void Inhibit(const TInhibitor& which, uint& cookie);
    // Keeps the system awake: logind first, else the power-management service.
    void InhibitSleep();
    void UnInhibit(const TInhibitor& which, uint& cookie);
    void Call(const QString& service, const QString& path, const QString& iface, const QString& method,
              const QList<QVariant>& args);

private Q_SLOTS:
    void OnPrepareForSleep(bool sleeping);

private:
    std::function<TPowerManagementSettings()> m_settings;
    QDBusConnection m_bus;
    bool m_busOk = false;
    TPowerState m_state = pmsNone;
    bool m_displayOn = true;
    uint m_screenSaverCookie = 0;
    uint m_powerCookie = 0;
    QDBusConnection m_systemBus;
    bool m_logind = false;              // logind is on the system bus
    QDBusUnixFileDescriptor m_sleepLock; // logind's inhibitor: held while valid
    // A cookie arrives after its call: one that comes after a reset is given back at once.
    int m_generation = 0;
};

// Wakes the display when the main display pops up for a report (setting
// TurnOnMonitorPowerOnPopup, read at each pop-up), whether or not the power manager runs.
class TPopupWake : public IEqObserver {
public:
    explicit TPopupWake(std::function<bool()> enabled, const QDBusConnection& bus = QDBusConnection::sessionBus());
    void OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now) override;

private:
    std::function<bool()> m_enabled;
    QDBusConnection m_bus;
};
