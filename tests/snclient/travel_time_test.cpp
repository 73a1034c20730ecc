// The JMA2001 travel-time table: reading, grid values, interpolation and its limits.

#include "test_support.h"

#include "core/travel_time.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Loaded once and shared by every test in this file.
const TTravelTimeTable& Shipped()
{
    static const auto table = TTravelTimeTable::Load(SourceDir() + "/data/tjma2001.csv");
    return *table;
}
} // namespace

// The shipped table reaches 700 km deep and 2000 km far; grid points match and points between them
// interpolate.
TEST(TravelTime, ShippedTableGridValuesAndInterpolation)
{
    ASSERT_TRUE(TTravelTimeTable::Load(SourceDir() + "/data/tjma2001.csv"));
    EXPECT_EQ(Shipped().MaxDepth(), 700);
    EXPECT_EQ(Shipped().MaxDistance(), 2000);
    struct Case {
        double depth, distance, p, s;
    };
    // A p of -1 leaves P unchecked for that case; only S is compared.
    const Case cases[] = {
        {0, 0, 0.0, 0.0},
        {0, 2, 0.416, 0.703},          // a grid point
        {0, 1, 0.208, 0.3515},         // half-way along the distance
        {10, 30, -1, 9.404},           // S only: a grid point well inside
        {100, 300, -1, 74.63},
    };
    for (const Case& c : cases) {
        const auto t = Shipped().Times(c.depth, c.distance);
        ASSERT_TRUE(t) << c.depth << " km deep, " << c.distance << " km";
        if (c.p >= 0) {
            EXPECT_NEAR(t->P, c.p, 0.0005) << c.depth << "/" << c.distance;
        }
        EXPECT_NEAR(t->S, c.s, 0.005) << c.depth << "/" << c.distance;
        // P never comes after S.
        EXPECT_LT(t->P, t->S + 1e-9);
    }
    // Between two depths and two distances the value lies between the corners.
    const auto a = *Shipped().Times(50, 200), b = *Shipped().Times(55, 210), mid = *Shipped().Times(52.5, 205);
    EXPECT_GT(mid.S, std::min(a.S, b.S));
    EXPECT_LT(mid.S, std::max(a.S, b.S));
}

// Negative values and values just past either limit give none.
TEST(TravelTime, OutsideTheTableIsNone)
{
    for (auto [depth, distance] : {std::pair{-1.0, 10.0}, {10.0, -0.5}, {700.5, 10.0}, {10.0, 2000.1}})
        EXPECT_FALSE(Shipped().Times(depth, distance)) << depth << "/" << distance;
    // Both limits are inclusive.
    EXPECT_TRUE(Shipped().Times(700, 2000));
}

TEST(TravelTime, BadTablesAreRefusedWithAReason)
{
    struct Case {
        const char* csv;
        const char* reason;
    };
    // Rows read as P, S, depth, distance; every depth needs the same distances, and a bad field
    // names its line.
    const Case cases[] = {
        {"", "fewer than two depths"},
        {"0,0,0,0\n1,2,0,2\n", "fewer than two depths"},
        {"0,0,0,0\n1,2,0,2\n0,0,2,0\n", "does not have every distance"},
        {"0,0,0,0\n1,2,0,2\n0,0,2,0\n1,2,2,4\n", "does not have every distance"},
        {"0,0,0,0\nx,2,0,2\n", "line 2"},
        {"0;0;0;0\n", "line 1"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(TTravelTimeTable::Parse(c.csv, &error)) << c.csv;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.csv << " -> " << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(TTravelTimeTable::Load("/nonexistent/tjma2001.csv", &error));
    EXPECT_TRUE(error.contains("cannot read"));
    // CRLF line ends are accepted too.
    const auto tiny = TTravelTimeTable::Parse("0,0,0,0\r\n1,2,0,2\r\n1,1,2,0\r\n2,3,2,2\r\n");
    ASSERT_TRUE(tiny);
    // Halfway in both depth and distance, P is the mean of the four corners: (0 + 1 + 1 + 2) / 4 =
    // 1.
    EXPECT_NEAR(tiny->Times(1, 1)->P, (0 + 1 + 1 + 2) / 4.0, 1e-12);
}
