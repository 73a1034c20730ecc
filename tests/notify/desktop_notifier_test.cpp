// Desktop notifications against a recording org.freedesktop.Notifications service on a real
// session bus: the calls, the replacement id, the urgency hint, the closing and the default
// action; the earthquake notifications fed by the real event engine in virtual time.

#include "alert/eq_notifications.h"
#include "core/globals.h"
#include "events/eq_test_support.h"
#include "platform/desktop_notifier.h"
#include "notify/notify_peer.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>


TEST_F(DesktopNotifications, OneNotificationPerKeyReplacedThenClosed)
{
    TDesktopNotifier notifier;
    // Every notification sent uses an urgency hint of 1 unless it is critical, and offers the
    // actions "default" and "表示".
    notifier.Show(7, TNotification{QStringLiteral("first"), QStringLiteral("a"), false, 0});
    // Sent before the first answer came: it waits for the id, and only the newest goes.
    notifier.Show(7, TNotification{QStringLiteral("second"), QStringLiteral("b"), false, 0});
    notifier.Show(7, TNotification{QStringLiteral("third"), QStringLiteral("c"), true, 0});
    // A different key is not held back by key 7's pending reply, so it is sent second.
    notifier.Show(8, TNotification{QStringLiteral("other"), QString(), false, -1});
    ASSERT_TRUE(WaitCalls(3));
    // The extra 50 ms shows that "second" was never sent: only three calls arrive.
    QTest::qWait(50);
    ASSERT_EQ(m_fake.Calls.size(), 3u);
    EXPECT_EQ(m_fake.Calls[0].Summary, QStringLiteral("first"));
    EXPECT_EQ(m_fake.Calls[0].ReplacesId, 0u);
    EXPECT_EQ(m_fake.Calls[0].Urgency, 1);
    EXPECT_EQ(m_fake.Calls[0].Actions, (QStringList{QStringLiteral("default"), QStringLiteral("表示")}));
    EXPECT_EQ(m_fake.Calls[1].Summary, QStringLiteral("other"));
    EXPECT_EQ(m_fake.Calls[1].ReplacesId, 0u);
    EXPECT_EQ(m_fake.Calls[2].Summary, QStringLiteral("third"));
    // Once the id for key 7 is known, the held "third" is sent as a replacement of the first
    // notification.
    EXPECT_EQ(m_fake.Calls[2].ReplacesId, m_fake.Calls[0].Id) << "the same notification, replaced";
    EXPECT_EQ(m_fake.Calls[2].Urgency, 2) << "critical";
    // The id is recorded only when Notify's reply arrives, which can be after the service has
    // logged the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.IdOf(7).has_value(); }, 3000));
    EXPECT_EQ(*notifier.IdOf(7), m_fake.Calls[0].Id);

    // Close sends CloseNotification with the stored id and forgets the key, so IdOf is empty
    // afterwards.
    notifier.Close(7);
    ASSERT_TRUE(WaitClosed(1));
    EXPECT_EQ(m_fake.Closed[0], m_fake.Calls[0].Id);
    EXPECT_FALSE(notifier.IdOf(7));
}

// ActionInvoked is re-emitted with the caller's key only when the signal carries an id this
// notifier holds and comes from the connection that owns the service name.
TEST_F(DesktopNotifications, TheDefaultActionComesBackOnlyFromTheServiceForItsOwnIds)
{
    TDesktopNotifier notifier;
    QSignalSpy actions(&notifier, &TDesktopNotifier::ActionInvoked);
    notifier.Show(3, TNotification{QStringLiteral("quake"), QString(), false, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.IdOf(3).has_value(); }, 3000));
    const uint id = *notifier.IdOf(3);

    // An id 100 above the real one is not among the notifier's ids, so it is ignored.
    EmitFromService("ActionInvoked", {QVariant::fromValue(id + 100), QStringLiteral("default")}); // not ours
    // The same signal from another connection that does not own the name is not taken.
    QDBusMessage forged = QDBusMessage::createSignal(QString::fromLatin1(TDesktopNotifier::kPath), QString::fromLatin1(TDesktopNotifier::kInterface),
                                                     QStringLiteral("ActionInvoked"));
    forged.setArguments({QVariant::fromValue(id), QStringLiteral("default")});
    // This goes out on the default session connection, which does not own the service name.
    QDBusConnection::sessionBus().send(forged);
    EmitFromService("ActionInvoked", {QVariant::fromValue(id), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.count() >= 1; }, 3000));
    // The extra 100 ms makes sure that neither of the ignored signals produced a late emission.
    QTest::qWait(100);
    ASSERT_EQ(actions.count(), 1);
    // The signal carries the key 3 given to Show, not the service's id.
    EXPECT_EQ(actions[0][0].toULongLong(), 3u);
    EXPECT_EQ(actions[0][1].toString(), QStringLiteral("default"));

    // Closed by the user: the next contents make a new notification.
    EmitFromService("NotificationClosed", {QVariant::fromValue(id), QVariant::fromValue(2u)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.IdOf(3).has_value(); }, 3000));
    notifier.Show(3, TNotification{QStringLiteral("again"), QString(), false, 0});
    // Calls[0] is the first Show, so the second call is the one made after the close.
    ASSERT_TRUE(WaitCalls(2));
    EXPECT_EQ(m_fake.Calls[1].ReplacesId, 0u);
}

TEST_F(DesktopNotifications, AnEarthquakeFromItsFirstReportToItsEnd)
{
    using namespace eqtest;
    TUserPlace place;
    place.AreaName = QStringLiteral("宮城県北部");
    SetUserPlace(place);
    TDesktopNotifier notifier;
    bool enabled = true;
    // The lambda reads enabled by reference, so setting it to false later takes effect on later
    // reports.
    TEqNotifications notifications(notifier, [&] { return enabled; });
    TEQCtrl ctrl(notifications);
    TEqSettings s;
    s.Shindo = false;
    ctrl.SetSettings(s);

    Feed(ctrl, Report(kId, 1, 4.2), 24);
    ASSERT_TRUE(WaitCalls(1));
    Feed(ctrl, Report(kId, 2, 5.6), 30);
    ASSERT_TRUE(WaitCalls(2));
    ctrl.OnWarningLine(At(31));
    ASSERT_TRUE(WaitCalls(3));
    const auto& c = m_fake.Calls;
    EXPECT_TRUE(c[0].Summary.contains(QStringLiteral("M7.6"))) << qPrintable(c[0].Summary);
    // The countdown falls from 75 s here to 69 s in the next body, between reports fed at 24 and
    // 30.
    EXPECT_EQ(c[0].Body, QStringLiteral("宮城県北部の予想震度 4\nS波到達まで 75 秒"));
    EXPECT_EQ(c[0].Urgency, 1);
    EXPECT_EQ(c[1].ReplacesId, c[0].Id);
    EXPECT_EQ(c[1].Body, QStringLiteral("宮城県北部の予想震度 6弱\nS波到達まで 69 秒"));
    // The warning line does not open a new notification; it replaces the one the first report
    // opened.
    EXPECT_EQ(c[2].ReplacesId, c[0].Id);
    EXPECT_EQ(c[2].Urgency, 2) << "the warning is critical";
    EXPECT_TRUE(c[2].Summary.contains(QStringLiteral("警報")));

    // Switched off: no more notifications, but the open one still closes with the event.
    enabled = false;
    Feed(ctrl, Report(kId, 3, 5.6, true), 40);
    // Running on to 400 lets the event end, and its notification is closed even though
    // notifications are off; the call count stays at 3.
    RunUntil(ctrl, At(400));
    ASSERT_TRUE(WaitClosed(1));
    EXPECT_EQ(m_fake.Closed[0], c[0].Id);
    EXPECT_EQ(m_fake.Calls.size(), 3u);
    // The user place is global, so it is cleared and later tests are not affected.
    SetUserPlace(TUserPlace{});
}

TEST_F(DesktopNotifications, ACancellationReplacesTheNotification)
{
    using namespace eqtest;
    TDesktopNotifier notifier;
    TEqNotifications notifications(notifier, [] { return true; });
    TEQCtrl ctrl(notifications);
    Feed(ctrl, Report(kId2, 1), 10);
    ASSERT_TRUE(WaitCalls(1));
    Feed(ctrl, Cancellation(kId2, 2), 15);
    ASSERT_TRUE(WaitCalls(2));
    EXPECT_EQ(m_fake.Calls[1].Summary, QStringLiteral("キャンセル"));
    EXPECT_EQ(m_fake.Calls[1].ReplacesId, m_fake.Calls[0].Id);
    // Key 1 is tied to the cancelled event kId2.
    EXPECT_EQ(notifications.EventOf(1), kId2);
}

// No fixture registers the service here, so Show never gets an id back. IdOf stays empty through
// both calls, and Close on a key without an id must not fail.
TEST(DesktopNotificationsWithoutService, NothingListensIsNotAnError)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (run the tests through scripts/with-services)";
    testsupport::ScopedDataFolder folder;
    TDesktopNotifier notifier;
    notifier.Show(1, TNotification{QStringLiteral("x"), QString(), false, 0});
    notifier.Show(1, TNotification{QStringLiteral("y"), QString(), false, 0});
    QTest::qWait(300);
    EXPECT_FALSE(notifier.IdOf(1));
    notifier.Close(1);
}

