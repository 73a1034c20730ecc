// HTTPS: certificates are verified, and HTTPS goes through the proxy as a CONNECT tunnel.

#include "loopback_servers.h"

#include "platform/http.h"
#include "platform/proxy_settings.h"
#include "standins/proxy/proxy_standin.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace httptest;

namespace {

// A self-signed certificate for 127.0.0.1, made for the suite.
class HttpTlsTest : public ::testing::Test {
protected:
    // Runs once for the suite. It uses openssl to make a self-signed EC key and certificate valid
    // for IP 127.0.0.1. If openssl is missing or fails, s_ready stays false and every test is
    // skipped in SetUp.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            return;
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1", "-keyout", s_dir->filePath("key.pem"), "-out",
                                  s_dir->filePath("cert.pem")});
        // Waits up to 20 s. A non-zero exit also counts as failure.
        s_ready = openssl.waitForFinished(20000) && openssl.exitCode() == 0;
    }
    static void TearDownTestSuite() { delete s_dir; }

    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << "openssl could not make a test certificate";
        SetProxySettings({});
        // Each test gets its own HTTPS server on the shared certificate and key.
        web = std::make_unique<TWebServer>(s_dir->filePath("cert.pem").toStdString(),
                                           s_dir->filePath("key.pem").toStdString());
    }
    void TearDown() override { SetProxySettings({}); }

    static QString CertFile() { return s_dir->filePath("cert.pem"); }

    std::unique_ptr<TWebServer> web;
    // Owned by the suite: created even when openssl is absent, and deleted in TearDownTestSuite.
    static inline QTemporaryDir* s_dir = nullptr;
    static inline bool s_ready = false;
};

TEST_F(HttpTlsTest, UntrustedCertificateIsRefusedTrustedOneAccepted)
{
    THttpClient http;
    // The certificate is self-signed and was never made trusted, so verification must fail.
    THttpResult r = http.Get(Q(web->Url("/status/200")));
    EXPECT_EQ(r.CurlError, CURLE_PEER_FAILED_VERIFICATION) << r.Describe().toStdString();
    EXPECT_FALSE(r.ConnectionReset);

    // Naming the certificate's own file as the CA makes the same server acceptable.
    http.SetCaFile(CertFile());
    r = http.Get(Q(web->Url("/bytes")));
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_EQ(r.Body.size(), 6000);
}

TEST_F(HttpTlsTest, HttpsGoesThroughTheProxyTunnel)
{
    TProxyStandIn proxy("quake", "pw");
    ASSERT_TRUE(proxy.Start());
    TProxySettings s;
    s.Enabled = true;
    s.Server = "127.0.0.1";
    s.Port = proxy.Port();
    s.BasicAuth = true;
    s.Username = "quake";
    s.Password = "pw";
    SetProxySettings(s);

    THttpClient http;
    http.SetCaFile(CertFile());
    THttpResult r = http.PostForm(Q(web->Url("/echo")), {{"status", "ok"}});
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_TRUE(r.Body.endsWith("status=ok"));
    EXPECT_EQ(proxy.Forwarded(), 1);
    // For HTTPS the proxy sees only host:port from the tunnel request, not the path.
    EXPECT_EQ(proxy.LastTarget(), "127.0.0.1:" + std::to_string(web->Port()));

    s.Password = "wrong";
    SetProxySettings(s);
    THttpClient refused;
    refused.SetCaFile(CertFile());
    r = refused.Get(Q(web->Url("/status/200")));
    // With a wrong password the proxy answers 407 to the tunnel request. No reply from the server
    // arrives, so the request is not Completed.
    EXPECT_EQ(r.Status, 407);
    EXPECT_FALSE(r.Completed());
    EXPECT_FALSE(r.ConnectionReset);
}

} // namespace
