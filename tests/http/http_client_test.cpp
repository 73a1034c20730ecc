// THttpClient against real loopback servers.

#include "loopback_servers.h"

#include "core/globals.h"
#include "platform/http.h"
#include "platform/proxy_settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace httptest;

namespace {

// Every test here talks directly to its peer.
class HttpClientTest : public ::testing::Test {
protected:
    // The proxy settings are process-wide, so each test clears them to make its requests go
    // direct.
    void SetUp() override { SetProxySettings({}); }
    // One web server per test, started by its constructor and stopped when the fixture is
    // destroyed.
    TWebServer web;
};

TEST_F(HttpClientTest, StatusCodesComeBackAsValues)
{
    THttpClient http;
    for (const int status : {200, 204, 301, 404, 500, 503}) {
        SCOPED_TRACE(status);
        // With redirects off, a 301 comes back as its own status instead of being followed.
        http.SetFollowRedirects(false);
        const THttpResult r = http.Get(Q(web.Url("/status/" + std::to_string(status))));
        EXPECT_TRUE(r.Completed()) << r.Describe().toStdString();
        EXPECT_EQ(r.Status, status);
        // Every status counts as Completed because a reply arrived, but only those below 300 count
        // as Ok.
        EXPECT_EQ(r.Ok(), status < 300);
        EXPECT_FALSE(r.ConnectionReset);
        EXPECT_FALSE(r.TimedOut);
    }
}

TEST_F(HttpClientTest, BinaryBodyArrivesWholeOnARepeatedlyUsedClient)
{
    THttpClient http;
    // Three requests on the same client object must each deliver the whole body.
    for (int i = 0; i < 3; ++i) {
        const THttpResult r = http.Get(Q(web.Url("/bytes")));
        ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
        ASSERT_EQ(r.Body.size(), 6000);
        EXPECT_EQ(uchar(r.Body[1]), 7);
        // The server fills byte i with i*7 mod 256, so the last byte is 5999*7 = 41993, and 41993
        // mod 256 = 9.
        EXPECT_EQ(uchar(r.Body[5999]), 5999 * 7 % 256);
        EXPECT_EQ(r.Header("content-type"), "image/gif");
    }
}

TEST_F(HttpClientTest, RedirectsFollowedWithinTheLimitOrLeftToTheCaller)
{
    THttpClient http;
    // /redirect/3 sends the client to 2, 1 and then 0, which answers "arrived": three hops in all.
    THttpResult r = http.Get(Q(web.Url("/redirect/3")));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Body, "arrived");
    EXPECT_TRUE(r.EffectiveUrl.endsWith("/redirect/0"));

    http.SetFollowRedirects(false);
    r = http.Get(Q(web.Url("/redirect/3")));
    EXPECT_EQ(r.Status, 302);
    EXPECT_EQ(r.Header("Location"), "/redirect/2");

    // A limit of 2 hops is below the 3 needed, so curl stops with too-many-redirects and no reply
    // is completed.
    http.SetFollowRedirects(true, 2);
    r = http.Get(Q(web.Url("/redirect/3")));
    EXPECT_EQ(r.CurlError, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_FALSE(r.Completed());
}

TEST_F(HttpClientTest, ReadTimeOutEndsASilentReplyAndTheClientWorksOn)
{
    THttpClient http;
    // /slow stays silent for up to two seconds, so the 200 ms read time-out ends the request
    // first.
    http.SetReadTimeout(200);
    THttpResult r = http.Get(Q(web.Url("/slow")));
    EXPECT_TRUE(r.TimedOut);
    EXPECT_EQ(r.CurlError, CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(r.ConnectionReset);
    EXPECT_FALSE(r.ErrorText.isEmpty());

    // After a time-out the same client must still serve a normal request.
    r = http.Get(Q(web.Url("/status/200")));
    EXPECT_TRUE(r.Ok());
}

TEST_F(HttpClientTest, ATricklingServerMeetsTheTotalDeadline)
{
    THttpClient http;
    http.SetConnectTimeout(1000);
    http.SetReadTimeout(1000);
    // With no total time-out set, the effective total is expected to be connect plus read: 1000 +
    // 1000.
    EXPECT_EQ(http.EffectiveTotalTimeout(), 2000);
    QElapsedTimer clock;
    clock.start();
    THttpResult r = http.Get(Q(web.Url("/trickle")));
    // Never silent for a second, so only the total deadline can end it; the whole body would
    // take 10 s.
    EXPECT_FALSE(r.Completed());
    EXPECT_TRUE(r.TimedOut);
    // At one byte per 500 ms, the 2000 ms deadline leaves room for only about four of the 20
    // bytes.
    EXPECT_LT(r.Body.size(), 20);
    EXPECT_TRUE(r.ErrorText.contains(QLatin1String("2000 ms"))) << r.ErrorText.toStdString();
    // 6000 ms leaves slack for slow machines while staying well below the 10 s the full body would
    // take.
    EXPECT_LT(clock.elapsed(), 6000);

    // An explicit 700 ms total replaces the derived one, leaving time for about one byte.
    http.SetTotalTimeout(700);
    r = http.Get(Q(web.Url("/trickle")));
    EXPECT_TRUE(r.TimedOut);
    EXPECT_LT(r.Body.size(), 3);
    r = http.Get(Q(web.Url("/status/200"))); // the client works on
    EXPECT_TRUE(r.Ok());
}

TEST_F(HttpClientTest, ABodyBeyondTheLimitFailsTheRequest)
{
    THttpClient http;
    EXPECT_EQ(http.MaxBodySize(), THttpClient::kDefaultMaxBodySize);
    // One byte under the 6000-byte Content-Length must fail with TooLarge and name the limit in
    // ErrorText. A limit of exactly 6000 passes.
    http.SetMaxBodySize(5999);
    THttpResult r = http.Get(Q(web.Url("/bytes"))); // 6000 bytes with a Content-Length
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.TooLarge);
    EXPECT_FALSE(r.ConnectionReset);
    EXPECT_TRUE(r.ErrorText.contains(QLatin1String("5999"))) << r.ErrorText.toStdString();
    http.SetMaxBodySize(6000);
    r = http.Get(Q(web.Url("/bytes")));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Body.size(), 6000);
}

// A system that wrongly reports "disconnected" pauses nothing while requests are answered;
// a request that finds no network makes its word count again.
TEST_F(HttpClientTest, AnsweredRequestsOutweighAReportedDisconnection)
{
    THttpClient http;
    // The network is reported as disconnected, yet any reply at all, even a 503, must set the
    // state back to connected.
    SetNetworkConnected(false);
    EXPECT_TRUE(http.Get(Q(web.Url("/status/503"))).Completed());
    EXPECT_TRUE(IsNetworkConnected());
    // Nothing listens on a port just freed: no connection at all.
    int freePort = 0;
    {
        TWebServer gone;
        freePort = gone.Port();
    }
    http.SetConnectTimeout(500);
    // A failed connection flips the state to disconnected, and the next answered request restores
    // it.
    EXPECT_FALSE(http.Get(Q("http://127.0.0.1:" + std::to_string(freePort) + "/")).Completed());
    EXPECT_FALSE(IsNetworkConnected());
    EXPECT_TRUE(http.Get(Q(web.Url("/status/200"))).Ok());
    EXPECT_TRUE(IsNetworkConnected());
    // Puts the shared network state back for later tests.
    SetNetworkConnected(true);
    EXPECT_TRUE(IsNetworkConnected());
}

TEST_F(HttpClientTest, ConnectTimeOutWhenTheServerNeverAccepts)
{
    // A listening socket whose accept queue is full drops further connection attempts.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Backlog 0, and nothing here ever calls accept, so the connections below fill the queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking sockets let connect return without waiting for the handshake, so the loop
        // cannot stall.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    THttpClient http;
    // With the queue full the client's handshake gets no answer, so the 300 ms connect time-out is
    // what ends it.
    http.SetConnectTimeout(300);
    const THttpResult r = http.Get(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(addr.sin_port)));
    EXPECT_TRUE(r.TimedOut) << r.Describe().toStdString();
    EXPECT_FALSE(r.Completed());
    for (const int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(HttpClientTest, ResetOrDroppedConnectionIsFlaggedAndTheClientRecovers)
{
    // Both a hard reset and a plain close after the request has been read must be flagged as
    // ConnectionReset and not as a time-out.
    for (const auto action : {TRawServer::TAction::Reset, TRawServer::TAction::Drop}) {
        SCOPED_TRACE(int(action));
        TRawServer raw(action);
        THttpClient http;
        const THttpResult r = http.Get(Q(raw.Url("/picture.gif")));
        EXPECT_FALSE(r.Completed());
        EXPECT_TRUE(r.ConnectionReset) << r.Describe().toStdString();
        EXPECT_FALSE(r.TimedOut);
        // The same client must then reach a working server.
        EXPECT_TRUE(http.Get(Q(web.Url("/status/200"))).Ok());
    }
}

TEST_F(HttpClientTest, RefusedConnectionIsNeitherResetNorTimeOut)
{
    int port = 0;
    {
        TRawServer closed(TRawServer::TAction::Answer);
        port = closed.Port();
    }
    THttpClient http;
    const THttpResult r = http.Get(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(r.CurlError, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(r.ConnectionReset);
    EXPECT_FALSE(r.TimedOut);
    // With no reply, the status stays 0.
    EXPECT_EQ(r.Status, 0);
}

TEST_F(HttpClientTest, AbortFlagStopsARequest)
{
    // The flag is set before the request, so /slow ends with the callback-abort error instead of
    // being waited out.
    std::atomic<bool> abort{true};
    THttpClient http;
    http.SetAbortFlag(&abort);
    const THttpResult r = http.Get(Q(web.Url("/slow")));
    EXPECT_EQ(r.CurlError, CURLE_ABORTED_BY_CALLBACK);
    // Clearing the flag lets the same client work again.
    abort = false;
    EXPECT_TRUE(http.Get(Q(web.Url("/status/200"))).Ok());
}

TEST_F(HttpClientTest, RequestHeadersPersistAndExtraHeadersApplyOnce)
{
    THttpClient http;
    http.SetUserAgent("Loopetta for Seismora");
    http.SetRequestHeader("Pragma", "no-cache");
    http.SetRequestHeader("Pragma", "no-store"); // replaces
    THttpResult r = http.Get(Q(web.Url("/headers")), {{"X-Extra", "once"}, {"Accept", "text/javascript"}});
    // Lines follow the server's fixed list of names. Cookie is empty because none was set, and the
    // extra Accept overrides the default for this request only.
    EXPECT_EQ(r.Body, "User-Agent=Loopetta for Seismora\nPragma=no-store\nX-Extra=once\nCookie=\nAccept=text/javascript\n");

    http.RemoveRequestHeader("pragma");
    r = http.Get(Q(web.Url("/headers")));
    EXPECT_EQ(r.Body, "User-Agent=Loopetta for Seismora\nPragma=\nX-Extra=\nCookie=\nAccept=*/*\n");
}

TEST_F(HttpClientTest, CookiesAreKeptPerClientUnlessTurnedOff)
{
    THttpClient http;
    // Cookies live in the client: the one that got Set-Cookie sends it back, while a second client
    // sends none.
    ASSERT_TRUE(http.Get(Q(web.Url("/setcookie"))).Ok());
    EXPECT_TRUE(http.Get(Q(web.Url("/headers"))).Body.contains("Cookie=session=abc123\n"));

    THttpClient other;
    EXPECT_TRUE(other.Get(Q(web.Url("/headers"))).Body.contains("Cookie=\n"));

    // ClearCookies empties the jar. With cookies turned off, a new Set-Cookie is not kept.
    http.ClearCookies();
    EXPECT_TRUE(http.Get(Q(web.Url("/headers"))).Body.contains("Cookie=\n"));

    http.SetCookiesEnabled(false);
    ASSERT_TRUE(http.Get(Q(web.Url("/setcookie"))).Ok());
    EXPECT_TRUE(http.Get(Q(web.Url("/headers"))).Body.contains("Cookie=\n"));
}

TEST_F(HttpClientTest, FormPostIsPercentEncoded)
{
    THttpClient http;
    const THttpResult r = http.PostForm(Q(web.Url("/echo")),
                                        {{"status", QStringLiteral("地震 a+b&c=d~")}, {"oauth_verifier", "1234"}});
    ASSERT_TRUE(r.Ok());
    // Each UTF-8 byte, the space (as %20, not +) and the reserved + & = are percent-encoded, while
    // the tilde is left as it is.
    EXPECT_EQ(r.Body, "application/x-www-form-urlencoded\n"
                      "status=%E5%9C%B0%E9%9C%87%20a%2Bb%26c%3Dd~&oauth_verifier=1234");
}

TEST_F(HttpClientTest, RawPostIsSentAsGiven)
{
    THttpClient http;
    // Post sends the body unchanged, so the already encoded %20 is not encoded a second time.
    const THttpResult r = http.Post(Q(web.Url("/echo")), "status=already%20encoded", "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Body, "application/x-www-form-urlencoded\nstatus=already%20encoded");
}

TEST_F(HttpClientTest, MultipartCarriesTextAndFileParts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("anime.gif");
    // The explicit length keeps the bytes past the embedded NUL. The content also mixes CR LF, a
    // boundary-like dash run and a high byte, so it must go through as raw bytes.
    QByteArray gif("GIF89a\0\r\n--x\xff", 14);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gif);
    }
    THttpPart status{"status", QStringLiteral("震度3").toUtf8(), {}, {}, "text/plain; charset=utf-8", "8bit"};
    // The media part gives only a path, and the server must see its file name as anime.gif. The
    // in-memory part below names note.txt itself.
    THttpPart media{"media[]", {}, path, {}, "application/octet-stream", {}};
    THttpPart inMemory{"extra", "abc", {}, "note.txt", "text/plain", {}};

    THttpClient http;
    THttpResult r = http.PostMultipart(Q(web.Url("/echo")), {status, media, inMemory});
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_TRUE(r.Body.startsWith("multipart/form-data; boundary="));
    // The echo route writes name|filename|content type|content for each part, and the text part
    // has an empty file name.
    EXPECT_TRUE(r.Body.contains("status||text/plain; charset=utf-8|" + QStringLiteral("震度3").toUtf8() + "\n"));
    EXPECT_TRUE(r.Body.contains("media[]|anime.gif|application/octet-stream|" + gif + "\n"));
    EXPECT_TRUE(r.Body.contains("extra|note.txt|text/plain|abc\n"));

    // The part headers as they go over the wire.
    TRawServer raw(TRawServer::TAction::Answer);
    r = http.PostMultipart(Q(raw.Url("/upload")), {status});
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
    const std::string wire = raw.Request();
    EXPECT_NE(wire.find("Content-Disposition: form-data; name=\"status\"\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos);
    // The raw server never sends 100 Continue, so the request must carry no Expect header.
    EXPECT_EQ(wire.find("Expect:"), std::string::npos);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetched)
{
    THttpClient http;
    const THttpResult r = http.Get(QStringLiteral("file:///etc/hostname"));
    // A file: URL must be refused by protocol rather than read.
    EXPECT_EQ(r.CurlError, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(r.Body.isEmpty());
}

TEST(HttpResult, HeaderLookupTakesTheLastOfThatName)
{
    THttpResult r;
    r.Headers = {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}};
    // Lookup ignores case, and the last of several headers with the same name wins.
    EXPECT_EQ(r.Header("SET-COOKIE"), "b=2");
    EXPECT_TRUE(r.Header("Location").isEmpty());
    r.Status = 404;
    // With no transport error, Describe gives just the status.
    EXPECT_EQ(r.Describe(), "HTTP 404");
}

} // namespace
