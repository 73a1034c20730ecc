// The intensity panel inside an animation job: the job fetches the intensity report of its
// start time from the weather-site stand-in beside the picture downloads from the monitor
// stand-in, composes only once the panel is in (an earthquake listed later is found by a
// later attempt), draws the panel at the right of every frame and writes its message beside
// the GIF; a job stopped while the panel is missing ends without an animation.

#include "../anime/anime_test_support.h"
#include "../loopetta_post/shindo_test_support.h"
#include "loopetta/anime/anime_control.h"
#include "loopetta/post/intensity_panel.h"
#include "standins/kmoni/kmoni_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace anime;

namespace {

// Dereferences the parsed time without checking it, so the text must be one that ParseScenarioTime
// accepts; every caller here passes a literal in the form "YYYY/MM/DD hh:mm:ss".
TDateTime At(const char* text) { return *ParseScenarioTime(QString::fromLatin1(text)); }

class PanelJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(testsupport::SourceDir());
        TKmoniOptions options;
        options.Clock = [] { return At("2025/10/06 00:00:00"); };
        kmoni = std::make_unique<TKmoniServer>(shindotest::TwoQuakes(), options);
        ASSERT_TRUE(kmoni->Start());
        ASSERT_TRUE(site.Start());
        stations = LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
        settings.NREnabled = false;
        // The kind chosen here matches the KindName of Source(), so the planned frames and the
        // downloaded pictures are of the same kind.
        settings.SetKind(QStringLiteral("jma_s"));
    }
    TPictureSource Source() const
    {
        TPictureSource s;
        s.KindName = QStringLiteral("jma_s");
        // The (date) and (datetime) placeholders are left in for the job to fill once per frame;
        // the argument 2 to BaseUrl is passed as it stands.
        s.UrlTemplate = kmoni->BaseUrl(2) + QStringLiteral("data/map_img/RealTimeImg/jma_s/(date)/(datetime).jma_s.gif");
        return s;
    }
    std::unique_ptr<TShindoIntensityPanel> Panel(TDateTime start) const
    {
        TShindoConfig c;
        c.LayoutFile = TShindoLayout::ResolvePath(QStringLiteral("tenkijp.ini"));
        c.ListURL = site.ListURL();
        c.TimeoutMs = 2000;
        c.RetryMs = 50;
        return std::make_unique<TShindoIntensityPanel>(start, c);
    }

    // Held by pointer because the server can only be built in SetUp, once its options hold the
    // clock.
    std::unique_ptr<TKmoniServer> kmoni;
    TWeatherSite site{shindotest::TwoQuakes()};
    TKyoshinList stations;
    TAnimeSettings settings;
    // Holds the GIFs and the message files written beside them, and is removed together with the
    // fixture.
    QTemporaryDir dir;
};

// Share of the inked pixels of the expected picture (text, markers, the rule: the panel's
// ground is white like the frame's) whose decoded colour lies within tolerance (the encoder
// reduces colours).
double Matching(const TDecodedAnime& d, std::size_t frame, const QImage& expected, int x0, int tolerance = 40)
{
    // A pixel whose red, green and blue all exceed 200 counts as ground and is skipped; every
    // other pixel counts as inked, and it counts as good when each channel of the decoded pixel is
    // within the tolerance.
    int good = 0, inked = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            if (qRed(want) > 200 && qGreen(want) > 200 && qBlue(want) > 200)
                continue;
            ++inked;
            // The decoded frame stores one palette index per pixel, row by row, Width pixels to a
            // row. Shifting x by x0 compares the expected picture with the strip of the frame that
            // starts at column x0, and Table turns the index into a colour.
            const QRgb got = d.Table[std::size_t(d.Screens[frame][std::size_t(y * d.Width + x0 + x)])];
            good += std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance
                    && std::abs(qBlue(got) - qBlue(want)) <= tolerance;
        }
    // Fails when fewer than 1000 pixels are inked, so a nearly blank reference cannot pass by
    // chance.
    EXPECT_GT(inked, 1000);
    // Returns 0 instead of dividing by zero when nothing is inked.
    return inked ? double(good) / double(inked) : 0;
}

} // namespace

TEST_F(PanelJob, ThePanelStandsAtTheRightOfEveryFrameAndItsMessageBesideTheGif)
{
    // With one frame per second, 00:21:20 through 00:21:24 gives the five screens asserted below.
    const TDateTime start = At("2025/10/05 00:21:20"), end = At("2025/10/05 00:21:24");
    auto panel = Panel(start);
    // The same report drawn on its own, for comparison.
    TShindo alone(start, [&] {
        TShindoConfig c;
        c.LayoutFile = TShindoLayout::ResolvePath(QStringLiteral("tenkijp.ini"));
        c.ListURL = site.ListURL();
        return c;
    }());
    // DoNow must succeed, or Picture and Message have nothing to compare against.
    ASSERT_TRUE(alone.DoNow()) << alone.LastError().toStdString();

    // The GIF is named after the start time, and the job writes the message under the same base
    // name with .txt.
    const QString file = dir.filePath(QStringLiteral("20251005002120.gif"));
    TAnimeControl job(PlanAnime(start, end, 0, settings, false), settings, stations, Source(), file, nullptr, nullptr,
                      std::move(panel));
    std::vector<std::string> stages;
    // A stage name is recorded only when its report says done == of and the stage differs from the
    // last one recorded. Repeated completion reports then collapse to a single entry, and the list
    // keeps the order in which the stages finished.
    const TAnimeResult r = job.Run([&](TAnimeStage st, int done, int of) {
        if (done == of && (stages.empty() || stages.back() != StageName(st)))
            stages.push_back(StageName(st));
    });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // "info" finishing between "download" and "frames" shows that composing waited for the panel.
    EXPECT_EQ(stages, (std::vector<std::string>{"download", "info", "frames", "encode"}));
    EXPECT_TRUE(job.Progress().ShindoDone);

    const TDecodedAnime d = DecodeAnime(file);
    ASSERT_TRUE(d.Ok);
    ASSERT_EQ(d.Screens.size(), 5u);
    const QImage expected = alone.Picture();
    ASSERT_EQ(expected.size(), QSize(288, 400));
    for (std::size_t i : {std::size_t(0), d.Screens.size() - 1})
        EXPECT_GT(Matching(d, i, expected, 640 - 288), 0.9) << "frame " << i;

    // The message of the report, in UTF-8, beside the GIF.
    QFile text(dir.filePath(QStringLiteral("20251005002120.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString message = QString::fromUtf8(text.readAll());
    // The text file must match the standalone report's message character for character, after
    // decoding it as UTF-8.
    EXPECT_EQ(message, alone.Message());
    EXPECT_TRUE(message.startsWith(QStringLiteral("[震度情報]"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("福島県沖"))) << message.toStdString();
}

TEST_F(PanelJob, AReportListedOnlyLaterIsWaitedFor)
{
    // The site answers 404 until the pictures are in; the panel's next attempt finds it.
    site.SetFault(TWeatherFault::NotFound);
    const TDateTime start = At("2025/10/05 00:21:20");
    TAnimeControl job(PlanAnime(start, AddSec(2, start), 0, settings, false), settings, stations, Source(),
                      dir.filePath(QStringLiteral("later.gif")), nullptr, nullptr, Panel(start));
    // The Info stage reported with done == 0 marks the job starting to wait for the panel. At that
    // point the panel must not be in yet, and clearing the fault there means only later attempts
    // can succeed.
    const TAnimeResult r = job.Run([&](TAnimeStage st, int done, int) {
        if (st == TAnimeStage::Info && done == 0) {
            EXPECT_FALSE(job.Progress().ShindoDone);
            site.SetFault(TWeatherFault::None);
        }
    });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // More than two requests shows that the panel kept retrying after the 404s instead of failing
    // the job.
    EXPECT_GT(site.Requests(), 2);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("later.txt"))).size() > 0);
}

TEST_F(PanelJob, AJobStoppedWhileThePanelIsMissingEndsWithoutAnAnimation)
{
    // With this fault every attempt fails, so the job stays waiting at the Info stage until it is
    // canceled.
    site.SetFault(TWeatherFault::ChangedLayout);
    const TDateTime start = At("2025/10/05 00:21:20");
    const QString file = dir.filePath(QStringLiteral("never.gif"));
    TAnimeControl job(PlanAnime(start, AddSec(2, start), 0, settings, false), settings, stations, Source(), file,
                      nullptr, nullptr, Panel(start));
    TAnimeResult r;
    // Set by the worker thread and polled by the test thread, hence atomic.
    std::atomic<bool> waiting{false};
    std::thread worker([&] {
        r = job.Run([&](TAnimeStage st, int done, int) {
            if (st == TAnimeStage::Info && done == 0)
                waiting = true;
        });
    });
    // Polls up to 1000 times 10 ms, about ten seconds. Cancel is issued even if the wait was never
    // reached, and the assertions below then show the failure.
    for (int i = 0; i < 1000 && !waiting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Cancel comes from the test thread while Run blocks in the worker. r is written by the
    // worker, so it is read only after join.
    job.Cancel();
    worker.join();
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("canceled while waiting for the intensity information (last attempt: ")))
        << r.Error.toStdString();
    // A canceled job must leave no GIF behind, not even a partial one.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(job.Progress().ShindoDone);
}

TEST_F(PanelJob, MakeCommandFetchesThePanelFromTheSiteItIsGiven)
{
    const QString ini = dir.filePath(QStringLiteral("Kyoshin.ini"));
    ASSERT_TRUE(kmoni->WriteKyoshinIni(ini));
    const QString out = dir.filePath(QStringLiteral("m.gif"));
    struct TRun {
        int Status = -1;
        QList<QByteArray> Lines;
        QByteArray Err;
    };
    // Each run starts the loopetta binary with fixed make arguments plus the extra ones, and
    // points LOOPETTA_HOME into the temporary folder. It waits up to 60 s for the process to
    // finish.
    auto make = [&](const QStringList& extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOOPETTA_HOME"), dir.filePath(QStringLiteral("home")));
        p.setProcessEnvironment(env);
        p.start(testsupport::BinDir() + QStringLiteral("/loopetta"),
                QStringList{"make", "--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:24", "--sites", ini, "--out", out}
                    + extra);
        EXPECT_TRUE(p.waitForFinished(60000));
        // A run that did not exit normally gets Status -1, which keeps it apart from every real
        // exit code. Standard output is split into lines, and the empty pieces are removed, such
        // as the one after the final newline.
        TRun r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().split('\n'),
               p.readAllStandardError()};
        r.Lines.removeAll(QByteArray());
        return r;
    };
    const TRun ok = make({"--site", site.ListURL()});
    ASSERT_EQ(ok.Status, 0) << ok.Err.toStdString();
    // Progress goes to standard output as one JSON record per line; this one shows the single info
    // step finished.
    EXPECT_TRUE(ok.Lines.contains(R"({"stage": "info", "done": 1, "of": 1})"));
    const QString message = QString::fromUtf8(testsupport::ReadFile(dir.filePath(QStringLiteral("m.txt"))));
    EXPECT_TRUE(message.startsWith(QStringLiteral("[震度情報]")) && message.contains(QStringLiteral("福島県沖")))
        << message.toStdString();

    // The report never comes: the command gives up after --info-wait seconds.
    site.SetFault(TWeatherFault::ChangedLayout);
    // The output is removed first, so the absence check below concerns only this run.
    QFile::remove(out);
    const TRun missing = make({"--site", site.ListURL(), "--info-wait", "1"});
    // Exit code 1 marks a run that gave up waiting, as opposed to 2 for rejected arguments.
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(missing.Err.contains("no intensity information within 1 seconds (last attempt: ")) << missing.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // A file URL as the site and a non-numeric --info-wait must both be refused with exit code 2.
    for (const QStringList& bad : {QStringList{"--site", "file:///etc/hosts"}, QStringList{"--site", site.ListURL(), "--info-wait", "x"}}) {
        const TRun r = make(bad);
        EXPECT_EQ(r.Status, 2) << r.Err.toStdString();
    }
}
