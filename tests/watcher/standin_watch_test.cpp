// The early-warning client stand-in writes real logs at a scenario's pace while the real
// watcher thread follows them: every report of the scenario must reach the display, complete
// and once, whatever the client's write pattern.

#include "standins/common/scenario.h"
#include "watcher_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

using namespace testsupport;

namespace {
// One report as both the scenario and the watcher see it. Ordering by ID then Ho lets the sorted
// expected and received lists be compared pair by pair, whatever order the reports arrived in.
struct TExpected {
    QString ID;
    int Ho;
    TKState State;
    bool Last;
    int Areas; // number of warning areas
    bool operator<(const TExpected& o) const { return std::tie(ID, Ho) < std::tie(o.ID, o.Ho); }
};

// Derives what the display should receive from the scenario. Kind 35 reports are dropped, and
// cancellations always count, with no areas. Reports without an information line never complete
// and are left out. The state follows the areas and the kind: for example, kind 36 with no areas
// gives ksNormal2, while any warning area gives ksAlarm.
std::vector<TExpected> ExpectedReports(const TScenario& s)
{
    std::vector<TExpected> out;
    for (const auto& e : s.ReportsInOrder()) {
        const TScenarioReport& r = *e.Report;
        if (r.Kind == 35)
            continue;
        if (r.Cancelled()) {
            out.push_back({e.Quake->Id, r.Serial, ksCanceled, r.Final, 0});
            continue;
        }
        if (r.NoInfoLine)
            continue;
        const TKState state = !r.WarningAreas.isEmpty() ? ksAlarm : r.Kind == 36 ? ksNormal2 : ksNormal;
        out.push_back({e.Quake->Id, r.Serial, state, r.Final, int(r.WarningAreas.size())});
    }
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

class StandinWatchTest : public WatcherTest, public ::testing::WithParamInterface<std::pair<const char*, QStringList>> {};

TEST_P(StandinWatchTest, EveryReportArrivesCompleteAndOnce)
{
    const QString scenarioPath = SourceDir() + "/data/scenarios/" + GetParam().first + ".json";
    QString error;
    const auto scenario = LoadScenario(scenarioPath, &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    const std::vector<TExpected> expected = ExpectedReports(*scenario);

    StartWatcher();
    QProcess client;
    client.start(BinDir() + "/snclient",
                 QStringList{"--appdata", m_root.path(), "--scenario", scenarioPath, "--speed", "20", "--pause-ms", "150"}
                     + GetParam().second);
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().constData();
    // The result is not asserted here; a shortfall shows below as a size mismatch, and Settle
    // gives any duplicate time to arrive so it is counted too.
    WaitEvents(expected.size(), 5000);
    Settle();

    std::vector<TExpected> got;
    for (const TReceived& ev : m_receiver.Events) {
        // Alarm display events carry an empty record and are not reports.
        if (ev.Alarm)
            continue;
        // Area codes are three characters each, so "301302303" counts as 3 areas.
        got.push_back({ev.Rec.ID, ev.Rec.Ho, ev.Rec.State, ev.Rec.Last, int(ev.Rec.AlarmedAreas.size() / 3)});
        // A report that is not a cancellation must have been merged with its information line, so
        // its calculation result is set.
        if (ev.Rec.State != ksCanceled) {
            EXPECT_FALSE(ev.Rec.CalcResult.isEmpty()) << ev.Rec.ID.toStdString() << " " << ev.Rec.Ho;
            EXPECT_GT(ev.Rec.Ido.Raw(), 0);
        }
    }
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].ID, expected[i].ID);
        EXPECT_EQ(got[i].Ho, expected[i].Ho);
        EXPECT_EQ(got[i].State, expected[i].State) << got[i].ID.toStdString() << " " << got[i].Ho;
        EXPECT_EQ(got[i].Last, expected[i].Last);
        EXPECT_EQ(got[i].Areas, expected[i].Areas);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, StandinWatchTest,
    ::testing::Values(std::make_pair("tohoku-2011", QStringList{}), std::make_pair("kind36", QStringList{}),
                      std::make_pair("final-report", QStringList{}), std::make_pair("cancellation", QStringList{}),
                      std::make_pair("two-quakes", QStringList{}), std::make_pair("no-info-line", QStringList{}),
                      std::make_pair("tohoku-2011", QStringList{"--split-lines"}),
                      std::make_pair("tohoku-2011", QStringList{"--burst", "5"}),
                      std::make_pair("two-quakes", QStringList{"--truncate-after", "3"})),
    [](const auto& info) {
        // Names must be unique and alphanumeric for gtest, so the flags are joined,
        // non-alphanumerics stripped and the index appended; for example, tohoku-2011 with --burst
        // 5 becomes tohoku2011burst5_7.
        QString name = QString::fromLatin1(info.param.first) + info.param.second.join(QString());
        name.remove(QRegularExpression("[^A-Za-z0-9]"));
        return name.toStdString() + "_" + std::to_string(info.index);
    });
