// From the moment the monitor stand-in publishes a picture to the station list in the
// consumer's queue, through the real fetch threads over loopback, and the CPU time the three
// fetchers (the user's kind, jma_s_B, the analysis fetcher acmap_s_C) take together.
//
// Each iteration is one second: the time counted is from the picture's publication (the
// stand-in's own publication moment) to its station list in the display queue. The stand-in
// publishes site index 2 0.7 s after each second; the fetch settings are the defaults
// (SafetyDelay 20 ms; a 404 asked again 50 and then 100 ms later, at most three requests).
//   BM_Baseline_FixedOffset: the fetch scheduled by the fixed 4-s delay a site has before its
//     first measurement (no jitter).
//   BM_MeasuredDelay: scheduled by the delay TKMTimeCtrl measured (to about 10 ms), no jitter.
//   BM_MeasuredDelayJitter100: the same against a stand-in whose publication varies by up to
//     100 ms from second to second (the measured delay is one second's sample of it, so the
//     figure depends on that sample; pictures later than it are asked for again).
// Counters: median and 99th percentile of the latency, the display fetcher's requests per
// picture, and the three fetchers' CPU time as a percentage of one core over the run.

#include "bench/latency_counters.h"
#include "bench/qt_main.h"
#include "core/globals.h"
#include "monitor/km_time_ctrl.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/site_delays.h"
#include "standins/kmoni/kmoni_server.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TStandIn {
    std::unique_ptr<TKmoniServer> Server;
    TKyoshinListQueue Pool;
    TKyoshinListSet Set;
    TKyoshinList Stations;
    int64_t MeasuredMs = 0;
};

TStandIn* MakeStandIn(double jitter)
{
    auto* p = new TStandIn; // lives for the process: the stand-in serves every benchmark
    TStandIn& s = *p;
    QString error;
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    if (!scenario)
        std::abort();
    const int64_t origin = DateTimeToMSecs(scenario->Quakes.front().OriginTime) / 1000;
    scenario->ShiftSeconds(DateTimeToMSecs(JstNow()) / 1000 - 30 - origin);
    TKmoniOptions o;
    o.Delays = {0.3, 0.5, 0.7};
    o.Jitter = jitter;
    s.Server = std::make_unique<TKmoniServer>(*scenario, o);
    if (!s.Server->Start(&error))
        std::abort();
    SetKyoshinSites(s.Server->SiteRecords());
    s.Set = PrepareKyoshinQueue2(TPos{480, 485}, s.Pool);
    s.Stations = *s.Pool.Pop();
    s.Pool.Push(std::make_unique<TKyoshinList>(s.Stations));
    TKMTimeCtrl ctrl(2);
    ctrl.Start();
    while (ctrl.Status().Count < 1 || ctrl.Status().Measuring)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.MeasuredMs = DateTimeToMSecs(ctrl.Status().Measured);
    return p;
}

TStandIn& StandIn()
{
    static TStandIn* const instance = MakeStandIn(0);
    return *instance;
}

TStandIn& StandInWithJitter()
{
    static TStandIn* const instance = MakeStandIn(0.1);
    return *instance;
}

// Passes each second's cycle of the display fetcher to the benchmark loop.
class TCycles : public IKyoshinListener {
public:
    void KyoshinListReady(const TKyoshinList&, const TKyoshinCycle& cycle) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_cycles.push_back(cycle);
        }
        m_ready.notify_one();
    }
    TKyoshinCycle Next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_cycles.empty(); });
        TKyoshinCycle c = m_cycles.front();
        m_cycles.pop_front();
        return c;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<TKyoshinCycle> m_cycles;
};

void RunFetchers(benchmark::State& state, TStandIn& s, int64_t delayMs)
{
    SetKyoshinSites(s.Server->SiteRecords());
    SetSiteTimeDiffer(2, MSecsToDateTime(delayMs));
    TKyoshinFetchSettings settings;
    TKyoshinListTarget display(nullptr, 0, 1), place(nullptr, 0, 1), detector(nullptr, 0, 0);
    TCycles cycles;
    TKyoshin user(acmap_s, settings, s.Stations, s.Pool);
    TKyoshin jmaB(jma_s_B, settings, s.Stations, s.Pool, s.Set.NearestSpotIndex);
    TKyoshin2 analysis(settings, s.Stations, s.Pool);
    user.AddTarget(&display);
    user.AddListener(&cycles);
    jmaB.AddTarget(&place);
    analysis.AddTarget(&detector);
    std::vector<TKyoshinFetcher*> all{&user, &jmaB, &analysis};
    for (TKyoshinFetcher* f : all) {
        f->SetEnabled(true);
        f->Start();
    }
    cycles.Next(); // the first second only starts the rhythm
    int64_t cpuStart = 0;
    for (TKyoshinFetcher* f : all)
        cpuStart += f->Stats().CpuNs;
    const auto wallStart = std::chrono::steady_clock::now();

    std::vector<double> ms;
    int64_t requests = 0;
    for (auto _ : state) {
        const TKyoshinCycle c = cycles.Next();
        requests += c.Requests;
        const TDateTime published = s.Server->PublicationTime(c.Site, c.ImageTime);
        const double d = double(DateTimeToMSecs(c.QueuedAt) - DateTimeToMSecs(published)) / 1000.0;
        state.SetIterationTime(std::max(d, 1e-6));
        ms.push_back(d * 1000.0);
    }
    const double wallNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wallStart).count());
    for (TKyoshinFetcher* f : all)
        f->Stop();
    int64_t cpuEnd = 0;
    for (TKyoshinFetcher* f : all)
        cpuEnd += f->Stats().CpuNs;
    for (TKyoshinListTarget* t : {&display, &place, &detector})
        for (auto& list : t->Queue().TakeAll())
            s.Pool.Push(std::move(list));

    SetLatencyCounters(state, ms);
    state.counters["cpu_pct_core"] = 100.0 * double(cpuEnd - cpuStart) / wallNs;
    state.counters["delay_ms"] = double(delayMs);
    state.counters["requests_per_picture"] = ms.empty() ? 0 : double(requests) / double(ms.size());
}

void BM_Baseline_FixedOffset(benchmark::State& state)
{
    RunFetchers(state, StandIn(), DefaultSiteDelayMs);
}

void BM_MeasuredDelay(benchmark::State& state)
{
    RunFetchers(state, StandIn(), StandIn().MeasuredMs);
}

void BM_MeasuredDelayJitter100(benchmark::State& state)
{
    RunFetchers(state, StandInWithJitter(), StandInWithJitter().MeasuredMs);
}

} // namespace

BENCHMARK(BM_Baseline_FixedOffset)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredDelay)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredDelayJitter100)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

SEISMORA_BENCHMARK_QT_MAIN()
