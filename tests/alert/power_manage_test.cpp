// Power management over a real session bus (the tests run inside dbus-run-session): a small
// service in the test implements org.freedesktop.ScreenSaver and
// org.freedesktop.PowerManagement.Inhibit and records every call.

#include "alert/power_manage.h"
#include "events/eq_test_support.h"
#include "core/globals.h"
#include "core/log.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <poll.h>
#include <unistd.h>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stands in for the screen saver service. Each Inhibit hands out the next cookie, starting at 101.
// Every call is recorded into a list shared with the other fakes, so the order of calls across
// interfaces can be checked.
class TFakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit TFakeScreenSaver(QStringList& calls) : m_calls(calls) {}
public Q_SLOTS:
    uint Inhibit(const QString& app, const QString& reason)
    {
        m_calls << QStringLiteral("ss.Inhibit %1 -> %2").arg(app).arg(++m_next);
        return m_next;
    }
    void UnInhibit(uint cookie) { m_calls << QStringLiteral("ss.UnInhibit %1").arg(cookie); }
    void SimulateUserActivity() { m_calls << QStringLiteral("ss.SimulateUserActivity"); }

private:
    QStringList& m_calls;
    uint m_next = 100;
};

// The same for the power-management inhibit interface, with cookies starting at 201, so the two
// services' cookies never collide in the expected lists.
class TFakePowerInhibit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    explicit TFakePowerInhibit(QStringList& calls) : m_calls(calls) {}
public Q_SLOTS:
    uint Inhibit(const QString& app, const QString& reason)
    {
        m_calls << QStringLiteral("pm.Inhibit %1 -> %2").arg(app).arg(++m_next);
        return m_next;
    }
    void UnInhibit(uint cookie) { m_calls << QStringLiteral("pm.UnInhibit %1").arg(cookie); }

private:
    QStringList& m_calls;
    uint m_next = 200;
};

// logind's Inhibit: hands out one end of a pipe; the inhibition lasts while it is open.
class TFakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit TFakeLogind(QStringList& calls) : m_calls(calls) {}
    ~TFakeLogind() override
    {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
    }
    // True while a descriptor handed out is still open somewhere.
    bool Held() const
    {
        // The poll has a zero timeout, so it never waits. The read end reports POLLIN (end of
        // file) once every write end is closed, so no event at all means some copy is still open.
        // The && keeps poll from being called when there is no pipe.
        pollfd p{m_readEnd, POLLIN, 0};
        return m_readEnd >= 0 && ::poll(&p, 1, 0) == 0;
    }
public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString&, const QString& mode)
    {
        m_calls << QStringLiteral("login.Inhibit %1 %2 %3").arg(what, who, mode);
        int fds[2];
        // If the pipe cannot be made, an empty descriptor is returned.
        if (::pipe(fds) != 0)
            return {};
        // A second Inhibit replaces the earlier read end, so Held only follows the latest
        // descriptor.
        if (m_readEnd >= 0)
            ::close(m_readEnd);
        m_readEnd = fds[0];
        QDBusUnixFileDescriptor out(fds[1]); // a copy goes out; ours closes now
        ::close(fds[1]);
        return out;
    }

private:
    QStringList& m_calls;
    int m_readEnd = -1;
};

class PowerManage : public ::testing::Test {
protected:
    // Opens a separate named connection to play the services, so that TPowerManage's calls really
    // cross the bus. ExportAllSlots makes the public slots callable as methods. The test is
    // skipped when no session bus address is set.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (run the tests through scripts/with-services)";
        m_service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-power-service")));
        ASSERT_TRUE(m_service->isConnected());
        ASSERT_TRUE(m_service->registerService("org.freedesktop.ScreenSaver"));
        ASSERT_TRUE(m_service->registerService("org.freedesktop.PowerManagement"));
        ASSERT_TRUE(m_service->registerObject("/org/freedesktop/ScreenSaver", &m_ss, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_service->registerObject("/org/freedesktop/PowerManagement/Inhibit", &m_pm, QDBusConnection::ExportAllSlots));
        SetClosing(true); // the information log is written at once
    }
    // m_service stays null when SetUp skipped, so the unregistering is guarded. disconnectFromBus
    // is called in both cases.
    void TearDown() override
    {
        SetClosing(false);
        if (m_service) {
            m_service->unregisterObject("/org/freedesktop/ScreenSaver");
            m_service->unregisterObject("/org/freedesktop/PowerManagement/Inhibit");
            m_service->unregisterService("org.freedesktop.ScreenSaver");
            m_service->unregisterService("org.freedesktop.PowerManagement");
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-power-service"));
    }
    // The "電源管理" lines of the information log, second texts only.
    QStringList InfoLines() const
    {
        QStringList out;
        // The log lines are split on CRLF, and only the text after "title:" is kept from the
        // power-management lines.
        for (const QString& l : QString::fromUtf8(testsupport::ReadFile(LogFilePath(ltInfo))).split(QStringLiteral("\r\n")))
            if (l.contains(TPowerManage::kLogTitle + u':'))
                out << l.section(TPowerManage::kLogTitle + u':', 1);
        return out;
    }
    // qWaitFor keeps the event loop turning, which the bus replies and the fake services' slots
    // need. It gives up after 3 s.
    bool WaitCalls(int n) { return QTest::qWaitFor([&] { return m_calls.size() >= n; }, 3000); }

    testsupport::ScopedDataFolder m_folder;
    QStringList m_calls;
    TFakeScreenSaver m_ss{m_calls};
    TFakePowerInhibit m_pm{m_calls};
    std::unique_ptr<QDBusConnection> m_service;
    // Every TPowerManage here reads the settings through a lambda on the fixture, so a change to
    // m_settings takes effect at the next StateChange.
    TPowerManagementSettings m_settings = [] {
        TPowerManagementSettings s;
        s.Enabled = true;
        return s;
    }();
};

// Even plain monitoring asks to keep the display. The second state change first gives back both
// cookies (101, 201), then asks again and gets 102 and 202: 3 + 2 + 3 = 8 calls.
TEST_F(PowerManage, KeepDisplayAlwaysRequestsAgainAtEveryStateChange)
{
    m_settings.KeepDisplayAlways = true;
    TPowerManage pm([this] { return m_settings; });
    ASSERT_TRUE(pm.BusAvailable());
    pm.StateChange({smMonitoring});
    ASSERT_TRUE(WaitCalls(3));
    QTest::qWait(50); // the cookies come back
    pm.StateChange({smSokuho});
    ASSERT_TRUE(WaitCalls(8));
    EXPECT_EQ(m_calls, (QStringList{"ss.Inhibit Seismora -> 101", "pm.Inhibit Seismora -> 201", "ss.SimulateUserActivity",
                                    "ss.UnInhibit 101", "pm.UnInhibit 201", "ss.Inhibit Seismora -> 102",
                                    "pm.Inhibit Seismora -> 202", "ss.SimulateUserActivity"}));
    EXPECT_EQ(InfoLines(), (QStringList{"設定をリセット", "ディスプレイの維持を開始", "設定をリセット", "ディスプレイの維持を開始"}));
    EXPECT_EQ(pm.PowerState(), pmsKeepAliveDisplay);
}

// Monitoring alone keeps only the system awake (one call). Adding smSokuho resets it (UnInhibit
// 201) and keeps the display: a screen-saver and a power inhibit plus simulated activity, 5 calls
// in all.
TEST_F(PowerManage, RulesByDisplayState)
{
    TPowerManage pm([this] { return m_settings; });
    pm.StateChange({smMonitoring});
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(pm.PowerState(), pmsKeepAliveSystem);
    QTest::qWait(50);
    pm.StateChange({smMonitoring, smSokuho});
    ASSERT_TRUE(WaitCalls(5));
    EXPECT_EQ(pm.PowerState(), pmsKeepAliveDisplay);
    EXPECT_EQ(m_calls, (QStringList{"pm.Inhibit Seismora -> 201", "pm.UnInhibit 201", "ss.Inhibit Seismora -> 101",
                                    "pm.Inhibit Seismora -> 202", "ss.SimulateUserActivity"}));
    EXPECT_EQ(InfoLines(), (QStringList{"設定をリセット", "システムの維持を開始", "設定をリセット", "ディスプレイの維持を開始"}));
}

TEST_F(PowerManage, SwitchedOffInTheSettingsResetsAnActiveRequest)
{
    TPowerManage pm([this] { return m_settings; });
    pm.StateChange({smSokuho});
    ASSERT_TRUE(WaitCalls(3));
    QTest::qWait(50);
    // Switching off and then changing state gives back both cookies and leaves the reset state.
    m_settings.Enabled = false;
    pm.StateChange({smSokuho});
    ASSERT_TRUE(WaitCalls(5));
    EXPECT_EQ(m_calls.mid(3), (QStringList{"ss.UnInhibit 101", "pm.UnInhibit 201"}));
    EXPECT_EQ(pm.PowerState(), pmsResetPowerManagement);
    pm.StateChange({smSokuho}); // nothing active any more: nothing happens
    QTest::qWait(50);
    EXPECT_EQ(m_calls.size(), 5);
}

// The reset comes before the Inhibit reply has arrived. The cookie is still given back once the
// reply brings it, so no inhibition is left behind.
TEST_F(PowerManage, ResetBeforeTheCookieArrivesGivesItBack)
{
    TPowerManage pm([this] { return m_settings; });
    pm.StateChange({smMonitoring});
    m_settings.Enabled = false;
    pm.StateChange({smMonitoring}); // before the reply to Inhibit came back
    ASSERT_TRUE(WaitCalls(2));
    EXPECT_EQ(m_calls, (QStringList{"pm.Inhibit Seismora -> 201", "pm.UnInhibit 201"}));
}

TEST_F(PowerManage, DisplayStateLoggedWhenItChanges)
{
    TPowerManage pm([this] { return m_settings; });
    pm.DisplayStateChanged(true);
    // A repeated state is not logged, so four calls give two lines.
    pm.DisplayStateChanged(false);
    pm.DisplayStateChanged(false);
    pm.DisplayStateChanged(true);
    EXPECT_EQ(InfoLines(), (QStringList{"ディスプレイ Off", "ディスプレイ On"}));
}

// The pop-up wakes a sleeping display through the screen saver, with power management off
// (its default), and only while the setting asks for it.
TEST_F(PowerManage, APopupWakesTheDisplayWithoutPowerManagement)
{
    using namespace eqtest;
    // The pop-up reads this flag through the lambda each time, so turning it off takes effect at
    // the next pop-up.
    bool wake = true;
    TPopupWake popupWake([&] { return wake; });
    TEQCtrl ctrl(popupWake);
    Feed(ctrl, Report(kId, 1, 2.0), 30); // below the pop-up threshold
    QTest::qWait(100);
    EXPECT_TRUE(m_calls.isEmpty());
    Feed(ctrl, Report(kId, 2, 5.0), 31); // pops up
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(m_calls, QStringList{"ss.SimulateUserActivity"});

    wake = false;
    // Freeing every event ends the episode, so the report at 40 is a new pop-up and is checked
    // with waking turned off.
    ctrl.FreeAll(At(32));
    Feed(ctrl, Report(kId2, 1, 5.0), 40); // pops up again, a new episode
    QTest::qWait(100);
    EXPECT_EQ(m_calls.size(), 1);
}

// Where logind is, it keeps the system awake (sleep and idle) through the descriptor it
// hands out, released at the reset; the power-management service is not asked.
TEST_F(PowerManage, LogindKeepsTheSystemAwakeWhereItIsThere)
{
    // Registered on the same service connection as the other fakes, so its call lands in the same
    // m_calls list.
    TFakeLogind logind(m_calls);
    ASSERT_TRUE(m_service->registerService("org.freedesktop.login1"));
    ASSERT_TRUE(m_service->registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));
    {
        // Kept inside a block so that pm is destroyed before the logind object is unregistered.
        TPowerManage pm([this] { return m_settings; }, QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        pm.StateChange({smMonitoring});
        ASSERT_TRUE(WaitCalls(1));
        EXPECT_EQ(m_calls, QStringList{"login.Inhibit sleep:idle Seismora block"});
        // Held turning true shows that TPowerManage keeps the received descriptor open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return logind.Held(); }, 3000));
        // An empty state resets, which must close the descriptor.
        pm.StateChange({});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !logind.Held(); }, 3000)) << "released at the reset";
        EXPECT_EQ(pm.PowerState(), pmsResetPowerManagement);
    }
    m_service->unregisterObject("/org/freedesktop/login1");
    m_service->unregisterService("org.freedesktop.login1");
}

TEST(PowerManageNoBus, FeatureOffAndLogged)
{
    testsupport::ScopedDataFolder folder;
    // Set so that the information log is written at once, before it is read at the end.
    SetClosing(true);
    {
        // A path to no bus gives a connection that never connects, so BusAvailable is false. The
        // desired power state is still worked out and reported.
        const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
        TPowerManage pm(
            [] {
                TPowerManagementSettings s;
                s.Enabled = true;
                return s;
            },
            none);
        EXPECT_FALSE(pm.BusAvailable());
        pm.StateChange({smSokuho});
        EXPECT_EQ(pm.PowerState(), pmsKeepAliveDisplay);
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }
    SetClosing(false);
    EXPECT_TRUE(QString::fromUtf8(testsupport::ReadFile(LogFilePath(ltInfo))).contains(QStringLiteral("セッションバスがない")));
}

} // namespace

#include "power_manage_test.moc"
