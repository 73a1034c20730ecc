// The main window's posting queue against the post-api stand-in: an animation and its
// message reach both services (the chunked upload and the Mastodon media upload), a 429
// keeps each service free of requests until the reset time it gave, and no report carries
// a secret.

#include "loopetta/post/poster.h"
#include "standins/post-api/post_api.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

class PostQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.Start());
        const auto [token, secret] = api.IssueAccessToken();
        targets.Twitter = true;
        targets.ConsumerKey = QStringLiteral("standin-consumer-key");
        targets.ConsumerSecret = QStringLiteral("standin-consumer-secret");
        targets.AccessToken = token;
        targets.AccessTokenSecret = secret;
        targets.Endpoints = {api.BaseURL(), api.BaseURL(), api.BaseURL()};
        targets.Mastodon = true;
        targets.MastodonURL = api.BaseURL();
        targets.MastodonToken = QStringLiteral("standin-mastodon-token");
        gif = dir.filePath(QStringLiteral("a.gif"));
        // The file is closed, and its bytes flushed, when f leaves SetUp.
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTinyGif);
    }
    // Takes the same mutex as the report callback and returns a copy, so the list can be read
    // while the queue may still be calling the callback.
    QStringList Reports()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
    void Drain(TPostQueue& queue)
    {
        // Waits up to 2000 × 10 ms, about 20 s, for the queue to empty, and fails if it does not.
        for (int i = 0; i < 2000 && queue.Pending() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(queue.Pending(), 0);
    }
    TMessageCallBack Report()
    {
        // Each report is stored as the callback's two strings joined by " | ", for example "Info:
        // PostTweet/Media | OK".
        return [this](const QString& a, const QString& b) {
            std::lock_guard lock(mutex);
            reports << a + QStringLiteral(" | ") + b;
        };
    }

    // The length 35 is given explicitly because the bytes contain zeros, which would otherwise end
    // the literal early.
    const QByteArray kTinyGif{"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                              "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                              35};
    TPostApi api;
    TPostTargets targets;
    QTemporaryDir dir;
    QString gif;
    std::mutex mutex;
    QStringList reports;
};

} // namespace

TEST_F(PostQueue, TheAnimationAndItsMessageReachBothServices)
{
    TPostQueue queue(Report());
    // Starts at -1, so a Finished callback that never ran cannot be mistaken for a count.
    std::atomic<int> posted{-1};
    queue.Finished = [&](int n) { posted = n; };
    const QString text = QStringLiteral("[震度情報]00:23 気象庁発表\r\n2025年10月5日 0時21分頃地震がありました。");
    queue.Post(targets, text, gif);
    Drain(queue);
    // A count of 2 means both services took the post.
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(Reports(), QStringList({"Info: PostTweet/Media | OK", "Info: PostStatus | OK"}));
    const auto posts = api.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].Target, "twitter");
    // Twitter's entry comes first, and its recorded path is the final status update.
    EXPECT_EQ(posts[0].Path, "/1.1/statuses/update.json"); // after the chunked upload
    EXPECT_EQ(posts[1].Target, "mastodon");
    for (const TPostRecord& p : posts) {
        EXPECT_EQ(p.Text, text);
        EXPECT_EQ(p.Media, kTinyGif);
    }

    // The older single request, and a target the settings leave out.
    targets.ChunkedMedia = false;
    targets.Mastodon = false;
    queue.Post(targets, QStringLiteral("single"), gif);
    Drain(queue);
    ASSERT_EQ(api.Posts().size(), 3u);
    EXPECT_EQ(api.Posts()[2].Path, "/1.1/statuses/update_with_media.json");
    EXPECT_EQ(posted, 1);
}

TEST_F(PostQueue, ARateLimitKeepsTheServiceFreeOfRequestsUntilItsResetTime)
{
    TPostQueue queue(Report());
    // Both services answer 429 with a reset time, and the reports carry that time as "(until
    // ...)".
    api.SetFault(TPostFault::RateLimit);
    queue.Post(targets, QStringLiteral("first"), gif);
    Drain(queue);
    QStringList r = Reports();
    ASSERT_EQ(r.size(), 2);
    EXPECT_TRUE(r[0].startsWith("Error: PostTweet/Media | INIT: HTTP 429") && r[0].contains("(until ")) << r[0].toStdString();
    EXPECT_TRUE(r[1].startsWith("Error: PostStatus | media: HTTP 429") && r[1].contains("(until ")) << r[1].toStdString();

    // The service would take the post now, but its reset time has not come.
    api.SetFault(TPostFault::None);
    queue.Post(targets, QStringLiteral("second"), gif);
    Drain(queue);
    r = Reports();
    ASSERT_EQ(r.size(), 4);
    EXPECT_TRUE(r[2].startsWith("Error: PostTweet/Media | INIT: rate limited until ")) << r[2].toStdString();
    EXPECT_TRUE(r[3].startsWith("Error: PostStatus | rate limited until ")) << r[3].toStdString();
    EXPECT_TRUE(api.Posts().empty());

    // A new queue (the program started again) asks the service again.
    TPostQueue fresh(Report());
    fresh.Post(targets, QStringLiteral("third"), gif);
    Drain(fresh);
    EXPECT_EQ(api.Posts().size(), 2u);
}

TEST_F(PostQueue, FailuresAreReportedWithoutSecrets)
{
    TPostQueue queue(Report());
    // Four posts are queued before draining, one per fault. Each gives one report per service,
    // which makes the eight lines checked below.
    for (TPostFault fault : {TPostFault::BadSignature, TPostFault::Duplicate, TPostFault::TooLarge, TPostFault::ServerError}) {
        api.SetFault(fault);
        queue.Post(targets, QStringLiteral("fault %1").arg(int(fault)), gif);
    }
    Drain(queue);
    const QStringList r = Reports();
    ASSERT_EQ(r.size(), 8);
    for (const QString& line : r) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Error: "))) << line.toStdString();
        // Checks the consumer secret, the access token secret and the Mastodon token, the values a
        // request has to sign or send.
        for (const QString& secret : {targets.ConsumerSecret, targets.AccessTokenSecret, targets.MastodonToken})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    EXPECT_TRUE(api.Posts().empty());
}
