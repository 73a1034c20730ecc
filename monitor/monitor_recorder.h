#pragma once
// Recording of the strong-motion monitor: every answer the fetchers and the early-warning
// source download (pictures, early-warning JSON) is also written below a folder in the
// monitor's own URL layout, so that the monitor stand-in can serve the folder again and a
// past earthquake runs through the whole program once more:
//   <folder>/data/map_img/RealTimeImg/<kind>/<yyyyMMdd>/<stamp>.<kind>.gif
//   <folder>/data/map_img/EstShindoImg/eew/<yyyyMMdd>/<stamp>.eew.gif
//   <folder>/webservice/hypo/eew/<stamp>.json
// Only answers whose file name starts with a 14-digit time stamp are kept (latest.json and
// other moving answers are not). Files are written whole (a temporary file renamed over the
// final one) by the recorder's own thread, so a fetch thread never waits for the disk. Days
// older than KeepDays before the newest recorded day are removed (judged by the recorded
// time stamps, not by a clock).

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct TMonitorRecordingOptions {
    QString Folder;
    int KeepDays = 7; // 0: keep everything
};

class TMonitorRecorder {
public:
    explicit TMonitorRecorder(TMonitorRecordingOptions options);
    ~TMonitorRecorder(); // writes what is queued, then ends the thread
    TMonitorRecorder(const TMonitorRecorder&) = delete;
    TMonitorRecorder& operator=(const TMonitorRecorder&) = delete;

    // False with a message when the folder cannot be made.
    bool Start(QString* error = nullptr);
    // Writes what is queued and ends the thread.
    void Stop();

    // Any thread: queues one downloaded answer; returns at once. Answers that are not
    // monitor answers (see RelativePath) are ignored.
    void Record(const QString& url, const QByteArray& body);
    // Blocks until everything queued so far is written.
    void Flush();

    // Where the answer of `url` goes below the folder ("data/map_img/.../x.gif"); empty when
    // it is not recorded: no time-stamped file name, or a path with anything but letters,
    // digits and "_-./", an empty or "." / ".." part.
    static QString RelativePath(const QString& url);
    // The day (yyyymmdd as a number) a relative path belongs to; 0 when none.
    static int DayOf(const QString& relativePath);
    // Removes below folder every day folder (8 digits) and time-stamped file older than
    // `keepDays` days before `newestDay` (yyyymmdd). Returns the number of entries removed.
    static int RemoveOldDays(const QString& folder, int newestDay, int keepDays);

    // The recorded answer of `url` (a past second the monitor no longer serves); none when
    // it was not recorded.
    std::optional<QByteArray> Recorded(const QString& url) const;

    const QString& Folder() const { return m_options.Folder; }
    uint64_t Written() const { return m_written.load(); }
    uint64_t Failed() const { return m_failed.load(); }

private:
    struct TItem {
        QString Path;
        QByteArray Body;
    };
    void Execute();
    bool Write(const TItem& item);

    const TMonitorRecordingOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<TItem> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    int m_prunedDay = 0; // writer thread only
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_failed{0};
    std::thread m_thread;
};

// The process-wide recorder the fetchers and the early-warning source write through (none:
// recording is off).
void SetMonitorRecorder(std::shared_ptr<TMonitorRecorder> recorder);
std::shared_ptr<TMonitorRecorder> MonitorRecorder();
// Any thread: hands a downloaded answer to the recorder, if there is one.
void RecordMonitorAnswer(const QString& url, const QByteArray& body);
// Any thread: the recorded answer of `url`, when there is a recorder and it holds one.
std::optional<QByteArray> RecordedMonitorAnswer(const QString& url);
