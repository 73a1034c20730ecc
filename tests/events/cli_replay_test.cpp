// seismora-cli replay on the client stand-in's logs of the shipped scenarios: the real
// programs (snclient writes the log, seismora-cli replays it) and real files.

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using testsupport::BinDir;
using testsupport::SourceDir;

namespace {

// Result of one replay run: the exit status, every non-empty stdout line parsed as a JSON object
// in output order, and stderr, which tests print when a run fails.
struct TRun {
    int status = -1;
    std::vector<QJsonObject> lines;
    QByteArray err;

    // Keeps only the lines whose "what" field equals the given tag, in output order. An unknown
    // tag gives an empty vector, which is why tests ASSERT the size before indexing.
    std::vector<QJsonObject> Of(const char* what) const
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& o : lines)
            if (o["what"].toString() == QLatin1String(what))
                out.push_back(o);
        return out;
    }
};

// Gives each test two fresh temporary directories. One serves as the client's application data,
// where snclient writes its log. The other is the replay home, where settings and the files
// seismora-cli writes end up.
class CliReplay : public ::testing::Test {
protected:
    // The client stand-in's log of a scenario (written at 1000 times the scenario's pace).
    QString MakeLog(const QString& scenario)
    {
        // Runs snclient on a scenario file from the source tree with no pause and waits up to 30
        // s. The returned path is where that client wrote its log under m_appdata, so the replay
        // reads exactly the file this run produced.
        QProcess client;
        client.start(BinDir() + "/snclient", {"--appdata", m_appdata.path(), "--scenario",
                                              SourceDir() + "/data/scenarios/" + scenario + ".json", "--speed", "1000",
                                              "--pause-ms", "0"});
        EXPECT_TRUE(client.waitForFinished(30000));
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().constData();
        return m_appdata.path() + "/SignalNowExpress/sne.log";
    }

    TRun Replay(const QStringList& args)
    {
        QProcess p;
        // Both variables point seismora-cli at this test's own directories, so files it writes can
        // be read back from m_home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SEISMORA_HOME", m_home.path());
        env.insert("SEISMORA_CLIENT_APPDATA", m_appdata.path());
        p.setProcessEnvironment(env);
        p.start(BinDir() + "/seismora-cli", QStringList{"replay"} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        TRun r;
        r.status = p.exitCode();
        r.err = p.readAllStandardError();
        // Output is one JSON object per line. Empty pieces, such as the one after the last
        // newline, are skipped. Every other line must parse and carry string "t" and "what"
        // fields.
        for (const QByteArray& l : p.readAllStandardOutput().split('\n')) {
            if (l.isEmpty())
                continue;
            QJsonParseError e;
            const QJsonObject o = QJsonDocument::fromJson(l, &e).object();
            EXPECT_EQ(e.error, QJsonParseError::NoError) << l.constData();
            EXPECT_TRUE(o["t"].isString() && o["what"].isString()) << l.constData();
            r.lines.push_back(o);
        }
        return r;
    }

    QString WriteSettings(const QByteArray& text)
    {
        // The file is written as replay.ini in the home directory, and the returned path is what
        // tests pass with --settings.
        const QString path = m_home.filePath("replay.ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }

    // Each directory is removed with the fixture, so no test sees another test's logs or history.
    QTemporaryDir m_appdata;
    QTemporaryDir m_home;
};

TEST_F(CliReplay, TohokuReportsLevelsProgramsAndHistory)
{
    const QString log = MakeLog("tohoku-2011");
    // The settings enable sounds for levels 1, 2 (from shindo 2) and 4, programs for levels 1 and
    // 4 with a quoted argument, and a pop-up at magnitude 6.5 with the shindo pop-up off.
    const QString ini = WriteSettings("[Sound]\nSound_1_Enabled=1\nSound_1_File=/sounds/popup.wav\nSound_2_Enabled=1\n"
                                      "Sound_2_Shindo=2\nSound_2_File=/sounds/two.wav\nSound_4_Enabled=1\nSound_4_File=/sounds/alarm.wav\n"
                                      "[AssociateApp]\nApp_1_File=/usr/local/bin/first\nApp_4_File=/opt/alert/run \"-level 4\"\n"
                                      "[PC Popup]\nMagnitude=1\nMagnitudeValue=6.5\nShindo=0\n");
    const TRun r = Replay({"--settings", ini, log});
    ASSERT_EQ(r.status, 0) << r.err.constData();

    // The nine reports, the last numbered 9, all belong to one event, which opens at index 0 under
    // its identifier.
    ASSERT_EQ(r.Of("report").size(), 9u);
    EXPECT_EQ(r.Of("report")[8]["ho"].toInt(), 9);
    ASSERT_EQ(r.Of("event-open").size(), 1u);
    EXPECT_EQ(r.Of("event-open")[0]["id"].toString(), "20110311144640");
    EXPECT_EQ(r.Of("event-open")[0]["index"].toInt(), 0);

    // M6.8 (report 3) truncates to 6, below 6.5; report 4 (M7.2) pops the display up.
    ASSERT_EQ(r.Of("popup").size(), 1u);
    EXPECT_EQ(r.Of("popup")[0]["t"].toString(), "2011/03/11 14:46:49.000");
    EXPECT_EQ(r.Of("popup")[0]["reason"].toString(), "magnitude");

    // Each level is reported once, in rising order.
    std::vector<int> levels;
    for (const QJsonObject& o : r.Of("level"))
        levels.push_back(o["level"].toInt());
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 4}));
    ASSERT_EQ(r.Of("sound").size(), 2u); // no pop-up yet at report 1: no level-1 sound
    EXPECT_EQ(r.Of("sound")[0]["file"].toString(), "/sounds/two.wav");
    EXPECT_EQ(r.Of("sound")[1]["file"].toString(), "/sounds/alarm.wav");
    ASSERT_EQ(r.Of("program").size(), 2u);
    EXPECT_EQ(r.Of("program")[0]["path"].toString(), "/usr/local/bin/first");
    EXPECT_EQ(r.Of("program")[1]["path"].toString(), "/opt/alert/run");
    // The level-4 entry is split into the path and the two arguments "-level" and "4", even though
    // the argument text was quoted as one.
    EXPECT_EQ(r.Of("program")[1]["args"].toArray(), (QJsonArray{"-level", "4"}));

    // Final 40 s after the last report (14:47:03), freed 30 s later.
    ASSERT_EQ(r.Of("event-final").size(), 1u);
    EXPECT_EQ(r.Of("event-final")[0]["t"].toString(), "2011/03/11 14:47:43.000");
    ASSERT_EQ(r.Of("event-free").size(), 1u);
    EXPECT_EQ(r.Of("event-free")[0]["t"].toString(), "2011/03/11 14:48:13.000");
    EXPECT_EQ(r.lines.back()["what"].toString(), "all-free");

    const auto history = r.Of("history");
    // Eleven lines: the ID line, one summary line, then one line for each of the nine reports.
    ASSERT_EQ(history.size(), 11u);
    EXPECT_EQ(history[0]["line"].toString(), "ID:20110311144640");
    EXPECT_EQ(history[1]["line"].toString(), QStringLiteral("9,20110311144616,66444,222220211210221213251250241212242233,三陸沖,288,"));
    EXPECT_EQ(history[10]["line"].toString(), "9,3,20110311144702,38.1/142.9,7.6,10,2.8");
    // Each line of the history log carries the free time to the second and a dash in front, and
    // CRLF at the end, e.g. "2011/03/11 14:48:13-ID:20110311144640\r\n".
    QString expected;
    for (const QJsonObject& h : history)
        expected += "2011/03/11 14:48:13-" + h["line"].toString() + "\r\n";
    EXPECT_EQ(QString::fromUtf8(testsupport::ReadFile(m_home.filePath("EqSokuhoHistory.log"))), expected);
    // The first entry of this log is stamped 14:46:46, when the first report was received.
    EXPECT_TRUE(testsupport::ReadFile(m_home.filePath("EqSokuho.log")).startsWith("2011/03/11 14:46:46-"));
}

// One shipped scenario, with the number of events it should open and the number of cancellations
// it should produce.
struct ScenarioCase {
    const char* name;
    int events;
    int cancels;
};

class CliReplayScenario : public CliReplay, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(CliReplayScenario, EveryEventOpenedIsFreedWithItsHistory)
{
    const ScenarioCase c = GetParam();
    const TRun r = Replay({MakeLog(c.name)});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(int(r.Of("event-open").size()), c.events);
    EXPECT_EQ(int(r.Of("event-free").size()), c.events);
    EXPECT_EQ(int(r.Of("event-cancel").size()), c.cancels);
    // Each freed event writes exactly one "ID:" line, so this count checks that every opened event
    // also wrote its history.
    int idLines = 0;
    for (const QJsonObject& h : r.Of("history"))
        idLines += h["line"].toString().startsWith("ID:") ? 1 : 0;
    EXPECT_EQ(idLines, c.events);
    // Times are compared as strings. This orders correctly because the "t" values are fixed-width
    // "yyyy/MM/dd hh:mm:ss.zzz" text.
    for (std::size_t i = 1; i < r.lines.size(); ++i)
        EXPECT_LE(r.lines[i - 1]["t"].toString(), r.lines[i]["t"].toString()) << "time never goes back";
}

INSTANTIATE_TEST_SUITE_P(Shipped, CliReplayScenario,
                         ::testing::Values(ScenarioCase{"tohoku-2011", 1, 0}, ScenarioCase{"kind36", 1, 0},
                                           ScenarioCase{"final-report", 1, 0}, ScenarioCase{"cancellation", 1, 1},
                                           ScenarioCase{"two-quakes", 2, 0}, ScenarioCase{"no-info-line", 0, 0}),
                         [](const auto& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "two-quakes" becomes "two_quakes".
                             std::string s = info.param.name;
                             std::replace(s.begin(), s.end(), '-', '_');
                             return s;
                         });

TEST_F(CliReplay, UntilStopsTimeBeforeTheEventEnds)
{
    // Stopping at 10 leaves the event open: it has been opened, but it is not yet freed and has
    // written no history, so no history file exists.
    const TRun r = Replay({"--until", "10", MakeLog("tohoku-2011")});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.Of("event-open").size(), 1u);
    EXPECT_TRUE(r.Of("event-free").empty());
    EXPECT_TRUE(r.Of("history").empty());
    EXPECT_FALSE(QFile::exists(m_home.filePath("EqSokuhoHistory.log")));
}

TEST_F(CliReplay, BadInput)
{
    // A log that cannot be read gives status 2, a "cannot read" message and no output at all.
    TRun r = Replay({m_home.filePath("no-such.log")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("cannot read")) << r.err.constData();
    EXPECT_TRUE(r.lines.empty());

    // An unrecognised --place value and a negative --until both end the run with status 2.
    EXPECT_EQ(Replay({"--place", "east", m_home.filePath("x")}).status, 2);
    EXPECT_EQ(Replay({"--until", "-1", m_home.filePath("x")}).status, 2);

    QFile junk(m_home.filePath("junk.log"));
    junk.open(QIODevice::WriteOnly);
    // A non-log line, a receipt line with an unparsable payload and invalid UTF-8 bytes are all
    // skipped: the run succeeds and prints nothing.
    junk.write("not a log line\n2011/03/11 14:46:46 : データ受信: 0137garbage\n\xff\xfe\n");
    junk.close();
    r = Replay({junk.fileName()});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.lines.empty());
}

} // namespace
