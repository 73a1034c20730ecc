/*
 * Follows the system's reachability through QNetworkInformation and writes each reading to the
 * process-wide flag through SetNetworkConnected. It emits Changed only when the connected state
 * flips. Start must run once to wire this up.
 */
#include "app/net_monitor.h"

#include "core/globals.h"
#include "core/log.h"

#include <QNetworkInformation>

TNetMonitor::TNetMonitor(QObject* parent) : QObject(parent) {}

bool TNetMonitor::IsConnected(int reachability)
{
    return reachability != int(QNetworkInformation::Reachability::Disconnected);
}

void TNetMonitor::Start()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) || !QNetworkInformation::instance()) {
        LogInfo(QStringLiteral("TSeismoraMainForm.NetMonitorTimerTimer"), QStringLiteral("no reachability information: the network counts as connected"));
        Take(int(QNetworkInformation::Reachability::Unknown));
        return;
    }
    auto* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) { Take(int(r)); });
    // Set to the opposite of the current reading so that the Take below sees a difference and
    // emits Changed for the first state.
    m_connected = !IsConnected(int(info->reachability())); // so the first reading is published
    Take(int(info->reachability()));
}

void TNetMonitor::Take(int reachability)
{
    const bool connected = IsConnected(reachability);
    SetNetworkConnected(connected);
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit Changed(connected);
}
