// TKMTimeCtrl against the monitor stand-in on loopback, and against a small server whose
// pictures follow a rule, for the measurements that must fail.

#include "fetch/fetch_test_support.h"

#include "monitor/km_time_ctrl.h"
#include "support/test_support.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace fetchtest;

namespace {

class TTimeRecorder : public IKMTimeListener {
public:
    void KMTimeChanged(const TKMTimeStatus& status) override
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(status);
    }
    std::vector<TKMTimeStatus> Reports()
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::vector<TKMTimeStatus> m_reports;
};

bool WaitMeasured(const TKMTimeCtrl& ctrl, int count, int timeoutMs)
{
    return testsupport::WaitFor([&] {
        const TKMTimeStatus s = ctrl.Status();
        return s.Count >= count && !s.Measuring;
    }, timeoutMs);
}

// Measurements that can succeed need the default polling (the awaited picture comes 2-3 s
// later); the ones meant to fail give up after ten quick polls.
TKMTimeCtrlOptions WorkingOptions()
{
    TKMTimeCtrlOptions o;
    o.TimeOutMs = 1000;
    return o;
}

TKMTimeCtrlOptions QuickOptions()
{
    TKMTimeCtrlOptions o;
    o.TimeOutMs = 1000;
    o.StepWaitMs = 20;
    o.PollLimit = 10;
    return o;
}

class KMTimeCtrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = StartKmoni().release(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        SetKyoshinSites(s_server->SiteRecords());
        ResetSiteTimeDiffer();
        SetMinKMTimeLag(0);
    }
    void TearDown() override
    {
        s_server->SetFault(TKmoniFault::None);
        ResetSiteTimeDiffer();
    }
    static TKmoniServer* s_server;
};
TKmoniServer* KMTimeCtrlTest::s_server = nullptr;

TEST_F(KMTimeCtrlTest, MeasuresEverySitesOwnDelay)
{
    TTimeRecorder recorder;
    std::vector<std::unique_ptr<TKMTimeCtrl>> ctrls;
    for (int site = 0; site < 3; ++site) {
        ctrls.push_back(std::make_unique<TKMTimeCtrl>(site, TKMTimeCtrlOptions{}, &recorder));
        ctrls.back()->Start();
    }
    for (int site = 0; site < 3; ++site) {
        SCOPED_TRACE(site);
        ASSERT_TRUE(WaitMeasured(*ctrls[std::size_t(site)], 1, 20000));
        const TKMTimeStatus s = ctrls[std::size_t(site)]->Status();
        EXPECT_TRUE(s.LastOk) << s.LastError.toStdString();
        EXPECT_EQ(s.ErrorCount, 0);
        EXPECT_GT(s.ACount, 3);
        // Published at delay + jitter (below 0.1 s); seen within one 0.1 s poll.
        EXPECT_GE(Seconds(s.Measured), kDelays[site] - 0.02);
        EXPECT_LE(Seconds(s.Measured), kDelays[site] + 0.3);
    }
    // Sites 0 and 2 publish what they measured; site 1 is never below site 0.
    EXPECT_EQ(SiteTimeDifferMs(0), DateTimeToMSecs(ctrls[0]->Status().Measured));
    EXPECT_EQ(SiteTimeDifferMs(2), DateTimeToMSecs(ctrls[2]->Status().Measured));
    EXPECT_GE(SiteTimeDifferMs(1), std::min<int>(SiteTimeDifferMs(0), DateTimeToMSecs(ctrls[1]->Status().Measured)));
    EXPECT_FALSE(recorder.Reports().empty());

    // A forced measurement comes at once and measures the same.
    ctrls[2]->SetForceNow();
    ASSERT_TRUE(WaitMeasured(*ctrls[2], 2, 20000));
    EXPECT_TRUE(ctrls[2]->Status().LastOk);
    EXPECT_NEAR(Seconds(ctrls[2]->Status().Measured), kDelays[2] + 0.1, 0.2);
}

TEST_F(KMTimeCtrlTest, AFailingSiteFallsBackToFourSecondsTheOthersGoOn)
{
    TKMTimeCtrl working(0, WorkingOptions());
    working.Start();
    for (const TKmoniFault fault : {TKmoniFault::NotFound, TKmoniFault::Reset, TKmoniFault::ServerError, TKmoniFault::Down}) {
        SCOPED_TRACE(KmoniFaultName(fault).toStdString());
        s_server->SetFault(fault, 2);
        SetSiteTimeDiffer(2, MSecsToDateTime(900)); // a measurement from before the fault
        TKMTimeCtrl failing(2, QuickOptions());
        failing.Start();
        ASSERT_TRUE(WaitMeasured(failing, 1, 20000));
        const TKMTimeStatus s = failing.Status();
        EXPECT_FALSE(s.LastOk);
        EXPECT_EQ(s.ErrorCount, 1);
        EXPECT_FALSE(s.LastError.isEmpty());
        EXPECT_EQ(SiteTimeDifferMs(2), 4000) << "never a made-up delay";
        s_server->SetFault(TKmoniFault::None, 2);
    }
    ASSERT_TRUE(WaitMeasured(working, 1, 20000));
    EXPECT_TRUE(working.Status().LastOk) << working.Status().LastError.toStdString();
    EXPECT_LT(SiteTimeDifferMs(0), 1500);
}

TEST_F(KMTimeCtrlTest, WaitsForTheNetworkAndTheEnabledFlag)
{
    SetNetworkConnected(false);
    NoteNetworkExchange(false); // and the last request found no network either
    TKMTimeCtrl ctrl(0, WorkingOptions());
    ctrl.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ctrl.Status().Count, 0) << "no measurement while the network is down";
    SetNetworkConnected(true);
    ASSERT_TRUE(WaitMeasured(ctrl, 1, 20000)) << "the pending measurement starts when it returns";
    EXPECT_TRUE(ctrl.Status().LastOk);

    ctrl.SetEnabled(false);
    ctrl.SetForceNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ctrl.Status().Count, 1);
    ctrl.SetEnabled(true);
    ASSERT_TRUE(WaitMeasured(ctrl, 2, 20000));
}

// A server that answers the picture of second ss with rule(ss, n), n counting the requests
// from 1: 200 (2000 bytes), 404 or any other status.
class TRuleServer {
public:
    explicit TRuleServer(std::function<int(int, int)> rule) : m_rule(std::move(rule))
    {
        m_server.Get(R"(/(\d{12})(\d\d)\.gif)", [this](const httplib::Request& req, httplib::Response& res) {
            const int status = m_rule(std::stoi(req.matches[2]), ++m_requests);
            if (status == 200)
                res.set_content(std::string(2000, 'x'), "image/gif");
            else
                res.status = status;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int i = 0; i < 2000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TRuleServer()
    {
        m_server.stop();
        m_thread.join();
    }
    TKyoshinSpotRec Site() const
    {
        TKyoshinSpotRec r;
        r.BaseURL = QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
        r.ImageFile = QStringLiteral("(BaseURL)(datetime).gif");
        return r;
    }

private:
    std::function<int(int, int)> m_rule;
    std::atomic<int> m_requests{0};
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

std::function<int(int, int)> Present(std::function<bool(int)> present)
{
    return [present = std::move(present)](int ss, int) { return present(ss) ? 200 : 404; };
}

// The clock stands at hh:08:36, so the search starts at second 20 (16 s ago) and a delay is
// 36 minus the second of the awaited picture. Every case must fail, and none may publish a
// delay: the site falls back to 4 s or, for a refused implausible delay, keeps what it had.
TEST(KMTimeCtrlRules, MeasurementsThatSawNoArrivalFail)
{
    struct Case {
        const char* name;
        std::function<int(int, int)> rule;
        const char* why;
    } cases[] = {
        {"every picture there", Present([](int) { return true; }), "16 s ahead"},
        // The search stops at second 24; the one 2 s later is already there.
        {"already there", Present([](int ss) { return ss != 24; }), "already there"},
        {"never there", Present([](int ss) { return ss < 28; }), "did not appear"},
        {"nothing there, not even 16 s ago", Present([](int) { return false; }), "16 s ago"},
        // Three requests answered 503 (an overloaded site) must not look like a picture of
        // second 16 published 20 s late.
        {"short outage", [](int ss, int n) { return n <= 3 ? 503 : ss <= 30 ? 200 : 404; }, "HTTP 503"},
        // The search asks 7 times (20 24 28, 22 24 26 28); the wait for second 30 meets 503s.
        {"outage while waiting", [](int ss, int n) { return n >= 9 && n <= 11 ? 503 : ss < 28 || n >= 12 ? 200 : 404; },
         "HTTP 503"},
        // Second 22 is missing and 24 appears at the 7th request: 12 s late, refused.
        {"implausible delay", [](int ss, int n) { return ss <= 20 || (ss == 24 && n >= 7) ? 200 : 404; }, "implausible"},
    };
    TDateTime pinned = 0;
    ASSERT_TRUE(TryEncodeDateTime({2024, 5, 6, 7, 8, 36, 0}, pinned)); // 36 - 16 = 20, divisible by 4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRuleServer server(c.rule);
        SetKyoshinSites({server.Site(), server.Site(), server.Site()});
        SetSiteTimeDiffer(2, MSecsToDateTime(1000));
        SetFixedNowForTesting(pinned);
        TKMTimeCtrl ctrl(2, QuickOptions());
        ctrl.Start();
        const bool measured = WaitMeasured(ctrl, 1, 20000);
        ctrl.Stop();
        ClearFixedNowForTesting();
        ASSERT_TRUE(measured);
        const TKMTimeStatus s = ctrl.Status();
        EXPECT_FALSE(s.LastOk);
        EXPECT_TRUE(s.LastError.contains(QLatin1String(c.why))) << s.LastError.toStdString();
        EXPECT_EQ(s.ErrorCount, 1);
        EXPECT_EQ(SiteTimeDifferMs(2), 4000);
    }
    ResetSiteTimeDiffer();
}

TEST(KMTimeCtrlRules, AnImplausibleDelayIsNeverPublished)
{
    ResetSiteTimeDiffer();
    SetSiteTimeDiffer(0, MSecsToDateTime(1200));
    for (const int ms : {10001, 24070, -1}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(DateTimeToMSecs(PublishSiteDelay(0, MSecsToDateTime(ms))), 1200);
        EXPECT_EQ(SiteTimeDifferMs(0), 1200);
    }
    EXPECT_EQ(DateTimeToMSecs(PublishSiteDelay(0, MSecsToDateTime(9800))), 9800);
    ResetSiteTimeDiffer();
}

TEST(KMTimeCtrlRules, AMissingSiteGivesNoAddressAndFourSeconds)
{
    SetKyoshinSites({});
    TKMTimeCtrl ctrl(2, QuickOptions());
    EXPECT_TRUE(ctrl.MakeURL(JstNow()).isEmpty());
    ctrl.Start();
    ASSERT_TRUE(WaitMeasured(ctrl, 1, 20000));
    EXPECT_FALSE(ctrl.Status().LastOk);
    EXPECT_EQ(SiteTimeDifferMs(2), 4000);
}

// Without jitter, the fine polling of the next picture gives the delay to about its 10-ms step,
// not to the 100-ms step of the search (the margin covers a loaded machine's late wake-ups).
TEST(KMTimeCtrlFine, MeasuresTheDelayToAboutItsFineStep)
{
    TKmoniOptions o;
    o.Delays = {0.35, 0.35, 0.35};
    o.Jitter = 0;
    TKmoniServer server(ScenarioNow(QStringLiteral("tohoku-2011"), -5), o);
    ASSERT_TRUE(server.Start());
    SetKyoshinSites(server.SiteRecords());
    ResetSiteTimeDiffer();
    SetMinKMTimeLag(0);
    TKMTimeCtrlOptions fine;
    fine.FineStepMs = 10;
    TKMTimeCtrl ctrl(2, fine);
    ctrl.Start();
    ASSERT_TRUE(WaitMeasured(ctrl, 1, 20000));
    ctrl.Stop();
    const TKMTimeStatus s = ctrl.Status();
    EXPECT_TRUE(s.LastOk) << s.LastError.toStdString();
    EXPECT_GE(Seconds(s.Measured), 0.35 - 0.02);
    EXPECT_LE(Seconds(s.Measured), 0.35 + 0.06);
    server.Stop();
    ResetSiteTimeDiffer();
}

} // namespace
