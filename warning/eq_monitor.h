#pragma once
// One watcher thread per early-warning source (Express, Professional, training). It is
// woken by inotify when a file in the client's folder changes (or, where inotify is not
// available, checks the log's size every 100 ms), reads what was appended and hands it to
// the log reader, which queues finished reports for the main display.

#include "core/guarded.h"
#include "core/records.h"
#include "warning/sn_log_reader.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

class TEqMonitor {
public:
    enum class TWakeMode { Notify, Poll };

    // folder: the client's folder (the default for appType when empty). Only what is
    // written after construction is read.
    TEqMonitor(QObject* handle, TAppType appType, TSokuhoChannel& channel, const QString& folder = QString(),
               TWakeMode mode = TWakeMode::Notify);
    ~TEqMonitor(); // stops and joins
    TEqMonitor(const TEqMonitor&) = delete;
    TEqMonitor& operator=(const TEqMonitor&) = delete;

    void Start();
    // Asks the thread to end and waits for it (it notices within about 100 ms).
    void Stop();
    bool Running() const { return m_running.load(); }
    // Empties the saved data-received reports (the main display leaves the report state).
    void Reset();

    QString FileName() const { return FFileName; }
    TWakeMode WakeMode() const { return m_usedMode.load(); }
    std::size_t SavedCount() const { return m_reader.SavedCount(); }

    static constexpr int kReadAttempts = 8;

private:
    void Execute();
    void GetLines();

    const TAppType FAppType;
    const QString FMonitorFolder;
    const QString FFileName;
    const TWakeMode m_mode;
    std::atomic<TWakeMode> m_usedMode;
    int64_t FFileSize = 0; // bytes already consumed (watcher thread only)
    TSnLogReader m_reader;
    std::thread m_thread;
    TStopSignal m_stop;
    std::atomic<bool> m_running{false};
};
