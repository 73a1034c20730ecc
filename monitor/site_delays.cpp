/*
 * Keeps each site's publication delay, the minimum delay and the test offset as atomic millisecond
 * counts, and converts them to and from TTime on every access. PublishSiteDelay folds a new
 * measurement into a site's stored delay.
 */
#include "monitor/site_delays.h"

#include "core/text.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<int64_t>, SiteDelayCount> g_siteDelayMs{DefaultSiteDelayMs, DefaultSiteDelayMs, DefaultSiteDelayMs};
std::atomic<int64_t> g_minLagMs{0};
std::atomic<int64_t> g_testLagMs{0};

} // namespace

TTime SiteTimeDiffer(int site)
{
    return MSecsToDateTime(SiteTimeDifferMs(site));
}

int SiteTimeDifferMs(int site)
{
    // An index outside 0..2 reads as the default, and SetSiteTimeDiffer ignores it, so a bad site
    // number never touches the array.
    if (site < 0 || site >= SiteDelayCount)
        return DefaultSiteDelayMs;
    return int(g_siteDelayMs[std::size_t(site)].load(std::memory_order_relaxed));
}

void SetSiteTimeDiffer(int site, TTime delay)
{
    if (site >= 0 && site < SiteDelayCount)
        g_siteDelayMs[std::size_t(site)].store(DateTimeToMSecs(delay), std::memory_order_relaxed);
}

void ResetSiteTimeDiffer()
{
    for (auto& d : g_siteDelayMs)
        d.store(DefaultSiteDelayMs);
}

TTime MinKMTimeLag() { return MSecsToDateTime(g_minLagMs.load(std::memory_order_relaxed)); }
void SetMinKMTimeLag(TTime lag) { g_minLagMs.store(DateTimeToMSecs(lag)); }
TTime TestTimeLag() { return MSecsToDateTime(g_testLagMs.load(std::memory_order_relaxed)); }
void SetTestTimeLag(TTime lag) { g_testLagMs.store(DateTimeToMSecs(lag)); }

TTime ParseMinKMTimeLag(const QString& text)
{
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return 0;
    const auto seconds = StrToIntStrict(text.left(point));
    const auto msecs = StrToIntStrict(text.mid(point + 1));
    // A part that is not a whole number, or is out of range, gives 0, which means no minimum.
    if (!seconds || !msecs || *seconds < 0 || *seconds > 1 || *msecs < 0 || *msecs > 999)
        return 0;
    return MSecsToDateTime(int64_t(*seconds) * 1000 + *msecs);
}

bool PlausibleSiteDelay(TTime delay)
{
    const int64_t ms = DateTimeToMSecs(delay);
    return ms >= 0 && ms <= MaxSiteDelayMs;
}

TTime PublishSiteDelay(int site, TTime differ)
{
    if (!PlausibleSiteDelay(differ))
        return SiteTimeDiffer(site);
    // Example: with site 0 at 4000 ms and site 1 measured at 3000 ms, differ becomes 5500; with
    // MinKMTimeLag at 6000, 6000 is stored but 5500 is returned.
    if (site == 1 && DateTimeToMSecs(differ) < SiteTimeDifferMs(0))
        differ = MSecsToDateTime(SiteTimeDifferMs(0) + 1500);
    const TTime minLag = MinKMTimeLag();
    const bool useMin = DateTimeToMSecs(minLag) != 0 && DateTimeToMSecs(minLag) > DateTimeToMSecs(differ);
    SetSiteTimeDiffer(site, useMin ? minLag : differ);
    return differ;
}
