// The report log read back: grouping a mixed client log into earthquakes, cleaned and plain
// reading, and the training playback's lines, times and pace in virtual time.

#include "geo/error_log.h"
#include "support/test_support.h"

#include "core/datetime.h"
#include "core/epicenter.h"
#include "warning/eq_log_book.h"
#include "warning/kunren_player.h"
#include "warning/sokuho_decode.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Unlike the fixture's At, this takes a full date. A failed encode leaves 0.
TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{y, mo, d, h, mi, s, 0}, t);
    return t;
}

// Works in whole milliseconds: 0.1 s adds 100 ms, and fractions below 1 ms are truncated away.
TDateTime PlusSec(TDateTime t, double s) { return MSecsToDateTime(DateTimeToMSecs(t) + int64_t(s * 1000)); }

// A report issued `after` seconds after its origin.
TSokuhoRec Rec(const char* id, int ho, double after, const char* depth = "10", const char* areas = "", bool last = false)
{
    TSokuhoRec r;
    r.ID = QString::fromLatin1(id);
    r.Ho = ho;
    r.Last = last;
    // The origin comes from the ID's digits, so reports that share an ID share an origin. SendTime
    // is origin + `after`.
    r.OccurTime = S2D0(r.ID);
    r.SendTime = PlusSec(r.OccurTime, after);
    r.Ido = C("38.1");
    r.Keido = C("142.9");
    r.Depth = C(depth);
    r.Magnitude = C("6.4");
    r.Shindo = C("4.8");
    r.PWave = 52.3;
    r.SWave = 89.1;
    r.DataAccuracy = QStringLiteral("66444");
    r.AlarmedAreas = QString::fromLatin1(areas);
    r.CalcResult = QStringLiteral("正常");
    return r;
}

// The place given to every information line and playback.
const TPosReal kPlace{C("139.6917"), C("35.6894")};

// The two client lines of a report, stamped at its issue.
QStringList Lines(const TSokuhoRec& r)
{
    // Both lines get the same stamp formatted from SendTime, so the book reads them as written at
    // the report's issue.
    const QString stamp = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.SendTime);
    return {stamp + TKunrenPlayer::MakeDataLine(r, 0), stamp + TKunrenPlayer::MakeInfoLine(r, 0, kPlace)};
}

} // namespace

TEST(RecordLog, AMixedLogIsGroupedIntoEarthquakes)
{
    // Loads the shipped epicentre names; the name and code 288 checked below come through this
    // converter.
    PrepareShippedEpicenterNames(false);
    // Captures the error log, where the cut data line must leave a trace.
    ErrorLogCapture log;
    QStringList lines;
    lines << QStringLiteral("2011/03/11 14:47:03 : 起動しました");
    lines << Lines(Rec("20110311144640", 1, 8));
    // A second earthquake placed between reports of the first: the book groups by ID, not by line
    // order.
    lines << Lines(Rec("20200101000000", 1, 5, "50"));
    // Report 2 carries warning areas; with the warning display line after it, the first earthquake
    // ends as ksAlarm with image index 3.
    lines << Lines(Rec("20110311144640", 2, 9, "10", "222220"));
    lines << QStringLiteral("2011/03/11 14:47:03 : 地震表示: 警報 宮城県 岩手県");
    lines << Lines(Rec("20110311144640", 1, 8)).first(); // a repeated report number: dropped
    // An information line without a data line changes nothing (and no later warning line
    // applies to the earthquake before it).
    lines << Lines(Rec("20300101000000", 1, 5)).last();
    lines << QStringLiteral("2011/03/11 14:47:04 : 地震表示: 警報 宮城県");
    // A bare data line for the second ID's earthquake; the checks below show it marks that
    // earthquake Canceled without adding a report.
    lines << QStringLiteral("2020/01/01 00:00:09 : データ受信: 013900200101000009200101000000ND20200101000000002////");
    lines << QStringLiteral("2020/01/01 00:00:10 : データ受信: 01370020010100");  // cut: logged, skipped
    // Blank and empty lines add nothing and do not stop the load.
    lines << QStringLiteral("   ") << QString();
    // The app type given to the book is set on the loaded reports, as the apProfessional check
    // expects.
    TEqLogBook book(apProfessional);
    int progressCalls = 0;
    // For this small input the callback fires once, at completion, with done equal to total.
    book.Load(lines, [&](int done, int total) {
        ++progressCalls;
        EXPECT_EQ(done, total);
    });
    EXPECT_EQ(progressCalls, 1);

    // Only two earthquakes: the third ID had an information line alone, so Find gives -1 for it.
    ASSERT_EQ(book.Count(), 2);
    const TLogEarthquake& a = book.Earthquake(0);
    ASSERT_EQ(a.Recs.size(), 2u);
    EXPECT_EQ(a.ImageIndex(), 3);
    EXPECT_EQ(a.Last().State, ksAlarm);
    EXPECT_EQ(a.Last().AppType, apProfessional);
    EXPECT_EQ(a.Last().Shindo, C("4.8"));
    EXPECT_DOUBLE_EQ(a.Last().SWave, 89.1);
    EXPECT_EQ(a.Last().ShinnoName, u"三陸沖"); // from the converter
    EXPECT_EQ(a.Last().ShinnoCode, 288);
    const TLogEarthquake& b = book.Earthquake(1);
    EXPECT_EQ(b.Recs.size(), 1u);
    EXPECT_TRUE(b.Canceled);
    EXPECT_EQ(b.ImageIndex(), 2);
    EXPECT_EQ(b.First().State, ksNormal); // the report itself stays a report
    EXPECT_EQ(b.First().Depth, C("50"));
    EXPECT_EQ(book.Find(QStringLiteral("20200101000000")), 1);
    EXPECT_EQ(book.Find(QStringLiteral("20300101000000")), -1);
    // The cut line is logged under this procedure name; the log text is printed if it is missing.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TEqDataForm.ProcStage1"))) << log.Text().toStdString();
}

TEST(RecordLog, CleanedAndPlainReading)
{
    ScopedDataFolder data;
    const QString empty = data.File(QStringLiteral("empty.log"));
    QFile(empty).open(QIODevice::WriteOnly);
    QStringList lines;
    QString error;
    // With cleaning on, a zero-byte file fails and the error names its path; with cleaning off the
    // same file reads.
    EXPECT_FALSE(ReadClientLogLines(empty, true, lines, &error));
    EXPECT_EQ(error, QStringLiteral("ファイルを読み込めませんでした: \r\n") + empty);
    EXPECT_TRUE(ReadClientLogLines(empty, false, lines, &error));

    const QString dirty = data.File(QStringLiteral("dirty.log"));
    QFile f(dirty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The tab, the NUL turned into 0x02, and 0x01 are control characters. Cleaned reading turns
    // each into one space and splits lines at both CRLF and LF.
    f.write(QStringLiteral("a\tb\0c\r\n地震\x01情報\n").toUtf8().replace('\0', '\x02'));
    f.close();
    ASSERT_TRUE(ReadClientLogLines(dirty, true, lines));
    EXPECT_EQ(lines.value(0), QStringLiteral("a b c"));
    EXPECT_EQ(lines.value(1), QStringLiteral("地震 情報"));
    // A file that does not exist fails as well.
    EXPECT_FALSE(ReadClientLogLines(data.File(QStringLiteral("missing.log")), true, lines));
}

TEST(RecordLog, TrainingWritesEachReportAtItsPaceShiftedToNow)
{
    TEqLogBook book;
    QStringList lines;
    // Report 1 is issued at origin + 5 s; the final report 2 is issued at origin + 12 s with
    // areas, both at depth "5".
    lines << Lines(Rec("20110311144640", 1, 5, "5", "", false));
    lines << Lines(Rec("20110311144640", 2, 12, "5", "222220", true));
    book.Load(lines);
    ASSERT_EQ(book.Count(), 1);
    // The warning display line came for it: the playback raises the warning once.
    lines << QStringLiteral("2011/03/11 14:46:52 : 地震表示: 警報 宮城県");
    // The same lines plus the warning display line, loaded afresh so the earthquake carries the
    // warning.
    TEqLogBook warned;
    warned.Load(lines);
    ASSERT_EQ(warned.Earthquake(0).ImageIndex(), 3);

    // A start 0.4 s past the second still gives 12:00:00 in both the header and the shifted ID.
    const TDateTime start = At(2026, 6, 1, 12, 0, 0) + 0.4 / 86400; // not on a second
    TKunrenPlayer player;
    ASSERT_TRUE(player.Start(warned.Earthquake(0), kPlace, start));
    EXPECT_TRUE(player.Header().startsWith(QStringLiteral("\r\n********** Start Training 2026/06/01 12:00:00  original ID=20110311144640 **********")));
    const QString trainingId = TKunrenPlayer::ShiftedID(QStringLiteral("20110311144640"), player.ShiftMs());
    EXPECT_EQ(trainingId, u"20260601120000");

    // 100 ms steps in virtual time: the first report's lines at origin + 5 s, the second's 7 s later.
    std::vector<std::pair<TDateTime, QString>> written;
    // Steps 100 ms until the player finishes or 30 virtual seconds pass; only non-empty Tick
    // output is kept.
    for (TDateTime now = start; !player.Finished() && now < start + 30.0 / 86400; now = PlusSec(now, 0.1)) {
        const QString out = player.Tick(now);
        if (!out.isEmpty())
            written.push_back({now, out});
    }
    ASSERT_EQ(written.size(), 2u);
    // The shifted origin is the whole second of the start. The tolerance of 0.11 s allows for one
    // 100 ms step.
    const TDateTime origin = At(2026, 6, 1, 12, 0, 0);
    EXPECT_NEAR((written[0].first - origin) * 86400, 5, 0.11);
    EXPECT_NEAR((written[1].first - written[0].first) * 86400, 7, 0.11);

    // The lines read back as the client's: shifted times, the same values, depth "005".
    const QStringList first = written[0].second.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Each due report writes three CRLF-separated lines; the third is the display line.
    ASSERT_EQ(first.size(), 3);
    EXPECT_TRUE(first[0].contains(QStringLiteral("ND20260601120000001N381E1429005")));
    EXPECT_TRUE(first[2].endsWith(QStringLiteral(" : 地震表示: "))); // no warning areas yet
    const QStringList second = written[1].second.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(second.size(), 3);
    EXPECT_TRUE(second[2].contains(QStringLiteral("ポップアップ表示しました（警報状態） 猶予秒数=")));
    TEqLogBook back;
    // Read back, the played lines form one earthquake under the shifted ID, with shifted origin
    // and issue times and unchanged values.
    back.Load(first + second);
    ASSERT_EQ(back.Count(), 1);
    const TLogEarthquake& eq = back.Earthquake(0);
    ASSERT_EQ(eq.Recs.size(), 2u);
    EXPECT_EQ(eq.First().ID, trainingId);
    EXPECT_EQ(eq.Last().OccurTime, origin);
    EXPECT_EQ(eq.Last().SendTime, PlusSec(origin, 12));
    EXPECT_TRUE(eq.Last().Last);
    EXPECT_EQ(eq.Last().Depth, C("5"));
    EXPECT_EQ(eq.Last().Magnitude, C("6.4"));
    EXPECT_EQ(eq.Last().Shindo, C("4.8"));
    EXPECT_DOUBLE_EQ(eq.Last().PWave, 52.3);
    EXPECT_EQ(eq.Last().AlarmedAreas, u"222220");
    EXPECT_EQ(eq.ImageIndex(), 3);
}

// A damaged line can give a report an issue time decades after its origin: the playback does
// not wait for it but plays it within ten minutes of the origin, so it always ends.
TEST(RecordLog, AReportIssuedLongAfterItsOriginIsPlayedWithinTenMinutes)
{
    TEqLogBook book;
    QStringList lines = Lines(Rec("20110311144640", 1, 5));
    lines << Lines(Rec("20110311144640", 2, 40.0 * 365 * 86400)); // issued 40 years later
    book.Load(lines);
    ASSERT_EQ(book.Count(), 1);
    ASSERT_EQ(book.Earthquake(0).Recs.size(), 2u);
    const TDateTime start = At(2026, 6, 1, 12, 0, 0);
    TKunrenPlayer player;
    ASSERT_TRUE(player.Start(book.Earthquake(0), kPlace, start));
    // The first report plays at 5 s.
    EXPECT_FALSE(player.Tick(PlusSec(start, 5)).isEmpty());
    EXPECT_FALSE(player.Finished());
    // The second report falls due at start + 600 s rather than at its issue time. A tick at 599 s
    // writes nothing, and a tick at 600 s writes it and finishes the playback.
    EXPECT_NEAR((player.NextDue() - start) * 86400, 600, 1);
    EXPECT_TRUE(player.Tick(PlusSec(start, 599)).isEmpty());
    EXPECT_FALSE(player.Tick(PlusSec(start, 600)).isEmpty());
    EXPECT_TRUE(player.Finished());
}

TEST(RecordLog, ACancelledEarthquakeEndsWithACancellationAndStopEndsThePlayback)
{
    TEqLogBook book;
    QStringList lines = Lines(Rec("20200101000000", 1, 3));
    lines << Lines(Rec("20200101000000", 2, 4));
    // A bare data line after report 2; as in the mixed log, it cancels the earthquake, which gives
    // image index 2.
    lines << QStringLiteral("2020/01/01 00:00:09 : データ受信: 013900200101000009200101000000ND20200101000000003////");
    book.Load(lines);
    ASSERT_EQ(book.Earthquake(0).ImageIndex(), 2);
    const TDateTime start = At(2026, 6, 1, 12, 0, 0);
    TKunrenPlayer player;
    ASSERT_TRUE(player.Start(book.Earthquake(0), kPlace, start));
    // One tick 60 s in writes everything due at once: two reports of three lines each, plus the
    // cancellation's data line, seven lines in all.
    const QString out = player.Tick(PlusSec(start, 60));
    EXPECT_TRUE(player.Finished());
    const QStringList written = out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(written.size(), 7);
    EXPECT_TRUE(written.last().contains(QStringLiteral("データ受信: 013900")));
    EXPECT_TRUE(written.last().endsWith(QStringLiteral("002////")));
    TEqLogBook back;
    back.Load(written);
    // The played lines cancel the earthquake again when read back.
    EXPECT_TRUE(back.Earthquake(0).Canceled);

    TKunrenPlayer stopped;
    ASSERT_TRUE(stopped.Start(book.Earthquake(0), kPlace, start));
    // Stop finishes the player at once, and a later tick writes nothing.
    stopped.Stop();
    EXPECT_TRUE(stopped.Finished());
    EXPECT_TRUE(stopped.Tick(PlusSec(start, 60)).isEmpty());
}
