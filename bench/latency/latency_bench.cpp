// End-to-end latencies of the real seismora program under Xvfb (with the tray host) and the
// PulseAudio null sink that scripts/with-services starts. Each run starts the program afresh
// on temporary folders, so that every run measures its first report:
// - from the start of the program to its icon embedded in the tray host;
// - from the client stand-in's append of a report's information line (the line that completes
//   the report) to the main display window mapped on the X server, and to the first audible
//   sample of the alert sound recorded back from the sink's monitor;
// - from the monitor stand-in's publication of an early-warning answer (no client installed,
//   so the warnings come from the monitor) to the window mapped and the first sound.
// The runs are made once, by the first benchmark that needs them; each benchmark then reports
// every run's latency as one iteration (manual time) with the median and 99th percentile.
// Baseline: a plain window of this program mapped on the same X server (the map request to
// its MapNotify), the floor of every "window mapped" figure.

#include "bench/latency/program.h"
#include "bench/latency/x_watch.h"
#include "bench/latency_counters.h"
#include "bench/qt_main.h"
#include "core/datetime.h"
#include "sink_recorder.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int Runs(const char* env, int fallback)
{
    const char* v = std::getenv(env);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Pops up for any magnitude and sounds the alert of the pop-up level.
const QByteArray kSettings =
    "[MainForm]\nSNMonitor=1\n\n[PC Popup]\nMagnitude=1\nMagnitudeValue=0\n\n[Sound]\nSound_1_Enabled=1\n";

bool IsProgramWindow(const TXWatch::TEvent& e)
{
    return e.Class.find("seismora") != std::string::npos && e.Class.find("seismora-bench") == std::string::npos;
}

// The main display: a mapped top-level window of the program, larger than an icon.
bool IsMainWindow(const TXWatch::TEvent& e)
{
    return e.Kind == TXWatch::TKind::Mapped && IsProgramWindow(e) && e.Width > 100 && e.Height > 100;
}

bool IsEmbeddedIcon(const TXWatch::TEvent& e) { return e.Kind == TXWatch::TKind::Reparented && IsProgramWindow(e); }

struct TSamples {
    std::vector<double> TrayMs, ClientMapMs, ClientSoundMs, MonitorMapMs, MonitorSoundMs;
    QString Error;
};

struct TEnv {
    std::unique_ptr<TXWatch> X;
    testsupport::TSinkRecorder Recorder;
    QString Error;
};

TEnv& Env()
{
    static TEnv env;
    static bool started = false;
    if (!started) {
        started = true;
        QString why;
        if (TBenchProgram::XvfbDisplay().isEmpty())
            env.Error = QStringLiteral("needs Xvfb with a tray host (run under scripts/with-services)");
        else if (!testsupport::TSinkRecorder::Available(&why))
            env.Error = why;
        else {
            env.X = std::make_unique<TXWatch>(TBenchProgram::XvfbDisplay().toStdString());
            if (!env.X->Ok())
                env.Error = QStringLiteral("cannot connect to the X display");
            else if (!env.Recorder.Start())
                env.Error = QStringLiteral("cannot record the null sink");
        }
    }
    return env;
}

std::optional<Clock::time_point> FirstSound(Clock::time_point after, milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    do {
        const auto t = Env().Recorder.FirstAudibleAfter(after);
        if (t != Clock::time_point{})
            return t;
        std::this_thread::sleep_for(milliseconds(10));
    } while (Clock::now() < end);
    return std::nullopt;
}

// Waits until the sink has been silent for a while (the previous run's sound has ended).
void WaitForSilence()
{
    for (int i = 0; i < 100; ++i) {
        const auto since = Clock::now() - milliseconds(300);
        std::this_thread::sleep_for(milliseconds(300));
        if (Env().Recorder.FirstAudibleAfter(since) == Clock::time_point{})
            return;
    }
}

// A one-report scenario for the client stand-in: the report's data line 0.5 s after the start,
// its information line 0.15 s later.
QByteArray ClientScenario()
{
    return R"({"name": "latency", "title": "latency", "attribution": "made up", "start": "2017/02/28 16:50:00",
  "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
  "earthquakes": [{"id": "20170228164912", "originTime": "2017/02/28 16:49:58", "lat": 37.5, "lon": 141.4,
    "depth": 50, "magnitude": 6.1, "epicentreCode": "289", "epicentreName": "福島県沖",
    "reports": [{"at": 0.5, "serial": 1, "kind": 37, "issueTime": "2017/02/28 16:50:00", "display": "forecast"}]}]})";
}

// One run against the client stand-in: start → icon embedded; append → window, sound.
void ClientRun(TSamples& s, const QString& scenarioFile)
{
    TEnv& env = Env();
    WaitForSilence();
    TBenchProgram program;
    program.WriteSettings(kSettings);
    QDir().mkpath(program.ClientRoot() + QStringLiteral("/SignalNowExpress"));
    Clock::time_point started;
    if (!program.Start(&started)) {
        s.Error = QStringLiteral("seismora did not start");
        return;
    }
    const auto icon = env.X->WaitFor(started, IsEmbeddedIcon, milliseconds(15000));
    if (!icon) {
        s.Error = QStringLiteral("the icon was not embedded in the tray");
        return;
    }
    s.TrayMs.push_back(Ms(icon->At - started));
    if (!program.WaitForInfo(QStringLiteral("SignalNowExpress"), 15000)) {
        s.Error = QStringLiteral("the client watcher did not start");
        return;
    }
    // Let the start settle (what the program prepares after showing its icon).
    std::this_thread::sleep_for(milliseconds(1000));

    QProcess client;
    client.setStandardErrorFile(QProcess::nullDevice());
    client.start(TBenchProgram::BinDir() + QStringLiteral("/snclient"),
                 {QStringLiteral("--appdata"), program.ClientRoot(), QStringLiteral("--scenario"), scenarioFile, QStringLiteral("--now")});
    std::optional<Clock::time_point> appended;
    QByteArray out;
    const auto end = Clock::now() + milliseconds(10000);
    while (!appended && Clock::now() < end && client.state() != QProcess::NotRunning) {
        if (!client.waitForReadyRead(50))
            continue;
        const auto at = Clock::now(); // snclient says so right after the write
        out += client.readAllStandardOutput();
        if (out.contains("\nline info ") || out.startsWith("line info "))
            appended = at;
    }
    if (!appended) {
        s.Error = QStringLiteral("the client stand-in did not append its report");
        return;
    }
    const auto window = env.X->WaitFor(*appended, IsMainWindow, milliseconds(10000));
    const auto sound = FirstSound(*appended, milliseconds(10000));
    if (window)
        s.ClientMapMs.push_back(Ms(window->At - *appended));
    if (sound)
        s.ClientSoundMs.push_back(Ms(*sound - *appended));
    client.waitForFinished(5000);
    program.Stop();
}

// One run against the monitor stand-in, in this process: no client installed, the report is
// published 20 s after the program's start, once its delay measurement is done; answer
// published → window, sound.
void MonitorRun(TSamples& s)
{
    TEnv& env = Env();
    WaitForSilence();
    TBenchProgram program;
    program.WriteSettings(kSettings);

    // Seconds from now to the report's second: the program's delay measurement starts 10 s
    // after its start and takes a few seconds.
    constexpr int kLead = 20;
    const int64_t now = DateTimeToUnixWall(JstNow());
    const auto at = [&](int64_t sec) { return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), UnixWallToDateTime(sec)); };
    // The scenario starts 30 s before now (the delay measurement looks at the pictures of the
    // last 16 s, which must be there); the report is issued at now + kLead.
    constexpr int kBefore = 30;
    const QString json = QStringLiteral(
        R"({"name": "latency", "title": "latency", "attribution": "made up", "start": "%1",
            "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
            "earthquakes": [{"id": "%2", "originTime": "%3", "lat": 37.5, "lon": 141.6, "depth": 50,
              "magnitude": 6.1, "epicentreCode": "289", "epicentreName": "福島県沖",
              "reports": [{"at": %4.5, "serial": 1, "issueTime": "%5"}]}]})")
        .arg(at(now - kBefore), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), UnixWallToDateTime(now + kLead - 3)), at(now + kLead - 3))
        .arg(kLead + kBefore)
        .arg(at(now + kLead));
    std::optional<TScenario> scenario = ParseScenario(json.toUtf8());
    if (!scenario) {
        s.Error = QStringLiteral("bad monitor scenario");
        return;
    }
    TKmoniOptions o;
    o.Delays = {0.4, 0.4, 0.4};
    o.Jitter = 0;
    TKmoniServer server(*scenario, o);
    if (!server.Start() || !server.WriteKyoshinIni(program.Home(QStringLiteral("Kyoshin.ini")))) {
        s.Error = QStringLiteral("the monitor stand-in did not start");
        return;
    }
    Clock::time_point started;
    if (!program.Start(&started)) {
        s.Error = QStringLiteral("seismora did not start");
        return;
    }
    // The publication moment on the steady clock: Japan time and the steady clock read together.
    const auto steadyNow = Clock::now();
    const int64_t wallNowMs = DateTimeToMSecs(JstNow());
    const int64_t publishedMs = DateTimeToMSecs(server.PublicationTime(0, UnixWallToDateTime(now + kLead)));
    const auto published = steadyNow + milliseconds(publishedMs - wallNowMs);

    const auto window = env.X->WaitFor(published, IsMainWindow, milliseconds(kLead * 1000 + 10000));
    const auto sound = FirstSound(published, milliseconds(kLead * 1000 + 10000));
    if (window)
        s.MonitorMapMs.push_back(Ms(window->At - published));
    if (sound)
        s.MonitorSoundMs.push_back(Ms(*sound - published));
    program.Stop();
    server.Stop();
}

const TSamples& Samples()
{
    static TSamples s = [] {
        TSamples r;
        if (!Env().Error.isEmpty()) {
            r.Error = Env().Error;
            return r;
        }
        QTemporaryDir dir;
        const QString scenario = dir.filePath(QStringLiteral("latency.json"));
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly) || f.write(ClientScenario()) < 0) {
            r.Error = QStringLiteral("cannot write the scenario");
            return r;
        }
        f.close();
        for (int i = Runs("SEISMORA_LATENCY_RUNS", 7); i > 0 && r.Error.isEmpty(); --i)
            ClientRun(r, scenario);
        for (int i = Runs("SEISMORA_LATENCY_MONITOR_RUNS", 3); i > 0 && r.Error.isEmpty(); --i)
            MonitorRun(r);
        return r;
    }();
    return s;
}

void Report(benchmark::State& state, const std::vector<double>& ms)
{
    if (!Samples().Error.isEmpty())
        state.SkipWithError(Samples().Error.toStdString().c_str());
    if (ms.empty()) {
        state.SkipWithError("no run reached this point");
        for (auto _ : state)
            state.SetIterationTime(0);
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(ms[i++ % ms.size()] / 1000.0);
    SetLatencyCounters(state, ms);
    state.counters["runs"] = double(ms.size());
}

void BM_Baseline_MapPlainWindow(benchmark::State& state)
{
    if (!Env().Error.isEmpty()) {
        state.SkipWithError(Env().Error.toStdString().c_str());
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Env().X->MapOwnWindow();
        const auto e = Env().X->WaitFor(
            t0, [](const TXWatch::TEvent& e) { return e.Class.find("seismora-bench") != std::string::npos; }, milliseconds(2000));
        const double d = e ? Ms(e->At - t0) : 0;
        state.SetIterationTime(d / 1000.0);
        ms.push_back(d);
    }
    SetLatencyCounters(state, ms);
    state.counters["runs"] = double(ms.size());
}

void BM_StartToTrayIcon(benchmark::State& state) { Report(state, Samples().TrayMs); }
void BM_ClientAppendToWindowMapped(benchmark::State& state) { Report(state, Samples().ClientMapMs); }
void BM_ClientAppendToFirstSound(benchmark::State& state) { Report(state, Samples().ClientSoundMs); }
void BM_MonitorPublishedToWindowMapped(benchmark::State& state) { Report(state, Samples().MonitorMapMs); }
void BM_MonitorPublishedToFirstSound(benchmark::State& state) { Report(state, Samples().MonitorSoundMs); }

// Each benchmark's iterations are the runs made once for all (Repetitions(1): bench/run's
// repetitions would only repeat the same figures).
void Setup(benchmark::internal::Benchmark* b, int n) { b->UseManualTime()->Iterations(n)->Repetitions(1)->Unit(benchmark::kMillisecond); }
void ClientRuns(benchmark::internal::Benchmark* b) { Setup(b, Runs("SEISMORA_LATENCY_RUNS", 7)); }
void MonitorRuns(benchmark::internal::Benchmark* b) { Setup(b, Runs("SEISMORA_LATENCY_MONITOR_RUNS", 3)); }

} // namespace

BENCHMARK(BM_Baseline_MapPlainWindow)->UseManualTime()->Iterations(20)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToTrayIcon)->Apply(ClientRuns);
BENCHMARK(BM_ClientAppendToWindowMapped)->Apply(ClientRuns);
BENCHMARK(BM_ClientAppendToFirstSound)->Apply(ClientRuns);
BENCHMARK(BM_MonitorPublishedToWindowMapped)->Apply(MonitorRuns);
BENCHMARK(BM_MonitorPublishedToFirstSound)->Apply(MonitorRuns);

SEISMORA_BENCHMARK_QT_MAIN()
