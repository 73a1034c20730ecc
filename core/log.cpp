/*
 * Collects log records from any thread into one process-wide queue, which the TLog thread writes
 * out one record per pass. Enqueue drops records unless TLog::Start has set the queue active; when
 * the thread ends it clears that flag and writes what is left. While the program closes, records
 * skip the queue and are written at once in the caller's thread. TAddTextToFile is a separate
 * queue with its own thread for arbitrary text and files; a failed item is skipped there.
 */
#include "core/log.h"

#include "core/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>
#include <deque>
#include <memory>

namespace {
// The process-wide log queue. `active` is true only while a logging thread runs; records
// logged while it is false are dropped.
struct LogQueue {
    std::mutex mutex;
    std::deque<TLogRec> items;
    bool active = false;
};
LogQueue& Queue()
{
    // A function-local static is built on first use, so logging from another static initialiser
    // still finds it.
    static LogQueue q;
    return q;
}

// The time functions below the log report their errors through it.
[[maybe_unused]] const bool g_dateTimeSinkInstalled = (SetDateTimeErrorSink([](const QString& where, const QString& what) {
                                          LogError(where, what);
                                      }),
                                      true);

void WriteRecord(const TLogRec& rec, bool& ok)
{
    ok = AppendToFile(LogFilePath(rec.LogType), FormatLogLine(rec).toUtf8());
}

void Enqueue(TLogType type, const QString& m1, const QString& m2, TDateTime time, bool historyRule)
{
    // TheTime 0 makes FormatLogLine stamp the current time. This path skips both the empty-message
    // test and the active flag.
    if (IsClosing()) {
        TLogRec rec{0, type, m1, m2};
        bool ok = false;
        WriteRecord(rec, ok);
        return;
    }
    // LogHistory has only message1, so it drops an empty message1. The others drop a record only
    // when both messages are empty: LogInfo("", "x") is kept.
    if (historyRule ? m1.isEmpty() : (m1.isEmpty() && m2.isEmpty()))
        return;
    LogQueue& q = Queue();
    std::lock_guard lock(q.mutex);
    // The test runs under the same lock as the thread's final swap, so a record either lands
    // before the drain or is dropped.
    if (!q.active)
        return;
    q.items.push_back(TLogRec{time, type, m1, m2});
}
} // namespace

// Time 0 means the line is stamped when it is written, not when logged. With SleepTime 100 and 50
// records queued ahead, the stamp lags by about 5 s.
void LogInfo(const QString& m1, const QString& m2) { Enqueue(ltInfo, m1, m2, 0, false); }
void LogError(const QString& m1, const QString& m2) { Enqueue(ltError, m1, m2, 0, false); }
void LogSokuho(const QString& m1, const QString& m2) { Enqueue(ltSokuho, m1, m2, 0, false); }
void LogHistory(const QString& m1) { Enqueue(ltHistory, m1, QString(), 0, true); }
void LogKMMonitor(const QString& m1, const QString& m2, TDateTime t) { Enqueue(ltKMMonitor, m1, m2, t, false); }
void LogTemp(const QString& m1, const QString& m2, TDateTime t) { Enqueue(ltTempLog, m1, m2, t, false); }
void LogNetError(const QString& m1, const QString& m2) { Enqueue(ltNetError, m1, m2, 0, false); }
void LogKyoshinMonitor(const QString& m1, const QString& m2, TDateTime t) { Enqueue(ltKyoshinMonitor, m1, m2, t, false); }

QString ExceptionText(const std::exception& e)
{
    return QString::fromStdString(e.what());
}

QString TimeStampPrefix()
{
    return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), CorrectedNow()) + QStringLiteral(": ");
}

QString FormatLogLine(const TLogRec& rec)
{
    const TDateTime t = rec.TheTime != 0 ? rec.TheTime : CorrectedNow();
    QString line = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss-"), t) + rec.Message1;
    if (!rec.Message2.isEmpty())
        line += u':' + rec.Message2;
    // CR LF on every platform, as the file format requires.
    line += QStringLiteral("\r\n");
    return line;
}

QString LogFilePath(TLogType type)
{
    return DataFolder() + u'/' + QString::fromLatin1(LogFileNames[type]);
}

bool AppendToFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The folder was removed while the program ran: made again, once per failure.
        const QString folder = QFileInfo(path).absolutePath();
        // The folder is made again only if it is gone; if it exists, the first open failure
        // stands. Otherwise mkpath and a second open are tried, again on each call.
        if (QFileInfo::exists(folder) || !QDir().mkpath(folder) || !f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
    }
    const bool ok = f.write(bytes) == bytes.size();
    // The flush makes a write error appear now. Both a short write and a failed flush give false.
    return f.flush() && ok;
}

// ---- TLog -----------------------------------------------------------------------------------

TLog::TLog() = default;

TLog::~TLog() { Stop(); }

namespace {
void RunLogThread(TStopSignal& stop, const std::atomic<int>& sleepTime)
{
    LogQueue& q = Queue();
    int failures = 0;
    while (!stop.Requested()) {
        std::optional<TLogRec> rec;
        {
            std::lock_guard lock(q.mutex);
            if (!q.items.empty())
                rec = q.items.front();
        }
        if (rec) {
            bool ok = false;
            WriteRecord(*rec, ok);
            // failures counts failed attempts on the current front record; after kWriteAttempts
            // (3) it is dropped. Records behind it wait meanwhile.
            if (ok || ++failures >= TLog::kWriteAttempts) {
                if (!ok)
                    std::fprintf(stderr, "TLog: could not write %s, line dropped\n",
                                 qPrintable(LogFilePath(rec->LogType)));
                failures = 0;
                std::lock_guard lock(q.mutex);
                // Producers only push_back and only this thread removes, so the front is still the
                // record just handled.
                q.items.pop_front();
            }
        }
        // One record at most per pass: at SleepTime 100 that is 10 lines a second.
        stop.SleepFor(sleepTime.load());
    }
    // Late producers drop their records from here on; what is queued is written now.
    std::deque<TLogRec> rest;
    {
        std::lock_guard lock(q.mutex);
        // Clearing active and taking the queue under one lock leaves no gap where a record could
        // be queued and never written.
        q.active = false;
        rest.swap(q.items);
    }
    // Each leftover is tried once; failures are not retried or reported.
    for (const TLogRec& rec : rest) {
        bool ok = false;
        WriteRecord(rec, ok);
    }
}
} // namespace

void TLog::Start()
{
    if (m_thread.Joinable())
        return;
    {
        LogQueue& q = Queue();
        std::lock_guard lock(q.mutex);
        // Set before the thread starts, so records logged right after Start are already queued.
        q.active = true;
    }
    // The thread loads the shared value on every pass, so a new SleepTime takes effect on the next
    // record.
    m_thread.Start([sleepTime = SleepTime.Share()](TStopSignal& stop) { RunLogThread(stop, *sleepTime); });
}

bool TLog::Stop()
{
    if (m_thread.Stop())
        return true;
    std::fprintf(stderr, "TLog: the logging thread did not end within %d ms and was left behind\n",
                 TWorkerThread::kJoinTimeoutMs);
    return false;
}

// ---- TAddTextToFile -------------------------------------------------------------------------

TAddTextToFile::TAddTextToFile()
{
    // Started in the body, after every member, including m_stop declared after m_thread, has been
    // built.
    m_thread = std::thread([this] { Execute(); });
}

TAddTextToFile::~TAddTextToFile() { Stop(); }

void TAddTextToFile::Add(const QString& fileName, const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(TDataRec{fileName, text});
}

std::size_t TAddTextToFile::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void TAddTextToFile::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.Request();
    m_thread.join();
    // After the join, items still queued are thrown away, unlike TLog, which writes them.
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

void TAddTextToFile::Execute()
{
    // The loop also ends while the program closes; Stop must still join it.
    while (!m_stop.Requested() && !IsClosing()) {
        std::optional<TDataRec> item;
        {
            std::lock_guard lock(m_mutex);
            if (!m_queue.empty()) {
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (item) {
            QDir().mkpath(QFileInfo(item->Filename).absolutePath());
            AppendToFile(item->Filename, item->Text.toUtf8()); // a failed item is skipped
        }
        // At most 10 items a second.
        m_stop.SleepFor(100);
    }
}
