// Monitor sites from Kyoshin.ini, picture addresses, the published delays and the moment a
// picture is asked for.

#include "core/ini_file.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/publication.h"
#include "monitor/site_delays.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a moment on 2 January 2024 at h:n:s.ms. If encoding fails, the test records a failure and
// the moment stays 0.
TDateTime Time(int h, int n, int s, int ms = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({2024, 1, 2, h, n, s, ms}, t));
    return t;
}

// Compares delays as whole milliseconds instead of floating-point date values.
int64_t Ms(TDateTime t) { return DateTimeToMSecs(t); }

// Site_3 is written before Site_1, Site_2 is left out, and Site_4 has only a name. The expected
// list is Site_1 then Site_3: the gap is skipped, the sections come in number order, and Site_4 is
// never loaded. Site_1 has no ImageType and comes back as itGIF. Its EEW entry is written but
// reads back empty, while Site_3 keeps its EEW.
TEST(KyoshinSites, SectionsInOrderAMissingOneSkipped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kyoshin.ini"));
    TMemIniFile ini(path);
    ini.WriteString(QStringLiteral("Site_3"), QStringLiteral("Name"), QStringLiteral("v3"));
    ini.WriteString(QStringLiteral("Site_3"), QStringLiteral("BaseURL"), QStringLiteral("http://c/"));
    ini.WriteString(QStringLiteral("Site_3"), QStringLiteral("ImageType"), QStringLiteral("png"));
    ini.WriteString(QStringLiteral("Site_3"), QStringLiteral("EEW"), QStringLiteral("(BaseURL)eew/(datetime).json"));
    ini.WriteString(QStringLiteral("Site_3"), QStringLiteral("EstShindoImg"), QStringLiteral("est"));
    ini.WriteString(QStringLiteral("Site_3"), QStringLiteral("PSWaveImg"), QStringLiteral("ps"));
    ini.WriteString(QStringLiteral("Site_1"), QStringLiteral("Name"), QStringLiteral("first"));
    ini.WriteString(QStringLiteral("Site_1"), QStringLiteral("BaseURL"), QStringLiteral("http://a/"));
    ini.WriteString(QStringLiteral("Site_1"), QStringLiteral("SerachTimeKey"), QStringLiteral("key"));
    ini.WriteString(QStringLiteral("Site_1"), QStringLiteral("ImageFile"), QStringLiteral("(BaseURL)x.gif"));
    ini.WriteString(QStringLiteral("Site_1"), QStringLiteral("EEW"), QStringLiteral("ignored on site 1"));
    ini.WriteString(QStringLiteral("Site_4"), QStringLiteral("Name"), QStringLiteral("never read"));
    ASSERT_TRUE(ini.UpdateFile());

    const TKyoshinSiteList sites = LoadKyoshinSites(path);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].Name, QStringLiteral("first"));
    EXPECT_EQ(sites[0].SerachTimeKey, QStringLiteral("key"));
    EXPECT_EQ(sites[0].ImageType, itGIF);
    EXPECT_TRUE(sites[0].EEW.isEmpty());
    EXPECT_EQ(sites[1].Name, QStringLiteral("v3"));
    EXPECT_EQ(sites[1].ImageType, itPng);
    EXPECT_EQ(sites[1].EEW, QStringLiteral("(BaseURL)eew/(datetime).json"));
    EXPECT_EQ(sites[1].EstShindoImg, QStringLiteral("est"));
    EXPECT_EQ(sites[1].PSWaveImg, QStringLiteral("ps"));

    // KyoshinSite looks a site up by its position in the loaded list, not by its section number.
    // Positions past either end give nullptr.
    EXPECT_EQ(KyoshinSite(sites, 1), &sites[1]);
    EXPECT_EQ(KyoshinSite(sites, 2), nullptr);
    EXPECT_EQ(KyoshinSite(sites, -1), nullptr);
    // An out-of-range site gives an empty address. So does a site without ImageFile (position 1 is
    // Site_3). Site 0's "(BaseURL)x.gif" expands to its BaseURL followed by x.gif.
    EXPECT_TRUE(KyoshinPictureURL(sites, 2, acmap_s, Time(1, 2, 3)).isEmpty());
    EXPECT_TRUE(KyoshinPictureURL(sites, 1, acmap_s, Time(1, 2, 3)).isEmpty()) << "site without ImageFile";
    EXPECT_EQ(KyoshinPictureURL(sites, 0, acmap_s, Time(1, 2, 3)), QStringLiteral("http://a/x.gif"));

    // A missing ini file gives an empty list rather than an error.
    EXPECT_TRUE(LoadKyoshinSites(dir.filePath(QStringLiteral("missing.ini"))).empty());
}

// With the fixed template, each kind's name appears twice: as the folder and inside the file name.
// Between them come the date folder and the full stamp. At 09:08:07 these are 20240102 and
// 20240102090807.
TEST(KyoshinSites, AddressOfEveryKind)
{
    const TDateTime t = Time(9, 8, 7);
    for (int k = 0; k < KyoshinKindCount; ++k) {
        const auto kind = TKyoshinKind(k);
        const QString name = QString::fromLatin1(KyoshinKindURLNames[std::size_t(k)]);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(MakeKyoshinURL(KyoshinFixedTemplate, QStringLiteral("http://h/"), kind, t),
                  QStringLiteral("http://h/data/map_img/RealTimeImg/%1/20240102/20240102090807.%1.gif").arg(name));
    }
    // The _B and _C variants share their base kind's address, so they never ask for a picture of
    // their own.
    EXPECT_EQ(MakeKyoshinURL(KyoshinFixedTemplate, QStringLiteral("http://h/"), jma_s_B, t),
              MakeKyoshinURL(KyoshinFixedTemplate, QStringLiteral("http://h/"), jma_s, t));
    EXPECT_EQ(MakeKyoshinURL(KyoshinFixedTemplate, QStringLiteral("http://h/"), acmap_s_C, t),
              MakeKyoshinURL(KyoshinFixedTemplate, QStringLiteral("http://h/"), acmap_s, t));
}

// At 23:59:58 each placeholder is replaced at every occurrence: (date) becomes 20240102,
// (datetime) becomes 20240102235958, and [KyoshinType] becomes the kind's name. Text that only
// starts like a placeholder is left as it is.
TEST(KyoshinSites, TemplatePlaceholders)
{
    const TDateTime t = Time(23, 59, 58);
    struct Case {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"http://fixed/[KyoshinType]/[KyoshinType].gif", "http://fixed/jma_s/jma_s.gif"},
        {"(BaseURL)(date)/(date)", "http://b/20240102/20240102"},
        {"(BaseURL)(datetime).(datetime)", "http://b/20240102235958.20240102235958"},
        {"(BaseURL)(BaseURL)", "http://b/http://b/"},
        {"(BaseURLx)", "(BaseURLx)"}, // "(BaseURL" occurs, but not "(BaseURL)"
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeKyoshinURL(QString::fromLatin1(c.templ), QStringLiteral("http://b/"), jma_s, t), QString::fromLatin1(c.expected)) << c.templ;
}

// The part after the dot is taken as a whole number of milliseconds, not as a decimal fraction. So
// "1.5" is 1000 + 5 = 1005, not 1500. The whole part may only be 0 or 1, and the fraction may not
// exceed 999. Anything else, including a missing dot or a missing side, gives 0.
TEST(SiteDelays, MinKMTimelagReadAsItAlwaysWas)
{
    struct Case {
        const char* text;
        int ms;
    } cases[] = {
        {"1.200", 1200}, {"1.5", 1005}, {"0.5", 5}, {"0.999", 999}, {"1.0", 1000},
        {"2.000", 0}, {"1.1000", 0}, {"1", 0}, {"", 0}, {"a.5", 0}, {"1.b", 0}, {".5", 0}, {"1.2.3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ms(ParseMinKMTimeLag(QString::fromLatin1(c.text))), c.ms) << c.text;
}

// The published delays are shared state. They are reset first and again at the end so that other
// tests see the defaults: 4000 ms for site 2, and DefaultSiteDelayMs for a site number without its
// own default.
TEST(SiteDelays, PublishedDelayRules)
{
    ResetSiteTimeDiffer();
    SetMinKMTimeLag(0);
    EXPECT_EQ(SiteTimeDifferMs(2), 4000);
    EXPECT_EQ(SiteTimeDifferMs(7), DefaultSiteDelayMs);

    // Publishing returns the measured delay and also records it as the site's current delay.
    EXPECT_EQ(Ms(PublishSiteDelay(2, MSecsToDateTime(1200))), 1200);
    EXPECT_EQ(SiteTimeDifferMs(2), 1200);

    // Site 1 below site 0: site 0's delay plus 1.5 s.
    PublishSiteDelay(0, MSecsToDateTime(2000));
    // A measurement of 1700 is below site 0's 2000, so 2000 + 1500 = 3500 is published. A later
    // 2300 is not below 2000 and is published as measured.
    EXPECT_EQ(Ms(PublishSiteDelay(1, MSecsToDateTime(1700))), 3500);
    EXPECT_EQ(SiteTimeDifferMs(1), 3500);
    EXPECT_EQ(Ms(PublishSiteDelay(1, MSecsToDateTime(2300))), 2300);

    // A minimum above the measured delay is published instead, the measurement kept.
    SetMinKMTimeLag(ParseMinKMTimeLag(QStringLiteral("1.500")));
    // The return value stays the measurement (1200). Only the recorded delay is raised to the 1500
    // minimum. A measurement of 1800, above the minimum, is recorded as it is.
    EXPECT_EQ(Ms(PublishSiteDelay(2, MSecsToDateTime(1200))), 1200);
    EXPECT_EQ(SiteTimeDifferMs(2), 1500);
    PublishSiteDelay(2, MSecsToDateTime(1800));
    EXPECT_EQ(SiteTimeDifferMs(2), 1800);
    SetMinKMTimeLag(ParseMinKMTimeLag(QStringLiteral("2.000")));
    PublishSiteDelay(2, MSecsToDateTime(1200));
    // ParseMinKMTimeLag("2.000") gives 0, so this call removes the minimum.
    EXPECT_EQ(SiteTimeDifferMs(2), 1200) << "2.000 is no minimum";
    SetMinKMTimeLag(0);
    ResetSiteTimeDiffer();
}

// The expected values trace as now minus the delay, cut to the whole second, and moved on to the
// next publication second. Version 2 first makes the second even, then adds 2; version 3 adds 1.
// FetchAt is the picture time plus the delay plus the safety margin. Example: 1:00.5 − 1.7 s =
// 0:58.8, which gives second 58 and then picture 59. It is fetched at 59 + 1.7 + 0.15 = 1:00.85.
TEST(Publication, NextPictureAndItsMoment)
{
    struct Case {
        TDateTime now;
        int delayMs, safetyMs, version, rewindMs;
        TDateTime image, fetchAt;
    } cases[] = {
        // 13.4 - 4 s = 09.4 -> 09 (made even 08 for version 2) -> 10.
        {Time(0, 0, 13, 400), 4000, 150, 2, 0, Time(0, 0, 10), Time(0, 0, 14, 150)},
        {Time(0, 0, 13, 400), 4000, 150, 3, 0, Time(0, 0, 10), Time(0, 0, 14, 150)},
        {Time(0, 0, 14, 400), 4000, 150, 2, 0, Time(0, 0, 12), Time(0, 0, 16, 150)},
        {Time(0, 0, 14, 400), 4000, 150, 3, 0, Time(0, 0, 11), Time(0, 0, 15, 150)},
        // Just after a publication moment the next second is asked for.
        {Time(0, 0, 21, 201), 1200, 250, 3, 0, Time(0, 0, 21), Time(0, 0, 22, 450)},
        {Time(0, 1, 0, 500), 1700, 150, 3, 0, Time(0, 0, 59), Time(0, 1, 0, 850)},
        // Rewound by 60 s: the picture of a minute ago, asked for 60 s after its time.
        {Time(0, 5, 0, 300), 1200, 150, 3, 60000, Time(0, 4, 1), Time(0, 5, 1)},
    };
    for (const Case& c : cases) {
        const TNextPicture next = NextPublishedPicture(c.now, MSecsToDateTime(c.delayMs), c.safetyMs, c.version, MSecsToDateTime(c.rewindMs));
        EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), next.ImageTime), FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), c.image));
        EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), next.FetchAt), FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), c.fetchAt));
    }
    // Safety margins below 10 ms, negative ones included, become 20. Version numbers above 3
    // become 3.
    EXPECT_EQ(NormalizeSafetyDelay(9), 20);
    EXPECT_EQ(NormalizeSafetyDelay(10), 10);
    EXPECT_EQ(NormalizeSafetyDelay(-5), 20);
    EXPECT_EQ(NormalizeKyoshinVersion(2), 2);
    EXPECT_EQ(NormalizeKyoshinVersion(4), 3);
}

} // namespace
