// TTimerEx polled against a pinned CorrectedNow.

#include "core/timer_ex.h"

#include <gtest/gtest.h>

namespace {

class TimerExTest : public ::testing::Test {
protected:
    // Each test starts with the clock pinned at kStart, and TearDown unpins it so later tests see
    // the real clock again.
    void SetUp() override { At(0); }
    void TearDown() override { ClearFixedNowForTesting(); }
    // Pins the clock at start + ms.
    void At(int64_t ms) { SetFixedNowForTesting(MSecsToDateTime(kStart + ms)); }

    // A fixed base instant; tests move the clock only relative to it, through At.
    static constexpr int64_t kStart = int64_t(45000) * kMSecsPerDay + 12 * 3600 * 1000 + 345;
};

TEST_F(TimerExTest, TimesOutOnceTheIntervalHasPassedAndNotBefore)
{
    TTimerEx timer(1000);
    EXPECT_FALSE(timer.IsTimeOut()); // never enabled
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    // Enabling stamps StartTime from the pinned clock, and EndTime lands exactly the interval
    // later.
    EXPECT_EQ(DateTimeToMSecs(timer.EndTime()) - DateTimeToMSecs(timer.StartTime()), 1000);
    for (const int64_t ms : {0, 1, 500, 999}) {
        At(ms);
        EXPECT_FALSE(timer.IsTimeOut()) << ms;
    }
    // The bound is inclusive: 999 ms is not a time-out yet, 1000 ms is, and so is a whole day
    // later.
    for (const int64_t ms : {1000, 1001, 86400000}) {
        At(ms);
        EXPECT_TRUE(timer.IsTimeOut()) << ms;
    }
}

TEST_F(TimerExTest, DisabledNeverTimesOutAndReenablingRestarts)
{
    TTimerEx timer(1000);
    timer.SetEnabled(true);
    timer.SetEnabled(false);
    // Disabling resets both times to 0.
    EXPECT_EQ(timer.StartTime(), 0);
    EXPECT_EQ(timer.EndTime(), 0);
    At(5000);
    EXPECT_FALSE(timer.IsTimeOut());

    timer.SetEnabled(true); // starts at 5000
    At(5999);
    EXPECT_FALSE(timer.IsTimeOut());
    // The new deadline is 5000 + 1000 = 6000, so 5999 is still early and 6000 times out.
    At(6000);
    EXPECT_TRUE(timer.IsTimeOut());
}

} // namespace
