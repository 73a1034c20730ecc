#pragma once
// Power events of the session, read from D-Bus (the listening half; keeping the system and
// the display awake is the power manager's):
//  - logind's PrepareForSleep(bool) on the system bus: true before suspend, false after resume;
//  - the screen saver's ActiveChanged(bool) on the session bus: true when the screen blanks,
//    which stands for the display being switched off.
// Only signals from the owners of the well-known names are taken. A bus that is not there
// leaves that half off; it is logged once.

#include <QDBusConnection>
#include <QObject>

class TPowerEvents : public QObject {
    Q_OBJECT
public:
    static constexpr char kLogindService[] = "org.freedesktop.login1";
    static constexpr char kLogindPath[] = "/org/freedesktop/login1";
    static constexpr char kLogindInterface[] = "org.freedesktop.login1.Manager";
    static constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
    static constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
    static constexpr char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";

    // sleepBus: where logind is (the system bus); screenBus: where the screen saver is (the
    // session bus). Tests pass one session bus for both.
    TPowerEvents(const QDBusConnection& sleepBus, const QDBusConnection& screenBus, QObject* parent = nullptr);

    bool WatchingSleep() const { return m_sleep; }
    bool WatchingDisplay() const { return m_display; }

signals:
    void PrepareForSleep(bool suspending);
    void DisplayPowerChanged(bool on);

private slots:
    void OnPrepareForSleep(bool start);
    void OnActiveChanged(bool active);

private:
    bool m_sleep = false;
    bool m_display = false;
};

// Wakes a display that has gone dark or blanked: the screen saver's SimulateUserActivity on
// `bus`, asynchronously (nothing waits for a reply). False when the bus is not there (logged
// once).
bool WakeDisplay(const QDBusConnection& bus = QDBusConnection::sessionBus());
