#pragma once
// One watcher thread per early-warning source (Express, Professional, training). It is
// woken by inotify when a file in the client's folder changes and, in any case, checks the
// log's size about once a second (file systems that send no events, a watch the kernel
// dropped). A dropped watch (the folder removed and made again) is set again as soon as the
// folder exists. Where inotify is not available it checks the log's size every 100 ms. What
// was appended is read in bounded chunks and handed to the log reader, which queues finished
// reports for the main display.

#include "core/guarded.h"
#include "core/records.h"
#include "warning/sn_log_reader.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class TEqMonitor {
public:
    enum class TWakeMode { Notify, Poll };

    // folder: the client's folder (the default for appType when empty). Only what is
    // written after construction is read.
    TEqMonitor(QObject* handle, TAppType appType, TSokuhoChannel& channel, const QString& folder = QString(),
               TWakeMode mode = TWakeMode::Notify);
    ~TEqMonitor(); // stops (with the time-out)
    TEqMonitor(const TEqMonitor&) = delete;
    TEqMonitor& operator=(const TEqMonitor&) = delete;

    void Start();
    // Asks the thread to end and waits for it (it notices within about 100 ms) up to
    // TWorkerThread::kJoinTimeoutMs; a thread stuck in a read is left behind, logged, and
    // hands nothing more to the display. False in that case.
    bool Stop();
    bool Running() const { return m_watch->Running.load(); }
    // Empties the saved data-received reports (the main display leaves the report state).
    void Reset();

    QString FileName() const { return m_watch->FileName; }
    // Notify while an inotify watch is set; Poll otherwise.
    TWakeMode WakeMode() const { return m_watch->UsedMode.load(); }
    std::size_t SavedCount() const { return m_watch->Reader.SavedCount(); }

    static constexpr int kReadAttempts = 8;
    static constexpr int kSizeCheckMs = 1000;        // size check while inotify is used
    static constexpr int64_t kReadChunk = 1 << 20;   // bytes read and handed on at a time

private:
    // Everything the thread uses; shared with it, so a thread left behind by Stop never
    // reads freed memory.
    struct TWatch {
        TWatch(QObject* handle, TAppType appType, TSokuhoChannel& channel, const QString& folder, TWakeMode mode);
        void Execute(TStopSignal& stop);
        void GetLines(TStopSignal& stop);

        const TAppType FAppType;
        const QString FMonitorFolder;
        const QString FileName;
        const TWakeMode Mode;
        std::atomic<TWakeMode> UsedMode;
        std::atomic<bool> Running{false};
        int64_t FFileSize = 0; // bytes already consumed (watcher thread only)
        TSnLogReader Reader;
    };

    std::shared_ptr<TWatch> m_watch;
    TWorkerThread m_thread;
};
