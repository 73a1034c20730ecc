// The per-event reader of the monitor's answers against the monitor stand-in over loopback:
// the real thread and HTTP client, names queued with WM_USER+4, nothing for other events,
// no thread for training events or events whose reports come from the monitor itself.

#include "support/monitor_scenario.h"
#include "support/test_support.h"

#include "core/epicenter.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/messages.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "warning/eew_from_monitor.h"
#include "warning/eew_names.h"
#include "warning/eq_ctrl.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// One earthquake at 141.6/37.5 (code 289) with two reports, the second final; ScenarioFromNow
// shifts the times, which is why the ID is read from the server later.
const char* kScenario = R"({
  "name": "names", "title": "test", "attribution": "made up for the test",
  "start": "2025/01/01 00:00:00",
  "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
  "earthquakes": [
    {"id": "20250101000000", "originTime": "2024/12/31 23:59:57",
     "lat": 37.5, "lon": 141.6, "depth": 50, "magnitude": 6.1, "epicentreCode": "289", "epicentreName": "福島県沖",
     "reports": [
       {"at": 0.5, "serial": 1, "issueTime": "2025/01/01 00:00:00", "magnitude": 5.8},
       {"at": 1.5, "serial": 2, "final": true, "issueTime": "2025/01/01 00:00:01"}
     ]}
  ]
})";

// Counts only EpiCenterReceived messages and accepts them; every other event goes on to QObject so
// the handle behaves normally.
class TCounter : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e); m && m->Msg() == SimulationMsg::EpiCenterReceived) {
            ++Posts;
            return true;
        }
        return QObject::event(e);
    }
    int Posts = 0;
};

// Each delay option is 0.1; a failed start throws with the server's error text, which fails the
// calling test.
std::unique_ptr<TKmoniServer> StartServer()
{
    TKmoniOptions o;
    o.Delays = {0.1, 0.1, 0.1};
    auto server = std::make_unique<TKmoniServer>(ScenarioFromNow(kScenario, -1), o);
    QString error;
    if (!server->Start(&error))
        throw std::runtime_error(error.toStdString());
    return server;
}

} // namespace

TEST(EpicentreSource, TheEventsThreadQueuesTheNameOfItsEventOnce)
{
    ScopedDataFolder data;
    PrepareShippedEpicenterNames();
    auto server = StartServer();
    TCounter handle;
    TEpiCenterQueue queue;
    // The shared flag says whether a real report is shown; both readers stay idle while it is
    // false.
    std::atomic<bool> shown{false};
    TGetEEWFromKyoshin::TConfig config;
    config.Sites = server->SiteRecords();
    config.IntervalMs = 200;
    config.LagSeconds = 1;
    // This reader follows an ID the scenario never answers with, so it fetches but must never
    // send.
    TGetEEWFromKyoshin other(QStringLiteral("20250101999999"), &handle, queue, shown, config);
    // The scenario's identifier moves with its times.
    const QString id = server->Scenario().ReportsInOrder().front().Quake->Id;
    TGetEEWFromKyoshin own(id, &handle, queue, shown, config);
    other.Start();
    own.Start();
    // Idle while no real report is shown.
    QTest::qWait(500);
    EXPECT_EQ(own.Fetches(), 0u);
    shown = true;
    // Waits up to 8 s until the own reader has sent and the other has fetched at least three
    // times, so the other one saw the same answers; a failure prints both counts and the error
    // log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return own.Sent() >= 1 && other.Fetches() >= 3; }, 8000))
        << own.Fetches() << " fetches, " << other.Fetches() << " by the other; errors: "
        << ReadFile(LogFilePath(ltError)).toStdString();
    QTest::qWait(600); // the same answer again: nothing more
    own.Stop();
    other.Stop();
    // Delivers the queued messages now, so Posts counts them before the checks.
    QCoreApplication::sendPostedEvents(&handle);
    EXPECT_EQ(own.Sent(), 1u);
    EXPECT_EQ(other.Sent(), 0u);
    EXPECT_EQ(handle.Posts, 1);
    // The queue holds the record itself while the handle only received a notice; exactly one
    // record is there.
    auto rec = queue.Pop();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->ECType, ectKMEEW);
    EXPECT_EQ(rec->ID, id);
    EXPECT_EQ(rec->Name, u"福島県沖");
    EXPECT_EQ(rec->Code, u"289");
    EXPECT_FALSE(rec->MaxShindo.isEmpty());
    EXPECT_FALSE(queue.Pop());
}

TEST(EpicentreSource, OneThreadPerRealEventNoneForTrainingOrMonitorReports)
{
    ScopedDataFolder data;
    TCounter handle;
    TEpiCenterQueue queue;
    TGetEEWFromKyoshin::TConfig config;
    config.Sites = {}; // nothing is fetched: the display never shows a report here
    // The sources act as the engine's observer and start a reader per event; EEWInfo is switched
    // on for it.
    TEpiCenterSources sources(&handle, queue, config);
    TEqSettings settings;
    settings.EEWInfo = true;
    TEQCtrl ctrl(sources);
    ctrl.SetSettings(settings);
    const auto report = [](const char* id, TAppType app) {
        TSokuhoRec r;
        r.AppType = app;
        r.ID = QString::fromLatin1(id);
        r.Ho = 1;
        r.Ido = *Currency::Parse(QStringLiteral("38.1"));
        r.Keido = *Currency::Parse(QStringLiteral("142.9"));
        return r;
    };
    // Times are in days, so 0.2/86400 is 0.2 s and 1.0/86400 is one second.
    TDateTime now = 45000;
    // Three events with different app types: only the apExpress one gets a reader; training and
    // monitor events get none.
    ctrl.OnReport(report("20250101000001", apExpress), now);
    ctrl.OnReport(report("20250101000002", apKyoshinMonitor), now);
    ctrl.OnReport(report("20250101000003", apKunren), now);
    ctrl.Tick(now + 0.2 / 86400);
    EXPECT_EQ(sources.Running(), 1);
    EXPECT_TRUE(sources.RunningFor(QStringLiteral("20250101000001")));
    // Freeing all events stops every reader.
    ctrl.FreeAll(now + 1.0 / 86400);
    EXPECT_EQ(sources.Running(), 0);
}

TEST(EpicentreSource, ReplayPrintsTheNamesAndTheHistoryCarriesThem)
{
    ScopedDataFolder data;
    // SEISMORA_HOME points the command at the test's data folder, so its history file lands there.
    ScopedEnv home("SEISMORA_HOME", DataFolder().toUtf8()); // the command's data folder too
    const TCliResult r = RunSeismoraCli({QStringLiteral("replay"), FixturePath(QStringLiteral("client-logs/telegrams-sne.log"))});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList names, summaries;
    // Every output line is one JSON object; epicentre lines must come from the converter ("cnv")
    // and carry a "max" key.
    for (const QByteArray& line : r.lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("what")) == QStringLiteral("epicentre")) {
            EXPECT_EQ(o.value(QStringLiteral("source")).toString(), u"cnv");
            names << o.value(QStringLiteral("id")).toString() + u'=' + o.value(QStringLiteral("name")).toString() + u'/'
                    + o.value(QStringLiteral("code")).toString();
            EXPECT_TRUE(o.contains(QStringLiteral("max")));
        } else if (o.value(QStringLiteral("what")) == QStringLiteral("history")) {
            const QString l = o.value(QStringLiteral("line")).toString();
            // A summary line has seven fields with a 14-digit ID second and a name fifth, e.g.
            // "2,20110311144616,66444,222220,三陸沖,288,5強" keeps "三陸沖,288".
            if (l.count(u',') == 6 && !l.section(u',', 4, 4).isEmpty() && l.section(u',', 1, 1).size() == 14)
                summaries << l.section(u',', 4, 5);
        }
    }
    // One name per event, the first two in the order of their first positioned reports.
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names.mid(0, 2), (QStringList{QStringLiteral("20110311144640=三陸沖/288"), QStringLiteral("20020117093012=駿河湾南方沖/486")}));
    ASSERT_EQ(summaries.size(), 4);
    // The history lists the events in its own order, which differs from the order of the printed
    // names.
    EXPECT_EQ(summaries.mid(0, 2), (QStringList{QStringLiteral("駿河湾南方沖,486"), QStringLiteral("三陸沖,288")}));
}

TEST(EpicentreSource, HistoryCommandPrintsTheListAndTheBlocksWithTheirNames)
{
    ScopedDataFolder data;
    ScopedEnv home("SEISMORA_HOME", DataFolder().toUtf8());
    // The replay writes the history file the program would; the command reads it back.
    ASSERT_EQ(RunSeismoraCli({QStringLiteral("replay"), FixturePath(QStringLiteral("client-logs/telegrams-sne.log"))}).status, 0);
    const TCliResult r = RunSeismoraCli({QStringLiteral("history")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // One list line and then one block per event: four IDs, with the newest, index 3, selected.
    ASSERT_EQ(r.lines.size(), 5);
    const QJsonObject list = QJsonDocument::fromJson(r.lines[0]).object();
    EXPECT_EQ(list.value(QStringLiteral("ids")).toArray().size(), 4);
    EXPECT_EQ(list.value(QStringLiteral("selected")).toInt(), 3);
    const QJsonObject first = QJsonDocument::fromJson(r.lines[1]).object();
    EXPECT_EQ(first.value(QStringLiteral("what")).toString(), u"block");
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(), u"20020117093012");
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), u"駿河湾南方沖");
    EXPECT_EQ(first.value(QStringLiteral("code")).toString(), u"486");
    const QJsonArray reports = first.value(QStringLiteral("reports")).toArray();
    ASSERT_EQ(reports.size(), 2);
    // The second report of the first block keeps its latitude/longitude text.
    EXPECT_EQ(reports[1].toObject().value(QStringLiteral("latlon")).toString(), u"34.3/138.4");
    // A history file that does not exist ends with status 2.
    EXPECT_EQ(RunSeismoraCli({QStringLiteral("history"), QStringLiteral("--file"), data.File(QStringLiteral("none.log"))}).status, 2);
}

TEST(EpicentreSource, CopyAndTrainingCommands)
{
    ScopedDataFolder data;
    ScopedEnv home("SEISMORA_HOME", DataFolder().toUtf8());
    const QString ini = data.File(QStringLiteral("copy.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Delimiter=2 gives the bar separator seen in the expected text, and AddTitle makes the ID and
    // name line first.
    f.write("[SokuhoCopy]\nTitleLine=地震 ID,震央地名\nHoLine=報番号,マグニチュード,震源の深さ\nDelimiter=2\nAddTitle=1\n");
    f.close();
    const QString log = FixturePath(QStringLiteral("client-logs/telegrams-sne.log"));
    const TCliResult copy = RunSeismoraCli({QStringLiteral("copy"), QStringLiteral("--settings"), ini, log});
    ASSERT_EQ(copy.status, 0) << copy.err.toStdString();
    // The first copy is the last report of the first event, with depth 10 padded to " 10k".
    ASSERT_EQ(copy.lines.size(), 7); // every earthquake of the log, positioned or not
    const QJsonObject first = QJsonDocument::fromJson(copy.lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("text")).toString(), u"ID:20110311144640|三陸沖\r\n09報|7.6| 10k");

    const QString out = data.File(QStringLiteral("kunren"));
    // The training command copies one event of the log into the output folder and prints a summary
    // as its last line.
    const TCliResult t = RunSeismoraCli({QStringLiteral("training"), QStringLiteral("--log"), log, QStringLiteral("--id"),
                                         QStringLiteral("20170228164912"), QStringLiteral("--out"), out});
    ASSERT_EQ(t.status, 0) << t.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(t.lines.last()).object();
    EXPECT_EQ(summary.value(QStringLiteral("reports")).toInt(), 1);
    const QString written = QString::fromUtf8(ReadFile(out + QStringLiteral("/snk.log")));
    EXPECT_TRUE(written.contains(QStringLiteral("original ID=20170228164912")));
    // The written log carries the original ID and a line built from the new training ID, which the
    // summary reports.
    EXPECT_TRUE(written.contains(QStringLiteral("ND") + summary.value(QStringLiteral("training_id")).toString() + QStringLiteral("913N375E1414050")))
        << written.toStdString();
    // An ID that is not in the log ends with status 1.
    EXPECT_EQ(RunSeismoraCli({QStringLiteral("training"), QStringLiteral("--log"), log, QStringLiteral("--id"),
                              QStringLiteral("20990101000000"), QStringLiteral("--out"), out})
                  .status,
              1);
}

TEST(EpicentreSource, TheMonitorSourceNamesItsEventsFromTheSameAnswers)
{
    ScopedDataFolder data;
    PrepareShippedEpicenterNames();
    auto server = StartServer();
    TCounter handle;
    TEpiCenterQueue queue;
    TSokuhoChannel channel;
    TEewSourceConfig config;
    config.Sites = server->SiteRecords();
    // Every report is published 0.2 s late, and an answer taking longer than 500 ms times out.
    config.PublicationDelay = [](int) { return 0.2; };
    config.TimeoutMs = 500;
    config.Place.Pos = {Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)};
    // With a queue given, the source names its events itself and posts each new name to the
    // handle.
    config.EpiCenterQueue = &queue;
    TEewFromMonitor source(&handle, channel, config);
    ASSERT_TRUE(source.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Count() >= 1; }, 8000));
    QTest::qWait(1500); // more answers of the same event: the same name is not sent again
    source.Stop();
    QCoreApplication::sendPostedEvents(&handle);
    // One record and one posted notice, although the source kept reading the same event.
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(handle.Posts, 1);
    auto rec = queue.Pop();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->ECType, ectKMEEW);
    EXPECT_EQ(rec->ID, server->Scenario().ReportsInOrder().front().Quake->Id);
    EXPECT_EQ(rec->Name, u"福島県沖");
    EXPECT_EQ(rec->Code, u"289");
    // The reports themselves went the usual way.
    EXPECT_GE(channel.SokuhoQueue.Count(), 1u);
}
