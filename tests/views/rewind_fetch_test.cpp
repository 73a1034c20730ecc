// The time slider's rewind offset reaches the display fetcher: once play starts, the fetch
// thread asks the monitor for the pictures of that many seconds ago, and takes the recording's
// copy of a picture the monitor no longer serves.

#include "support/test_support.h"

#include "core/globals.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/monitor_recorder.h"
#include "monitor/site_delays.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "views/time_slider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fills the pool with one list of the shipped stations and returns them (none when they
// cannot be read).
TKyoshinList PoolOfStations(TKyoshinListQueue& pool)
{
    if (!PrepareKyoshinQueue2(TPos{480, 485}, pool).Loaded)
        return {};
    TKyoshinList stations = *pool.Pop();
    pool.Push(std::make_unique<TKyoshinList>(stations));
    return stations;
}

// A fetcher that gives up quickly on the loopback stand-in.
TKyoshinFetchSettings QuickFetch(int loopCount)
{
    TKyoshinFetchSettings settings;
    settings.TimeOut = 500;
    settings.LoopCount = loopCount;
    settings.LoopWait = 50;
    return settings;
}

} // namespace

TEST(RewindFetch, TheSlidersOffsetMovesThePictureAddress)
{
    QString error;
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    scenario->ShiftSeconds(DateTimeToUnixWall(JstNow()) - DateTimeToUnixWall(scenario->Start));
    TKmoniOptions options;
    options.Delays = {0.3, 0.4, 0.5};
    options.Jitter = 0.1;
    TKmoniServer server(*scenario, options);
    ASSERT_TRUE(server.Start(&error)) << error.toStdString();
    SetKyoshinSites(server.SiteRecords());
    for (int site = 0; site < 3; ++site)
        SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((options.Delays[std::size_t(site)] + 0.1) * 1000)));

    TKyoshinListQueue pool;
    const TKyoshinList stations = PoolOfStations(pool);
    ASSERT_FALSE(stations.empty());
    const TKyoshinFetchSettings settings = QuickFetch(3);
    TKyoshin fetcher(jma_s, settings, stations, pool);

    // The slider, rewound ten minutes and playing.
    TTimeSliderWork slider;
    TKyoshinList list = stations;
    for (TKyoshinRec& r : list)
        r.Time = CorrectedNow();
    slider.DoNow(list);
    ASSERT_TRUE(slider.ChooseMoment(MSecsToDateTime(DateTimeToMSecs(CorrectedNow()) - 600000), CorrectedNow()));
    ASSERT_TRUE(slider.TogglePlay());
    fetcher.SetRewind(slider.RewindOffset());
    fetcher.SetEnabled(true);
    fetcher.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetcher.Stats().Successes >= 2; }, 8000));
    fetcher.Stop();
    ResetSiteTimeDiffer();

    static const QRegularExpression stamp(QStringLiteral(R"((\d{14})\.jma_s\.gif$)"));
    int asked = 0;
    for (const TKmoniRequest& r : server.Requests()) {
        const auto m = stamp.match(r.Path);
        if (!m.hasMatch())
            continue;
        ++asked;
        const QString s = m.captured(1);
        DateTimeParts p{s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt(), s.mid(8, 2).toInt(), s.mid(10, 2).toInt(), s.mid(12, 2).toInt(), 0};
        TDateTime second = 0;
        ASSERT_TRUE(TryEncodeDateTime(p, second));
        const double behind = double(DateTimeToMSecs(r.Time) - DateTimeToMSecs(second)) / 1000.0;
        // Ten minutes (plus at most the publication delay and the safety margin).
        EXPECT_GE(behind, 599.5) << r.Path.toStdString();
        EXPECT_LT(behind, 604.0) << r.Path.toStdString();
    }
    EXPECT_GE(asked, 2);
}

TEST(RewindFetch, PicturesTheMonitorNoLongerServesComeFromTheRecording)
{
    testsupport::ScopedDataFolder data;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A monitor that has nothing any more (every picture 404) ...
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    TKmoniOptions options;
    options.Delays = {0.3, 0.4, 0.5};
    options.Jitter = 0.1;
    TKmoniServer server(TKmoniRecording(empty), 0, options);
    QString error;
    ASSERT_TRUE(server.Start(&error)) << error.toStdString();
    SetKyoshinSites(server.SiteRecords());
    for (int site = 0; site < 3; ++site)
        SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((options.Delays[std::size_t(site)] + 0.1) * 1000)));

    // ... and a recording of the minute ten minutes ago.
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    const int64_t now = DateTimeToUnixWall(JstNow());
    scenario->ShiftSeconds(now - 640 - DateTimeToUnixWall(scenario->Quakes.front().OriginTime));
    const TKmoniModel model(*scenario);
    const QString recording = dir.filePath(QStringLiteral("recording"));
    for (int64_t s = now - 630; s <= now - 570; ++s) {
        const TDateTime t = UnixWallToDateTime(s);
        const QString path = QStringLiteral("%1/data/map_img/RealTimeImg/jma_s/%2/%3.jma_s.gif")
                                 .arg(recording, FormatDateTime(QStringLiteral("yyyymmdd"), t), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(model.Picture(jma_s, t));
    }
    auto recorder = std::make_shared<TMonitorRecorder>(TMonitorRecordingOptions{recording, 0});
    ASSERT_TRUE(recorder->Start());
    SetMonitorRecorder(recorder);

    TKyoshinListQueue pool;
    const TKyoshinList stations = PoolOfStations(pool);
    ASSERT_FALSE(stations.empty());
    const TKyoshinFetchSettings settings = QuickFetch(2);
    {
        TKyoshin fetcher(jma_s, settings, stations, pool);
        fetcher.SetRewind(MSecsToDateTime(600000));
        fetcher.SetEnabled(true);
        fetcher.Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return fetcher.Stats().Successes >= 2; }, 8000));
        fetcher.Stop();
        EXPECT_GE(fetcher.Stats().Misses, 2); // the monitor answered 404 first
    }
    // Live (no rewind), nothing is read from the recording: the second fails.
    {
        TKyoshin fetcher(jma_s, settings, stations, pool);
        fetcher.SetEnabled(true);
        fetcher.Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return fetcher.Stats().Failures >= 1; }, 8000));
        fetcher.Stop();
        EXPECT_EQ(fetcher.Stats().Successes, 0);
    }
    SetMonitorRecorder(nullptr);
    ResetSiteTimeDiffer();
}
