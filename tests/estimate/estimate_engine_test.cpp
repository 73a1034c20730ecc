// The estimated-intensity engines without threads or network: the prefecture list, the
// highest scale per prefecture, the live flag and its clear, the window's rows, the arrival
// times against the travel-speed table, and the hub's handling of lists while monitoring is
// off or the monitor is of version 2.

#include "analysis/arrival_time.h"
#include "analysis/est_shindo.h"
#include "analysis/est_shindo_hub.h"
#include "analysis/est_shindo_model.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "platform/messages.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TKyoshinRec Station(int index, int pref, uint8_t scale)
{
    TKyoshinRec r;
    r.Index = index;
    r.PrefCode = pref;
    r.Scale = r.NRScale = scale;
    return r;
}

TDateTime At(int h, int m, int s, int ms = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({2024, 5, 1, h, m, s, ms}, t));
    return t;
}

void ResetFlags()
{
    SetEEWMonitorOn(false);
    SetEstShindoLive(false);
    SetEstShindoClearRequest(false);
    SetEstShindoRatio(0);
}

class EstimateEngine : public ::testing::Test {
protected:
    void SetUp() override { ResetFlags(); }
    void TearDown() override { ResetFlags(); }
};

} // namespace

TEST_F(EstimateEngine, PrefectureListHasFiftyRowsInCodeOrderWithoutTheIslands)
{
    const TPrefList list = MakeEstPrefList();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const TPrefRec& a, const TPrefRec& b) { return a.Code < b.Code; }));
    EXPECT_EQ(list.front().Code, 10);
    EXPECT_EQ(list.back().Code, 80);
    EXPECT_EQ(FindPrefRow(list, 91), -1);
    EXPECT_EQ(FindPrefRow(list, 14), -1); // no such area
    EXPECT_EQ(FindPrefRow(list, 0), -1);
    const int tokyo = FindPrefRow(list, 35);
    ASSERT_GE(tokyo, 0);
    EXPECT_EQ(list[std::size_t(tokyo)].Name, QStringLiteral("東京都"));
    for (const TPrefRec& r : list)
        EXPECT_EQ(r.EstShindo + r.RealShindo + r.MaxRealShindo + r.Distance, 0);
}

// The edge cases of the estimate, one table: which stations raise which row.
TEST_F(EstimateEngine, HighestScalePerPrefecture)
{
    const struct {
        const char* what;
        TKyoshinList stations;
        int code;
        int expected;
    } rows[] = {
        {"two stations of Tokyo: the higher counts", {Station(0, 35, 52), Station(1, 35, 61)}, 35, 61},
        {"the islands raise nothing", {Station(0, 91, 70)}, 35, 0},
        {"no reading is not a value", {Station(0, 35, NoScale), Station(1, 35, 100)}, 35, 0},
        {"a station of an unknown area is dropped", {Station(0, 14, 80), Station(1, 34, 31)}, 34, 31},
        {"scale 0 stays 0", {Station(0, 80, 0)}, 80, 0},
    };
    for (const auto& row : rows) {
        TPrefList prefs = MakeEstPrefList();
        for (TPrefRec& p : prefs)
            p.EstShindo = p.RealShindo = 99; // left over from the list's last use
        SetMaxEstShindo(row.stations, prefs);
        SetMaxRealShindo(row.stations, prefs);
        const TPrefRec& p = prefs[std::size_t(FindPrefRow(prefs, row.code))];
        EXPECT_EQ(p.EstShindo, row.expected) << row.what;
        EXPECT_EQ(p.RealShindo, row.expected) << row.what;
        int raised = 0;
        for (const TPrefRec& q : prefs)
            raised += q.EstShindo != 0;
        EXPECT_LE(raised, 1) << row.what;
    }
    EXPECT_DOUBLE_EQ(ScaleToIntensity(61), 3.1);
}

// After live estimates, more than ten failed cycles clear every row's three values; ten do not.
TEST_F(EstimateEngine, ElevenFailedCyclesClearTheRowsTenDoNot)
{
    for (const int failures : {10, 11}) {
        ResetFlags();
        TEstLiveCounter counter;
        TEstShindoModel model;
        TPrefList values = MakeEstPrefList();
        for (TPrefRec& p : values)
            p.EstShindo = p.RealShindo = 45;
        counter.Success();
        ASSERT_TRUE(EstShindoLive());
        model.MergeEst(values);
        model.MergeReal(values);
        model.Tick(EstShindoLive());
        ASSERT_TRUE(model.EewOn());
        for (int i = 0; i < failures; ++i)
            counter.Failure();
        model.Tick(EstShindoLive());
        const TPrefRec& first = model.Rows().front();
        if (failures == 10) {
            EXPECT_TRUE(EstShindoLive());
            EXPECT_EQ(first.EstShindo, 45);
            EXPECT_EQ(first.MaxRealShindo, 45);
        } else {
            EXPECT_FALSE(EstShindoLive());
            EXPECT_EQ(counter.Count(), 10);
            for (const TPrefRec& r : model.Rows())
                EXPECT_EQ(r.EstShindo + r.RealShindo + r.MaxRealShindo, 0) << r.Code;
        }
    }
}

TEST_F(EstimateEngine, RowsSortByEstimateThenRealTimeThenCode)
{
    TEstShindoModel model;
    TPrefList in = MakeEstPrefList();
    auto set = [&](int code, uint8_t est, uint8_t real) {
        TPrefRec& r = in[std::size_t(FindPrefRow(in, code))];
        r.EstShindo = est;
        r.RealShindo = real;
    };
    set(20, 45, 50);
    set(21, 45, 60);
    set(22, 50, 10);
    set(23, 120, 0); // out of the bar's range: sorts as 0
    model.MergeEst(in);
    model.MergeReal(in);
    ASSERT_TRUE(model.Tick(false));
    const TPrefList& rows = model.Rows();
    EXPECT_EQ(rows[0].Code, 22);
    EXPECT_EQ(rows[1].Code, 21); // 45/60 before 45/50
    EXPECT_EQ(rows[2].Code, 20);
    EXPECT_EQ(rows[3].Code, 10); // then by code, 23 among the zeros
    EXPECT_LT(model.RowOf(10), model.RowOf(23));
    EXPECT_EQ(model.UpdateCount(), 1);
    EXPECT_FALSE(model.Tick(false)); // nothing changed: no refresh
    // The maximum so far stays when the real-time value falls.
    set(21, 45, 30);
    model.MergeReal(in);
    EXPECT_EQ(rows[std::size_t(model.RowOf(21))].MaxRealShindo, 60);
    EXPECT_EQ(rows[std::size_t(model.RowOf(21))].RealShindo, 30);
}

TEST_F(EstimateEngine, StateColumnAndGauge)
{
    const TDateTime now = At(12, 0, 0);
    TPrefRec r;
    r.EstShindo = 40;
    r.ArrivalTime = At(12, 0, 12, 500);
    EXPECT_EQ(TEstShindoModel::StateText(r, now, true), QStringLiteral("12"));
    EXPECT_EQ(TEstShindoModel::StateText(r, now, false), QString());
    EXPECT_EQ(TEstShindoModel::StateText(r, At(12, 0, 11, 600), true), QStringLiteral("到達"));
    EXPECT_EQ(TEstShindoModel::StateText(r, At(12, 0, 11, 500), true), QStringLiteral("1"));
    r.EstShindo = 19;
    EXPECT_EQ(TEstShindoModel::StateText(r, now, true), QString());
    r.EstShindo = 40;
    r.ArrivalTime = 0;
    EXPECT_EQ(TEstShindoModel::StateText(r, now, true), QString());

    // Observed maxima 60, 55, 50, 45 against estimates 60, 50, 50, 50: Q = 1.0, "100%", H = 50.
    TEstShindoModel model;
    TPrefList in = MakeEstPrefList();
    const int codes[] = {10, 11, 12, 13};
    const uint8_t est[] = {60, 50, 50, 50}, real[] = {60, 55, 50, 45};
    for (int i = 0; i < 4; ++i) {
        TPrefRec& p = in[std::size_t(FindPrefRow(in, codes[i]))];
        p.EstShindo = est[i];
        p.RealShindo = real[i];
        p.ArrivalTime = At(11, 59, 50);
    }
    model.MergeEst(in);
    model.MergeReal(in);
    model.MergeArrival(in);
    model.Tick(true);
    EXPECT_EQ(model.CalcResult(now, false), 0);
    EXPECT_FALSE(model.GaugeValue(false));
    ASSERT_EQ(model.CalcResult(now, true), 15);
    EXPECT_FALSE(model.GaugeValue(true)); // a clear is pending
    const auto q = model.GaugeValue(false);
    ASSERT_TRUE(q);
    EXPECT_NEAR(*q, 1.0, 1e-12);
    EXPECT_EQ(GaugePercent(*q), 100);
    EXPECT_EQ(GaugeHeight(*q), 50);
    EXPECT_EQ(EstShindoRatio(), 100);
    // One top row without an observed maximum: no gauge.
    in[std::size_t(FindPrefRow(in, 13))].RealShindo = 0;
    TEstShindoModel model2;
    model2.MergeEst(in);
    model2.MergeReal(in);
    model2.MergeArrival(in);
    model2.Tick(true);
    model2.CalcResult(now, true);
    EXPECT_FALSE(model2.GaugeValue(false));
}

// ---- arrival times ---------------------------------------------------------------------------

namespace {

const TPosReal kPlace{Currency::FromDouble(140.0), Currency::FromDouble(36.0)};

// An epicentre due north of kPlace whose epicentral distance is exactly km.
TArrivalInput NorthBy(double km, double depth)
{
    double lo = 36.0, hi = 60.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (GetHubenyDistance(140.0, 36.0, 140.0, mid) < km ? lo : hi) = mid;
    }
    return TArrivalInput{140.0, (lo + hi) / 2, depth, At(12, 0, 0)};
}

double TravelSeconds(TDateTime arrival) { return double(DateTimeToMSecs(arrival) - DateTimeToMSecs(At(12, 0, 0))) / 1000.0; }

class Arrival : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(MakeSojihyo()); }
};

} // namespace

TEST_F(Arrival, HandComputedRowsOfTheTable)
{
    const auto table = SojihyoTable();
    const struct {
        const char* what;
        double epicentral, depth;
        int distance, hypocentral;
        double speed; // 0: no arrival
    } rows[] = {
        {"depth 10, 30 km: D = 32, column 0, row 0", 30, 10, 30, 32, 3.435},
        {"depth exactly 10 km stays in column 0", 0, 10, 0, 10, 3.435},
        {"depth 10.5 km is column 1", 0, 10.5, 0, 11, 3.558},
        {"depth 0 is taken as 1 km", 0, 0, 0, 1, 3.435},
        {"depth 0 at 30 km: D = ceil(sqrt(1 + 900)) = 31", 30, 0, 30, 31, 3.435},
        {"D exactly 50 km is row 0 (column 4)", 0, 50, 0, 50, 3.863},
        {"D 51 km is row 1 (column 5)", 0, 51, 0, 51, 3.989},
        {"D exactly 50 km (48 km, depth 14): row 0, column 1", 48, 14, 48, 50, 3.558},
        {"depth 150 km is column 14", 0, 150, 0, 150, 4.245},
        {"1998 km, depth 0: D 1999, row 39", 1998, 0, 1998, 1999, 4.460},
        {"1999 km, depth 0: D 2000, no arrival but a distance", 1999, 0, 1999, 0, 0},
        {"row 22 of column 9 is 4.500", 1101, 95, 1101, 1106, 4.500},
    };
    for (const auto& row : rows) {
        const TArrivalInput in = NorthBy(row.epicentral, row.depth);
        const TArrivalRow r = ComputeArrival(kPlace, in, *table);
        EXPECT_EQ(r.Distance, row.distance) << row.what;
        if (row.speed == 0) {
            EXPECT_EQ(r.Arrival, 0) << row.what;
            continue;
        }
        EXPECT_EQ(r.Hypocentral, row.hypocentral) << row.what;
        // Whole milliseconds, truncated.
        EXPECT_NEAR(TravelSeconds(r.Arrival), std::trunc(row.hypocentral / row.speed * 1000) / 1000, 0.0011) << row.what;
    }
    // The example: 32 km at 3.435 km/s is 9.316 s.
    EXPECT_NEAR(TravelSeconds(ComputeArrival(kPlace, NorthBy(30, 10), *table).Arrival), 9.316, 0.0015);
}

TEST_F(Arrival, DepthOver150KmGivesNoArrivals)
{
    TPrefList prefs = MakeEstPrefList();
    EXPECT_TRUE(ComputeArrivals(prefs, TArrivalInput{142.9, 38.1, 150, At(12, 0, 0)}, *SojihyoTable()));
    for (const TPrefRec& p : prefs) {
        EXPECT_GT(p.Distance, 0);
        EXPECT_GT(p.ArrivalTime, At(12, 0, 0)) << p.Code;
    }
    TPrefList untouched = MakeEstPrefList();
    EXPECT_FALSE(ComputeArrivals(untouched, TArrivalInput{142.9, 38.1, 151, At(12, 0, 0)}, *SojihyoTable()));
    for (const TPrefRec& p : untouched)
        EXPECT_EQ(p.ArrivalTime, 0);
}

TEST_F(Arrival, BadTableCellsKeepTheirValue)
{
    TSojihyo t;
    QByteArray text;
    for (int row = 0; row < SojihyoRows; ++row) {
        QByteArrayList cells;
        for (int col = 0; col < SojihyoColumns; ++col)
            cells << "4.0";
        text += cells.join(',') + '\n';
    }
    ASSERT_TRUE(t.Load(text));
    QByteArray broken = text;
    broken.replace(0, 3, "x.y");
    QString error;
    EXPECT_FALSE(t.Load(broken, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 1")));
    EXPECT_EQ(t.Speed(0, 0), 4.0);
    // A table never loaded has no speeds: no arrival rather than a division by zero.
    const TArrivalRow r = ComputeArrival(kPlace, NorthBy(10, 10), TSojihyo());
    EXPECT_EQ(r.Arrival, 0);
    EXPECT_EQ(r.Distance, 10);
}

// Several reports within one turn are computed once, with the values of the last; a list
// taken from the pool always comes back.
TEST_F(Arrival, LastReportWinsAndListsComeBack)
{
    QObject window;
    TPrefListQueue pool, results;
    for (int i = 0; i < EstPrefPoolSize; ++i)
        pool.Push(std::make_unique<TPrefList>(MakeEstPrefList()));
    TCalcArrivalTime calc(TArrivalLinks{&window, &pool, &results, [] { return true; }, {}});
    EXPECT_FALSE(ArrivalCalcRequest());
    SetArrivalInput(TArrivalInput{135.0, 34.0, 10, At(12, 0, 0)});
    SetArrivalInput(TArrivalInput{142.9, 38.1, 10, At(12, 0, 0)});
    ASSERT_TRUE(TakeArrivalCalcRequest());
    EXPECT_FALSE(TakeArrivalCalcRequest());
    ASSERT_TRUE(calc.DoMainJob());
    ASSERT_EQ(results.Count(), 1u);
    const auto list = results.Pop();
    const TPrefRec& miyagi = (*list)[std::size_t(FindPrefRow(*list, 22))];
    EXPECT_LT(miyagi.Distance, 250); // from the last report's epicentre
    pool.Push(std::make_unique<TPrefList>(*list));
    SetArrivalInput(TArrivalInput{142.9, 38.1, 300, At(12, 0, 0)});
    EXPECT_FALSE(calc.DoMainJob()); // too deep: nothing taken
    EXPECT_EQ(pool.Count(), std::size_t(EstPrefPoolSize));
    SetArrivalCalcRequest(false);
}

// ---- the estimate picture -------------------------------------------------------------------

TEST_F(EstimateEngine, EstimatePictureOfTheStandIn)
{
    QString error;
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    TKmoniModel model(*scenario);
    const TDateTime t = scenario->Quakes.front().OriginTime + 60.0 / 86400.0;
    const QByteArray gif = model.EstShindoPicture(t);
    ASSERT_FALSE(gif.isEmpty());
    TKyoshinList stations;
    for (int i = 0; i < model.StationCount(); ++i)
        stations.push_back(model.Station(i));
    TEstPictureReader reader;
    ASSERT_TRUE(reader.Read(gif, stations, t, &error)) << error.toStdString();
    EXPECT_GT(reader.Colored(), 100);
    TPrefList prefs = MakeEstPrefList();
    SetMaxEstShindo(stations, prefs);
    // Each row is the highest estimate the picture shows among the prefecture's stations.
    for (const TPrefRec& p : prefs) {
        int expected = 0;
        for (int i = 0; i < model.StationCount(); ++i) {
            const uint8_t s = model.StationScale(i, estShindo, t);
            if (model.Station(i).PrefCode == p.Code && s < 100)
                expected = std::max<int>(expected, s);
        }
        EXPECT_EQ(p.EstShindo, expected) << p.Code;
        EXPECT_EQ(stations.front().Kind, estShindo);
    }
    EXPECT_GT(prefs[std::size_t(FindPrefRow(prefs, 22))].EstShindo, 50); // Miyagi, near the epicentre
    // Not a monitor picture: refused.
    EXPECT_FALSE(reader.Read(QByteArray("GIF89a not really"), stations, t, &error));
    EXPECT_FALSE(reader.Read(model.Picture(jma_s, t, TPictureFault::WrongSize), stations, t, &error));
}

// ---- the hub: monitoring off, version 2 ---------------------------------------------------------

TEST_F(EstimateEngine, VersionTwoLeavesEverythingOffAndListsGoBackWhileOff)
{
    TKyoshinListQueue stationPool;
    const TKyoshinList stations{Station(0, 35, 40)};
    TEstShindoHubOptions o;
    o.Est.KyoshinVersion = 2;
    o.ReportShown = [] { return true; };
    TEstShindoHub hub(o, stationPool, stations);
    EXPECT_FALSE(hub.StartMonitoring());
    EXPECT_FALSE(hub.ThreadsRunning());
    EXPECT_FALSE(EEWMonitorOn());
    EXPECT_FALSE(hub.Feed().Wanted());

    // A real-time list arriving while monitoring is off goes back to the pool untouched.
    auto list = std::make_unique<TKyoshinList>(TKyoshinList{Station(7, 22, 55)});
    TKyoshinList* raw = list.get();
    hub.EstShindoQueue().Push(std::move(list));
    PostMessage(&hub, EstShindoMsg::EstShindoReady);
    QCoreApplication::sendPostedEvents(&hub);
    EXPECT_EQ(hub.EstShindoQueue().Count(), 0u);
    ASSERT_EQ(stationPool.Count(), 1u);
    auto back = stationPool.Pop();
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(back->front().Scale, 55);

    // A result list merges only while the window is visible, and always goes back to the pool.
    EXPECT_EQ(hub.EstPrefPool().Count(), std::size_t(EstPrefPoolSize));
    for (const bool visible : {false, true}) {
        hub.SetVisible(visible);
        auto prefs = hub.EstPrefPool().Pop();
        (*prefs)[std::size_t(FindPrefRow(*prefs, 22))].ArrivalTime = At(12, 0, 30);
        hub.ArrivalResultQueue().Push(std::move(prefs));
        PostMessage(&hub, EstShindoMsg::EEWCountDown);
        QCoreApplication::sendPostedEvents(&hub);
        EXPECT_EQ(hub.EstPrefPool().Count(), std::size_t(EstPrefPoolSize));
        const TPrefRec& row = hub.Model().Rows()[std::size_t(hub.Model().RowOf(22))];
        EXPECT_EQ(row.ArrivalTime, visible ? At(12, 0, 30) : 0);
    }
}

// The button starts the three threads; when both value threads have ended on their own the
// button comes up and monitoring is off; an end message of an older start changes nothing.
TEST_F(EstimateEngine, MonitoringEndsWhenBothValueThreadsHaveEnded)
{
    TKyoshinListQueue stationPool;
    TEstShindoHubOptions o;
    o.ReportShown = [] { return false; };
    TEstShindoHub hub(o, stationPool, TKyoshinList{Station(0, 35, 40)});
    std::vector<bool> button;
    hub.MonitoringChanged = [&](bool on) { button.push_back(on); };
    ASSERT_TRUE(hub.StartMonitoring());
    EXPECT_TRUE(EEWMonitorOn());
    ASSERT_TRUE(hub.Est() && hub.Real() && hub.Arrival());
    PostMessage(&hub, EstShindoMsg::EstThreadGone, 0); // not this start's thread
    QCoreApplication::sendPostedEvents(&hub);
    EXPECT_NE(hub.Est(), nullptr);
    PostMessage(&hub, EstShindoMsg::EstThreadGone, 1);
    QCoreApplication::sendPostedEvents(&hub);
    EXPECT_EQ(hub.Est(), nullptr);
    EXPECT_TRUE(EEWMonitorOn()); // one value thread is left
    PostMessage(&hub, EstShindoMsg::RealThreadGone, 1);
    QCoreApplication::sendPostedEvents(&hub);
    EXPECT_FALSE(hub.ThreadsRunning());
    EXPECT_FALSE(EEWMonitorOn());
    EXPECT_EQ(button, (std::vector<bool>{true, false}));
    // Pressed again: all three run anew.
    ASSERT_TRUE(hub.StartMonitoring());
    hub.StopMonitoring();
    EXPECT_FALSE(hub.ThreadsRunning());
    QCoreApplication::sendPostedEvents(&hub); // the stopped threads' own end messages
    EXPECT_EQ(button.back(), false);
}
