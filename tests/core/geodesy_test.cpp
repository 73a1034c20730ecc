/*
 * Checks the map projection and the Hubeny distance with coordinates written as decimal strings.
 * LatLon2MapCord maps longitude and latitude to a pixel for a magnification and an area size, and
 * Pos2MapCord maps a point relative to a reference point with a scale.
 */
#include "core/geodesy.h"

#include <gtest/gtest.h>

namespace {
// The parse result is dereferenced without a check, so only well-formed literals may be passed
// here.
Currency C(const char* s) { return *Currency::Parse(s); }
}

TEST(Geodesy, ProjectionCentreScaleAndMagnification)
{
    const TPos size{480, 485};
    EXPECT_EQ(LatLon2MapCord(1, size, C("135.6"), C("35.6")), (TPos{240, 242})); // 242.5 rounds to even
    const TPos a = LatLon2MapCord(1, size, C("135.6"), C("35.6"));
    const TPos b = LatLon2MapCord(1, size, C("136.6"), C("35.6"));
    // One degree of longitude is about 17.45 px at magnification 1 and about four times that at
    // magnification 4.
    EXPECT_NEAR(b.X - a.X, 17.45, 0.6);
    const TPos a4 = LatLon2MapCord(4, TPos{1920, 1940}, C("135.6"), C("35.6"));
    const TPos b4 = LatLon2MapCord(4, TPos{1920, 1940}, C("136.6"), C("35.6"));
    EXPECT_NEAR(b4.X - a4.X, 69.8, 0.6);
    // Magnifications 5 and 0 fall outside the accepted range and give X = -1.
    EXPECT_EQ(LatLon2MapCord(5, size, C("135.6"), C("35.6")).X, -1);
    EXPECT_EQ(LatLon2MapCord(0, size, C("135.6"), C("35.6")).X, -1);
    // North is up.
    EXPECT_LT(LatLon2MapCord(1, size, C("135.6"), C("40.0")).Y, 242);
    // A point equal to the reference lands at the centre of the 100 x 100 area.
    EXPECT_EQ(Pos2MapCord(TPosReal{C("139.0"), C("35.0")}, TPos{100, 100}, TPosReal{C("139.0"), C("35.0")}, 24.6), (TPos{50, 50}));
}

TEST(Geodesy, HubenyDistance)
{
    // The result is in kilometres: about 395.5 between these two points, and exactly zero when
    // both points are the same.
    EXPECT_NEAR(GetHubenyDistance(C("139.7"), C("35.6"), C("135.5"), C("34.7")), 395.5, 0.5);
    EXPECT_EQ(GetHubenyDistance(C("139.7"), C("35.6"), C("139.7"), C("35.6")), 0.0);
}
