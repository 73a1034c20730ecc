// TFormPos on a fake screen list: two monitors side by side, the primary with a panel
// along its top.

#include "core/form_pos.h"

#include <gtest/gtest.h>

namespace {

const QList<TScreenInfo> kTwoScreens = {
    {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)},
};

TEST(FormPos, MonitorsAndDesktop)
{
    const TFormPos pos(kTwoScreens);
    EXPECT_EQ(pos.MonitorCount(), 2);
    EXPECT_TRUE(pos.MultiMonitor());
    EXPECT_EQ(pos.Desktop(), QRect(0, 0, 3200, 1080));
    EXPECT_EQ(pos.GetMonitorItem(1), QRect(1920, 0, 1280, 1024));
    EXPECT_TRUE(pos.GetMonitorItem(2).isNull());
    EXPECT_FALSE(TFormPos(kTwoScreens.mid(0, 1)).MultiMonitor());
}

TEST(FormPos, CurrentMonitorIsTheOneSharingTheLargestArea)
{
    const TFormPos pos(kTwoScreens);
    struct Case {
        QRect form;
        int monitor;
    };
    for (const Case& c : {Case{QRect(100, 100, 400, 300), 0}, Case{QRect(1800, 100, 400, 300), 1},
                          Case{QRect(1700, 100, 400, 300), 0}, Case{QRect(5000, 100, 400, 300), -1},
                          Case{QRect(100, -400, 400, 300), -1}}) {
        SCOPED_TRACE(c.form.x());
        EXPECT_EQ(pos.CurrentMonitor(c.form), c.monitor);
    }
}

TEST(FormPos, SnapsToWorkAreaEdgesWithinTheBuffer)
{
    const TFormPos pos(kTwoScreens);
    const QRect form(500, 500, 300, 200);
    struct Case {
        int x, y, snappedX, snappedY;
    };
    for (const Case& c : {
             Case{10, 500, 0, 500},      // 10 px from the left edge: snaps
             Case{20, 500, 20, 500},     // 20 px: stays
             Case{500, 40, 500, 32},     // below the panel: snaps to the work area's top
             Case{1610, 500, 1620, 500}, // right edge: 1920 - 300
             Case{500, 875, 500, 880},   // bottom edge: 1080 - 200
             Case{-15, 28, 0, 32},       // both at once
         }) {
        SCOPED_TRACE(c.x * 10000 + c.y);
        int x = c.x, y = c.y;
        pos.SnapScreen(form, x, y);
        EXPECT_EQ(x, c.snappedX);
        EXPECT_EQ(y, c.snappedY);
    }
}

TEST(FormPos, SnappingAccountsForInvisibleFramesAndTheBufferSize)
{
    TFormPos pos(kTwoScreens, QMargins(-2, 0, -2, -1));
    const QRect form(1930, 100, 300, 200);
    int x = 1932, y = 5;
    pos.SnapScreen(form, x, y); // outer x' = 1934 -> 1920, so x = 1918
    EXPECT_EQ(x, 1918);
    EXPECT_EQ(y, 0);

    pos.SetSnapBuffer(4);
    x = 1932, y = 5;
    pos.SnapScreen(form, x, y);
    EXPECT_EQ(x, 1932);
    EXPECT_EQ(y, 5);

    int offX = 9000, offY = 9000; // a window on no monitor is left alone
    pos.SnapScreen(QRect(9000, 9000, 10, 10), offX, offY);
    EXPECT_EQ(offX, 9000);
}

TEST(FormPos, CheckBoundsRectBringsBackAWindowWhoseTitleIsOffScreen)
{
    const TFormPos pos(kTwoScreens);
    struct Case {
        QRect form;
        bool onScreen;
    };
    for (const Case& c : {
             Case{QRect(100, 100, 400, 300), true},
             Case{QRect(3200 - 40, 500, 400, 300), false},  // 90 % of the strip outside
             Case{QRect(3200 - 80, 500, 400, 300), false},  // exactly 20 %: still moved
             Case{QRect(3200 - 120, 500, 400, 300), true},  // 30 % on screen
             Case{QRect(2500, 1030, 400, 300), false},      // below the second monitor
             Case{QRect(100, -20, 400, 300), false},        // only 4 of 24 strip rows on screen
         }) {
        SCOPED_TRACE(c.form.x() * 10000 + c.form.y());
        QRect form = c.form;
        EXPECT_EQ(pos.CheckBoundsRect(form, true), c.onScreen);
        EXPECT_EQ(form.topLeft(), c.onScreen ? c.form.topLeft() : QPoint(0, 0));
        EXPECT_EQ(form.size(), c.form.size());
    }
    QRect lost(9000, 9000, 100, 100);
    EXPECT_FALSE(pos.CheckBoundsRect(lost, false));
    EXPECT_EQ(lost.topLeft(), QPoint(9000, 9000)); // the check is off
}

TEST(FormPos, OrdinalWords)
{
    EXPECT_EQ(TFormPos::GetMonitorStr(0), "primary");
    EXPECT_EQ(TFormPos::GetMonitorStr(3), "quaternary");
    EXPECT_EQ(TFormPos::GetMonitorStr(9), "denary");
    EXPECT_EQ(TFormPos::GetMonitorStr(10), "10th");
    EXPECT_EQ(TFormPos::GetMonitorStr(-1), "-1th");
}

TEST(FormPos, ReadsTheApplicationsScreensAndTheSystem)
{
    const TFormPos pos; // the offscreen platform has one screen
    EXPECT_GE(pos.MonitorCount(), 1);
    EXPECT_EQ(pos.CurrentMonitor(pos.GetMonitorItem(0)), 0);

    const TOSVersionInfo os = TOSVersionInfo::Create();
    EXPECT_FALSE(os.FProductName.isEmpty());
    EXPECT_FALSE(os.FCurrentBuild.isEmpty());
}

} // namespace
