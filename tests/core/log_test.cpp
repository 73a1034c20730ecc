#include "core/globals.h"
#include "core/log.h"
#include "fixed_now.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {
QByteArray Read(TLogType type) { return ReadFile(LogFilePath(type)); }
} // namespace

TEST(Log, LineFormat)
{
    FixedNow now(At(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(FormatLogLine({0, ltError, "TEQ.AddRec", "abc"}), "2024/01/02 03:04:05-TEQ.AddRec:abc\r\n");
    EXPECT_EQ(FormatLogLine({0, ltSokuho, "line", ""}), "2024/01/02 03:04:05-line\r\n");
    EXPECT_EQ(FormatLogLine({At(2011, 3, 11, 14, 46, 16), ltKMMonitor, "a", "b"}), "2011/03/11 14:46:16-a:b\r\n");
    EXPECT_EQ(TimeStampPrefix(), "2024/01/02 03:04:05: ");
}

TEST(Log, ThreadWritesABurstInOrderAndDrainsOnStop)
{
    ScopedDataFolder folder;
    TLog log;
    log.SleepTime = 5;
    log.Start();
    LogInfo("", ""); // nothing
    LogHistory("");  // nothing
    for (int i = 0; i < 20; ++i)
        LogError("TEQ.AddRec", QString::number(i));
    LogInfo("日本語", "");
    LogKMMonitor("km", "x", At(2011, 3, 11, 14, 46, 16));
    log.Stop(); // queued records are written before the thread ends
    const QList<QByteArray> lines = Read(ltError).split('\n');
    ASSERT_EQ(lines.size(), 21); // 20 lines and the empty piece after the last CR LF
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(lines[i].endsWith("-TEQ.AddRec:" + QByteArray::number(i) + "\r")) << lines[i].constData();
    EXPECT_TRUE(Read(ltInfo).endsWith(QStringLiteral("-日本語\r\n").toUtf8()));
    EXPECT_EQ(Read(ltKMMonitor), "2011/03/11 14:46:16-km:x\r\n");
    // After the thread ended, records are dropped.
    LogError("late", "x");
    EXPECT_EQ(Read(ltError).count('\n'), 20);
}

TEST(Log, ClosingFlagWritesAtOnceWithTheCurrentTime)
{
    ScopedDataFolder folder;
    FixedNow now(At(2024, 5, 6, 7, 8, 9));
    SetClosing(true);
    LogKMMonitor("km", "x", At(2011, 3, 11, 14, 46, 16));
    SetClosing(false);
    EXPECT_EQ(Read(ltKMMonitor), "2024/05/06 07:08:09-km:x\r\n");
}

TEST(Log, AFailedWriteDoesNotStopTheThread)
{
    ScopedDataFolder folder;
    // A folder where the log file should be: every write of that log fails.
    ASSERT_TRUE(QDir(folder.Path()).mkdir("EqError.log"));
    TLog log;
    log.SleepTime = 2;
    log.Start();
    LogError("lost", "x");
    LogInfo("kept", "y");
    EXPECT_TRUE(WaitFor([] { return !Read(ltInfo).isEmpty(); }, 5000));
    log.Stop();
    EXPECT_TRUE(Read(ltInfo).endsWith("-kept:y\r\n"));
}

TEST(Log, AddTextToFileAppendsInOrder)
{
    ScopedDataFolder folder;
    const QString path = folder.File("Kunren/snk.log");
    TAddTextToFile writer;
    writer.Add(path, "one\r\n");
    writer.Add(path, "二\r\n");
    EXPECT_TRUE(WaitFor([&] { return writer.Pending() == 0 && ReadFile(path).size() == 10; }, 5000));
    EXPECT_EQ(ReadFile(path), QStringLiteral("one\r\n二\r\n").toUtf8());
}

TEST(Log, TheDataFolderIsMadeOnceAndAgainOnlyWhenAWriteFindsItGone)
{
    ScopedDataFolder scoped; // restores the data folder afterwards
    const QString folder = scoped.File("data");
    SetDataFolder(folder);
    EXPECT_EQ(DataFolder(), folder);
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Asking for the folder (every log write does) no longer makes it each time...
    EXPECT_EQ(LogFilePath(ltInfo), folder + "/" + LogFileNames[ltInfo]);
    EXPECT_FALSE(QFileInfo::exists(folder));
    // ...but a write that finds it gone makes it again.
    EXPECT_TRUE(AppendToFile(LogFilePath(ltInfo), "x\r\n"));
    EXPECT_EQ(Read(ltInfo), "x\r\n");
}

TEST(Log, AWriteThatHangsDoesNotHoldStopUp)
{
    ScopedDataFolder folder;
    // A log file that blocks its writer (a FIFO nobody reads, like a hanging file system).
    const QByteArray fifo = QFile::encodeName(LogFilePath(ltInfo));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    TLog log;
    log.SleepTime = 1;
    log.Start();
    LogInfo("stuck", "x");
    QTest::qWait(100); // the thread is now blocked opening the FIFO
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(log.Stop());
    EXPECT_GE(t.elapsed(), TWorkerThread::kJoinTimeoutMs - 100);
    EXPECT_LT(t.elapsed(), TWorkerThread::kJoinTimeoutMs + 1000);
    // Release the thread left behind and let it end.
    const int fd = ::open(fifo.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[256];
    QByteArray got;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        got.append(buf, n);
    ::close(fd);
    EXPECT_TRUE(got.endsWith("-stuck:x\r\n")) << got.constData();
    QTest::qWait(100);
}

TEST(WorkerThread, StopJoinsAPromptBodyAndLeavesAStuckOneBehind)
{
    TWorkerThread prompt;
    std::atomic<int> loops{0};
    prompt.Start([&loops](TStopSignal& stop) {
        while (stop.SleepFor(10))
            ++loops;
    });
    EXPECT_TRUE(WaitFor([&] { return loops.load() > 0; }, 5000));
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(prompt.Stop());
    EXPECT_LT(t.elapsed(), TWorkerThread::kJoinTimeoutMs);
    EXPECT_FALSE(prompt.Joinable());

    // A body stuck in a read: Stop gives up after the time-out.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        TWorkerThread stuck;
        stuck.Start([fd = pipeFds[0], ended](TStopSignal&) {
            char c;
            [[maybe_unused]] const auto n = ::read(fd, &c, 1);
            *ended = true;
        });
        t.restart();
        EXPECT_FALSE(stuck.Stop(200));
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_FALSE(stuck.Joinable());
    } // the owner is gone; the body holds what it uses
    EXPECT_FALSE(ended->load());
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(WaitFor([&] { return ended->load(); }, 5000));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
