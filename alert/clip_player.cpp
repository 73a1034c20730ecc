/*
 * Converts between TDateTime instants and second offsets at millisecond resolution.
 */
#include "alert/clip_player.h"

#include <cmath>

double SecondsUntil(TDateTime target, TDateTime now)
{
    return double(DateTimeToMSecs(target) - DateTimeToMSecs(now)) / 1000.0;
}

TDateTime AfterSeconds(TDateTime now, double seconds)
{
    // Seconds are rounded to the nearest millisecond.
    return MSecsToDateTime(DateTimeToMSecs(now) + int64_t(std::llround(seconds * 1000.0)));
}
