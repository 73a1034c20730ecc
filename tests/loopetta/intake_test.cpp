// Loopetta's intake without windows: the time-span checks, one job at a time, the shared
// list read in batches and again from the start after a clear, the job's end and the post.

#include "../addons/addons_test_support.h"
#include "addons/mmfile_string_list.h"
#include "addons/time_span.h"
#include "loopetta/intake.h"
#include "loopetta/loopetta_log.h"
#include "loopetta/options.h"
#include "platform/messages.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A job that only records what it is asked.
struct TJobRecord {
    // Counters for each kind of call the job received, checked by the tests.
    int Made = 0, Started = 0, Canceled = 0, Shindo = 0;
    std::vector<TDateTime> Ticks;
    // Each pair holds a tag and whether that thread was aborted (true) or done (false).
    std::vector<std::pair<int, bool>> Kyoshin;
    TAnimeJobRequest LastSpec;
    // Valid is read by IsValid on every call, so a test can make later jobs invalid.
    bool Valid = true;
    // PostFile is returned by the job's PostFile(). When it is empty, the job posts its GIF file
    // instead.
    QString PostFile; // the copy for the services; none: the result
};

class TRecordedJob : public IAnimeJob {
public:
    // The job holds a reference to the shared record. The record must outlive every job, which the
    // fixture ensures by declaring rec before intake.
    TRecordedJob(TJobRecord& r, TAnimeJobRequest request) : m_r(r), m_request(std::move(request)) { ++m_r.Made, m_r.LastSpec = m_request; }
    bool IsValid() const override { return m_r.Valid; }
    void DoNow() override { ++m_r.Started; }
    void Cancel() override { ++m_r.Canceled; }
    QString ResultFile() const override { return m_request.GifFile; }
    QString PostFile() const override { return m_r.PostFile.isEmpty() ? m_request.GifFile : m_r.PostFile; }
    // Progress always reports the first flag true and the second false.
    TAnimeProgress Progress() const override { return {true, false, {}}; }
    void Tick(TDateTime now) override { m_r.Ticks.push_back(now); }
    void ShindoDone() override { ++m_r.Shindo; }
    void KyoshinDone(int tag) override { m_r.Kyoshin.push_back({tag, false}); }
    void KyoshinAborted(int tag) override { m_r.Kyoshin.push_back({tag, true}); }

private:
    TJobRecord& m_r;
    TAnimeJobRequest m_request;
};

// Receives the job's messages like the main window.
class TForwarder : public QObject {
public:
    TLoopettaIntake* Intake = nullptr;

protected:
    // Message events are unwrapped and handed to the intake with a time of 0. Intake must be set
    // before any message is posted.
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            Intake->HandleMessage(m->Msg(), m->WParam(), m->LParam(), 0);
            return true;
        }
        return QObject::event(e);
    }
};

// 2026-12-14 12:00:00 on the Japan wall clock.
const TDateTime kNow = UnixWallToDateTime(1797249600);
// kNow expressed in whole wall-clock seconds, the unit ReceiveTime takes.
const int64_t kNowS = DateTimeToUnixWall(kNow);

class IntakeTest : public ::testing::Test {
protected:
    // The log's clock is fixed at kNow, so every info line carries the same stamp. The engine's
    // factory builds recording jobs that share rec.
    IntakeTest()
        : options(dir.filePath("Loopetta.ini")), log(dir.path(), [] { return kNow; }),
          engine{QStringLiteral("recorded"), [this](const TAnimeJobRequest& s) { return std::make_unique<TRecordedJob>(rec, s); }}
    {
        QDir(dir.path()).mkpath("Animes");
        TLoopettaIntake::TDeps d;
        d.Options = &options;
        d.Log = &log;
        d.AnimeFolder = dir.filePath("Animes");
        d.Receiver = &forwarder;
        d.Engine = &engine;
        // Seismora's list exists before Loopetta starts (a reader opened earlier stays empty).
        writer = std::make_unique<TMMFileStringList>(true, false);
        intake = std::make_unique<TLoopettaIntake>(d, std::make_unique<TMMFileStringList>(false, false));
        forwarder.Intake = intake.get();
    }
    QStringList InfoLines()
    {
        // The log is stopped before its file is read. The lines are split on CRLF and empty ones
        // dropped.
        log.Stop();
        return QString::fromUtf8(testsupport::ReadFile(log.InfoFile())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // The shared-memory namespace is declared first, so it exists before the writer and intake and
    // is torn down after them. dir comes before options and log, which use its paths.
    addonstest::ScopedShmNamespace ns;
    QTemporaryDir dir;
    TOptions options;
    TLoopettaLog log;
    TJobRecord rec;
    TAnimeEngine engine;
    TForwarder forwarder;
    std::unique_ptr<TMMFileStringList> writer;
    std::unique_ptr<TLoopettaIntake> intake;
};

TEST_F(IntakeTest, TimeSpanChecks)
{
    struct TCase {
        const char* what;
        int64_t start, end;
        bool accepted;
    };
    // These cases give the rules: the span runs from 180 s up to MaxLength (480 s by default), the
    // end is not after now, the start is at most 10800 s (3 h) before now, and the end is after
    // the start.
    const TCase cases[] = {
        {"start = end", kNowS - 300, kNowS - 300, false},
        {"end one second in the future", kNowS - 299, kNowS + 1, false},
        {"exactly 180 s", kNowS - 180, kNowS, true},
        {"179 s", kNowS - 179, kNowS, false},
        {"exactly MaxLength (480 s)", kNowS - 480, kNowS, true},
        {"481 s", kNowS - 481, kNowS, false},
        {"start 3 hours ago", kNowS - 10800, kNowS - 10500, true},
        {"start 3 hours and 1 second ago", kNowS - 10801, kNowS - 10501, false},
        {"start 0", 0, 200, false},
        {"end before start", kNowS - 100, kNowS - 400, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each accepted case starts exactly one job. AnimeDone(0) then frees it, so the next case
        // is not refused by the one-job rule.
        const int started = rec.Started;
        EXPECT_EQ(intake->ReceiveTime(c.start, c.end, kNow), c.accepted);
        EXPECT_EQ(rec.Started, started + (c.accepted ? 1 : 0));
        if (intake->Job())
            intake->AnimeDone(0);
    }
    // Raising MaxLength to 600 makes a 600 s span acceptable. The GIF name is the start formatted
    // as yyyymmddhhnnss plus ".gif" in the Animes folder.
    options.Monitor().SetMaxLength(600);
    EXPECT_TRUE(intake->ReceiveTime(kNowS - 600, kNowS, kNow));
    EXPECT_EQ(rec.LastSpec.Start, UnixWallToDateTime(kNowS - 600));
    EXPECT_EQ(rec.LastSpec.GifFile, dir.filePath("Animes/") + FormatDateTime("yyyymmddhhnnss", rec.LastSpec.Start) + ".gif");

    const QStringList lines = InfoLines();
    // Each ReceiveTime call writes exactly one info line: ten cases plus the 600 s call.
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 1) << lines.join("\n").toStdString();
    // Refused before the times were read (end not after start): they print as the origin.
    EXPECT_EQ(lines[0], "[2026/12/14 12:00:00] ReceiveTime-NG:DT1:18991230 000000  DT2:18991230 000000");
    // When both times are read, the line shows the start and end as yyyymmdd hhnnss. Index 1 shows
    // the end one second past now. Cases 0 and 8 print the zero time instead.
    EXPECT_EQ(lines[1], "[2026/12/14 12:00:00] ReceiveTime-NG:DT1:20261214 115501  DT2:20261214 120001");
    EXPECT_EQ(lines[2], "[2026/12/14 12:00:00] ReceiveTime-OK:DT1:20261214 115700  DT2:20261214 120000");
    EXPECT_EQ(lines[8], "[2026/12/14 12:00:00] ReceiveTime-NG:DT1:18991230 000000  DT2:18991230 000000");
}

TEST_F(IntakeTest, OneJobAtATimeAndItsMessages)
{
    ASSERT_TRUE(intake->ReceiveTime(kNowS - 300, kNowS, kNow));
    // While a job runs, a second request is refused. The running job is neither replaced nor
    // canceled.
    EXPECT_FALSE(intake->ReceiveTime(kNowS - 200, kNowS, kNow)); // refused, the first runs on
    EXPECT_EQ(rec.Made, 1);
    EXPECT_EQ(rec.Canceled, 0);

    intake->Tick(kNow); // the window's one-second tick reaches the job (its watchdog)
    EXPECT_EQ(rec.Ticks, (std::vector<TDateTime>{kNow}));
    // The messages are posted, not sent, so they are handled in the event loop during qWaitFor.
    // ImageThreadDone's wParam is the tag, and an lParam of 1 means aborted. IntensityReady calls
    // ShindoDone, and JobFinished ends the job.
    PostMessage(&forwarder, LoopettaMsg::ImageThreadDone, 3, 0);
    PostMessage(&forwarder, LoopettaMsg::ImageThreadDone, 4, 1);
    PostMessage(&forwarder, LoopettaMsg::IntensityReady);
    PostMessage(&forwarder, LoopettaMsg::JobFinished, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !intake->Job(); }, 5000));
    EXPECT_EQ(rec.Kyoshin, (std::vector<std::pair<int, bool>>{{3, false}, {4, true}}));
    EXPECT_EQ(rec.Shindo, 1);
    EXPECT_TRUE(intake->LastProgress().KyoshinDone); // kept after the job ended
    // Messages without a job change nothing.
    intake->HandleMessage(LoopettaMsg::IntensityReady, 0, 0, kNow);
    EXPECT_EQ(rec.Shindo, 1);
    intake->Tick(kNow);
    EXPECT_EQ(rec.Ticks.size(), 1u);

    // A job that is not valid is freed at once: the request counts as made, none runs.
    rec.Valid = false;
    // An invalid job is freed right away, so Job() is null. ReceiveTime still returns true, and a
    // second identical request is also accepted because nothing is running.
    EXPECT_TRUE(intake->ReceiveTime(kNowS - 300, kNowS, kNow));
    EXPECT_EQ(intake->Job(), nullptr);
    EXPECT_TRUE(intake->ReceiveTime(kNowS - 300, kNowS, kNow));
}

TEST_F(IntakeTest, SharedListBatchesAndClear)
{
    for (const char* s : {"one", "two", "three"})
        writer->Add(QString::fromUtf8(s), 0);
    QStringList taken;
    // RecordTaken is called once per record read. The info log gets only the last record of each
    // batch.
    intake->RecordTaken = [&](const QString& r) { taken << r; };
    EXPECT_EQ(intake->HandleMessage(AddonMsg::NewRecords, 0, 0, kNow), TLoopettaIntake::TAction::None);
    EXPECT_EQ(taken, (QStringList{"one", "two", "three"}));
    EXPECT_EQ(intake->MMFCount(), 3);
    // A read with nothing new still logs the last record again, as the second expected line shows.
    intake->HandleMessage(AddonMsg::NewRecords, 0, 0, kNow); // nothing new

    writer->Clear(0);
    writer->Add(QStringLiteral("after clear"), 0);
    // ListCleared resets the read position to 0. The next NewRecords then reads the list again
    // from its start and finds only the new record.
    intake->HandleMessage(AddonMsg::ListCleared, 0, 0, kNow);
    EXPECT_EQ(intake->MMFCount(), 0);
    intake->HandleMessage(AddonMsg::NewRecords, 0, 0, kNow);
    EXPECT_EQ(taken.back(), QStringLiteral("after clear"));

    // AreaCode, PopupCondition, ShowSettings and Close each write one info line. Only the last two
    // ask the window for an action.
    EXPECT_EQ(intake->HandleMessage(AddonMsg::AreaCode, 350, 0, kNow), TLoopettaIntake::TAction::None);
    EXPECT_EQ(intake->HandleMessage(AddonMsg::PopupCondition, 0x00080006, 5, kNow), TLoopettaIntake::TAction::None);
    EXPECT_EQ(intake->HandleMessage(AddonMsg::ShowSettings, 0, 0, kNow), TLoopettaIntake::TAction::ShowSettings);
    EXPECT_EQ(intake->HandleMessage(AddonMsg::Close, 0, 0, kNow), TLoopettaIntake::TAction::Close);
    EXPECT_EQ(InfoLines(), (QStringList{
                               "[2026/12/14 12:00:00] From Seismora:three", // only the last of a batch
                               "[2026/12/14 12:00:00] From Seismora:three", // no new record
                               "[2026/12/14 12:00:00] From Seismora:Init MMF",
                               "[2026/12/14 12:00:00] From Seismora:after clear",
                               "[2026/12/14 12:00:00] From Seismora:Receive AreaCode(350)",
                               "[2026/12/14 12:00:00] From Seismora:Receive Popup Condition",
                               "[2026/12/14 12:00:00] From Seismora:Show OptionsForm",
                               "[2026/12/14 12:00:00] From Seismora:Close Now",
                           }));
}

TEST_F(IntakeTest, AFinishedAnimationIsPostedOnlyWhenAllowedAndComplete)
{
    std::vector<std::pair<QString, QString>> posts;
    intake->PostTweet = [&](const QString& text, const QString& gif) { posts.push_back({text, gif}); };
    // Every run asks for the same span, so the job's GIF name is the same each time. A file
    // created once stays in place for all later runs.
    const auto run = [&](int64_t made) {
        EXPECT_TRUE(intake->ReceiveTime(kNowS - 300, kNowS, kNow));
        intake->AnimeDone(made);
        EXPECT_EQ(intake->Job(), nullptr);
    };
    run(1); // posting not enabled
    options.Twitter().SetEnabled(true);
    options.Twitter().SetAccessToken("token");
    run(1); // no token secret
    EXPECT_FALSE(options.Twitter().CanPost());
    options.Twitter().SetAccessTokenSecret("secret");
    run(1); // no GIF file
    const QString gif = rec.LastSpec.GifFile;
    QFile(gif).open(QIODevice::WriteOnly);
    // A made count of 0 marks a failed job, and nothing is posted even with the GIF present.
    run(0); // failed job
    EXPECT_TRUE(posts.empty());
    run(1); // no text file
    EXPECT_TRUE(posts.empty());
    // The post text comes from a .txt file with the GIF's base name in the Animes folder.
    QFile text(dir.filePath("Animes/") + QFileInfo(gif).completeBaseName() + ".txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("強震モニタ\n防災科学技術研究所 (NIED)\r\n");
    text.close();
    run(1);
    ASSERT_EQ(posts.size(), 1u);
    // Worked example: "強震モニタ\n…(NIED)\r\n" is posted as "強震モニタ\r\n…(NIED)". The bare LF becomes
    // CRLF and the trailing line break is dropped.
    EXPECT_EQ(posts[0].first, QStringLiteral("強震モニタ\r\n防災科学技術研究所 (NIED)"));
    EXPECT_EQ(posts[0].second, gif);
}

TEST_F(IntakeTest, TheMastodonServerAloneAllowsPostingAndTheServicesCopyIsPosted)
{
    std::vector<std::pair<QString, QString>> posts;
    intake->PostTweet = [&](const QString& text, const QString& gif) { posts.push_back({text, gif}); };
    const auto run = [&] {
        EXPECT_TRUE(intake->ReceiveTime(kNowS - 300, kNowS, kNow));
        const QString gif = rec.LastSpec.GifFile;
        QFile(gif).open(QIODevice::WriteOnly);
        QFile text(dir.filePath("Animes/") + QFileInfo(gif).completeBaseName() + ".txt");
        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("[震度情報]\r\n");
        text.close();
        intake->AnimeDone(1);
    };
    // The server settings alone allow posting even though CanPost, which checks the other
    // service's tokens, stays false. Without the server token nothing is posted.
    options.Twitter().SetMastodonEnabled(true);
    options.Twitter().SetMastodonURL("https://example.invalid");
    run(); // no token
    EXPECT_TRUE(posts.empty());
    options.Twitter().SetMastodonToken("token");
    EXPECT_FALSE(options.Twitter().CanPost());
    // The services copy is named but the file does not exist yet, so the result GIF is posted.
    // Once the copy is written, the copy is posted instead.
    rec.PostFile = dir.filePath("Animes/copy.post.gif"); // named but not written: the result goes
    run();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, QStringLiteral("[震度情報]"));
    EXPECT_EQ(posts[0].second, rec.LastSpec.GifFile);
    QFile(rec.PostFile).open(QIODevice::WriteOnly);
    run();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].second, rec.PostFile);
}

TEST(RecordingJob, RecordsTheSpanAndFinishes)
{
    QTemporaryDir dir;
    TForwarder receiver;
    // The engine chosen by the name "record" builds a job that writes the requested span to its
    // record file when DoNow runs.
    const TAnimeEngine* e = ChooseAnimeEngine("record");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Name, "record");
    TAnimeJobRequest request;
    request.Start = kNow - 300.0 / 86400;
    request.End = kNow;
    request.AnimeFolder = dir.path();
    request.Receiver = &receiver;
    auto job = e->Make(request);
    ASSERT_TRUE(job->IsValid());
    job->DoNow();
    // The record is one line: start and end in "yyyy/mm/dd hh:nn:ss" joined by ">>", followed by
    // LF. The job then reports both parts done.
    EXPECT_EQ(testsupport::ReadFile(TRecordingJob::RecordFile(dir.path())), "2026/12/14 11:55:00>>2026/12/14 12:00:00\n");
    EXPECT_TRUE(job->Progress().KyoshinDone && job->Progress().ShindoDone);
}

TEST(TimeSpanText, ParseAndFormat)
{
    const auto span = ParseTimeSpan(u"2026/12/14 11:55:00>>2026/12/14 12:00:00");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->Start, kNowS - 300);
    EXPECT_EQ(span->End, kNowS);
    EXPECT_EQ(FormatTimeSpan(*span), "2026/12/14 11:55:00>>2026/12/14 12:00:00");
    // The parser rejects an empty text, a lone time, times without seconds, a day the month does
    // not have, and text that is not a date.
    for (const char16_t* bad : {u"", u"2026/12/14 11:55:00", u"2026/12/14 11:55>>2026/12/14 12:00:00", u"2026/02/30 00:00:00>>2026/03/01 00:00:00",
                                u"x>>y"})
        EXPECT_FALSE(ParseTimeSpan(bad)) << QString::fromUtf16(bad).toStdString();
}

} // namespace
