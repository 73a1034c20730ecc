// The recorder's paths, its writing and the removal of old days, and the stand-in's reading
// of a recorded folder (the time shift, the other URL layout, what it refuses).

#include "monitor/monitor_recorder.h"
#include "standins/kmoni/kmoni_recording.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::FilesBelow;

namespace {

// Parent folders are created first; an ASSERT failure in this void helper returns only from Put,
// and the calling test continues.
void Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(MonitorRecorder, RelativePathKeepsOnlyTimeStampedMonitorAnswers)
{
    struct Case {
        const char* url;
        // An empty expected path means RelativePath must return an empty string, i.e. the URL is
        // not recorded.
        const char* path; // "" : not recorded
    } cases[] = {
        {"http://127.0.0.1:5000/data/map_img/RealTimeImg/jma_s/20250101/20250101000001.jma_s.gif",
         "data/map_img/RealTimeImg/jma_s/20250101/20250101000001.jma_s.gif"},
        {"http://h/v2/RealTimeImg/acmap_s/20250101/20250101000001.acmap_s.gif", "v2/RealTimeImg/acmap_s/20250101/20250101000001.acmap_s.gif"},
        {"http://h/data/map_img/EstShindoImg/eew/20250101/20250101000001.eew.gif", "data/map_img/EstShindoImg/eew/20250101/20250101000001.eew.gif"},
        {"http://h/webservice/hypo/eew/20250101000001.json", "webservice/hypo/eew/20250101000001.json"},
        {"/webservice/hypo/eew/20250101000001.json", "webservice/hypo/eew/20250101000001.json"},
        {"http://h/webservice/server/latest.json", ""},                         // moves: not recorded
        {"http://h/webservice/hypo/eew/20250101000001.json?x=1", ""},           // a query
        {"http://h/data/../../etc/20250101000001.json", ""},                    // climbs out
        {"http://h/data/%2E%2E/20250101000001.json", ""},                       // the same, encoded
        {"http://h/data//20250101000001.json", ""},                             // an empty part
        {"http://h/data/a b/20250101000001.json", ""},                          // a space
        {"http://h/webservice/hypo/eew/2025010100000.json", ""},                // 13 digits
        {"http://h/webservice/hypo/eew/20250101000001.json.part", ""},          // the writer's own name
        {"http://h/", ""},
    };
    // Accepted URLs, with any host or none, map to their path without the leading slash; rejected
    // ones include a query, "..", an encoded "..", an empty part, a space, a 13-digit stamp and a
    // ".part" name.
    for (const Case& c : cases)
        EXPECT_EQ(TMonitorRecorder::RelativePath(QString::fromLatin1(c.url)), QString::fromLatin1(c.path)) << c.url;
    // DayOf reads the day from the first eight digits of the 14-digit stamp and gives 0 for a name
    // without one.
    EXPECT_EQ(TMonitorRecorder::DayOf(QStringLiteral("webservice/hypo/eew/20250102030405.json")), 20250102);
    EXPECT_EQ(TMonitorRecorder::DayOf(QStringLiteral("latest.json")), 0);
}

TEST(MonitorRecorder, WritesWholeFilesAndRemovesOldDays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("rec"));
    // Days already there: 2024/12/28 .. 2025/01/03 (pictures) and their answers.
    for (int d : {20241228, 20241229, 20241230, 20241231, 20250101, 20250102, 20250103}) {
        const QString day = QString::number(d);
        Put(folder + QStringLiteral("/data/map_img/RealTimeImg/jma_s/") + day + u'/' + day + QStringLiteral("000000.jma_s.gif"), "old");
        Put(folder + QStringLiteral("/webservice/hypo/eew/") + day + QStringLiteral("000000.json"), "{}");
    }
    // A file outside the recorder's layout must survive the removal of old days.
    Put(folder + QStringLiteral("/notes.txt"), "kept"); // nothing of the recorder's

    // Options are the folder and the number of days to keep, here 3.
    TMonitorRecorder recorder({folder, 3});
    // Recorded before Start, this content never reaches disk: the file later holds {"a":2}.
    recorder.Record(QStringLiteral("http://h/webservice/hypo/eew/20250104000000.json"), "before start"); // dropped
    ASSERT_TRUE(recorder.Start());
    const QByteArray picture(20000, 'p');
    recorder.Record(QStringLiteral("http://h/data/map_img/RealTimeImg/jma_s/20250103/20250103000000.jma_s.gif"), picture);
    recorder.Record(QStringLiteral("http://h/webservice/hypo/eew/20250104000000.json"), "{\"a\":1}");
    // Written counts writes, not files: the picture plus two writes of the same answer make 3,
    // while the ignored latest.json counts nothing.
    recorder.Record(QStringLiteral("http://h/webservice/hypo/eew/20250104000000.json"), "{\"a\":2}"); // replaces it
    recorder.Record(QStringLiteral("http://h/webservice/server/latest.json"), "{}");                  // ignored
    recorder.Flush();
    EXPECT_EQ(recorder.Written(), 3u);
    EXPECT_EQ(recorder.Failed(), 0u);
    recorder.Stop();

    // Three days kept: 2025/01/02 .. 01/04 (the newest recorded day is 01/04).
    EXPECT_EQ(FilesBelow(folder), (QStringList{
                                      QStringLiteral("data/map_img/RealTimeImg/jma_s/20250102/20250102000000.jma_s.gif"),
                                      QStringLiteral("data/map_img/RealTimeImg/jma_s/20250103/20250103000000.jma_s.gif"),
                                      QStringLiteral("notes.txt"),
                                      QStringLiteral("webservice/hypo/eew/20250102000000.json"),
                                      QStringLiteral("webservice/hypo/eew/20250103000000.json"),
                                      QStringLiteral("webservice/hypo/eew/20250104000000.json"),
                                  }));
    EXPECT_EQ(testsupport::ReadFile(folder + QStringLiteral("/data/map_img/RealTimeImg/jma_s/20250103/20250103000000.jma_s.gif")), picture);
    EXPECT_EQ(testsupport::ReadFile(folder + QStringLiteral("/webservice/hypo/eew/20250104000000.json")), QByteArray("{\"a\":2}"));

    // 0 keeps everything; a day across a month and a year is counted in calendar days.
    EXPECT_EQ(TMonitorRecorder::RemoveOldDays(folder, 20250104, 0), 0);
    // 20250301 minus 57 days is 20250103 (29 January days and 28 February days), so 58 days keep
    // 20250103 onward and the three entries of 20250102 go.
    EXPECT_EQ(TMonitorRecorder::RemoveOldDays(folder, 20250301, 58), 3); // from 2025/01/03: 01/02 goes (its picture, its folder, its answer)
}

TEST(MonitorRecorder, FailedWritesAreCountedAndTheThreadGoesOn)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("rec"));
    TMonitorRecorder recorder({folder, 0});
    ASSERT_TRUE(recorder.Start());
    // A file where the recorder needs a folder.
    Put(folder + QStringLiteral("/webservice"), "in the way");
    recorder.Record(QStringLiteral("http://h/webservice/hypo/eew/20250104000000.json"), "{}");
    recorder.Record(QStringLiteral("http://h/data/map_img/RealTimeImg/jma_s/20250104/20250104000000.jma_s.gif"), "gif");
    recorder.Flush();
    EXPECT_EQ(recorder.Failed(), 1u);
    EXPECT_EQ(recorder.Written(), 1u);

    // An empty folder name makes Start fail and fill the error text.
    TMonitorRecorder nowhere({QString(), 0});
    QString error;
    EXPECT_FALSE(nowhere.Start(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KmoniRecording, AnswersMovedInTimeFromEitherLayout)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    Put(folder + QStringLiteral("/data/map_img/RealTimeImg/jma_s/20241231/20241231235959.jma_s.gif"), "v3 picture");
    Put(folder + QStringLiteral("/v2/RealTimeImg/acmap_s/20250101/20250101000000.acmap_s.gif"), "v2 picture");
    Put(folder + QStringLiteral("/webservice/hypo/eew/20250101000001.json"), "answer");
    // secret.json carries no time stamp, so it is neither counted in the span nor served.
    Put(folder + QStringLiteral("/secret.json"), "not served");
    const TKmoniRecording recording(folder);

    const auto span = recording.Span();
    ASSERT_TRUE(span);
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), span->First), u"20241231235959");
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), span->Last), u"20250101000001");
    EXPECT_EQ(span->Files, 3);

    // Played 2 days, 1 hour and 1 second later: the date folder and the stamp both move.
    const int64_t shift = 2 * 86400 + 3600 + 1;
    struct Case {
        const char* path;
        const char* body; // nullptr: none
    } cases[] = {
        {"/data/map_img/RealTimeImg/jma_s/20250103/20250103010000.jma_s.gif", "v3 picture"},
        {"/v2/RealTimeImg/jma_s/20250103/20250103010000.jma_s.gif", "v3 picture"},            // other layout
        {"/data/map_img/RealTimeImg/acmap_s/20250103/20250103010001.acmap_s.gif", "v2 picture"},
        {"/webservice/hypo/eew/20250103010002.json", "answer"},
        {"/webservice/hypo/eew/20250103010003.json", nullptr},                                // not recorded
        {"/data/map_img/RealTimeImg/jma_s/20250103/20250103010001.jma_s.gif", nullptr},
        {"/../secret.json", nullptr},
        {"/webservice/hypo/eew/../../20250103010002.json", nullptr},
    };
    // Answer takes the request path and the shift; either URL layout finds a picture recorded in
    // either layout, while a moved second that holds no file for that kind gives nothing.
    for (const Case& c : cases) {
        const auto body = recording.Answer(QString::fromLatin1(c.path), shift);
        if (c.body) {
            ASSERT_TRUE(body) << c.path;
            EXPECT_EQ(*body, QByteArray(c.body)) << c.path;
        } else {
            EXPECT_FALSE(body) << c.path;
        }
    }
    // A folder that does not exist has no span.
    EXPECT_FALSE(TKmoniRecording(dir.filePath(QStringLiteral("empty"))).Span());
}
