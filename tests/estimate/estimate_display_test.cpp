// The main display and the estimated-intensity window together, in virtual time: a report
// pops the display up and shows the window for the event (while monitoring) and hands its
// epicentre to the arrival times; the end of the event hides the window unless the user
// opened it.

#include "analysis/arrival_time.h"
#include "analysis/widgets/est_shindo_form.h"
#include "display/widgets/simulation_form.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

Currency C(const char* s) { return *Currency::Parse(QString::fromLatin1(s)); }

TDateTime At(int h, int m, int s)
{
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{2011, 3, 11, h, m, s, 0}, t);
    return t;
}

TSokuhoRec Report(int ho, bool last, TDateTime issued)
{
    TSokuhoRec r;
    r.AppType = apExpress;
    r.ID = QStringLiteral("20110311144640");
    r.Ho = ho;
    r.Last = last;
    r.ReceivedTime = r.SendTime = issued;
    r.OccurTime = At(14, 46, 40);
    r.Ido = C("38.1");
    r.Keido = C("142.9");
    r.Magnitude = C("7.9");
    r.Depth = C("10");
    r.Shindo = C("5.2");
    r.PWave = 30;
    r.SWave = 55;
    r.DataAccuracy = QStringLiteral("33311");
    return r;
}

class EstimateWithDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        TUserPlace place;
        place.Pos = TPosReal{C("139.6917"), C("35.6894")};
        place.AreaCode = QStringLiteral("350");
        SetUserPlace(place);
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
    void Deliver(const TSokuhoRec& rec)
    {
        auto r = display->SokuhoChannel().SokuhoRecPool.Take();
        *r = rec;
        display->SokuhoChannel().SokuhoQueue.Push(std::move(r));
        PostMessage(display.get(), SimulationMsg::DataReceived);
        QCoreApplication::sendPostedEvents();
    }
    void RunUntil(TDateTime until)
    {
        while (now < until) {
            now = MSecsToDateTime(DateTimeToMSecs(now) + 100);
            display->StateTick(now);
            QCoreApplication::sendPostedEvents();
        }
    }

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
