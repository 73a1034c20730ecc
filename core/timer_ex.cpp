#include "core/timer_ex.h"

void TTimerEx::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    if (enabled) {
        FStartTime = CorrectedNow();
        FEndTime = MSecsToDateTime(DateTimeToMSecs(FStartTime) + FInterval);
    } else {
        FStartTime = 0;
        FEndTime = 0;
    }
}

bool TTimerEx::IsTimeOut() const
{
    return FEnabled && DateTimeToMSecs(CorrectedNow()) >= DateTimeToMSecs(FEndTime);
}
