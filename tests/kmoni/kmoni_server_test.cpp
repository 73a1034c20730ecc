// The monitor stand-in read the way Seismora and Loopetta read it: over loopback with the
// project's HTTP client, pictures through the picture reader with the shipped station list.

#include "kmoni/kmoni_test_support.h"

#include "core/geodesy.h"
#include "core/ini_file.h"
#include "core/quake_model.h"
#include "platform/http.h"
#include "standins/kmoni/kmoni_eew.h"
#include "standins/kmoni/kmoni_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace kmonitest;

namespace {

// The server's clock: the wall clock, or pinned to a moment by a test.
std::atomic<int64_t> g_pinnedMs{0};

// The server reads the time through this function. A stored value of 0 means not pinned, and the
// wall clock in JST is used.
TDateTime TestClock()
{
    // g_pinnedMs is stored by the tests and loaded through this clock by the server. The atomic
    // keeps those accesses free of data races.
    const int64_t ms = g_pinnedMs.load();
    return ms != 0 ? MSecsToDateTime(ms) : JstNow();
}

void Pin(TDateTime t)
{
    g_pinnedMs.store(DateTimeToMSecs(t));
}

// The delay for the Slow fault. FailureSwitches reads with a 300 ms timeout, well under these 1500
// ms, so a slow answer must time out.
constexpr int kSlowMs = 1500;

// One server runs for the whole suite, started once in SetUpTestSuite. Each test clears the pinned
// clock and the fault switches on entry and exit, so state from one test cannot reach the next.
// Sites are indexed from 0 here.
class KmoniServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Each site publishes a second after its own delay plus a jitter of under 0.2 s. For site
        // 1 that gives lags in [0.5, 0.7) s, as the tests below check.
        TKmoniOptions o;
        o.Delays = {0.3, 0.5, 0.7};
        o.Jitter = 0.2;
        o.SlowMs = kSlowMs;
        o.Clock = TestClock;
        s_server = new TKmoniServer(ShippedScenario(QStringLiteral("tohoku-2011")), o);
        QString error;
        ASSERT_TRUE(s_server->Start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // The clock is cleared here as well, so a test never starts pinned.
    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        g_pinnedMs.store(0);
        // The client waits 5 s for an answer and 2 s for a connection.
        m_client.SetReadTimeout(5000);
        m_client.SetConnectTimeout(2000);
    }
    // The fault is reset before the clock is unpinned, so the next test finds every site answering
    // normally.
    void TearDown() override
    {
        s_server->SetFault(TKmoniFault::None);
        g_pinnedMs.store(0);
    }

    // The first quake of the scenario the running server holds.
    static const TScenarioQuake& Quake() { return s_server->Scenario().Quakes.front(); }
    static TDateTime Origin(int64_t plusSeconds = 0) { return AddSeconds(Quake().OriginTime, plusSeconds); }

    // kRealTimeTemplate is the fixed template every site must answer. The kind is the URL name of
    // a picture kind, such as "jma_s".
    QString PictureUrl(int site, const char* kind, TDateTime t) const
    {
        return FillTemplate(QString::fromLatin1(kRealTimeTemplate), s_server->BaseUrl(site), QString::fromLatin1(kind), t);
    }
    // The estimated-intensity template is taken from the third site's record (index 2) and used
    // with that site's base address.
    QString EstShindoUrl(TDateTime t) const
    {
        return FillTemplate(s_server->SiteRecords()[2].EstShindoImg, s_server->BaseUrl(2), QString(), t);
    }
    // The JSON template always comes from the third site's record, but any site's base address can
    // be used. EachSitePublishesASecondAfterItsOwnDelay uses this to ask all three sites.
    QString EewUrl(TDateTime t, int site = 2) const
    {
        return FillTemplate(s_server->SiteRecords()[2].EEW, s_server->BaseUrl(site), QString(), t);
    }
    THttpResult Get(const QString& url) { return m_client.Get(url); }

    // The picture of one second read as the analysis fetcher reads it.
    TKyoshinList ReadPicture(const QString& url, TPictureReadResult* result = nullptr)
    {
        const THttpResult r = Get(url);
        EXPECT_EQ(r.Status, 200) << url.toStdString() << " " << r.Describe().toStdString();
        TKyoshinList list = ShippedStations();
        TPictureReadOptions options;
        // The fetcher reads with MaxSpotError set to 1 << 20, while FailureSwitches reads with the
        // default options.
        options.MaxSpotError = 1 << 20;
        // On return, the station list holds the Scale read for each station.
        const TPictureReadResult read = m_reader.Read(r.Body, list, options);
        EXPECT_TRUE(read.Ok) << url.toStdString() << ": " << read.Error.toStdString();
        if (result)
            *result = read;
        // The result is reported through the optional pointer, and the list holds the readings.
        return list;
    }

    static TKmoniServer* s_server;
    THttpClient m_client;
    TPictureReader m_reader;
};

TKmoniServer* KmoniServerTest::s_server = nullptr;

TEST_F(KmoniServerTest, KyoshinIniPointsAtThreeLoopbackSites)
{
    // The temporary folder is removed at the end, taking the written ini with it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kyoshin.ini"));
    {
        // The prepared file has a stale key in Site_1 and a section of its own, so the test shows
        // what writing replaces and what it keeps.
        TMemIniFile before(path);
        before.WriteString(QStringLiteral("Site_1"), QStringLiteral("Stale"), QStringLiteral("1"));
        before.WriteString(QStringLiteral("Notes"), QStringLiteral("Keep"), QStringLiteral("yes"));
        ASSERT_TRUE(before.UpdateFile());
    }
    QString error;
    ASSERT_TRUE(s_server->WriteKyoshinIni(path, &error)) << error.toStdString();
    TMemIniFile ini(path);

    EXPECT_EQ(ini.ReadString(QStringLiteral("Notes"), QStringLiteral("Keep")), QStringLiteral("yes"));
    // The Site_N sections are rewritten as a whole, so a key the server does not write is gone.
    // The Notes section is kept.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Site_1"), QStringLiteral("Stale")));
    std::set<int> ports;
    const TDateTime second = Origin(30);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString section = QStringLiteral("Site_%1").arg(i + 1);
        const QString base = ini.ReadString(section, QStringLiteral("BaseURL"));
        // The BaseURL of Site_(i+1) carries the port of 0-based site i.
        EXPECT_EQ(base, QStringLiteral("http://127.0.0.1:%1/").arg(s_server->Port(i)));
        ports.insert(s_server->Port(i));
        EXPECT_EQ(ini.ReadString(section, QStringLiteral("ImageType")), QStringLiteral("gif"));
        // Only the third site has an EEW key.
        EXPECT_EQ(ini.ValueExists(section, QStringLiteral("EEW")), i == 2);

        // The site answers on its base address and serves its own template.
        EXPECT_EQ(Get(base).Status, 200);
        const QString image = ini.ReadString(section, QStringLiteral("ImageFile"));
        const THttpResult picture = Get(FillTemplate(image, base, QStringLiteral("jma_s"), second));
        EXPECT_EQ(picture.Status, 200) << image.toStdString();
        EXPECT_EQ(picture.Header("Content-Type"), QByteArray("image/gif"));
        // The analysis fetcher's fixed template works on every site.
        EXPECT_EQ(Get(PictureUrl(i, "acmap_s", second)).Status, 200);
    }
    // Three different ports, none of them 0. A failed bind would show up as port 0.
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_FALSE(ports.count(0));
    // The two templates that only Site_3 has must also resolve against the third site's base
    // address.
    for (const char* key : {"EstShindoImg", "EEW"}) {
        const QString tpl = ini.ReadString(QStringLiteral("Site_3"), QLatin1String(key));
        EXPECT_EQ(Get(FillTemplate(tpl, s_server->BaseUrl(2), QString(), second)).Status, 200) << key;
    }
}

TEST_F(KmoniServerTest, EachSitePublishesASecondAfterItsOwnDelay)
{
    // These are the same delays as the options in SetUpTestSuite.
    const double delays[] = {0.3, 0.5, 0.7};
    const TDateTime second = Origin(20);
    for (int site = 0; site < 3; ++site) {
        SCOPED_TRACE(site);
        // The lag must lie in [delay, delay + 0.2) s. For site 2 that is 0.7 s up to just under
        // 0.9 s.
        const TDateTime published = s_server->PublicationTime(site, second);
        const double lag = double(DateTimeToMSecs(published) - DateTimeToMSecs(second)) / 1000.0;
        EXPECT_GE(lag, delays[site]);
        EXPECT_LT(lag, delays[site] + 0.2);

        const QString url = PictureUrl(site, "jma_s", second);
        // Pinning the clock turns publication into a sequence of exact moments: at the second
        // itself, 1 ms before publication, at publication, and hours later.
        Pin(second);
        EXPECT_EQ(Get(url).Status, 404) << "the second itself";
        Pin(MSecsToDateTime(DateTimeToMSecs(published) - 1));
        EXPECT_EQ(Get(url).Status, 404) << "one millisecond early";
        // Every site answers the JSON path, and each follows its own publication time.
        EXPECT_EQ(Get(EewUrl(second, site)).Status, 404) << "the JSON is published alike";
        Pin(published);
        EXPECT_EQ(Get(url).Status, 200) << "on time";
        EXPECT_EQ(Get(EewUrl(second, site)).Status, 200);
        // With the clock 3 hours and 60 s past the second, that second is still served. A second 1
        // s after the clock, at 3 hours and 61 s, is in the future and gets 404.
        Pin(AddSeconds(second, 3 * 3600 + 60));
        EXPECT_EQ(Get(url).Status, 200) << "three hours later";
        EXPECT_EQ(Get(PictureUrl(site, "jma_s", AddSeconds(second, 3 * 3600 + 61))).Status, 404) << "a future second";
    }
}

TEST_F(KmoniServerTest, JitterIsFixedPerSecondAndSite)
{
    // Collects the lags of 20 consecutive seconds on site 1.
    std::set<int64_t> lags;
    for (int64_t i = 0; i < 20; ++i) {
        const TDateTime second = Origin(i);
        const TDateTime published = s_server->PublicationTime(1, second);
        // Asking twice for the same second and site must give the same publication time.
        EXPECT_EQ(published, s_server->PublicationTime(1, second));
        lags.insert(DateTimeToMSecs(published) - DateTimeToMSecs(second));
    }
    // More than 5 different lags show that the jitter varies, and all of them stay inside site 1's
    // [500, 700) ms.
    EXPECT_GT(lags.size(), 5u);
    EXPECT_GE(*lags.begin(), 500);
    EXPECT_LT(*lags.rbegin(), 700);
}

TEST_F(KmoniServerTest, PublishesOnTimeByTheWallClock)
{
    // The clock is not pinned here, so the server runs on the wall clock.
    const TDateTime next = UnixWallToDateTime(DateTimeToUnixWall(JstNow()) + 1);
    const QString url = PictureUrl(0, "acmap_s", next);
    EXPECT_EQ(Get(url).Status, 404);
    const TDateTime published = s_server->PublicationTime(0, next);
    // The wait allows 5 s, room for the next second plus site 0's lag of 0.3 s to under 0.5 s.
    ASSERT_TRUE(testsupport::WaitFor([&] { return JstNow() >= published; }, 5000));
    EXPECT_EQ(Get(url).Status, 200);
}

TEST_F(KmoniServerTest, EveryKindDecodesToTheModelsScales)
{
    const TDateTime second = Origin(40);
    std::set<QString> seen;
    // Several kinds can share one URL name, so the set makes each name get fetched only once.
    for (int k = 0; k < KyoshinKindCount; ++k) {
        const QString name = QString::fromLatin1(KyoshinKindURLNames[std::size_t(k)]);
        if (!seen.insert(name).second)
            continue;
        SCOPED_TRACE(name.toStdString());
        const TKyoshinKind kind = TKyoshinKind(k);
        // The estimated-intensity picture has its own template, while every other kind uses the
        // real-time template on the third site.
        const QString url = kind == estShindo ? EstShindoUrl(second) : PictureUrl(2, KyoshinKindURLNames[std::size_t(k)], second);
        const THttpResult r = Get(url);
        ASSERT_EQ(r.Status, 200);
        // Pictures of the estimated-intensity kind must exceed 500 bytes, and all others 2000
        // bytes.
        EXPECT_GT(r.Body.size(), kind == estShindo ? 500 : 2000);
        TGifFrame frame;
        QString error;
        // The first frame must decode at MonitorImageSize.
        ASSERT_TRUE(DecodeGifFrame0(r.Body, frame, error, MonitorImageSize)) << error.toStdString();

        TKyoshinList list = ShippedStations();
        TPictureReadOptions options;
        options.MaxSpotError = 1 << 20;
        ASSERT_TRUE(m_reader.Sample(frame, list, options).Ok);
        int mismatches = 0, shaking = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int expected = s_server->Model().StationScale(int(i), kind, second);
            // Every mismatch is counted, but only the first three are reported, which keeps the
            // output short.
            if (list[i].Scale != expected && ++mismatches <= 3)
                ADD_FAILURE() << "station " << i << ": picture " << int(list[i].Scale) << ", model " << expected;
            // A station counts as shaking when the model gives a value that is neither 255 nor 0.
            shaking += expected != 255 && expected > 0;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(shaking, 0);
    }
}

TEST_F(KmoniServerTest, ShakingSpreadsFromTheEpicentreSecondBySecond)
{
    const TScenarioQuake& q = Quake();
    // The picture from 5 s before the origin is the quiet baseline for every station.
    const TKyoshinList quiet = ReadPicture(PictureUrl(2, "jma_s", Origin(-5)));
    double reach = 0;
    double firstReach = -1;
    int shakingAtEnd = 0;
    // Thirteen pictures, from 0 to 60 s after the origin in steps of 5 s.
    for (int64_t plus = 0; plus <= 60; plus += 5) {
        SCOPED_TRACE(plus);
        const TKyoshinList now = ReadPicture(PictureUrl(2, "jma_s", Origin(plus)));
        double farthest = 0;
        int shaking = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            // Quiet readings swing by up to 16 steps from second to second.
            if (now[i].Scale == 255 || quiet[i].Scale == 255 || now[i].Scale < quiet[i].Scale + 20)
                continue;
            ++shaking;
            // Keeps the largest distance from the epicentre among the stations that count as
            // shaking in this picture.
            farthest = std::max(farthest, GetHubenyDistance(now[i].LonLat.Lng.ToDouble(), now[i].LonLat.Lat.ToDouble(), q.Lon, q.Lat));
        }
        if (shaking > 0 && firstReach < 0)
            firstReach = farthest;
        // reach is the running maximum, so the farthest shaking station may never come closer than
        // in an earlier picture.
        EXPECT_GE(farthest, reach) << "shaking only spreads outwards";
        reach = std::max(reach, farthest);
        shakingAtEnd = shaking;
    }
    ASSERT_GT(firstReach, 0) << "nothing shook";
    // firstReach comes from the first picture that shows any shaking. The final reach must be more
    // than double it.
    EXPECT_LT(firstReach, 250) << "the first shaking stations are near the epicentre";
    EXPECT_GT(reach, 2 * firstReach);
    EXPECT_GT(shakingAtEnd, 100);
}

TEST_F(KmoniServerTest, EarlyWarningJsonFollowsTheReports)
{
    const TScenarioQuake& q = Quake();
    const TScenarioReport& first = q.Reports.front();
    const TScenarioReport& last = q.Reports.back();
    struct Case {
        const char* What;
        TDateTime Second;
        int Serial; // 0: idle
    };
    // Serial 0 marks the idle answer. The cases probe 1 s before the first report, an offset
    // between reports that needs at least eight of them, 170 s after the last report, and 600 s
    // after it.
    const Case cases[] = {
        {"before the first report", AddSeconds(first.IssueTime, -1), 0},
        {"first report", first.IssueTime, first.Serial},
        {"between reports", AddSeconds(q.Reports[7].IssueTime, 2), q.Reports[7].Serial},
        {"last report", last.IssueTime, last.Serial},
        {"last report, minutes later", AddSeconds(last.IssueTime, 170), last.Serial},
        {"long after", AddSeconds(last.IssueTime, 600), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const THttpResult r = Get(EewUrl(c.Second));
        ASSERT_EQ(r.Status, 200);
        const QJsonObject o = QJsonDocument::fromJson(r.Body).object();
        ASSERT_FALSE(o.isEmpty()) << r.Body.toStdString();
        const QJsonObject result = o.value(QStringLiteral("result")).toObject();
        EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        // Both the idle and the active answers must carry every one of these members.
        for (const char* m : {"is_cancel", "is_final", "is_training", "report_num", "report_id", "magunitude",
                              "region_code", "region_name", "longitude", "latitude", "depth", "calcintensity",
                              "request_hypo_type", "report_time", "origin_time"})
            EXPECT_TRUE(o.contains(QLatin1String(m))) << m;
        // In the idle answer, every member other than the four listed is an empty string, whatever
        // its type in an active answer.
        if (c.Serial == 0) {
            EXPECT_TRUE(r.Body.contains("データがありません"));
            EXPECT_FALSE(o.contains(QStringLiteral("alertflg")));
            const QStringList filled{QStringLiteral("result"), QStringLiteral("security"), QStringLiteral("request_time"),
                                     QStringLiteral("request_hypo_type")};
            for (auto it = o.begin(); it != o.end(); ++it)
                if (!filled.contains(it.key()))
                    EXPECT_EQ(it.value(), QJsonValue(QString())) << it.key().toStdString();
            // Even an idle answer echoes the requested second in the same format.
            EXPECT_EQ(o.value(QStringLiteral("request_time")).toString(), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), c.Second));
            EXPECT_EQ(o.value(QStringLiteral("request_hypo_type")).toString(), QStringLiteral("eew"));
            continue;
        }
        EXPECT_FALSE(r.Body.contains("データがありません"));
        EXPECT_EQ(o.value(QStringLiteral("report_id")).toString(), q.Id);
        EXPECT_EQ(o.value(QStringLiteral("report_num")).toString(), QString::number(c.Serial));
        EXPECT_EQ(o.value(QStringLiteral("region_name")).toString(), q.EpicentreName);
        EXPECT_EQ(o.value(QStringLiteral("region_code")).toString(), QString());
        EXPECT_EQ(o.value(QStringLiteral("depth")).toString(), QStringLiteral("10km"));
        EXPECT_EQ(o.value(QStringLiteral("latitude")).toString(), QStringLiteral("38.1"));
        EXPECT_EQ(o.value(QStringLiteral("is_cancel")), QJsonValue(false));
        EXPECT_EQ(o.value(QStringLiteral("is_training")), QJsonValue(false));
        // is_final is true only on the last report and only if the scenario marks that report as
        // final.
        EXPECT_EQ(o.value(QStringLiteral("is_final")), QJsonValue(c.Serial == last.Serial && last.Final));
        // The alert flag carries one text on the last report and another on every earlier report.
        EXPECT_EQ(o.value(QStringLiteral("alertflg")).toString(),
                  c.Serial == last.Serial ? QStringLiteral("警報") : QStringLiteral("予報"));
        EXPECT_FALSE(o.value(QStringLiteral("calcintensity")).toString().isEmpty());
    }
}

TEST_F(KmoniServerTest, FailureSwitches)
{
    const TDateTime second = Origin(30);
    struct Case {
        TKmoniFault Fault;
        std::function<void(const THttpResult&, TPictureReader&)> Check;
    };
    // Reads with the default options, as the analysis fetcher does, unlike ReadPicture's loosened
    // MaxSpotError.
    const auto readAsFetcher = [](const THttpResult& r, TPictureReader& reader) {
        TKyoshinList list = ShippedStations();
        return reader.Read(r.Body, list, TPictureReadOptions{});
    };
    // Each fault is switched on for site 1 only. Site 0 is then checked as unaffected, and site 1
    // must answer 200 again once the fault is cleared.
    const Case cases[] = {
        {TKmoniFault::NotFound, [](const THttpResult& r, TPictureReader&) { EXPECT_EQ(r.Status, 404); }},
        {TKmoniFault::ServerError, [](const THttpResult& r, TPictureReader&) { EXPECT_EQ(r.Status, 500); }},
        {TKmoniFault::Slow, [](const THttpResult& r, TPictureReader&) {
             // The 300 ms read timeout ends the wait before the 1500 ms slow answer arrives, so no
             // answer is completed.
             EXPECT_TRUE(r.TimedOut) << r.Describe().toStdString();
             EXPECT_FALSE(r.Completed());
         }},
        {TKmoniFault::Reset, [](const THttpResult& r, TPictureReader&) {
             // A reset connection gives no HTTP status at all.
             EXPECT_TRUE(r.ConnectionReset) << r.Describe().toStdString();
             EXPECT_EQ(r.Status, 0);
         }},
        {TKmoniFault::WrongSize, [&](const THttpResult& r, TPictureReader& reader) {
             // The WrongSize picture still decodes as a GIF, but its screen size differs from the
             // monitor's, and the reader rejects it.
             ASSERT_EQ(r.Status, 200);
             TGifFrame frame;
             QString error;
             EXPECT_TRUE(DecodeGifFrame0(r.Body, frame, error)) << "still a GIF";
             EXPECT_NE(frame.ScreenSize, MonitorImageSize);
             EXPECT_FALSE(readAsFetcher(r, reader).Ok);
         }},
        {TKmoniFault::Tiny, [](const THttpResult& r, TPictureReader&) {
             ASSERT_EQ(r.Status, 200);
             EXPECT_GT(r.Body.size(), 0);
             EXPECT_LT(r.Body.size(), 2000);
         }},
        {TKmoniFault::ManyGrey, [&](const THttpResult& r, TPictureReader& reader) {
             ASSERT_EQ(r.Status, 200);
             // The reader must give up because of the grey spots, and report at least 700 of them.
             const TPictureReadResult read = readAsFetcher(r, reader);
             EXPECT_FALSE(read.Ok);
             EXPECT_TRUE(read.TooManyGrey);
             EXPECT_GE(read.Grey, 700);
         }},
        {TKmoniFault::Down, [](const THttpResult& r, TPictureReader&) {
             // A site that is down refuses the connection, which curl tells apart from a reset.
             EXPECT_EQ(r.CurlError, CURLE_COULDNT_CONNECT) << r.Describe().toStdString();
             EXPECT_FALSE(r.ConnectionReset);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KmoniFaultName(c.Fault).toStdString());
        s_server->SetFault(c.Fault, 1);
        // Fault reads back the switch just set for that site.
        EXPECT_EQ(s_server->Fault(1), c.Fault);
        // A new client per case means no connection kept open by an earlier case hides the fault.
        THttpClient client; // a fresh connection for every switch
        client.SetReadTimeout(300);
        client.SetConnectTimeout(1000);
        c.Check(client.Get(PictureUrl(1, "jma_s", second)), m_reader);
        EXPECT_EQ(Get(PictureUrl(0, "jma_s", second)).Status, 200) << "another site is not affected";
        s_server->SetFault(TKmoniFault::None, 1);
        EXPECT_EQ(Get(PictureUrl(1, "jma_s", second)).Status, 200) << "the site recovers on its port";
    }
}

TEST_F(KmoniServerTest, RequestLogCountsEveryRequest)
{
    const TDateTime second = Origin(10);
    // The log is cleared first, so it holds only the five requests made below.
    s_server->ClearRequests();
    EXPECT_EQ(Get(s_server->BaseUrl(0)).Status, 200);
    EXPECT_EQ(Get(PictureUrl(1, "acmap_b", second)).Status, 200);
    // A picture an hour ahead of the wall clock is not published yet, so the answer is 404.
    EXPECT_EQ(Get(PictureUrl(1, "acmap_b", AddSeconds(JstNow(), 3600))).Status, 404);
    EXPECT_EQ(Get(s_server->BaseUrl(2) + QStringLiteral("no/such/path")).Status, 404);
    // The reset is switched on for the third site, so the JSON request there ends with status 0 in
    // the log.
    s_server->SetFault(TKmoniFault::Reset, 2);
    THttpClient resetClient;
    EXPECT_TRUE(resetClient.Get(EewUrl(second)).ConnectionReset);

    const auto log = s_server->Requests();
    // The five entries are in order: site 0 base, site 1 picture, site 1 future picture, site 2
    // unknown path, site 2 reset. Their statuses are 200, 200, 404, 404 and 0.
    ASSERT_EQ(log.size(), 5u);
    const int sites[] = {0, 1, 1, 2, 2};
    const int statuses[] = {200, 200, 404, 404, 0};
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].Site, sites[i]);
        EXPECT_EQ(log[i].Status, statuses[i]);
        EXPECT_GT(log[i].Time, 0);
    }
    EXPECT_EQ(log[0].Path, QStringLiteral("/"));
    EXPECT_TRUE(log[1].Path.endsWith(QStringLiteral(".acmap_b.gif"))) << log[1].Path.toStdString();
    EXPECT_TRUE(log[4].Path.endsWith(QStringLiteral(".json")));
}

TEST_F(KmoniServerTest, ParallelReadersGetTheSamePicture)
{
    const TDateTime second = Origin(33);
    const QString url = PictureUrl(2, "vcmap_s", second);
    QByteArray bodies[4];
    std::vector<std::thread> readers;
    // Four threads fetch the same picture at once, each with its own client.
    for (QByteArray& body : bodies)
        readers.emplace_back([&url, &body] { body = THttpClient().Get(url).Body; });
    for (std::thread& t : readers)
        t.join();
    EXPECT_GT(bodies[0].size(), 2000);
    for (const QByteArray& body : bodies)
        EXPECT_EQ(body, bodies[0]);
    // The first two sites are compared with each other and with the third site's picture.
    const QByteArray versionTwo = Get(PictureUrl(1, "vcmap_s", second)).Body;
    EXPECT_EQ(Get(PictureUrl(0, "vcmap_s", second)).Body, versionTwo) << "both version-2 sites serve the same picture";
    EXPECT_NE(versionTwo, bodies[0]) << "version-2 pictures place the southern islands 4 rows higher";
}

} // namespace

namespace {

// The members of a JSON object's top level, in the order of its text.
QStringList MembersInOrder(const QByteArray& json)
{
    // Walks the text once and keeps the names of the outermost object's members in order. Strings
    // are skipped as a whole, and the next byte after a backslash is jumped over, so quotes and
    // braces inside strings are never counted.
    QStringList names;
    int depth = 0;
    bool expectName = false;
    // depth is 1 inside the outermost object. A '[' raises it as well, so strings inside arrays
    // are never taken as names.
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype start = ++i;
            while (i < json.size() && json[i] != '"')
                i += json[i] == '\\' ? 2 : 1;
            // A string counts as a name only at depth 1 right after '{' or ','. For
            // {"a":"x","b":{"c":1}} this gives a and b, but not x or c.
            if (depth == 1 && expectName)
                names << QString::fromUtf8(json.mid(start, i - start));
            // Clearing the flag after any string keeps a value string from being read as the next
            // name.
            expectName = false;
        } else if (c == '{' || c == '[') {
            // Only an opening '{' that brings depth to 1 expects a name. A nested '{' raises depth
            // without expecting one.
            expectName = c == '{' && ++depth == 1;
            if (c == '[')
                ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            // Only a comma of the outermost object starts a new member.
            expectName = true;
        }
    }
    return names;
}

// Numbers, null and arrays are all reported as "other".
QString TypeOf(const QJsonValue& v)
{
    return v.isObject() ? QStringLiteral("object") : v.isBool() ? QStringLiteral("bool") : v.isString() ? QStringLiteral("string") : QStringLiteral("other");
}

// "name type" of every top-level member, in order.
QStringList Shape(const QByteArray& json)
{
    // Values are looked up by name in the parsed object, and the order comes from MembersInOrder.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    QStringList shape;
    for (const QString& name : MembersInOrder(json))
        shape << name + u' ' + TypeOf(o.value(name));
    return shape;
}

// Answers of the real monitor (2022-06-20: the final report 13 of the Noto earthquake, and an
// idle second), as kept in MIT-licensed open-source projects.
const QByteArray kRealActive = R"({"result":{"status":"success","message": "","is_auth":true},"report_time":"2022/06/20 10:32:37","region_code":"","request_time":"20220620103237","region_name":"石川県能登地方","longitude":"137.3","is_cancel":false,"depth":"10km","calcintensity":"5強","is_final":true,"is_training":false,"latitude":"37.5","origin_time":"20220620103134","security":{"realm":"/kyoshin_monitor/static/jsondata/eew_est/","hash":"b61e4d95a8c42e004665825c098a6de4"},"magunitude":"5.7","report_num":"13","request_hypo_type":"eew","report_id":"20220620103137","alertflg":"警報"})";
const QByteArray kRealIdle = R"({"result": {"status": "success", "message": "データがありません", "is_auth": true}, "report_time": "", "region_code": "", "request_time": "20220620103100", "region_name": "", "longitude": "", "is_cancel": "", "depth": "", "calcintensity": "", "is_final": "", "is_training": "", "latitude": "", "origin_time": "", "security": {"realm": "/webservice/hypo/eew/", "hash": "5ca8b8104e01ceef0f061ad597606cbd87b492db"}, "magunitude": "", "report_num": "", "request_hypo_type": "eew", "report_id": ""})";

TEST(KmoniEew, AnswersHaveTheRealMembersOrderAndTypes)
{
    // Member and type, in the order of the real answers.
    const char* const active[] = {"result object", "report_time string", "region_code string", "request_time string",
                                  "region_name string", "longitude string", "is_cancel bool", "depth string",
                                  "calcintensity string", "is_final bool", "is_training bool", "latitude string",
                                  "origin_time string", "security object", "magunitude string", "report_num string",
                                  "request_hypo_type string", "report_id string", "alertflg string"};
    // In the idle answer the three flags are empty strings rather than booleans, and alertflg is
    // absent.
    const char* const idle[] = {"result object", "report_time string", "region_code string", "request_time string",
                                "region_name string", "longitude string", "is_cancel string", "depth string",
                                "calcintensity string", "is_final string", "is_training string", "latitude string",
                                "origin_time string", "security object", "magunitude string", "report_num string",
                                "request_hypo_type string", "report_id string"};
    QStringList activeShape, idleShape;
    for (const char* m : active)
        activeShape << QString::fromLatin1(m);
    for (const char* m : idle)
        idleShape << QString::fromLatin1(m);
    // This first checks that Shape reads the two real answers as listed. The asserts stop the test
    // if the helper itself is wrong.
    ASSERT_EQ(Shape(kRealActive), activeShape);
    ASSERT_EQ(Shape(kRealIdle), idleShape);

    // Report serial numbers play no part in this check, only the member order and types of the
    // answers that EewJson gives.
    const TScenario scenario = ShippedScenario(QStringLiteral("final-report"));
    const TScenarioReport& report = scenario.Quakes.front().Reports.front();
    const QByteArray answer = kmoni::EewJson(scenario, report.IssueTime);
    EXPECT_EQ(Shape(answer), activeShape) << answer.toStdString();
    // A second 60 s before the report's issue time gets the idle answer.
    const TDateTime quiet = AddSeconds(report.IssueTime, -60);
    const QByteArray none = kmoni::EewJson(scenario, quiet);
    EXPECT_EQ(Shape(none), idleShape) << none.toStdString();

    // The nested members as the real ones.
    for (const auto& [ours, real] : {std::pair{answer, kRealActive}, std::pair{none, kRealIdle}}) {
        // Each generated answer is compared with the real answer of the same kind, active or idle,
        // since their realms differ.
        const QJsonObject o = QJsonDocument::fromJson(ours).object(), r = QJsonDocument::fromJson(real).object();
        for (const char* nested : {"result", "security"}) {
            SCOPED_TRACE(nested);
            // QJsonObject::keys returns the names sorted, so this compares the set of nested
            // members, not their order.
            EXPECT_EQ(o.value(QLatin1String(nested)).toObject().keys(), r.value(QLatin1String(nested)).toObject().keys());
            EXPECT_EQ(o.value(QLatin1String(nested)).toObject().value(QStringLiteral("realm")),
                      r.value(QLatin1String(nested)).toObject().value(QStringLiteral("realm")));
        }
        EXPECT_EQ(o.value(QStringLiteral("result")).toObject().value(QStringLiteral("is_auth")), QJsonValue(true));
        // Only the length of the hash is compared with the real one, not its content.
        const QString hash = o.value(QStringLiteral("security")).toObject().value(QStringLiteral("hash")).toString();
        EXPECT_EQ(hash.size(), r.value(QStringLiteral("security")).toObject().value(QStringLiteral("hash")).toString().size());
    }
    // The active answer echoes the request second in the same format as the idle one.
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    EXPECT_EQ(o.value(QStringLiteral("request_time")).toString(), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), report.IssueTime));
    EXPECT_EQ(QJsonDocument::fromJson(none).object().value(QStringLiteral("request_time")).toString(),
              FormatDateTime(QStringLiteral("yyyymmddhhnnss"), quiet));
}

// Intensities in the range from one bound up to the next map to one class. An intensity of 5.2,
// for example, is not below 5.0 but is below 5.5, so it maps to the lower 5-upper entry's class,
// written "5強".
TEST(KmoniEew, MaximumIntensityIsWrittenAsTheJmaClass)
{
    // Class of an instrumental intensity below each bound.
    const struct {
        double Below;
        const char* Class;
    } classes[] = {{0.5, "0"}, {1.5, "1"}, {2.5, "2"}, {3.5, "3"}, {4.5, "4"}, {5.0, "5弱"},
                   {5.5, "5強"}, {6.0, "6弱"}, {6.5, "6強"}, {99, "7"}};
    // report refers into scenario, so setting its Magnitude changes what EewJson reads.
    TScenario scenario = ShippedScenario(QStringLiteral("kind36"));
    TScenarioReport& report = scenario.Quakes.front().Reports.front();
    std::set<QString> seen;
    // Magnitude steps from 2.0 towards 8.5 in steps of 0.1.
    for (double magnitude = 2.0; magnitude <= 8.5; magnitude += 0.1) {
        report.Magnitude = magnitude;
        // The expected class is worked out from the model's intensity for the report's position,
        // depth and magnitude.
        const double intensity = quake_model::EstimateIntensity({report.Lat, report.Lon, report.Depth, magnitude}, 0);
        // The first bound that the intensity is below gives the expected class. The last bound of
        // 99 catches every higher value.
        const char* expected = "";
        for (const auto& c : classes)
            if (!*expected && intensity < c.Below)
                expected = c.Class;
        const QString written = QJsonDocument::fromJson(kmoni::EewJson(scenario, report.IssueTime))
                                    .object().value(QStringLiteral("calcintensity")).toString();
        EXPECT_EQ(written, QString::fromUtf8(expected)) << "M" << magnitude << " intensity " << intensity;
        seen.insert(written);
    }
    // The magnitude range must reach every class from 3 up to 7.
    for (const char* c : {"3", "4", "5弱", "5強", "6弱", "6強", "7"})
        EXPECT_TRUE(seen.count(QString::fromUtf8(c))) << c;
}

} // namespace
