#pragma once
// A wall-clock moment for the core suites, and the clock held at one while a test runs.

#include "core/datetime.h"

#include <gtest/gtest.h>

inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, t));
    return t;
}

// Now() answers t until the end of the scope, which also clears the clock offset.
struct FixedNow {
    explicit FixedNow(TDateTime t) { SetFixedNowForTesting(t); }
    ~FixedNow()
    {
        ClearFixedNowForTesting();
        SetClockOffset(0);
    }
};
