// seismora-cli detect as a real process: the station and prefecture rules through --lists
// (one table), episodes in virtual time with their logs, the distance filter, and the
// monitor stand-in's pictures through --pictures.

#include "detect_fixture.h"

#include "analysis/kyoshin_lists.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "fetch/fetch_test_support.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <set>

using namespace detecttest;
using namespace testsupport;

namespace {

// A line that is not valid JSON gives an empty object; having no "event" key, Detect files it
// under images.
QJsonObject Obj(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

// Builds a --lists file: one line per second from At(0).
class TListsFile {
public:
    // The temporary directory must outlive this object, because Write puts the file inside it.
    explicit TListsFile(const QTemporaryDir& dir) : m_path(dir.filePath(QStringLiteral("lists.jsonl"))) {}
    // Every station without a reading but `quiet` (reading base).
    static std::vector<uint8_t> Base(const std::vector<int>& quiet, uint8_t base = 0)
    {
        // Sized to the shipped station table, so index i is station i in the CLI's own table.
        std::vector<uint8_t> v(ShippedStations().size(), 255);
        for (int i : quiet)
            v[std::size_t(i)] = base;
        return v;
    }
    // Lines appear in call order; every caller here adds seconds in ascending order.
    void Add(int second, const std::vector<uint8_t>& scales) { m_text += KyoshinListLineText(At(second), scales) + "\n"; }
    QString Write() const
    {
        QFile f(m_path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(m_text);
        return m_path;
    }

private:
    QString m_path;
    QByteArray m_text;
};

// n must not exceed from.size(); the rule test asserts station counts before calling this.
std::vector<int> Take(const std::vector<int>& from, std::size_t n) { return {from.begin(), from.begin() + std::ptrdiff_t(n)}; }

struct TRun {
    TCliResult cli;
    std::vector<QJsonObject> images, events;
    QJsonObject LastImage() const { return images.empty() ? QJsonObject{} : images.back(); }
    QStringList EventNames() const
    {
        QStringList out;
        for (const auto& e : events)
            out << e["event"].toString() + "@" + e["time"].toString().mid(14);
        return out;
    }
};

// Each stdout line that has an "event" key is an episode event, and every other line is one
// analysed image.
TRun Detect(const QStringList& args)
{
    TRun r;
    r.cli = RunSeismoraCli(QStringList{"detect"} + args);
    for (const QByteArray& line : r.cli.lines) {
        const QJsonObject o = Obj(line);
        (o.contains("event") ? r.events : r.images).push_back(o);
    }
    return r;
}

// Gives "code:how" pairs joined by spaces, e.g. "42:pref", and an empty string when no prefecture
// opened.
QString Prefs(const QJsonObject& image)
{
    QStringList out;
    for (const auto& v : image["prefs"].toArray())
        out << QStringLiteral("%1:%2").arg(v.toObject()["code"].toInt()).arg(v.toObject()["how"].toString());
    return out.join(' ');
}

TEST(CliDetect, StationAndPrefectureRules)
{
    const std::vector<int> nagano = StationsOf(42), ibaraki = StationsOf(30), islands = StationsOf(91),
                           ishikawa = StationsOf(39), hokkaido = StationsOf(10);
    // The loop keeps the last station with area code 350, which the area cases use.
    int tokyoWard = -1, plain = hokkaido[0];
    for (std::size_t i = 0; i < ShippedStations().size(); ++i)
        if (ShippedStations()[i].AreaCode == 350)
            tokyoWard = int(i);
    ASSERT_GE(tokyoWard, 0);
    ASSERT_GE(nagano.size(), 13u);
    ASSERT_GE(ibaraki.size(), 10u);
    ASSERT_EQ(islands.size(), 7u);
    struct Case {
        const char* what;
        QStringList options;
        std::vector<int> quiet;         // stations with a reading
        uint8_t base;                   // their reading for 40 seconds
        std::map<int, uint8_t> last;    // the readings that change in the last image
        int reacting;
        QString prefs;
    };
    auto all = [](const std::vector<int>& s, uint8_t v) {
        std::map<int, uint8_t> m;
        for (int i : s)
            m[i] = v;
        return m;
    };
    // Traced percentages: 7/13 = 53.8 % opens, 6/13 = 46.2 % does not. With 10 stations 7 opens
    // and 6 does not, and code 30 opens at 6 of 10 but not 5. Seven stations open at 5/7 = 71 %
    // but not 4/7 = 57 %. PrefDetect=30 lets 4/13 = 30.8 % open.
    const std::vector<Case> cases = {
        {"average 20, new scale 31: reacts", {}, {plain}, 20, {{plain, 31}}, 1, ""},
        {"average 20, new scale 15: no increase", {}, {plain}, 20, {{plain, 15}}, 0, ""},
        {"area 350 at 19 never reacts", {}, {tokyoWard}, 0, {{tokyoWard, 19}}, 0, ""},
        {"area 350 at 20 may", {}, {tokyoWard}, 0, {{tokyoWard, 20}}, 1, ""},
        {"absolute mode: an increase of 25 is not 30", {"--set", "KMMonitor.ReactedByInc=0"}, {plain}, 0, {{plain, 25}}, 0, ""},
        {"absolute mode: an increase of 31 is", {"--set", "KMMonitor.ReactedByInc=0"}, {plain}, 0, {{plain, 32}}, 1, ""},
        {"5 stations all reacting, peak 30: no", {}, Take(ishikawa, 5), 0, all(Take(ishikawa, 5), 30), 5, ""},
        {"5 stations all reacting, peak 31: yes", {}, Take(ishikawa, 5), 0,
         [&] { auto m = all(Take(ishikawa, 5), 30); m[ishikawa[0]] = 31; return m; }(), 5, "39:pref"},
        {"4 stations never", {}, Take(ishikawa, 4), 0, all(Take(ishikawa, 4), 60), 4, ""},
        {"13 stations, 7 reacting (53.8 %)", {}, Take(nagano, 13), 0, all(Take(nagano, 7), 40), 7, "42:pref"},
        {"13 stations, 6 reacting", {}, Take(nagano, 13), 0, all(Take(nagano, 6), 40), 6, ""},
        {"10 stations need 70 %: 7", {}, Take(nagano, 10), 0, all(Take(nagano, 7), 40), 7, "42:pref"},
        {"10 stations need 70 %: 6", {}, Take(nagano, 10), 0, all(Take(nagano, 6), 40), 6, ""},
        {"code 30 needs 60 %: 6 of 10", {}, Take(ibaraki, 10), 0, all(Take(ibaraki, 6), 40), 6, "30:pref"},
        {"code 30 needs 60 %: 5 of 10", {}, Take(ibaraki, 10), 0, all(Take(ibaraki, 5), 40), 5, ""},
        {"Sagami reference needs 60 %: 5 of 7", {}, islands, 0, all(Take(islands, 5), 40), 5, "91:pref"},
        {"Sagami reference needs 60 %: 4 of 7 (57 %)", {}, islands, 0, all(Take(islands, 4), 40), 4, ""},
        {"PrefDetect 30: 4 of 13", {"--set", "KMMonitor.PrefDetect=30"}, Take(nagano, 13), 0, all(Take(nagano, 4), 40), 4, "42:pref"},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory and SEISMORA_HOME, so logs and settings never carry
        // over between cases.
        QTemporaryDir dir;
        ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
        TListsFile lists(dir);
        // Forty seconds of baseline, then the changed image at second 40, so 41 images are
        // expected.
        for (int s = 0; s < 40; ++s)
            lists.Add(s, TListsFile::Base(c.quiet, c.base));
        std::vector<uint8_t> last = TListsFile::Base(c.quiet, c.base);
        for (const auto& [i, v] : c.last)
            last[std::size_t(i)] = v;
        lists.Add(40, last);
        const TRun r = Detect(QStringList{"--lists", lists.Write(), "--rules", "part"} + c.options);
        ASSERT_EQ(r.cli.status, 0) << c.what << r.cli.err.constData();
        ASSERT_EQ(r.images.size(), 41u) << c.what;
        const QJsonObject image = r.LastImage();
        EXPECT_EQ(image["time"].toString(), "2026/01/01 00:00:40") << c.what;
        // Only stations with a reading are counted; the rest stay at 255.
        EXPECT_EQ(image["stations"].toInt(), int(c.quiet.size())) << c.what;
        EXPECT_EQ(image["reacting"].toInt(), c.reacting) << c.what;
        EXPECT_EQ(Prefs(image), c.prefs) << c.what;
        // Any prefecture listed in the last image means "detecting", otherwise "quiet".
        EXPECT_EQ(image["state"].toString(), c.prefs.isEmpty() ? "quiet" : "detecting") << c.what;
    }
}

// Nagano's 13 stations quiet, all at 40 in the seconds given.
QString EpisodeLists(const QTemporaryDir& dir, const std::set<int>& shaking, int seconds)
{
    const std::vector<int> nagano = Take(StationsOf(42), 13);
    TListsFile lists(dir);
    for (int s = 0; s < seconds; ++s)
        lists.Add(s, TListsFile::Base(nagano, shaking.count(s) ? 40 : 0));
    return lists.Write();
}

std::string ReadLog(const QTemporaryDir& dir, const char* name)
{
    QFile f(dir.filePath(QString::fromLatin1(name)));
    // A missing log reads as an empty string, so the test fails on the comparison instead of here.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).toStdString() : std::string();
}

TEST(CliDetect, EpisodesReopenInTheTailAndCloseAfterThirtySeconds)
{
    {
        QTemporaryDir dir;
        ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
        // Traced: quiet comes 16 s after each shaking second (40→56, 60→76) and close 15 s after
        // the last quiet (76→91). Shaking at 60 falls in the tail and reopens the same episode.
        const TRun r = Detect({"--lists", EpisodeLists(dir, {40, 60}, 70), "--rules", "part"});
        ASSERT_EQ(r.cli.status, 0) << r.cli.err.constData();
        EXPECT_EQ(r.EventNames(), QStringList({"open@00:40", "quiet@00:56", "reopen@01:00", "quiet@01:16", "close@01:31"}));
        const QJsonObject close = r.events.back();
        ASSERT_EQ(close["result"].toArray().size(), 1);
        const QJsonObject nagano = close["result"].toArray()[0].toObject();
        EXPECT_EQ(nagano["code"].toInt(), 42);
        EXPECT_EQ(nagano["name"].toString(), "長野県");
        EXPECT_EQ(nagano["max"].toInt(), 40);
        EXPECT_EQ(nagano["gal"].toString(), "1.0 gal");
        EXPECT_EQ(nagano["first"].toString(), "pref");
        EXPECT_EQ(nagano["at"].toString(), "2026/01/01 00:00:40");
        // The episode ends with the last image analysed when its tail began (the last list, 01:09).
        EXPECT_EQ(ReadLog(dir, "EqKMMonitor.log"), "2026/01/01 00:00:40-長野県(40/1.0 gal)\r\n");
        EXPECT_EQ(ReadLog(dir, "EqKyoshinMonitor.log"),
                  "2026/01/01 00:00:40-2026/01/01 00:00:40>>2026/01/01 00:01:09:長野県(40/1.0 gal)\r\n");
        // Images stop at the last list; the close comes in the 31 seconds after it.
        EXPECT_EQ(r.images.size(), 70u);
    }
    {
        QTemporaryDir dir;
        ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
        // The first episode closes at 01:11 (56+15), the same second as the next shake. So 71
        // opens a second episode instead of a reopen, giving two log lines.
        const TRun r = Detect({"--lists", EpisodeLists(dir, {40, 71}, 80), "--rules", "part"});
        ASSERT_EQ(r.cli.status, 0) << r.cli.err.constData();
        EXPECT_EQ(r.EventNames(), QStringList({"open@00:40", "quiet@00:56", "close@01:11", "open@01:11", "quiet@01:27", "close@01:42"}));
        const QString log = QString::fromStdString(ReadLog(dir, "EqKyoshinMonitor.log"));
        EXPECT_EQ(log.count('\n'), 2) << log.toStdString();
        EXPECT_TRUE(log.contains("2026/01/01 00:01:11-2026/01/01 00:01:11>>2026/01/01 00:01:19:")) << log.toStdString();
        EXPECT_TRUE(log.contains("2026/01/01 00:00:40-2026/01/01 00:00:40>>2026/01/01 00:00:55:")) << log.toStdString();
    }
}

TEST(CliDetect, DistanceFilter)
{
    // Nagano (about 170 km from Tokyo) and the Hokkaido centre (about 830 km).
    struct Case { QStringList options; int pref; bool opens; int nearest; } cases[] = {
        {{"--set", "KMMonitor.Distance=2"}, 42, true, 171},
        {{"--set", "KMMonitor.Distance=2"}, 10, false, 0},
        {{"--set", "KMMonitor.Distance=4"}, 10, false, 0},
        {{"--set", "KMMonitor.Distance=1"}, 42, false, 0},
        {{"--set", "KMMonitor.Distance=1", "--place", "138.18,36.65", "--area", "420"}, 42, true, 0},
        {{"--set", "KMMonitor.Distance=0"}, 10, true, 831},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
        const std::vector<int> stations = Take(StationsOf(c.pref), 13);
        TListsFile lists(dir);
        // Forty-two seconds with a single shaking second at 40 for the chosen prefecture's 13
        // stations.
        for (int s = 0; s < 42; ++s)
            lists.Add(s, TListsFile::Base(stations, s == 40 ? 40 : 0));
        const TRun r = Detect(QStringList{"--lists", lists.Write(), "--rules", "part"} + c.options);
        ASSERT_EQ(r.cli.status, 0) << r.cli.err.constData();
        const QString what = c.options.join(' ') + QStringLiteral(" pref %1").arg(c.pref);
        EXPECT_EQ(!r.events.empty(), c.opens) << qPrintable(what);
        if (c.opens && !r.events.empty() && c.nearest > 0) {
            EXPECT_NEAR(r.events[0]["nearest_km"].toInt(), c.nearest, 15) << qPrintable(what);
        }
    }
}

TEST(CliDetect, WithTheNeighbourRuleOnARateReactionCountsFromItsSecondImage)
{
    QTemporaryDir dir;
    ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
    // Without --rules, one shaking second opens nothing; a second shaking second opens at 41.
    // Image 40 lists no prefecture and image 41 does, since each list is one image indexed by its
    // second.
    const TRun once = Detect({"--lists", EpisodeLists(dir, {40}, 45)});
    ASSERT_EQ(once.cli.status, 0) << once.cli.err.constData();
    EXPECT_TRUE(once.events.empty()) << qPrintable(once.EventNames().join(' '));
    const TRun twice = Detect({"--lists", EpisodeLists(dir, {40, 41}, 45)});
    EXPECT_EQ(twice.EventNames().value(0), "open@00:41");
    EXPECT_EQ(Prefs(twice.images[40]), "");
    EXPECT_EQ(Prefs(twice.images[41]), "42:pref");
}

TEST(CliDetect, StandInQuietDayOpensNoEpisodeWithEitherRule)
{
    // Fifteen minutes of the monitor stand-in's quiet scenario: spikes at the real rate,
    // city clusters, and a station stuck high from the fifth minute.
    QTemporaryDir dir;
    ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
    QProcess kmoni;
    kmoni.setStandardOutputFile(dir.filePath("quiet.jsonl"));
    kmoni.start(BinDir() + "/kmoni", {"--scenario", "quiet-noise", "--lists", "900"});
    ASSERT_TRUE(kmoni.waitForFinished(120000));
    ASSERT_EQ(kmoni.exitCode(), 0) << kmoni.readAllStandardError().constData();
    for (const char* rules : {"all", "part"}) {
        const TRun r = Detect({"--lists", dir.filePath("quiet.jsonl"), "--rules", rules});
        ASSERT_EQ(r.cli.status, 0) << r.cli.err.constData();
        EXPECT_EQ(r.images.size(), 900u);
        EXPECT_TRUE(r.events.empty()) << rules << ": " << qPrintable(r.EventNames().join(' '));
        int reacting = 0;
        for (const auto& image : r.images)
            reacting += image["reacting"].toInt();
        // An average above 30 reacting stations per image shows the input really is noisy while
        // still opening no episode.
        EXPECT_GT(reacting / 900, 30) << "the quiet scenario is noisy";
    }
}

TEST(CliDetect, BadInputIsAClearErrorWithStatusTwo)
{
    QTemporaryDir dir;
    ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    QDir(dir.path()).mkdir("empty");
    // Each bad input must exit with status 2, name the problem on stderr and print no lines. The
    // "x" cases expect the option error rather than a read error, so options are checked before
    // any file is read.
    const struct { QStringList args; const char* needle; } cases[] = {
        {{"--lists", dir.filePath("missing.jsonl")}, "cannot read"},
        {{"--lists", write("short.jsonl", "{\"time\": \"2026/01/01 00:00:00\", \"scales\": [1, 2]}\n")}, "line 1"},
        {{"--lists", write("time.jsonl", "{\"time\": \"2026-01-01\", \"scales\": []}\n")}, "line 1"},
        {{"--lists", write("blank.jsonl", "\n")}, "no station lists"},
        {{"--pictures", dir.filePath("empty")}, "no pictures"},
        {{"--pictures", dir.filePath("nowhere")}, "cannot read"},
        {{"--lists", "x", "--pictures", "y"}, "one of"},
        {{"--rules", "some", "--lists", "x"}, "--rules"},
        {{"--set", "nodot", "--lists", "x"}, "--set"},
    };
    for (const auto& c : cases) {
        const TRun r = Detect(c.args);
        EXPECT_EQ(r.cli.status, 2) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.cli.err.contains(c.needle)) << r.cli.err.constData();
        EXPECT_TRUE(r.cli.lines.isEmpty());
    }
}

TEST(CliDetect, StandInPicturesOpenAndCloseAnEpisodeAtTheScenariosPlaceAndTime)
{
    QTemporaryDir dir;
    ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
    // One quake 60 s after the scenario starts; the opening is expected between 01:01 and 01:10.
    TScenario scenario;
    scenario.Name = QStringLiteral("noto");
    scenario.Start = At(0);
    TScenarioQuake q;
    q.Id = QStringLiteral("20260101000100");
    q.OriginTime = At(60);
    q.Lat = 37.5;
    q.Lon = 137.3;
    q.Depth = 10;
    q.Magnitude = 5.7;
    scenario.Quakes.push_back(q);
    const TKmoniModel model(scenario);
    // The monitor's own layout, one picture a second for two minutes, one missing and one
    // broken.
    const QString folder = dir.filePath("map_img/RealTimeImg/acmap_s/20260101");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Skipping second 50 and breaking 51 leaves 118 analysable pictures out of 120.
    for (int s = 0; s < 120; ++s) {
        if (s == 50)
            continue;
        QFile f(folder + "/" + FormatDateTime("yyyymmddhhnnss", At(s)) + ".acmap_s.gif");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(s == 51 ? QByteArray("GIF89a broken") : model.Picture(acmap_s, At(s)));
    }
    const TRun r = Detect({"--pictures", dir.filePath("map_img")});
    ASSERT_EQ(r.cli.status, 0) << r.cli.err.constData();
    EXPECT_EQ(r.images.size(), 118u);
    // The broken picture is reported on stderr, yet the run still exits 0 and carries on.
    EXPECT_TRUE(r.cli.err.contains("000051.acmap_s.gif")) << r.cli.err.constData();
    ASSERT_GE(r.events.size(), 2u) << r.cli.err.constData();
    EXPECT_EQ(r.events.front()["event"].toString(), "open");
    const QString opened = r.events.front()["time"].toString();
    // The fixed-width, zero-padded time format makes string comparison the same as time order.
    EXPECT_GE(opened, "2026/01/01 00:01:01");
    EXPECT_LE(opened, "2026/01/01 00:01:10");
    EXPECT_EQ(r.events.back()["event"].toString(), "close");
    QStringList codes;
    for (const auto& v : r.events.back()["result"].toArray())
        codes << QString::number(v.toObject()["code"].toInt());
    EXPECT_TRUE(codes.contains("39")) << qPrintable(codes.join(','));
    EXPECT_FALSE(ReadLog(dir, "EqKMMonitor.log").empty());
}

} // namespace

namespace {

TEST(CliDetect, LiveThroughTheAnalysisFetcherFromTheMonitorStandIn)
{
    QTemporaryDir dir;
    ScopedEnv home("SEISMORA_HOME", dir.path().toUtf8());
    const auto server = fetchtest::StartKmoni(-50);
    const QString ini = dir.filePath(QStringLiteral("Kyoshin.ini"));
    ASSERT_TRUE(server->WriteKyoshinIni(ini));
    const TRun r = Detect({"--sites", ini, "--seconds", "7"});
    ASSERT_EQ(r.cli.status, 0) << r.cli.err.constData();
    ASSERT_GE(r.images.size(), 3u) << r.cli.err.constData();
    QString last;
    for (const auto& image : r.images) {
        EXPECT_GT(image["stations"].toInt(), 500);
        // Image times must strictly increase, again relying on the fixed-width format for string
        // order.
        EXPECT_GT(image["time"].toString(), last);
        last = image["time"].toString();
        EXPECT_TRUE(QStringList({"quiet", "detecting", "tail"}).contains(image["state"].toString()));
    }
}

} // namespace
