// The add-on manager: report and shaking records byte for byte, the snapshot pictures, the
// quiet rule, the start-up ticks, and a real loopetta started, fed and closed.

#include "addons/addon_manager.h"
#include "addons/time_span.h"
#include "addons_test_support.h"
#include "core/globals.h"
#include "platform/messages.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// A fixed report whose occurrence, send and receive times lie 0, 10 and 11 seconds apart.
// ReportFields checks its formatted form field by field, and the other tests reuse it as a
// baseline.
TSokuhoRec Report()
{
    TSokuhoRec r;
    r.AppType = apExpress;
    r.ID = "ND20261214120000";
    r.Ho = 3;
    r.Last = false;
    r.State = ksNormal;
    r.SendTime = UnixWallToDateTime(1797249610);
    r.ReceivedTime = UnixWallToDateTime(1797249611);
    r.OccurTime = UnixWallToDateTime(1797249600);
    r.ShinnoName = "千葉県北西部";
    r.ShinnoCode = 341;
    r.Ido = *Currency::Parse("35.7");
    r.Keido = *Currency::Parse("140.1");
    r.Magnitude = *Currency::Parse("5.2");
    r.Depth = *Currency::Parse("60");
    r.Shindo = *Currency::Parse("3.5");
    r.MaxShindo = "5-";
    r.PWave = 5.0;
    r.SWave = 12.25;
    r.AlarmedAreas = "";
    r.CalcResult = "0";
    return r;
}

TEST(AddonRecords, ReportFields)
{
    // With an empty picture number and an estimate of 0, the last two fields are empty and 0. The
    // P wave is padded to width four (5.0 gives " 5.0") and the S wave has one decimal (12.25
    // gives 12.3).
    EXPECT_EQ(TAddonManager::FormatSokuhoRecord(Report(), "", 0),
              "0,ND20261214120000,3,0,20261214120010,20261214120011,20261214120000,千葉県北西部,341,35.7N 140.1E,5.2,60,3.5,5-, 5.0,12.3,0,,0,,0");
    // Each case changes one thing in the baseline and checks only the 0-based field it affects.
    struct TCase {
        const char* what;
        std::function<void(TSokuhoRec&)> change;
        int field; // 0-based
        QString expected;
    };
    // Type codes: normal 0, training 1, and canceled 3 whatever the type. The epicentre code is
    // printed only from 1 to 999. Depth halves go to the even neighbour (10.5 to 10, 11.5 to 12),
    // while 10.6 goes up to 11.
    const TCase cases[] = {
        {"cancel wins over training", [](TSokuhoRec& r) { r.State = ksCanceled; r.AppType = apKunren; }, 0, "3"},
        {"training", [](TSokuhoRec& r) { r.AppType = apKunren; }, 0, "1"},
        {"final", [](TSokuhoRec& r) { r.Last = true; }, 3, "1"},
        {"epicentre code 0", [](TSokuhoRec& r) { r.ShinnoCode = 0; }, 8, ""},
        {"epicentre code 1000", [](TSokuhoRec& r) { r.ShinnoCode = 1000; }, 8, ""},
        {"epicentre code 999", [](TSokuhoRec& r) { r.ShinnoCode = 999; }, 8, "999"},
        {"depth 10.5", [](TSokuhoRec& r) { r.Depth = *Currency::Parse("10.5"); }, 11, "10"},
        {"depth 11.5", [](TSokuhoRec& r) { r.Depth = *Currency::Parse("11.5"); }, 11, "12"},
        {"depth 10.6", [](TSokuhoRec& r) { r.Depth = *Currency::Parse("10.6"); }, 11, "11"},
        {"P wave 15.04", [](TSokuhoRec& r) { r.PWave = 15.04; }, 14, "15.0"},
        {"state", [](TSokuhoRec& r) { r.State = ksAlarm; }, 16, "2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TSokuhoRec r = Report();
        c.change(r);
        // A picture number and an estimate are passed, so every case also checks that they land in
        // fields 19 and 20 and that the count stays 21.
        const QStringList f = TAddonManager::FormatSokuhoRecord(r, "0007", 42).split(u',');
        ASSERT_EQ(f.size(), 21);
        EXPECT_EQ(f[c.field], c.expected);
        EXPECT_EQ(f[19], "0007");
        EXPECT_EQ(f[20], "42");
    }
    // A line break inside a field separates like a comma.
    TSokuhoRec r = Report();
    r.CalcResult = "a\r\nb";
    // The CR LF pair leaves one comma between a and b, so a reader that splits on commas sees one
    // more field.
    EXPECT_TRUE(TAddonManager::FormatSokuhoRecord(r, "", 0).contains(",a,b,"));
}

TEST(AddonRecords, ShakingRecordAndStartTicks)
{
    // The MaxShindo placeholder takes the value at one decimal (2.46 gives 2.5) and the picture
    // number is appended; a negative value gives 0未満, and an empty number leaves a trailing empty
    // field.
    EXPECT_EQ(TAddonManager::FormatKMMRecord("5,20261214120005,1,MaxShindo,1,130040", 2.46, "0003"), "5,20261214120005,1,2.5,1,130040,0003");
    EXPECT_EQ(TAddonManager::FormatKMMRecord("5,t,1,MaxShindo,0,", -0.4, ""), "5,t,1,0未満,0,,");
    // As the four cases show, the ticks run from the first enabled add-on's index through 2, and
    // none enabled gives none.
    EXPECT_EQ(AddonStartTicks({false, false, true}), (std::vector<int>{2})); // only Loopetta
    EXPECT_EQ(AddonStartTicks({true, false, false}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(AddonStartTicks({false, true, false}), (std::vector<int>{1, 2}));
    EXPECT_TRUE(AddonStartTicks({false, false, false}).empty());
}

class AddonManagerTest : public ::testing::Test {
protected:
    // The host the manager calls back. Clock and pictures come from the fixture so that tests can
    // move time and swap images. Trace lines are collected under a mutex because the manager's
    // thread writes them. StartProgram reports success without starting anything.
    TAddonManagerHost Host()
    {
        TAddonManagerHost h;
        h.Clock = [this] { return now.load(); };
        h.Pictures = [this] { return parts.Get(); };
        h.Trace = [this](const QString& l) {
            std::lock_guard lock(traceMutex);
            trace << l;
        };
        h.StartProgram = [](const QString&) { return true; };
        return h;
    }
    std::unique_ptr<TAddonManager> Make()
    {
        // Area 350, popup thresholds 10 and 8, and three flags that the popup test reads back as
        // LParam 5.
        auto m = std::make_unique<TAddonManager>("350", 10, 8, true, false, true, Host());
        m->Start();
        return m;
    }
    // Every string in the shared list at this moment, read within the test's own shared-memory
    // namespace.
    QStringList Records()
    {
        TMMFileStringList reader(false, false);
        QStringList all;
        for (int i = 0; i < reader.Count(); ++i)
            all << reader.GetString(i);
        return all;
    }

    // Each test gets its own shared-memory namespace and its own data folder.
    addonstest::ScopedShmNamespace ns;
    testsupport::ScopedDataFolder data;
    // TDateTime counts days, so the tests move it forward in seconds divided by 86400.
    std::atomic<TDateTime> now{UnixWallToDateTime(1797249600)};
    TGuarded<TAddonPictureParts> parts;
    std::mutex traceMutex;
    QStringList trace;
    QStringList Trace()
    {
        std::lock_guard lock(traceMutex);
        return trace;
    }
};

TEST_F(AddonManagerTest, TheFoldersAreEmptiedWhenTheManagerIsMade)
{
    // A picture left over from before construction must be gone right after it, even without
    // Start.
    QDir().mkpath(data.File("UpImages"));
    QFile(data.File("UpImages/Img0001.png")).open(QIODevice::WriteOnly);
    TAddonManager m("", 0, 0, false, false, false, Host());
    EXPECT_FALSE(QFile::exists(data.File("UpImages/Img0001.png")));
    EXPECT_TRUE(QDir(data.File("Animes")).exists());
}

TEST_F(AddonManagerTest, PopupConditionAsTheMessageCarriesIt)
{
    TAddonManager m("350", 10, 8, true, false, true, Host());
    // The thresholds pack as the low and high 16 bits, so 10 | 8<<16 is 524298; the flags true,
    // false, true set bits 0 and 2, which gives 5.
    EXPECT_EQ(m.PopupWParam(), 10 | (8 << 16));
    EXPECT_EQ(m.PopupLParam(), 1 | 4);
    TAddonManagerRec job;
    job.JobType = amjtPopupCon;
    job.String_1 = "9";
    job.String_2 = "12";
    job.MagEnabled = true;
    // Without Start there is no thread, so Step handles one queued job and returns false once the
    // queue is empty. The job replaces both words, and MagEnabled alone gives flags 2.
    m.AddJob(job);
    EXPECT_TRUE(m.Step());
    EXPECT_EQ(m.PopupWParam(), 9 | (12 << 16));
    EXPECT_EQ(m.PopupLParam(), 2);
    EXPECT_FALSE(m.Step());
}

TEST_F(AddonManagerTest, ReportsShakingSummariesAndTheQuietRule)
{
    auto m = Make();
    // Jobs go through the thread; wait for each to be handled.
    int added = 0;
    const auto add = [&](const TAddonManagerRec& j) {
        ++added;
        m->AddJob(j);
    };
    // Waits up to 10 s until the manager has handled as many jobs as were added; every job counts,
    // skipped or not.
    const auto handled = [&] { return QTest::qWaitFor([&] { return m->Handled() == added; }, 10000); };
    TAddonManagerRec job;
    job.JobType = amjtAddRec;
    TSokuhoRec r = Report();
    r.State = ksNormal2;
    r.Ho = 9;
    job.Rec = std::make_unique<TSokuhoRec>(r);
    add(job); // skipped: ksNormal2 beyond report 8
    job.Rec->Ho = 8;
    add(job); // no main display: field 20 empty, no file
    ASSERT_TRUE(handled());
    TAddonPictureParts white;
    white.MainDisplay = QImage(480, 485, QImage::Format_RGB32);
    white.MainDisplay.fill(Qt::white);
    // EstShindoResult shows up in field 20 of the records that follow.
    white.EstShindoResult = 64;
    parts.Set(white);
    // A plain white picture compresses to less than 120000 bytes.
    add(job); // a small picture: the file stays, field 20 empty
    ASSERT_TRUE(handled());
    // Random pixels barely compress, so this PNG reaches the threshold.
    QImage noise(480, 485, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng->generate());
    white.MainDisplay = noise;
    parts.Set(white);
    add(job); // a picture of 120000 bytes or more: numbered
    ASSERT_TRUE(handled());
    // Three records rather than four, because the Ho 9 report was skipped. The small picture keeps
    // its file as Img0001 but its number stays out of the record; the large one is numbered 0002
    // and saved at 504 by 340.
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].split(u',')[19], "");
    EXPECT_EQ(records[1].split(u',')[19], "");
    EXPECT_EQ(records[1].split(u',')[20], "64");
    EXPECT_EQ(records[2].split(u',')[19], "0002");
    EXPECT_FALSE(QFile::exists(data.File("UpImages/Img0003.png")));
    EXPECT_TRUE(QFile::exists(data.File("UpImages/Img0001.png")));
    EXPECT_LT(QFileInfo(data.File("UpImages/Img0001.png")).size(), 120000);
    EXPECT_GE(QFileInfo(data.File("UpImages/Img0002.png")).size(), 120000);
    EXPECT_EQ(QImage(data.File("UpImages/Img0002.png")).size(), QSize(504, 340));

    // Without the robot add-on a shaking summary writes nothing (two trace lines instead).
    ++added;
    m->AddShakingSummary("5,20261214120005,1,MaxShindo,1,130040", "東京都 12gal");
    ASSERT_TRUE(handled());
    EXPECT_EQ(Records().size(), 3);
    EXPECT_EQ(Trace(), (QStringList{"12:00:00-", "AddKMMRec="}));

    // The quiet rule: 8 records are never cleared by time, 9 are after more than 3 minutes.
    for (int i = 0; i < 5; ++i)
        add(job);
    ASSERT_TRUE(handled());
    EXPECT_EQ(Records().size(), 8);
    // 181 s pass with 8 records; the wait gives the manager's thread time to act on the new clock.
    now += 181.0 / 86400;
    QTest::qWait(600);
    EXPECT_EQ(Records().size(), 8);
    add(job);
    ASSERT_TRUE(handled());
    EXPECT_EQ(Records().size(), 9);
    // Counted from the ninth record, which was added after the clock moved: 180 s later the
    // records stay, and one more second clears them all.
    now += 180.0 / 86400;
    QTest::qWait(600);
    EXPECT_EQ(Records().size(), 9); // exactly 3 minutes: kept
    now += 1.0 / 86400;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Records().isEmpty(); }, 3000));
    m->Stop();
}

class AddonManagerWithLoopetta : public AddonManagerTest {
protected:
    addonstest::TLoopettaSandbox loopetta;
};

TEST_F(AddonManagerWithLoopetta, StartsLoopettaFeedsItAndClosesIt)
{
    qint64 pid = 0;
    TAddonManagerHost host = Host();
    // Loopetta checks times against its own clock, so here the manager uses the real corrected
    // time.
    host.Clock = [] { return CorrectedNow(); };
    // Starts the real program detached and keeps its pid, so the end of the test can check that it
    // exited.
    host.StartProgram = [&pid](const QString& path) { return QProcess::startDetached(path, {}, QString(), &pid); };
    TAddonManager m("350", 10, 8, true, false, true, host);
    m.Start();

    TAddonManagerRec add;
    add.JobType = amjtAddAddon;
    add.ToolType = ttGifAnime;
    add.String_1 = testsupport::BinDir() + "/loopetta";
    add.String_2 = "LoopettaForSeismora";
    m.AddJob(add);
    // These two messages show that the manager sent its setup, the area code and the popup
    // condition.
    ASSERT_TRUE(loopetta.WaitInfo("From Seismora:Receive AreaCode(350)"));
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:Receive Popup Condition"));
    EXPECT_EQ(m.Window(ttGifAnime), "LoopettaForSeismora");
    EXPECT_EQ(m.Window(ttMail), "");

    // A report record and the event's animation request.
    TAddonManagerRec rec;
    rec.JobType = amjtAddRec;
    rec.Rec = std::make_unique<TSokuhoRec>(Report());
    m.AddJob(rec);
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:" + TAddonManager::FormatSokuhoRecord(Report(), "", 0)));
    // The animation span runs from 400 to 100 seconds ago in Unix seconds; Loopetta writes it to
    // RecordedJobs.txt in FormatTimeSpan's form.
    const int64_t nowS = DateTimeToUnixWall(CorrectedNow());
    TAddonManagerRec anime;
    anime.JobType = amjtAddGifAnimeRec;
    anime.ToolType = ttGifAnime;
    anime.String_1 = QString::number(nowS - 400);
    anime.String_2 = QString::number(nowS - 100);
    m.AddJob(anime);
    EXPECT_TRUE(loopetta.WaitInfo("ReceiveTime-OK"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return testsupport::ReadFile(loopetta.Home("Animes/RecordedJobs.txt")) == (FormatTimeSpan({nowS - 400, nowS - 100}) + "\n").toUtf8();
    }, 5000));
    // Not two integers: dropped.
    anime.String_1 = "abc";
    // The check that it was dropped comes at the end, where exactly one ReceiveTime- line is
    // expected.
    m.AddJob(anime);
    // The last event gone: the list is cleared and Loopetta reads from the start again.
    TAddonJobFeed feed(m);
    // OnAllFree(0) reports that no event is left.
    feed.OnAllFree(0);
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:Init MMF"));

    m.Stop();
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:Close Now"));
    EXPECT_TRUE(loopetta.WaitInfo("] Loopetta:Close"));
    // Only the first animation job reached Loopetta; the malformed one never did.
    EXPECT_EQ(loopetta.Info().count("ReceiveTime-"), 1);
    // kill with signal 0 only tests whether the process exists, so it fails once the detached
    // loopetta has exited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 5000));
}

} // namespace
