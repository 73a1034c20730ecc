/*
 * Holds the process-wide folders, user place, map calibration and status flags. The folders are
 * resolved lazily under one mutex: a default is filled in on the first read, and the setters
 * replace it at once. The place and calibration are copied in and out through TGuarded, and the
 * flags are atomics written with release and read with acquire.
 */
#include "core/globals.h"

#include "core/guarded.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex; // guards the two folders below; held only to copy one in or out
QString g_programFolder;
QString g_dataFolder;
bool g_dataFolderMade = false;
TGuarded<TUserPlace> g_userPlace;
TGuarded<TMapCalibration> g_calibration;
std::atomic<bool> g_closing{false};
std::atomic<bool> g_networkConnected{true};

QString DefaultProgramFolder()
{
    // Before a QCoreApplication exists, the current directory stands in for the executable's
    // folder.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString DefaultDataFolder()
{
    const QByteArray env = qgetenv("SEISMORA_HOME");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QString app = QCoreApplication::applicationName();
    // For example, an application named "seismora-viewer" still gets ~/.local/share/Seismora.
    if (app.isEmpty() || app.startsWith(QStringLiteral("seismora")))
        app = QStringLiteral("Seismora");
    return QDir::homePath() + QStringLiteral("/.local/share/") + app;
}
} // namespace

QString ProgramFolder()
{
    std::lock_guard lock(g_mutex);
    if (g_programFolder.isEmpty())
        g_programFolder = DefaultProgramFolder();
    return g_programFolder;
}

void SetProgramFolder(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_programFolder = QDir::cleanPath(folder);
}

QString DataFolder()
{
    std::lock_guard lock(g_mutex);
    if (g_dataFolder.isEmpty())
        g_dataFolder = QDir::cleanPath(DefaultDataFolder());
    // Made once, when first asked for (writers that find it gone make it again).
    if (!g_dataFolderMade)
        g_dataFolderMade = QDir().mkpath(g_dataFolder);
    // When mkpath fails the flag stays false, so every later call retries; the path is returned
    // either way.
    return g_dataFolder;
}

void SetDataFolder(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_dataFolder = QDir::cleanPath(folder);
    // Clearing the flag makes the next DataFolder call create the new folder.
    g_dataFolderMade = false;
}

QString ShippedDataFolder()
{
    const QString program = ProgramFolder();
    const QString beside = program + QStringLiteral("/data");
    if (QFileInfo::exists(beside))
        return beside;
    for (const char* up : {"/../share/seismora/data", "/../../share/seismora/data"}) {
        const QString installed = QDir::cleanPath(program + QLatin1String(up));
        if (QFileInfo::exists(installed))
            return installed;
    }
    // When no candidate exists, the path beside the program is returned anyway, so a missing file
    // shows up only when it is opened.
    return beside;
}

QString ShippedDataPath(const QString& name)
{
    return ShippedDataFolder() + u'/' + name;
}

bool IsClosing() { return g_closing.load(std::memory_order_acquire); }
void SetClosing(bool closing) { g_closing.store(closing, std::memory_order_release); }
namespace {
std::atomic<bool> g_lastExchangeAnswered{false};
}
bool IsNetworkConnected()
{
    // This reads false only when the system reports no network and the latest exchange noted by
    // NoteNetworkExchange got no answer.
    return g_networkConnected.load(std::memory_order_acquire) || g_lastExchangeAnswered.load(std::memory_order_acquire);
}
// Each call overwrites the flag, so only the most recent exchange from any thread counts.
void NoteNetworkExchange(bool answered) { g_lastExchangeAnswered.store(answered, std::memory_order_release); }
void SetNetworkConnected(bool connected) { g_networkConnected.store(connected, std::memory_order_release); }

TUserPlace UserPlace() { return g_userPlace.Get(); }
void SetUserPlace(const TUserPlace& place) { g_userPlace.Set(place); }
TMapCalibration MapCalibration() { return g_calibration.Get(); }
void SetMapCalibration(const TMapCalibration& c) { g_calibration.Set(c); }

namespace {
std::atomic<bool> g_displayOn{true};
} // namespace

bool IsDisplayOn() { return g_displayOn.load(std::memory_order_acquire); }
void SetDisplayOn(bool on) { g_displayOn.store(on, std::memory_order_release); }
