// The detector engine in virtual time: block geometry, summaries for the add-ons, and the
// neighbour rule against the monitor stand-in's earthquake and injected noise.

#include "detect_fixture.h"

#include "analysis/kyoshin_analyze2.h"
#include "monitor/pref_tables.h"
#include "core/geodesy.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <set>

using namespace detecttest;

namespace {

const TPosReal kTokyo{Currency::FromRaw(1396917), Currency::FromRaw(356894)};

// Keeps the summary of each job handed to the add-ons, in the order they arrive.
class TJobs : public IKMAddonJobs {
public:
    void Append(TAddonManagerRec job) override { jobs.push_back(ShakingSummaryOf(job)); }
    std::vector<TKMShakingSummary> jobs;
};

// Records each engine callback as a label and its time. Opens counts only "open", not "reopen".
class TEvents : public IKyoshinAnalyzeOutput {
public:
    void DetectionStarted(bool reopened, bool, TDateTime now) override { events.push_back({reopened ? "reopen" : "open", now}); }
    void DetectionEnded(TDateTime now) override { events.push_back({"quiet", now}); }
    void EpisodeClosed(TDateTime now) override { events.push_back({"close", now}); }
    std::vector<std::pair<QString, TDateTime>> events;
    int Opens() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == "open"; }));
    }
};

// A detector over a made-up station list: count stations of prefecture `pref` on a row far
// apart, plus the stations given with their pixels.
struct TSmallNet {
    TKMState state;
    TKyoshinAnalyze2 engine{state};
    TKyoshinList stations;

    // Placed stations come first, so their indices follow the order given. Fillers follow on row
    // y=390 at x = 10, 22, 34, ..., 12 px apart. All get area code 420.
    TSmallNet(const std::vector<std::pair<int, TPos>>& placed, int fillerPref, int fillers, TKyoshinAnalyzeRules rules)
    {
        auto add = [&](int pref, TPos at) {
            TKyoshinRec r;
            r.Index = int(stations.size());
            r.Name = QStringLiteral("S%1").arg(r.Index);
            r.PrefCode = pref;
            r.AreaCode = 420;
            r.OrgSpot = at;
            stations.push_back(r);
        };
        for (const auto& [pref, at] : placed)
            add(pref, at);
        for (int i = 0; i < fillers; ++i)
            add(fillerPref, TPos{10 + 12 * i, 390});
        // The neighbour rule is always turned off here, whatever the caller's rules say, so only
        // the prefecture and block rules act.
        rules.Neighbour.Enabled = false;
        engine.SetRules(rules);
        engine.Prepare(stations, MakePrefList(PrefPosText(), kTokyo), 35);
    }
    // One image at second s; the stations in `high` read 40, the others 0.
    void Image(int s, const std::vector<int>& high = {})
    {
        // Works on a fresh copy each time, so stations not listed in `high` read 0 again. Indices
        // count placed stations first, then fillers.
        TKyoshinList list = stations;
        for (auto& r : list) {
            r.Time = At(s);
            r.Scale = 0;
        }
        for (int i : high)
            list[std::size_t(i)].Scale = 40;
        engine.OnImage(list, At(s));
    }
    // Returns prNone when the engine has no prefecture with this code.
    TPrefReacted How(int code) const
    {
        for (const auto& p : engine.Prefs())
            if (p.Code == code)
                return p.Reacted;
        return prNone;
    }
};

// The case texts show the rule: two stations join when dx²+dy² <= 29. A 5 px row gives 25 and
// joins; 4 and 4 px gives 32 and does not; 2 and 5 px gives exactly 29 and joins.
TEST(DetectBlocks, NeighboursWithinFivePixelsJoinOneBlock)
{
    TKyoshinAnalyzeRules rules;
    rules.BlockDetect = true;
    rules.MinSpotNumber = 3;
    struct Case {
        const char* what;
        int pref;
        int step;        // pixels between the three stations along x and y
        int stepY;
        bool sagamiReacts;
        TPrefReacted expected;
    } cases[] = {
        {"5 px apart in a row (25 <= 29): one block of three", 42, 5, 0, false, prSpot},
        {"4 and 4 px diagonally (32 > 29): three blocks of one", 42, 4, 4, false, prNone},
        {"2 and 5 px (29): one block", 42, 2, 5, false, prSpot},
        {"Tokyo's block without the Sagami reference", 35, 5, 0, false, prNone},
        {"Tokyo's block while the Sagami reference reacts", 35, 5, 0, true, prSpot},
        {"Aichi's blocks never count", 45, 5, 0, false, prNone},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, TPos>> placed;
        for (int i = 0; i < 3; ++i)
            placed.push_back({c.pref, TPos{100 + i * c.step, 100 + i * c.stepY}});
        // The Sagami reference: eight stations that all react when asked.
        for (int i = 0; i < 8; ++i)
            placed.push_back({91, TPos{300 + 20 * i, 20}});
        // Adds 30 fillers in the same prefecture, which stay at 0. The Sagami stations are indices
        // 3 to 10.
        TSmallNet net(placed, c.pref, 30, rules);
        // Feeds five quiet images before the one where the stations rise.
        for (int s = 0; s < 5; ++s)
            net.Image(s);
        std::vector<int> high{0, 1, 2};
        if (c.sagamiReacts)
            for (int i = 3; i < 11; ++i)
                high.push_back(i);
        net.Image(5, high);
        EXPECT_EQ(net.How(c.pref), c.expected) << c.what;
        // The engine reacts when the tested prefecture reacts or when the Sagami reference does.
        EXPECT_EQ(net.engine.Reacting(), c.expected != prNone || c.sagamiReacts) << c.what;
    }
}

TEST(DetectBlocks, SmallBlocksAndReactingPrefecturesMakeNoBlock)
{
    TKyoshinAnalyzeRules rules;
    rules.BlockDetect = true;
    rules.MinSpotNumber = 4; // a block of three is too small
    std::vector<std::pair<int, TPos>> placed{{42, {100, 100}}, {42, {105, 100}}, {42, {110, 100}}};
    TSmallNet net(placed, 42, 30, rules);
    for (int s = 0; s < 5; ++s)
        net.Image(s);
    net.Image(5, {0, 1, 2});
    EXPECT_EQ(net.How(42), prNone);
    EXPECT_FALSE(net.engine.Reacting());
    // Two chains that meet only through a later station merge into one block.
    rules.MinSpotNumber = 5;
    // Traced in order: 100 and 105 form one chain, and 120 and 115 another. (110,102) is 25+4=29
    // from both 105 and 115, so it joins the two into one block of five, which meets MinSpotNumber
    // 5.
    TSmallNet merged({{42, {100, 100}}, {42, {105, 100}}, {42, {120, 100}}, {42, {115, 100}}, {42, {110, 102}}}, 42, 30, rules);
    for (int s = 0; s < 5; ++s)
        merged.Image(s);
    merged.Image(5, {0, 1, 2, 3, 4});
    EXPECT_EQ(merged.How(42), prSpot);
}

TEST(DetectSummaries, FirstCarriesNumberOneAndTheStartLaterOnlyWithNewPrefectures)
{
    TKyoshinAnalyzeRules rules;
    // Two prefectures of six stations each (5..8 stations: all reacting and a peak above 30).
    std::vector<std::pair<int, TPos>> placed;
    for (int i = 0; i < 6; ++i)
        placed.push_back({42, TPos{100 + 20 * i, 100}});
    for (int i = 0; i < 6; ++i)
        placed.push_back({39, TPos{100 + 20 * i, 200}});
    // Stations 20 px apart (400 > 29) form no block, so only the prefecture rule judges these two
    // groups. There are no fillers.
    TSmallNet net(placed, 20, 0, rules);
    TJobs jobs;
    net.engine.SetAddonJobs(&jobs);
    for (int s = 0; s < 40; ++s)
        net.Image(s);
    // The first reaction, at second 40, gives summary number 1 at once.
    net.Image(40, {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(jobs.jobs.size(), 1u);
    EXPECT_FALSE(jobs.jobs[0].Animation);
    EXPECT_EQ(jobs.jobs[0].Line, "5,20260101000040,1,MaxShindo,1,4201.0");
    EXPECT_EQ(jobs.jobs[0].Text, "長野県 1.0 gal");
    for (int s = 41; s < 45; ++s)
        net.Image(s, {0, 1, 2, 3, 4, 5});
    // Prefecture 39 reacts for one second at 45. Its summary waits until 55, 15 s after the first,
    // and then lists both prefectures.
    net.Image(45, {6, 7, 8, 9, 10, 11});
    for (int s = 46; s < 55; ++s)
        net.Image(s, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(jobs.jobs.size(), 1u) << "a new prefecture waits for 15 s after the first summary";
    net.Image(55, {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(jobs.jobs.size(), 2u);
    EXPECT_EQ(jobs.jobs[1].Line, "5,20260101000055,2,MaxShindo,2,4201.03901.0");
    for (int s = 56; s < 75; ++s)
        net.Image(s, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(jobs.jobs.size(), 2u) << "no summary without a new prefecture";
    // Quiet images end the episode. A third, animation summary follows, spanning second 40 to
    // second 90.
    for (int s = 75; s < 130; ++s)
        net.Image(s);
    ASSERT_EQ(jobs.jobs.size(), 3u);
    EXPECT_TRUE(jobs.jobs[2].Animation);
    EXPECT_EQ(jobs.jobs[2].Line, "6,2026/01/01 00:00:40>>2026/01/01 00:01:30");
    EXPECT_EQ(jobs.jobs[2].Text, "長野県(40/1.0 gal)石川県(40/1.0 gal)");
}

TEST(DetectScale, AccelerationTexts)
{
    // Each 20 steps is a factor of ten: 20→0.1, 40→1.0, 60→10.0, 80→100 gal. 99 gives 10^2.95 ≈
    // 891. Below 20 the text is "-".
    EXPECT_EQ(ScaleToGalText(80), "100 gal");
    EXPECT_EQ(ScaleToGalText(99), "891 gal");
    EXPECT_EQ(ScaleToGalText(40), "1.0 gal");
    EXPECT_EQ(ScaleToGalText(60), "10.0 gal");
    EXPECT_EQ(ScaleToGalText(20), "0.1 gal");
    EXPECT_EQ(ScaleToGalText(19), "-");
}

// ---- The neighbour rule ---------------------------------------------------------------------

struct TShippedRun {
    // Runs the engine over the full shipped list. `list` is a copy whose scales and times are
    // overwritten on each image.
    TKMState state;
    TKyoshinAnalyze2 engine{state};
    TEvents events;
    TKyoshinList list = ShippedStations();

    explicit TShippedRun(bool neighbour)
    {
        TKyoshinAnalyzeRules rules;
        rules.Neighbour.Enabled = neighbour;
        engine.SetRules(rules);
        engine.Prepare(ShippedStations(), MakePrefList(PrefPosText(), kTokyo), 35);
        engine.SetOutput(&events);
        engine.Start(At(0));
    }
    void Image(int s, const std::vector<uint8_t>& scales)
    {
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i].Scale = scales[i];
            list[i].Time = At(s);
        }
        // Tick runs before OnImage for every second, in that order.
        engine.Tick(At(s));
        engine.OnImage(list, At(s));
    }
    // Seconds (from At(0)) of the first open, -1 when none.
    int FirstOpen() const
    {
        // A TDateTime difference is in days, so multiplying by 86400 and rounding gives whole
        // seconds.
        for (const auto& e : events.events)
            if (e.first == "open")
                return int(std::lround((e.second - At(0)) * 86400));
        return -1;
    }
};

TEST(DetectNeighbour, QuietNoiseOpensNoEpisodeWithEitherRule)
{
    // Twenty minutes of spikes at the real rate, clusters of three in one city several
    // times a minute and a station stuck high for ten minutes.
    for (bool neighbour : {true, false}) {
        // 1200 seconds covers the stuck window of seconds 300 to 899.
        TQuietNoise noise(7);
        TShippedRun run(neighbour);
        for (int s = 0; s < 1200; ++s)
            run.Image(s, noise.Second(s));
        // Checks that clusters really happened (about 120 are expected), so the zero-opens result
        // means something.
        EXPECT_GT(noise.Clusters(), 60);
        EXPECT_EQ(run.events.Opens(), 0) << (neighbour ? "neighbour rule" : "prefecture rule");
    }
}

TEST(DetectNeighbour, ClustersThatLastTwoSecondsStillOpenNothingAndYoungAveragesCountNot)
{
    // A city of three stations within 10 km, 25 steps up for two seconds, every 20 s: the
    // peak stays under NeighbourPeak.
    TQuietNoise noise(11, 0, 0);
    TShippedRun run(true);
    // Looks for a triple within 0.05 degrees in both latitude and longitude, rather than by Hubeny
    // distance. It returns empty if none exists.
    const std::vector<int> city = [] {
        const TKyoshinList& l = ShippedStations();
        for (std::size_t i = 0; i < l.size(); ++i) {
            std::vector<int> near{int(i)};
            for (std::size_t j = 0; j < l.size() && near.size() < 3; ++j)
                if (j != i && std::abs(l[i].LonLat.Lat.ToDouble() - l[j].LonLat.Lat.ToDouble()) < 0.05
                    && std::abs(l[i].LonLat.Lng.ToDouble() - l[j].LonLat.Lng.ToDouble()) < 0.05)
                    near.push_back(int(j));
            if (near.size() == 3)
                return near;
        }
        return std::vector<int>{};
    }();
    ASSERT_EQ(city.size(), 3u);
    for (int s = 0; s < 300; ++s) {
        std::vector<uint8_t> scales = noise.Second(s);
        // Raises the triple during seconds 0–1, 20–21, 40–41 and so on.
        if (s % 20 < 2)
            for (int i : city)
                scales[std::size_t(i)] = uint8_t(scales[std::size_t(i)] + 25);
        run.Image(s, scales);
    }
    EXPECT_EQ(run.events.Opens(), 0);

    // Right after start a real rise of 40 steps in the same city counts only once the
    // averages rest on 30 readings.
    TShippedRun young(true);
    TQuietNoise calm(12, 0, 0);
    for (int s = 0; s < 40; ++s) {
        std::vector<uint8_t> scales = calm.Second(s);
        if (s >= 5)
            for (int i : city)
                scales[std::size_t(i)] = uint8_t(scales[std::size_t(i)] + 40);
        young.Image(s, scales);
    }
    EXPECT_EQ(young.events.Opens(), 0) << "the risen stations' own averages follow them; before 30 readings nothing counts";
}

// The monitor stand-in's picture values of an M5.7 at 10 km under the tip of the Noto
// peninsula, with the faults of quiet pictures laid over them.
struct TNotoQuake {
    TScenario scenario;
    std::unique_ptr<TKmoniModel> model;
    // The origin comes 120 s after At(0), so the detector first sees two minutes of quiet
    // pictures.
    static constexpr int OriginSecond = 120; // seconds after At(0)

    TNotoQuake()
    {
        scenario.Name = QStringLiteral("noto");
        scenario.Start = At(0);
        TScenarioQuake q;
        q.Id = QStringLiteral("20260101000200");
        q.OriginTime = At(OriginSecond);
        q.Lat = 37.5;
        q.Lon = 137.3;
        q.Depth = 10;
        q.Magnitude = 5.7;
        scenario.Quakes.push_back(q);
        model = std::make_unique<TKmoniModel>(scenario);
    }
    std::vector<uint8_t> Scales(int s) const
    {
        // Reads the model's acmap_s value for each station at second s.
        std::vector<uint8_t> out(std::size_t(model->StationCount()));
        for (int i = 0; i < model->StationCount(); ++i)
            out[std::size_t(i)] = model->StationScale(i, acmap_s, At(s));
        return out;
    }
};

// Second at which the third station within 60 km of the epicentre rose 10 steps above its
// own quiet average (the 30 seconds before the origin).
int ThirdRise(const TNotoQuake& quake)
{
    // `before` becomes each station's mean over the 30 s before the origin. `read` drops any
    // station that ever reads 100 or more, before or after.
    std::vector<double> before(std::size_t(quake.model->StationCount()), 0);
    std::vector<bool> read(before.size(), true);
    for (int s = TNotoQuake::OriginSecond - 30; s < TNotoQuake::OriginSecond; ++s) {
        const std::vector<uint8_t> v = quake.Scales(s);
        for (std::size_t i = 0; i < v.size(); ++i) {
            before[i] += v[i] / 30.0;
            read[i] = read[i] && v[i] < 100;
        }
    }
    std::set<int> rises;
    for (int s = TNotoQuake::OriginSecond; s < TNotoQuake::OriginSecond + 30; ++s) {
        const std::vector<uint8_t> now = quake.Scales(s);
        for (std::size_t i = 0; i < now.size(); ++i)
            if (read[i] && now[i] < 100 && now[i] >= before[i] + 10
                && GetHubenyDistance(137.3, 37.5, ShippedStations()[i].LonLat.Lng.ToDouble(), ShippedStations()[i].LonLat.Lat.ToDouble()) <= 60)
                rises.insert(int(i));
        // A station counts once, even if it falls back later. The result is the first second with
        // three distinct risers, or -1 if none appear within 30 s.
        if (rises.size() >= 3)
            return s;
    }
    return -1;
}

TEST(DetectNeighbour, StandInQuakeOpensWithinTwoSecondsOfTheThirdStation)
{
    TNotoQuake quake;
    const int third = ThirdRise(quake);
    ASSERT_GT(third, TNotoQuake::OriginSecond);
    // Both arrays are indexed by the bool: [1] is the neighbour rule and [0] the prefecture rule.
    int opened[2] = {-1, -1};
    QString how[2];
    for (bool neighbour : {true, false}) {
        TQuietNoise noise(21);
        TShippedRun run(neighbour);
        for (int s = 0; s < TNotoQuake::OriginSecond + 60; ++s) {
            std::vector<uint8_t> scales = quake.Scales(s);
            // s+1000 keeps every second past 900, so the stuck station never shows.
            noise.Overlay(scales, s + 1000); // no stuck station here
            run.Image(s, scales);
            if (opened[neighbour] < 0 && run.FirstOpen() >= 0) {
                opened[neighbour] = run.FirstOpen();
                // Records the prefectures reacting at the moment of the first open, as code:name
                // pairs.
                for (const auto& p : run.engine.Prefs())
                    if (p.Reacted != prNone)
                        how[neighbour] += QStringLiteral("%1:%2 ").arg(p.Code).arg(PrefReactedName(p.Reacted));
            }
        }
    }
    std::printf("third station %d s after the origin, neighbour rule %d, prefecture rule %d\n", third - TNotoQuake::OriginSecond,
                opened[1] - TNotoQuake::OriginSecond, opened[0] < 0 ? -1 : opened[0] - TNotoQuake::OriginSecond);
    ASSERT_GE(opened[1], 0) << "the neighbour rule opens an episode";
    EXPECT_LE(opened[1] - third, 2) << "third station at " << third << ", opened at " << opened[1];
    // Prefecture 39 must have been raised by the neighbour rule.
    EXPECT_TRUE(how[1].contains(QStringLiteral("39:neighbour"))) << qPrintable(how[1]);
    // The prefecture rule alone is later, if it opens at all.
    if (opened[0] >= 0) {
        EXPECT_GE(opened[0], opened[1]);
    }
}

} // namespace
