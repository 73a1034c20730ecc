/*
 * Builds lookup tables from the shipped area polygons and the prefecture, municipality and
 * area-code files, then answers point and name queries from them. Load must succeed before any
 * query gives results; ShippedPlaceFinder runs it once and shares the loaded finder read-only.
 * Find returns the first coded feature that holds the point, or else the one with the nearest
 * edge. AreaPoint returns a point inside an area's largest polygon.
 */
#include "core/place_finder.h"

#include "core/area_list.h"
#include "core/globals.h"
#include "core/log.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Zero-pads an area id to three digits, so 7 gives "007". These strings key m_areaNames,
// m_prefCodes and m_areaPrefecture, so the code column of Municipality.csv must use the same form
// to match.
QString Code3(int id) { return QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0')); }

bool ReadLines(const QString& path, QStringList& lines, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // Splits on LF only; the trim then strips the CR that a CRLF file leaves, and removeAll drops
    // lines that held only blanks.
    lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    lines.removeAll(QString());
    return true;
}

} // namespace

bool TPlaceFinder::Load(const QString& folder, QString* error)
{
    QString e;
    m_features = LoadGeoFeatures(folder + QStringLiteral("/AreaPolygons.geojson"), QStringLiteral("code"), &e);
    if (m_features.empty()) {
        *error = e;
        return false;
    }
    for (const TGeoFeature& f : m_features)
        if (f.Id > 0)
            m_areaNames.insert(Code3(f.Id), f.Name);

    QStringList lines;
    if (!ReadLines(folder + QStringLiteral("/Prefecture.csv"), lines, error))
        return false;
    for (const QString& l : lines)
        if (const QString name = l.section(u',', 1, 1); !name.isEmpty())
            m_prefectures << name;
    if (!ReadLines(folder + QStringLiteral("/Municipality.csv"), lines, error))
        return false;
    for (const QString& l : lines) {
        // A row is full name, then code. The first prefecture in list order that is a strict
        // prefix wins, so "東京都千代田区" becomes "千代田区" under "東京都"; a row matching no prefecture is
        // dropped.
        const QString full = l.section(u',', 0, 0), code = l.section(u',', 1, 1);
        for (const QString& pref : std::as_const(m_prefectures)) {
            if (!full.startsWith(pref) || full.size() == pref.size())
                continue;
            m_municipalities.push_back({pref, TMunicipality{full.mid(pref.size()), code}});
            m_areaPrefecture.insert(code, pref);
            break;
        }
    }
    for (const TAreaCodeRec& a : LoadAreaCodeList(folder + QStringLiteral("/AreaCode.txt")))
        m_prefCodes.insert(Code3(a.Code), a.PrefCode);
    if (m_prefectures.isEmpty() || m_municipalities.empty()) {
        *error = QStringLiteral("%1: no prefectures or municipalities").arg(folder);
        return false;
    }
    return true;
}

std::optional<TPlaceInfo> TPlaceFinder::Find(double lon, double lat, QString* error) const
{
    // isfinite keeps NaN out, since every comparison with NaN is false and NaN would pass the
    // range test.
    if (!std::isfinite(lon) || !std::isfinite(lat) || lon < -180 || lon > 180 || lat < -90 || lat > 90) {
        *error = QStringLiteral("経度は -180〜180、緯度は -90〜90 の範囲で指定してください。");
        return std::nullopt;
    }
    const TGeoFeature* best = nullptr;
    double bestKm = std::numeric_limits<double>::infinity();
    for (const TGeoFeature& f : m_features) {
        if (f.Id <= 0)
            continue; // the uncoded islets belong to no area
        // Containment counts as distance 0, which nothing can beat, so where polygons overlap the
        // first coded feature in file order wins.
        if (f.Contains(lon, lat)) {
            best = &f;
            bestKm = 0;
            break;
        }
        // Cheap reject: a feature whose box is farther than the best so far.
        const double k = std::cos(lat * M_PI / 180.0);
        const double dx = std::max({0.0, f.Box.MinLon - lon, lon - f.Box.MaxLon}) * k;
        const double dy = std::max({0.0, f.Box.MinLat - lat, lat - f.Box.MaxLat});
        // The box distance, scaled by 111.2 km per degree, serves as a lower bound of the edge
        // distance. A box at least as far as the best so far is skipped without the costly edge
        // test; nothing is skipped while bestKm is still infinite.
        if (std::hypot(dx, dy) * 111.2 >= bestKm)
            continue;
        if (const double km = f.EdgeDistanceKm(lon, lat); km < bestKm) {
            bestKm = km;
            best = &f;
        }
    }
    if (!best || bestKm > kMaxOffshoreKm) {
        *error = QStringLiteral("経度 %1, 緯度 %2 は日本の外です (最寄りの地域まで %3 km)。")
                     .arg(lon, 0, 'f', 4)
                     .arg(lat, 0, 'f', 4)
                     .arg(std::isfinite(bestKm) ? qRound(bestKm) : -1);
        return std::nullopt;
    }
    TPlaceInfo info;
    info.Lon = lon;
    info.Lat = lat;
    info.AreaCode = Code3(best->Id);
    info.AreaName = best->Name;
    // The prefecture and PrefCode come from the CSV and AreaCode.txt tables, so an area missing
    // from them yields an empty name or 0.
    info.Prefecture = PrefectureOfArea(info.AreaCode);
    info.PrefCode = m_prefCodes.value(info.AreaCode, 0);
    info.Inside = bestKm == 0;
    info.DistanceKm = bestKm;
    return info;
}

std::vector<TMunicipality> TPlaceFinder::Municipalities(const QString& prefecture) const
{
    std::vector<TMunicipality> out;
    for (const auto& [pref, m] : m_municipalities)
        if (pref == prefecture)
            out.push_back(m);
    return out;
}

std::optional<TGeoPoint> TPlaceFinder::AreaPoint(const QString& areaCode) const
{
    const TGeoPolygon* largest = nullptr;
    double largestSize = -1;
    // Every feature with this code is scanned, and its polygons are ranked by bounding-box area in
    // square degrees; of equal sizes, the first is kept.
    for (const TGeoFeature& f : m_features) {
        if (f.Id <= 0 || Code3(f.Id) != areaCode)
            continue;
        for (const TGeoPolygon& p : f.Polygons) {
            const double size = (p.Box.MaxLon - p.Box.MinLon) * (p.Box.MaxLat - p.Box.MinLat);
            if (size > largestSize) {
                largestSize = size;
                largest = &p;
            }
        }
    }
    if (!largest || largest->Rings.empty())
        return std::nullopt;
    // The vertex mean of the outer ring when it lies inside; else the inside point of a grid
    // over the polygon's box nearest to that mean.
    TGeoPoint mean;
    for (const TGeoPoint& v : largest->Rings.front()) {
        mean.Lon += v.Lon;
        mean.Lat += v.Lat;
    }
    mean.Lon /= double(largest->Rings.front().size());
    mean.Lat /= double(largest->Rings.front().size());
    if (largest->Contains(mean.Lon, mean.Lat))
        return mean;
    std::optional<TGeoPoint> best;
    double bestD = std::numeric_limits<double>::infinity();
    // A 41 by 41 grid that includes both box edges, so at most 1681 Contains tests. Distance here
    // is in raw degrees, without the cosine scaling that Find uses.
    constexpr int kSteps = 40;
    const TGeoBox& b = largest->Box;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
            const TGeoPoint p{b.MinLon + (b.MaxLon - b.MinLon) * i / kSteps, b.MinLat + (b.MaxLat - b.MinLat) * j / kSteps};
            const double d = std::hypot(p.Lon - mean.Lon, p.Lat - mean.Lat);
            if (d < bestD && largest->Contains(p.Lon, p.Lat)) {
                bestD = d;
                best = p;
            }
        }
    // When no grid point falls inside, as for a polygon thinner than a grid step, the first vertex
    // of the outer ring is returned.
    return best ? best : std::optional<TGeoPoint>(largest->Rings.front().front());
}

QString TPlaceFinder::AreaName(const QString& areaCode) const { return m_areaNames.value(areaCode); }

QString TPlaceFinder::PrefectureOfArea(const QString& areaCode) const { return m_areaPrefecture.value(areaCode); }

std::shared_ptr<const TPlaceFinder> ShippedPlaceFinder()
{
    static std::once_flag once;
    static std::shared_ptr<const TPlaceFinder> finder;
    // call_once makes concurrent first callers wait for a single load. A failed load is not
    // retried, so later calls keep returning null.
    std::call_once(once, [] {
        auto f = std::make_shared<TPlaceFinder>();
        QString error;
        if (f->Load(ShippedDataFolder(), &error))
            finder = std::move(f);
        else
            LogError(QStringLiteral("TPlaceFinder"), error);
    });
    return finder;
}
