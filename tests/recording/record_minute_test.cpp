// A whole minute of monitor time recorded and replayed without waiting a minute: the
// stand-in's clock is the test's (set past the minute, so every second of it is published),
// and a client asks for each second's pictures and early-warning answer at the addresses the
// fetchers and the early-warning source use, handing every answer to the process-wide
// recorder as they do. The stand-in then serves the recorded folder an hour later: each
// second is withheld until its publication time, the answers are the recorded bytes, and
// the early-warning intake takes the same reports from them.

#include "support/test_support.h"

#include "core/globals.h"
#include "core/travel_time.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/monitor_recorder.h"
#include "platform/http.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_recording.h"
#include "standins/kmoni/kmoni_server.h"
#include "warning/eew_from_monitor.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr int kSeconds = 60;
constexpr int64_t kShift = 3600; // the replay plays an hour after the recording

// Three earthquakes over the minute: eight reports, one warning, one cancellation.
const char* kMinute = R"({
  "name": "minute", "title": "test", "attribution": "made up for the test",
  "start": "2025/01/01 00:00:00",
  "place": {"lon": 139.6917, "lat": 35.6894, "area": "350"},
  "earthquakes": [
    {"id": "20250101000003", "originTime": "2025/01/01 00:00:03",
     "lat": 37.5, "lon": 141.6, "depth": 50, "magnitude": 6.1, "epicentreCode": "289", "epicentreName": "福島県沖",
     "reports": [
       {"at": 5, "serial": 1, "issueTime": "2025/01/01 00:00:05", "magnitude": 5.4},
       {"at": 9, "serial": 2, "issueTime": "2025/01/01 00:00:09"},
       {"at": 14, "serial": 3, "final": true, "issueTime": "2025/01/01 00:00:14"}
     ]},
    {"id": "20250101000020", "originTime": "2025/01/01 00:00:20",
     "lat": 35.9, "lon": 140.1, "depth": 40, "magnitude": 6.6, "epicentreCode": "301", "epicentreName": "茨城県南部",
     "reports": [
       {"at": 22, "serial": 1, "issueTime": "2025/01/01 00:00:22"},
       {"at": 27, "serial": 2, "issueTime": "2025/01/01 00:00:27", "warningAreas": ["300", "301"]},
       {"at": 35, "serial": 3, "final": true, "issueTime": "2025/01/01 00:00:35", "warningAreas": ["300", "301"]}
     ]},
    {"id": "20250101000044", "originTime": "2025/01/01 00:00:44",
     "lat": 35.2, "lon": 135.9, "depth": 10, "magnitude": 4.0, "epicentreCode": "550", "epicentreName": "滋賀県北部",
     "reports": [
       {"at": 47, "serial": 1, "issueTime": "2025/01/01 00:00:47"},
       {"at": 52, "serial": 2, "kind": 39, "issueTime": "2025/01/01 00:00:52"}
     ]}
  ]
})";

TDateTime Plus(TDateTime t, int64_t seconds) { return MSecsToDateTime(DateTimeToMSecs(t) + seconds * 1000); }

// The addresses one second is asked for at: the display fetcher's picture, the analysis
// fetcher's picture and the early-warning answer.
QStringList AddressesOf(const TKyoshinSiteList& sites, TDateTime second)
{
    return {KyoshinPictureURL(sites, 0, jma_s, second), KyoshinFixedPictureURL(sites, 2, acmap_s, second),
            KyoshinEewURL(sites, 0, second)};
}

// What the early-warning intake makes of the answers, in order: one line per report.
struct TIntakeResult {
    QStringList Reports;
    int Alarms = 0;
};
class TIntakeRun {
public:
    explicit TIntakeRun(TDateTime first) : m_intake(Place(), ShippedTravelTimeTable()) { m_intake.SetFirstSecond(first); }
    void Take(const QByteArray& body, TDateTime second)
    {
        TEewIntake::TOutcome out = m_intake.Take(body, Plus(second, 1));
        if (out.Alarm)
            ++m_result.Alarms;
        if (out.Rec)
            m_result.Reports << QStringLiteral("%1 %2 last=%3 state=%4 M%5 %6km shindo=%7")
                                    .arg(out.Rec->ID)
                                    .arg(out.Rec->Ho)
                                    .arg(out.Rec->Last)
                                    .arg(out.Rec->State)
                                    .arg(out.Rec->Magnitude.ToDouble())
                                    .arg(out.Rec->Depth.ToDouble())
                                    .arg(out.Rec->Shindo.ToDouble());
    }
    const TIntakeResult& Result() const { return m_result; }

private:
    static TEewPlace Place()
    {
        TEewPlace p;
        p.Pos = {Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)};
        return p;
    }
    TEewIntake m_intake;
    TIntakeResult m_result;
};

} // namespace

TEST(RecordMinute, AMinuteRecordedAndReplayedInVirtualTime)
{
    ScopedDataFolder data;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recorded"));
    QString error;
    const std::optional<TScenario> scenario = ParseScenario(QByteArray(kMinute), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    const TDateTime start = scenario->Start;

    // The servers' clock: set by the test.
    std::atomic<int64_t> clockMs{DateTimeToMSecs(Plus(start, kSeconds + 10))};
    TKmoniOptions options;
    options.Delays = {0.3, 0.4, 0.5};
    options.Jitter = 0.1;
    options.Clock = [&clockMs] { return MSecsToDateTime(clockMs.load()); };
    THttpClient http;
    http.SetConnectTimeout(2000);
    http.SetReadTimeout(5000);

    // Recording: every answer through the recorder the fetchers write to.
    auto recorder = std::make_shared<TMonitorRecorder>(TMonitorRecordingOptions{folder, 0});
    ASSERT_TRUE(recorder->Start(&error)) << error.toStdString();
    SetMonitorRecorder(recorder);
    TIntakeRun live(start);
    {
        TKmoniServer server(*scenario, options);
        ASSERT_TRUE(server.Start(&error)) << error.toStdString();
        const TKyoshinSiteList sites = server.SiteRecords();
        for (int s = 0; s < kSeconds; ++s) {
            const TDateTime second = Plus(start, s);
            const QStringList urls = AddressesOf(sites, second);
            for (const QString& url : urls) {
                const THttpResult r = http.Get(url);
                ASSERT_TRUE(r.Ok()) << url.toStdString() << ": " << r.Describe().toStdString();
                RecordMonitorAnswer(url, r.Body);
                if (url == urls.back())
                    live.Take(r.Body, second);
            }
        }
    }
    SetMonitorRecorder(nullptr);
    recorder->Stop();
    EXPECT_EQ(recorder->Failed(), 0u);
    EXPECT_EQ(recorder->Written(), uint64_t(3 * kSeconds));

    // The minute in the monitor's layout: three answers for each of its sixty seconds.
    const auto span = TKmoniRecording(folder).Span();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->First, start);
    EXPECT_EQ(span->Last, Plus(start, kSeconds - 1));
    EXPECT_EQ(span->Files, 3 * kSeconds);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/data/map_img/RealTimeImg/acmap_s/20250101/20250101000030.acmap_s.gif")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/webservice/hypo/eew/20250101000059.json")));
    // Every report of the scenario, the warning once.
    ASSERT_EQ(live.Result().Reports.size(), 8) << live.Result().Reports.join(u'\n').toStdString();
    EXPECT_EQ(live.Result().Alarms, 1);

    // Replay, an hour later. Half-way through the minute the later seconds are not published
    // yet; past its end every second answers with the recorded bytes, and the seconds around
    // it with 404.
    TIntakeRun replayed(Plus(start, kShift));
    {
        TKmoniServer server(TKmoniRecording(folder), kShift, options);
        ASSERT_TRUE(server.Start(&error)) << error.toStdString();
        const TKyoshinSiteList sites = server.SiteRecords();
        clockMs = DateTimeToMSecs(Plus(start, kShift + 30));
        EXPECT_TRUE(http.Get(AddressesOf(sites, Plus(start, kShift + 20))[0]).Ok());
        EXPECT_EQ(http.Get(AddressesOf(sites, Plus(start, kShift + 40))[0]).Status, 404);
        clockMs = DateTimeToMSecs(Plus(start, kShift + kSeconds + 10));
        for (int s = 0; s < kSeconds; ++s) {
            const TDateTime second = Plus(start, kShift + s);
            const QStringList urls = AddressesOf(sites, second);
            const QStringList recordedUrls = AddressesOf(sites, Plus(start, s));
            for (int i = 0; i < urls.size(); ++i) {
                const THttpResult r = http.Get(urls[i]);
                ASSERT_TRUE(r.Ok()) << urls[i].toStdString() << ": " << r.Describe().toStdString();
                const QString path = folder + u'/' + TMonitorRecorder::RelativePath(recordedUrls[i]);
                EXPECT_EQ(r.Body, ReadFile(path)) << urls[i].toStdString();
                if (i == urls.size() - 1)
                    replayed.Take(r.Body, second);
            }
        }
        for (const int outside : {-1, kSeconds})
            EXPECT_EQ(http.Get(AddressesOf(sites, Plus(start, kShift + outside))[0]).Status, 404) << outside;
    }
    EXPECT_EQ(replayed.Result().Reports.join(u'\n').toStdString(), live.Result().Reports.join(u'\n').toStdString());
    EXPECT_EQ(replayed.Result().Alarms, live.Result().Alarms);
}
