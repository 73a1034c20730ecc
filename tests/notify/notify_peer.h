/*
 * Provides a recording org.freedesktop.Notifications service for tests and a fixture that puts it
 * on the real session bus. TFakeNotifications exports its slots over D-Bus, logs each Notify call
 * and each closed id, and hands out its own ids. DesktopNotifications opens a private connection,
 * claims the notifier's service name on it and exports the fake at the notifier's path, so a
 * TDesktopNotifier reaches it over the bus. Tests then wait on the logs with WaitCalls and
 * WaitClosed, and send service signals with EmitFromService.
 */
#pragma once
// A recording org.freedesktop.Notifications service on the real session bus (the tests run in
// dbus-run-session through scripts/with-services), and the fixture that registers it under
// the service's name on a connection of its own.

#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

struct TNotifyCall {
    // Urgency keeps -1 when the call carried no urgency hint; Id is what Notify returned.
    uint ReplacesId = 0;
    uint Id = 0;
    QString Summary;
    QString Body;
    QStringList Actions;
    int Urgency = -1;
    int Timeout = 0;
};

class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<TNotifyCall> Calls;
    std::vector<uint> Closed;
public Q_SLOTS:
    uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        TNotifyCall c;
        c.ReplacesId = replacesId;
        // A replacement keeps the replaced id; otherwise ids count up from 41, so a test's first
        // notification gets 41, its next new one 42.
        c.Id = replacesId != 0 ? replacesId : ++m_next;
        c.Summary = summary;
        c.Body = body;
        c.Actions = actions;
        c.Urgency = hints.contains(QStringLiteral("urgency")) ? hints.value(QStringLiteral("urgency")).toInt() : -1;
        c.Timeout = timeout;
        Calls.push_back(c);
        return c.Id;
    }
    // Only records the id: no NotificationClosed signal is sent back, so a test that needs one
    // sends it with EmitFromService.
    void CloseNotification(uint id) { Closed.push_back(id); }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    uint m_next = 40;
};

// The name of the fixture's own bus connection, used both to open it and to drop it in TearDown.
inline const char kConnection[] = "fake-notification-service";

class DesktopNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here still runs TearDown, which is why TearDown checks m_service before using it.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (run the tests through scripts/with-services)";
        // A connection separate from QDBusConnection::sessionBus() makes the fake the name's
        // owner, while signals sent on the default connection come from a non-owner.
        m_service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(kConnection)));
        ASSERT_TRUE(m_service->isConnected());
        ASSERT_TRUE(m_service->registerService(QString::fromLatin1(TDesktopNotifier::kService)));
        ASSERT_TRUE(m_service->registerObject(QString::fromLatin1(TDesktopNotifier::kPath), &m_fake, QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        if (m_service) {
            m_service->unregisterObject(QString::fromLatin1(TDesktopNotifier::kPath));
            m_service->unregisterService(QString::fromLatin1(TDesktopNotifier::kService));
        }
        // Dropping the named connection releases the service name, so the next test's SetUp can
        // register it again.
        QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnection));
    }
    // qWaitFor runs the event loop while polling, which lets the bus deliver calls to the fake in
    // this same thread; each wait gives up after 3 s.
    bool WaitCalls(std::size_t n) { return QTest::qWaitFor([&] { return m_fake.Calls.size() >= n; }, 3000); }
    bool WaitClosed(std::size_t n) { return QTest::qWaitFor([&] { return m_fake.Closed.size() >= n; }, 3000); }
    // A signal of the service, sent from its own connection (so from the name's owner).
    void EmitFromService(const char* name, const QVariantList& args)
    {
        QDBusMessage s = QDBusMessage::createSignal(QString::fromLatin1(TDesktopNotifier::kPath), QString::fromLatin1(TDesktopNotifier::kInterface),
                                                    QString::fromLatin1(name));
        s.setArguments(args);
        ASSERT_TRUE(m_service->send(s));
    }

    TFakeNotifications m_fake;
    std::unique_ptr<QDBusConnection> m_service;
};

