// seismora-cli: the countdown and speak lines of a replay, the speak command, and its --play
// heard on the null sink.

#include "support/sink_recorder.h"
#include "test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::RunSeismoraCli;

namespace {

// Clip paths in the JSON output are relative to this folder.
QString Sounds() { return testsupport::SourceDir() + QStringLiteral("/data/Sounds/"); }
QString SampleLog() { return testsupport::SourceDir() + QStringLiteral("/data/samples/sne-sample.log"); }

// A line that is not a JSON object gives an empty object, so its "what" matches nothing.
QJsonObject Json(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

// A log with the sample's lines of one event only (and the display line after them).
QString EventLog(QTemporaryDir& dir, const QByteArray& id)
{
    // A line is kept if it names the event, or if it is a display line following straight on from
    // a kept line. Any other line ends the run.
    QByteArray out;
    bool in = false;
    for (const QByteArray& line : testsupport::ReadFile(SampleLog()).split('\n')) {
        in = line.contains(id) || (in && line.contains("地震表示"));
        if (in)
            out += line + '\n';
    }
    const QString path = dir.filePath(QStringLiteral("one.log"));
    QFile f(path);
    // EXPECT, not ASSERT, because an ASSERT cannot return from a function that has a value.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out);
    return path;
}

TEST(ReplayVoice, CountDownMarksAndAnnouncements)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Seismora.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Turns on the countdown of type 0 so the replay emits countdown lines besides speak
        // lines.
        f.write("[CountDown]\nEnabled=1\nType=0\n");
    }
    const auto r = RunSeismoraCli({QStringLiteral("replay"), QStringLiteral("--settings"), ini, QStringLiteral("--until"),
                                   QStringLiteral("120"), EventLog(dir, "20110311144640")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    std::vector<int> marks;
    QStringList firstClips;
    int speaks = 0;
    for (const QByteArray& line : r.lines) {
        const QJsonObject o = Json(line);
        if (o.value(QStringLiteral("what")) == QStringLiteral("countdown")) {
            marks.push_back(o.value(QStringLiteral("mark")).toInt());
            // Each mark's file must exist under the shipped sounds folder.
            EXPECT_TRUE(QFile::exists(Sounds() + o.value(QStringLiteral("file")).toString())) << line.toStdString();
        } else if (o.value(QStringLiteral("what")) == QStringLiteral("speak")) {
            ++speaks;
            for (const QJsonValue& c : o.value(QStringLiteral("clips")).toArray()) {
                EXPECT_TRUE(QFile::exists(Sounds() + c.toString())) << line.toStdString();
                // Only the first announcement's clips are kept, to check its opening and area.
                if (speaks == 1)
                    firstClips << c.toString();
            }
        }
    }
    // The S wave reaches the place about 45 s after the report: marks from 30 down, every 10 s.
    ASSERT_GE(marks.size(), 5u);
    EXPECT_EQ(marks.front(), 30);
    // Marks must fall by exactly 10 each time, with none skipped or repeated.
    for (size_t i = 1; i < marks.size(); ++i)
        EXPECT_EQ(marks[i], marks[i - 1] - 10);
    // The first report's announcement, then the warning's.
    ASSERT_GE(speaks, 2);
    EXPECT_EQ(firstClips.value(0), QStringLiteral("DetailedInfos/Intro.ogg"));
    EXPECT_TRUE(firstClips.contains(QStringLiteral("AreaNames/288.ogg")));
}

TEST(SpeakCommand, EachReportsAnnouncement)
{
    const auto a = RunSeismoraCli({QStringLiteral("speak"), SampleLog()});
    ASSERT_EQ(a.status, 0) << a.err.toStdString();
    const auto b = RunSeismoraCli({QStringLiteral("speak"), QStringLiteral("--type"), QStringLiteral("B"), SampleLog()});
    ASSERT_EQ(b.status, 0);
    // Gathers the clip list of one speak line in order.
    auto clipsOf = [](const QByteArray& line) {
        QStringList out;
        for (const QJsonValue& c : Json(line).value(QStringLiteral("clips")).toArray())
            out << c.toString();
        return out;
    };
    // The 2017 event: a single final report, type A introduction and details.
    QStringList a2017, b2017;
    // Clips of every line for this event are appended, so a single final report yields one
    // announcement.
    for (const QByteArray& l : a.lines)
        if (l.contains("20170228164912"))
            a2017 << clipsOf(l);
    for (const QByteArray& l : b.lines)
        if (l.contains("20170228164912"))
            b2017 << clipsOf(l);
    EXPECT_EQ(a2017.value(0), QStringLiteral("DetailedInfos/Intro.ogg"));
    EXPECT_TRUE(a2017.contains(QStringLiteral("AreaNames/289.ogg")));
    // Type B ends the announcement with this clip.
    EXPECT_TRUE(b2017.contains(QStringLiteral("Hos/Last.ogg")));
    // A cancelled event: the cancellation.
    bool cancellation = false;
    for (const QByteArray& l : a.lines)
        if (l.contains("20160801170904"))
            cancellation = clipsOf(l) == QStringList{QStringLiteral("DetailedInfos/Canceled.ogg")};
    EXPECT_TRUE(cancellation);
}

TEST(SpeakCommand, BadArguments)
{
    // An unknown type, a missing log argument and a missing file each exit with the usage status
    // 2.
    EXPECT_EQ(RunSeismoraCli({QStringLiteral("speak"), QStringLiteral("--type"), QStringLiteral("C"), SampleLog()}).status, 2);
    EXPECT_EQ(RunSeismoraCli({QStringLiteral("speak")}).status, 2);
    EXPECT_EQ(RunSeismoraCli({QStringLiteral("speak"), QStringLiteral("/no/such.log")}).status, 2);
}

TEST(SpeakCommand, PlayIsHeard)
{
    QString why;
    if (!testsupport::TSinkRecorder::Available(&why))
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    testsupport::TSinkRecorder rec;
    ASSERT_TRUE(rec.Start());
    const auto r = RunSeismoraCli({QStringLiteral("speak"), QStringLiteral("--play"), EventLog(dir, "20160801170904")});
    rec.Stop();
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The one-event log yields one speak line.
    ASSERT_EQ(r.lines.size(), 1);
    // Both the loudness and the duration must show that the clip was really played, not just
    // listed.
    EXPECT_GT(rec.PeakRms(), 0.05);
    EXPECT_GT(rec.AudibleSeconds(), 1.0); // the cancellation clip
}

} // namespace
