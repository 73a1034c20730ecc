// The loopetta program as a process, with seismora-cli standing in for Seismora: records
// through the shared list and its notification, time-span requests from `loopetta
// --request` (to the running copy, or starting one), one copy per user, SIGTERM.

#include "../addons/addons_test_support.h"
#include "addons/time_span.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class LoopettaProgram : public ::testing::Test {
protected:
    ~LoopettaProgram() override
    {
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
    }
    QProcess& Start(const QStringList& args = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(testsupport::BinDir() + "/loopetta", args);
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return *processes.back();
    }
    int Run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(testsupport::BinDir() + "/loopetta", args);
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitCode();
    }
    QString Recorded() const { return QString::fromUtf8(testsupport::ReadFile(sandbox.Home("Animes/RecordedJobs.txt"))); }
    static QString Span(int fromSecondsAgo, int toSecondsAgo)
    {
        const TDateTime now = CorrectedNow();
        return FormatTimeSpan({DateTimeToUnixWall(now) - fromSecondsAgo, DateTimeToUnixWall(now) - toSecondsAgo});
    }
    void Stop(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    addonstest::TLoopettaSandbox sandbox;
    addonstest::ScopedShmNamespace ns;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(LoopettaProgram, RecordsAndRequestsEndToEnd)
{
    // Seismora's list exists before Loopetta starts, as when Seismora starts it.
    TMMFileStringList writer(true, false);
    QProcess& loopetta = Start();
    ASSERT_TRUE(sandbox.WaitInfo("] Loopetta:Start"));
    ASSERT_TRUE(QTest::qWaitFor([] { return testsupport::RunSeismoraCli({"addon", "send", "--text", "0,ND20261214120000,1,0"}).status == 0; }, 100));
    ASSERT_EQ(testsupport::RunSeismoraCli({"addon", "send", "--text", "5,20261214120005,1,2.5,1,130040,"}).status, 0);
    EXPECT_TRUE(sandbox.WaitInfo("] From Seismora:5,20261214120005,1,2.5,1,130040,"));

    // A second copy without arguments ends at once.
    EXPECT_EQ(Run({}), 0);
    // Requests go to the running copy.
    const QString span = Span(400, 100);
    EXPECT_EQ(Run({"--request", span}), 0);
    EXPECT_TRUE(sandbox.WaitInfo("ReceiveTime-OK"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Recorded() == span + "\n"; }, 5000)) << Recorded().toStdString();
    EXPECT_EQ(Run({"--request", Span(100, 0) /* too short */}), 0);
    EXPECT_TRUE(sandbox.WaitInfo("ReceiveTime-NG"));
    EXPECT_EQ(Run({"--request", "2026/12/14 12:00:00"}), 2);
    // Sub-commands: the list, and an unknown one refused.
    EXPECT_EQ(Run({"help"}), 0);
    EXPECT_EQ(Run({"no-such-command"}), 2);

    Stop(loopetta);
    EXPECT_EQ(sandbox.Info().count("] Loopetta:Start"), 1);
    EXPECT_TRUE(sandbox.Info().endsWith("] Loopetta:Close\r\n"));
    EXPECT_EQ(QFile::permissions(sandbox.Home("Loopetta.ini")) & 0xF0FF, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(LoopettaProgram, ARequestStartsLoopettaWhenNoneRuns)
{
    const QString span = Span(500, 200);
    QProcess& loopetta = Start({"--request", span});
    EXPECT_TRUE(sandbox.WaitInfo("ReceiveTime-OK"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Recorded() == span + "\n"; }, 5000));
    // Seismora's close message ends it like its own menu.
    Stop(loopetta);
}

} // namespace
