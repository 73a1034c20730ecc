// The requests for one second's picture (TPublicationRetry) against the monitor stand-in over
// loopback, in virtual time: the stand-in's clock is the test's, so every request is answered
// as it would be at its scheduled moment and nothing waits. Each second is checked against the
// stand-in's own publication moment: the picture is found by the first request at or after it,
// at most three requests are made, all within the second.

#include "fetch/fetch_test_support.h"

#include "monitor/kyoshin_sites.h"
#include "monitor/publication.h"
#include "platform/http.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <gtest/gtest.h>

using namespace fetchtest;

namespace {

struct TRetryCase {
    const char* name;
    int measuredLateMs; // the delay the readers use, against the site's configured one
    int safetyMs;
    int pauseMs;
    int requests;       // LoopCount
    int expectFirstHitPct; // at least this share of seconds found by the first request
};

TEST(PublicationRetry, AgainstTheStandInInVirtualTime)
{
    constexpr double kDelay = 0.5, kSiteJitter = 0.2;
    std::atomic<int64_t> nowMs{DateTimeToMSecs(JstNow()) / 1000 * 1000};
    TKmoniOptions o;
    o.Delays = {kDelay, kDelay, kDelay};
    o.Jitter = kSiteJitter;
    o.Clock = [&] { return MSecsToDateTime(nowMs.load()); };
    TKmoniServer server(ScenarioNow(QStringLiteral("tohoku-2011"), -30), o);
    QString error;
    ASSERT_TRUE(server.Start(&error)) << error.toStdString();
    const auto sites = server.SiteRecords();

    const TRetryCase cases[] = {
        // Measured at the latest jitter: every picture is there at the first request.
        {"late-measured", 200, 20, 100, 8, 100},
        // Measured at the earliest: later pictures are asked for again within the second.
        {"early-measured", 0, 20, 100, 8, 0},
        {"middle", 100, 20, 100, 8, 40},
        // LoopCount can only lower the count of requests; a long pause never leaves the second.
        {"two-requests", 0, 20, 100, 2, 0},
        {"long-pause", 0, 20, 1500, 8, 0},
    };
    THttpClient http;
    http.SetConnectTimeout(2000);
    http.SetReadTimeout(2000);
    for (const TRetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        int seconds = 0, firstHits = 0, found = 0, retried = 0;
        const int64_t start = nowMs.load() / 1000 * 1000 + 1000;
        for (int64_t second = start; second < start + 60000; second += 1000) {
            const int64_t published = DateTimeToMSecs(server.PublicationTime(2, MSecsToDateTime(second)));
            const QString url = KyoshinPictureURL(sites, 2, acmap_s, MSecsToDateTime(second));
            const int64_t firstAt = second + int64_t(kDelay * 1000) + c.measuredLateMs + c.safetyMs;
            TPublicationRetry retry(MSecsToDateTime(firstAt), c.pauseMs, c.requests);
            bool got = false;
            int requests = 0;
            while (!retry.Spent()) {
                const int64_t at = DateTimeToMSecs(retry.NextAt());
                EXPECT_GE(at, firstAt);
                EXPECT_LT(at, firstAt + 1000) << "within the second";
                nowMs.store(at);
                const THttpResult r = http.Get(url);
                ++requests;
                ASSERT_TRUE(r.Completed()) << r.Describe().toStdString();
                // The stand-in's answer is exactly what its publication moment says.
                EXPECT_EQ(r.Status == 200, at >= published) << "at " << at - second << " ms, published " << published - second;
                if (r.Status == 200) {
                    got = true;
                    break;
                }
                ASSERT_EQ(r.Status, 404);
                nowMs.store(at + 2); // the answer took a moment
                retry.Missed(MSecsToDateTime(nowMs.load()));
            }
            EXPECT_LE(requests, std::min(c.requests, kMaxRequestsPerSecond));
            ++seconds;
            firstHits += got && requests == 1;
            found += got;
            retried += requests > 1;
        }
        EXPECT_GE(100 * firstHits, c.expectFirstHitPct * seconds) << firstHits << " of " << seconds;
        if (c.measuredLateMs >= 200) {
            EXPECT_EQ(retried, 0);
        } else {
            EXPECT_GT(retried, 0);
        }
        if (std::string(c.name) == "early-measured") {
            EXPECT_GT(found, firstHits) << "the retries find pictures a little late";
        }
    }
}

TEST(PublicationRetry, Schedule)
{
    // Half a pause after the first miss, a whole one after the second; at most three requests.
    const TDateTime t0 = MSecsToDateTime(int64_t(1700000000) * 1000);
    const auto ms = [&](TDateTime t) { return DateTimeToMSecs(t) - DateTimeToMSecs(t0); };
    TPublicationRetry r(t0, 100);
    EXPECT_EQ(ms(r.NextAt()), 0);
    r.Missed(t0 + 3.0 / 86400000.0);
    EXPECT_EQ(ms(r.NextAt()), 53);
    r.Missed(r.NextAt() + 2.0 / 86400000.0);
    EXPECT_EQ(ms(r.NextAt()), 155);
    r.Missed(r.NextAt());
    EXPECT_TRUE(r.Spent());
    EXPECT_EQ(r.Made(), 3);

    TPublicationRetry one(t0, 100, 0); // LoopCount 0 still asks once
    one.Missed(t0);
    EXPECT_TRUE(one.Spent());
    TPublicationRetry late(t0, 100);
    late.Missed(t0 + 960.0 / 86400000.0); // the answer came late: the next second is due
    EXPECT_TRUE(late.Spent());
}

} // namespace
