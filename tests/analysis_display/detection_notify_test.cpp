// Detection episodes as the desktop's notifications in the program: the analysis window made
// by the window table, its episodes reaching the main window's notifier (a recording
// notification service on the real session bus), the notification's action opening the main
// display, and the setting "Notification/Enabled".

#include "analysis/detect_fixture.h"
#include "analysis/km_notifications.h"
#include "analysis/widgets/kyoshin_analyze_form.h"
#include "app/app_test_support.h"
#include "app/window_table.h"
#include "display/widgets/simulation_form.h"
#include "notify/notify_peer.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace apptest;
using detecttest::At;

namespace {

using ProgramNotifications = DesktopNotifications;

// One picture at second s: Nagano's first 13 stations read `value`, the others nothing.
void Picture(TKyoshinAnalyzeForm& analysis, int s, uint8_t value)
{
    TKyoshinList list = detecttest::ShippedStations();
    const std::vector<int> nagano = detecttest::StationsOf(42);
    for (auto& r : list) {
        r.Scale = 255;
        r.Time = At(s);
    }
    for (std::size_t i = 0; i < 13; ++i)
        list[std::size_t(nagano[i])].Scale = value;
    analysis.Tick(At(s));
    analysis.Feed(list, At(s));
}

} // namespace

TEST_F(ProgramNotifications, ADetectionEpisodeIsShownClosedAndOpensTheDisplay)
{
    TMainFormFixture f;
    f.WriteSettings("[MainForm]\nSNMonitor=0\n[Kyoshin]\nEEWSource=0\n[KMMonitor]\nNeighbourDetect=0\n");
    TSeismoraMainForm& form = f.Create();
    TAppWindows& windows = f.CreateWindows({TWindowId::SimulationForm, TWindowId::KMAnalyzeForm});
    auto* display = dynamic_cast<TSimulationForm*>(windows.Widget(TWindowId::SimulationForm));
    auto* analysis = dynamic_cast<TKyoshinAnalyzeForm*>(windows.Widget(TWindowId::KMAnalyzeForm));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(analysis, nullptr);
    ASSERT_NE(form.DetectionNotifications(), nullptr);
    EXPECT_FALSE(display->isVisible());

    for (int s = 0; s < 40; ++s)
        Picture(*analysis, s, 0);
    Picture(*analysis, 40, 45);
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(m_fake.Calls[0].Summary, QStringLiteral("地震検出 長野県"));
    ASSERT_TRUE(form.DetectionNotifications()->OpenKey());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Notifier()->IdOf(*form.DetectionNotifications()->OpenKey()).has_value(); }, 3000));

    // A click on it opens the main display.
    EmitFromService("ActionInvoked", {QVariant::fromValue(m_fake.Calls[0].Id), QStringLiteral("default")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return display->isVisible(); }, 3000));

    // The episode closes: so does its notification.
    for (int s = 41; s < 75; ++s)
        Picture(*analysis, s, 0);
    ASSERT_TRUE(WaitClosed(1));
    EXPECT_EQ(m_fake.Closed[0], m_fake.Calls[0].Id);

    // With the setting off, the next episode shows nothing.
    form.Settings().Notification.Enabled = false;
    const std::size_t calls = m_fake.Calls.size();
    for (int s = 75; s < 110; ++s)
        Picture(*analysis, s, s == 80 ? 45 : 0);
    QTest::qWait(100);
    EXPECT_EQ(m_fake.Calls.size(), calls);
    form.SetWindows(nullptr);
}
