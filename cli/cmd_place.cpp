// seismora-cli place LON,LAT
//
// Where a point of Japan lies, from the shipped data alone: the early-warning area (the area
// polygon holding the point, or the nearest one for a coast or sea point), its prefecture,
// and the monitor stations nearest to the point, as one JSON object. A point outside Japan
// is refused (exit status 1).

#include "cli/command.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/place_finder.h"
#include "monitor/station_list.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace {

// Rounds to four decimals, so 139.69173 becomes 139.6917. Km rounds to three decimals, which is
// metres.
QJsonValue Degrees(double v) { return std::round(v * 10000) / 10000; }
QJsonValue Km(double v) { return std::round(v * 1000) / 1000; }

// Returns up to NearestSpotCount stations, nearest first. If the file is unreadable it sets *error
// and returns an empty array. The caller detects failure by the error text, not by the array.
QJsonArray NearestStations(double lon, double lat, QString* error)
{
    const QString path = ShippedDataPath(QStringLiteral("Kansokuten.dat"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    // Parsed against the 480 x 485 map, the same size the monitor and render commands use.
    const TKansokutenParse parsed = ParseKansokuten(f.readAll(), TPos{480, 485});
    // The pointers refer to parsed.Stations and are used only while parsed is in scope.
    std::vector<std::pair<double, const TKyoshinRec*>> byDistance;
    for (const TKyoshinRec& r : parsed.Stations)
        byDistance.emplace_back(GetHubenyDistance(r.LonLat.Lng.ToDouble(), r.LonLat.Lat.ToDouble(), lon, lat), &r);
    // With fewer stations than NearestSpotCount, all of them are returned. partial_sort orders
    // only the first n pairs and leaves the rest unordered.
    const std::size_t n = std::min<std::size_t>(NearestSpotCount, byDistance.size());
    std::partial_sort(byDistance.begin(), byDistance.begin() + std::ptrdiff_t(n), byDistance.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonArray out;
    for (std::size_t i = 0; i < n; ++i) {
        const TKyoshinRec& r = *byDistance[i].second;
        out.append(QJsonObject{
            {QStringLiteral("code"), parsed.Codes.value(r.Index)},
            {QStringLiteral("name"), r.Name},
            {QStringLiteral("longitude"), Degrees(r.LonLat.Lng.ToDouble())},
            {QStringLiteral("latitude"), Degrees(r.LonLat.Lat.ToDouble())},
            {QStringLiteral("distance_km"), Km(byDistance[i].first)},
        });
    }
    return out;
}

int RunPlace(const QStringList& args)
{
    // Only a single LON,LAT argument is accepted. Anything else leaves parts empty, both flags
    // stay false, and the usage line is printed.
    const QStringList parts = args.size() == 1 ? args[0].split(u',') : QStringList();
    bool okLon = false, okLat = false;
    const double lon = parts.size() == 2 ? parts[0].trimmed().toDouble(&okLon) : 0;
    const double lat = parts.size() == 2 ? parts[1].trimmed().toDouble(&okLat) : 0;
    if (!okLon || !okLat) {
        cli::Err(QStringLiteral("usage: seismora-cli place LON,LAT (degrees east and north, e.g. 139.6917,35.6894)"));
        return 2;
    }
    const auto finder = ShippedPlaceFinder();
    if (!finder) {
        cli::Err(QStringLiteral("cannot read the shipped area data in %1").arg(ShippedDataFolder()));
        return 1;
    }
    QString error;
    // An empty result means Find refused the point, for example one outside Japan. Find supplies
    // the message, and the command exits with status 1.
    const auto info = finder->Find(lon, lat, &error);
    if (!info) {
        cli::Err(error);
        return 1;
    }
    const QJsonArray stations = NearestStations(lon, lat, &error);
    // The error string is tested rather than the array, because an empty array is also what a
    // successful lookup of no stations would give.
    if (!error.isEmpty()) {
        cli::Err(error);
        return 1;
    }
    // inside_area is false when the point is not inside any area polygon and the nearest area was
    // chosen; area_distance_km then gives how far away that area is.
    const QJsonObject o{
        {QStringLiteral("longitude"), Degrees(lon)},
        {QStringLiteral("latitude"), Degrees(lat)},
        {QStringLiteral("area_code"), info->AreaCode},
        {QStringLiteral("area_name"), info->AreaName},
        {QStringLiteral("prefecture"), info->Prefecture},
        {QStringLiteral("pref_code"), info->PrefCode},
        {QStringLiteral("inside_area"), info->Inside},
        {QStringLiteral("area_distance_km"), Km(info->DistanceKm)},
        {QStringLiteral("stations"), stations},
    };
    cli::Out(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("place"),
                      QStringLiteral("place LON,LAT   the early-warning area, prefecture and nearest monitor stations of a point (JSON)"),
                      false, RunPlace});
