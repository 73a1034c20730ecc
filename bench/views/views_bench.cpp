// One redraw of each strong-motion view with every shipped station (goal: 2 ms each), and
// the recorder's cost for one second of monitor answers (goal: 1 % of a core, 10 ms a
// second), against copying the detail map's background block alone.

#include "bench/qt_main.h"
#include "bench/shipped_stations.h"
#include "core/globals.h"
#include "monitor/monitor_recorder.h"
#include "monitor/scale_palette.h"
#include "source_dir.h"
#include "standins/common/scenario.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "views/detail_map.h"
#include "views/pref_map.h"
#include "views/time_slider.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// Gives every shipped station the given kind, one fixed time and a random scale 0 to 99 with its
// palette colour. Seed 7 gives the same scales on every call and every run.
TKyoshinList Shaking(TKyoshinKind kind)
{
    TKyoshinList list = ShippedStations(TPos{480, 485});
    std::mt19937 rng(7);
    for (TKyoshinRec& r : list) {
        r.Kind = kind;
        r.Time = 46000.5;
        r.Scale = uint8_t(rng() % 100);
        r.NRScale = r.Scale;
        r.Color = TColorToQRgb(ScaleColorTable[r.Scale]);
    }
    return list;
}

const std::shared_ptr<const QImage>& Background()
{
    // Loaded once on first use and shared by the benchmarks, so its cost stays out of the timings.
    static const auto map = TDetailMapWork::LoadBackground(false);
    return map;
}

// The background alone, so the stations' share of a redraw shows as the difference from
// BM_DetailMapRedraw.
void BM_Baseline_DetailBackground(benchmark::State& state)
{
    TDetailMapWork work(Background(), {280, 140});
    for (auto _ : state)
        benchmark::DoNotOptimize(work.DrawMapOnly().constBits());
}
BENCHMARK(BM_Baseline_DetailBackground)->Unit(benchmark::kMicrosecond);

void BM_DetailMapRedraw(benchmark::State& state)
{
    TDetailMapWork work(Background(), {280, 140});
    // Registered with arguments 0 and 1, so it runs once with SetLarge(false) and once with
    // SetLarge(true).
    work.SetLarge(state.range(0) != 0);
    TKyoshinList list = Shaking(acmap_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(work.Draw(list).constBits());
}
BENCHMARK(BM_DetailMapRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PrefMapRedraw(benchmark::State& state)
{
    TPrefMapWork work;
    const TKyoshinList stations = ShippedStations(TPos{480, 485});
    // Skips this benchmark, without aborting the program, when the Miyagi map cannot be loaded.
    if (!work.ChangeMap(QString::fromUtf8(SeismoraSourceDir()) + QStringLiteral("/data/PrefMaps/Miyagi"), stations)) {
        state.SkipWithError("no prefecture map");
        return;
    }
    TKyoshinList acc = Shaking(acmap_s), shindo = Shaking(jma_s_B);
    for (auto _ : state) {
        // Both lists go in before one draw, so an iteration counts both updates.
        work.Execute(acc, false);
        work.Execute(shindo, false);
        benchmark::DoNotOptimize(work.Draw().constBits());
    }
}
BENCHMARK(BM_PrefMapRedraw)->Unit(benchmark::kMicrosecond);

void BM_TimeSliderRedraw(benchmark::State& state)
{
    TTimeSliderWork work;
    TKyoshinList list = Shaking(acmap_s_C);
    int64_t second = DateTimeToUnixWall(46000.5);
    for (auto _ : state) {
        // Every station moves one second forward on each iteration, so the slider always gets a
        // second it has not seen before.
        for (TKyoshinRec& r : list)
            r.Time = UnixWallToDateTime(++second);
        work.DoNow(list);
        benchmark::DoNotOptimize(work.Draw().constBits());
    }
}
BENCHMARK(BM_TimeSliderRedraw)->Unit(benchmark::kMicrosecond);

// One second of what the program downloads (the display kind, jma_s_B, the analysis picture
// and the early-warning answer) queued and written.
void BM_RecordOneSecond(benchmark::State& state)
{
    QString error;
    const auto scenario = LoadScenario(QString::fromUtf8(SeismoraSourceDir()) + QStringLiteral("/data/scenarios/tohoku-2011.json"), &error);
    if (!scenario) {
        state.SkipWithError("no scenario");
        return;
    }
    const TKmoniModel model(*scenario);
    const TDateTime origin = scenario->Quakes.front().OriginTime;
    // Both pictures are made once, for 40 s after the origin, and reused, so only the recording is
    // timed.
    const QByteArray acc = model.Picture(acmap_s, UnixWallToDateTime(DateTimeToUnixWall(origin) + 40));
    const QByteArray jma = model.Picture(jma_s, UnixWallToDateTime(DateTimeToUnixWall(origin) + 40));
    const QByteArray answer(900, 'j');
    QTemporaryDir dir;
    TMonitorRecorder recorder({dir.path(), 1});
    recorder.Start();
    // Advances one second per iteration so that each iteration's file names differ.
    int64_t second = DateTimeToUnixWall(origin);
    for (auto _ : state) {
        const TDateTime t = UnixWallToDateTime(++second);
        const QString day = FormatDateTime(QStringLiteral("yyyymmdd"), t), stamp = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t);
        recorder.Record(QStringLiteral("http://h/data/map_img/RealTimeImg/acmap_s/%1/%2.acmap_s.gif").arg(day, stamp), acc);
        recorder.Record(QStringLiteral("http://h/data/map_img/RealTimeImg/jma_s/%1/%2.jma_s.gif").arg(day, stamp), jma);
        // The acmap_s URL and bytes go in twice, which is why the counter below counts 2 *
        // acc.size().
        recorder.Record(QStringLiteral("http://h/data/map_img/RealTimeImg/acmap_s/%1/%2.acmap_s.gif").arg(day, stamp), acc);
        recorder.Record(QStringLiteral("http://h/webservice/hypo/eew/%1.json").arg(stamp), answer);
        // Flushing inside the loop keeps the write cost in the timed iteration instead of leaving
        // it for later.
        recorder.Flush();
    }
    // Bytes recorded per iteration, i.e. per simulated second: two acmap_s pictures, one jma_s
    // picture and the 900-byte answer.
    state.counters["bytes_per_second"] = double(2 * acc.size() + jma.size() + answer.size());
}
BENCHMARK(BM_RecordOneSecond)->Unit(benchmark::kMicrosecond);

} // namespace

SEISMORA_BENCHMARK_QT_GUI_MAIN()
