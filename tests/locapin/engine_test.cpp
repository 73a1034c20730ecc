// The engine and the command against the services stand-in on loopback: search, details,
// the area from the polygons at sea, the faults, a quote in the search text.

#include "locapin/locapin_engine.h"
#include "standins/geo-services/geo_services.h"
#include "test_support.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Each test gets its own data folder, a started loopback geo services server and settings aimed at
// it. Members are built in declaration order, so the folder and server exist before SetUp runs,
// and they are torn down in reverse.
class LocapinEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // An ASSERT inside SetUp ends the test before its body runs. The server's own error text
        // is printed so a busy port or bind failure can be told apart from an engine fault.
        ASSERT_TRUE(m_server.Start(&error)) << qPrintable(error);
        // UseServices must accept the server's base URL, or every request would go elsewhere. The
        // timeout is set only afterwards, so it is not overwritten.
        ASSERT_TRUE(m_settings.UseServices(m_server.BaseUrl()));
        m_settings.TimeoutMs = 2000;
    }
    std::unique_ptr<TLocapinEngine> MakeEngine()
    {
        // The engine is built from m_settings as they stand when MakeEngine is called. The
        // slow-services test therefore changes TimeoutMs first and builds the engine only then.
        return std::make_unique<TLocapinEngine>(m_settings, TAreaCode::LoadShipped(), LoadMunicipalityNames());
    }
    // Runs "詳細取得" and waits for it.
    static void Details(TLocapinEngine& engine)
    {
        // The spy is attached before GetDetails. DetailsFinished can be emitted inside the call
        // itself, for example when there is no position. Then count() is already 1, and wait()
        // alone would block for the full five seconds and fail.
        QSignalSpy done(&engine, &TLocapinEngine::DetailsFinished);
        engine.GetDetails();
        ASSERT_TRUE(done.count() > 0 || done.wait(5000));
    }

    testsupport::ScopedDataFolder m_home;
    TGeoServicesServer m_server;
    TLocapinSettings m_settings;
};

TEST_F(LocapinEngineTest, SearchThenDetailsFillsAllSevenFacts)
{
    auto engine = MakeEngine();
    // Both spies exist before Search so that signals emitted during the call are caught.
    QSignalSpy moved(engine.get(), &TLocapinEngine::MarkerMoved);
    QSignalSpy searched(engine.get(), &TLocapinEngine::SearchFinished);
    engine->Search(QStringLiteral("東京都千代田区千代田1-1"));
    ASSERT_TRUE(searched.wait(5000));
    // SearchFinished carries a success flag as its first argument. Exactly one MarkerMoved follows
    // a found address, with latitude then longitude.
    EXPECT_TRUE(searched.first().first().toBool());
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved.first()[0].toDouble(), 35.685175);
    EXPECT_DOUBLE_EQ(moved.first()[1].toDouble(), 139.7528);

    // These spies start after the search, so they count only what Details produces.
    QSignalSpy alerts(engine.get(), &TLocapinEngine::Alert);
    QSignalSpy errors(engine.get(), &TLocapinEngine::ErrorMessage);
    Details(*engine);
    const TPlaceFacts& f = engine->Facts();
    EXPECT_EQ(f.Lat, QStringLiteral("35.685175"));
    EXPECT_EQ(f.Lon, QStringLiteral("139.7528"));
    EXPECT_EQ(f.AreaName, QStringLiteral("東京都２３区"));
    EXPECT_EQ(f.AreaCode, QStringLiteral("350"));
    EXPECT_EQ(f.PrefName, QStringLiteral("東京都"));
    EXPECT_EQ(f.CityName, QStringLiteral("千代田区"));
    // The amplification cell holds the server's value for this point, formatted with two decimals
    // ('f', 2).
    EXPECT_EQ(f.Amplification, QString::number(StandinAmplification(35.685175, 139.7528), 'f', 2));
    // The address comes from the details lookup: the block number of the search text is gone.
    EXPECT_EQ(engine->Address(), QStringLiteral("東京都千代田区千代田"));
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(engine->Busy());

    // What went out: the point through 32-bit floats for the amplification.
    bool sawMesh = false;
    // The server logs every request it got. Only the meshinfo request carries the amplification
    // point, and it puts longitude before latitude.
    for (const TGeoRequest& r : m_server.Requests())
        if (r.Path.endsWith(QStringLiteral("meshinfo.geojson"))) {
            sawMesh = true;
            // Worked example: 139.7528 stored as a 32-bit float and printed with 15 significant
            // digits gives 139.752807617188, and 35.685175 gives 35.6851768493652.
            EXPECT_EQ(r.Query, QStringLiteral("position=139.752807617188,35.6851768493652&epsg=4326"));
        }
    EXPECT_TRUE(sawMesh);
}

TEST_F(LocapinEngineTest, AtSeaTheAreaComesFromThePolygonsAndThereIsNoAmplification)
{
    auto engine = MakeEngine();
    engine->SetPosition(35.72, 140.95); // off Choshi
    Details(*engine);
    // With no address at sea, the area code and name still come from the nearest polygon. The
    // prefecture stays empty, and the amplification cell shows the no-data text instead of a
    // number.
    EXPECT_EQ(engine->Facts().AreaCode, QStringLiteral("340"));
    EXPECT_EQ(engine->Facts().AreaName, QStringLiteral("千葉県北東部"));
    EXPECT_EQ(engine->Facts().PrefName, QString());
    EXPECT_EQ(engine->Facts().Amplification, QStringLiteral("データなし"));
    EXPECT_EQ(engine->Address(), QString());

    // Out of the amplification's range: no request at all, the value stays empty.
    m_server.ClearRequests();
    // 19.99 lies outside the latitudes the engine asks about. The amplification cell stays empty
    // rather than showing the no-data text, and the loop below proves no meshinfo path was
    // requested.
    engine->SetPosition(19.99, 139.0);
    Details(*engine);
    EXPECT_EQ(engine->Facts().Amplification, QString());
    for (const TGeoRequest& r : m_server.Requests())
        EXPECT_FALSE(r.Path.contains(QStringLiteral("meshinfo"))) << qPrintable(r.Path);

    // No position: nothing to ask, finished at once.
    engine->CaptionChanged(QStringLiteral("p:,"));
    // The caption "p:," carries empty coordinates and so clears the position. Details then
    // finishes without any request, which is the case the count() > 0 check in Details exists for.
    Details(*engine);
    EXPECT_EQ(engine->Facts().AreaCode, QString());
}

TEST_F(LocapinEngineTest, FaultsAlertButKeepWhatCouldBeFound)
{
    auto engine = MakeEngine();
    QSignalSpy alerts(engine.get(), &TLocapinEngine::Alert);
    QSignalSpy errors(engine.get(), &TLocapinEngine::ErrorMessage);
    QSignalSpy searched(engine.get(), &TLocapinEngine::SearchFinished);

    m_server.SetFault(TGeoFault::ServerError);
    engine->Search(QStringLiteral("東京都千代田区千代田1-1"));
    ASSERT_TRUE(searched.wait(5000));
    // takeFirst removes the counted alert. Each later ASSERT_EQ(…, 1) therefore counts only the
    // alert raised by the step just before it.
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.takeFirst().first().toString(), QStringLiteral("検索できませんでした。理由: 通信エラー"));

    // A reply that cannot be parsed gives a different reason in the alert than a server error
    // does.
    m_server.SetFault(TGeoFault::Malformed);
    engine->Search(QStringLiteral("東京都千代田区千代田1-1"));
    ASSERT_TRUE(searched.wait(5000));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.takeFirst().first().toString(), QStringLiteral("検索できませんでした。理由: 不明"));

    // Both detail services fail: a page alert for the address, a message for the
    // amplification; the area still comes from the polygons, the position stays.
    m_server.SetFault(TGeoFault::ServerError);
    // The fault stays ServerError, so both the address and the amplification requests fail.
    engine->SetPosition(35.6894, 139.6917);
    Details(*engine);
    ASSERT_EQ(alerts.count(), 1);
    // The two failures go to different signals: the address failure raises an alert, and the
    // amplification failure sends an ErrorMessage.
    EXPECT_TRUE(alerts.takeFirst().first().toString().startsWith(QStringLiteral("住所取得の失敗  理由: HTTP 500")));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.takeFirst().first().toString().startsWith(QStringLiteral("地盤増幅率を取得できませんでした")));
    // The area code comes from the polygons, not from the failed services, so it is still filled.
    // The latitude keeps the position that was set.
    EXPECT_EQ(engine->Facts().AreaCode, QStringLiteral("350"));
    EXPECT_EQ(engine->Facts().Amplification, QString());
    EXPECT_EQ(engine->Facts().Lat, QStringLiteral("35.6894"));
    // The amplification failure is also appended to Error.log in the test's data folder, tagged
    // with the method name and the HTTP status.
    EXPECT_TRUE(testsupport::ReadFile(m_home.File(QStringLiteral("Error.log"))).contains("TMainForm.GetAmplification:HTTP 500"));
}

TEST_F(LocapinEngineTest, SlowServicesNeverHoldTheEventLoop)
{
    // The server delays each answer by 3000 ms, and the engine gives up after 400 ms. Every
    // request therefore ends by timeout, long before any answer.
    m_server.SetFault(TGeoFault::Slow);
    m_server.SetSlowMs(3000);
    m_settings.TimeoutMs = 400;
    auto engine = MakeEngine();
    engine->SetPosition(35.6894, 139.6917);
    QSignalSpy done(engine.get(), &TLocapinEngine::DetailsFinished);
    QSignalSpy alerts(engine.get(), &TLocapinEngine::Alert);
    engine->GetDetails();
    // Busy is already true when GetDetails returns, so the requests are still pending at that
    // point.
    EXPECT_TRUE(engine->Busy()); // returned before any answer
    // The event loop keeps running meanwhile: a timer fires while the requests hang.
    bool ticked = false;
    // qWaitFor runs the event loop. The 10 ms timer firing proves events are handled while the
    // requests hang, and the zero count afterwards shows they had not finished yet.
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));
    EXPECT_EQ(done.count(), 0);
    // Both timeouts end the details run. As in the fault test, only the address failure raises an
    // alert, and Busy is cleared.
    ASSERT_TRUE(done.wait(5000)); // both time out
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_FALSE(engine->Busy());
}

TEST_F(LocapinEngineTest, AQuoteInTheSearchTextIsOnlyData)
{
    auto engine = MakeEngine();
    QSignalSpy searched(engine.get(), &TLocapinEngine::SearchFinished);
    // The text holds a double quote, a semicolon, a comment marker and an "&q=" pair. A query
    // built by pasting the text in would split or change here.
    const QString text = QStringLiteral("東京都千代田区千代田1-1\"); alert(\"x\"); //&q=大阪");
    engine->Search(text);
    ASSERT_TRUE(searched.wait(5000));
    EXPECT_TRUE(searched.first().first().toBool());
    const auto requests = m_server.Requests();
    // Exactly one request went out, and its recorded query is the text unchanged, so nothing in it
    // became a second parameter.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Query, text); // the service got the whole text as one value
}

TEST_F(LocapinEngineTest, CommandPrintsTheSameFacts)
{
    // The helper runs the locapin binary from the build's bin folder with SEISMORA_HOME pointed at
    // the test's data folder. It waits up to 30 s and returns the exit code, the stdout bytes and
    // the stderr text.
    auto run = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SEISMORA_HOME"), m_home.Path());
        p.setProcessEnvironment(env);
        p.start(testsupport::BinDir() + QStringLiteral("/locapin"), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::tuple(p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError()));
    };
    const QString services = m_server.BaseUrl();
    // --query searches and then fetches details. stdout must be one JSON object whose keys match
    // the engine's facts.
    auto [status, out, err] = run({QStringLiteral("--query"), QStringLiteral("東京都千代田区千代田1-1"), QStringLiteral("--services"), services});
    EXPECT_EQ(status, 0) << qPrintable(err);
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("latitude")).toDouble(), 35.685175);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("longitude")).toDouble(), 139.7528);
    EXPECT_EQ(o.value(QStringLiteral("areaName")).toString(), QStringLiteral("東京都２３区"));
    EXPECT_EQ(o.value(QStringLiteral("areaCode")).toString(), QStringLiteral("350"));
    EXPECT_EQ(o.value(QStringLiteral("prefecture")).toString(), QStringLiteral("東京都"));
    EXPECT_EQ(o.value(QStringLiteral("municipality")).toString(), QStringLiteral("千代田区"));
    EXPECT_EQ(o.value(QStringLiteral("amplification")).toString(), QString::number(StandinAmplification(35.685175, 139.7528), 'f', 2));

    // --at skips the search and takes "LAT,LON" directly. Here the reverse lookup should name the
    // municipality of that point.
    std::tie(status, out, err) = run({QStringLiteral("--at"), QStringLiteral("34.9589,137.0803"), QStringLiteral("--services"), services});
    EXPECT_EQ(status, 0) << qPrintable(err);
    EXPECT_EQ(QJsonDocument::fromJson(out).object().value(QStringLiteral("municipality")).toString(), QStringLiteral("安城市"));

    // Each failure must exit with 1, name its cause on stderr and write nothing to stdout.
    // Latitude 95 is out of range, --at and --query together are refused, and a file: URL is
    // refused for --services.
    struct {
        QStringList args;
        int status;
        const char* message;
    } const failures[] = {
        {{QStringLiteral("--query"), QStringLiteral("どこにもない町"), QStringLiteral("--services"), services}, 1, "理由: 住所なし"},
        {{QStringLiteral("--at"), QStringLiteral("95,139")}, 1, "--at takes LAT,LON"},
        {{QStringLiteral("--at"), QStringLiteral("35,139"), QStringLiteral("--query"), QStringLiteral("x")}, 1, "either --query"},
        {{QStringLiteral("--query"), QStringLiteral("x"), QStringLiteral("--services"), QStringLiteral("file:///etc")}, 1, "--services takes"},
    };
    for (const auto& f : failures) {
        std::tie(status, out, err) = run(f.args);
        EXPECT_EQ(status, f.status) << qPrintable(f.args.join(u' '));
        EXPECT_TRUE(err.contains(QString::fromUtf8(f.message))) << qPrintable(err);
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(GeoServicesStandin, TilesFromThePolygons)
{
    TGeoServicesServer server;
    QImage kanto, pacific;
    // Tiles are drawn from the polygons by the server object itself, without Start. The results
    // are PNG bytes of 256×256 pixels.
    ASSERT_TRUE(kanto.loadFromData(server.Tile(7, 113, 50), "PNG"));
    ASSERT_TRUE(pacific.loadFromData(server.Tile(7, 120, 55), "PNG"));
    EXPECT_EQ(kanto.size(), QSize(256, 256));
    // The centre pixel of the open-ocean tile serves as the sea colour.
    const QRgb sea = pacific.pixel(128, 128);
    // Kanto's tile has land and sea; the open ocean's is sea only.
    int land = 0, water = 0;
    // Sampling every 8th pixel gives 32×32 = 1024 samples. The Kanto tile must have more than 100
    // land samples and more than 50 sea samples, and every ocean sample must match the sea colour.
    for (int y = 0; y < 256; y += 8)
        for (int x = 0; x < 256; x += 8) {
            (kanto.pixel(x, y) == sea ? water : land)++;
            EXPECT_EQ(pacific.pixel(x, y), sea);
        }
    EXPECT_GT(land, 100);
    EXPECT_GT(water, 50);
    // At zoom 3 the tile x index runs 0 to 7, so x = 8 is outside the grid and returns no bytes.
    // Zoom 19 is also answered with no bytes.
    EXPECT_TRUE(server.Tile(3, 8, 0).isEmpty());
    EXPECT_TRUE(server.Tile(19, 0, 0).isEmpty());
    EXPECT_TRUE(server.OnLand(35.6894, 139.6917));
    EXPECT_FALSE(server.OnLand(35.72, 140.95));
}

} // namespace
