/*
 * Tests the check of the user's place and the sorting of stations by distance, both through the
 * global user place. SetPlace stores a place with area 301 and prefecture 31, and each case reads
 * the place back with UserPlace. The tests set the global area-code list and user place themselves
 * and restore the defaults at the end.
 */
#include "core/area_list.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "error_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
using testsupport::C;

// Coordinates arrive as text and go through C, like every position in these tests.
void SetPlace(const char* lon, const char* lat, const QString& area = QStringLiteral("301"))
{
    TUserPlace place;
    place.Pos = TPosReal{C(lon), C(lat)};
    place.AreaCode = area;
    place.PrefCode = 31;
    SetUserPlace(place);
}

struct PlaceCase {
    const char* Lon;
    const char* Lat;
    bool Kept;
    bool Logged;
};
} // namespace

TEST(CheckCurrentPlace, KeepsNearbyPlacesAndResetsOthers)
{
    // The list must hold area 350 with prefecture 35, because a reset place is expected to take
    // those values.
    SetAreaCodeList(std::make_shared<const TAreaCodeList>(ParseAreaCodeList("東京都２３区,350,35\n茨城県南部,301,31\n")));
    // A zero longitude or latitude counts as unset and is reset without a log entry. By the
    // distances noted, the limit for keeping a place falls between about 1952 and 2042 km; beyond
    // it the place is reset and the reset is logged.
    const PlaceCase cases[] = {
        {"0", "0", false, false},          // not set: default without a complaint
        {"139.0", "0", false, false},
        {"0", "35.0", false, false},
        {"100.0", "35.0", false, true},    // far outside Japan
        {"135.5", "34.7", true, false},    // Osaka
        {"127.68", "26.21", true, false},  // Naha, about 1550 km away
        {"124.15", "24.34", true, false},  // about 1952 km away
        {"122.9", "24.4", false, true},    // about 2042 km away
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.Lon) + "," + c.Lat);
        ErrorLogCapture log;
        SetPlace(c.Lon, c.Lat);
        CheckCurrentPlace();
        const TUserPlace p = UserPlace();
        if (c.Kept) {
            EXPECT_EQ(p.Pos, (TPosReal{C(c.Lon), C(c.Lat)}));
            EXPECT_EQ(p.AreaCode, "301");
        } else {
            // A reset place is 139.6917E, 35.6894N with area 350 and prefecture 35.
            EXPECT_EQ(p.Pos, (TPosReal{C("139.6917"), C("35.6894")}));
            EXPECT_EQ(p.AreaCode, "350");
            EXPECT_EQ(p.PrefCode, 35);
        }
        EXPECT_EQ(log.Text().contains(QStringLiteral("現在地異常")), c.Logged);
    }
    SetAreaCodeList(nullptr);
    SetUserPlace(TUserPlace{});
}

TEST(NearestKansokuten, SortsStationsByDistanceFromTheUser)
{
    auto station = [](const char* name, const char* lon, const char* lat) {
        TKyoshinRec r;
        r.Name = QString::fromUtf8(name);
        r.LonLat = TPosReal{C(lon), C(lat)};
        return r;
    };
    std::vector<TKyoshinRec> list = {station("Osaka", "135.5", "34.7"), station("Sapporo", "141.35", "43.06"),
                                     station("Tokyo", "139.7", "35.6"), station("Chiba", "140.1", "35.6")};
    SetPlace("0", "0");
    // With the place unset, the call returns false and leaves the order and Distance as they were.
    EXPECT_FALSE(NearestKansokuten(list));
    EXPECT_EQ(list[0].Name, "Osaka");
    EXPECT_EQ(list[0].Distance, 0.0);

    SetPlace("139.7", "35.6");
    std::vector<TKyoshinRec> none;
    // An empty list also returns false.
    EXPECT_FALSE(NearestKansokuten(none));
    ASSERT_TRUE(NearestKansokuten(list));
    const char* order[] = {"Tokyo", "Chiba", "Osaka", "Sapporo"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[i].Name, order[i]);
    EXPECT_EQ(list[0].Distance, 0.0);
    // Osaka comes out about 395.5 km from 139.7E, 35.6N, the same figure the CLI distance test
    // expects.
    EXPECT_NEAR(list[2].Distance, 395.5, 0.5);

    // The pointer overload reorders the pointers, not the records. Here it is given Sapporo and
    // Tokyo in that order and must put Tokyo first.
    std::vector<TKyoshinRec*> pointers = {&list[3], &list[0]};
    ASSERT_TRUE(NearestKansokuten(pointers));
    EXPECT_EQ(pointers[0]->Name, "Tokyo");
    SetUserPlace(TUserPlace{});
}
