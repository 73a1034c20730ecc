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

// The setting SafetyDelay in milliseconds: values under 10 become 20. The delay a site
// publishes with is measured to about 10 ms (TKMTimeCtrl), so a small margin is enough; a
// picture a little later than that is asked for again (TPublicationRetry).
inline constexpr int kMinSafetyDelayMs = 10;
inline constexpr int kDefaultSafetyDelayMs = 20;
int NormalizeSafetyDelay(int ms);
// The setting KyoshinVersion: 2 or 3, anything else 3.
int NormalizeKyoshinVersion(int version);

// At most this many requests for one second's picture or answer, so that a public server is
// never hammered.
inline constexpr int kMaxRequestsPerSecond = 3;

// When the requests for one second's picture or answer are due: the first at its publication
// moment plus the safety margin; after a 404 (not published yet: the site's delay varies a
// little from second to second) the next one half a pause later, the third a whole pause
// after that. At most `requests` requests (1..kMaxRequestsPerSecond), and none later than a
// second after the first, when the next second's picture is due. No clock is read: the
// caller says when a request found nothing.
class TPublicationRetry {
public:
    TPublicationRetry(TDateTime firstAt, int pauseMs, int requests = kMaxRequestsPerSecond);

    // When the next request is due; 0 when every request is spent.
    TDateTime NextAt() const { return m_nextAt; }
    bool Spent() const { return m_nextAt == 0; }
    // A request made at `at` found nothing yet: the next one is scheduled (or none is left).
    void Missed(TDateTime at);
    int Made() const { return m_made; } // requests reported missed so far

private:
    const int64_t m_firstMs;
    const int m_pauseMs;
    const int m_requests;
    int m_made = 0;
    TDateTime m_nextAt;
};

// Sleeps until CorrectedNow reaches moment (re-reading the clock at least every 50 ms, so a
// new clock offset is followed). False when stop was requested or the program is closing.
bool WaitForMoment(TDateTime moment, TStopSignal& stop);
