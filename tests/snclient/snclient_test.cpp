// The early-warning client stand-in run as a real process: the folder, Setting.xml and
// every log line it writes, decoded with the project's decoders and compared with the
// scenario; the fault switches; and seismora-cli reading the log back.

#include "test_support.h"

#include "core/text.h"
#include "standins/snclient/client_lines.h"
#include "warning/sokuho_decode.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <map>

using namespace testsupport;

namespace {

// What one run of the client leaves behind for the checks.
struct ClientRun {
    // Stays -1 only if the run never sets it; otherwise it is the process's exit code.
    int status = -1;
    QStringList out; // standard output, one entry per line
    QString err;
    QString root;    // application-data root
};

// Runs the snclient binary with its data under the temporary folder, its fixed timing options
// first and the test's own options after them.
ClientRun Snclient(const QTemporaryDir& dir, QStringList args)
{
    ClientRun r;
    r.root = dir.path();
    QProcess p;
    p.start(BinDir() + "/snclient", QStringList{"--appdata", r.root, "--speed", "1000", "--pause-ms", "20"} + args);
    // EXPECT rather than ASSERT, since this function returns a value; a run past 60 s is recorded
    // as a failure, and its output is still returned.
    EXPECT_TRUE(p.waitForFinished(60000));
    r.status = p.exitCode();
    r.out = SplitLines(QString::fromUtf8(p.readAllStandardOutput()));
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString ScenarioPath(const QString& name) { return SourceDir() + "/data/scenarios/" + name; }

// Reads a log under the run's data root and splits it into lines.
QStringList LogLines(const QString& root, const QString& folder, const QString& log)
{
    return SplitLines(QString::fromUtf8(ReadFile(root + "/" + folder + "/" + log)));
}

// Loaded once on first use and shared by every estimate in this file.
const TTravelTimeTable& Table()
{
    static const auto table = TTravelTimeTable::Load(SourceDir() + "/data/tjma2001.csv");
    return *table;
}

QString T(TDateTime t) { return FormatDateTime("yyyy/mm/dd hh:nn:ss", t); }

// Whole-second stamp of a moment `at` seconds after the start.
QString StampAt(const TScenario& s, double at)
{
    // Trace: start 03:04:05 and at 2.5 give +2500 ms; dividing by 1000 and multiplying back drops
    // the 500, giving 03:04:07.
    return T(MSecsToDateTime((DateTimeToMSecs(s.Start) + std::llround(at * 1000)) / 1000 * 1000));
}

// Decoded fields are fixed-point Currency values, so scenario doubles are converted before
// comparing.
Currency Cur(double v) { return Currency::FromDouble(v); }

// Decodes every line of a log and checks it against the scenario; counts what it saw.
struct Seen {
    // Counts of data lines, information lines, display lines, display lines mentioning a warning,
    // and all other lines.
    int data = 0, info = 0, display = 0, warningDisplay = 0, other = 0;
};

// Each line is sorted by its marker text, decoded with the project's decoder, and matched to its
// report by quake id and serial. Afterwards each report must have had exactly one data line, and
// one information line unless it has none or is a cancellation.
void CheckLogInto(const TScenario& s, const QStringList& lines, TAppType app, Seen& seen)
{
    // The key is what the decoders give back: the record's ID and Ho.
    std::map<std::pair<QString, int>, std::pair<const TScenarioQuake*, const TScenarioReport*>> byKey;
    for (const TScenarioQuake& q : s.Quakes)
        for (const TScenarioReport& r : q.Reports)
            byKey[{q.Id, r.Serial}] = {&q, &r};
    std::map<std::pair<QString, int>, int> dataSeen, infoSeen;
    for (const QString& line : lines) {
        // Every failure below prints the log line that caused it.
        SCOPED_TRACE(line.toStdString());
        if (line.contains("データ受信")) {
            TSokuhoRec rec;
            rec.AppType = app;
            // An ASSERT here returns from this function, so an undecodable line ends the check of
            // the whole log.
            ASSERT_TRUE(EqDecodeBasic(line, &rec));
            const auto it = byKey.find({rec.ID, rec.Ho});
            // A decoded line that matches no scenario report fails here.
            ASSERT_NE(it, byKey.end());
            const TScenarioReport& r = *it->second.second;
            ++dataSeen[it->first];
            ++seen.data;
            EXPECT_EQ(T(rec.ReceivedTime), StampAt(s, r.At));
            EXPECT_EQ(T(rec.SendTime), T(r.IssueTime));
            EXPECT_EQ(T(rec.OccurTime), T(r.OriginTime));
            EXPECT_EQ(rec.Last, r.Final);
            EXPECT_EQ(rec.AppType, app);
            // Tested in order, so kind 39 wins over all else, and warning areas win over kind 36:
            // a kind-36 report with warning areas is ksAlarm.
            const TKState state = r.Kind == 39 ? ksCanceled
                : r.Kind == 35                 ? ksShindoOnly
                : !r.WarningAreas.isEmpty()    ? ksAlarm
                : r.Kind == 36                 ? ksNormal2
                                               : ksNormal;
            EXPECT_EQ(rec.State, state);
            // A cancellation carries no position, magnitude or accuracy; `continue` skips the
            // field comparisons that would otherwise fail.
            if (state == ksCanceled) {
                EXPECT_EQ(rec.Ido, Currency());
                EXPECT_EQ(rec.Magnitude, Currency());
                EXPECT_TRUE(rec.DataAccuracy.isEmpty());
                continue;
            }
            EXPECT_EQ(rec.Ido, Cur(r.Lat));
            EXPECT_EQ(rec.Keido, Cur(r.Lon));
            EXPECT_EQ(rec.Depth, Cur(r.Depth));
            // A kind-35 report decodes with an empty magnitude.
            EXPECT_EQ(rec.Magnitude, state == ksShindoOnly ? Currency() : Cur(r.Magnitude));
            EXPECT_EQ(rec.DataAccuracy, r.Accuracy);
            // Areas are joined with no separator: {"390", "391"} gives "390391".
            EXPECT_EQ(rec.AlarmedAreas, r.WarningAreas.join(""));
        } else if (line.contains("地震情報")) {
            TSokuhoRec rec;
            rec.AppType = app;
            ASSERT_TRUE(EqDecodeAdv(line, &rec));
            const auto it = byKey.find({rec.ID, rec.Ho});
            ASSERT_NE(it, byKey.end());
            const TScenarioReport& r = *it->second.second;
            // The key's data line must already have been counted once, so an information line
            // before its data line fails here.
            ASSERT_EQ(dataSeen[it->first], 1) << "the information line comes after its data line";
            ++infoSeen[it->first];
            ++seen.info;
            EXPECT_FALSE(r.NoInfoLine);
            EXPECT_NE(r.Kind, 39);
            // The information line is stamped at + InfoDelay: at 13 with a delay of 0.4 gives 13.4
            // s, then whole second 13.
            EXPECT_EQ(T(rec.ReceivedTime), StampAt(s, r.At + r.InfoDelay));
            EXPECT_EQ(T(rec.SendTime), T(r.IssueTime));
            EXPECT_EQ(T(rec.OccurTime), T(r.OriginTime));
            EXPECT_EQ(rec.Ido, Cur(r.Lat));
            EXPECT_EQ(rec.Keido, Cur(r.Lon));
            EXPECT_EQ(rec.Depth, Cur(r.Depth));
            EXPECT_EQ(rec.Magnitude, Cur(r.Magnitude));
            // The client's calculation for the place (the scenario's place: Tokyo).
            const auto e = snclient::ClientEstimate(r, s.Place, Table());
            EXPECT_EQ(rec.CalcResult, e.CalcResult);
            const int check = CheckCalcResult(rec.CalcResult);
            // CheckCalcResult must give 0 for "正常", 1 for "震央距離異常" and 2 for any other result,
            // such as the out-of-range one.
            EXPECT_EQ(check, e.CalcResult == "正常" ? 0 : e.CalcResult == "震央距離異常" ? 1 : 2);
            // Intensity is rounded to one decimal first: 4.26 gives 42.6, then 43, then 4.3.
            EXPECT_EQ(rec.Shindo, Cur(std::round(e.Intensity * 10) / 10));
            // A tolerance of 0.05, plus 1e-9 for floating error, allows a value rounded to a tenth
            // of a second.
            EXPECT_NEAR(rec.PWave, e.PSeconds, 0.05 + 1e-9);
            EXPECT_NEAR(rec.SWave, e.SSeconds, 0.05 + 1e-9);
            // With a normal result the S wave must come after a positive P wave; otherwise the
            // line has no intensity and an S time of zero.
            if (check == 0) {
                EXPECT_GT(rec.SWave, rec.PWave);
                EXPECT_GT(rec.PWave, 0);
            } else {
                EXPECT_EQ(rec.Shindo, Currency());
                EXPECT_EQ(rec.SWave, 0);
            }
        } else if (line.contains("地震表示")) {
            ++seen.display;
            // Display lines that mention a warning are counted apart from the rest.
            seen.warningDisplay += line.contains("警報") ? 1 : 0;
        } else {
            ++seen.other;
            // Any line that is neither data, information nor display must be the start line.
            EXPECT_TRUE(line.contains("起動しました"));
        }
    }
    // Checked after every line is read, so a report with no line at all is caught too.
    for (const auto& [key, entry] : byKey) {
        EXPECT_EQ(dataSeen[key], 1) << key.first.toStdString() << "(" << key.second << ")";
        const bool info = !entry.second->NoInfoLine && entry.second->Kind != 39;
        EXPECT_EQ(infoSeen[key], info ? 1 : 0) << key.first.toStdString() << "(" << key.second << ")";
    }
}

Seen CheckLog(const TScenario& s, const QStringList& lines, TAppType app)
{
    Seen seen;
    CheckLogInto(s, lines, app, seen);
    return seen;
}

// Counts reports whose display equals `which`, skipping those with no information line and
// cancelled ones, which the tests expect to add no display line.
int CountDisplays(const TScenario& s, const char* which)
{
    int n = 0;
    for (const TScenarioQuake& q : s.Quakes)
        for (const TScenarioReport& r : q.Reports)
            n += !r.NoInfoLine && !r.Cancelled() && r.Display == which ? 1 : 0;
    return n;
}

} // namespace

// Each shipped scenario is run through the client; the log must match what standard output
// announced, decode to its reports, have the expected display lines, have a single start line, and
// leave no Professional folder.
TEST(Snclient, EveryShippedScenarioDecodesToItsReports)
{
    const QStringList names = QDir(SourceDir() + "/data/scenarios").entryList({"*.json"}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 6);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto s = LoadScenario(ScenarioPath(name));
        ASSERT_TRUE(s);
        QTemporaryDir dir;
        const ClientRun r = Snclient(dir, {"--scenario", ScenarioPath(name)});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The client's last output line marks a finished run.
        EXPECT_EQ(r.out.last(), "done");
        const QStringList lines = LogLines(r.root, "SignalNowExpress", "sne.log");
        // Standard output tells every appended line, in order.
        QStringList told;
        // Announced lines read "line <kind> <text>"; section(' ', 2) keeps everything from the
        // third field, so "line data A B" gives "A B".
        for (const QString& o : r.out)
            if (o.startsWith("line "))
                told << o.section(' ', 2);
        EXPECT_EQ(told, lines);
        const Seen seen = CheckLog(*s, lines, apExpress);
        EXPECT_EQ(seen.warningDisplay, CountDisplays(*s, "warning"));
        EXPECT_EQ(seen.display, CountDisplays(*s, "warning") + CountDisplays(*s, "forecast"));
        EXPECT_EQ(seen.other, 1);
        // Without --edition the client writes only the Express folder.
        EXPECT_FALSE(QFile::exists(r.root + "/SignalNowProfessional"));
    }
}

// Each named shipped scenario must contain at least one report of the kind the readers need to
// meet.
TEST(Snclient, ShippedScenariosCoverWhatTheReadersMeet)
{
    struct Case {
        const char* name;
        std::function<bool(const TScenarioReport&)> has;
    };
    const Case cases[] = {
        {"tohoku-2011.json", [](const TScenarioReport& r) { return r.Serial == 9 && !r.WarningAreas.isEmpty(); }},
        {"kind36.json", [](const TScenarioReport& r) { return r.Kind == 36; }},
        {"final-report.json", [](const TScenarioReport& r) { return r.Final; }},
        {"cancellation.json", [](const TScenarioReport& r) { return r.Kind == 39; }},
        {"no-info-line.json", [](const TScenarioReport& r) { return r.NoInfoLine; }},
        {"two-quakes.json", [](const TScenarioReport& r) {
             // A final report whose client estimate, at a default-constructed place, is the
             // epicentre-distance result.
             return r.Final && snclient::ClientEstimate(r, TScenarioPlace(), Table()).CalcResult == "震央距離異常";
         }},
    };
    for (const Case& c : cases) {
        const auto s = LoadScenario(ScenarioPath(c.name));
        ASSERT_TRUE(s) << c.name;
        bool found = false;
        for (const TScenarioQuake& q : s->Quakes)
            for (const TScenarioReport& r : q.Reports)
                found = found || c.has(r);
        EXPECT_TRUE(found) << c.name;
    }
    EXPECT_EQ(LoadScenario(ScenarioPath("two-quakes.json"))->Quakes.size(), 2u);
}

// The professional edition with a place and area given on the command line, checked against a
// scenario written by the test itself.
TEST(Snclient, ProfessionalEditionPlaceAreaAndCalculatedRanges)
{
    // A scenario of the test's own: a far place, a deep event and a forced result.
    QTemporaryDir dir;
    const QString scenario = dir.filePath("own.json");
    QFile f(scenario);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Report 1 asks for a forecast display; report 2 overrides depth to 750 km with a 0.4 s
    // information delay; report 3 forces a calculation result and gives warning areas; report 4 is
    // a final kind-35 report.
    f.write(R"({"name": "own", "start": "2024/01/01 16:10:00", "earthquakes": [
      {"id": "20240101161009", "originTime": "2024/01/01 16:10:09", "lat": 37.5, "lon": 137.3, "depth": 10, "magnitude": 7.4,
       "epicentreName": "石川県能登地方", "reports": [
        {"at": 12, "serial": 1, "display": "forecast"},
        {"at": 13, "serial": 2, "depth": 750, "infoDelay": 0.4},
        {"at": 14, "serial": 3, "calcResult": "震央距離異常", "warningAreas": ["390", "391"]},
        {"at": 15, "serial": 4, "kind": 35, "final": true}]}]})");
    f.close();
    // The place is given as longitude,latitude; the log prints it latitude first.
    const ClientRun r = Snclient(dir, {"--scenario", scenario, "--edition", "professional", "--place", "136.9066,35.1815",
                                 "--area", "450"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    auto s = LoadScenario(scenario);
    // The file knows nothing of --place or --area, so the loaded scenario takes the same place
    // before the estimates are compared.
    s->Place = {136.9066, 35.1815, "450"};
    const QStringList lines = LogLines(r.root, "SignalNowProfessional", "snp.log");
    const Seen seen = CheckLog(*s, lines, apProfessional);
    // None of the four reports lacks an information line or is a cancellation, so each gives one
    // of both.
    EXPECT_EQ(seen.data, 4);
    EXPECT_EQ(seen.info, 4);
    // Report 1's forecast and report 3's warning give the two display lines, one of them a
    // warning.
    EXPECT_EQ(seen.warningDisplay, 1);
    EXPECT_EQ(seen.display, 2);
    // Neither forced result, but the out-of-range one; report 2's 750 km lies past the 700 km
    // depth limit of the table, where Times gives none.
    EXPECT_TRUE(lines.join("\n").contains("計算結果=計算範囲外"));
    EXPECT_TRUE(lines.join("\n").contains("観測地緯度/経度=35.1815/136.9066"));

    const QByteArray xml = ReadFile(r.root + "/SignalNowProfessional/Setting.xml");
    EXPECT_TRUE(xml.contains("<areaCode>450</areaCode>"));
    EXPECT_FALSE(xml.contains("<lon>136.9066</lon>")); // Tokyo datum, not the world position
    // Standard output announces where Setting.xml was written.
    EXPECT_TRUE(r.out.contains("setting " + r.root + "/SignalNowProfessional/Setting.xml"));
}

// With --split-lines each data and information line is written in two pieces, yet the log ends the
// same as a run without the option.
TEST(Snclient, SplitLinesArriveInTwoPieces)
{
    QTemporaryDir whole, split;
    const ClientRun a = Snclient(whole, {"--scenario", ScenarioPath("final-report.json")});
    const ClientRun b = Snclient(split, {"--scenario", ScenarioPath("final-report.json"), "--split-lines"});
    ASSERT_EQ(b.status, 0) << b.err.toStdString();
    // The same file in the end ...
    EXPECT_EQ(ReadFile(split.path() + "/SignalNowExpress/sne.log"), ReadFile(whole.path() + "/SignalNowExpress/sne.log"));
    // ... but every data and information line was first half written.
    QStringList pieces;
    // Each "piece <kind> <head>" announcement must be followed at once by the full line of that
    // kind, starting with the same head and longer.
    for (int i = 0; i < b.out.size(); ++i) {
        if (!b.out[i].startsWith("piece "))
            continue;
        // A piece announced as the very last output line would have no line after it.
        ASSERT_LT(i + 1, b.out.size());
        const QString kind = b.out[i].section(' ', 1, 1);
        const QString head = b.out[i].section(' ', 2);
        EXPECT_TRUE(b.out[i + 1].startsWith("line " + kind + " " + head)) << b.out[i + 1].toStdString();
        EXPECT_GT(b.out[i + 1].size(), b.out[i].size());
        pieces << kind;
    }
    // final-report.json splits one data line and then one information line, in that order.
    EXPECT_EQ(pieces, QStringList({"data", "info"}));
}

// --truncate-after 7 empties the log after seven appended lines, once, and the client goes on from
// there.
TEST(Snclient, TruncatedLogRestartsEmpty)
{
    QTemporaryDir dir;
    const ClientRun r = Snclient(dir, {"--scenario", ScenarioPath("tohoku-2011.json"), "--truncate-after", "7"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // indexOf gives -1 when "truncate" is missing; requiring more than 0 also needs output before
    // it.
    const int cut = int(r.out.indexOf("truncate"));
    ASSERT_GT(cut, 0);
    int before = 0;
    for (int i = 0; i < cut; ++i)
        before += r.out[i].startsWith("line ") && !r.out[i].startsWith("line start") ? 1 : 0;
    EXPECT_EQ(before, 7);
    EXPECT_EQ(r.out.count("truncate"), 1);
    // The log holds what came after the truncation: a start line and the rest.
    QStringList after;
    for (int i = cut + 1; i < r.out.size(); ++i)
        if (r.out[i].startsWith("line "))
            after << r.out[i].section(' ', 2);
    const QStringList lines = LogLines(r.root, "SignalNowExpress", "sne.log");
    // The file holds only what was appended after truncation.
    EXPECT_EQ(lines, after);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].endsWith(" : 起動しました"));
    // The scenario's last line is a warning display.
    EXPECT_TRUE(lines.last().contains("地震表示: 警報"));
}

// --burst 8 appends the first eight reports in a single write.
TEST(Snclient, BurstAppendsManyReportsAtOnce)
{
    QTemporaryDir dir;
    const ClientRun r = Snclient(dir, {"--scenario", ScenarioPath("tohoku-2011.json"), "--burst", "8"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Reports 1-8: eight data lines, eight information lines and one display line in one append.
    const int at = int(r.out.indexOf("burst 17"));
    ASSERT_GT(at, 0) << r.out.join("\n").toStdString();
    for (int i = at + 1; i <= at + 17; ++i)
        EXPECT_TRUE(r.out[i].startsWith("line ")) << r.out[i].toStdString();
    const QString last = r.out[at + 17];
    // The burst ends with the information line of serial 8.
    EXPECT_TRUE(last.startsWith("line info") && last.contains("(8)")) << last.toStdString();
    const auto s = LoadScenario(ScenarioPath("tohoku-2011.json"));
    const Seen seen = CheckLog(*s, LogLines(r.root, "SignalNowExpress", "sne.log"), apExpress);
    // Nine of each: the eight burst reports and the one after them each decode once.
    EXPECT_EQ(seen.data, 9);
    EXPECT_EQ(seen.info, 9);
}

// --now moves the whole scenario by whole seconds so that its start falls between the clock
// readings taken before and after the run.
TEST(Snclient, NowMovesTheScenarioToTheJapanClock)
{
    QTemporaryDir dir;
    const TDateTime before = JstNow();
    const ClientRun r = Snclient(dir, {"--scenario", "kind36", "--now"}); // a shipped scenario by its name
    const TDateTime after = JstNow();
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = LogLines(r.root, "SignalNowExpress", "sne.log");
    // kind36 has one report: a start line, its data line, its information line and its display
    // line.
    ASSERT_EQ(lines.size(), 4); // start, data, information, display
    TSokuhoRec data;
    ASSERT_TRUE(EqDecodeBasic(lines[1], &data));
    const auto s = LoadScenario(ScenarioPath("kind36.json"));
    const TScenarioReport& r0 = s->Quakes[0].Reports[0];
    // Every time moved by the same whole seconds, so that the start is now.
    const int64_t shift = (DateTimeToMSecs(data.OccurTime) - DateTimeToMSecs(r0.OriginTime)) / 1000;
    EXPECT_EQ(DateTimeToMSecs(data.SendTime) - DateTimeToMSecs(r0.IssueTime), shift * 1000);
    const TDateTime start = MSecsToDateTime(DateTimeToMSecs(s->Start) + shift * 1000);
    // The lower bound is `before` cut to whole seconds, since the shift is whole seconds too.
    EXPECT_GE(DateTimeToMSecs(start), DateTimeToMSecs(before) / 1000 * 1000);
    EXPECT_LE(DateTimeToMSecs(start), DateTimeToMSecs(after));
    TDateTime idTime;
    // The quake id is read as yyyymmddhhnnss, with milliseconds set to 0.
    ASSERT_TRUE(TryEncodeDateTime({data.ID.left(4).toInt(), data.ID.mid(4, 2).toInt(), data.ID.mid(6, 2).toInt(),
                                   data.ID.mid(8, 2).toInt(), data.ID.mid(10, 2).toInt(), data.ID.mid(12, 2).toInt(), 0},
                                  idTime));
    // The id moves by the same shift from the scenario's own id time.
    EXPECT_EQ(DateTimeToMSecs(idTime) - DateTimeToMSecs(*ParseScenarioTime("2013/08/04 12:29:02")), shift * 1000);
    TSokuhoRec info;
    ASSERT_TRUE(EqDecodeAdv(lines[2], &info));
    EXPECT_EQ(info.ID, data.ID);
}

// seismora-cli decodes the professional log back into JSON, one object per output line.
TEST(Snclient, CliDecodeReadsTheLogBack)
{
    QTemporaryDir dir;
    const ClientRun r = Snclient(dir, {"--scenario", ScenarioPath("two-quakes.json"), "--edition", "professional"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QProcess cli;
    cli.start(BinDir() + "/seismora-cli",
              {"decode", "--app", "professional", r.root + "/SignalNowProfessional/snp.log"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0);
    QStringList ids;
    int basic = 0, adv = 0;
    for (const QByteArray& l : cli.readAllStandardOutput().split('\n')) {
        if (l.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        EXPECT_TRUE(o["ok"].toBool()) << l.constData();
        const QJsonObject rep = o["report"].toObject();
        EXPECT_EQ(rep["AppType"].toString(), "apProfessional");
        (o["decoder"].toString() == "basic" ? basic : adv)++;
        ids << rep["ID"].toString() + "(" + QString::number(rep["Ho"].toInt()) + ")";
    }
    // two-quakes.json has four reports, each with its data and its information line.
    EXPECT_EQ(basic, 4);
    EXPECT_EQ(adv, 4);
    // The first quake's serial 12 comes in before the second quake's serial 3, each as a data line
    // and then its information line.
    EXPECT_EQ(ids.mid(0, 4), QStringList({"20251005002116(12)", "20251005002116(12)", "20251005002129(3)",
                                          "20251005002129(3)"}));
}

TEST(Snclient, WrongOptionsAreRefused)
{
    QTemporaryDir dir;
    const QStringList good = {"--scenario", ScenarioPath("kind36.json")};
    // Each option is refused alone, added to an otherwise valid command line.
    const QList<QStringList> bad = {
        {"--edition", "home"}, {"--speed", "0"}, {"--speed", "fast"}, {"--place", "139.7"},
        {"--place", "x,35"}, {"--truncate-after", "0"}, {"--burst", "1"}, {"--pause-ms", "-5"},
    };
    for (const QStringList& extra : bad) {
        const ClientRun r = Snclient(dir, good + extra);
        // Exit code 2 and a message starting with the program's name mark a refused option.
        EXPECT_EQ(r.status, 2) << extra.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("snclient: ")) << r.err.toStdString();
    }
    // A missing path is looked up as a name and fails the same way, listing the shipped scenarios.
    const ClientRun missing = Snclient(dir, {"--scenario", dir.filePath("none.json")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("no scenario of that name")) << missing.err.toStdString();
    // The names are listed in sorted order, separated by a comma and a space.
    EXPECT_TRUE(missing.err.contains("kind36, no-info-line")) << "it names the shipped ones: " << missing.err.toStdString();
    QProcess noRoot;
    // Without --appdata the client is refused as well.
    noRoot.start(BinDir() + "/snclient", good);
    ASSERT_TRUE(noRoot.waitForFinished(30000));
    EXPECT_EQ(noRoot.exitCode(), 2);
    // None of the refused runs created anything under the temporary folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
