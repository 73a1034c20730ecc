// The colour bar: colour -> scale and scale -> colour.

#include "monitor/scale_palette.h"

#include <gtest/gtest.h>

// Table entries hold red in the low byte and blue in the high byte. 0xD20400 is therefore R 00, G
// 04, B D2, which GetColor and GetItem both report in that order.
TEST(ScalePalette, TableIsStoredRedInTheLowByte)
{
    EXPECT_EQ(ScaleColorTable[0], 0xD20400u);
    EXPECT_EQ(TScalePalette::GetColor(0), qRgb(0x00, 0x04, 0xD2));
    EXPECT_EQ(TScalePalette::GetColor(30), qRgb(0x48, 0xFA, 0x33));
    EXPECT_EQ(TScalePalette::GetColor(99), qRgb(0x99, 0x00, 0x00));
    TScalePalette p;
    ASSERT_EQ(p.Count(), 100);
    const TColorRec* e = p.GetItem(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->R, 0x00);
    EXPECT_EQ(e->G, 0x04);
    EXPECT_EQ(e->B, 0xD2);
}

// Each of the 100 entries carries its own position as its scale. Its own colour is the nearest
// colour to itself, so no two entries share a colour.
TEST(ScalePalette, EveryTableColourMapsToItsOwnScale)
{
    TScalePalette p;
    for (int i = 0; i < p.Count(); ++i) {
        const TColorRec* e = p.GetItem(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Scale, i);
        EXPECT_EQ(e->RGB, TScalePalette::GetColor(i));
        EXPECT_EQ(p.GetScaleOfNearestColor(e->R, e->G, e->B), i) << "entry " << i;
    }
}

// Exact greys from black to white get NoScale instead of the nearest bar colour.
TEST(ScalePalette, GreysHaveNoReading)
{
    TScalePalette p;
    for (int v : {0, 1, 128, 200, 255})
        EXPECT_EQ(p.GetScaleOfNearestColor(uint8_t(v), uint8_t(v), uint8_t(v)), NoScale) << v;
}

// The midpoint exists as a colour only when all three channel sums are even. It is skipped when
// some third entry is nearer. At least ten ties must actually be checked for the rule to be
// tested.
TEST(ScalePalette, HalfWayColoursGoToTheLowerScale)
{
    // Where two neighbours differ by even amounts the mid-point is a colour; it is equally
    // far from both, and the lower scale wins.
    TScalePalette p;
    int checked = 0;
    for (int i = 0; i + 1 < p.Count(); ++i) {
        const TColorRec& a = *p.GetItem(i);
        const TColorRec& b = *p.GetItem(i + 1);
        if ((a.R + b.R) % 2 || (a.G + b.G) % 2 || (a.B + b.B) % 2)
            continue;
        const uint8_t r = uint8_t((a.R + b.R) / 2), g = uint8_t((a.G + b.G) / 2), bl = uint8_t((a.B + b.B) / 2);
        // Only mid-points that no third entry beats say something about ties.
        const uint8_t got = p.GetScaleOfNearestColor(r, g, bl);
        if (got != i && got != i + 1)
            continue;
        EXPECT_EQ(got, i) << "between " << i << " and " << i + 1;
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

TEST(ScalePalette, FarColoursStillGetAScale)
{
    TScalePalette p;
    EXPECT_EQ(p.GetScaleOfNearestColor(255, 0, 0), 88); // F50700: 10² + 7²
    EXPECT_EQ(p.GetScaleOfNearestColor(0, 0, 255), 3);  // 001BDE: 27² + 33², nearer than 0046FB
    // Any colour that is not an exact grey gets some bar scale, however far it is from the bar.
    EXPECT_LT(p.GetScaleOfNearestColor(10, 20, 30), 100);
}

// GetColor outside 0–99 gives white. GetItem outside 0–99 gives nullptr, and 99 is the last valid
// item.
TEST(ScalePalette, ColourAndItemOutsideTheBar)
{
    TScalePalette p;
    for (int v : {-1, 100, 255})
        EXPECT_EQ(TScalePalette::GetColor(v), qRgb(255, 255, 255)) << v;
    EXPECT_EQ(p.GetItem(-1), nullptr);
    EXPECT_EQ(p.GetItem(100), nullptr);
    EXPECT_NE(p.GetItem(99), nullptr);
}

// After Reset the table is rebuilt with 100 entries, and entry 0's colour still maps to scale 0.
TEST(ScalePalette, ResetReloadsTheSameTable)
{
    TScalePalette p;
    p.Reset();
    EXPECT_EQ(p.Count(), 100);
    EXPECT_EQ(p.GetScaleOfNearestColor(0x00, 0x04, 0xD2), 0);
}

// TColorTableScales looks up each table index's scale once. Reset is given 200 colours, so only
// the first 200 are valid. Entry 5 is replaced by a grey to check that NoScale carries through.
// Indices 200 and −1 fall outside and give NoScale.
TEST(ScalePalette, PictureTableGivesTheSameScalesAsThePerPixelSearch)
{
    TScalePalette p;
    std::vector<QRgb> colors;
    for (int i = 0; i < 256; ++i)
        colors.push_back(qRgb((i * 37) & 255, (i * 91 + 13) & 255, (i * 53 + 7) & 255));
    colors[5] = qRgb(9, 9, 9);
    TColorTableScales scales(p);
    scales.Reset(colors.data(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(scales.Scale(i), p.GetScaleOfNearestColor(colors[std::size_t(i)])) << i;
    EXPECT_EQ(scales.Scale(5), NoScale);
    EXPECT_EQ(scales.Scale(200), NoScale); // beyond the table
    EXPECT_EQ(scales.Scale(-1), NoScale);
}
