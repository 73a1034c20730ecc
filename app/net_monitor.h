#pragma once
// The network monitor: follows the system's reachability (QNetworkInformation) and keeps the
// process-wide network flag. A state the system cannot tell counts as connected, and so does
// a system without a reachability backend.

#include <QObject>

class TNetMonitor : public QObject {
    Q_OBJECT
public:
    explicit TNetMonitor(QObject* parent = nullptr);
    // Reads the state now, publishes it and follows its changes.
    void Start();
    bool Connected() const { return m_connected; }
    // The reachability values of QNetworkInformation (as int): only "disconnected" (1) is
    // not connected.
    static bool IsConnected(int reachability);

signals:
    void Changed(bool connected);

private:
    void Take(int reachability);
    bool m_connected = true;
};
