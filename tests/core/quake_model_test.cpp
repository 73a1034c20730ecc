// The earthquake model shared by the program and the stand-ins: attenuation, intensity and the client's calculation.

#include "test_support.h"

#include "core/quake_model.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace quake_model;

TEST(QuakeModel, RelationsAtKnownPoints)
{
    // MjToMw maps Mj 7.0 to 6.829.
    EXPECT_NEAR(MjToMw(7.0), 6.829, 1e-12);
    EXPECT_NEAR(FaultLengthKm(7.0), 44.67, 0.01);            // 10^(3.5 - 1.85)
    // The hypocentral distance sqrt(10² + 100²) = 100.499 km, less half the 44.67 km fault length
    // (22.334 km).
    EXPECT_NEAR(FaultDistanceKm(7.0, 10, 100), 100.499 - 22.334, 0.01);
    // At 5 km from the epicentre the result would be negative, so the 3 km floor applies.
    EXPECT_EQ(FaultDistanceKm(7.0, 10, 5), 3.0);              // never below 3 km
    // Si & Midorikawa at Mw 6, D 10 km, X 20 km: 0.58*6 + 0.038 - 1.29 - log10(20 + 0.0028e3) - 0.04
    EXPECT_NEAR(std::log10(BedrockPgv(6, 10, 20)), 3.48 + 0.038 - 1.29 - std::log10(22.8) - 0.04, 1e-9);
    // One decade of PGV adds 1.72 to the intensity: PGV 1 gives 2.68 and PGV 10 gives 4.40. The
    // value is clamped to 0 for zero or tiny PGV and to 7 for huge PGV.
    EXPECT_NEAR(PgvToIntensity(1), 2.68, 1e-12);
    EXPECT_NEAR(PgvToIntensity(10), 4.40, 1e-12);
    EXPECT_EQ(PgvToIntensity(0), 0);
    EXPECT_EQ(PgvToIntensity(1e-6), 0);
    EXPECT_EQ(PgvToIntensity(1e6), 7);
}

TEST(QuakeModel, IntensityIsPlausibleAndFallsWithDistance)
{
    // Each case gives a source, a distance in km and the closed range the estimated intensity must
    // fall in.
    struct Case {
        TQuakeSource q;
        double km, low, high;
    };
    const Case cases[] = {
        {{0, 0, 10, 7.0}, 10, 5.5, 7.0},   // close to a large shallow event: 6-ish
        {{0, 0, 10, 7.0}, 100, 3.5, 5.0},
        {{0, 0, 50, 6.1}, 250, 1.5, 3.5},  // 2017-02-28 felt about 2-3 in Tokyo
        {{0, 0, 10, 4.0}, 300, 0.0, 0.5},
        {{0, 0, 10, 9.1}, 20, 6.0, 7.0},   // saturates, stays within the scale
    };
    for (const Case& c : cases) {
        const double i = EstimateIntensity(c.q, c.km);
        EXPECT_GE(i, c.low) << c.q.Magnitude << " at " << c.km;
        EXPECT_LE(i, c.high) << c.q.Magnitude << " at " << c.km;
    }
    // Starting above the scale's maximum of 7 lets the first distance pass; each later distance
    // must then give no more than the one before.
    double previous = 8;
    for (double km : {0.0, 20.0, 50.0, 100.0, 200.0, 400.0}) {
        const double i = EstimateIntensity({0, 0, 30, 6.5}, km);
        EXPECT_LE(i, previous) << km;
        previous = i;
    }
    // At the same source and distance, a larger third argument must give a higher intensity.
    EXPECT_GT(EstimateIntensity({0, 0, 30, 6.5}, 100, 3.0), EstimateIntensity({0, 0, 30, 6.5}, 100, 1.0));
}

TEST(QuakeModel, ClientCalculationResults)
{
    // The travel-time table is read from the source tree's data folder; an empty result means it
    // could not be loaded.
    const auto table = TTravelTimeTable::Load(SourceDir() + "/data/tjma2001.csv");
    ASSERT_TRUE(table);
    const double tokyoLon = 139.6917, tokyoLat = 35.6894;
    struct Case {
        TQuakeSource q;
        QString result;
    };
    // One case gives a normal result, one is beyond the distance limit, one is deeper than the
    // table covers and one has no magnitude.
    const Case cases[] = {
        {{38.1, 142.9, 10, 7.6}, kCalcNormal},
        {{43.0, 144.7, 110, 3.9}, kCalcDistanceOut}, // about 900 km
        {{35.5, 139.8, 750, 6.0}, kCalcRangeOut},    // deeper than the table
        {{35.5, 139.8, 10, 0}, kCalcRangeOut},       // no magnitude
    };
    for (const Case& c : cases) {
        const TPlaceEstimate e = EstimateForPlace(c.q, tokyoLon, tokyoLat, *table);
        EXPECT_EQ(e.CalcResult, c.result) << c.q.Lat << "/" << c.q.Lon;
        // Any result other than normal leaves the intensity and both wave times at zero.
        if (c.result != kCalcNormal) {
            EXPECT_TRUE(e.Intensity == 0 && e.PSeconds == 0 && e.SSeconds == 0);
        }
    }
    const TPlaceEstimate e = EstimateForPlace({38.1, 142.9, 10, 7.6}, tokyoLon, tokyoLat, *table);
    EXPECT_NEAR(e.EpicentralKm, 391.5, 2); // Tokyo to 38.1N 142.9E
    // The S time is the table's value at depth 10 km and the computed epicentral distance, with no
    // further adjustment.
    EXPECT_NEAR(e.SSeconds, table->Times(10, e.EpicentralKm)->S, 1e-9);
    EXPECT_GT(e.SSeconds, e.PSeconds);
    EXPECT_GT(e.Intensity, 1.5);
    EXPECT_LT(e.Intensity, 4.5);
}
