// Loopetta's animation: 180 frames of 640 x 400 from the monitor stand-in's pictures (a folder
// of them, one thread) to the written file, against the baseline of encoding the same
// frames whole with giflib (no changed rectangles). Counters: the file's size.
#include "core/globals.h"
#include "loopetta/anime/anime_control.h"
#include "loopetta/anime/anime_encoder.h"
#include "standins/common/scenario.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <gif_lib.h>

namespace {

constexpr int kFrames = 180;

struct TFixture {
    QTemporaryDir dir;
    TDateTime start = 0;
    anime::TKyoshinList stations;
    std::vector<QImage> frames; // the maker's frames, for the baseline
    TFixture()
    {
        SetProgramFolder(QStringLiteral(SEISMORA_SOURCE_DIR));
        auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")));
        const TKmoniModel model(*scenario);
        start = *ParseScenarioTime(QStringLiteral("2025/10/05 00:21:10"));
        for (int i = 0; i < kFrames; ++i) {
            const TDateTime t = AddSec(i, start);
            QFile f(dir.filePath(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t) + QStringLiteral(".jma_s.gif")));
            f.open(QIODevice::WriteOnly);
            f.write(model.Picture(TKyoshinKind::jma_s, t));
        }
        stations = anime::LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
        anime::TAnimeSettings s = Settings();
        int rectWidth = 0;
        const QImage base = anime::MakeBaseBitmap(s, rectWidth);
        for (int i = 0; i < kFrames; ++i) {
            anime::TKMRec rec;
            rec.DateTime = AddSec(i, start);
            QFile f(Source().Address(rec.DateTime));
            f.open(QIODevice::ReadOnly);
            QString error;
            anime::ColorToData(f.readAll(), stations, rec, error);
            QImage frame = base;
            anime::DrawFrame(frame, rec, i, kFrames, rectWidth, stations, s);
            frames.push_back(frame);
        }
    }
    static anime::TAnimeSettings Settings()
    {
        anime::TAnimeSettings s;
        s.SetKind(QStringLiteral("jma_s"));
        s.NREnabled = false;
        s.ThreadNum = 1;
        return s;
    }
    anime::TPictureSource Source() const
    {
        anime::TPictureSource src;
        src.Folder = dir.path();
        src.KindName = QStringLiteral("jma_s");
        return src;
    }
};

TFixture& Fixture()
{
    static TFixture f;
    return f;
}

int Write(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// The same frames, whole, in the same palette, written by giflib.
void BM_Baseline_WholeFramesGiflib(benchmark::State& state)
{
    TFixture& fx = Fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray out;
        int err = 0;
        GifFileType* gif = EGifOpen(&out, Write, &err);
        ColorMapObject* map = GifMakeMapObject(256, nullptr);
        for (int i = 0; i < 256; ++i) {
            const QRgb c = NetscapeColor(i);
            map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
        }
        EGifPutScreenDesc(gif, 640, 400, 8, 0, map);
        GifFreeMapObject(map);
        std::vector<GifByteType> line(640);
        for (const QImage& frame : fx.frames) {
            EGifPutImageDesc(gif, 0, 0, 640, 400, false, nullptr);
            for (int y = 0; y < 400; ++y) {
                const QRgb* src = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                for (int x = 0; x < 640; ++x)
                    line[std::size_t(x)] = NetscapeIndex(src[x]);
                EGifPutLine(gif, line.data(), 640);
            }
        }
        EGifCloseFile(gif, &err);
        bytes = out.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Baseline_WholeFramesGiflib)->Unit(benchmark::kMillisecond)->Iterations(2);

// The whole job from the pictures to the file.
void BM_MakeAnime180Frames(benchmark::State& state)
{
    TFixture& fx = Fixture();
    const anime::TAnimeSettings s = TFixture::Settings();
    const anime::TAnimePlan plan = anime::PlanAnime(fx.start, AddSec(kFrames - 1, fx.start), 0, s, false, false);
    const QString file = fx.dir.filePath(QStringLiteral("out.gif"));
    qint64 bytes = 0;
    for (auto _ : state) {
        anime::TAnimeControl job(plan, s, fx.stations, fx.Source(), file, nullptr, nullptr);
        const anime::TAnimeResult r = job.Run({});
        if (!r.Ok || r.Frames != kFrames)
            state.SkipWithError("the job failed");
        bytes = r.Bytes;
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MakeAnime180Frames)->Unit(benchmark::kMillisecond)->Iterations(2);

// Encoding the drawn frames only (changed rectangles).
void BM_EncodeChangedRects180Frames(benchmark::State& state)
{
    TFixture& fx = Fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        TAnimeEncoder enc(640, 400);
        for (const QImage& f : fx.frames)
            enc.AddFrame(f, 10);
        enc.Finish();
        bytes = enc.Bytes().size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeChangedRects180Frames)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
