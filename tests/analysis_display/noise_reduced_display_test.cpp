// The noise-reduced display in the program, against the monitor stand-in on loopback: the
// main display and the analysis window made by the window table and linked by the main
// window; while "NR" is on and the detector runs, the display's own acceleration thread is
// off and the detector's lists (acmap_s_C, only the reacting stations coloured) are drawn;
// switching "NR" off, rewinding the time slider, another image kind or stopping the detector
// gives the display its own fetch back at once.

#include "analysis/widgets/kyoshin_analyze_form.h"
#include "app/app_test_support.h"
#include "app/window_table.h"
#include "display/widgets/simulation_form.h"
#include "fetch/fetch_test_support.h"
#include "monitor/scale_palette.h"

#include <QCheckBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace apptest;
using namespace fetchtest;

namespace {

const QByteArray kSettings = "[MainForm]\nSNMonitor=0\n"
                             "[Kyoshin]\nTimeOut=800\nWaitTime=1\nEEWSource=0\n"
                             "[SimulationForm]\nNoiseReduction=1\n";

std::vector<TWindowEntry> DisplayAndAnalysis()
{
    std::vector<TWindowEntry> order;
    for (const TWindowEntry& e : WindowCreationOrder())
        if (e.Id == TWindowId::SimulationForm || e.Id == TWindowId::KMAnalyzeForm)
            order.push_back(e);
    return order;
}

// The share of the station dots in view (away from the time box and the legend) that have
// the colour of scale 0 on the base layer.
double ShareOfScaleZero(const TSimulationForm& display)
{
    const QRgb zero = TColorToQRgb(ScaleColorTable[0]) | 0xFF000000u;
    const TFrameComposer& composer = display.Composer();
    const QImage& base = composer.Base();
    const TSimMap& map = composer.Map();
    int inView = 0, zeroDots = 0;
    for (const TKyoshinRec& r : display.StationList()) {
        const int x = r.DispSpot.X * map.Mag() - map.Offset_X, y = r.DispSpot.Y * map.Mag() - map.Offset_Y;
        if (x <= 1 || x >= base.width() || y <= 50 || y >= base.height() - 60)
            continue;
        ++inView;
        zeroDots += (base.pixel(x - 1, y - 1) | 0xFF000000u) == zero;
    }
    return inView > 100 ? double(zeroDots) / inView : 0;
}

} // namespace

TEST(NoiseReducedDisplay, TheDetectorsListsReplaceTheDisplaysOwnFetchWhileNROn)
{
    TMainFormFixture f;
    f.WriteSettings(kSettings);
    TSeismoraMainForm& form = f.Create();
    // The sites are the stand-in's (after the main window read its own site file).
    std::unique_ptr<TKmoniServer> server = StartKmoni(-40);
    for (int site = 0; site < 3; ++site)
        SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((kDelays[site] + kJitter) * 1000)));
    TAppWindows windows;
    TWindowContext context{form.Settings(), form};
    windows.CreateAll(context, DisplayAndAnalysis());
    form.SetWindows(&windows);
    auto* display = dynamic_cast<TSimulationForm*>(windows.Widget(TWindowId::SimulationForm));
    auto* analysis = dynamic_cast<TKyoshinAnalyzeForm*>(windows.Widget(TWindowId::KMAnalyzeForm));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(analysis, nullptr);
    auto* nr = ButtonByText<QCheckBox>(display, QStringLiteral("NR"));
    ASSERT_NE(nr, nullptr);
    ASSERT_TRUE(nr->isChecked()) << "read from the settings";
    const TFrameComposer& composer = display->Composer();
    auto waitForKind = [&](TKyoshinKind kind, TDateTime after) {
        return QTest::qWaitFor([&] { return composer.BaseWithStations() && composer.BaseListKind() == kind && composer.BaseListTime() > after; },
                               15000);
    };

    // "NR" is on but the detector does not run: the display fetches its own pictures.
    display->OpenByUser();
    display->KyoshinStart(kmUser);
    ASSERT_NE(display->KyoshinA(), nullptr);
    EXPECT_FALSE(display->NoiseReducedShown());
    EXPECT_TRUE(display->KyoshinA()->IsEnabled());
    ASSERT_TRUE(waitForKind(acmap_s, 0)) << "kind " << composer.BaseListKind();

    // The detector starts: thread A goes off, thread B (the place and the overlay) stays on,
    // and the detector's lists are drawn, one per second.
    analysis->StartMonitor();
    ASSERT_TRUE(analysis->Running());
    EXPECT_TRUE(display->NoiseReducedShown());
    EXPECT_FALSE(display->KyoshinA()->IsEnabled());
    EXPECT_TRUE(display->KyoshinB()->IsEnabled());
    ASSERT_TRUE(waitForKind(acmap_s_C, composer.BaseListTime()));
    const int64_t ownSuccesses = display->KyoshinA()->Stats().Successes;
    const TDateTime first = composer.BaseListTime();
    ASSERT_TRUE(waitForKind(acmap_s_C, first)) << "a second list of the detector";
    ASSERT_TRUE(waitForKind(acmap_s_C, composer.BaseListTime())) << "and a third";
    EXPECT_LE(display->KyoshinA()->Stats().Successes, ownSuccesses + 1) << "thread A fetched on (beyond a cycle in flight)";
    // Non-reacting stations carry NRScale 0: most dots in view have the colour of scale 0.
    EXPECT_GT(ShareOfScaleZero(*display), 0.6);

    // "NR" off: the display's own thread at once, its own pictures again.
    nr->click();
    EXPECT_FALSE(display->NoiseReducedShown());
    EXPECT_TRUE(display->KyoshinA()->IsEnabled());
    ASSERT_TRUE(waitForKind(acmap_s, composer.BaseListTime()));

    // On again: shared. A rewound time slider or another kind takes the sharing away while it lasts.
    nr->click();
    EXPECT_TRUE(display->NoiseReducedShown());
    EXPECT_FALSE(display->KyoshinA()->IsEnabled());
    display->SetKyoshinRewind(MSecsToDateTime(30000));
    EXPECT_FALSE(display->NoiseReducedShown());
    EXPECT_TRUE(display->KyoshinA()->IsEnabled());
    display->SetKyoshinRewind(0);
    EXPECT_TRUE(display->NoiseReducedShown());
    display->SetKyoshinKind(jma_s);
    EXPECT_FALSE(display->NoiseReducedShown());
    EXPECT_TRUE(display->KyoshinA()->IsEnabled());
    display->SetKyoshinKind(acmap_s);
    EXPECT_TRUE(display->NoiseReducedShown());
    ASSERT_TRUE(waitForKind(acmap_s_C, composer.BaseListTime()));

    // The detector stops: the display's own fetch again.
    analysis->StopMonitor();
    EXPECT_FALSE(display->NoiseReducedShown());
    EXPECT_TRUE(display->KyoshinA()->IsEnabled());
    ASSERT_TRUE(waitForKind(acmap_s, composer.BaseListTime()));

    // The strong-motion display stops: nothing is shared and thread A stays off, even with
    // the detector running.
    analysis->StartMonitor();
    display->KyoshinStop(kmAll);
    EXPECT_FALSE(display->NoiseReducedShown());
    EXPECT_FALSE(display->KyoshinA()->IsEnabled());
    analysis->StopMonitor();
    form.SetWindows(nullptr);
    windows.DestroyAll();
    server.reset();
    ResetSiteTimeDiffer();
}
