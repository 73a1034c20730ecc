// TKMTimeCtrl against the monitor stand-in on loopback, and against a small server whose
// pictures follow a rule, for the measurements that must fail.

#include "fetch/fetch_test_support.h"

#include "monitor/km_time_ctrl.h"
#include "support/test_support.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace fetchtest;

namespace {

class TRecorder : public IKMTimeListener {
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
    TRecorder recorder;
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

// A server whose picture of second ss exists when present(ss) says so (2000 bytes), else 404.
class TRuleServer {
public:
    explicit TRuleServer(std::function<bool(int)> present) : m_present(std::move(present))
    {
        m_server.Get(R"(/(\d{12})(\d\d)\.gif)", [this](const httplib::Request& req, httplib::Response& res) {
            if (m_present(std::stoi(req.matches[2])))
                res.set_content(std::string(2000, 'x'), "image/gif");
            else
                res.status = 404;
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
    std::function<bool(int)> m_present;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST(KMTimeCtrlRules, MeasurementsThatSawNoArrivalFail)
{
    struct Case {
        const char* name;
        std::function<bool(int)> present;
        const char* why;
    } cases[] = {
        {"every picture there", [](int) { return true; }, "16 s ahead"},
        // The search stops at a second divisible by 4; the one 2 s later is already there.
        {"already there", [](int ss) { return ss % 4 != 0; }, "already there"},
        {"never there", [](int) { return false; }, "did not appear"},
    };
    TDateTime pinned = 0;
    ASSERT_TRUE(TryEncodeDateTime({2024, 5, 6, 7, 8, 36, 0}, pinned)); // 36 - 16 = 20, divisible by 4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRuleServer server(c.present);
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
    TKMTimeCtrl ctrl(2);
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
