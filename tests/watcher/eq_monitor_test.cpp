#include "watcher_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <unistd.h>

using namespace testsupport;

TEST_F(WatcherTest, DataThenInformationGivesOneMergedReport)
{
    StartWatcher();
    AppendLine(DataLine(3, "N381E14290107666444301302"));
    AppendLine(InfoLine(3, "5.2"));
    ASSERT_TRUE(WaitEvents(1));
    const TSokuhoRec& r = m_receiver.Events[0].Rec;
    EXPECT_EQ(r.ID, "20110311144640");
    EXPECT_EQ(r.Ho, 3);
    EXPECT_EQ(r.State, ksAlarm);           // from the data line
    EXPECT_EQ(r.AlarmedAreas, "301302");   // from the data line
    EXPECT_EQ(r.DataAccuracy, "66444");    // from the data line
    EXPECT_EQ(r.Shindo.ToString(), "5.2"); // from the information line
    EXPECT_DOUBLE_EQ(r.SWave, 89.1);
    EXPECT_EQ(r.CalcResult, "正常");
    EXPECT_EQ(r.ShinnoCode, -1);
    EXPECT_EQ(m_monitor->SavedCount(), 0u);
}

TEST_F(WatcherTest, WhatReachesTheDisplay)
{
    struct Case {
        const char* name;
        QStringList lines;
        QList<int> expectHo; // reports in order; -1 for an alarm
    };
    const Case cases[] = {
        {"information alone", {InfoLine(4)}, {}},
        {"duplicate data lines keep the first",
         {DataLine(5, "N381E14290107611111"), DataLine(5, "N381E14290107622222"), InfoLine(5)}, {5}},
        {"kind 35 is neither saved nor shown", {DataLine(6, "N381E14290107666444", "35"), InfoLine(6)}, {}},
        {"cancellation needs no information line", {DataLine(7, "////", "39")}, {7}},
        {"warning display line", {"2011/03/11 14:47:03 : 地震表示: 警報 宮城県"}, {-1}},
        {"display line without warning", {"2011/03/11 14:47:03 : 地震表示: 予報"}, {}},
        {"three pairs in one chunk", {DataLine(8), InfoLine(8), DataLine(9), InfoLine(9), DataLine(10), InfoLine(10)}, {8, 9, 10}},
        {"information before its data line", {InfoLine(11), DataLine(11)}, {}},
    };
    TLog log;
    log.SleepTime = 1;
    log.Start();
    StartWatcher();
    std::size_t seen = 0;
    for (const Case& c : cases) {
        QByteArray chunk;
        for (const QString& l : c.lines)
            chunk += l.toUtf8() + "\r\n";
        Append(chunk);
        if (c.expectHo.isEmpty())
            Settle();
        else
            ASSERT_TRUE(WaitEvents(seen + std::size_t(c.expectHo.size()))) << c.name;
        ASSERT_EQ(m_receiver.Events.size(), seen + std::size_t(c.expectHo.size())) << c.name;
        for (int i = 0; i < c.expectHo.size(); ++i) {
            const TReceived& ev = m_receiver.Events[seen + std::size_t(i)];
            if (c.expectHo[i] < 0)
                EXPECT_TRUE(ev.Alarm) << c.name;
            else
                EXPECT_EQ(ev.Rec.Ho, c.expectHo[i]) << c.name;
        }
        seen = m_receiver.Events.size();
    }
    // The first of two identical data lines was kept.
    const auto dup = std::find_if(m_receiver.Events.begin(), m_receiver.Events.end(), [](const TReceived& e) { return e.Rec.Ho == 5; });
    EXPECT_EQ(dup->Rec.DataAccuracy, "11111");
    m_monitor->Stop();
    log.Stop();
    // The report log holds every saved data line and the cancellation; kind 35 is not logged.
    const QStringList sokuho = QString::fromUtf8(ReadFile(LogFilePath(ltSokuho))).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(sokuho.size(), 7);
    EXPECT_TRUE(sokuho[2].endsWith("////:キャンセル")) << sokuho[2].toStdString();
    for (const QString& l : sokuho)
        EXPECT_FALSE(l.contains("013500")) << l.toStdString();
}

TEST_F(WatcherTest, ALineWrittenInTwoPiecesPairsWithItsAreas)
{
    StartWatcher();
    const QByteArray data = DataLine(12, "N381E14290107666444301302303").toUtf8() + "\r\n";
    const QByteArray info = InfoLine(12).toUtf8() + "\r\n";
    // Cut inside the area codes, and inside a multi-byte character of the information line.
    Append(data.left(data.size() - 6));
    Settle();
    Append(data.mid(data.size() - 6) + info.left(40));
    Settle();
    Append(info.mid(40));
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(m_receiver.Events[0].Rec.State, ksAlarm);
    EXPECT_EQ(m_receiver.Events[0].Rec.AlarmedAreas, "301302303");
    EXPECT_EQ(m_receiver.Events[0].Rec.CalcResult, "正常");
}

TEST_F(WatcherTest, AnEmptiedLogIsFollowedFromItsNewEnd)
{
    AppendLine("2011/03/11 14:00:00 : 起動しました");
    StartWatcher();
    AppendLine(DataLine(1));
    Settle();
    {
        QFile f(m_log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    Settle();
    AppendLine(InfoLine(1));
    AppendLine(DataLine(2));
    AppendLine(InfoLine(2));
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(m_receiver.Events[0].Rec.Ho, 1);
    EXPECT_EQ(m_receiver.Events[1].Rec.Ho, 2);
}

TEST_F(WatcherTest, ABurstOfAThousandReportsLosesNone)
{
    StartWatcher();
    QByteArray burst;
    for (int i = 0; i < 1000; ++i) {
        const QString id = QString("2011031114%1").arg(i, 4, 10, QChar('0'));
        burst += DataLine(1 + i % 99, "N381E14290107666444", "37", id).toUtf8() + "\r\n";
        burst += InfoLine(1 + i % 99, "3.0", id).toUtf8() + "\r\n";
    }
    // The display does not drain until everything is queued: the pool of 16 runs dry.
    Append(burst);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_channel.SokuhoQueue.Count() + m_receiver.Events.size() >= 1000; }, 10000));
    ASSERT_TRUE(WaitEvents(1000));
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(m_receiver.Events[std::size_t(i)].Rec.ID, QString("2011031114%1").arg(i, 4, 10, QChar('0')));
}

TEST_F(WatcherTest, PollingWhenNotificationIsOff)
{
    StartWatcher(TEqMonitor::TWakeMode::Poll);
    EXPECT_EQ(m_monitor->WakeMode(), TEqMonitor::TWakeMode::Poll);
    AppendLine(DataLine(2));
    AppendLine(InfoLine(2));
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(m_receiver.Events[0].Rec.Ho, 2);
}

TEST_F(WatcherTest, ResetEmptiesTheSavedListAndStopIsPrompt)
{
    StartWatcher();
    AppendLine(DataLine(1));
    AppendLine(DataLine(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor->SavedCount() == 2; }, 5000));
    m_monitor->Reset();
    EXPECT_EQ(m_monitor->SavedCount(), 0u);
    AppendLine(InfoLine(1)); // its data line is gone
    Settle();
    EXPECT_TRUE(m_receiver.Events.empty());
    // Stop ends the thread well within its time-out (it notices the request within 100 ms).
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(m_monitor->Stop());
    EXPECT_LT(t.elapsed(), TWorkerThread::kJoinTimeoutMs);
    EXPECT_FALSE(m_monitor->Running());
}

TEST_F(WatcherTest, AMissingFolderEndsTheWatcherAtOnce)
{
    TEqMonitor monitor(&m_receiver, apExpress, m_channel, m_root.path() + "/nowhere");
    monitor.Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.Running(); }, 2000));
}

TEST_F(WatcherTest, OnlyWhatIsWrittenAfterStartIsRead)
{
    AppendLine(DataLine(1));
    AppendLine(InfoLine(1));
    StartWatcher();
    AppendLine(DataLine(2));
    AppendLine(InfoLine(2));
    ASSERT_TRUE(WaitEvents(1));
    Settle();
    ASSERT_EQ(m_receiver.Events.size(), 1u);
    EXPECT_EQ(m_receiver.Events[0].Rec.Ho, 2);
}

TEST_F(WatcherTest, UnknownDepthAndMagnitudeReachTheDisplayAsAForecast)
{
    // The real first report of 2016-06-10: "/////" for depth and magnitude not yet known.
    StartWatcher();
    Append(ReadFile(FixturePath("client-logs/unknown-depth-sne.log")));
    ASSERT_TRUE(WaitEvents(1));
    Settle();
    ASSERT_EQ(m_receiver.Events.size(), 1u);
    const TSokuhoRec& r = m_receiver.Events[0].Rec;
    EXPECT_EQ(r.State, ksNormal);
    EXPECT_EQ(r.ID, "20160610231334");
    EXPECT_EQ(r.Ho, 1);
    EXPECT_EQ(r.Depth.Raw(), 0);
    EXPECT_EQ(r.Magnitude.Raw(), 0);
}

TEST_F(WatcherTest, AFolderRemovedAndMadeAgainIsWatchedAgain)
{
    TLog log;
    log.SleepTime = 1;
    log.Start();
    StartWatcher();
    AppendLine(DataLine(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor->SavedCount() == 1; }, 5000)); // the watch is set
    ASSERT_EQ(m_monitor->WakeMode(), TEqMonitor::TWakeMode::Notify);
    // A reinstall or a Wine prefix reset: the kernel drops the watch with the folder.
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor->WakeMode() == TEqMonitor::TWakeMode::Poll; }, 5000));
    ASSERT_TRUE(QDir().mkpath(m_folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor->WakeMode() == TEqMonitor::TWakeMode::Notify; }, 5000));
    AppendLine(DataLine(3));
    AppendLine(InfoLine(3));
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(m_receiver.Events[0].Rec.Ho, 3);
    EXPECT_TRUE(m_monitor->Stop());
    log.Stop();
    const QString info = QString::fromUtf8(ReadFile(LogFilePath(ltInfo)));
    EXPECT_TRUE(info.contains("inotify watch was dropped")) << info.toStdString();
    EXPECT_TRUE(info.contains("inotify watch is set again")) << info.toStdString();
}

TEST_F(WatcherTest, WritesThatSendNoEventsAreReadAll)
{
    // Writes through a hard link in another folder reach the file but send the watched folder
    // no event, as on file systems that send none: the size check finds them.
    AppendLine("2011/03/11 14:00:00 : 起動しました");
    const QString elsewhere = m_root.path() + "/elsewhere.log";
    ASSERT_EQ(::link(QFile::encodeName(m_log).constData(), QFile::encodeName(elsewhere).constData()), 0);
    StartWatcher();
    AppendLine(DataLine(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor->SavedCount() == 1; }, 5000)); // the watch is set
    QFile f(elsewhere);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(DataLine(4).toUtf8() + "\r\n" + InfoLine(4).toUtf8() + "\r\n");
    f.close();
    ASSERT_TRUE(WaitEvents(1, 5000));
    EXPECT_EQ(m_receiver.Events[0].Rec.Ho, 4);
    EXPECT_EQ(m_monitor->WakeMode(), TEqMonitor::TWakeMode::Notify);
}

TEST_F(WatcherTest, ALargeAppendIsReadInChunksAndLosesNothing)
{
    StartWatcher();
    // Over three read chunks of start-up lines, then one report whose lines straddle nothing
    // in particular: everything is read in order.
    const QByteArray filler = QStringLiteral("2011/03/11 14:00:00 : 起動しました\r\n").toUtf8();
    QByteArray big;
    while (big.size() < 3 * TEqMonitor::kReadChunk + 1000)
        big += filler;
    big += DataLine(5).toUtf8() + "\r\n" + InfoLine(5).toUtf8() + "\r\n";
    Append(big);
    ASSERT_TRUE(WaitEvents(1, 10000));
    EXPECT_EQ(m_receiver.Events[0].Rec.Ho, 5);
}

TEST(SnLogReader, AnEndlessLineIsDroppedAndTheTailStaysBounded)
{
    testsupport::ScopedDataFolder folder;
    TLog log;
    log.SleepTime = 1;
    log.Start();
    TSokuhoChannel channel;
    TRecordingReceiver receiver(channel);
    TSnLogReader reader(apExpress, channel, &receiver);
    // Garbage without a line end (a binary file), fed in small pieces.
    const QByteArray garbage(4096, 'x');
    for (int i = 0; i < 100; ++i) {
        reader.Feed(garbage);
        ASSERT_LE(reader.TailSize(), TSnLogReader::kMaxTail);
    }
    // The rest of the over-long line is skipped at its end; the next lines are read as usual.
    reader.Feed("yyy\r\n" + DataLine(6).toUtf8() + "\r\n" + InfoLine(6).toUtf8() + "\r\n");
    EXPECT_FALSE(reader.HasTail());
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.Events.size(), 1u);
    EXPECT_EQ(receiver.Events[0].Rec.Ho, 6);
    // A real line cut in two is still put together.
    const QByteArray data = DataLine(7).toUtf8() + "\r\n" + InfoLine(7).toUtf8() + "\r\n";
    reader.Feed(data.left(30));
    reader.Feed(data.mid(30));
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.Events.size(), 2u);
    log.Stop();
    EXPECT_EQ(QString::fromUtf8(ReadFile(LogFilePath(ltError))).count("was dropped"), 1);
}
