/*
 * Tests parsing of the "name,code,prefecture" area list and the lookups made on the globally
 * installed list. ScopedAreaList installs a parsed list for one test and clears it on exit, so
 * other tests run with no list.
 */
#include "core/area_list.h"

#include <gtest/gtest.h>

namespace {
struct ScopedAreaList {
    explicit ScopedAreaList(const QString& text)
    {
        SetAreaCodeList(std::make_shared<const TAreaCodeList>(ParseAreaCodeList(text)));
    }
    ~ScopedAreaList() { SetAreaCodeList(nullptr); }
};
} // namespace

TEST(AreaList, ParsesLinesAndStopsAtTheFirstBadOne)
{
    // Blank lines are skipped and fields are trimmed; parsing stops at "bad line", so the 千葉県北西部
    // line is never read.
    const TAreaCodeList list = ParseAreaCodeList("東京都２３区,350,35\r\n\n 茨城県南部,301,31 \nbad line\n千葉県北西部,340,34\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "東京都２３区");
    EXPECT_EQ(list[0].Code, 350);
    EXPECT_EQ(list[0].PrefCode, 35);
    EXPECT_EQ(list[1].Code, 301);
}

TEST(AreaList, LooksUpNamesAndRegions)
{
    // With no list, or with a blank, non-numeric or unknown code, GetPrefCode falls back to 35.
    EXPECT_EQ(GetPrefCode("301"), 35); // no list yet
    EXPECT_EQ(FindAreaCode("350"), "");
    ScopedAreaList areas("東京都２３区,350,35\n茨城県南部,301,31\n");
    EXPECT_EQ(FindAreaCode("301"), "茨城県南部");
    EXPECT_EQ(FindAreaCode("999"), "");
    EXPECT_EQ(FindAreaCode(""), "");
    EXPECT_EQ(FindAreaCode("abc"), "");
    EXPECT_EQ(GetPrefCode("301"), 31);
    EXPECT_EQ(GetPrefCode("  "), 35);
    EXPECT_EQ(GetPrefCode("abc"), 35);
    EXPECT_EQ(GetPrefCode("999"), 35);
}
