#pragma once
// TNTPClientForm: the NTP client window. On this system the PC clock is kept by the system's
// time service (systemd-timesyncd, chrony) and setting it needs privileges this program does
// not have; so the window only measures. It asks the user's time server when started
// (10 s after activation, then every Interval hours, or at once with TryNow), shows the round
// trip and the offset it found, and says that the internal offset corrects the program's
// clock. The query runs off the GUI thread.

#include "core/datetime.h"
#include "monitor/sntp_client.h"

#include <QFutureWatcher>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QTimer;
class TClockChangeWatcher;

// The lines a query adds to the information box ("OK" and its two figures, or "NG").
QStringList NtpClientResultLines(const TSntpAnswer& answer);

class TNTPClientForm : public QWidget {
public:
    explicit TNTPClientForm(QWidget* parent = nullptr);
    ~TNTPClientForm() override;

    // From the settings when they are applied: with Active the client queries 10 s later and
    // then every Interval hours ("NTP Client START"); otherwise it stops ("NTP Client STOP").
    void RestartNow(bool active, const QString& host, int intervalHours, const QString& port);
    // One query now (the settings' test button).
    void TryNow(const QString& host, const QString& port);

    // The PC clock was set (noticed by the system's clock-change signal): the internal offset
    // is void, and, at most once in 5 s, "OK: PC Clock modified" is added and counted.
    void OnTimeChange(TDateTime now);
    // The re-synchronisation after a resume (message RestartTimer) comes WaitTime s - 4 s
    // later, at least 10 s: a query when the client is active, else the internal one.
    void SetWaitTime(int seconds) { m_waitTime = seconds; }
    static int ResyncDelayMs(int waitTime);
    bool ResyncPending() const;
    int ResyncIntervalMs() const;
    // Timer2's tick.
    void Resync();

    // Hooks to the monitor control window (empty until the program wires them): count a
    // clock change ("hNTP:"), ask the internal synchronisation now.
    std::function<void()> HardClockModified;
    std::function<void()> ForceInternalNtp;

    bool IsActive() const { return m_active; }
    bool IsQuerying() const { return m_watcher.isRunning(); }
    QStringList Lines() const { return m_lines; }
    QString OffsetText() const;

protected:
    bool event(QEvent* e) override;

private:
    void AddLine(const QString& line);
    void DoNow();
    void QueryFinished();
    void ShowOffset();

    QString FHost;
    QString FPort;
    int FInterval = 0; // minutes
    bool m_active = false;
    QStringList m_lines;
    QLabel* m_offset = nullptr;
    QPlainTextEdit* m_info = nullptr;
    QTimer* MainTimer = nullptr;
    QTimer* m_offsetTimer = nullptr;
    QTimer* Timer2 = nullptr; // the re-synchronisation after a resume
    TClockChangeWatcher* m_clockWatcher = nullptr;
    TDateTime FLastTimeChange = 0;
    bool m_anyTimeChange = false;
    int m_waitTime = 16;
    QFutureWatcher<TSntpAnswer> m_watcher;
};
