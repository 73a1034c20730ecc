#pragma once
// Tells when the system clock was set (by the time service or by hand): a timerfd on the
// real-time clock armed with "cancel on set" becomes readable with ECANCELED whenever the
// clock jumps. Emits Changed on the thread that owns it (its event loop watches the fd).
// Where timerfd is missing it never emits.

#include <QObject>

class QSocketNotifier;

class TClockChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit TClockChangeWatcher(QObject* parent = nullptr);
    ~TClockChangeWatcher() override;
    bool Watching() const { return m_fd >= 0; }

signals:
    void Changed();

private:
    bool Arm();
    void Readable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
