/*
 * Finds the folders of the desktop warning client and reads its Setting.xml to get the user's
 * place. ClientAppDataRoot resolves the root folder once, under a mutex: from an environment
 * variable, or else from the app-data path. SetClientAppDataRoot can replace that root.
 * ClientFolder picks a subfolder by client type, and ClientPlace goes through both client types,
 * reading each installed one's settings through GetCurrentPlace and ParseClientSetting.
 */
#include "warning/client_paths.h"

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {
std::mutex g_mutex;
QString g_root;

QString DefaultRoot()
{
    const QByteArray env = qgetenv("SEISMORA_CLIENT_APPDATA");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return getAppDataPath();
}

} // namespace

// Returns the text between <key> and </key> on the first line that contains <key>. It matches
// lines, not XML, so an element split across lines yields only the rest of its first line. For
// example, "  <lat>35.6</lat>" gives "35.6", and "<lat>35.6" with no closing tag gives "35.6" too.
// It returns an empty string when no line holds the key.
QString ElementValue(const QStringList& lines, const QString& key)
{
    const QString open = u'<' + key + u'>';
    const QString close = QStringLiteral("</") + key + u'>';
    for (const QString& raw : lines) {
        if (!raw.contains(open))
            continue;
        const QString line = raw.trimmed();
        const qsizetype from = line.indexOf(open) + open.size();
        const qsizetype to = line.indexOf(close, from);
        return to < 0 ? line.mid(from) : line.mid(from, to - from);
    }
    return QString();
}

QString ClientAppDataRoot()
{
    std::lock_guard lock(g_mutex);
    // An empty root, including one set empty through SetClientAppDataRoot, falls back to the
    // default again on the next call.
    if (g_root.isEmpty())
        g_root = DefaultRoot();
    return g_root;
}

void SetClientAppDataRoot(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_root = folder;
}

QString ClientFolder(TAppType appType)
{
    if (appType == apKunren)
        return DataFolder() + QStringLiteral("/KunrenFolder");
    // Every type other than training and Professional uses entry 0 of AppTypeNames.
    return ClientAppDataRoot() + u'/' + QString::fromLatin1(AppTypeNames[appType == apProfessional ? 1 : 0]);
}

QString ClientLogFile(TAppType appType)
{
    const char* name = appType == apProfessional ? "snp.log" : appType == apKunren ? "snk.log" : "sne.log";
    return ClientFolder(appType) + u'/' + QString::fromLatin1(name);
}

QString getAppPath(bool professional)
{
    return ClientFolder(professional ? apProfessional : apExpress) + QStringLiteral("/Setting.xml");
}

TPosReal ParseClientSetting(const QByteArray& bytes, bool professional, QString& areaCode)
{
    TPosReal result;
    const QStringList lines = SplitLines(QString::fromUtf8(bytes));
    result.Lng = Currency::ParseOrZero(ElementValue(lines, QStringLiteral("lon")));
    result.Lat = Currency::ParseOrZero(ElementValue(lines, QStringLiteral("lat")));
    // For example, lat 35 and lng 139 become lat 35.003286 and lng 138.996886.
    if (professional) {
        // Tokyo datum to the world datum (the usual approximation near Japan).
        const double lat = result.Lat.ToDouble(), lng = result.Lng.ToDouble();
        const double lat2 = lat - 0.00010695 * lat + 0.000017464 * lng + 0.0046017;
        const double lng2 = lng - 0.000046038 * lat - 0.000083043 * lng + 0.01004;
        result.Lat = Currency::FromDouble(lat2);
        result.Lng = Currency::FromDouble(lng2);
    }
    areaCode = ElementValue(lines, QStringLiteral("areaCode"));
    return result;
}

TPosReal GetCurrentPlace(bool professional, QString& areaCode)
{
    try {
        const QString path = getAppPath(professional);
        if (path.isEmpty()) {
            LogError(QStringLiteral("GetCurrentPlace"), QStringLiteral("設定ファイルのパスが違っています"));
            return TPosReal();
        }
        QFile f(path);
        // A file that cannot be opened throws into the catch below, which logs it and returns a
        // zero position with areaCode unchanged.
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open " + path.toStdString());
        return ParseClientSetting(f.readAll(), professional, areaCode);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetCurrentPlace"), QString::fromStdString(e.what()));
    }
    return TPosReal();
}

bool IsClientInstalled(TAppType appType)
{
    // Only Express and Professional are looked for; any other type counts as not installed.
    if (appType != apExpress && appType != apProfessional)
        return false;
    return QFileInfo(ClientFolder(appType)).isDir();
}

std::optional<TUserPlace> ClientPlace()
{
    std::optional<TUserPlace> place;
    // The Professional client's place first, then the Express client's (which wins).
    for (bool professional : {true, false}) {
        if (!IsClientInstalled(professional ? apProfessional : apExpress))
            continue;
        QString area;
        const TPosReal pos = GetCurrentPlace(professional, area);
        // A position whose raw values are both zero counts as unset, as does the failure result,
        // so that client is skipped.
        if (pos.Lng.Raw() != 0 || pos.Lat.Raw() != 0) {
            place = TUserPlace();
            place->Pos = pos;
            place->AreaCode = area;
        }
    }
    return place;
}
