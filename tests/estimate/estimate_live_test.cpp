// The three value threads against the monitor stand-in on loopback during a scenario's
// report: the estimate, real-time and arrival rows fill, and clear after the report when the
// estimate pictures stop (eleven failed cycles, not ten). No list is lost on any path.

#include "fetch/fetch_test_support.h"

#include "analysis/arrival_time.h"
#include "analysis/est_shindo_hub.h"
#include "core/globals.h"
#include "monitor/kyoshin_fetch.h"
#include "platform/http.h"

#include <QCoreApplication>
#include <algorithm>
#include <QTest>
#include <gtest/gtest.h>

using namespace fetchtest;

namespace {

int Filled(const TEstShindoModel& m, uint8_t TPrefRec::*field)
{
    int n = 0;
    for (const TPrefRec& r : m.Rows())
        n += r.*field > 0;
    return n;
}

int WithArrival(const TEstShindoModel& m)
{
    int n = 0;
    for (const TPrefRec& r : m.Rows())
        n += r.ArrivalTime > 0;
    return n;
}

} // namespace

TEST(EstimateLive, RowsFillDuringTheReportAndClearAfterIt)
{
    // The report was received ten seconds ago: estimates are published now.
    std::unique_ptr<TKmoniServer> server = StartKmoni(-40);
    for (int site = 0; site < 3; ++site)
        SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((kDelays[site] + kJitter) * 1000)));
    TKyoshinListQueue stationPool;
    const TKyoshinListSet set = PrepareKyoshinQueue2(TPos{480, 485}, stationPool);
    ASSERT_TRUE(set.Loaded);
    auto first = stationPool.Pop();
    const TKyoshinList stations = *first;
    stationPool.Push(std::move(first));
    const std::size_t poolSize = stationPool.Count();

    std::atomic<bool> reportShown{true};
    TEstShindoHubOptions o;
    o.Est.TimeOut = 1000;
    o.ReportShown = [&reportShown] { return reportShown.load(); };
    auto hub = std::make_unique<TEstShindoHub>(o, stationPool, stations);
    hub->SetVisible(true);

    TKyoshinFetchSettings f;
    f.TimeOut = 1000;
    auto jmaB = std::make_unique<TKyoshin>(jma_s_B, f, stations, stationPool);
    jmaB->AddTarget(&hub->Feed());
    jmaB->SetEnabled(true);
    jmaB->Start();

    ASSERT_TRUE(hub->StartMonitoring());
    EXPECT_TRUE(EEWMonitorOn());
    const TScenarioQuake& quake = server->Scenario().Quakes.front();
    SetArrivalInput(TArrivalInput{quake.Lon, quake.Lat, quake.Depth, quake.OriginTime});

    const TEstShindoModel& model = hub->Model();
    const bool filled = QTest::qWaitFor([&] {
        hub->Tick(CorrectedNow(), true);
        return Filled(model, &TPrefRec::EstShindo) > 10 && Filled(model, &TPrefRec::MaxRealShindo) > 3 && WithArrival(model) == 50;
    }, 15000);
    ASSERT_TRUE(filled) << "est " << Filled(model, &TPrefRec::EstShindo) << " real " << Filled(model, &TPrefRec::MaxRealShindo)
                        << " arrival " << WithArrival(model) << " cycles " << hub->Est()->Stats().Cycles;
    EXPECT_TRUE(EstShindoLive());
    EXPECT_TRUE(hub->Feed().Wanted());
    EXPECT_GT(hub->Count(), 0);
    EXPECT_GT(hub->HitCount(), 0);
    // Near the epicentre first: Miyagi's estimate is among the highest, and the order holds.
    const TPrefList& rows = model.Rows();
    EXPECT_GE(model.RowOf(22), 0);
    EXPECT_LT(model.RowOf(22), 8);
    EXPECT_GE(rows[0].EstShindo, rows[10].EstShindo);
    const TPrefRec& miyagi = rows[std::size_t(model.RowOf(22))];
    EXPECT_GT(miyagi.Distance, 150);
    EXPECT_LT(miyagi.Distance, 250);
    EXPECT_GT(miyagi.ArrivalTime, quake.OriginTime);

    // The report is over: monitoring ends, then the pictures are gone from the server.
    jmaB.reset();
    hub->StopMonitoring();
    EXPECT_FALSE(EEWMonitorOn());
    ASSERT_TRUE(EstShindoLive());

    // Eleven cycles without a picture (404: seconds the server has not published) clear the
    // rows at the next tick; ten do not.
    TPrefListQueue prefPool, results;
    prefPool.Push(std::make_unique<TPrefList>(MakeEstPrefList()));
    TEstShindoLinks links;
    links.Window = hub.get();
    links.StationPool = &stationPool;
    links.Stations = stations;
    links.PrefPool = &prefPool;
    links.Results = &results;
    TEstShindoOptions quick;
    quick.RetryWaitMs = 10; // each second's three requests a few ms apart
    TEstShindo est(quick, links);
    THttpClient http;
    server->ClearRequests();
    const TDateTime future = CorrectedNow() + 3600.0 / 86400.0;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(est.DoMainJob(http, future + i / 86400.0));
    hub->Tick(CorrectedNow(), true);
    EXPECT_TRUE(EstShindoLive());
    EXPECT_GT(Filled(model, &TPrefRec::EstShindo), 10);
    EXPECT_FALSE(est.DoMainJob(http, future + 10 / 86400.0));
    EXPECT_FALSE(EstShindoLive());
    hub->Tick(CorrectedNow(), true);
    EXPECT_EQ(Filled(model, &TPrefRec::EstShindo), 0);
    EXPECT_EQ(Filled(model, &TPrefRec::RealShindo), 0);
    EXPECT_EQ(Filled(model, &TPrefRec::MaxRealShindo), 0);
    EXPECT_EQ(est.Stats().Misses, 11);
    // Each missing second was asked for three times, never more.
    const auto requests = server->Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const TKmoniRequest& r) { return r.Path.contains(QLatin1String("EstShindoImg")); }), 33);

    // Every list is back in its pool.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(hub->EstPrefPool().Count(), std::size_t(EstPrefPoolSize));
    EXPECT_EQ(prefPool.Count(), 1u);
    hub.reset();
    EXPECT_GE(stationPool.Count(), poolSize);
    SetEstShindoLive(false);
    ResetSiteTimeDiffer();
}
