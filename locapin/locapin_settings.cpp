/*
 * Reads and writes the Services section through TMemIniFile, checking each service address with
 * IsWebAddress and the two integers against ranges, and builds the three request addresses from
 * the stored bases. UseServices moves every service to one server by keeping each built-in
 * default's path under the given base.
 */
#include "locapin/locapin_settings.h"

#include "core/globals.h"
#include "core/ini_file.h"
#include "locapin/error_log.h"
#include "platform/http.h"

#include <QDir>
#include <QUrl>

namespace {
const QString kSection = QStringLiteral("Services");

QString RebasePath(const QString& base, const QString& defaultUrl)
{
    // The default's path (and the tile template's braces) kept as written.
    const qsizetype scheme = defaultUrl.indexOf(QStringLiteral("://"));
    const qsizetype slash = defaultUrl.indexOf(u'/', scheme + 3);
    QString b = base;
    while (b.endsWith(u'/'))
        b.chop(1);
    return b + defaultUrl.mid(slash);
}
} // namespace

bool IsWebAddress(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && (u.scheme() == QStringLiteral("http") || u.scheme() == QStringLiteral("https"))
           && !u.host().isEmpty();
}

QString TLocapinSettings::FilePath()
{
    return QDir(DataFolder()).filePath(QStringLiteral("Locapin.ini"));
}

void TLocapinSettings::Load(const QString& path)
{
    const TMemIniFile ini(path);
    // The current value is the default, so a missing key passes the check and keeps it; a refused
    // value is logged and the field is left unchanged.
    auto url = [&](const QString& key, QString& value) {
        const QString v = ini.ReadString(kSection, key, value).trimmed();
        // The tile template's braces are not valid in a URL: check it with them filled in.
        QString probe = v;
        // The zeros go only into the probe; the stored template keeps its braces.
        probe.replace(QStringLiteral("{z}"), QStringLiteral("0")).replace(QStringLiteral("{x}"), QStringLiteral("0")).replace(QStringLiteral("{y}"), QStringLiteral("0"));
        if (IsWebAddress(probe))
            value = v;
        else
            LocapinLogError(QStringLiteral("TLocapinSettings.Load"), QStringLiteral("%1: not an http or https address: %2").arg(key, v));
    };
    url(QStringLiteral("AddressSearch"), SearchUrl);
    url(QStringLiteral("ReverseGeocoder"), ReverseUrl);
    url(QStringLiteral("GroundAmplification"), JshisUrl);
    url(QStringLiteral("Tiles"), TileUrl);
    const int version = ini.ReadInteger(kSection, QStringLiteral("GroundAmplificationVersion"), JshisVersion);
    // A version outside 1..99 or a timeout outside 100..120000 ms, such as 50, is ignored without
    // a log entry and the previous value stays.
    if (version > 0 && version < 100)
        JshisVersion = version;
    const int timeout = ini.ReadInteger(kSection, QStringLiteral("TimeoutMs"), TimeoutMs);
    if (timeout >= 100 && timeout <= 120000)
        TimeoutMs = timeout;
}

bool TLocapinSettings::Save(const QString& path) const
{
    // Every key is written, unchanged defaults too; nothing reaches the file until UpdateFile,
    // whose error is logged.
    TMemIniFile ini(path);
    ini.WriteString(kSection, QStringLiteral("AddressSearch"), SearchUrl);
    ini.WriteString(kSection, QStringLiteral("ReverseGeocoder"), ReverseUrl);
    ini.WriteString(kSection, QStringLiteral("GroundAmplification"), JshisUrl);
    ini.WriteInteger(kSection, QStringLiteral("GroundAmplificationVersion"), JshisVersion);
    ini.WriteString(kSection, QStringLiteral("Tiles"), TileUrl);
    ini.WriteInteger(kSection, QStringLiteral("TimeoutMs"), TimeoutMs);
    QString error;
    if (!ini.UpdateFile(&error)) {
        LocapinLogError(QStringLiteral("TLocapinSettings.Save"), error);
        return false;
    }
    return true;
}

bool TLocapinSettings::UseServices(const QString& base)
{
    const QUrl u(base, QUrl::StrictMode);
    if (!IsWebAddress(base) || u.hasQuery() || u.hasFragment())
        return false;
    // The paths come from a fresh object's built-in defaults, not from addresses loaded from the
    // ini.
    const TLocapinSettings defaults;
    SearchUrl = RebasePath(base, defaults.SearchUrl);
    ReverseUrl = RebasePath(base, defaults.ReverseUrl);
    JshisUrl = RebasePath(base, defaults.JshisUrl);
    TileUrl = RebasePath(base, defaults.TileUrl);
    return true;
}

QString TLocapinSettings::SearchRequest(const QString& query) const
{
    // Only the query is encoded, as UTF-8 bytes; SearchUrl is used as it stands.
    return SearchUrl + QStringLiteral("?q=") + QString::fromLatin1(THttpClient::PercentEncode(query.toUtf8()));
}

QString TLocapinSettings::ReverseRequest(const QString& lat, const QString& lon) const
{
    // Latitude and longitude are inserted as the given text; GetDetails passes them with six
    // decimals.
    return ReverseUrl + QStringLiteral("?lat=") + lat + QStringLiteral("&lon=") + lon;
}

QString TLocapinSettings::JshisRequest(const QString& lat, const QString& lon) const
{
    // Longitude comes first: JshisUrl + "/V4/meshinfo.geojson?position=LON,LAT&epsg=4326" with the
    // default version.
    return JshisUrl + QStringLiteral("/V") + QString::number(JshisVersion) + QStringLiteral("/meshinfo.geojson?position=") + lon
           + u',' + lat + QStringLiteral("&epsg=4326");
}
