// The early-warning source against the monitor stand-in over loopback: a short scenario moved
// to now, the real thread and HTTP client, and `seismora-cli eew` as a real process.

#include "support/monitor_scenario.h"
#include "support/test_support.h"
#include "watcher/watcher_fixture.h"

#include "core/ini_file.h"
#include "monitor/publication.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/snclient/client_lines.h"
#include "warning/eew_from_monitor.h"
#include "warning/sokuho_decode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <utility>

using namespace testsupport;

namespace {

constexpr double kJitter = 0.1;
const std::vector<double> kDelays{0.3, 0.4, 0.5};

class EewSourceTest : public ::testing::Test {
protected:
    void StartServer(int lead)
    {
        TKmoniOptions o;
        o.Delays = kDelays;
        o.Jitter = kJitter;
        o.SlowMs = 1500;
        m_server = std::make_unique<TKmoniServer>(ScenarioFromNow(kTwoQuakesScenario, lead), o);
        QString error;
        ASSERT_TRUE(m_server->Start(&error)) << error.toStdString();
    }

    TEewSourceConfig Config() const
    {
        TEewSourceConfig c;
        c.Sites = m_server->SiteRecords();
        c.PublicationDelay = [](int site) { return kDelays[std::size_t(site)] + kJitter; };
        c.SafetyMs = 50;
        c.TimeoutMs = 500;
        c.Place.Pos = {Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)};
        return c;
    }

    // The expected reports in scenario order: (quake, report).
    std::vector<TScenario::Entry> Expected() const { return m_server->Scenario().ReportsInOrder(); }

    ScopedDataFolder m_data;
    std::unique_ptr<TKmoniServer> m_server;
};

} // namespace

TEST_F(EewSourceTest, ScenarioReportsArriveOnceInOrderAndFallOver)
{
    StartServer(2);
    TSokuhoChannel channel;
    TRecordingReceiver receiver(channel);
    // The delays in use are 30 ms short of the sites' (a measurement taken before a change):
    // every second's first request finds nothing yet and is made again within the second.
    TEewSourceConfig config = Config();
    config.PublicationDelay = [](int site) { return kDelays[std::size_t(site)] - 0.03; };
    TEewFromMonitor source(&receiver, channel, config);
    ASSERT_TRUE(source.Start());

    const auto reports = [&] {
        std::vector<TSokuhoRec> out;
        for (const TReceived& e : receiver.Events)
            if (!e.Alarm)
                out.push_back(e.Rec);
        return out;
    };
    // Site 1 serves the first report; then it breaks and the rest come from the next site.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports().empty(); }, 10000));
    EXPECT_EQ(source.CurrentSite(), 0);
    m_server->SetFault(TKmoniFault::ServerError, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports().size() >= 5; }, 12000));
    // Three more seconds of the last answer repeated: nothing more arrives.
    QTest::qWait(3000);
    source.Stop();
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(source.CurrentSite(), 1);

    const std::vector<TSokuhoRec> got = reports();
    const auto expected = Expected();
    ASSERT_EQ(got.size(), expected.size());
    const TScenarioPlace place = m_server->Scenario().Place;
    const auto table = ShippedTravelTimeTable();
    ASSERT_TRUE(table);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const TSokuhoRec& r = got[i];
        const TScenarioQuake& q = *expected[i].Quake;
        const TScenarioReport& e = *expected[i].Report;
        EXPECT_EQ(r.AppType, apKyoshinMonitor);
        EXPECT_EQ(r.ID, q.Id);
        EXPECT_EQ(r.Ho, e.Serial);
        EXPECT_EQ(r.Last, e.Final);
        EXPECT_EQ(r.State, e.Cancelled() ? ksCanceled : e.WarningAreas.isEmpty() ? ksNormal : ksAlarm);
        EXPECT_EQ(r.SendTime, e.IssueTime);
        EXPECT_EQ(r.OccurTime, e.OriginTime);
        EXPECT_GT(r.ReceivedTime, e.IssueTime);
        if (e.Cancelled())
            continue;
        EXPECT_EQ(r.Ido, Currency::FromDouble(e.Lat));
        EXPECT_EQ(r.Keido, Currency::FromDouble(e.Lon));
        EXPECT_EQ(r.Depth, Currency::FromDouble(e.Depth));
        EXPECT_EQ(r.Magnitude, Currency::FromDouble(e.Magnitude));
        EXPECT_FALSE(r.MaxShindo.isEmpty());
        // The place's values are what the client stand-in writes for the same report, read back
        // through the client's own decoder.
        TSokuhoRec client;
        ASSERT_TRUE(EqDecodeAdv(snclient::InfoLine(e.IssueTime, q, e, place, snclient::ClientEstimate(e, place, *table)), &client));
        EXPECT_EQ(r.CalcResult, client.CalcResult);
        EXPECT_EQ(r.Shindo, client.Shindo);
        EXPECT_DOUBLE_EQ(r.PWave, client.PWave);
        EXPECT_DOUBLE_EQ(r.SWave, client.SWave);
        EXPECT_GT(r.SWave, 0);
    }
    // One warning, right after the report that raised it.
    int alarms = 0;
    for (std::size_t i = 0; i < receiver.Events.size(); ++i) {
        if (!receiver.Events[i].Alarm)
            continue;
        ++alarms;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(receiver.Events[i - 1].Rec.Ho, 2);
        EXPECT_EQ(receiver.Events[i - 1].Rec.State, ksAlarm);
    }
    EXPECT_EQ(alarms, 1);

    // Never more than three requests for one second's answer at one site, and the answers
    // not published yet were asked for again (every report arrived above).
    std::map<std::pair<int, QString>, int> perSecond;
    int notYet = 0;
    for (const TKmoniRequest& q : m_server->Requests()) {
        if (!q.Path.contains(QLatin1String("/webservice/hypo/eew/")))
            continue;
        ++perSecond[{q.Site, q.Path}];
        notYet += q.Status == 404;
    }
    for (const auto& [key, n] : perSecond)
        EXPECT_LE(n, kMaxRequestsPerSecond) << key.second.toStdString();
    EXPECT_GT(notYet, 3);
}

TEST_F(EewSourceTest, SeismoraCliEewPrintsTheReports)
{
    // The command measures the sites' delays first (a few seconds) and asks for each second
    // once its site has published it.
    StartServer(5);
    const QString ini = m_data.File(QStringLiteral("Kyoshin.ini"));
    ASSERT_TRUE(m_server->WriteKyoshinIni(ini));
    const TCliResult r = RunSeismoraCli({QStringLiteral("eew"), QStringLiteral("--sites"), ini, QStringLiteral("--place"),
                                         QStringLiteral("139.6917,35.6894"), QStringLiteral("--seconds"),
                                         QStringLiteral("14")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    std::vector<QJsonObject> reports;
    int alarms = 0;
    for (const QByteArray& line : r.lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")) == QStringLiteral("alarm"))
            ++alarms;
        else if (o.value(QStringLiteral("event")) == QStringLiteral("report")) {
            EXPECT_TRUE(o.value(QStringLiteral("queued_at")).isString());
            reports.push_back(o.value(QStringLiteral("report")).toObject());
        }
    }
    EXPECT_EQ(alarms, 1);
    const auto expected = Expected();
    ASSERT_EQ(reports.size(), expected.size()) << r.err.toStdString();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].value(QStringLiteral("AppType")).toString(), u"apKyoshinMonitor");
        EXPECT_EQ(reports[i].value(QStringLiteral("ID")).toString(), expected[i].Quake->Id);
        EXPECT_EQ(reports[i].value(QStringLiteral("Ho")).toInt(), expected[i].Report->Serial);
    }
    EXPECT_EQ(reports[0].value(QStringLiteral("CalcResult")).toString(), u"正常");
    EXPECT_GT(reports[0].value(QStringLiteral("SWave")).toDouble(), 0);
}

TEST(EewSourceCli, BadArguments)
{
    ScopedDataFolder data;
    for (const QStringList& args : {QStringList{QStringLiteral("eew"), QStringLiteral("--place"), QStringLiteral("139")},
                                    QStringList{QStringLiteral("eew"), QStringLiteral("--seconds"), QStringLiteral("x")},
                                    QStringList{QStringLiteral("eew"), QStringLiteral("--sites"), data.File("none.ini")},
                                    QStringList{QStringLiteral("eew"), QStringLiteral("extra")}}) {
        const TCliResult r = RunSeismoraCli(args);
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}
