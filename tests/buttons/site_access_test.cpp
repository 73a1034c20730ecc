// The diagnosis's reachability test: the strip chart's colours, columns and scrolling, one
// site's answer time against a loopback server, and the test thread on a clock of the test's
// own (one test at once, one at each new minute, none while the network is down).
#include "buttons/version_server.h"
#include "views/site_access.h"

#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace {

constexpr int64_t kMinute = 60 * 1000;
// 2026-12-13 10:00:00 (a whole hour) in milliseconds since 1899-12-30.
const int64_t kTen = DateTimeToMSecs(46004.0 + 10.0 / 24.0);

TDateTime At(int64_t minutes, int64_t seconds = 0) { return MSecsToDateTime(kTen + minutes * kMinute + seconds * 1000); }

QColor Pixel(const TSiteInfo& chart, int x, int y) { return chart.Bitmap().pixelColor(x, y); }

} // namespace

TEST(SiteChart, ColourByAnswerAndChosenTimeout)
{
    const struct {
        int TimeoutMs;
        int AnswerMs;
        QColor Colour;
    } cases[] = {
        {1000, 700, TSiteInfo::Green()}, {500, 700, TSiteInfo::Orange()}, {500, 500, TSiteInfo::Green()},
        {2000, -1, TSiteInfo::Red()},    {500, 0, TSiteInfo::Green()},
    };
    for (const auto& c : cases) {
        TSiteInfo chart;
        chart.SetTimeoutMs(c.TimeoutMs);
        chart.SetData(At(5, 30), c.AnswerMs, -1);
        EXPECT_EQ(Pixel(chart, 29 + 5, 16), c.Colour) << c.TimeoutMs << " " << c.AnswerMs;
        EXPECT_EQ(Pixel(chart, 29 + 5, 31), c.Colour);
        EXPECT_EQ(Pixel(chart, 29 + 5, 48), TSiteInfo::Red()); // site 2 did not answer
        EXPECT_EQ(Pixel(chart, 29 + 6, 20), TSiteInfo::Grey());
        EXPECT_EQ(Pixel(chart, 29 + 5, 40), QColor(Qt::white)); // between the strips
    }
}

TEST(SiteChart, StartsAtTheHourAndScrollsAnHourAtMinute480)
{
    TSiteInfo chart;
    EXPECT_EQ(chart.BaseTime(), 0);
    chart.SetData(At(17, 12), 10, 10); // 10:17:12: the chart starts at 10:00
    EXPECT_EQ(DateTimeToMSecs(chart.BaseTime()), kTen);
    EXPECT_EQ(Pixel(chart, 29 + 17, 20), TSiteInfo::Green());
    chart.SetData(At(479), -1, -1); // the last column
    EXPECT_EQ(Pixel(chart, 508, 20), TSiteInfo::Red());

    chart.SetData(At(480), 10, -1); // 18:00: one hour to the left, drawn at 29 + 420
    EXPECT_EQ(DateTimeToMSecs(chart.BaseTime()), kTen + 60 * kMinute);
    EXPECT_EQ(Pixel(chart, 29 + 420, 20), TSiteInfo::Green());
    EXPECT_EQ(Pixel(chart, 29 + 420, 50), TSiteInfo::Red());
    EXPECT_EQ(Pixel(chart, 29 + 419, 20), TSiteInfo::Red()); // 17:59, moved from x 508
    EXPECT_EQ(Pixel(chart, 29 + 421, 20), TSiteInfo::Grey()); // the new hour is empty
    EXPECT_EQ(Pixel(chart, 508, 20), TSiteInfo::Grey());
    EXPECT_EQ(Pixel(chart, 29 + 17, 20), TSiteInfo::Grey()); // 10:17 has gone off the left

    // A gap of many hours starts the chart afresh at the sample's hour window.
    chart.SetData(At(480 + 12 * 60 + 3), 10, 10);
    const int64_t base = DateTimeToMSecs(chart.BaseTime());
    EXPECT_EQ((kTen + (480 + 12 * 60 + 3) * kMinute - base) / kMinute, 420 + 3);
    EXPECT_EQ(Pixel(chart, 29 + 419, 20), TSiteInfo::Grey());

    // A sample before the left edge (the clock went back) draws nothing.
    const QImage before = chart.Bitmap();
    chart.SetData(At(0), -1, -1);
    EXPECT_EQ(chart.Bitmap(), before);
}

TEST(SiteAccess, AnswerTimeOfOneSite)
{
    buttontest::TVersionServer server;
    EXPECT_GE(TAccessThread::AccessTime(server.Url("/site"), 2000), 0);
    EXPECT_GE(TAccessThread::AccessTime(server.Url("/missing"), 2000), 0); // a 404 is an answer
    EXPECT_GE(TAccessThread::AccessTime(server.Url("/moved"), 2000), 0);   // a 302 that can be followed
    EXPECT_EQ(TAccessThread::AccessTime(server.Url("/moved-dead"), 2000), -1);
    EXPECT_EQ(TAccessThread::AccessTime(QStringLiteral("http://127.0.0.1:1/"), 2000), -1);
}

TEST(SiteAccess, ThreadTestsAtOnceAndAtEveryMinuteWhileTheNetworkIsUp)
{
    buttontest::TVersionServer server;
    std::atomic<int64_t> nowMs{kTen + 30 * 1000}; // 10:00:30
    std::atomic<bool> network{true};
    std::atomic<int> told{0};
    TSiteInfo chart;
    chart.SetTimeoutMs(2000);
    TAccessThreadOptions o;
    o.Site1 = server.Url("/site");
    o.Site2 = QStringLiteral("http://127.0.0.1:1/");
    o.TimeoutMs = 2000;
    o.Clock = [&] { return MSecsToDateTime(nowMs.load()); };
    o.NetworkUp = [&] { return network.load(); };
    o.Tested = [&](int count) { told.store(count); };
    TAccessThread thread(chart, o);
    thread.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.load() == 1; }, 5000));
    EXPECT_EQ(Pixel(chart, 29, 20), TSiteInfo::Green());
    EXPECT_EQ(Pixel(chart, 29, 50), TSiteInfo::Red());

    nowMs.store(kTen + 59 * 1000); // still the same minute: no test
    QTest::qWait(100);
    EXPECT_EQ(thread.Count(), 1);
    nowMs.store(kTen + kMinute); // 10:01:00
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.load() == 2; }, 5000));
    EXPECT_EQ(Pixel(chart, 30, 20), TSiteInfo::Green());

    network.store(false);
    nowMs.store(kTen + 5 * kMinute);
    QTest::qWait(200);
    EXPECT_EQ(thread.Count(), 2);
    network.store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.load() == 3; }, 5000));
    EXPECT_EQ(Pixel(chart, 29 + 5, 20), TSiteInfo::Green());

    thread.Stop(); // ends within the network-down wait
    EXPECT_FALSE(thread.Running());
}
