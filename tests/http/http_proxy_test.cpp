// The process-wide proxy settings applied by THttpClient before every request, against
// the loopback proxy stand-in.

#include "loopback_servers.h"

#include "platform/http.h"
#include "platform/proxy_settings.h"
#include "standins/proxy/proxy_standin.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace httptest;

namespace {

class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(proxy.Start()); }
    void TearDown() override { SetProxySettings({}); }

    void UseProxy(bool basicAuth, const QString& password = QStringLiteral("s3cret:pw"))
    {
        TProxySettings s;
        s.Enabled = true;
        // The spaces around the address must not matter: requests through this setting are
        // expected to succeed.
        s.Server = QStringLiteral(" 127.0.0.1 ");
        s.Port = proxy.Port();
        s.BasicAuth = basicAuth;
        s.Username = QStringLiteral("quake");
        s.Password = password;
        SetProxySettings(s);
    }

    TWebServer web;
    // Accepts only this user and password. The password holds a colon, which must pass through
    // Basic authentication intact.
    TProxyStandIn proxy{"quake", "s3cret:pw"};
};

TEST_F(HttpProxyTest, RequestsGoThroughTheProxyWithBasicAuthentication)
{
    UseProxy(true);
    THttpClient http;
    const THttpResult r = http.Get(Q(web.Url("/bytes")));
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_EQ(r.Body.size(), 6000);
    EXPECT_EQ(proxy.Forwarded(), 1);
    // The proxy received the absolute URL of the target, as a plain HTTP proxy request.
    EXPECT_EQ(proxy.LastTarget(), web.Url("/bytes"));

    const THttpResult post = http.PostForm(Q(web.Url("/echo")), {{"a", "b c"}});
    EXPECT_EQ(post.Body, "application/x-www-form-urlencoded\na=b%20c");
    EXPECT_EQ(proxy.Forwarded(), 2);
}

TEST_F(HttpProxyTest, RedirectsAreFollowedThroughTheProxy)
{
    UseProxy(true);
    THttpClient http;
    const THttpResult r = http.Get(Q(web.Url("/redirect/2")));
    EXPECT_EQ(r.Body, "arrived");
    // Three forwarded requests, for the first URL and each of its two redirects.
    EXPECT_EQ(proxy.Forwarded(), 3);
}

TEST_F(HttpProxyTest, WrongOrMissingCredentialsGet407)
{
    struct Case {
        bool basicAuth;
        QString password;
    };
    // A wrong password and no credentials at all must each end in 407, and neither request is
    // forwarded.
    for (const Case& c : {Case{true, QStringLiteral("wrong")}, Case{false, QString()}}) {
        SCOPED_TRACE(c.basicAuth);
        UseProxy(c.basicAuth, c.password);
        THttpClient http;
        const THttpResult r = http.Get(Q(web.Url("/status/200")));
        EXPECT_EQ(r.Status, 407);
        EXPECT_FALSE(r.Ok());
    }
    EXPECT_EQ(proxy.Refused(), 2);
    EXPECT_EQ(proxy.Forwarded(), 0);
}

TEST_F(HttpProxyTest, SettingsAreReadBeforeEveryRequest)
{
    THttpClient http;
    UseProxy(true);
    EXPECT_TRUE(http.Get(Q(web.Url("/status/200"))).Ok());
    EXPECT_EQ(proxy.Forwarded(), 1);

    SetProxySettings({}); // off
    EXPECT_TRUE(http.Get(Q(web.Url("/status/200"))).Ok());
    // The count is unchanged: with settings cleared, the same client went direct.
    EXPECT_EQ(proxy.Forwarded(), 1);

    UseProxy(true);
    EXPECT_TRUE(http.Get(Q(web.Url("/status/200"))).Ok());
    EXPECT_EQ(proxy.Forwarded(), 2);
}

TEST_F(HttpProxyTest, ProxyOffIgnoresTheEnvironmentsProxy)
{
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", url);
    SetProxySettings({});
    THttpClient http;
    const THttpResult r = http.Get(Q(web.Url("/status/200")));
    // Puts the process's http_proxy back as it was, whether set or not, before the checks.
    if (saved.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
    EXPECT_TRUE(r.Ok());
    // Neither forwarded nor refused: the environment variable played no part.
    EXPECT_EQ(proxy.Forwarded() + proxy.Refused(), 0);
}

TEST_F(HttpProxyTest, UnreachableProxyFailsWithoutFallingBackToDirect)
{
    UseProxy(true);
    TProxySettings s = ProxySettings();
    proxy.Stop(); // nothing listens on its port any more
    SetProxySettings(s);
    THttpClient http;
    const THttpResult r = http.Get(Q(web.Url("/status/200")));
    // Connecting to the stopped proxy must fail, and no direct request to the reachable web server
    // takes its place.
    EXPECT_EQ(r.CurlError, CURLE_COULDNT_CONNECT);
}

} // namespace
