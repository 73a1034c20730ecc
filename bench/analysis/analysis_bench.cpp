// One detection step over every station of the shipped list, against copying the station
// list once (what every fetcher hand-out costs). Quiet: readings of the monitor stand-in's
// quiet scenario (spikes, city clusters); shaking: the stand-in's M5.7 at the tip of the Noto
// peninsula 12 s after its origin, with block detection on. The seconds from the third
// near-source station's rise to the episode, per rule, are counters of BM_NotoEpisodeDelay.

#include "analysis/kyoshin_analyze2.h"
#include "bench/shipped_stations.h"
#include "core/geodesy.h"
#include "monitor/pref_tables.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>

namespace {

TDateTime At(int seconds) { return MSecsToDateTime(DateTimeToMSecs(46023.0) + int64_t(seconds) * 1000); } // 2026-01-01

struct TRun {
    TKMState state;
    TKyoshinAnalyze2 engine{state};
    TKyoshinList list;
    int firstOpen = -1;

    TRun(const TKyoshinList& stations, bool blocks, bool neighbour)
    {
        TKyoshinAnalyzeRules rules;
        rules.BlockDetect = blocks;
        rules.Neighbour.Enabled = neighbour;
        engine.SetRules(rules);
        engine.Prepare(stations, MakePrefList(PrefPosText(), TPosReal{Currency::FromRaw(1396917), Currency::FromRaw(356894)}), 35);
        list = stations;
        std::stable_sort(list.begin(), list.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
        engine.Start(At(0));
    }
    void Image(const TKmoniModel& model, int s)
    {
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i].Scale = model.StationScale(int(i), acmap_s, At(s));
            list[i].Time = At(s);
        }
        engine.Tick(At(s));
        engine.OnImage(list, At(s));
        if (firstOpen < 0 && engine.State() == TKMEpisodeState::Detecting)
            firstOpen = s;
    }
};

TScenario Scenario(bool quake, bool noise = true)
{
    TScenario s;
    s.Start = At(0);
    TScenarioQuake q;
    q.Id = QStringLiteral("20260101000200");
    q.OriginTime = At(120);
    q.Lat = 37.5;
    q.Lon = 137.3;
    q.Depth = 10;
    q.Magnitude = quake ? 5.7 : 0;
    s.Quakes.push_back(q);
    if (noise) {
        s.Noise.Spikes = 75;
        s.Noise.Cities = 6;
    }
    return s;
}

// The CSV report needs the same counters on every benchmark: -1 where one does not apply.
void Counters(benchmark::State& state, double reactingShare, double neighbourS, double prefS)
{
    state.counters["reacting_share"] = reactingShare;
    state.counters["neighbour_s"] = neighbourS;
    state.counters["pref_s"] = prefS;
}

const TKyoshinList& Stations()
{
    static const TKyoshinList list = ShippedStations(TPos{480, 485});
    return list;
}

void BM_Baseline_CopyStationList(benchmark::State& state)
{
    for (auto _ : state) {
        TKyoshinList copy = Stations();
        benchmark::DoNotOptimize(copy.data());
    }
    Counters(state, -1, -1, -1);
}
BENCHMARK(BM_Baseline_CopyStationList)->Unit(benchmark::kMicrosecond);

// The images are made before timing; each iteration analyses one more second.
void DetectStep(benchmark::State& state, bool quake)
{
    const TKmoniModel model(Scenario(quake));
    TRun run(Stations(), true, true);
    for (int s = 0; s < 132; ++s)
        run.Image(model, s); // quake: 12 s after the origin, an episode open
    std::vector<TKyoshinList> images;
    for (int s = 132; s < 164; ++s) {
        TKyoshinList l = run.list;
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i].Scale = model.StationScale(int(i), acmap_s, At(s));
            l[i].Time = At(s);
        }
        images.push_back(std::move(l));
    }
    std::size_t n = 0;
    int64_t reacting = 0;
    for (auto _ : state) {
        TKyoshinList& l = images[n++ % images.size()];
        run.engine.OnImage(l, l.front().Time);
        reacting += run.engine.Reacting() ? 1 : 0;
    }
    Counters(state, double(reacting) / double(std::max<int64_t>(1, state.iterations())), -1, -1);
}
void BM_DetectStepQuietBlocks(benchmark::State& state) { DetectStep(state, false); }
void BM_DetectStepShakingBlocks(benchmark::State& state) { DetectStep(state, true); }
BENCHMARK(BM_DetectStepQuietBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectStepShakingBlocks)->Unit(benchmark::kMicrosecond);

// Seconds from the third station within 60 km of the epicentre rising 10 steps above its
// own quiet average (on the pictures without the faults) to the episode on the pictures with
// them: neighbour rule on, and the prefecture rule alone.
void BM_NotoEpisodeDelay(benchmark::State& state)
{
    const TKmoniModel model(Scenario(true));
    const TKmoniModel clean(Scenario(true, false));
    int third = -1;
    std::vector<double> before(Stations().size(), 0);
    for (int s = 90; s < 120; ++s)
        for (std::size_t i = 0; i < before.size(); ++i)
            before[i] += clean.StationScale(int(i), acmap_s, At(s)) / 30.0;
    int risen = 0;
    std::vector<bool> up(before.size(), false);
    for (int s = 120; s < 150 && third < 0; ++s)
        for (std::size_t i = 0; i < before.size(); ++i) {
            const uint8_t v = clean.StationScale(int(i), acmap_s, At(s));
            const TKyoshinRec& r = Stations()[i];
            if (!up[i] && v < 100 && before[i] < 100 && v >= before[i] + 10
                && GetHubenyDistance(137.3, 37.5, r.LonLat.Lng.ToDouble(), r.LonLat.Lat.ToDouble()) <= 60) {
                up[i] = true;
                if (++risen == 3)
                    third = s;
            }
        }
    int opened[2] = {-1, -1};
    for (auto _ : state) {
        for (bool neighbour : {false, true}) {
            TRun run(Stations(), false, neighbour);
            for (int s = 0; s < 180 && run.firstOpen < 0; ++s)
                run.Image(model, s);
            opened[neighbour] = run.firstOpen;
        }
    }
    Counters(state, -1, opened[1] < 0 ? -1 : opened[1] - third, opened[0] < 0 ? -1 : opened[0] - third);
}
BENCHMARK(BM_NotoEpisodeDelay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
