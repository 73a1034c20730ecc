// The running seismora program idle under Xvfb: watching both client logs (Express and
// Professional folders, no report), the monitor's early warnings and its fetchers against the
// monitor stand-in in this process (a scenario that started 30 s ago, whose only report is an hour away). After a
// settling time, the program's CPU time (all its threads, from /proc) over a window as a
// percentage of one core, and its resident memory at the end of the window and at its peak.
// The window is 60 s by default (SEISMORA_IDLE_SECONDS); the settling time 10 s.

#include "bench/latency/program.h"
#include "bench/qt_main.h"
#include "core/datetime.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// utime + stime of the process in seconds; -1 when it cannot be read.
double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// VmRSS and VmHWM in MB.
std::pair<double, double> ResidentMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    double rss = 0, hwm = 0;
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "VmRSS:")
            rss = parts[1].toDouble() / 1024.0;
        if (parts.size() >= 2 && parts[0] == "VmHWM:")
            hwm = parts[1].toDouble() / 1024.0;
    }
    return {rss, hwm};
}

int Seconds(const char* env, int fallback)
{
    const char* v = std::getenv(env);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

void BM_IdleProgram(benchmark::State& state)
{
    if (TBenchProgram::XvfbDisplay().isEmpty()) {
        state.SkipWithError("needs Xvfb (run under scripts/with-services)");
        return;
    }
    const int window = Seconds("SEISMORA_IDLE_SECONDS", 60);
    TBenchProgram program;
    program.WriteSettings("[MainForm]\nSNMonitor=1\n");
    QDir().mkpath(program.ClientRoot() + QStringLiteral("/SignalNowExpress"));
    QDir().mkpath(program.ClientRoot() + QStringLiteral("/SignalNowProfessional"));

    const int64_t now = DateTimeToUnixWall(JstNow());
    const auto at = [](int64_t sec) { return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), UnixWallToDateTime(sec)); };
    const QString json = QStringLiteral(
        R"({"name": "idle", "title": "idle", "attribution": "made up", "start": "%1",
            "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
            "earthquakes": [{"id": "%2", "originTime": "%3", "lat": 37.5, "lon": 141.6, "depth": 50,
              "magnitude": 6.1, "epicentreCode": "289", "epicentreName": "福島県沖",
              "reports": [{"at": 3630.5, "serial": 1, "issueTime": "%4"}]}]})")
        .arg(at(now - 30), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), UnixWallToDateTime(now + 3597)), at(now + 3597), at(now + 3600));
    std::optional<TScenario> scenario = ParseScenario(json.toUtf8());
    if (!scenario) {
        state.SkipWithError("bad scenario");
        return;
    }
    TKmoniServer server(*scenario, TKmoniOptions{});
    Clock::time_point started;
    if (!server.Start() || !server.WriteKyoshinIni(program.Home(QStringLiteral("Kyoshin.ini"))) || !program.Start(&started)) {
        state.SkipWithError("the monitor stand-in or seismora did not start");
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu0 = CpuSeconds(program.Pid());
        const auto t0 = Clock::now();
        double peakRss = 0;
        for (int i = 0; i < window; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            peakRss = std::max(peakRss, ResidentMb(program.Pid()).first);
        }
        const double cpu1 = CpuSeconds(program.Pid());
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(wall);
        if (cpu0 < 0 || cpu1 < 0) {
            state.SkipWithError("the program ended");
            break;
        }
        const auto [rss, hwm] = ResidentMb(program.Pid());
        state.counters["cpu_pct_core"] = 100.0 * (cpu1 - cpu0) / wall;
        state.counters["rss_mb"] = rss;
        state.counters["rss_peak_mb"] = std::max(peakRss, hwm);
        state.counters["window_s"] = wall;
        state.counters["requests_per_s"] = double(server.Requests().size()) / std::chrono::duration<double>(Clock::now() - started).count();
    }
    program.Stop();
    server.Stop();
}

} // namespace

BENCHMARK(BM_IdleProgram)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

SEISMORA_BENCHMARK_QT_MAIN()
