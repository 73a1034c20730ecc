// The internal clock synchronisation against the SNTP stand-in on loopback.

#include "monitor/ntp_time.h"
#include "monitor/site_delays.h"
#include "monitor/sntp_client.h"
#include "standins/sntp/sntp_server.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <netdb.h>
#include <thread>
#include <mutex>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

int64_t OffsetMs() { return DateTimeToMSecs(ClockOffset()); }

// A UDP port on which nothing answers.
int DeadPort()
{
    TSntpServer s;
    EXPECT_TRUE(s.Start());
    const int port = s.Port();
    s.Stop();
    return port;
}

class TNtpRecorder : public INtpListener {
public:
    void NtpModified(TTime offset, int64_t) override
    {
        std::lock_guard lock(m_mutex);
        ++m_modified;
    }
    void NtpDiagnosisChanged(const TNtpDiagnosis& row) override
    {
        std::lock_guard lock(m_mutex);
        m_rows.push_back(row);
    }
    // Copies, taken under the lock: the time thread calls in at any moment.
    int Modified() const
    {
        std::lock_guard lock(m_mutex);
        return m_modified;
    }
    std::vector<TNtpDiagnosis> Rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }

private:
    mutable std::mutex m_mutex;
    int m_modified = 0;
    std::vector<TNtpDiagnosis> m_rows;
};

TEST(Sntp, OneQueryMeasuresTheServersOffset)
{
    for (const int64_t ahead : {2500, -1300, 0}) {
        SCOPED_TRACE(ahead);
        TSntpServer server(ahead, 80);
        ASSERT_TRUE(server.Start());
        const TSntpAnswer a = QuerySntp(QStringLiteral("127.0.0.1"), server.Port(), 2000);
        ASSERT_TRUE(a.Ok) << a.Error.toStdString();
        EXPECT_NEAR(double(a.OffsetMs), double(-ahead), 10.0) << "the held answer does not count";
        EXPECT_LT(a.RoundTripMs, 50);
    }
    const TSntpAnswer none = QuerySntp(QStringLiteral("127.0.0.1"), DeadPort(), 300);
    EXPECT_FALSE(none.Ok);
    EXPECT_FALSE(none.Error.isEmpty());
    EXPECT_FALSE(QuerySntp(QString(), 123, 100).Ok);
}

// The stamp the answer must echo is not the bare millisecond clock: its bits below the
// millisecond are random.
TEST(Sntp, TheRequestStampIsNotPredictable)
{
    TSntpServer server(0, 0);
    ASSERT_TRUE(server.Start());
    int unpredictable = 0;
    for (int i = 0; i < 8; ++i) {
        const TSntpAnswer a = QuerySntp(QStringLiteral("127.0.0.1"), server.Port(), 2000);
        ASSERT_TRUE(a.Ok) << a.Error.toStdString();
        const int64_t ms = NtpToUnixMs(a.TransmitStamp);
        EXPECT_NEAR(double(ms), double(SystemUnixMs()), 1000.0);
        if (a.TransmitStamp != UnixMsToNtp(ms))
            ++unpredictable;
    }
    EXPECT_GE(unpredictable, 7);
}

TEST(Sntp, TimeStampsConvert)
{
    for (const int64_t ms : {int64_t(0), int64_t(1700000000123), int64_t(1234567890999)})
        EXPECT_EQ(NtpToUnixMs(UnixMsToNtp(ms)), ms);
}

TEST(GetNTPTime, KeepsTheOffsetOfTheFirstServerThatAnswers)
{
    SetTestTimeLag(0);
    SetClockOffset(0);
    TSntpServer silent(0, 0);
    TSntpServer server(1500, 30);
    ASSERT_TRUE(silent.Start());
    ASSERT_TRUE(server.Start());
    silent.SetSilent(true);
    TNtpRecorder recorder;
    {
        TGetNTPTime ntp({{QStringLiteral("127.0.0.1"), DeadPort()}, {QStringLiteral("127.0.0.1"), silent.Port()}, {QStringLiteral("127.0.0.1"), server.Port()}},
                        &recorder, 300);
        ntp.Start();
        ASSERT_TRUE(testsupport::WaitFor([&] { return ntp.Count() >= 1; }, 5000));
        EXPECT_NEAR(double(DateTimeToMSecs(ntp.TimeDiffer())), -1500.0, 10.0);
        EXPECT_EQ(OffsetMs(), DateTimeToMSecs(ntp.TimeDiffer()));
        // CorrectedNow runs with the server: 1.5 s ahead of the PC clock.
        EXPECT_NEAR(double(DateTimeToMSecs(CorrectedNow()) - DateTimeToMSecs(JstNow())), 1500.0, 15.0);
        EXPECT_EQ(recorder.Modified(), 1);
        const std::vector<TNtpDiagnosis> rows = recorder.Rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().Level, QStringLiteral("1"));

        // No server answers: the offset in force stays.
        server.SetSilent(true);
        ntp.SetForceNow();
        ASSERT_TRUE(testsupport::WaitFor([&] { return ntp.Count() >= 2; }, 5000));
        EXPECT_NEAR(double(OffsetMs()), -1500.0, 10.0);
        EXPECT_FALSE(ntp.LastError().isEmpty());

        // A changed PC clock voids it until the next answer.
        RequestNTPReset();
        ASSERT_TRUE(testsupport::WaitFor([&] { return OffsetMs() == 0; }, 1000));
        server.SetSilent(false);
        server.SetOffsetMs(-700);
        SetTestTimeLag(MSecsToDateTime(3000));
        ntp.SetForceNow();
        ASSERT_TRUE(testsupport::WaitFor([&] { return ntp.Count() >= 3; }, 5000));
        EXPECT_NEAR(double(OffsetMs()), 3700.0, 10.0) << "local - server + TestTimeLag";
    }
    EXPECT_EQ(OffsetMs(), 0) << "withdrawn when the thread is gone";
    SetTestTimeLag(0);
}

// A far-off answer (a broken or forged server) moves the clock only when a second server
// agrees; otherwise a nearer answer of the next server, or the offset in force, is kept.
TEST(GetNTPTime, AnOffsetBeyondAMinuteNeedsASecondServer)
{
    SetTestTimeLag(0);
    TSntpServer farA(-3600000, 0), farB(-3600200, 0), near(1500, 0);
    ASSERT_TRUE(farA.Start());
    ASSERT_TRUE(farB.Start());
    ASSERT_TRUE(near.Start());
    const TNtpServer a{QStringLiteral("127.0.0.1"), farA.Port()}, b{QStringLiteral("127.0.0.1"), farB.Port()},
        n{QStringLiteral("127.0.0.1"), near.Port()}, dead{QStringLiteral("127.0.0.1"), DeadPort()};
    struct Case {
        const char* name;
        std::vector<TNtpServer> servers;
        double offsetMs; // expected; 777: the offset in force before stays
    } cases[] = {
        {"far, then near", {a, n}, -1500},
        {"two far that agree", {a, b}, 3600100},
        {"far alone", {a, dead}, 777},
        {"far, then near, then far", {a, n, b}, -1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClockOffset(MSecsToDateTime(777));
        TGetNTPTime ntp(c.servers, nullptr, 300);
        ntp.Start();
        ASSERT_TRUE(testsupport::WaitFor([&] { return ntp.Count() >= 1; }, 5000));
        EXPECT_NEAR(double(OffsetMs()), c.offsetMs, 150.0);
        if (c.offsetMs == 777)
            EXPECT_TRUE(ntp.LastError().contains(QLatin1String("refused"))) << ntp.LastError().toStdString();
        ntp.Stop();
    }
    SetClockOffset(0);
}

// A name server that does not answer must not hold up the closing program: the query stops
// waiting for the name at once, and for it at most its time-out.
TEST(GetNTPTime, AHangingNameResolutionDoesNotHoldUpTheStop)
{
    SetSntpResolverForTesting([](const char*, const char* service, const addrinfo* hints, addrinfo** out) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return getaddrinfo("127.0.0.1", service, hints, out);
    });
    {
        TGetNTPTime ntp({{QStringLiteral("time.example"), 123}}, nullptr, 5000);
        ntp.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QElapsedTimer clock;
        clock.start();
        ntp.Stop();
        EXPECT_LT(clock.elapsed(), 1000);
    }
    const TSntpAnswer a = QuerySntp(QStringLiteral("time.example"), 123, 300);
    EXPECT_FALSE(a.Ok);
    EXPECT_TRUE(a.Error.contains(QLatin1String("300 ms"))) << a.Error.toStdString();
    SetSntpResolverForTesting({});
}

TEST(GetNTPTime, DiagnosisRow)
{
    struct Case {
        int ms;
        const char* text;
        const char* level;
    } cases[] = {
        {0, "NG (不明)", "2"},
        {12, "OK: 012ミリ秒(3)", "0"},
        {-499, "OK: -499ミリ秒(3)", "0"},
        {500, "NG: 00.500秒(3)", "1"},
        {-1999, "NG: -01.999秒(3)", "1"},
        {2000, "NG: 02.000秒(3)", "2"},
    };
    for (const Case& c : cases) {
        const TNtpDiagnosis d = NtpDiagnosis(MSecsToDateTime(c.ms), 3);
        EXPECT_EQ(d.Text, QString::fromUtf8(c.text)) << c.ms;
        EXPECT_EQ(d.Level, QLatin1String(c.level)) << c.ms;
    }
}

} // namespace
