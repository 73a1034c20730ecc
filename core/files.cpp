/*
 * Finds the user's data, autostart and desktop folders, writes XDG .desktop launchers, and handles
 * small file chores. Launcher text is escaped in two layers: each argument is quoted for the Exec
 * syntax first, and then the whole value is escaped as a .desktop string. Failures are logged
 * under the function's name, and the callers learn of them through an empty string or a false
 * result.
 */
#include "core/files.h"

#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A string value of a .desktop file: backslash and control characters escaped.
QString EscapeValue(const QString& s)
{
    // "a\b" becomes "a\\b". The reader of the file undoes this layer before it parses the Exec
    // quoting.
    QString out;
    for (const QChar c : s) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    // A leading blank would be stripped from the value when it is read back, so it is written as
    // "\s".
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

// One argument of an Exec line: always double-quoted, with ", `, $ and \ escaped inside
// the quotes and % doubled (field codes start with %).
QString QuoteExecArgument(const QString& arg)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        // The backslash added here is doubled again by EscapeValue: the argument C:\x appears in
        // Exec as "C:\\x" and in the file as "C:\\\\x".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // "50%" becomes "%%" inside the quotes, so it cannot be read as a field code.
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QString getAppDataPath()
{
#ifdef Q_OS_WIN
    // Empty when APPDATA is not set.
    return qEnvironmentVariable("APPDATA");
#else
    const QString home = QDir::homePath();
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    // An explicit WINEPREFIX takes precedence. ~/.wine is tried only when it is unset.
    if (prefix.isEmpty() && !home.isEmpty())
        prefix = home + QStringLiteral("/.wine");
    // LOGNAME is consulted only when USER is missing.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    if (!prefix.isEmpty() && !user.isEmpty()) {
        const QString roaming = prefix + QStringLiteral("/drive_c/users/") + user + QStringLiteral("/AppData/Roaming");
        // The Wine folder is used only if it already exists. Otherwise the generic data location
        // is used, which may be an empty string.
        if (QFileInfo(roaming).isDir())
            return roaming;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

QString getStartUpPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) {
        LogError(QStringLiteral("getStartUpPath"), QStringLiteral("no configuration folder"));
        return {};
    }
    // The autostart folder itself is not created here. MakeShortcutFile creates it when it writes
    // a launcher.
    return config + QStringLiteral("/autostart");
}

QString getDesktopPath()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        LogError(QStringLiteral("getStartUpPath"), QStringLiteral("no desktop folder"));
    return desktop;
}

QString DesktopExecLine(const QString& target, const QStringList& arguments)
{
    QStringList parts{QuoteExecArgument(target)};
    for (const QString& a : arguments)
        parts.append(QuoteExecArgument(a));
    return parts.join(QLatin1Char(' '));
}

bool MakeShortcutFile(const QString& target, const QStringList& arguments, const QString& workingFolder,
                      const QString& linkFile)
{
    const QFileInfo link(linkFile);
    // Creates every missing parent folder of the launcher. mkpath also succeeds when the folder
    // already exists.
    if (!QDir().mkpath(link.absolutePath())) {
        LogError(QStringLiteral("MakeShortcutFile"), QStringLiteral("cannot create folder ") + link.absolutePath());
        return false;
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    // The launcher's displayed name is its file name without the last suffix: "Foo.bar.desktop"
    // gives "Foo.bar".
    text += QStringLiteral("Name=") + EscapeValue(link.completeBaseName()) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EscapeValue(DesktopExecLine(target, arguments)) + QLatin1Char('\n');
    if (!workingFolder.isEmpty())
        text += QStringLiteral("Path=") + EscapeValue(workingFolder) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");

    QSaveFile file(linkFile);
    // QSaveFile writes to a temporary file and replaces linkFile only on commit, so a failed write
    // leaves any earlier launcher intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        LogError(QStringLiteral("MakeShortcutFile"), file.errorString() + QStringLiteral(": ") + linkFile);
        return false;
    }
    // A desktop launcher must be executable to be trusted by file managers.
    QFile::setPermissions(linkFile, QFile::permissions(linkFile) | QFileDevice::ExeOwner);
    // The result of the permission change does not affect the return value.
    return true;
}

qint64 GetFileSize(const QString& path)
{
    const QFileInfo info(path);
    // Directories and missing paths give 0, as does an empty file, so 0 alone does not show
    // whether the file exists.
    return info.isFile() ? info.size() : 0;
}

bool DeleteAllFilesInDir(const QString& folder)
{
    // A relative path would be resolved against the working directory, which this function does
    // not control.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        LogError(QStringLiteral("DeleteAllFilesInDir"), QStringLiteral("refused: not an absolute path: \"") + folder + QLatin1Char('"'));
        return false;
    }
    const QFileInfo dirInfo(folder);
    if (dirInfo.isSymLink()) {
        LogError(QStringLiteral("DeleteAllFilesInDir"), QStringLiteral("refused: symbolic link: \"") + folder + QLatin1Char('"'));
        return false;
    }
    if (!dirInfo.isDir())
        return true; // nothing to delete
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Real subdirectories are skipped. Symbolic links are passed to QFile::remove, which
        // deletes the link itself.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        if (!QFile::remove(entry.absoluteFilePath())) {
            LogError(QStringLiteral("DeleteAllFilesInDir"), QStringLiteral("cannot delete \"") + entry.absoluteFilePath() + QLatin1Char('"'));
            // Stops at the first failure, and the files already deleted stay deleted.
            return false;
        }
    }
    return true;
}
