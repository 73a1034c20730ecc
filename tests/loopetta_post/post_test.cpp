// The posting clients: OAuth 1.0a signatures against the published worked examples, then
// against the post-api stand-in on loopback, which checks every signature: the PIN flow
// (the authorisation page opened through a fake desktop opener that reads the PIN the page
// shows), text, long text, a GIF in both media forms, each faulty mode as its "Error:"
// report, 429 honoured until its reset time, and the Mastodon-compatible target.

#include "loopetta/post/mastodon_client.h"
#include "loopetta/post/oauth.h"
#include "loopetta/post/twitter_bot.h"
#include "platform/http.h"
#include "standins/post-api/post_api.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A GIF of 1 x 1 pixels with the given number of frames (and padding in a comment).
QByteArray TinyGif(int frames, int padding = 0)
{
    // After the fixed start, padding goes in blocks of at most 255 bytes, each with its length
    // byte before it and a zero byte after. For padding 600, the loop adds blocks of 255, 255 and
    // 90.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    for (int left = padding; left > 0; left -= 255) {
        const int n = std::min(255, left);
        gif += QByteArray("\x21\xfe", 2) + char(n) + QByteArray(n, 'x') + QByteArray(1, '\0');
    }
    // Each frame appends the same 15-byte block, so the server can count frames from these blocks.
    for (int i = 0; i < frames; ++i)
        gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    // With no padding, TinyGif(3) is 19 + 3 × 15 + 1 = 65 bytes.
    return gif + '\x3b';
}

// Collects every report in order; Last returns an empty string when there is none.
struct Reports {
    QStringList Lines;
    TMessageCallBack Callback()
    {
        // Kind and message are joined with " | ", which is why expectations read like "Error:
        // PostTweet | HTTP 401".
        return [this](const QString& a, const QString& b) { Lines << a + " | " + b; };
    }
    QString Last() const { return Lines.isEmpty() ? QString() : Lines.last(); }
};

class PostApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.Start());
        gif = dir.filePath("anime.gif");
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TinyGif(3));
    }
    // All three endpoints point at the server's base URL.
    TTwitterEndpoints Endpoints() const { return {api.BaseURL(), api.BaseURL(), api.BaseURL()}; }
    // authorized fetches tokens from the server and sets them; false leaves the bot at the start
    // of the PIN flow. A different secret makes the server's signature check fail.
    std::unique_ptr<TTwitterBot> Bot(bool authorized = true, QString secret = "standin-consumer-secret")
    {
        auto bot = std::make_unique<TTwitterBot>("standin-consumer-key", secret, reports.Callback(), Endpoints());
        if (authorized) {
            const auto [token, tokenSecret] = api.IssueAccessToken();
            bot->SetAccessToken(token, tokenSecret);
        }
        return bot;
    }
    // Each call writes a new numbered file (g1.gif, g2.gif, ...), so earlier paths stay valid.
    QString WriteGif(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString("g%1.gif").arg(++files));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // The limits shape the tests below: 60 KiB of padding fits under 64 KiB, 70 KiB does not, and
    // 40 KiB exceeds the 32 KiB Mastodon limit.
    TPostApi api{[] {
        TPostApiOptions o;
        o.MaxGifBytes = 64 * 1024;
        o.MaxMastodonBytes = 32 * 1024;
        o.RateLimitSeconds = 60; // within the stand-in's timestamp window
        return o;
    }()};
    QTemporaryDir dir;
    QString gif;
    Reports reports;
    int files = 0;
};

} // namespace

TEST(OAuth, PublishedWorkedExamples)
{
    // The signature base string of the example request with repeated and encoded
    // parameters in the query and the form body.
    const oauth::TParams params = oauth::TParams{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                                                 {"oauth_token", "kkg2d1bg8f75shh5"},
                                                 {"oauth_signature_method", "HMAC-SHA1"},
                                                 {"oauth_timestamp", "137131201"},
                                                 {"oauth_nonce", "7d8f3e4a"}}
                                  + oauth::QueryParams("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b")
                                  + oauth::ParseForm("c2&a3=2+q");
    // Parameters are sorted by encoded name and then by value, so a3=2%20q comes before a3=a, and
    // the bare form field c2 becomes "c2=". Each pair is encoded again inside the base string,
    // which turns %20 into %2520.
    EXPECT_EQ(oauth::BaseString("POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", params),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%25"
              "40%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_metho"
              "d%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
    // BaseUrl lowercases the scheme and host and drops default port 80 and the query. Path case
    // and escapes are kept.
    EXPECT_EQ(oauth::BaseUrl("HTTP://EXAMPLE.com:80/r%20v/X?id=123"), "http://example.com/r%20v/X");
    // A non-default port such as 8080 stays in the base URL.
    EXPECT_EQ(oauth::BaseUrl("https://www.example.net:8080/?q=1"), "https://www.example.net:8080/");

    // The protected-resource request of the worked example (photos).
    const QString url = "http://photos.example.net/photos?file=vacation.jpg&size=original";
    const oauth::TParams photo = oauth::TParams{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                                {"oauth_token", "nnpp935s01sl7vtp"},
                                                {"oauth_signature_method", "HMAC-SHA1"},
                                                {"oauth_timestamp", "137131202"},
                                                {"oauth_nonce", "chapoH"}}
                                 + oauth::QueryParams(url);
    // Sign takes the base string, the consumer secret and then the token secret, and returns the
    // Base64 HMAC-SHA1.
    EXPECT_EQ(oauth::Sign(oauth::BaseString("GET", url, photo), "kd94hf93k423kf44", "pfkkdhi9sl3r4s00"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

TEST(OAuth, EncodingAndHeader)
{
    // Letters and ~-._ stay as they are; +, / and = are escaped, and the three UTF-8 bytes of 日
    // become three escapes.
    EXPECT_EQ(oauth::Encode("a b+c/=~-._日"), "a%20b%2Bc%2F%3D~-._%E6%97%A5");
    // Each value is percent-encoded and quoted, and the pairs are joined with ", " after the
    // "OAuth " prefix.
    EXPECT_EQ(oauth::AuthorizationHeader({{"oauth_signature", "ab+/="}, {"oauth_version", "1.0"}}),
              "OAuth oauth_signature=\"ab%2B%2F%3D\", oauth_version=\"1.0\"");
    oauth::TParams parsed;
    // realm is dropped, so only the signature remains, decoded back to its raw form.
    ASSERT_TRUE(oauth::ParseAuthorization("OAuth realm=\"x\", oauth_signature=\"ab%2B%2F%3D\"", &parsed));
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed[0].second, "ab+/=");
    // A header with a scheme other than OAuth is refused.
    EXPECT_FALSE(oauth::ParseAuthorization("Basic abc", &parsed));
}

TEST_F(PostApi, PinFlowThroughTheAuthorisationPage)
{
    auto bot = Bot(false);
    QString opened;
    // OpenUrl replaces the desktop opener; it records the URL, and returning true tells the bot it
    // opened.
    bot->OpenUrl = [&](const QUrl& url) {
        opened = url.toString();
        return true;
    };
    bot->PostTweet("before linking"); // does nothing, reports nothing
    bot->GetAccessToken("123");
    // Neither call before the request token produced any report.
    EXPECT_TRUE(reports.Lines.isEmpty());

    bot->GetRequestToken();
    // Streaming the last report shows the server's reason if the step did not advance.
    ASSERT_EQ(bot->Step(), TOAuthStep::osRequestTokenReceived) << reports.Last().toStdString();
    bot->RequestVerifier();
    EXPECT_EQ(bot->Step(), TOAuthStep::osRequestVerifier);
    ASSERT_TRUE(opened.startsWith(api.BaseURL() + "/oauth/authorize?oauth_token="));
    // The user reads the PIN on the page the browser shows.
    THttpClient browser;
    // Fetching the opened URL the way a browser would returns the page whose pin element holds the
    // digits.
    const THttpResult page = browser.Get(opened);
    ASSERT_TRUE(page.Ok());
    const auto m = QRegularExpression("<code id=\"pin\">(\\d+)</code>").match(QString::fromUtf8(page.Body));
    ASSERT_TRUE(m.hasMatch());
    // A wrong PIN leaves the step where it was.
    bot->GetAccessToken("0000000");
    EXPECT_EQ(bot->Step(), TOAuthStep::osRequestVerifier);
    // The refused PIN comes back as an Error report carrying HTTP 401.
    EXPECT_TRUE(reports.Last().startsWith("Error: GetAccessToken | HTTP 401"));
    bot->GetAccessToken(m.captured(1));
    ASSERT_EQ(bot->Step(), TOAuthStep::osAuthorized) << reports.Last().toStdString();
    EXPECT_FALSE(bot->AccessToken().isEmpty());
    EXPECT_FALSE(bot->AccessTokenSecret().isEmpty());
    // Exactly three Info reports so far; the wrong PIN added only an Error.
    EXPECT_EQ(reports.Lines.filter("Info: ").size(), 3);
    EXPECT_FALSE(bot->PostTweet("linked").isEmpty());
    // A request-token answer without its secret leaves the step at the start, reported by nobody.
    api.SetFault(TPostFault::NoTokenSecret);
    const int before = int(reports.Lines.size());
    bot->GetRequestToken();
    EXPECT_EQ(bot->Step(), TOAuthStep::osStart);
    // The unchanged count shows nothing was reported.
    EXPECT_EQ(int(reports.Lines.size()), before);
    api.SetFault(TPostFault::None);
    // A page that is not on the web is never handed to the desktop.
    TTwitterBot odd("standin-consumer-key", "standin-consumer-secret", reports.Callback(),
                    {api.BaseURL(), api.BaseURL(), "file:///etc"});
    bool openedOdd = false;
    odd.OpenUrl = [&](const QUrl&) { return openedOdd = true; };
    odd.GetRequestToken();
    odd.RequestVerifier();
    // The opener is never called; the bot reports an Error instead.
    EXPECT_FALSE(openedOdd);
    EXPECT_TRUE(reports.Last().startsWith("Error: RequestVerifier"));
}

TEST_F(PostApi, TextLongTextAndBothMediaForms)
{
    auto bot = Bot();
    const QString text = "震度情報 テスト + & = / 100% ~";
    // +, &, =, / and % in the text must survive encoding and signing; posts[0] checks the text
    // arrived unchanged.
    EXPECT_FALSE(bot->PostTweet(text).isEmpty()) << reports.Last().toStdString();
    // 139 characters go out as a plain post, while 140 are reported as PostTweetBig and arrive as
    // multipart (posts[1] and posts[2]).
    const QString t139(139, u'あ'), t140(140, u'い');
    EXPECT_FALSE(bot->PostTweet(t139, QString()).isEmpty());
    EXPECT_FALSE(bot->PostTweet(t140, QString()).isEmpty());
    // Without chunking, the GIF goes in one request to update_with_media.json (posts[3]). With
    // chunking, it is uploaded first and the post goes to update.json (posts[4]).
    bot->SetChunkedMedia(false);
    EXPECT_FALSE(bot->PostTweet("single request", gif).isEmpty()) << reports.Last().toStdString();
    bot->SetChunkedMedia(true);
    // More than one chunk.
    const QByteArray big = TinyGif(2, 60 * 1024);
    EXPECT_FALSE(bot->PostTweet("chunked", WriteGif(big)).isEmpty()) << reports.Last().toStdString();
    EXPECT_EQ(reports.Lines,
              QStringList({"Info: PostTweet | OK", "Info: PostTweet | OK", "Info: PostTweetBig | OK",
                           "Info: PostTweet/Media | OK", "Info: PostTweet/Media | OK"}));
    const auto posts = api.Posts();
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_EQ(posts[0].Text, text);
    EXPECT_FALSE(posts[0].Multipart);
    EXPECT_FALSE(posts[1].Multipart);
    EXPECT_TRUE(posts[2].Multipart);
    EXPECT_EQ(posts[2].Text, t140);
    EXPECT_EQ(posts[3].Path, "/1.1/statuses/update_with_media.json");
    EXPECT_EQ(posts[3].Frames, 3);
    EXPECT_EQ(posts[4].Path, "/1.1/statuses/update.json");
    EXPECT_EQ(posts[4].Media, big);
    // No request was refused, so every signature the bot built passed the server's check.
    EXPECT_EQ(api.Refused(), 0);
}

TEST_F(PostApi, EveryFailureReportsAnError)
{
    // A wrong consumer secret: the stand-in's own signature check refuses it.
    auto wrong = Bot(true, "not-the-secret");
    EXPECT_TRUE(wrong->PostTweet("x").isEmpty());
    EXPECT_TRUE(reports.Last().startsWith("Error: PostTweet | HTTP 401")) << reports.Last().toStdString();
    // LastRefusal records why the server refused.
    EXPECT_EQ(api.LastRefusal(), "invalid signature");

    auto bot = Bot();
    // Only the TooLarge case posts a GIF, because that fault shows up at the INIT step of the
    // media upload.
    struct Case {
        TPostFault Fault;
        const char* Expect;
        bool Media;
    } cases[] = {{TPostFault::BadSignature, "Error: PostTweet | HTTP 401", false},
                 {TPostFault::Duplicate, "Error: PostTweet | HTTP 403: Status is a duplicate.", false},
                 {TPostFault::TooLarge, "Error: PostTweet/Media | INIT: HTTP 413", true},
                 {TPostFault::ServerError, "Error: PostTweet | HTTP 500", false}};
    for (const auto& c : cases) {
        api.SetFault(c.Fault);
        EXPECT_TRUE((c.Media ? bot->PostTweet("m", gif) : bot->PostTweet("t")).isEmpty());
        EXPECT_TRUE(reports.Last().startsWith(c.Expect)) << reports.Last().toStdString();
    }
    // The fault is cleared so the limit cases below fail only on their own inputs.
    api.SetFault(TPostFault::None);
    // Over the service's limits: file size, frame count, not a GIF.
    bot->SetChunkedMedia(false);
    // 70 KiB of padding is over the 64 KiB limit, and the single-request form reports HTTP 413.
    EXPECT_TRUE(bot->PostTweet("big", WriteGif(TinyGif(1, 70 * 1024))).isEmpty());
    EXPECT_TRUE(reports.Last().contains("HTTP 413")) << reports.Last().toStdString();
    bot->SetChunkedMedia(true);
    // With chunking, 351 frames are refused at the FINALIZE step.
    EXPECT_TRUE(bot->PostTweet("frames", WriteGif(TinyGif(351))).isEmpty());
    EXPECT_TRUE(reports.Last().contains("FINALIZE: HTTP 400: Too many frames.")) << reports.Last().toStdString();
    EXPECT_TRUE(bot->PostTweet("missing", dir.filePath("none.gif")).isEmpty());
    EXPECT_TRUE(reports.Last().startsWith("Error: PostTweet/Media"));
    // None of the failed posts was recorded by the server.
    EXPECT_EQ(api.Posts().size(), 0u);
}

TEST_F(PostApi, RateLimitHonouredUntilItsReset)
{
    // The bot reads now through UnixNow, so the test moves its clock without waiting.
    int64_t now = QDateTime::currentSecsSinceEpoch();
    auto bot = Bot();
    bot->UnixNow = [&] { return now; };
    api.SetFault(TPostFault::RateLimit);
    EXPECT_TRUE(bot->PostTweet("a").isEmpty());
    EXPECT_TRUE(reports.Last().startsWith("Error: PostTweet | HTTP 429")) << reports.Last().toStdString();
    // The 429 answer sets a reset time later than the bot's clock.
    EXPECT_GT(bot->RateLimitedUntil(), now);
    api.SetFault(TPostFault::None);
    // Until the reset no request leaves: the stand-in, healthy again, records nothing.
    EXPECT_TRUE(bot->PostTweet("b").isEmpty());
    // This refusal comes from the bot itself, before any request goes out.
    EXPECT_TRUE(reports.Last().contains("rate limited until")) << reports.Last().toStdString();
    EXPECT_EQ(api.Posts().size(), 0u);
    // Once the bot's clock reaches the reset time, requests go out again.
    now = bot->RateLimitedUntil();
    EXPECT_FALSE(bot->PostTweet("c").isEmpty()) << reports.Last().toStdString();
    ASSERT_EQ(api.Posts().size(), 1u);
    EXPECT_EQ(api.Posts()[0].Text, "c");
}

TEST_F(PostApi, MastodonRateLimitHonouredUntilItsIsoResetTime)
{
    // start is taken before the request, which bounds the server's reset time from below.
    const int64_t start = QDateTime::currentSecsSinceEpoch();
    int64_t now = start;
    TMastodonClient client(api.BaseURL(), "standin-mastodon-token", reports.Callback());
    client.UnixNow = [&] { return now; };
    api.SetFault(TPostFault::RateLimit);
    EXPECT_TRUE(client.Post("a", gif).isEmpty());
    // The limit is hit at the media upload step, before the status is posted.
    EXPECT_TRUE(reports.Last().startsWith("Error: PostStatus | media: HTTP 429")) << reports.Last().toStdString();
    // The server's reset time (an ISO time, 60 s after its clock), not a guess.
    EXPECT_GE(client.RateLimitedUntil(), start + 60);
    EXPECT_LE(client.RateLimitedUntil(), QDateTime::currentSecsSinceEpoch() + 60);
    api.SetFault(TPostFault::None);
    // One second before the reset, the client still refuses by itself.
    now = client.RateLimitedUntil() - 1;
    EXPECT_TRUE(client.Post("b").isEmpty());
    EXPECT_TRUE(reports.Last().contains("rate limited until")) << reports.Last().toStdString();
    EXPECT_EQ(api.Posts().size(), 0u);
    now = client.RateLimitedUntil();
    // At the reset second, a post with media goes through again.
    EXPECT_FALSE(client.Post("c", gif).isEmpty()) << reports.Last().toStdString();
    ASSERT_EQ(api.Posts().size(), 1u);
    EXPECT_EQ(api.Posts()[0].Text, "c");
}

TEST_F(PostApi, MastodonTarget)
{
    TMastodonClient client(api.BaseURL(), "standin-mastodon-token", reports.Callback());
    EXPECT_FALSE(client.Post("テキストのみ").isEmpty()) << reports.Last().toStdString();
    EXPECT_FALSE(client.Post("アニメ", gif).isEmpty()) << reports.Last().toStdString();
    // 40 KiB of padding exceeds the 32 KiB Mastodon limit, so the media step fails with HTTP 413.
    EXPECT_TRUE(client.Post("too big", WriteGif(TinyGif(1, 40 * 1024))).isEmpty());
    EXPECT_TRUE(reports.Last().startsWith("Error: PostStatus | media: HTTP 413")) << reports.Last().toStdString();
    TMastodonClient wrong(api.BaseURL(), "nope", reports.Callback());
    EXPECT_TRUE(wrong.Post("x").isEmpty());
    EXPECT_TRUE(reports.Last().startsWith("Error: PostStatus | HTTP 401")) << reports.Last().toStdString();
    TMastodonClient empty(api.BaseURL(), "", reports.Callback());
    // The empty token's post is not recorded; the count of 2 below holds only the text and the
    // animation.
    EXPECT_TRUE(empty.Post("x").isEmpty());
    const auto posts = api.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].Target, "mastodon");
    // The second recorded post carries the three-frame GIF written in SetUp.
    EXPECT_EQ(posts[1].Frames, 3);
}
