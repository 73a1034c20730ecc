// The main display and the estimated-intensity window together, in virtual time: a report
// pops the display up and shows the window for the event (while monitoring) and hands its
// epicentre to the arrival times; the end of the event hides the window unless the user
// opened it.

#include "analysis/arrival_time.h"
#include "analysis/widgets/est_shindo_form.h"
#include "display/widgets/simulation_form.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "support/display_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace displaytest;

namespace {

// The event's report number `ho`.
TSokuhoRec Report(int ho, bool last, TDateTime issued) { return displaytest::Report("20110311144640", ho, last, issued); }

class EstimateWithDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUserPlaceTokyo();
        SetEEWMonitorOn(false);
        SetArrivalCalcRequest(false);
        display = std::make_unique<TSimulationForm>(settings);
        display->Clock = [this] { return now; };
        TEstShindoHubOptions o;
        est = std::make_unique<TEstShindoForm>(settings.EstShindoForm, o, display->KyoshinListPool(), TKyoshinList{});
        est->Clock = [this] { return now; };
        display->AddJmaBTarget(&est->Feed());
        display->AddEqObserver(&est->ArrivalFeed());
        display->SetEstShindoWindow(est.get());
    }
    void TearDown() override
    {
        display->Shutdown();
        est.reset();
        display.reset();
        SetEEWMonitorOn(false);
        SetArrivalCalcRequest(false);
    }
    void Deliver(const TSokuhoRec& rec) { DeliverToDisplay(*display, rec); }
    void RunUntil(TDateTime until) { RunDisplayUntil(*display, now, until, /*animate=*/false); }

    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    std::unique_ptr<TSimulationForm> display;
    std::unique_ptr<TEstShindoForm> est;
    TDateTime now = At(14, 46, 48);
};

} // namespace

TEST_F(EstimateWithDisplay, TheEventShowsAndHidesTheWindowAndFeedsTheArrivalTimes)
{
    SetEEWMonitorOn(true); // the window's monitoring button is down
    Deliver(Report(1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    ASSERT_TRUE(display->isVisible());
    EXPECT_TRUE(est->isVisible());
    EXPECT_FALSE(est->ShownByUser());
    ASSERT_TRUE(ArrivalCalcRequest());
    const TArrivalInput in = ArrivalInput();
    EXPECT_DOUBLE_EQ(in.Longitude, 142.9);
    EXPECT_DOUBLE_EQ(in.Latitude, 38.1);
    EXPECT_DOUBLE_EQ(in.Depth, 10);
    EXPECT_EQ(in.OccurTime, At(14, 46, 40));

    // The final report and the close countdown end the event: the window goes with it.
    Deliver(Report(2, true, At(14, 46, 50)));
    RunUntil(At(14, 47, 30));
    EXPECT_FALSE(display->isVisible());
    EXPECT_FALSE(est->isVisible());
}

TEST_F(EstimateWithDisplay, NotShownWithoutMonitoringAndKeptWhenOpenedByTheUser)
{
    Deliver(Report(1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    ASSERT_TRUE(display->isVisible());
    EXPECT_FALSE(est->isVisible());
    est->OpenByUser();
    Deliver(Report(2, true, At(14, 46, 50)));
    RunUntil(At(14, 47, 30));
    EXPECT_FALSE(display->isVisible());
    EXPECT_TRUE(est->isVisible());
}
