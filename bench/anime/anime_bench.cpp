// Loopetta's animation: 180 frames of 640 x 400 from the monitor stand-in's pictures (a folder
// of them, one thread) to the written file, against the baseline of encoding the same
// frames whole with giflib (no changed rectangles). Counters: the file's size, and its ratio to
// the size of gifsicle -O3's file of the same frames made in the same run.
#include "core/globals.h"
#include "loopetta/anime/anime_control.h"
#include "loopetta/anime/anime_encoder.h"
#include "source_dir.h"
#include "standins/common/scenario.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <QFileInfo>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <sys/resource.h>
#include <ctime>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <gif_lib.h>

namespace {

// One picture per second: frame i is the picture for `start` plus i seconds, so the 180 frames
// cover three minutes.
constexpr int kFrames = 180;

struct TFixture {
    QTemporaryDir dir;
    TDateTime start = 0;
    anime::TKyoshinList stations;
    std::vector<QImage> frames; // the maker's frames, for the baseline
    TFixture()
    {
        SetProgramFolder(QString::fromUtf8(SeismoraSourceDir()));
        auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")));
        const TKmoniModel model(*scenario);
        // The first frame's moment; every picture name and frame time below counts whole seconds
        // from here.
        start = *ParseScenarioTime(QStringLiteral("2025/10/05 00:21:10"));
        for (int i = 0; i < kFrames; ++i) {
            const TDateTime t = AddSec(i, start);
            // The name is the moment in yyyymmddhhnnss plus ".jma_s.gif"; the drawing loop below
            // reads each picture back through Source().Address for the same moment and the same
            // kind name.
            QFile f(dir.filePath(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t) + QStringLiteral(".jma_s.gif")));
            f.open(QIODevice::WriteOnly);
            f.write(model.Picture(TKyoshinKind::jma_s, t));
        }
        stations = anime::LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
        anime::TAnimeSettings s = Settings();
        int rectWidth = 0;
        // MakeBaseBitmap also sets rectWidth, which DrawFrame needs for every frame.
        const QImage base = anime::MakeBaseBitmap(s, rectWidth);
        for (int i = 0; i < kFrames; ++i) {
            anime::TKMRec rec;
            rec.DateTime = AddSec(i, start);
            QFile f(Source().Address(rec.DateTime));
            f.open(QIODevice::ReadOnly);
            QString error;
            // Turns the picture's colours into the station readings of rec, matched against the
            // loaded station list.
            anime::ColorToData(f.readAll(), stations, rec, error);
            // A copy of the base, so each frame starts undrawn and nothing carries over from the
            // previous frame.
            QImage frame = base;
            anime::DrawFrame(frame, rec, i, kFrames, rectWidth, stations, s);
            frames.push_back(frame);
        }
    }
    // Shared by the fixture and BM_MakeAnime180Frames, so the job draws with the same settings as
    // the frames the encoder baselines receive; one thread keeps the job's timing comparable.
    static anime::TAnimeSettings Settings()
    {
        anime::TAnimeSettings s;
        s.SetKind(QStringLiteral("jma_s"));
        s.NREnabled = false;
        s.ThreadNum = 1;
        return s;
    }
    // Points the job and the fixture at the temporary folder of pictures written above.
    anime::TPictureSource Source() const
    {
        anime::TPictureSource src;
        src.Folder = dir.path();
        src.KindName = QStringLiteral("jma_s");
        return src;
    }
};

// A function-local static: built on the first call and kept for the process, so every benchmark
// reuses the same folder, stations and frames.
TFixture& Fixture()
{
    static TFixture f;
    return f;
}

// Declared here because the benchmarks below call it before it and GifsicleBytes are defined.
void ReportBytes(benchmark::State& state, qint64 bytes);

// CPU time of this process and its ended children, in seconds: a fair clock on a shared
// machine, and the only one that sees the outside tools' work.
double CpuSeconds()
{
    // CPU time of this process's threads; children count only once they have ended and been waited
    // for, which QProcess does in both places it runs tools here.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    // Seconds plus fractional nanoseconds, plus the children's user and system time; for example
    // 1.2 s of own time and 0.3 s in children give 1.5.
    return double(ts.tv_sec) + ts.tv_nsec / 1e9 + double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The giflib output callback: UserData is the QByteArray given to EGifOpen, and returning the full
// length tells giflib every byte was taken.
int Write(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// The same frames, whole, in the Netscape palette, written by giflib.
void BM_Baseline_WholeFramesGiflib(benchmark::State& state)
{
    TFixture& fx = Fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        const double began = CpuSeconds();
        QByteArray out;
        int err = 0;
        GifFileType* gif = EGifOpen(&out, Write, &err);
        // A single global 256-entry palette, so every frame is indexed against the same Netscape
        // colours that convert's -remap uses below.
        ColorMapObject* map = GifMakeMapObject(256, nullptr);
        for (int i = 0; i < 256; ++i) {
            const QRgb c = NetscapeColor(i);
            map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
        }
        EGifPutScreenDesc(gif, 640, 400, 8, 0, map);
        GifFreeMapObject(map);
        std::vector<GifByteType> line(640);
        for (const QImage& frame : fx.frames) {
            // Each frame is the full 640 x 400 image at the origin, with no local palette and no
            // interlace: the whole-frame cost the changed-rectangle encoder is compared against.
            EGifPutImageDesc(gif, 0, 0, 640, 400, false, nullptr);
            for (int y = 0; y < 400; ++y) {
                const QRgb* src = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                for (int x = 0; x < 640; ++x)
                    line[std::size_t(x)] = NetscapeIndex(src[x]);
                EGifPutLine(gif, line.data(), 640);
            }
        }
        EGifCloseFile(gif, &err);
        // Only the last iteration's size is kept; each iteration encodes the same frames.
        bytes = out.size();
        // With UseManualTime this CPU time, not wall time, is what the report shows.
        state.SetIterationTime(CpuSeconds() - began);
    }
    ReportBytes(state, bytes);
}
BENCHMARK(BM_Baseline_WholeFramesGiflib)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// The whole job from the pictures to the file.
void BM_MakeAnime180Frames(benchmark::State& state)
{
    TFixture& fx = Fixture();
    const anime::TAnimeSettings s = TFixture::Settings();
    // From `start` to `start` plus 179 s, so the plan covers exactly the kFrames pictures written
    // by the fixture.
    const anime::TAnimePlan plan = anime::PlanAnime(fx.start, AddSec(kFrames - 1, fx.start), 0, s, false, false);
    const QString file = fx.dir.filePath(QStringLiteral("out.gif"));
    qint64 bytes = 0;
    for (auto _ : state) {
        const double began = CpuSeconds();
        anime::TAnimeControl job(plan, s, fx.stations, fx.Source(), file, nullptr, nullptr);
        const anime::TAnimeResult r = job.Run({});
        if (!r.Ok || r.Frames != kFrames)
            state.SkipWithError("the job failed");
        bytes = r.Bytes;
        state.SetIterationTime(CpuSeconds() - began);
    }
    ReportBytes(state, bytes);
}
BENCHMARK(BM_MakeAnime180Frames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// Encoding the drawn frames only (changed rectangles).
void BM_EncodeChangedRects180Frames(benchmark::State& state)
{
    TFixture& fx = Fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        const double began = CpuSeconds();
        TAnimeEncoder enc(640, 400);
        for (const QImage& f : fx.frames)
            enc.AddFrame(f, 10);
        enc.Finish();
        bytes = enc.Bytes().size();
        state.SetIterationTime(CpuSeconds() - began);
    }
    ReportBytes(state, bytes);
}
BENCHMARK(BM_EncodeChangedRects180Frames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// ImageMagick's convert, or empty when it is not installed (it is installed for this
// comparison only, as is gifsicle).
QString ConvertProgram()
{
    // /usr/bin is tried first, then the search path.
    QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty())
        convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        return {};
    QProcess probe;
    probe.start(convert, {QStringLiteral("-version")});
    probe.waitForFinished();
    // Anything named convert whose version text does not mention ImageMagick is treated as not
    // installed.
    return probe.readAllStandardOutput().contains("ImageMagick") ? convert : QString();
}

// The drawn frames through convert (Netscape palette, no dithering) into `out`.
void RunConvert(const QString& convert, const QString& out)
{
    TFixture& fx = Fixture();
    // The PPM copies of the frames are written on the first call only and reused by later calls.
    QDir frames(fx.dir.filePath(QStringLiteral("ppm")));
    if (!frames.exists()) {
        frames.mkpath(QStringLiteral("."));
        for (int i = 0; i < kFrames; ++i)
            fx.frames[std::size_t(i)].save(frames.filePath(QStringLiteral("f%1.ppm").arg(i, 3, 10, QLatin1Char('0'))));
    }
    QProcess p;
    p.setWorkingDirectory(frames.path());
    QStringList args{QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("-loop"), QStringLiteral("0")};
    for (int i = 0; i < kFrames; ++i)
        args << QStringLiteral("f%1.ppm").arg(i, 3, 10, QLatin1Char('0'));
    // +dither turns dithering off and -remap netscape: maps to the same palette as the giflib
    // baseline, so the files differ by encoding, not colours.
    args << QStringLiteral("+dither") << QStringLiteral("-remap") << QStringLiteral("netscape:") << out;
    p.start(convert, args);
    // Waits up to 600000 ms, ten minutes.
    p.waitForFinished(600000);
}

// The size to beat: convert's file of the frames through gifsicle -O3, made once per run
// (0 without the tools).
qint64 GifsicleBytes()
{
    // Computed on the first call only; since ReportBytes runs after each timing loop, that call's
    // convert and gifsicle work is never inside a timed iteration.
    static const qint64 bytes = [] {
        TFixture& fx = Fixture();
        const QString convert = ConvertProgram(), gifsicle = QStandardPaths::findExecutable(QStringLiteral("gifsicle"));
        if (convert.isEmpty() || gifsicle.isEmpty())
            return qint64(0);
        const QString in = fx.dir.filePath(QStringLiteral("size-convert.gif")), out = fx.dir.filePath(QStringLiteral("size-gifsicle.gif"));
        RunConvert(convert, in);
        QProcess::execute(gifsicle, {QStringLiteral("-O3"), in, QStringLiteral("-o"), out});
        // QFileInfo reports 0 when gifsicle made no file, which ReportBytes treats like missing
        // tools.
        return QFileInfo(out).size();
    }();
    return bytes;
}

// Every benchmark's counters: its file's size, and that size over gifsicle's (below 1:
// smaller; 0 without the tools).
void ReportBytes(benchmark::State& state, qint64 bytes)
{
    state.counters["bytes"] = double(bytes);
    const qint64 gifsicle = GifsicleBytes();
    // For example 3,000,000 bytes against gifsicle's 2,000,000 gives 1.5; with no gifsicle size
    // the ratio is reported as 0.
    state.counters["to_gifsicle"] = gifsicle > 0 ? double(bytes) / double(gifsicle) : 0.0;
}

void BM_ImageMagickConvert180Frames(benchmark::State& state)
{
    TFixture& fx = Fixture();
    const QString convert = ConvertProgram();
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const QString out = fx.dir.filePath(QStringLiteral("convert.gif"));
    qint64 bytes = 0;
    for (auto _ : state) {
        const double began = CpuSeconds();
        RunConvert(convert, out);
        state.SetIterationTime(CpuSeconds() - began);
        // Read after the clock stops, so the file size check is not timed.
        bytes = QFileInfo(out).size();
    }
    ReportBytes(state, bytes);
}
BENCHMARK(BM_ImageMagickConvert180Frames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// convert's file through gifsicle -O3 (the size to beat).
void BM_GifsicleO3OfConvertsFile(benchmark::State& state)
{
    TFixture& fx = Fixture();
    const QString gifsicle = QStandardPaths::findExecutable(QStringLiteral("gifsicle"));
    const QString in = fx.dir.filePath(QStringLiteral("convert.gif"));
    // convert.gif is left by BM_ImageMagickConvert180Frames, so this benchmark needs that one to
    // have run first in the same run.
    if (gifsicle.isEmpty() || !QFileInfo::exists(in)) {
        state.SkipWithError("gifsicle is not installed, or convert made no file");
        return;
    }
    const QString out = fx.dir.filePath(QStringLiteral("gifsicle.gif"));
    for (auto _ : state) {
        const double began = CpuSeconds();
        QProcess::execute(gifsicle, {QStringLiteral("-O3"), in, QStringLiteral("-o"), out});
        state.SetIterationTime(CpuSeconds() - began);
    }
    ReportBytes(state, QFileInfo(out).size());
}
BENCHMARK(BM_GifsicleO3OfConvertsFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is created, so the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
