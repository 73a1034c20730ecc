// The clipboard line, the position texts from the page, the amplification request's range
// and numbers, and the answers of the outside services in every shape they come in.

#include "locapin/geo_answers.h"
#include "locapin/locapin_engine.h"
#include "core/log.h"
#include "platform/place_message.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Builds a reply with only a status and body set, so the readers see the same shape a finished
// request gives them.
THttpResult Reply(int status, const QByteArray& body)
{
    THttpResult r;
    r.Status = status;
    r.Body = body;
    return r;
}

// A reply with a non-zero curl error and error text but no status or body, standing for a request
// that never reached the service.
THttpResult Unreachable()
{
    THttpResult r;
    r.CurlError = 7;
    r.ErrorText = QStringLiteral("Couldn't connect to server");
    return r;
}

TEST(CopyLine, SixDecimalsAndEveryFact)
{
    TPlaceFacts f;
    f.Lat = QStringLiteral("35.6894");
    f.Lon = QStringLiteral("139.6917");
    f.AreaName = QStringLiteral("東京都２３区");
    f.AreaCode = QStringLiteral("350");
    f.PrefName = QStringLiteral("東京都");
    f.CityName = QStringLiteral("新宿区");
    f.Amplification = QStringLiteral("1.53");
    EXPECT_EQ(MakeCopyLine(f), QStringLiteral("緯度=35.689400,経度=139.691700,エリア名=東京都２３区,エリアコード=350,"
                                              "都道府県=東京都,市区町村=新宿区,地盤増幅率=1.53"));
    // Six decimals means rounding, not cutting: 35.123456789 becomes 35.123457.
    f.Lat = QStringLiteral("35.123456789");
    EXPECT_TRUE(MakeCopyLine(f).startsWith(QStringLiteral("緯度=35.123457,")));
    // Without both coordinates nothing is copied.
    f.Lon.clear();
    EXPECT_EQ(MakeCopyLine(f), QString());
    // A longitude that does not read as a number counts as missing, so nothing is copied.
    f.Lon = QStringLiteral("abc");
    EXPECT_EQ(MakeCopyLine(f), QString());
}

TEST(CaptionChanged, PositionsAndAddressesFromThePage)
{
    // Blank settings, an empty area table and no third argument are enough, because only the
    // caption parsing is checked here.
    TLocapinEngine engine(TLocapinSettings{}, TAreaCode{}, {});
    // A "p:" caption carries longitude first and then latitude; the facts keep both texts as
    // given, while Position() holds the parsed numbers with latitude first.
    engine.CaptionChanged(QStringLiteral("p:139.7,35.6"));
    EXPECT_EQ(engine.Facts().Lon, QStringLiteral("139.7"));
    EXPECT_EQ(engine.Facts().Lat, QStringLiteral("35.6"));
    ASSERT_TRUE(engine.Position());
    EXPECT_DOUBLE_EQ(engine.Position()->first, 35.6);

    // Each "a:" caption loses the country and postal-code prefix only when it is written with an
    // ASCII comma, and is trimmed at both ends.
    struct {
        const char* caption;
        const char* address;
    } const cases[] = {
        {"a:日本, 〒100-0001 東京都千代田区千代田1-1", "東京都千代田区千代田1-1"},
        // An ideographic comma is not the prefix: the text stays as it is.
        {"a:日本、〒100-0001 東京都千代田区千代田1-1", "日本、〒100-0001 東京都千代田区千代田1-1"},
        {"a:  東京都新宿区西新宿2-8-1  ", "東京都新宿区西新宿2-8-1"},
    };
    for (const auto& c : cases) {
        engine.CaptionChanged(QString::fromUtf8(c.caption));
        EXPECT_EQ(engine.Address(), QString::fromUtf8(c.address)) << c.caption;
    }
    // Two characters or fewer are ignored.
    engine.CaptionChanged(QStringLiteral("p:"));
    // The longitude is still the one from the first caption, which shows the short caption changed
    // nothing.
    EXPECT_EQ(engine.Facts().Lon, QStringLiteral("139.7"));
    // A position that is not a number is no position.
    engine.CaptionChanged(QStringLiteral("p:east,north"));
    // An earlier valid position does not survive a caption that cannot be parsed: Position() goes
    // empty.
    EXPECT_FALSE(engine.Position());
}

TEST(Amplification, RangeAndRequestNumbers)
{
    // The bounds are inclusive: latitude 20 to 46 and longitude 122 to 154 pass, while a hundredth
    // beyond any edge fails.
    EXPECT_TRUE(InAmplificationRange(20, 122));
    EXPECT_TRUE(InAmplificationRange(46, 154));
    EXPECT_FALSE(InAmplificationRange(19.99, 139));
    EXPECT_FALSE(InAmplificationRange(35, 154.01));
    EXPECT_FALSE(InAmplificationRange(46.01, 139));
    EXPECT_FALSE(InAmplificationRange(35, 121.99));
    // Through 32-bit floating point, up to 15 digits.
    EXPECT_EQ(AmplificationCoordinate(35.6894), QStringLiteral("35.6893997192383"));
    EXPECT_EQ(AmplificationCoordinate(140), QStringLiteral("140"));
    TLocapinSettings s;
    // The arguments go in as latitude and then longitude, but the request carries the position as
    // longitude,latitude.
    EXPECT_EQ(s.JshisRequest(QStringLiteral("35.5"), QStringLiteral("139.5")),
              QStringLiteral("https://www.j-shis.bosai.go.jp/map/api/sstrct/V4/meshinfo.geojson?position=139.5,35.5&epsg=4326"));
}

TEST(JshisAnswer, Shapes)
{
    struct {
        const char* what;
        THttpResult reply;
        TJshisStatus status;
        const char* arv;
    } const cases[] = {
        {"version 4 fields as strings",
         Reply(200, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"MESHCODE":"5339452932","JCODE":"14","JNAME":"後背湿地","AVS":"191","ARV":"1.53"}}]})"),
         TJshisStatus::Value, "1.53"},
        {"numbers instead of strings", Reply(200, R"({"features":[{"properties":{"ARV":1.25,"AVS":300}}]})"), TJshisStatus::Value, "1.25"},
        {"ARV missing", Reply(200, R"({"features":[{"properties":{"AVS":"300"}}]})"), TJshisStatus::Error, ""},
        {"ARV not a number", Reply(200, R"({"features":[{"properties":{"ARV":"abc"}}]})"), TJshisStatus::Error, ""},
        {"no properties", Reply(200, R"({"features":[{}]})"), TJshisStatus::Error, ""},
        {"no features", Reply(200, R"({"type":"FeatureCollection","features":[]})"), TJshisStatus::NoData, ""},
        {"features not a list", Reply(200, R"({"features":{}})"), TJshisStatus::Error, ""},
        {"404 at sea", Reply(404, "Not Found"), TJshisStatus::NoData, ""},
        {"garbage", Reply(200, "\x89PNG\r\n garbage {"), TJshisStatus::Error, ""},
        {"the old XML answer", Reply(200, "<jshis:ARV>1.2</jshis:ARV>"), TJshisStatus::Error, ""},
        {"500", Reply(500, "oops"), TJshisStatus::Error, ""},
        {"unreachable", Unreachable(), TJshisStatus::Error, ""},
    };
    // Every reply is read without a network; any Error outcome must also carry a reason text.
    for (const auto& c : cases) {
        const TJshisAnswer a = ReadJshisAnswer(c.reply);
        EXPECT_EQ(a.Status, c.status) << c.what;
        EXPECT_EQ(a.Arv, QString::fromUtf8(c.arv)) << c.what;
        if (a.Status == TJshisStatus::Error)
            EXPECT_FALSE(a.Error.isEmpty()) << c.what;
    }
    // The first reply also fills the other properties, which come through as their text values.
    const TJshisAnswer full = ReadJshisAnswer(cases[0].reply);
    EXPECT_EQ(full.Avs, QStringLiteral("191"));
    EXPECT_EQ(full.JCode, QStringLiteral("14"));
    EXPECT_EQ(full.JName, QStringLiteral("後背湿地"));
}

// Each outcome, whether it comes from the HTTP status, an empty list or a broken body, is mapped
// to its own status, and each status has its own alert text.
TEST(SearchAnswer, StatusesAndAlertTexts)
{
    struct {
        THttpResult reply;
        TSearchStatus status;
        const char* alert;
    } const cases[] = {
        {Reply(200, R"([{"geometry":{"coordinates":[139.7528,35.685175],"type":"Point"},"type":"Feature","properties":{"title":"東京都千代田区千代田1-1"}}])"),
         TSearchStatus::Found, ""},
        {Reply(200, "[]"), TSearchStatus::NoResults, "検索できませんでした。理由: 住所なし"},
        {Reply(429, ""), TSearchStatus::OverLimit, "検索できませんでした。理由: 接続制限"},
        {Reply(403, ""), TSearchStatus::Denied, "検索できませんでした。理由: 利用不可"},
        {Reply(400, ""), TSearchStatus::Invalid, "検索できませんでした。理由: 不正なリクエスト"},
        {Reply(500, ""), TSearchStatus::ServerError, "検索できませんでした。理由: 通信エラー"},
        {Unreachable(), TSearchStatus::ServerError, "検索できませんでした。理由: 通信エラー"},
        {Reply(200, "[{\"geometry\": "), TSearchStatus::Unknown, "検索できませんでした。理由: 不明"},
        {Reply(200, R"([{"geometry":{"coordinates":["139","35"]}}])"), TSearchStatus::Unknown, "検索できませんでした。理由: 不明"},
        {Reply(200, R"([{"geometry":{"coordinates":[539,35]}}])"), TSearchStatus::Unknown, "検索できませんでした。理由: 不明"},
        {Reply(302, ""), TSearchStatus::Unknown, "検索できませんでした。理由: 不明"},
    };
    // The body is printed on failure because the statuses alone do not tell the cases apart.
    for (const auto& c : cases) {
        const TSearchAnswer a = ReadSearchAnswer(c.reply);
        EXPECT_EQ(a.Status, c.status) << qPrintable(QString::fromUtf8(c.reply.Body));
        EXPECT_EQ(SearchAlertText(a.Status), QString::fromUtf8(c.alert));
    }
    // The coordinates come as [longitude, latitude], so they are swapped here; a string pair, a
    // longitude of 539 or a cut-off body are all Unknown.
    const TSearchAnswer found = ReadSearchAnswer(cases[0].reply);
    EXPECT_DOUBLE_EQ(found.Lat, 35.685175);
    EXPECT_DOUBLE_EQ(found.Lon, 139.7528);
}

TEST(ReverseAnswer, Shapes)
{
    TReverseAnswer a = ReadReverseAnswer(Reply(200, R"({"results":{"muniCd":"1101","lv01Nm":"北一条西二丁目"}})"));
    EXPECT_TRUE(a.Ok);
    // A four-digit municipality code is padded back to five digits, so "1101" becomes "01101".
    EXPECT_EQ(a.MuniCode, QStringLiteral("01101")); // a dropped leading zero comes back
    EXPECT_EQ(a.Block, QStringLiteral("北一条西二丁目"));
    // A dash standing for "no block" yields an empty block, not a failure.
    a = ReadReverseAnswer(Reply(200, R"({"results":{"muniCd":"13101","lv01Nm":"－"}})"));
    EXPECT_TRUE(a.Ok);
    EXPECT_EQ(a.Block, QString());
    a = ReadReverseAnswer(Reply(200, "{}")); // at sea: no address, no failure
    EXPECT_TRUE(a.Ok);
    EXPECT_EQ(a.MuniCode, QString());
    // A broken body, a code that is not plain digits, results that are not an object, a server
    // error and no connection all fail with a reason.
    for (const THttpResult& bad : {Reply(200, "{\"results\": [unterminated"), Reply(200, R"({"results":{"muniCd":"../etc"}})"),
                                   Reply(200, R"({"results":"x"})"), Reply(500, "x"), Unreachable()}) {
        a = ReadReverseAnswer(bad);
        EXPECT_FALSE(a.Ok) << qPrintable(QString::fromUtf8(bad.Body));
        EXPECT_FALSE(a.Error.isEmpty());
    }
    // The alert puts the reason after a fixed prefix.
    EXPECT_EQ(ReverseAlertText(QStringLiteral("HTTP 500")), QStringLiteral("住所取得の失敗  理由: HTTP 500"));
}

TEST(PlaceMessage, RoundTripAndLimits)
{
    // A place goes into two values for the message and must come back within a millionth of a
    // degree.
    const TPlaceMessage place{35.685175, 139.7528, 350, 1.53};
    const auto params = EncodePlaceMessage(place);
    ASSERT_TRUE(params);
    const auto back = DecodePlaceMessage(params->first, params->second);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->Lat, place.Lat, 1e-6);
    EXPECT_NEAR(back->Lon, place.Lon, 1e-6);
    EXPECT_EQ(back->AreaCode, 350);
    EXPECT_NEAR(back->Amplification, 1.53, 1e-9);
    // Negative latitude and longitude survive the round trip, so signs are not lost in the two
    // values.
    const auto south = EncodePlaceMessage(TPlaceMessage{-33.5, -70.25, 0, 0});
    ASSERT_TRUE(south);
    EXPECT_NEAR(DecodePlaceMessage(south->first, south->second)->Lat, -33.5, 1e-9);
    // Encoding refuses a latitude of 91, an area code of 1000 and an amplification of 70, each out
    // of its range.
    EXPECT_FALSE(EncodePlaceMessage(TPlaceMessage{91, 0, 0, 0}));
    EXPECT_FALSE(EncodePlaceMessage(TPlaceMessage{35, 139, 1000, 0}));
    EXPECT_FALSE(EncodePlaceMessage(TPlaceMessage{35, 139, 350, 70}));
    // Decoding refuses a first value of 200,000,000 with a second value of 0.
    EXPECT_FALSE(DecodePlaceMessage(int64_t(200) * 1000000, 0));
}

} // namespace

namespace {

TEST(LocapinSettings, FileValuesServicesAndRefusals)
{
    // A scoped data folder holds the settings file and the Error.log that refusals are written to.
    testsupport::ScopedDataFolder home;
    const QString path = home.File(QStringLiteral("Locapin.ini"));
    ASSERT_TRUE(AppendToFile(path, QByteArray("[Services]\n"
                                              "AddressSearch=http://search.example/find\n"
                                              "ReverseGeocoder=javascript:alert(1)\n"
                                              "Tiles=https://tiles.example/{z}/{x}/{y}.png\n"
                                              "GroundAmplificationVersion=3\n"
                                              "TimeoutMs=5\n")));
    TLocapinSettings s;
    s.Load(path);
    EXPECT_EQ(s.SearchUrl, QStringLiteral("http://search.example/find"));
    // A value that is not an http or https address is refused and logged, and the built-in default
    // is kept.
    EXPECT_EQ(s.ReverseUrl, TLocapinSettings{}.ReverseUrl); // not a web address: the default stays
    EXPECT_EQ(s.TileUrl, QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    EXPECT_EQ(s.JshisVersion, 3);
    // A timeout of 5 ms is out of range, so it falls back to 10000.
    EXPECT_EQ(s.TimeoutMs, 10000); // out of range
    EXPECT_TRUE(testsupport::ReadFile(home.File(QStringLiteral("Error.log"))).contains("ReverseGeocoder: not an http or https address"));
    // The query is percent-encoded as UTF-8, and the & and = are escaped too, so the whole text
    // stays one q value.
    EXPECT_EQ(s.SearchRequest(QStringLiteral("東京 &x=1")),
              QStringLiteral("http://search.example/find?q=%E6%9D%B1%E4%BA%AC%20%26x%3D1"));

    // One base address sets all four services at once, each on its own fixed path below the base.
    ASSERT_TRUE(s.UseServices(QStringLiteral("http://127.0.0.1:8080/")));
    EXPECT_EQ(s.SearchUrl, QStringLiteral("http://127.0.0.1:8080/address-search/AddressSearch"));
    EXPECT_EQ(s.ReverseUrl, QStringLiteral("http://127.0.0.1:8080/reverse-geocoder/LonLatToAddress"));
    EXPECT_EQ(s.JshisUrl, QStringLiteral("http://127.0.0.1:8080/map/api/sstrct"));
    EXPECT_EQ(s.TileUrl, QStringLiteral("http://127.0.0.1:8080/xyz/std/{z}/{x}/{y}.png"));
    // A non-http scheme, a missing scheme, a query in the base and an empty text are each refused.
    for (const char* bad : {"file:///etc", "127.0.0.1:80", "http://host/?q=1", ""})
        EXPECT_FALSE(s.UseServices(QString::fromUtf8(bad))) << bad;

    // Written back whole, read back the same.
    ASSERT_TRUE(s.Save(path));
    // A fresh object loads the saved file to show that the changed values, not only the defaults,
    // were written.
    TLocapinSettings again;
    again.Load(path);
    EXPECT_EQ(again.TileUrl, s.TileUrl);
    EXPECT_EQ(again.JshisVersion, 3);
}

} // namespace
