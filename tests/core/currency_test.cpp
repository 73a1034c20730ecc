/*
 * Tests the fixed-point decimal type, which keeps four decimal places as an int64 raw value (38.1
 * is 381000). It covers rounding on parse, formatting, the range limits, and the strict float
 * parser that rejects non-finite and out-of-range text.
 */
#include "core/currency.h"
#include "core/text.h"

#include <gtest/gtest.h>

TEST(Currency, ParsesExactDecimalsAndRoundsToTheFourthPlace)
{
    struct Case { const char* text; int64_t raw; };
    // The fifth decimal rounds half away from zero: "0.00005" gives raw 1, "-0.00005" gives -1,
    // and "1.99999" gives 20000.
    const Case cases[] = {
        {"38.1", 381000}, {"142.9", 1429000}, {"0", 0}, {"-0.00005", -1}, {"0.00005", 1},
        {"0.00004", 0}, {" 10 ", 100000}, {"+3.25", 32500}, {".5", 5000}, {"7.", 70000},
        {"139.6917", 1396917}, {"1.99999", 20000},
    };
    for (const Case& c : cases) {
        const auto v = Currency::Parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->Raw(), c.raw) << c.text;
    }
    for (const char* bad : {"", "abc", "1.2.3", "1e3", "--1", "12a", ".", "１２"})
        EXPECT_FALSE(Currency::Parse(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(Currency, FormatsOnTheFixedPointValue)
{
    EXPECT_EQ(Currency::Parse("38.1")->Format(1, 2), "38.1");
    EXPECT_EQ(Currency::Parse("142.95")->Format(1, 3), "143.0");
    EXPECT_EQ(Currency::Parse("6.65")->Format(1), "6.7"); // a binary float would print 6.6 or 6.7 by luck
    EXPECT_EQ(Currency::Parse("-6.65")->Format(1), "-6.7");
    // The second argument pads the text on the left to that width.
    EXPECT_EQ(Currency::Parse("5")->Format(1, 5), "  5.0");
    EXPECT_EQ(Currency::Parse("10")->Trunc(), 10);
    EXPECT_EQ(Currency::Parse("-10.9")->Trunc(), -10);
    EXPECT_EQ(Currency::Parse("38.1000")->ToString(), "38.1");
    EXPECT_EQ(Currency::Parse("-0.0001")->ToString(), "-0.0001");
    EXPECT_EQ(Currency::FromInt(381).DivInt(10).ToString(), "38.1");
    // 0.1 + 0.2 is 0.30000000000000004 as a double, and it rounds to raw 3000.
    EXPECT_EQ(Currency::FromDouble(0.1 + 0.2).Raw(), 3000);
}

TEST(Currency, BeyondTheRangeIsNotANumberNeverAWrappedOne)
{
    // The largest value the type holds is 922337203685477.5807.
    EXPECT_EQ(Currency::Parse("922337203685477.5807")->Raw(), INT64_MAX);
    // The negative limit mirrors the positive one rather than reaching INT64_MIN.
    EXPECT_EQ(Currency::Parse("-922337203685477.5807")->Raw(), -INT64_MAX);
    // The last case has a fifth decimal that would round past the largest raw value, so it is
    // rejected like the others.
    for (const char* big : {"999999999999999", "-999999999999999", "922337203685477.5808", "922337203685478",
                            "99999999999999999999999", "922337203685477.58075"})
        EXPECT_FALSE(Currency::Parse(QString::fromLatin1(big)).has_value()) << big;
    // ParseOrZero turns an out-of-range value into zero.
    EXPECT_EQ(Currency::ParseOrZero("999999999999999").Raw(), 0);
}

TEST(Numbers, NonFiniteValuesAreNotNumbers)
{
    for (const char* bad : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "+inf", "1e999", "-1e999"})
        EXPECT_FALSE(StrToFloatStrict(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(StrToFloatStrict(" 2.5 "), 2.5);
    EXPECT_EQ(StrToFloatStrict("-3e2"), -300.0);
    EXPECT_EQ(StrToFloatStrict("1e-400"), std::nullopt); // underflow is a range error too
}
