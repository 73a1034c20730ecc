#pragma once
// A software timer that is polled: enabled, it times out once the time has passed the start
// time plus the interval. It never fires by itself and has no thread of its own. Engines pass
// their own `now`; the forms without it read CorrectedNow.

#include "core/datetime.h"

class TTimerEx {
public:
    explicit TTimerEx(int interval) : FInterval(interval) {}

    bool Enabled() const { return FEnabled; }
    // On: the interval starts now (CorrectedNow). Off: both times cleared.
    void SetEnabled(bool enabled) { SetEnabled(enabled, CorrectedNow()); }
    void SetEnabled(bool enabled, TDateTime now);
    // False when disabled; otherwise whether CorrectedNow (or now) has reached the end time.
    bool IsTimeOut() const { return IsTimeOut(CorrectedNow()); }
    bool IsTimeOut(TDateTime now) const;

    int Interval() const { return FInterval; }
    void SetInterval(int interval) { FInterval = interval; }
    TDateTime StartTime() const { return FStartTime; }
    TDateTime EndTime() const { return FEndTime; }

private:
    int FInterval = 0; // milliseconds
    TDateTime FStartTime = 0;
    TDateTime FEndTime = 0;
    bool FEnabled = false;
};
