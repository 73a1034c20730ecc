/*
 * Start and end are fixed when the timer is enabled, so IsTimeOut only compares now with the
 * stored end time.
 */
#include "core/timer_ex.h"

void TTimerEx::SetEnabled(bool enabled, TDateTime now)
{
    FEnabled = enabled;
    if (enabled) {
        FStartTime = now;
        FEndTime = MSecsToDateTime(DateTimeToMSecs(FStartTime) + FInterval);
    } else {
        FStartTime = 0;
        FEndTime = 0;
    }
}

bool TTimerEx::IsTimeOut(TDateTime now) const
{
    return FEnabled && DateTimeToMSecs(now) >= DateTimeToMSecs(FEndTime);
}
