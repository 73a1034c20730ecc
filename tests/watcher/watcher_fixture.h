/*
 * Builds a temporary Express client folder with its log file, starts a real watcher thread on it,
 * and records every report and alarm that reaches the display. Tests append bytes to the log, then
 * wait with WaitEvents or Settle while Qt's event loop runs so the receiver's callbacks can fire.
 * DataLine and InfoLine build client log lines; a data line and an information line with the same
 * ID and number make up one report.
 */
#pragma once
// A client folder in a temporary directory, a real watcher thread on it, and a receiver
// that records what reaches the main display.

#include "core/globals.h"
#include "core/log.h"
#include "platform/messages.h"
#include "test_support.h"
#include "warning/eq_monitor.h"
#include "warning/sokuho_receiver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

struct TReceived {
    bool Alarm = false;
    TSokuhoRec Rec;
};

// Records what reaches the main display.
class TRecordingReceiver : public TSokuhoReceiver {
public:
    // A report is copied into Events; an alarm is recorded with an empty record.
    explicit TRecordingReceiver(TSokuhoChannel& channel)
        : TSokuhoReceiver(
              channel, [this](const TQueuedSokuho& item) { Events.push_back({false, *item.Rec}); },
              [this] { Events.push_back({true, {}}); })
    {
    }
    std::vector<TReceived> Events;
};

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_root.path() + "/SignalNowExpress";
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_log = m_folder + "/sne.log";
    }

    void StartWatcher(TEqMonitor::TWakeMode mode = TEqMonitor::TWakeMode::Notify)
    {
        m_monitor = std::make_unique<TEqMonitor>(&m_receiver, apExpress, m_channel, m_folder, mode);
        m_monitor->Start();
    }

    void Append(const QByteArray& bytes)
    {
        QFile f(m_log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void AppendLine(const QString& line) { Append(line.toUtf8() + "\r\n"); }

    // Waits for at least n, so extra events do not fail the wait; callers check exact counts
    // themselves.
    bool WaitEvents(std::size_t n, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return m_receiver.Events.size() >= n; }, ms);
    }
    // Lets the watcher see everything written so far and the receiver handle it.
    void Settle() { QTest::qWait(300); }

    testsupport::ScopedDataFolder m_data;
    QTemporaryDir m_root;
    QString m_folder, m_log;
    TSokuhoChannel m_channel;
    TRecordingReceiver m_receiver{m_channel};
    // Declared last so it is destroyed first, before the receiver and channel it was given.
    std::unique_ptr<TEqMonitor> m_monitor;
};

// Lines from the real 2011-03-11 telegram (see tests/fixtures/client-logs/README.md).
inline QString DataLine(int ho, const QString& tail = "N381E14290107666444", const QString& kind = "37",
                        const QString& id = "20110311144640", char final = '0')
{
    // The report number is zero-padded to two digits after the final flag; for example, ho 3 with
    // the defaults gives ...20110311144640003 followed by the tail.
    return "2011/03/11 14:47:03 : データ受信: 01" + kind + "00110311144702110311144616ND" + id + QChar(final)
        + QString("%1").arg(ho, 2, 10, QChar('0')) + tail;
}

inline QString InfoLine(int ho, const QString& shindo = "4.8", const QString& id = "20110311144640")
{
    return QString("2011/03/11 14:47:03 : 地震情報: 計算結果=正常,電文発表時刻=2011/03/11 14:47:02,地震ID=ND%1(%2),"
                   "地震発生時刻=2011/03/11 14:46:16,震源地緯度/経度=38.1/142.9,マグニチュード=7.6,震源の深さ=10,"
                   "観測地緯度/経度=35.6894/139.6917,震度=%3,P波到達秒数=52.3,S波到達秒数=89.1")
        .arg(id).arg(ho).arg(shindo);
}
