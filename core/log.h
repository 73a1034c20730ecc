#pragma once
// The eight plain-text logs. Any thread may log: the writers queue a record and the one
// logging thread appends it to its file at a slow fixed pace, so no caller waits for a disk.
// While the program closes, writers append at once in the caller's thread instead.
//
// Line format (a file format: other parts read these files back):
//   "yyyy/mm/dd hh:nn:ss-" Message1 [":" Message2] CR LF, UTF-8, appended.

#include "core/guarded.h"
#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

void LogInfo(const QString& message1, const QString& message2 = QString());
void LogError(const QString& message1, const QString& message2 = QString());
void LogSokuho(const QString& message1, const QString& message2 = QString());
void LogHistory(const QString& message1);
void LogKMMonitor(const QString& message1, const QString& message2, TDateTime time);
void LogTemp(const QString& message1, const QString& message2, TDateTime time);
void LogNetError(const QString& message1, const QString& message2 = QString());
void LogKyoshinMonitor(const QString& message1, const QString& message2, TDateTime time);

// The current corrected time as "yyyy/mm/dd hh:nn:ss: ", for texts shown on screen.
// The text of an exception caught at a boundary, for the log.
QString ExceptionText(const std::exception& e);
QString TimeStampPrefix();

// One log line with its CR LF, stamped with TheTime (or CorrectedNow when it is 0).
QString FormatLogLine(const TLogRec& rec);
// Path of a log file: the data folder + the file name of the type.
QString LogFilePath(TLogType type);
// Appends bytes to a file, creating it when missing. False on any failure.
bool AppendToFile(const QString& path, const QByteArray& bytes);

// The logging thread. One instance, owned by the main window (or a test); the log queue
// exists from Start until the thread has ended. Records still queued when it is asked to
// stop are written before it ends. A record whose file cannot be written is retried on the
// next passes and then dropped with a note on standard error; producers are never blocked.
class TLog {
public:
    TLog();
    ~TLog(); // stops (with the time-out)
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    void Start();
    // Asks the thread to end and waits for it (it writes what is still queued) up to
    // TWorkerThread::kJoinTimeoutMs; a thread stuck in a write (a hanging file system) is
    // left to end on its own, with a note on standard error. False in that case.
    bool Stop();

    TSharedAtomic<int> SleepTime{100}; // milliseconds between two records

    static constexpr int kWriteAttempts = 3;

private:
    TWorkerThread m_thread;
};

// Appends arbitrary text to arbitrary files in the background (the training playback's
// log). The producer adds the line end itself.
class TAddTextToFile {
public:
    TAddTextToFile();
    ~TAddTextToFile();
    TAddTextToFile(const TAddTextToFile&) = delete;
    TAddTextToFile& operator=(const TAddTextToFile&) = delete;

    void Add(const QString& fileName, const QString& text);
    void Stop();
    std::size_t Pending() const;

private:
    struct TDataRec {
        QString Filename;
        QString Text;
    };
    void Execute();

    mutable std::mutex m_mutex;
    std::deque<TDataRec> m_queue;
    std::thread m_thread;
    TStopSignal m_stop;
};
