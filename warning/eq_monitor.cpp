/*
 * Runs the watcher thread behind TEqMonitor. TEqMonitor owns a shared TWatch and starts its
 * Execute on a TWorkerThread. Execute checks the folder and sets up an inotify watch through
 * TFolderWatch, or falls back to sleeping 100 ms between size checks. It then reads once and loops
 * until a stop is requested. A wake-up that saw events, or a due one-second check, calls GetLines.
 * GetLines compares the log's size with FFileSize and feeds the appended bytes to the reader in
 * chunks.
 */
#include "warning/eq_monitor.h"

#include "core/globals.h"
#include "core/log.h"
#include "warning/client_paths.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A missing or unreadable file counts as 0 bytes. At construction, that makes a log created later
// be read from its start; later on, it makes GetLines treat the log as emptied.
int64_t CurrentSize(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

// Only the file name of ClientLogFile(appType) is kept, placed in the given folder, so a custom
// folder replaces the default file's directory.
QString LogFileIn(const QString& folder, TAppType appType)
{
    return folder + u'/' + QFileInfo(ClientLogFile(appType)).fileName();
}

const QString kWhere = QStringLiteral("TEqMonitor.Execute");

// The inotify watch on the client's folder. The kernel drops it when the folder is removed
// or moved away; it is set again once the folder exists.
class TFolderWatch {
public:
    explicit TFolderWatch(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // If the watch cannot be added at once, the descriptor is closed, so Usable() is false and
        // Execute polls instead.
        if (m_fd >= 0 && !Add()) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TFolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    bool Usable() const { return m_fd >= 0; }
    bool Watching() const { return m_wd >= 0; }
    bool Add()
    {
        m_wd = ::inotify_add_watch(m_fd, m_folder.constData(),
                                   IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF
                                       | IN_MOVE_SELF);
        return m_wd >= 0;
    }
    // Waits up to ms for events; true when any came. Notes a dropped watch.
    bool Wait(int ms)
    {
        pollfd pfd{m_fd, POLLIN, 0};
        // EINTR counts as no events; any other poll error ends Execute through its catch, where it
        // is logged.
        const int r = ::poll(&pfd, 1, ms);
        if (r < 0 && errno != EINTR)
            throw std::runtime_error("poll failed");
        if (r <= 0)
            return false;
        // The buffer is aligned for inotify_event so the casts below are valid. Reading repeats
        // until the nonblocking descriptor has nothing left.
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while ((n = ::read(m_fd, events, sizeof events)) > 0) {
            for (ssize_t i = 0; i + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(events + i);
                // Events on the watched folder itself that end the watch (removed, moved, or
                // ignored by the kernel) clear m_wd. Watching() then turns false, and Execute adds
                // the watch again later.
                if (ev->wd == m_wd && (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                    if (ev->mask & IN_MOVE_SELF)
                        ::inotify_rm_watch(m_fd, m_wd); // it would follow the folder away
                    m_wd = -1;
                }
                // Each record is the fixed header followed by len bytes of name, so the next one
                // starts after both.
                i += ssize_t(sizeof(inotify_event)) + ssize_t(ev->len);
            }
        }
        return true;
    }

private:
    QByteArray m_folder;
    int m_fd = -1;
    int m_wd = -1;
};
} // namespace

TEqMonitor::TWatch::TWatch(QObject* handle, TAppType appType, TSokuhoChannel& channel, const QString& folder,
                           TWakeMode mode)
    : FAppType(appType),
      FMonitorFolder(folder.isEmpty() ? ClientFolder(appType) : folder),
      FileName(LogFileIn(FMonitorFolder, appType)),
      Mode(mode),
      UsedMode(mode),
      Reader(appType, channel, handle)
{
    // The log's present size is taken as already consumed, so only what is written after
    // construction is read.
    FFileSize = CurrentSize(FileName);
}

TEqMonitor::TEqMonitor(QObject* handle, TAppType appType, TSokuhoChannel& channel, const QString& folder, TWakeMode mode)
    : m_watch(std::make_shared<TWatch>(handle, appType, channel, folder, mode))
{
}

TEqMonitor::~TEqMonitor()
{
    Stop();
}

void TEqMonitor::Start()
{
    // A second Start while the thread is still joinable does nothing.
    if (m_thread.Joinable())
        return;
    // Running is set before the thread starts, so Running() is true as soon as Start returns;
    // Execute clears it on the way out.
    m_watch->Running = true;
    // The lambda holds its own copy of the shared_ptr, keeping TWatch alive for as long as the
    // thread runs.
    m_thread.Start([watch = m_watch](TStopSignal& stop) { watch->Execute(stop); });
}

bool TEqMonitor::Stop()
{
    if (m_thread.Stop())
        return true;
    // Stuck (a read hanging on a network file system): the thread is left to end on its own
    // and hands nothing more to the display.
    m_watch->Reader.Disconnect();
    LogError(QStringLiteral("TEqMonitor.Stop"),
             QStringLiteral("the watcher did not end within %1 ms and was left behind").arg(TWorkerThread::kJoinTimeoutMs));
    return false;
}

void TEqMonitor::Reset()
{
    // Only the reader's saved records are cleared; the read position and the watch are untouched.
    m_watch->Reader.ClearRec();
}

void TEqMonitor::TWatch::Execute(TStopSignal& stop)
{
    const QString source = QString::fromLatin1(AppTypeNames[FAppType]);
    LogInfo(QStringLiteral("Sn Log 監視開始"), source);
    try {
        // A missing folder ends the thread at once through the catch below, with the error logged.
        if (!QFileInfo(FMonitorFolder).isDir())
            throw std::runtime_error("no folder " + FMonitorFolder.toStdString());
        std::unique_ptr<TFolderWatch> watch;
        if (Mode == TWakeMode::Notify) {
            watch = std::make_unique<TFolderWatch>(FMonitorFolder);
            if (!watch->Usable()) {
                watch.reset();
                LogInfo(kWhere, QStringLiteral("inotify unavailable, polling the log size"));
            }
        }
        // UsedMode tells the outside whether an inotify watch is in use; the loop below changes it
        // as the watch drops and comes back.
        UsedMode = watch ? TWakeMode::Notify : TWakeMode::Poll;
        // What was appended between construction and the watch being set up is read now.
        if (!IsClosing())
            GetLines(stop);
        using Clock = std::chrono::steady_clock;
        auto lastCheck = Clock::now();
        while (!stop.Requested()) {
            bool changed = true;
            if (watch) {
                // Wait blocks up to 100 ms, which bounds how long a stop request goes unnoticed.
                changed = watch->Wait(100);
                // The UsedMode check makes the drop be logged once per loss, not on every pass.
                if (!watch->Watching() && UsedMode == TWakeMode::Notify) {
                    UsedMode = TWakeMode::Poll;
                    LogInfo(kWhere, QStringLiteral("the folder's inotify watch was dropped; checking the log size every second"));
                }
                // due comes kSizeCheckMs (1000 ms) after the last read. It re-adds a dropped watch
                // once the folder exists again, and it forces a size check for file systems that
                // send no events.
                const bool due = Clock::now() - lastCheck >= std::chrono::milliseconds(kSizeCheckMs);
                if (due && !watch->Watching() && QFileInfo(FMonitorFolder).isDir() && watch->Add()) {
                    UsedMode = TWakeMode::Notify;
                    LogInfo(kWhere, QStringLiteral("the folder's inotify watch is set again"));
                }
                changed = changed || due;
            } else if (!stop.SleepFor(100)) {
                break;
            }
            if (changed && !IsClosing() && !stop.Requested()) {
                // lastCheck is reset only when a read happens, so steady events keep the forced
                // check from adding extra reads.
                lastCheck = Clock::now();
                GetLines(stop);
            }
        }
    } catch (const std::exception& e) {
        LogError(kWhere, QString::fromStdString(e.what()));
    }
    LogInfo(QStringLiteral("Sn Log 監視終了"), source);
    Running = false;
}

void TEqMonitor::TWatch::GetLines(TStopSignal& stop)
{
    const int64_t newSize = CurrentSize(FileName);
    if (newSize < FFileSize) {
        Reader.DropTail(); // emptied or replaced: follow it from its new end
        FFileSize = newSize;
        return;
    }
    // Read in bounded chunks, each handed on before the next is read.
    while (FFileSize < newSize && !stop.Requested()) {
        // Example: 2.5 MiB appended with kReadChunk at 1 MiB is read as 1 MiB, 1 MiB, then 0.5
        // MiB, each fed before the next. A stop between chunks leaves the rest for the next call.
        const int64_t want = std::min(newSize - FFileSize, kReadChunk);
        QByteArray bytes;
        bool ok = false;
        // Each attempt reopens the file, so a failed open or seek is retried up to kReadAttempts
        // (8) times, 100 ms apart. A stop during the wait returns with FFileSize unchanged.
        for (int attempt = 0; attempt < kReadAttempts && !ok; ++attempt) {
            if (attempt > 0 && !stop.SleepFor(100))
                return;
            QFile f(FileName);
            if (!f.open(QIODevice::ReadOnly) || !f.seek(FFileSize))
                continue;
            bytes = f.read(want);
            // A short read counts as a failure, so a chunk is fed only when whole.
            ok = bytes.size() == want;
        }
        if (!ok) {
            LogError(QStringLiteral("TEqMonitor.GetLines"), QStringLiteral("読み込みに失敗しました"));
            FFileSize = newSize; // as before: the unreadable part is skipped
            return;
        }
        FFileSize += want;
        Reader.Feed(bytes);
    }
}
