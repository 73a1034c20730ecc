// The program launcher: command texts split without a shell, programs started in order with
// the interval between them, a missing program logged.

#include "alert/exec_file.h"
#include "core/log.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

// An unquoted text is kept whole as the program, even with spaces in it. Only the quoted tail is
// split into arguments. Inner quotes group words, shell characters stay literal words, and an
// empty quote gives no arguments.
TEST(CommandText, Split)
{
    struct Case {
        const char* text;
        TCommandText expected;
    };
    const Case cases[] = {
        {"/opt/tools/alert.sh \"-level 3\"", {"/opt/tools/alert.sh", {"-level", "3"}}},
        {"/home/me/My Programs/alert.sh", {"/home/me/My Programs/alert.sh", {}}},
        {"/x/a.sh \"--name \"two words\"\"", {"/x/a.sh", {"--name", "two words"}}},
        {"/bin/echo \"a; rm -rf / $(x) `y`\"", {"/bin/echo", {"a;", "rm", "-rf", "/", "$(x)", "`y`"}}},
        {"/bin/echo \"\"", {"/bin/echo", {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandText(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ExecFile, StartsInOrderWithTheIntervalBetween)
{
    using Clock = std::chrono::steady_clock;
    // The launcher fills the list while the test thread polls it through WaitFor, so both sides
    // lock the mutex.
    std::mutex m;
    std::vector<std::pair<QString, Clock::time_point>> started;
    TExecFile exec(
        [&](const QString& program, const QStringList& args) {
            std::lock_guard lock(m);
            started.push_back({program + u' ' + args.join(u' '), Clock::now()});
            return true;
        },
        50);
    exec.Start();
    for (int i = 1; i <= 5; ++i)
        exec.Add(QStringLiteral("/p%1 \"-n %1\"").arg(i));
    ASSERT_TRUE(testsupport::WaitFor([&] { std::lock_guard lock(m); return started.size() == 5; }, 5000));
    exec.Stop();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(started[size_t(i)].first, QStringLiteral("/p%1 -n %1").arg(i + 1));
    for (int i = 1; i < 5; ++i)
        EXPECT_GE(started[size_t(i)].second - started[size_t(i - 1)].second, std::chrono::milliseconds(50));
}

TEST(ExecFile, RealProgramStartedAndMissingOneLogged)
{
    // The launcher starts nothing while the program closes, so the log runs on its thread here.
    testsupport::ScopedDataFolder folder;
    TLog log;
    log.SleepTime = 1;
    log.Start();
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    const QString script = dir.filePath("alert program.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/out.txt\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);

    // The real detached launcher, with a 10 ms interval.
    TExecFile exec(&TExecFile::StartDetached, 10);
    exec.Start();
    exec.Add(dir.filePath("missing-program"));
    exec.Add(script + " \"-level 4 $(touch x)\"");
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(out) && QFile(out).size() > 0; }, 5000));
    exec.Stop();
    log.Stop();
    EXPECT_EQ(testsupport::ReadFile(out), "-level|4|$(touch|x)|");
    EXPECT_TRUE(testsupport::ReadFile(LogFilePath(ltError)).contains("missing-program"));
}
