// Detection episodes as the desktop's notifications, against the recording notification
// service on a real session bus: the real detector in virtual time opens, grows, calms and
// closes an episode; the notification follows it under keys of its own, beside an early
// warning's notification that it never replaces or closes.

#include "alert/eq_notifications.h"
#include "analysis/detect_fixture.h"
#include "analysis/km_notifications.h"
#include "events/eq_test_support.h"
#include "monitor/pref_tables.h"
#include "notify/notify_peer.h"

#include <gtest/gtest.h>

namespace {

using DetectionNotifications = DesktopNotifications;

const TPosReal kTokyo{Currency::FromRaw(1396917), Currency::FromRaw(356894)};

// The real detector over the shipped stations, the prefecture rule alone; Nagano's first 13
// stations read, the others have no reading.
struct TDetector {
    TKMState state;
    TKyoshinAnalyze2 engine{state};
    TKyoshinList list = detecttest::ShippedStations();
    std::vector<int> nagano = detecttest::StationsOf(42);

    explicit TDetector(IKyoshinAnalyzeOutput& output)
    {
        TKyoshinAnalyzeRules rules;
        rules.Neighbour.Enabled = false;
        engine.SetRules(rules);
        engine.Prepare(list, MakePrefList(PrefPosText(), kTokyo), 35);
        engine.SetOutput(&output);
        engine.Start(detecttest::At(0));
    }
    void Image(int s, uint8_t value)
    {
        for (auto& r : list) {
            r.Scale = 255;
            r.Time = detecttest::At(s);
        }
        for (std::size_t i = 0; i < 13; ++i)
            list[std::size_t(nagano[i])].Scale = value;
        engine.Tick(detecttest::At(s));
        engine.OnImage(list, detecttest::At(s));
    }
    void Quiet(int from, int to)
    {
        for (int s = from; s < to; ++s)
            Image(s, 0);
    }
};

} // namespace

TEST_F(DetectionNotifications, AnEpisodeFromItsFirstReactionToItsClose)
{
    TDesktopNotifier notifier;
    TKMNotifications notifications(notifier, [] { return true; });
    TDetector d(notifications);
    d.Quiet(0, 40);
    EXPECT_TRUE(m_fake.Calls.empty());

    d.Image(40, 45); // the episode opens with Nagano
    ASSERT_TRUE(WaitCalls(1));
    const auto& c = m_fake.Calls;
    EXPECT_EQ(c[0].Summary, QStringLiteral("地震検出 長野県"));
    EXPECT_EQ(c[0].Body, QStringLiteral("長野県 1.8 gal\n検出開始 00:00:40"));
    EXPECT_EQ(c[0].Urgency, 1) << "a detection is no warning";
    EXPECT_EQ(c[0].Timeout, 0) << "it stays until the episode closes";
    ASSERT_TRUE(notifications.OpenKey());
    EXPECT_TRUE(TKMNotifications::IsDetectionKey(*notifications.OpenKey()));

    d.Image(41, 45); // the same results: nothing to replace
    d.Image(42, 70); // a higher peak: replaced
    ASSERT_TRUE(WaitCalls(2));
    EXPECT_EQ(c[1].ReplacesId, c[0].Id);
    EXPECT_EQ(c[1].Body, QStringLiteral("長野県 31.6 gal\n検出開始 00:00:40"));

    // 15 s without a reaction: the tail says the shaking has stopped.
    d.Quiet(43, 59);
    ASSERT_TRUE(WaitCalls(3));
    EXPECT_EQ(c[2].ReplacesId, c[0].Id);
    EXPECT_EQ(c[2].Body, QStringLiteral("長野県 31.6 gal\n検出開始 00:00:40 / 揺れは収まりました"));
    // A reaction 20 s after the last reopens the same episode: the same notification.
    d.Quiet(59, 62);
    d.Image(62, 60);
    ASSERT_TRUE(WaitCalls(4));
    EXPECT_EQ(c[3].ReplacesId, c[0].Id);
    EXPECT_EQ(c[3].Body, QStringLiteral("長野県 31.6 gal\n検出開始 00:00:40"));
    QTest::qWait(50);
    EXPECT_EQ(c.size(), 4u);

    // 30 s without a reaction: the episode closes and its notification with it.
    d.Quiet(63, 80);
    ASSERT_TRUE(WaitCalls(5)); // the tail again
    d.Quiet(80, 110);
    ASSERT_TRUE(WaitClosed(1));
    EXPECT_EQ(m_fake.Closed[0], c[0].Id);
    EXPECT_FALSE(notifications.OpenKey());
    EXPECT_EQ(c.size(), 5u);

    // The next episode is a new notification.
    d.Quiet(110, 150);
    d.Image(150, 50);
    ASSERT_TRUE(WaitCalls(6));
    EXPECT_EQ(c[5].ReplacesId, 0u);
    // Monitoring stops in the middle of it: closed.
    d.engine.Stop(detecttest::At(151));
    ASSERT_TRUE(WaitClosed(2));
    EXPECT_EQ(m_fake.Closed[1], c[5].Id);
}

TEST_F(DetectionNotifications, NeverReplacesOrClosesAnEarlyWarningsNotification)
{
    TDesktopNotifier notifier;
    TEqNotifications warnings(notifier, [] { return true; });
    TKMNotifications detections(notifier, [] { return true; });
    TEQCtrl ctrl(warnings);
    eqtest::Feed(ctrl, eqtest::Report(eqtest::kId, 1, 4.2), 24);
    ASSERT_TRUE(WaitCalls(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.IdOf(1).has_value(); }, 3000));
    const uint warningId = m_fake.Calls[0].Id;

    // A detection episode opens, grows and closes while the warning's notification is open.
    TDetector d(detections);
    d.Quiet(0, 40);
    d.Image(40, 45);
    d.Image(41, 70);
    d.Quiet(42, 80);
    ASSERT_TRUE(WaitClosed(1));
    QTest::qWait(50);
    for (std::size_t i = 1; i < m_fake.Calls.size(); ++i) {
        EXPECT_NE(m_fake.Calls[i].Id, warningId) << i;
        EXPECT_TRUE(m_fake.Calls[i].Summary.startsWith(QStringLiteral("地震検出"))) << i;
    }
    EXPECT_EQ(m_fake.Closed, std::vector<uint>{m_fake.Calls[1].Id});
    ASSERT_TRUE(notifier.IdOf(1).has_value()) << "the warning's notification is still there";
    EXPECT_EQ(*notifier.IdOf(1), warningId);

    // The next report of the earthquake still replaces its own notification.
    const std::size_t before = m_fake.Calls.size();
    eqtest::Feed(ctrl, eqtest::Report(eqtest::kId, 2, 5.6), 30);
    ASSERT_TRUE(WaitCalls(before + 1));
    EXPECT_EQ(m_fake.Calls.back().ReplacesId, warningId);
    EXPECT_FALSE(m_fake.Calls.back().Summary.startsWith(QStringLiteral("地震検出")));
}

TEST_F(DetectionNotifications, TheSettingOffShowsNothingButAnOpenOneStillCloses)
{
    TDesktopNotifier notifier;
    bool enabled = false;
    TKMNotifications notifications(notifier, [&] { return enabled; });
    TDetector d(notifications);
    d.Quiet(0, 40);
    d.Image(40, 45);
    d.Quiet(41, 80); // a whole episode while off
    QTest::qWait(100);
    EXPECT_TRUE(m_fake.Calls.empty());
    EXPECT_TRUE(m_fake.Closed.empty());

    enabled = true;
    d.Image(80, 45);
    ASSERT_TRUE(WaitCalls(1));
    enabled = false; // switched off while it shows: no more contents, but it closes with the episode
    d.Image(81, 70);
    d.Quiet(82, 120);
    ASSERT_TRUE(WaitClosed(1));
    EXPECT_EQ(m_fake.Closed[0], m_fake.Calls[0].Id);
    EXPECT_EQ(m_fake.Calls.size(), 1u);
}

TEST(DetectionNotificationText, StrongestFirstAtMostFiveNamed)
{
    TKMPrefList results;
    const char16_t* names[] = {u"長野県", u"石川県", u"富山県", u"新潟県", u"岐阜県", u"福井県", u"群馬県"};
    for (int i = 0; i < 7; ++i) {
        TKMPrefRec r;
        r.Name = QString::fromUtf16(names[i]);
        r.MaxScale = uint8_t(30 + 5 * i);
        r.ScaleStr = ScaleToGalText(r.MaxScale);
        r.ReactedTime = detecttest::At(100 - i);
        results.push_back(r);
    }
    results[0].ScaleStr = QStringLiteral("-");
    const TNotification n = TKMNotifications::Compose(results, false);
    EXPECT_EQ(n.Summary, QStringLiteral("地震検出 群馬県ほか6地域"));
    EXPECT_EQ(n.Body.split(u'\n'), (QStringList{QStringLiteral("群馬県 10.0 gal"), QStringLiteral("福井県 5.6 gal"), QStringLiteral("岐阜県 3.2 gal"),
                                                QStringLiteral("新潟県 1.8 gal"), QStringLiteral("富山県 1.0 gal"), QStringLiteral("ほか2地域"),
                                                QStringLiteral("検出開始 00:01:34")}));
    EXPECT_FALSE(n.Critical);
    EXPECT_TRUE(TKMNotifications::Compose({}, false).Summary.isEmpty());
}
