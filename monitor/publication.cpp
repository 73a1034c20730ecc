/*
 * Works out which second's picture to fetch and when, from the current time and a site's delay.
 * TPublicationRetry schedules repeat requests within one second, using only the misses the caller
 * reports. WaitForMoment then waits for a moment in short sleeps.
 */
#include "monitor/publication.h"

#include "core/globals.h"
#include "core/guarded.h"

#include <algorithm>

namespace {

int64_t FloorSecondMs(int64_t ms)
{
    // Floors toward minus infinity: -1500 gives -2000 and 1500 gives 1000, where plain division
    // would turn -1500 into -1000.
    const int64_t s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return s * 1000;
}

} // namespace

TNextPicture NextPublishedPicture(TDateTime now, TTime delay, int safetyMs, int version, TTime rewind)
{
    const int64_t rewindMs = DateTimeToMSecs(rewind);
    const int64_t delayMs = DateTimeToMSecs(delay);
    // Example: now 05.300 s, delay 4000 ms, safety 20 ms, version 3 gives base 01.000, ImageTime
    // 02.000 and FetchAt 06.020; with version 2 the odd second drops the base to 00.000 and
    // ImageTime stays 02.000.
    int64_t base = FloorSecondMs(DateTimeToMSecs(now) - (rewindMs != 0 ? rewindMs : delayMs));
    if (version == 2 && (base / 1000) % 2 != 0)
        base -= 1000;
    TNextPicture next;
    const int64_t image = base + (version == 2 ? 2000 : 1000);
    next.ImageTime = MSecsToDateTime(image);
    next.FetchAt = MSecsToDateTime(image + (rewindMs != 0 ? rewindMs : delayMs + safetyMs));
    return next;
}

int NormalizeSafetyDelay(int ms)
{
    return ms < kMinSafetyDelayMs ? kDefaultSafetyDelayMs : ms;
}

TPublicationRetry::TPublicationRetry(TDateTime firstAt, int pauseMs, int requests)
    : m_firstMs(DateTimeToMSecs(firstAt)),
      m_pauseMs(std::max(pauseMs, 1)),
      m_requests(std::clamp(requests, 1, kMaxRequestsPerSecond)),
      m_nextAt(firstAt)
{
}

void TPublicationRetry::Missed(TDateTime at)
{
    ++m_made;
    if (m_made >= m_requests) {
        m_nextAt = 0;
        return;
    }
    // Half a pause after the first miss, a whole one after the second.
    const int64_t next = DateTimeToMSecs(at) + (m_made == 1 ? std::max(m_pauseMs / 2, 1) : m_pauseMs);
    // With a 400 ms pause and 3 requests, misses reported at the first request and 200 ms later
    // schedule the next at 200 and 600 ms; the third miss spends the retry.
    m_nextAt = next - m_firstMs >= 1000 ? 0 : MSecsToDateTime(next);
}

int NormalizeKyoshinVersion(int version)
{
    return version == 2 || version == 3 ? version : 3;
}

bool WaitForMoment(TDateTime moment, TStopSignal& stop)
{
    const int64_t target = DateTimeToMSecs(moment);
    for (;;) {
        if (stop.Requested() || IsClosing())
            return false;
        const int64_t left = target - DateTimeToMSecs(CorrectedNow());
        if (left <= 0)
            return true;
        if (!stop.SleepFor(int(std::min<int64_t>(left, 50))))
            return false;
    }
}
