// Making one monitor stand-in picture (every station's shaking, the GIF encoding) against
// reading it back with the program's picture reader. A server making a picture once per
// second and kind should spend about what a reader spends on it.

#include "core/datetime.h"
#include "core/globals.h"
#include "monitor/picture_reader.h"
#include "source_dir.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

struct Fixture {
    std::unique_ptr<TKmoniModel> model;
    TDateTime second = 0;
    TKyoshinList stations;
};

const Fixture& Data()
{
    // The lambda runs once, on the first call of any benchmark, so building the model is never
    // timed.
    static const Fixture f = [] {
        SetProgramFolder(QString::fromUtf8(SeismoraSourceDir()));
        Fixture d;
        TScenario s;
        TScenarioQuake q;
        // Nothing can run without an origin time, so a failed encoding ends the process.
        if (!TryEncodeDateTime({2024, 5, 1, 12, 0, 0, 0}, q.OriginTime))
            std::abort();
        q.Lat = 36.2;
        q.Lon = 138.2;
        q.Depth = 10;
        q.Magnitude = 6.8;
        s.Start = q.OriginTime;
        s.Quakes.push_back(q);
        d.model = std::make_unique<TKmoniModel>(s);
        // Every benchmark uses the same second, 30 s after the origin.
        d.second = AddSec(30, q.OriginTime);
        // The reader is given the model's own stations, so it reads back exactly the sites the
        // picture was drawn for.
        for (int i = 0; i < d.model->StationCount(); ++i)
            d.stations.push_back(d.model->Station(i));
        return d;
    }();
    return f;
}

void BM_Baseline_ReadPicture(benchmark::State& state)
{
    const Fixture& f = Data();
    // The picture is made once, outside the loop, so only Read is timed; the one copy of the list
    // is reused by every iteration.
    const QByteArray gif = f.model->Picture(jma_s, f.second);
    TKyoshinList list = f.stations;
    TPictureReader reader;
    for (auto _ : state) {
        const TPictureReadResult r = reader.Read(gif, list, {});
        benchmark::DoNotOptimize(r.Valid);
    }
}
BENCHMARK(BM_Baseline_ReadPicture);

void BM_MakePicture(benchmark::State& state)
{
    const Fixture& f = Data();
    for (auto _ : state) {
        // Each iteration draws every station and encodes the whole GIF anew.
        const QByteArray gif = f.model->Picture(jma_s, f.second);
        benchmark::DoNotOptimize(gif.size());
    }
}
BENCHMARK(BM_MakePicture);

void BM_StationScales(benchmark::State& state)
{
    const Fixture& f = Data();
    for (auto _ : state) {
        // The scales are summed only so that the result is used and the loop is not optimised
        // away.
        int sum = 0;
        for (int i = 0; i < f.model->StationCount(); ++i)
            sum += f.model->StationScale(i, jma_s, f.second);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StationScales);

} // namespace

BENCHMARK_MAIN();
