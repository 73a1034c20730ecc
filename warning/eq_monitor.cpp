#include "warning/eq_monitor.h"

#include "core/globals.h"
#include "core/log.h"
#include "warning/client_paths.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int64_t CurrentSize(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

QString LogFileIn(const QString& folder, TAppType appType)
{
    return folder + u'/' + QFileInfo(ClientLogFile(appType)).fileName();
}
} // namespace

TEqMonitor::TEqMonitor(QObject* handle, TAppType appType, TSokuhoChannel& channel, const QString& folder, TWakeMode mode)
    : FAppType(appType),
      FMonitorFolder(folder.isEmpty() ? ClientFolder(appType) : folder),
      FFileName(LogFileIn(FMonitorFolder, appType)),
      m_mode(mode),
      m_usedMode(mode),
      m_reader(appType, channel, handle)
{
    FFileSize = CurrentSize(FFileName);
}

TEqMonitor::~TEqMonitor()
{
    Stop();
}

void TEqMonitor::Start()
{
    if (m_thread.joinable())
        return;
    m_stop.Reset();
    m_running = true;
    m_thread = std::thread([this] { Execute(); });
}

void TEqMonitor::Stop()
{
    m_stop.Request();
    if (m_thread.joinable())
        m_thread.join();
}

void TEqMonitor::Reset()
{
    m_reader.ClearRec();
}

void TEqMonitor::Execute()
{
    const QString source = QString::fromLatin1(AppTypeNames[FAppType]);
    LogInfo(QStringLiteral("Sn Log 監視開始"), source);
    int fd = -1;
    try {
        if (!QFileInfo(FMonitorFolder).isDir())
            throw std::runtime_error("no folder " + FMonitorFolder.toStdString());
        if (m_mode == TWakeMode::Notify) {
            fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd >= 0
                && ::inotify_add_watch(fd, QFile::encodeName(FMonitorFolder).constData(),
                                       IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
                ::close(fd);
                fd = -1;
            }
            if (fd < 0)
                LogInfo(QStringLiteral("TEqMonitor.Execute"), QStringLiteral("inotify unavailable, polling the log size"));
        }
        m_usedMode = fd >= 0 ? TWakeMode::Notify : TWakeMode::Poll;
        // What was appended between construction and the watch being set up is read now.
        if (!IsClosing())
            GetLines();
        char events[4096];
        while (!m_stop.Requested()) {
            bool changed = true;
            if (fd >= 0) {
                pollfd pfd{fd, POLLIN, 0};
                const int r = ::poll(&pfd, 1, 100);
                if (r < 0 && errno != EINTR)
                    throw std::runtime_error("poll failed");
                changed = r > 0;
                if (changed)
                    while (::read(fd, events, sizeof events) > 0) {
                    }
            } else if (!m_stop.SleepFor(100)) {
                break;
            }
            if (changed && !IsClosing() && !m_stop.Requested())
                GetLines();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqMonitor.Execute"), QString::fromStdString(e.what()));
    }
    if (fd >= 0)
        ::close(fd);
    LogInfo(QStringLiteral("Sn Log 監視終了"), source);
    m_running = false;
}

void TEqMonitor::GetLines()
{
    const int64_t newSize = CurrentSize(FFileName);
    const int64_t oldSize = FFileSize;
    const int64_t delta = newSize - oldSize;
    FFileSize = newSize;
    if (delta < 0)
        m_reader.DropTail(); // emptied or replaced: follow it from its new end
    if (delta <= 0)
        return;
    QByteArray bytes;
    bool ok = false;
    for (int attempt = 0; attempt < kReadAttempts && !ok; ++attempt) {
        if (attempt > 0 && !m_stop.SleepFor(100))
            return;
        QFile f(FFileName);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(oldSize))
            continue;
        bytes = f.read(delta);
        ok = bytes.size() == delta;
    }
    if (!ok) {
        LogError(QStringLiteral("TEqMonitor.GetLines"), QStringLiteral("読み込みに失敗しました"));
        return;
    }
    m_reader.Feed(bytes);
}
