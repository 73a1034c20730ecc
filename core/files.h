#pragma once
// Folders, files and shortcuts of the user's desktop session.

#include <QString>
#include <QStringList>

// The user's roaming application-data folder, where the early-warning client keeps its
// data: the Wine prefix's "AppData/Roaming" when it exists ($WINEPREFIX, else ~/.wine),
// otherwise ~/.local/share (on Windows %APPDATA%). Empty on failure.
QString getAppDataPath();
// The folder whose .desktop files start with the session (~/.config/autostart).
QString getStartUpPath();
// The user's desktop folder (XDG user dirs).
QString getDesktopPath();

// Writes an XDG .desktop file at linkFile that starts target with the arguments in
// workingFolder. Every argument reaches the program unchanged, whatever characters it
// holds. False on error (logged "MakeShortcutFile").
bool MakeShortcutFile(const QString& target, const QStringList& arguments, const QString& workingFolder,
                      const QString& linkFile);
// The Exec value of a .desktop file for a program and its arguments, escaped.
QString DesktopExecLine(const QString& target, const QStringList& arguments);

// Size in bytes of an existing regular file; 0 otherwise.
qint64 GetFileSize(const QString& path);

// Deletes every file directly in folder (not subfolders; symbolic links are removed as
// links, never followed), stopping at the first that cannot be deleted. Refuses an empty
// or relative path and a folder that is itself a symbolic link. True when every file went.
bool DeleteAllFilesInDir(const QString& folder);
