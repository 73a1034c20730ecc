#pragma once
// Where the early-warning client keeps its files, and what Seismora reads of its settings.

#include "core/globals.h"
#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The client's application-data root (the folder that holds "SignalNowExpress" and
// "SignalNowProfessional"). A setting; by default the user's application-data folder
// (getAppDataPath: the Wine prefix's AppData/Roaming when it exists, else ~/.local/share).
// $SEISMORA_CLIENT_APPDATA overrides it.
QString ClientAppDataRoot();
void SetClientAppDataRoot(const QString& folder);

// The folder and log file a watcher of the given source reads.
QString ClientFolder(TAppType appType);
QString ClientLogFile(TAppType appType);

// The client's settings file: <root>/SignalNowProfessional|SignalNowExpress/Setting.xml.
QString getAppPath(bool professional);
// The text between <key> and </key> of the first line that holds <key> (trimmed); empty when
// no line holds it.
QString ElementValue(const QStringList& lines, const QString& key);
// The user's place and area code from Setting.xml; (0, 0) when unreadable. The Professional
// client stores the Tokyo datum, converted here to the world datum.
TPosReal GetCurrentPlace(bool professional, QString& areaCode);
// The same from the bytes of a Setting.xml.
TPosReal ParseClientSetting(const QByteArray& bytes, bool professional, QString& areaCode);
// True when <root>/<AppTypeNames[appType]> exists (Express and Professional only).
bool IsClientInstalled(TAppType appType);
// The place of the installed clients: the Express client's when it gives one, else the
// Professional client's; none without a client or a readable place.
std::optional<TUserPlace> ClientPlace();
