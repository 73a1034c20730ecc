// The monitor control page and the NTP client window, offscreen, with the threads they start
// against the monitor and SNTP stand-ins on loopback.

#include "core/globals.h"
#include "monitor/widgets/km_ctrl_form.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/widgets/ntp_client_form.h"
#include "monitor/site_delays.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/sntp/sntp_server.h"
#include "support/test_support.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

TKMCtrlOptions LoopbackOptions(const TSntpServer& sntp, bool startTimeMonitor)
{
    TKMCtrlOptions o;
    o.StartTimeMonitor = startTimeMonitor;
    o.Servers = {{QStringLiteral("127.0.0.1"), sntp.Port()}};
    return o;
}

// With StartTimeMonitor off, no Tick call asks for another and the time control is never made.
// With it on, the first Tick creates the NTP client and returns true, and the second creates the
// time control and returns false.
TEST(KMCtrl, StartsTheClockFirstAndTheMeasurementOnTheSecondTick)
{
    TSntpServer sntp(0, 0);
    ASSERT_TRUE(sntp.Start());
    {
        // The inner block ends this control's life before the second control, which uses the same
        // SNTP server, is built.
        TKMCtrl ctrl(LoopbackOptions(sntp, false));
        // This first Tick has already made the NTP client, as the next check shows, even though it
        // returns false.
        EXPECT_FALSE(ctrl.Tick()) << "without the time monitor at start: nothing follows";
        EXPECT_NE(ctrl.Ntp(), nullptr);
        EXPECT_FALSE(ctrl.Tick());
        EXPECT_EQ(ctrl.TimeCtrl(), nullptr);
    }
    TKMCtrlOptions o = LoopbackOptions(sntp, true);
    o.UserServer = {QStringLiteral("127.0.0.1"), 9}; // asked first, answers nothing
    TKMCtrl ctrl(o);
    // True here means another Tick is due; the time control is not made until that second call.
    EXPECT_TRUE(ctrl.Tick());
    EXPECT_EQ(ctrl.TimeCtrl(), nullptr);
    EXPECT_FALSE(ctrl.Tick());
    ASSERT_NE(ctrl.TimeCtrl(), nullptr);
    // The time control made by the second Tick measures site 2.
    EXPECT_EQ(ctrl.TimeCtrl()->Site(), 2);
    // Count grows as the NTP client completes queries on its own thread; this waits up to 5 s for
    // the first one.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl.Ntp()->Count() >= 1; }, 5000));
    EXPECT_EQ(ctrl.Ntp()->LastServer(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(ctrl.Ntp()->LastError().isEmpty()) << "the stand-in answered after the user's server did not";
}

// A live monitor server plays the named scenario with fixed delays, and its site records are
// installed globally before the form is built. SetData is then checked row by row, and a real
// measurement on the time thread is followed until its result shows in row 2.
TEST(KMCtrlForm, ShowsRowsCountersClocksAndTheThreadsResults)
{
    TSntpServer sntp(800, 0);
    ASSERT_TRUE(sntp.Start());
    TKmoniOptions ko;
    ko.Delays = {0.3, 0.5, 0.6};
    ko.Jitter = 0;
    QString error;
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    TKmoniServer kmoni(*scenario, ko);
    ASSERT_TRUE(kmoni.Start(&error)) << error.toStdString();
    SetKyoshinSites(kmoni.SiteRecords());

    TKMCtrlForm form(LoopbackOptions(sntp, true));
    form.show();
    EXPECT_EQ(form.RowText(0), QStringLiteral("04.000 0 0 0"));
    // -1500 ms is shown with its sign as "-01.500"; the three counters follow in order.
    form.SetData(1, MSecsToDateTime(-1500), 1, 2, 3);
    EXPECT_EQ(form.RowText(1), QStringLiteral("-01.500 1 2 3"));
    // The first argument is not the row index: 7 lands in row 2.
    form.SetData(7, MSecsToDateTime(2345), 4, 5, 6);
    EXPECT_EQ(form.RowText(2), QStringLiteral("02.345 4 5 6"));
    form.HardClockModified();
    // After HardClockModified the fixed time lag reads 4.0 and is switched off.
    EXPECT_EQ(form.FixedTimelag(), 4.0);
    EXPECT_FALSE(form.FixedTimelagEnabled());

    // The threads' results reach the page through queued calls.
    EXPECT_TRUE(form.Ctrl().Tick());
    EXPECT_FALSE(form.Ctrl().Tick());
    // Waits up to 15 s until the time control has finished at least one measurement and is no
    // longer measuring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Ctrl().TimeCtrl()->Status().Count >= 1 && !form.Ctrl().TimeCtrl()->Status().Measuring; }, 15000));
    // The status reaches the page through a queued call, so the row can lag behind the status;
    // this waits up to 2 s more for row 2's third field to read 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.RowText(2).split(u' ').value(2) == QStringLiteral("1"); }, 2000));
    const TKMTimeStatus s = form.Ctrl().TimeCtrl()->Status();
    EXPECT_TRUE(s.LastOk) << s.LastError.toStdString();
    // Row 2's first field is the global time difference of site 2, formatted as seconds and
    // milliseconds.
    EXPECT_EQ(form.RowText(2).split(u' ').value(0), FormatDateTime(QStringLiteral("ss.zzz"), SiteTimeDiffer(2)));
    form.UpdateClocks();
    // The measurement wrote the global per-site time difference, so it is reset here and later
    // tests do not see it.
    ResetSiteTimeDiffer();
}

TEST(NTPClientForm, MeasuresWithoutSettingTheClock)
{
    TSntpServer sntp(1500, 20);
    ASSERT_TRUE(sntp.Start());
    // The clock offset is read before the window is used, so the final check can prove it never
    // changed.
    const int64_t before = DateTimeToMSecs(ClockOffset());
    TNTPClientForm form;
    form.TryNow(QStringLiteral("127.0.0.1"), QString::number(sntp.Port()));
    // One try writes at least three lines: the result, the round-trip delay and the local clock
    // offset.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Lines().size() >= 3; }, 5000));
    const QStringList lines = form.Lines();
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("OK")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("RoundTripDelay:0.0"))) << lines[1].toStdString();
    ASSERT_TRUE(lines[2].contains(QLatin1String("LocalClockOffset:1."))) << lines[2].toStdString();
    // section(':', -1) takes the text after the last colon, and that value must lie within 0.01 of
    // 1.5.
    EXPECT_NEAR(lines[2].section(u':', -1).toDouble(), 1.5, 0.01);
    EXPECT_EQ(DateTimeToMSecs(ClockOffset()), before) << "the window only measures";

    // A port that is not a number fails before TryNow returns, so the NG line is checked without
    // waiting.
    form.TryNow(QStringLiteral("127.0.0.1"), QStringLiteral("none"));
    EXPECT_TRUE(form.Lines().value(3).endsWith(QLatin1String("NG")));
    // With the first argument true the client is started and stays active; with it false, the
    // second call stops it. Each change writes its own line.
    form.RestartNow(true, QStringLiteral("127.0.0.1"), 1, QString::number(sntp.Port()));
    EXPECT_TRUE(form.IsActive());
    EXPECT_TRUE(form.Lines().last().endsWith(QLatin1String("NTP Client START")));
    form.RestartNow(false, QString(), 1, QString());
    EXPECT_TRUE(form.Lines().last().endsWith(QLatin1String("NTP Client STOP")));
    EXPECT_FALSE(form.OffsetText().isEmpty());
}

} // namespace
