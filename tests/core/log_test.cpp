#include "core/globals.h"
#include "core/log.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
struct FixedNow {
    explicit FixedNow(TDateTime t) { SetFixedNowForTesting(t); }
    ~FixedNow() { ClearFixedNowForTesting(); }
};
TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime t = 0;
    TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t);
    return t;
}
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
