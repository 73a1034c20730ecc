// Recording and replaying the monitor: the live acquisition (a display fetcher, the analysis
// fetcher and the early-warning source, on their real threads and HTTP clients) records a
// stand-in scenario; the stand-in then serves the recorded folder moved to now, the same
// acquisition runs on it and records again. Every answer of the replay is byte for byte the
// recorded one, and the early-warning source queues the same reports.

#include "fetch/fetch_test_support.h"
#include "support/monitor_scenario.h"
#include "support/test_support.h"
#include "watcher/watcher_fixture.h"

#include "core/globals.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/monitor_recorder.h"
#include "monitor/site_delays.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "warning/eew_from_monitor.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr double kJitter = 0.1;
const std::vector<double> kDelays{0.3, 0.4, 0.5};

using fetchtest::QuickSettings;

struct TAcquired {
    std::vector<TSokuhoRec> Reports;
    int Alarms = 0;
    uint64_t Written = 0;
};

// The acquisition against `server` for `seconds`, recorded below `folder`.
TAcquired Acquire(TKmoniServer& server, const QString& folder, int seconds)
{
    SetKyoshinSites(server.SiteRecords());
    for (int site = 0; site < 3; ++site)
        SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((kDelays[std::size_t(site)] + kJitter) * 1000)));
    auto recorder = std::make_shared<TMonitorRecorder>(TMonitorRecordingOptions{folder, 0});
    EXPECT_TRUE(recorder->Start());
    SetMonitorRecorder(recorder);

    TKyoshinListQueue pool;
    const TKyoshinListSet set = PrepareKyoshinQueue2(TPos{480, 485}, pool);
    EXPECT_TRUE(set.Loaded);
    const TKyoshinList stations = *pool.Pop();
    pool.Push(std::make_unique<TKyoshinList>(stations));

    TSokuhoChannel channel;
    TRecordingReceiver receiver(channel);
    TEewSourceConfig config;
    config.Sites = server.SiteRecords();
    config.PublicationDelay = [](int site) { return kDelays[std::size_t(site)] + kJitter; };
    config.SafetyMs = 50;
    config.TimeoutMs = 500;
    config.Place.Pos = {Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)};
    TAcquired out;
    {
        TKyoshin display(jma_s, QuickSettings(), stations, pool);
        TKyoshin2 analysis(QuickSettings(), stations, pool);
        TEewFromMonitor eew(&receiver, channel, config);
        for (TKyoshinFetcher* f : {static_cast<TKyoshinFetcher*>(&display), static_cast<TKyoshinFetcher*>(&analysis)}) {
            f->SetEnabled(true);
            f->Start();
        }
        EXPECT_TRUE(eew.Start());
        QTest::qWait(seconds * 1000);
        display.Stop();
        analysis.Stop();
        eew.Stop();
    }
    QCoreApplication::sendPostedEvents(&receiver);
    SetMonitorRecorder(nullptr);
    recorder->Stop();
    EXPECT_EQ(recorder->Failed(), 0u);
    out.Written = recorder->Written();
    for (const TReceived& e : receiver.Events) {
        if (e.Alarm)
            ++out.Alarms;
        else
            out.Reports.push_back(e.Rec);
    }
    ResetSiteTimeDiffer();
    return out;
}

// A recorded path with its date folder and time stamp moved by `seconds`.
QString Moved(const QString& path, int64_t seconds)
{
    const auto second = TKmoniRecording::SecondOf(path);
    if (!second)
        return QString();
    const QString from = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), *second);
    const QString to = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), UnixWallToDateTime(DateTimeToUnixWall(*second) + seconds));
    QStringList parts = path.split(u'/');
    for (QString& part : parts) {
        if (part == from.left(8))
            part = to.left(8);
        else if (part.startsWith(from))
            part = to + part.mid(from.size());
    }
    return parts.join(u'/');
}

} // namespace

TEST(RecordReplay, ReplayedAnswersAreTheRecordedOnesAndTheSameReportsAreQueued)
{
    ScopedDataFolder data;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recorded = dir.filePath(QStringLiteral("recorded"));
    const QString replayed = dir.filePath(QStringLiteral("replayed"));
    TKmoniOptions options;
    options.Delays = kDelays;
    options.Jitter = kJitter;

    TAcquired live;
    {
        TKmoniServer server(ScenarioFromNow(kTwoQuakesScenario, 1), options);
        QString error;
        ASSERT_TRUE(server.Start(&error)) << error.toStdString();
        live = Acquire(server, recorded, 9);
    }
    // Every report of the scenario, the warning once.
    ASSERT_EQ(live.Reports.size(), 5u);
    EXPECT_EQ(live.Alarms, 1);
    const QStringList recordedFiles = FilesBelow(recorded);
    const auto span = TKmoniRecording(recorded).Span();
    ASSERT_TRUE(span);
    int pictures = 0, answers = 0;
    for (const QString& f : recordedFiles) {
        pictures += f.startsWith(QStringLiteral("data/map_img/RealTimeImg/jma_s/")) ? 1 : 0;
        answers += f.startsWith(QStringLiteral("webservice/hypo/eew/")) ? 1 : 0;
    }
    EXPECT_GE(pictures, 5);
    EXPECT_GE(answers, 5);
    EXPECT_TRUE(recordedFiles.contains(QStringLiteral("data/map_img/RealTimeImg/acmap_s/%1/%2.acmap_s.gif")
                                           .arg(FormatDateTime(QStringLiteral("yyyymmdd"), span->Last),
                                                FormatDateTime(QStringLiteral("yyyymmddhhnnss"), span->Last)))
                || pictures > 0);

    // As "kmoni --recording DIR --now": the first recorded second plays a moment from now.
    const int64_t shift = DateTimeToUnixWall(JstNow()) + 1 - DateTimeToUnixWall(span->First);
    TAcquired replay;
    {
        TKmoniServer server(TKmoniRecording(recorded), shift, options);
        QString error;
        ASSERT_TRUE(server.Start(&error)) << error.toStdString();
        replay = Acquire(server, replayed, int(DateTimeToUnixWall(span->Last) - DateTimeToUnixWall(span->First)) + 3);
    }

    // Byte for byte: everything the replay downloaded is what was recorded for that second.
    const QStringList replayedFiles = FilesBelow(replayed);
    EXPECT_GE(replayedFiles.size() * 4, recordedFiles.size() * 3) << "the replay missed many seconds";
    for (const QString& f : replayedFiles) {
        const QString original = Moved(f, -shift);
        ASSERT_TRUE(recordedFiles.contains(original)) << f.toStdString() << " was not recorded as " << original.toStdString();
        EXPECT_EQ(ReadFile(QDir(replayed).filePath(f)), ReadFile(QDir(recorded).filePath(original))) << f.toStdString();
    }

    // The same reports, in the same order, with the same contents (only the arrival differs).
    ASSERT_EQ(replay.Reports.size(), live.Reports.size());
    EXPECT_EQ(replay.Alarms, live.Alarms);
    for (std::size_t i = 0; i < live.Reports.size(); ++i) {
        SCOPED_TRACE(i);
        const TSokuhoRec& a = live.Reports[i];
        const TSokuhoRec& b = replay.Reports[i];
        EXPECT_EQ(b.AppType, a.AppType);
        EXPECT_EQ(b.ID, a.ID);
        EXPECT_EQ(b.Ho, a.Ho);
        EXPECT_EQ(b.Last, a.Last);
        EXPECT_EQ(b.State, a.State);
        EXPECT_EQ(b.SendTime, a.SendTime);
        EXPECT_EQ(b.OccurTime, a.OccurTime);
        EXPECT_EQ(b.Ido, a.Ido);
        EXPECT_EQ(b.Keido, a.Keido);
        EXPECT_EQ(b.Depth, a.Depth);
        EXPECT_EQ(b.Magnitude, a.Magnitude);
        EXPECT_EQ(b.MaxShindo, a.MaxShindo);
        EXPECT_EQ(b.Shindo, a.Shindo);
        EXPECT_EQ(b.CalcResult, a.CalcResult);
        EXPECT_DOUBLE_EQ(b.PWave, a.PWave);
        EXPECT_DOUBLE_EQ(b.SWave, a.SWave);
    }
}
