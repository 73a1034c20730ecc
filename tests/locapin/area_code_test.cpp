// The address-to-area lookup over the shipped tables and over small tables that show its
// rules (longest common beginning, first of equals, early stop), and the area polygons.

#include "locapin/area_code.h"
#include "locapin/area_polygons.h"
#include "core/globals.h"
#include "locapin/locapin_engine.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* address;
    const char* code;
    const char* name;
    const char* pref;
    const char* city;
};

class ShippedAreaCode : public ::testing::TestWithParam<AddressCase> {
protected:
    static void SetUpTestSuite() { s_area = new TAreaCode(TAreaCode::LoadShipped()); }
    static void TearDownTestSuite()
    {
        delete s_area;
        s_area = nullptr;
    }
    static TAreaCode* s_area;
};
TAreaCode* ShippedAreaCode::s_area = nullptr;

TEST_P(ShippedAreaCode, FindsAreaPrefectureAndMunicipality)
{
    const AddressCase& c = GetParam();
    ASSERT_FALSE(s_area->Empty());
    TAreaCode area = *s_area;
    area.SetAddress(QString::fromUtf8(c.address));
    EXPECT_EQ(area.AreaCode(), QString::fromUtf8(c.code));
    EXPECT_EQ(area.AreaName(), QString::fromUtf8(c.name));
    EXPECT_EQ(area.PrefName(), QString::fromUtf8(c.pref));
    EXPECT_EQ(area.CityName(), QString::fromUtf8(c.city));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ShippedAreaCode,
    ::testing::Values(
        AddressCase{"東京都千代田区千代田1-1", "350", "東京都２３区", "東京都", "千代田区"},
        AddressCase{"  愛知県安城市桜町18-23 ", "451", "愛知県西部", "愛知県", "安城市"},
        // 京都府 is a prefecture by itself: no split at a 県 further on.
        AddressCase{"京都府京都市中京区寺町通御池上る", "511", "京都府南部", "京都府", "京都市中京区"},
        AddressCase{"北海道札幌市中央区北1条西2丁目", "101", "石狩地方中部", "北海道", "札幌市中央区"},
        AddressCase{"大阪府大阪市北区梅田", "520", "大阪府北部", "大阪府", "大阪市北区"},
        // Only the prefecture in common: the first Tokyo record wins.
        AddressCase{"東京都どこか", "352", "東京都多摩西部", "東京都", "あきる野市"},
        // Nothing in common.
        AddressCase{"Paris, France", "", "", "", ""}));

TEST(AreaCode, BlankAddressChangesNothing)
{
    TAreaCode area({{QStringLiteral("甲県乙市"), QStringLiteral("100")}}, {TAreaCodeRec{100, QStringLiteral("甲地方"), 10}});
    area.SetAddress(QStringLiteral("甲県乙市一丁目"));
    ASSERT_EQ(area.AreaCode(), QStringLiteral("100"));
    area.SetAddress(QStringLiteral("   "));
    EXPECT_EQ(area.AreaCode(), QStringLiteral("100"));
    EXPECT_EQ(area.AreaName(), QStringLiteral("甲地方"));
}

TEST(AreaCode, LongestBeginningFirstOfEqualsAndEarlyStop)
{
    // The area name is the last area record of the code.
    const TAreaCodeList areas{TAreaCodeRec{1, QStringLiteral("一"), 0}, TAreaCodeRec{2, QStringLiteral("二"), 0},
                              TAreaCodeRec{2, QStringLiteral("二の二"), 0}, TAreaCodeRec{4, QStringLiteral("四"), 0}};
    TAreaCode area(ParseCityList(QStringLiteral("甲県乙市,1\n\n  甲県丙市,2,extra  \n丁県戊市,3\n甲県丙市北区,4\nbroken line\n")), areas);
    area.SetAddress(QStringLiteral("甲県丙市北区1"));
    // 甲県丙市 is the best before 丁県 stops the search: the later, longer record is not seen.
    EXPECT_EQ(area.AreaCode(), QStringLiteral("2"));
    EXPECT_EQ(area.AreaName(), QStringLiteral("二の二"));
    EXPECT_EQ(area.PrefName(), QStringLiteral("甲県"));
    EXPECT_EQ(area.CityName(), QStringLiteral("丙市"));
    // Equals: 甲県乙市 and 甲県丙市 share three characters with 甲県X; the first wins.
    area.SetAddress(QStringLiteral("甲県X"));
    EXPECT_EQ(area.AreaCode(), QStringLiteral("1"));
    // No 県 and none of the four: no prefecture, the whole name is the municipality.
    QString pref, city;
    TAreaCode::SplitCity(QStringLiteral("どこか市"), pref, city);
    EXPECT_EQ(pref, QString());
    EXPECT_EQ(city, QStringLiteral("どこか市"));
}

TEST(AreaCode, ShippedNamesSharingABeginningStandTogether)
{
    // The lookup stops early; that is only right when every group of names that share a
    // beginning stands together, as in code-point order.
    QFile f(ShippedDataPath(QStringLiteral("locapin/AreaName.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::vector<TCityRec> cities = ParseCityList(QString::fromUtf8(f.readAll()));
    ASSERT_GT(cities.size(), 1800u);
    for (std::size_t i = 1; i < cities.size(); ++i)
        ASSERT_LE(cities[i - 1].City.toUtf8(), cities[i].City.toUtf8()) << i;
}

TEST(AreaCode, MunicipalityNamesByCode)
{
    const QHash<QString, QString> names = LoadMunicipalityNames();
    EXPECT_EQ(names.value(QStringLiteral("13101")), QStringLiteral("東京都千代田区"));
    EXPECT_EQ(names.value(QStringLiteral("01101")), QStringLiteral("北海道札幌市中央区"));
    EXPECT_EQ(names.value(QStringLiteral("23212")), QStringLiteral("愛知県安城市"));
    // Parts of a municipality that the warnings treat apart are not names of a code.
    for (const QString& name : names)
        EXPECT_FALSE(name.contains(QStringLiteral("気象庁"))) << qPrintable(name);
}

struct PointCase {
    double lat, lon;
    const char* code; // "" for none
    bool inside;
};

TEST(AreaPolygons, InsideCoastAndSea)
{
    TAreaPolygons polygons;
    ASSERT_TRUE(polygons.LoadShipped());
    const PointCase cases[] = {
        {35.6894, 139.6917, "350", true},  // Shinjuku: inside 東京都２３区
        {34.9589, 137.0803, "451", true},  // Anjo
        {43.0621, 141.3544, "101", true},  // Sapporo
        {35.72, 140.95, "340", false},     // just off Choshi: the nearest, 千葉県北東部
        {35.45, 140.60, "340", false},     // off the Kujukuri coast
        {30.0, 145.0, "", false},          // the open Pacific: none
        {20.0, 122.0, "", false},
    };
    for (const PointCase& c : cases) {
        double km = -1;
        const QString code = polygons.AreaAt(c.lat, c.lon, &km);
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.lat << "," << c.lon;
        if (!code.isEmpty()) {
            if (c.inside)
                EXPECT_EQ(km, 0) << c.lat << "," << c.lon;
            else
                EXPECT_GT(km, 0) << c.lat << "," << c.lon;
            EXPECT_LE(km, TAreaPolygons::kMaxSeaKm);
        }
    }
}

} // namespace
