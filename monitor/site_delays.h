#pragma once
// How long after its time stamp each site publishes a picture, as measured by TKMTimeCtrl
// and read by every fetcher (SiteTimeDiffer), plus the two values that shape it: the
// smallest delay allowed (MinKMTimeLag) and an artificial clock offset for trying things
// out (TestTimeLag). Every value is one atomic number of milliseconds: any thread may read
// it at any moment without a lock.

#include "core/datetime.h"

#include <QString>

inline constexpr int SiteDelayCount = 3;
// The delay of a site before its first measurement and after a failed one.
inline constexpr int DefaultSiteDelayMs = 4000;

// Longer than any site publishes late: a measured delay above it is a fault of the
// measurement (an outage during it), never published.
inline constexpr int MaxSiteDelayMs = 10000;
// 0 <= delay <= MaxSiteDelayMs.
bool PlausibleSiteDelay(TTime delay);

// The delay of site index (0..2); the default for any other index.
TTime SiteTimeDiffer(int site);
int SiteTimeDifferMs(int site);
void SetSiteTimeDiffer(int site, TTime delay);
// Every entry back to 4 s (as when the monitor control page is created).
void ResetSiteTimeDiffer();

// The smallest delay a measurement may publish; 0 = none.
TTime MinKMTimeLag();
void SetMinKMTimeLag(TTime lag);
// The setting "MinKMTimelag" (section KyoshinTimeCtrl) read as the program always has: 0
// unless the text has a point; the text before the first point is whole seconds and the text
// after it a whole number of milliseconds, used only when the seconds are 0..1 and the
// milliseconds 0..999. So "1.200" is 1.2 s but "1.5" is 1.005 s and "0.5" 5 ms.
TTime ParseMinKMTimeLag(const QString& text);

// The artificial clock offset (whole seconds, from the setting TestTimeLag or the control
// page's "Apply"); the clock synchronisation adds it to its measured offset.
TTime TestTimeLag();
void SetTestTimeLag(TTime lag);

// What a measurement of site `site` publishes when its measured (or default) delay is
// `differ`: for site 1, a delay below site 0's becomes site 0's plus 1.5 s; a minimum
// (MinKMTimeLag, when non-zero) above the delay replaces it. Returns the delay that
// TKMTimeCtrl keeps as its own (FDiffer); stores the published one in SiteTimeDiffer. An
// implausible delay changes nothing: the site's entry stays and is returned.
TTime PublishSiteDelay(int site, TTime differ);
