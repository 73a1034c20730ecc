/*
 * Checks the date-time helpers, where a TDateTime counts fractional days from 1899-12-30. The
 * tests cover encoding and decoding, format patterns, conversion between Japan wall time and Unix
 * seconds, the clock-offset correction, countdown helpers and strict 14-digit second stamps. Tests
 * that read the current time pin it with FixedNow, which also clears the clock offset when the
 * test ends.
 */
#include "core/datetime.h"
#include "core/wall_time.h"
#include "fixed_now.h"

#include <gtest/gtest.h>

TEST(DateTime, EncodesDaysSince1899AndRoundTripsMilliseconds)
{
    // Day zero of the count, so any date's value is its distance in days from this one.
    EXPECT_DOUBLE_EQ(At(1899, 12, 30), 0.0);
    // The Unix epoch must land exactly on the kUnixEpochDays constant, which the Unix-second
    // conversions depend on.
    EXPECT_DOUBLE_EQ(At(1970, 1, 1), kUnixEpochDays);
    const TDateTime t = At(2011, 3, 11, 14, 46, 16, 999);
    // Each field comes back unchanged, including the 999 ms that rounding errors in fractional
    // days could disturb.
    EXPECT_EQ(DecodeDateTime(t), (DateTimeParts{2011, 3, 11, 14, 46, 16, 999}));
    // A value just below a whole second must not be truncated to the second before.
    EXPECT_EQ(DecodeDateTime(At(2011, 3, 11, 14, 46, 17) - 1e-12).second, 17);
    // Only the false results are checked here; what bad holds afterwards is not part of the test.
    TDateTime bad = 0;
    // 2011 is not a leap year, so February 29 is rejected, as are month 13 and hour 24 below.
    EXPECT_FALSE(TryEncodeDateTime({2011, 2, 29, 0, 0, 0, 0}, bad));
    EXPECT_FALSE(TryEncodeDateTime({2011, 13, 1, 0, 0, 0, 0}, bad));
    EXPECT_FALSE(TryEncodeDateTime({2011, 1, 1, 24, 0, 0, 0}, bad));
}

TEST(DateTime, FormatsDelphiPatterns)
{
    const TDateTime t = At(2011, 3, 11, 4, 6, 7, 89);
    // zzz pads to three digits, so 89 ms becomes "089"; mm after yyyy is the month, and nn is the
    // minute.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", t), "2011/03/11 04:06:07.089");
    // A character that is not a pattern letter, here the trailing dash, is copied as it stands.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss-", t), "2011/03/11 04:06:07-");
    // yy gives the last two digits, 2011 → "11", and the quoted 'T' is copied literally.
    EXPECT_EQ(FormatDateTime("yymmdd'T'hhnnss", t), "110311T040607");
}

TEST(DateTime, JapanWallClockIsUtcPlusNineWhateverTheZone)
{
    // Whatever the local zone, JST wall time read as Unix seconds should run 9 h ahead of
    // time(nullptr); the 2 s tolerance covers the gap between the two reads.
    const int64_t before = DateTimeToUnixWall(JstNow());
    const int64_t utc = std::time(nullptr);
    EXPECT_NEAR(double(before - utc), 9 * 3600.0, 2.0);
    // The conversion applies no zone shift: the wall time 1970-01-01 00:00:01 gives exactly 1, and
    // the reverse conversion below gives it back.
    EXPECT_EQ(DateTimeToUnixWall(At(1970, 1, 1, 0, 0, 1)), 1);
    EXPECT_DOUBLE_EQ(UnixWallToDateTime(1), At(1970, 1, 1, 0, 0, 1));
}

TEST(DateTime, CorrectedNowSubtractsTheClockOffset)
{
    const TDateTime base = At(2020, 1, 1, 12, 0, 0);
    FixedNow now(base);
    // With no offset set, CorrectedNow equals the pinned Now.
    EXPECT_DOUBLE_EQ(CorrectedNow(), base);
    // The offset is subtracted, so 12:00:00.000 minus 1.5 s decodes as 11:59:58.500.
    SetClockOffset(MSecsToDateTime(1500));
    EXPECT_EQ(DecodeDateTime(CorrectedNow()), (DateTimeParts{2020, 1, 1, 11, 59, 58, 500}));
}

TEST(DateTime, TimeHelpers)
{
    const TDateTime base = At(2020, 1, 1, 12, 0, 0);
    FixedNow now(base);
    // The text truncates, so 75.8 s left shows as "75"; targets in the past or exactly now show
    // "0".
    EXPECT_EQ(GetYuyoJikan(AddSec(75.8, base)), "75");
    EXPECT_EQ(GetYuyoJikan(base - MSecsToDateTime(10)), "0");
    EXPECT_EQ(GetYuyoJikan(base), "0");
    // SecondsLeft stops at zero for past targets, while SecondsTo keeps the sign, here -2.5.
    EXPECT_DOUBLE_EQ(SecondsLeft(AddSec(75.8, base)), 75.8);
    EXPECT_DOUBLE_EQ(SecondsLeft(base - MSecsToDateTime(2500)), 0.0);
    EXPECT_DOUBLE_EQ(SecondsTo(base - MSecsToDateTime(2500)), -2.5);
    // 61.25 s carries into the minute and leaves 250 ms: 12:01:01.250.
    EXPECT_EQ(DecodeDateTime(AddSec(61.25, base)), (DateTimeParts{2020, 1, 1, 12, 1, 1, 250}));
    // Even a single millisecond survives the trip through fractional days.
    EXPECT_EQ(DecodeDateTime(AddSec(0.001, base)).msec, 1);
    EXPECT_EQ(AddSec(3600, base), 0.0); // beyond a time of day: logged, zero
}

TEST(DateTime, SecondStamps)
{
    // Digits are read as yyyymmddhhnnss; 2024 is a leap year, so February 29 is accepted below.
    EXPECT_EQ(ParseSecondStamp(u"20110311144640"), At(2011, 3, 11, 14, 46, 40));
    EXPECT_EQ(ParseSecondStamp(u"20240229235959"), At(2024, 2, 29, 23, 59, 59));
    // The rejected stamps are: empty, 13 digits, 15 digits, a non-digit, a leading space, February
    // 30, month 13, hour 24 and minute 60.
    for (const char16_t* bad : {u"", u"2011031114464", u"201103111446400", u"2011031114464x", u" 0110311144640",
                                u"20110230120000", u"20111301120000", u"20110311246000", u"20110311126000"})
        EXPECT_FALSE(ParseSecondStamp(bad)) << QString::fromUtf16(bad).toStdString();
}
