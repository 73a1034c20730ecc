// The area of a point found in the shipped area polygons, and the choice by name.

#include "core/globals.h"
#include "core/place_finder.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The program folder is set to the test binaries' folder first, because the shipped data are
// looked up from it. EXPECT rather than ASSERT is used because the helper returns a value; each
// caller asserts on the result.
std::shared_ptr<const TPlaceFinder> Finder()
{
    SetProgramFolder(testsupport::BinDir());
    auto f = ShippedPlaceFinder();
    EXPECT_TRUE(f) << "the shipped area data could not be read from " << qPrintable(ShippedDataFolder());
    return f;
}

struct TPointCase {
    double Lon, Lat;
    const char* Area;     // nullptr: refused as outside Japan
    const char* Name;
    const char* Prefecture;
    bool Inside;
};

} // namespace

// A point inside an area has a distance of exactly 0. A sea point gets its nearest area with
// Inside false, within kMaxOffshoreKm. Points with no area, including the latitude of 95, give no
// result and a non-empty error.
TEST(PlaceFinder, PointsOnLandOnTheCoastAndOutsideJapan)
{
    const auto finder = Finder();
    ASSERT_TRUE(finder);
    const TPointCase cases[] = {
        {139.6917, 35.6894, "350", "東京都２３区", "東京都", true},
        {141.35, 43.06, "101", "石狩地方中部", "北海道", true},
        {135.50, 34.69, "520", "大阪府北部", "大阪府", true},
        {127.68, 26.21, "801", "沖縄県本島中南部", "沖縄県", true},
        {139.37, 34.75, "355", "伊豆大島", "東京都", true},
        // A sea point off the Boso peninsula: the nearest area, not inside it.
        {140.5, 35.5, "340", "千葉県北東部", "千葉県", false},
        // Far out at sea, on another continent, and nonsense.
        {150.0, 20.0, nullptr, nullptr, nullptr, false},
        {2.35, 48.85, nullptr, nullptr, nullptr, false},
        {139.0, 95.0, nullptr, nullptr, nullptr, false},
    };
    for (const TPointCase& c : cases) {
        // Tags every failure in this pass of the loop with the point's longitude and latitude.
        SCOPED_TRACE(testing::Message() << c.Lon << "," << c.Lat);
        QString error;
        const auto info = finder->Find(c.Lon, c.Lat, &error);
        if (!c.Area) {
            EXPECT_FALSE(info);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(info) << qPrintable(error);
        EXPECT_EQ(info->AreaCode, QString::fromUtf8(c.Area));
        EXPECT_EQ(info->AreaName, QString::fromUtf8(c.Name));
        EXPECT_EQ(info->Prefecture, QString::fromUtf8(c.Prefecture));
        EXPECT_EQ(info->Inside, c.Inside);
        EXPECT_EQ(info->Inside, info->DistanceKm == 0);
        EXPECT_LE(info->DistanceKm, TPlaceFinder::kMaxOffshoreKm);
        EXPECT_GT(info->PrefCode, 0);
    }
}

// Checks the data as a round trip: for each of the 47 prefectures, every municipality's area point
// must be found again by Find in that same area and prefecture. Municipality names carry no
// prefecture prefix, and unknown names and codes give empty results.
TEST(PlaceFinder, EveryMunicipalityLeadsToAPointOfItsOwnArea)
{
    const auto finder = Finder();
    ASSERT_TRUE(finder);
    ASSERT_EQ(finder->Prefectures().size(), 47);
    EXPECT_EQ(finder->Prefectures().front(), QStringLiteral("北海道"));
    EXPECT_EQ(finder->Prefectures().back(), QStringLiteral("沖縄県"));
    int municipalities = 0;
    for (const QString& pref : finder->Prefectures()) {
        const auto list = finder->Municipalities(pref);
        EXPECT_FALSE(list.empty()) << qPrintable(pref);
        municipalities += int(list.size());
        for (const TMunicipality& m : list) {
            ASSERT_FALSE(m.Name.startsWith(pref)) << qPrintable(m.Name);
            const auto point = finder->AreaPoint(m.AreaCode);
            ASSERT_TRUE(point) << qPrintable(m.AreaCode);
            QString error;
            const auto info = finder->Find(point->Lon, point->Lat, &error);
            ASSERT_TRUE(info) << qPrintable(error);
            EXPECT_EQ(info->AreaCode, m.AreaCode) << qPrintable(pref + m.Name);
            EXPECT_EQ(info->Prefecture, pref) << qPrintable(m.Name);
        }
    }
    // The total over all prefectures must exceed 1800 municipalities.
    EXPECT_GT(municipalities, 1800);
    EXPECT_TRUE(finder->Municipalities(QStringLiteral("どこか県")).empty());
    EXPECT_FALSE(finder->AreaPoint(QStringLiteral("999")));
}

TEST(PlaceFinder, MissingDataIsAnErrorNotACrash)
{
    QTemporaryDir empty;
    TPlaceFinder f;
    QString error;
    // Loading from an empty folder returns false, and the error names the polygon file that is
    // missing.
    EXPECT_FALSE(f.Load(empty.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("AreaPolygons.geojson"))) << qPrintable(error);
}

// The installed layout: the programs in <prefix>/bin (or <prefix>/lib/seismora without a
// data link beside them) and the data in <prefix>/share/seismora/data.
TEST(ShippedData, FoundBesideTheProgramsAndInTheInstalledLocation)
{
    QTemporaryDir prefix;
    const QString data = prefix.path() + QStringLiteral("/share/seismora/data");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(prefix.path() + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix.path() + QStringLiteral("/lib/seismora")));
    // The program folder is global and is used by the other tests, so it is saved here and
    // restored at the end.
    const QString old = ProgramFolder();
    SetProgramFolder(prefix.path() + QStringLiteral("/bin"));
    // From <prefix>/bin the data path is the installed data folder joined with the file name.
    EXPECT_EQ(ShippedDataPath(QStringLiteral("AreaCode.txt")), data + QStringLiteral("/AreaCode.txt"));
    SetProgramFolder(prefix.path() + QStringLiteral("/lib/seismora"));
    EXPECT_EQ(ShippedDataFolder(), data);
    // Data beside the programs (the build folder) come first.
    ASSERT_TRUE(QDir().mkpath(prefix.path() + QStringLiteral("/lib/seismora/data")));
    // As soon as lib/seismora/data exists, it is chosen over the share folder.
    EXPECT_EQ(ShippedDataFolder(), prefix.path() + QStringLiteral("/lib/seismora/data"));
    SetProgramFolder(old);
}
