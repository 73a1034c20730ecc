#pragma once
// Turns SIGTERM / SIGINT (or other signals) into a Qt signal on the GUI thread. The C signal
// handler only writes the signal number into a socket pair; a socket notifier reads it on
// the owner's thread and emits Received, so the program shuts down through its normal close
// path. One instance per process.

#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

class TSignalHandler : public QObject {
    Q_OBJECT
public:
    explicit TSignalHandler(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~TSignalHandler() override; // restores the default handling

signals:
    void Received(int signalNumber);

private:
    static void Handle(int signalNumber);
    void ReadPending();

    QSocketNotifier* m_notifier = nullptr;
    std::vector<int> m_signals;
    static int s_fds[2];
};
