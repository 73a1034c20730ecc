/*
 * Collects the diagnosis rows by probing the local system: /proc/meminfo, an SNTP query against
 * each configured server in turn, the X tray selection, D-Bus names, the PulseAudio socket, free
 * disk space and the autostart and desktop entry files. Each probe becomes a TDiagRow through Row,
 * which stores the level as its decimal text. RunDiagnosis appends the rows in a fixed order,
 * system rows first, then application rows. DiagRowJson turns one row back into a compact JSON
 * object with a numeric level.
 */
#include "views/diagnosis_checks.h"

#include "core/files.h"
#include "core/globals.h"
#include "monitor/sntp_client.h"
#include "warning/client_paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLocalSocket>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTimeZone>
#include <cstdlib>

#ifdef SEISMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

const QString kSystem = QStringLiteral("システム");
const QString kApp = QStringLiteral("アプリケーション");

TDiagRow Row(const QString& group, const QString& caption, const QString& text, int level)
{
    return TDiagRow{group, caption, text, QString::number(level)};
}

// The US English locale gives comma grouping whatever the user's locale. Example: 16384000 becomes
// "16,384,000".
QString Thousands(qint64 v) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(v); }

TDiagRow MemoryRow()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    qint64 total = -1, available = -1;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            // The values are in kB. Used memory is reported as MemTotal minus MemAvailable, and
            // "?" is reported when either line is absent.
            if (parts.size() >= 2 && parts[0] == "MemTotal:")
                total = parts[1].toLongLong();
            if (parts.size() >= 2 && parts[0] == "MemAvailable:")
                available = parts[1].toLongLong();
        }
    }
    if (total < 0 || available < 0)
        return Row(kSystem, QStringLiteral("メモリ容量"), QStringLiteral("?"), 0);
    return Row(kSystem, QStringLiteral("メモリ容量"), Thousands(total - available) + QStringLiteral(" / ") + Thousands(total) + QStringLiteral(" KB"), 0);
}

bool XTrayHost(const QByteArray& display)
{
#ifdef SEISMORA_HAVE_XCB
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    // The tray selection name is per screen, so the screen number returned by xcb_connect picks
    // it. A tray exists when that selection has an owner.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    bool owned = false;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (atom && atom->atom != XCB_NONE) {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        // Both replies are heap-allocated by xcb and released with free. free(nullptr) is harmless
        // when a request failed.
        free(owner);
    }
    free(atom);
    xcb_disconnect(c);
    return owned;
#else
    Q_UNUSED(display);
    return false;
#endif
}

bool BusHasName(const QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto reply = bus.interface()->isServiceRegistered(name);
    if (reply.isValid() && reply.value())
        return true;
    // A name that is not running still counts when the bus can start it on demand.
    const auto activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return !activatable.arguments().isEmpty() && activatable.arguments().first().toStringList().contains(name);
}

QString SoundServerPath()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    // An explicit unix: server address wins. Otherwise the socket is <runtime>/native, where
    // runtime falls back to $XDG_RUNTIME_DIR/pulse. The result is empty when neither variable is
    // set.
    if (server.startsWith("unix:"))
        return QString::fromLocal8Bit(server.mid(5));
    QByteArray runtime = qgetenv("PULSE_RUNTIME_PATH");
    if (runtime.isEmpty() && !qgetenv("XDG_RUNTIME_DIR").isEmpty())
        runtime = qgetenv("XDG_RUNTIME_DIR") + "/pulse";
    return runtime.isEmpty() ? QString() : QString::fromLocal8Bit(runtime) + QStringLiteral("/native");
}

TDiagRow EntryRow(const QString& caption, const QString& folder, const QString& program)
{
    const QString path = folder + QStringLiteral("/seismora.desktop");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Row(kApp, caption, QStringLiteral("未設定"), 0);
    QString exec;
    // The last Exec= line wins. The target is the quoted text or the first space-separated word.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5)).trimmed();
    QString target = exec;
    if (target.startsWith(u'"'))
        target = target.mid(1, target.indexOf(u'"', 1) - 1);
    else
        target = target.section(u' ', 0, 0);
    // Canonical paths resolve symlinks and relative parts before comparing. An empty target never
    // counts as the same program.
    const bool same = QFileInfo(target).canonicalFilePath() == QFileInfo(program).canonicalFilePath() && !target.isEmpty();
    return same ? Row(kApp, caption, QStringLiteral("設定済み"), 0) : Row(kApp, caption, QStringLiteral("他Exeへのリンクあり"), 1);
}

// Seconds and milliseconds, zero-padded. Example: 1234 becomes "01.234".
QString Seconds(int64_t ms) { return QStringLiteral("%1.%2").arg(ms / 1000, 2, 10, QLatin1Char('0')).arg(ms % 1000, 3, 10, QLatin1Char('0')); }

} // namespace

TDiagRow ClockRow(bool answered, int64_t offsetMs)
{
    const QString caption = QStringLiteral("PC時計");
    if (!answered)
        return Row(kSystem, caption, QStringLiteral("NG (不明)"), 2);
    const QString sign = offsetMs < 0 ? QStringLiteral("-") : QString();
    const int64_t a = std::llabs(offsetMs);
    // Under 500 ms is fine and shown in milliseconds; under 2000 ms is level 1, shown in seconds;
    // anything larger is level 2, shown as h:m:s.ms. Example: 3723004 ms gives "01:02:03.004".
    if (a < 500)
        return Row(kSystem, caption, QStringLiteral("OK (") + sign + QStringLiteral("%1ミリ秒)").arg(a, 3, 10, QLatin1Char('0')), 0);
    if (a < 2000)
        return Row(kSystem, caption, QStringLiteral("NG (") + sign + Seconds(a) + QStringLiteral("秒)"), 1);
    const int64_t s = a / 1000;
    return Row(kSystem, caption,
               QStringLiteral("NG (") + sign +
                   QStringLiteral("%1:%2:%3.%4)").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')).arg(a % 1000, 3, 10, QLatin1Char('0')),
               2);
}

std::vector<TDiagRow> RunDiagnosis(const TDiagOptions& options)
{
    std::vector<TDiagRow> rows;
    rows.push_back(Row(kSystem, QStringLiteral("OS"), QSysInfo::prettyProductName() + u' ' + QSysInfo::kernelVersion(), 0));
    rows.push_back(MemoryRow());

    if (options.ClockFromThread) {
        rows.push_back(Row(kSystem, QStringLiteral("PC時計"), QString(), 0));
    } else {
        bool answered = false;
        int64_t offset = 0;
        // The first server that answers decides the offset, and the rest are not asked. When none
        // answers, the row reports no answer.
        for (const TNtpServer& server : options.TimeServers) {
            const TSntpAnswer a = QuerySntp(server.Host, server.Port, options.TimeoutMs);
            if (a.Ok) {
                answered = true;
                offset = a.OffsetMs;
                break;
            }
        }
        rows.push_back(ClockRow(answered, offset));
    }

    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    // A Wayland session is reported even when DISPLAY is also set. With neither variable set the
    // row is level 2.
    if (!wayland.isEmpty())
        rows.push_back(Row(kSystem, QStringLiteral("デスクトップセッション"), QStringLiteral("Wayland ") + QString::fromLocal8Bit(wayland), 0));
    else if (!display.isEmpty())
        rows.push_back(Row(kSystem, QStringLiteral("デスクトップセッション"), QStringLiteral("X11 ") + QString::fromLocal8Bit(display), 0));
    else
        rows.push_back(Row(kSystem, QStringLiteral("デスクトップセッション"), QStringLiteral("なし"), 2));

    const QDBusConnection session = QDBusConnection::sessionBus();
    // Either an X tray owner or a StatusNotifierWatcher on the session bus counts as a tray.
    const bool tray = (!display.isEmpty() && XTrayHost(display)) || BusHasName(session, QStringLiteral("org.kde.StatusNotifierWatcher"));
    rows.push_back(Row(kSystem, QStringLiteral("通知領域"), tray ? QStringLiteral("OK") : QStringLiteral("NG (アイコンなしで動作)"), tray ? 0 : 1));

    const QString soundPath = SoundServerPath();
    QLocalSocket sound;
    if (!soundPath.isEmpty())
        sound.connectToServer(soundPath);
    // The connection waits at most one second, which adds to the blocking time.
    const bool soundOk = !soundPath.isEmpty() && sound.waitForConnected(1000);
    rows.push_back(Row(kSystem, QStringLiteral("サウンドデバイス"), soundOk ? QStringLiteral("OK (PulseAudio)") : QStringLiteral("NG (サウンドサーバーなし)"), soundOk ? 0 : 2));

    const bool keychain = BusHasName(session, QStringLiteral("org.freedesktop.secrets"));
    rows.push_back(Row(kSystem, QStringLiteral("キーチェーン"), keychain ? QStringLiteral("OK") : QStringLiteral("NG (パスワードは設定ファイルに保存)"), keychain ? 0 : 1));
    rows.push_back(Row(kSystem, QStringLiteral("セッションバス"), session.isConnected() ? QStringLiteral("OK") : QStringLiteral("NG"), session.isConnected() ? 0 : 2));
    const QDBusConnection system = QDBusConnection::systemBus();
    rows.push_back(Row(kSystem, QStringLiteral("システムバス"), system.isConnected() ? QStringLiteral("OK") : QStringLiteral("NG (休止の検知なし)"), system.isConnected() ? 0 : 1));

    // The folder is created first so QStorageInfo can describe its filesystem. Under 100 MB is
    // level 2, under 1024 MB is level 1.
    QDir().mkpath(DataFolder());
    const QStorageInfo disk(DataFolder());
    const qint64 freeMb = disk.isValid() ? disk.bytesAvailable() / (1024 * 1024) : -1;
    rows.push_back(Row(kSystem, QStringLiteral("空きディスク"), freeMb < 0 ? QStringLiteral("?") : Thousands(freeMb) + QStringLiteral(" MB"),
                       freeMb < 0 || freeMb < 100 ? 2 : freeMb < 1024 ? 1 : 0));
    rows.push_back(Row(kSystem, QStringLiteral("タイムゾーン"),
                       QString::fromUtf8(QTimeZone::systemTimeZoneId()) + QStringLiteral(" (時刻は日本時間で計算)"), 0));

    for (bool professional : {false, true}) {
        const QString path = getAppPath(professional);
        // Each row holds the settings file's path when it exists, otherwise empty text, always at
        // level 0.
        rows.push_back(Row(kApp, professional ? QStringLiteral("SNP設定ファイル") : QStringLiteral("SNE設定ファイル"),
                           QFile::exists(path) ? path : QString(), 0));
    }
    rows.push_back(Row(kApp, QStringLiteral("Seismoraフォルダ"), ProgramFolder(), 0));
    const QString program = options.ProgramPath.isEmpty() ? ProgramFolder() + QStringLiteral("/seismora") : options.ProgramPath;
    rows.push_back(EntryRow(QStringLiteral("スタートアップ"), getStartUpPath(), program));
    rows.push_back(EntryRow(QStringLiteral("デスクトップアイコン"), getDesktopPath(), program));
    return rows;
}

QByteArray DiagRowJson(const TDiagRow& row)
{
    QJsonObject o;
    o[QStringLiteral("group")] = row.Group;
    o[QStringLiteral("item")] = row.Caption;
    o[QStringLiteral("state")] = row.Text;
    // The level is stored as text in TDiagRow and emitted here as a JSON number.
    o[QStringLiteral("level")] = row.Level.toInt();
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
