// What the display reads of an event: panel texts, marks and the accuracy box, from the real
// event engine driven in virtual time.

#include "core/datetime.h"
#include "core/globals.h"
#include "display/report_view.h"
#include "support/eew_report.h"
#include "warning/eq_ctrl.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace displaytest;

namespace {
// 2011/03/11 14:m:s.
TDateTime At(int m, int s) { return displaytest::At(14, m, s); }

// The earthquake as another reading gives it: the texts below are these values.
TSokuhoRec Report(int ho, TKState state = ksNormal)
{
    // Report number ho of event 20110311144640, received at 14:46:48; origin 14:46:16, with the
    // values the panel texts below are checked against.
    TSokuhoRec r = displaytest::Report("20110311144640", ho, false, At(46, 48));
    r.State = state;
    r.OccurTime = At(46, 16);
    r.Magnitude = C("7.6");
    r.Depth = C("24.9");
    r.Shindo = C("4.8");
    r.PWave = 52.3;
    r.SWave = 89.1;
    r.DataAccuracy = QStringLiteral("66444");
    return r;
}

class ReportView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctrl.SetCurrentPlace(TPosReal{C("139.6917"), C("35.6894")});
    }
    // The report is fed in and a tick is run at the same time, so the event's view is up to date
    // before it is looked up by ID.
    const TEQView& Take(const TSokuhoRec& rec, TDateTime now)
    {
        ctrl.OnReport(rec, now);
        ctrl.Tick(now);
        return *static_cast<const TEQCtrlView&>(ctrl).FindEQ(rec.ID);
    }
    IEqObserver none;
    TEQCtrl ctrl{none};
};
} // namespace

TEST_F(ReportView, PanelTextsOfAReport)
{
    // P is 52.3 s after 14:46:16, so 14:47:08.3, and S is 89.1 s after, so 14:47:45.1; at 14:47:00
    // the panel shows 8 and 45 s.
    const TEQView& eq = Take(Report(1), At(46, 48));
    const TReportPanelTexts t = PanelTexts(eq, At(47, 0), false);
    EXPECT_EQ(t.OccurTime, QStringLiteral("2011/03/11 14:46:16"));
    // A depth of 24.9 is shown without its fraction, as "24 km".
    EXPECT_EQ(t.Depth, QStringLiteral("24 km"));
    EXPECT_EQ(t.Magnitude, QStringLiteral("7.6"));
    EXPECT_EQ(t.Shindo, QStringLiteral("4.8"));
    // With the last argument true, 4.8 is shown as the class "5弱" rather than the number.
    EXPECT_EQ(PanelTexts(eq, At(47, 0), true).Shindo, QStringLiteral("5弱"));
    EXPECT_TRUE(t.ShindoBack.isValid());
    EXPECT_EQ(t.PWave, QStringLiteral("8"));  // P at 14:47:08.3
    EXPECT_EQ(t.SWave, QStringLiteral("45")); // S at 14:47:45.1
    EXPECT_EQ(t.Alarm, QStringLiteral("計算結果: 正常"));
    EXPECT_EQ(t.Accuracy, QStringLiteral("66444グリッドサーチ法"));
    EXPECT_TRUE(t.Area.isEmpty()); // no epicentre name yet
    EXPECT_TRUE(t.CloseCount.startsWith(QStringLiteral("Sokuho: ")));
    // Once the S time has passed, the countdown shows "0".
    EXPECT_EQ(PanelTexts(eq, At(48, 0), false).SWave, QStringLiteral("0"));

    TEpiCenterRec name;
    name.ID = QStringLiteral("20110311144640");
    name.Code = QStringLiteral("288");
    name.Name = QStringLiteral("三陸沖");
    name.MaxShindo = QStringLiteral("7");
    name.ECType = ectKMEEW;
    name.Enabeled = true;
    // After the epicentre name arrives, Area shows the name followed by its code in brackets.
    ctrl.EpiCenterReceived(name, At(46, 50));
    const TReportPanelTexts named = PanelTexts(eq, At(47, 0), false);
    EXPECT_EQ(named.Area, QStringLiteral("三陸沖(288)"));
    EXPECT_EQ(named.MaxShindo, QStringLiteral("7"));
}

TEST_F(ReportView, WarningAreasAndCancellation)
{
    TSokuhoRec warning = Report(1, ksAlarm);
    warning.AlarmedAreas = QStringLiteral("999");
    const TEQView& eq = Take(warning, At(46, 48));
    // With areas set, a warning's alarm text starts with "警報: ".
    EXPECT_TRUE(PanelTexts(eq, At(46, 49), false).Alarm.startsWith(QStringLiteral("警報: ")));

    const TEventMarks live = MarksOf(eq, At(47, 0));
    EXPECT_TRUE(live.DrawCircles);
    EXPECT_GT(live.SRadius, 0);
    // While the event is live, both circles are drawn and the S radius is smaller than the P
    // radius.
    EXPECT_LT(live.SRadius, live.PRadius);

    TSokuhoRec cancel = Report(2, ksCanceled);
    // Report 2 cancels the event: both countdowns go to zero, and the marks are flagged cancelled
    // with no circles.
    const TEQView& cancelled = Take(cancel, At(46, 50));
    const TReportPanelTexts t = PanelTexts(cancelled, At(46, 51), false);
    EXPECT_EQ(t.PWave, QStringLiteral("0"));
    EXPECT_EQ(t.SWave, QStringLiteral("0"));
    const TEventMarks marks = MarksOf(cancelled, At(47, 0));
    EXPECT_TRUE(marks.Canceled);
    EXPECT_FALSE(marks.DrawCircles);
}

TEST(AccuracyBox, DigitsLightTheirBoxes)
{
    QImage box(kAccuracyBoxSize, QImage::Format_RGB32);
    const QColor face(240, 240, 240);
    // Text of only two characters leaves the box showing the face colour.
    DrawAccuracyBox(box, QStringLiteral("24"), face); // two characters: the face alone
    EXPECT_EQ(box.pixel(40, 9), face.rgb());
    // Each of the first three digits lights that many boxes in its row, 5 → boxes 0-4 with box 4
    // orange, 2 → boxes 0-1, 1 → box 0; the next box is silver. Boxes are sampled 6 px apart from
    // x = 33.
    DrawAccuracyBox(box, QStringLiteral("521グリッドサーチ法"), face);
    auto at = [&](int row, int i) { return QColor(box.pixel(33 + 6 * i, row == 0 ? 9 : row == 1 ? 28 : 47)); };
    const QColor silver(192, 192, 192), orange(252, 190, 48);
    EXPECT_EQ(at(0, 0), QColor(Qt::blue));
    EXPECT_EQ(at(0, 4), orange);
    EXPECT_EQ(at(0, 5), silver);
    EXPECT_EQ(at(1, 1), QColor(Qt::blue));
    EXPECT_EQ(at(1, 2), silver);
    EXPECT_EQ(at(2, 0), QColor(Qt::blue));
    EXPECT_EQ(at(2, 1), silver);
    EXPECT_EQ(at(2, 6), face); // six boxes in the last row
}

TEST(YuyoText, WholeSecondsLeft)
{
    // Only whole seconds count: 10.999 s left still shows "10"; a target equal to now, or a target
    // of 0, shows "0".
    EXPECT_EQ(YuyoText(At(47, 10), At(47, 0)), QStringLiteral("10"));
    EXPECT_EQ(YuyoText(MSecsToDateTime(DateTimeToMSecs(At(47, 10)) + 999), At(47, 0)), QStringLiteral("10"));
    EXPECT_EQ(YuyoText(At(47, 0), At(47, 0)), QStringLiteral("0"));
    EXPECT_EQ(YuyoText(0, At(47, 0)), QStringLiteral("0"));
}
