// From the moment the monitor stand-in publishes an estimated-intensity picture to the rows
// of the estimated-intensity window updated and drawn, through the real threads over
// loopback, and the CPU time of the window's three threads (estimate, real-time intensity,
// arrival times) while a report is shown, with the display's jma_s_B fetcher feeding them.
//
// Each iteration is one second: from the picture's publication (the stand-in's own moment;
// site index 2 publishes 0.7 s after each second, no jitter; SafetyDelay 100 ms) to
//   BM_Baseline_ListQueued: the estimate thread's prefecture list in its result queue;
//   BM_RowUpdated: the list merged into the rows on the GUI thread and the list drawn.
// Counters: median and 99th percentile of the latency, and the three threads' CPU time as a
// percentage of one core over the run.

#include "analysis/est_shindo_hub.h"
#include "analysis/est_shindo_painter.h"
#include "bench/latency_counters.h"
#include "bench/qt_main.h"
#include "core/globals.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/site_delays.h"
#include "standins/kmoni/kmoni_server.h"

#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

namespace {

struct TStandIn {
    std::unique_ptr<TKmoniServer> Server;
    TKyoshinListQueue Pool;
    TKyoshinList Stations;
};

TStandIn& StandIn()
{
    static TStandIn* const instance = [] {
        auto* p = new TStandIn; // lives for the process: the stand-in serves every benchmark
        QString error;
        auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
        if (!scenario)
            std::abort();
        // The first report was received 5 s ago: estimates are published for two minutes.
        const int64_t origin = DateTimeToMSecs(scenario->Quakes.front().OriginTime) / 1000;
        scenario->ShiftSeconds(DateTimeToMSecs(JstNow()) / 1000 - 35 - origin);
        TKmoniOptions o;
        o.Delays = {0.3, 0.5, 0.7};
        o.Jitter = 0;
        p->Server = std::make_unique<TKmoniServer>(*scenario, o);
        if (!p->Server->Start(&error))
            std::abort();
        SetKyoshinSites(p->Server->SiteRecords());
        PrepareKyoshinQueue2(TPos{480, 485}, p->Pool);
        p->Stations = *p->Pool.Pop();
        p->Pool.Push(std::make_unique<TKyoshinList>(p->Stations));
        for (int site = 0; site < 3; ++site)
            SetSiteTimeDiffer(site, MSecsToDateTime(int64_t(o.Delays[std::size_t(site)] * 1000)));
        return p;
    }();
    return *instance;
}

int64_t CpuOf(const TEstShindoHub& hub)
{
    int64_t ns = 0;
    if (hub.Est())
        ns += hub.Est()->Stats().CpuNs;
    if (hub.Real())
        ns += hub.Real()->CpuNs();
    if (hub.Arrival())
        ns += hub.Arrival()->CpuNs();
    return ns;
}

void Run(benchmark::State& state, bool toRows)
{
    TStandIn& s = StandIn();
    TEstShindoHubOptions o;
    o.Est.SafetyDelay = 100;
    o.ReportShown = [] { return true; };
    TEstShindoHub hub(o, s.Pool, s.Stations);
    hub.SetVisible(true);
    TKyoshinFetchSettings f;
    f.SafetyDelay = 100;
    TKyoshin jmaB(jma_s_B, f, s.Stations, s.Pool);
    jmaB.AddTarget(&hub.Feed());
    jmaB.SetEnabled(true);
    jmaB.Start();
    const TScenarioQuake& q = s.Server->Scenario().Quakes.front();
    SetArrivalInput(TArrivalInput{q.Lon, q.Lat, q.Depth, q.OriginTime});
    hub.StartMonitoring();

    QEventLoop loop;
    TDateTime mergedAt = 0;
    QImage drawn;
    hub.EstMerged = [&] {
        drawn = RenderEstShindoList(hub.Model(), CorrectedNow(), true);
        mergedAt = CorrectedNow();
        loop.quit();
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto next = [&] {
        mergedAt = 0;
        guard.start(5000);
        loop.exec();
        return mergedAt != 0;
    };
    if (!next()) // the first second only starts the rhythm
        state.SkipWithError("no estimate picture");
    const int64_t cpuStart = CpuOf(hub);
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<double> ms;
    for (auto _ : state) {
        if (!next()) {
            state.SkipWithError("no estimate picture");
            break;
        }
        const TEstShindoStats st = hub.Est()->Stats();
        const TDateTime published = s.Server->PublicationTime(2, st.LastImageTime);
        const TDateTime end = toRows ? mergedAt : st.LastPublished;
        const double d = double(DateTimeToMSecs(end) - DateTimeToMSecs(published)) / 1000.0;
        state.SetIterationTime(std::max(d, 1e-6));
        ms.push_back(d * 1000.0);
    }
    const double wallNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wallStart).count());
    const int64_t cpuEnd = CpuOf(hub);
    hub.EstMerged = nullptr;
    jmaB.Stop();
    hub.StopMonitoring();
    SetLatencyCounters(state, ms);
    state.counters["cpu_pct_core"] = 100.0 * double(cpuEnd - cpuStart) / wallNs;
    state.counters["rows_estimated"] = double(std::count_if(hub.Model().Rows().begin(), hub.Model().Rows().end(),
                                                            [](const TPrefRec& r) { return r.EstShindo > 0; }));
}

void BM_Baseline_ListQueued(benchmark::State& state) { Run(state, false); }
void BM_RowUpdated(benchmark::State& state) { Run(state, true); }

} // namespace

BENCHMARK(BM_Baseline_ListQueued)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowUpdated)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

SEISMORA_BENCHMARK_QT_GUI_MAIN()
