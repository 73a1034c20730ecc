#pragma once
// Virtual time for the countdown and speech engines.

#include "alert/clip_player.h"
#include "core/datetime.h"

inline TDateTime TestTime(int hour, int minute, int second)
{
    TDateTime t = 0;
    TryEncodeDateTime({2026, 12, 13, hour, minute, second, 0}, t);
    return t;
}

inline TDateTime PlusMs(TDateTime t, int64_t ms) { return MSecsToDateTime(DateTimeToMSecs(t) + ms); }
