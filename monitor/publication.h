#pragma once
// Which second's picture (or early-warning answer) to ask a site for next, and when: a site
// publishes the picture of second S at S + its measured delay (SiteTimeDiffer), so a reader
// asks for the next second that is not published yet and waits until its publication moment
// plus a small safety margin. Pure arithmetic on the times given; no clock is read here
// except by WaitForMoment.

#include "core/datetime.h"

class TStopSignal;

struct TNextPicture {
    TDateTime ImageTime = 0; // the picture's own time stamp (whole second)
    TDateTime FetchAt = 0;   // when to ask for it
};

// The picture after the last one published by `now` at a site publishing `delay` after the
// time stamp: the second of now - delay, plus 1 s (version 3) or, for version 2 (even
// seconds only), that second made even plus 2 s. FetchAt = ImageTime + delay + safetyMs.
// With a rewind offset (non-zero, the time slider looking back) the base is now - rewind
// and FetchAt = ImageTime + rewind.
TNextPicture NextPublishedPicture(TDateTime now, TTime delay, int safetyMs, int version = 3, TTime rewind = 0);

// The setting SafetyDelay in milliseconds: values under 100 become 150.
int NormalizeSafetyDelay(int ms);
// The setting KyoshinVersion: 2 or 3, anything else 3.
int NormalizeKyoshinVersion(int version);

// Sleeps until CorrectedNow reaches moment (re-reading the clock at least every 50 ms, so a
// new clock offset is followed). False when stop was requested or the program is closing.
bool WaitForMoment(TDateTime moment, TStopSignal& stop);
