// Reading a monitor picture into station scales, against decoding it with Qt and searching
// the bar for every station's pixel.
//
// The picture is made here: 352 x 400, 256-colour global table (the 100 bar colours, greys,
// others), white sea, grey land around every station, darker coast, and a 3 x 3 dot per
// station coloured by a shaking field that falls off from an epicentre.

#include "bench/shipped_stations.h"
#include "gif_maker.h"
#include "monitor/picture_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

struct Fixture {
    TKyoshinList stations;
    QByteArray gif;
};

const Fixture& Data()
{
    static const Fixture f = [] {
        Fixture d;
        d.stations = ShippedStations(TPos{800, 880});

        TGifPicture pic = MonitorGifPicture(100);
        std::mt19937 rng(3);
        for (int i = 103; i < 256; ++i)
            pic.Colors.push_back(i < 160 ? qRgb(i, i, i) : qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        auto put = [&](int x, int y, uint8_t v) {
            if (x >= 0 && y >= 0 && x < 352 && y < 400)
                pic.Pixels[std::size_t(y) * 352 + std::size_t(x)] = v;
        };
        for (const TKyoshinRec& r : d.stations) {
            const TPos s = MonitorSpot(r, 3);
            for (int dy = -7; dy <= 7; ++dy)
                for (int dx = -7; dx <= 7; ++dx) {
                    const int q = dx * dx + dy * dy;
                    if (q <= 36)
                        put(s.X + dx, s.Y + dy, 140);
                    else if (q <= 49 && pic.Pixels[std::size_t(std::clamp(s.Y + dy, 0, 399)) * 352 + std::size_t(std::clamp(s.X + dx, 0, 351))] == 100)
                        put(s.X + dx, s.Y + dy, 120);
                }
        }
        for (const TKyoshinRec& r : d.stations) {
            const TPos s = MonitorSpot(r, 3);
            const double dist = std::hypot(s.X - 290.0, s.Y - 150.0);
            const int scale = std::clamp(int(75 - dist * 0.35) + int(rng() % 7) - 3, 0, 99);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    put(s.X + dx, s.Y + dy, uint8_t(scale));
        }
        d.gif = MakeGif(pic);
        if (d.gif.isEmpty() || d.stations.size() < 1500)
            std::abort();
        return d;
    }();
    return f;
}

// Qt's decoder, then the bar searched for every station's pixel.
void BM_Baseline_QImageDecodeAndPerPixelSearch(benchmark::State& state)
{
    const Fixture& d = Data();
    TKyoshinList list = d.stations;
    TScalePalette palette;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(d.gif);
        QImageReader reader(&buffer, "gif");
        const QImage image = reader.read();
        for (TKyoshinRec& r : list) {
            const TPos s = MonitorSpot(r, 3);
            r.Color = image.pixel(s.X, s.Y);
            r.Scale = r.NRScale = palette.GetScaleOfNearestColor(r.Color);
        }
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_Baseline_QImageDecodeAndPerPixelSearch)->Unit(benchmark::kMicrosecond);

// giflib: frame 0 by palette index, nothing else (the reader's decoder before its own).
void BM_GiflibDecodeFrame0(benchmark::State& state)
{
    const Fixture& d = Data();
    TGifFrame frame;
    QString error;
    for (auto _ : state) {
        if (!DecodeGifFrame0WithGiflib(d.gif, frame, error, MonitorImageSize))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(BM_GiflibDecodeFrame0)->Unit(benchmark::kMicrosecond);

// Our decoder: frame 0 by palette index, nothing else.
void BM_GifDecodeFrame0(benchmark::State& state)
{
    const Fixture& d = Data();
    TGifFrame frame;
    QString error;
    for (auto _ : state) {
        if (!DecodeGifFrame0(d.gif, frame, error, MonitorImageSize))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(BM_GifDecodeFrame0)->Unit(benchmark::kMicrosecond);

// The colour and sampling work alone, on a decoded frame.
void BM_SampleStations(benchmark::State& state)
{
    const Fixture& d = Data();
    TKyoshinList list = d.stations;
    TGifFrame frame;
    QString error;
    DecodeGifFrame0(d.gif, frame, error, MonitorImageSize);
    TPictureReader reader;
    for (auto _ : state) {
        if (!reader.Sample(frame, list, {}).Ok)
            state.SkipWithError("sampling failed");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_SampleStations)->Unit(benchmark::kMicrosecond);

// The whole: bytes -> every station's colour and scale.
void BM_ReadPicture(benchmark::State& state)
{
    const Fixture& d = Data();
    TKyoshinList list = d.stations;
    TPictureReader reader;
    for (auto _ : state) {
        if (!reader.Read(d.gif, list, {}).Ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ReadPicture)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
