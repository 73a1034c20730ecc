// From the moment the monitor stand-in publishes a second's early-warning answer to the
// report in the received-report queue, through the real source thread, HTTP client and
// loopback stand-in. A scenario issues a new report every second; each iteration waits for
// the next queued report. Counters give the median and the 99th percentile of the run.
// Baseline: one HTTP request, on a new connection, for an answer that is already published
// (the fetch alone).

#include "bench/qt_main.h"
#include "core/datetime.h"
#include "monitor/kyoshin_sites.h"
#include "platform/http.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "warning/eew_from_monitor.h"

#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kDelay = 0.4; // the stand-in's delay of its first site, no jitter
constexpr int kReports = 99;

// One earthquake whose reports 1..99 are issued one a second from `start` on.
std::unique_ptr<TKmoniServer> StartServer(TDateTime start)
{
    QString reports;
    for (int i = 1; i <= kReports; ++i) {
        const TDateTime issued = UnixWallToDateTime(DateTimeToUnixWall(start) + i - 1);
        reports += QStringLiteral("%1{\"at\": %2.5, \"serial\": %3, \"issueTime\": \"%4\"}")
                       .arg(i == 1 ? "" : ",").arg(i).arg(i)
                       .arg(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), issued));
    }
    const QString origin = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"),
                                          UnixWallToDateTime(DateTimeToUnixWall(start) - 3));
    const QString json = QStringLiteral(
        R"({"name": "bench", "title": "bench", "attribution": "made up", "start": "%1",
            "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
            "earthquakes": [{"id": "%2", "originTime": "%3", "lat": 37.5, "lon": 141.6, "depth": 50,
              "magnitude": 6.1, "epicentreCode": "289", "epicentreName": "福島県沖", "reports": [%4]}]})")
        .arg(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), UnixWallToDateTime(DateTimeToUnixWall(start) - 1)),
             FormatDateTime(QStringLiteral("yyyymmddhhnnss"), UnixWallToDateTime(DateTimeToUnixWall(start) - 3)),
             origin, reports);
    std::optional<TScenario> scenario = ParseScenario(json.toUtf8());
    if (!scenario)
        return nullptr;
    TKmoniOptions o;
    o.Delays = {kDelay, kDelay + 0.3, kDelay + 0.6};
    o.Jitter = 0;
    auto server = std::make_unique<TKmoniServer>(*scenario, o);
    if (!server->Start())
        return nullptr;
    return server;
}

// Median and 99th percentile of the run (every benchmark of a run must have the same counters).
void SetCounters(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

TDateTime NextWholeSecond()
{
    return UnixWallToDateTime(DateTimeToUnixWall(JstNow()) + 1);
}

void BM_Baseline_FetchAnswer(benchmark::State& state)
{
    const TDateTime start = NextWholeSecond();
    auto server = StartServer(start);
    if (!server) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const QString url = KyoshinEewURL(server->SiteRecords(), 0, start);
    THttpClient http;
    std::vector<double> ms;
    for (auto _ : state) {
        // A new connection each time: the worst case of the source's one request a second.
        http.Disconnect();
        const auto t0 = std::chrono::steady_clock::now();
        const THttpResult r = http.Get(url);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!r.Ok())
            state.SkipWithError("the answer was not there");
    }
    SetCounters(state, ms);
}

void BM_PublishedToQueued(benchmark::State& state)
{
    const TDateTime start = NextWholeSecond();
    auto server = StartServer(start);
    if (!server) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    TEewSourceConfig config;
    config.Sites = server->SiteRecords();
    config.PublicationDelay = [](int site) { return kDelay + 0.3 * site; };
    config.Place.Pos = {Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)};
    TSokuhoChannel channel;
    TEewFromMonitor source(nullptr, channel, config);
    source.Start();
    std::vector<double> ms;
    for (auto _ : state) {
        TQueuedSokuho item;
        while (!(item = channel.SokuhoQueue.Pop()).Rec)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int site = std::max(0, source.CurrentSite());
        const TDateTime published = server->PublicationTime(site, item.Rec->SendTime);
        const double d = double(DateTimeToMSecs(item.QueuedAt) - DateTimeToMSecs(published)) / 1000.0;
        state.SetIterationTime(std::max(d, 0.0));
        ms.push_back(d * 1000.0);
    }
    source.Stop();
    SetCounters(state, ms);
}

} // namespace

BENCHMARK(BM_Baseline_FetchAnswer)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishedToQueued)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

SEISMORA_BENCHMARK_QT_MAIN()
