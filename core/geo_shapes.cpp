/*
 * Loads GeoJSON polygon features and answers which feature holds a point or lies nearest to it.
 * LoadGeoFeatures reads the file, ReadPolygon builds the rings and a box for each polygon, and
 * each feature's box is the union of its polygons' boxes. Every query tests a box first: Contains
 * rejects points outside the box before scanning any ring, and NearestFeature skips features whose
 * box, widened by maxKm, misses the point. Distances use a flat approximation scaled by the cosine
 * of the query latitude.
 */
#include "core/geo_shapes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>

// The box starts inverted, so the first point sets all four bounds, and a box with no points
// contains nothing.
void TGeoBox::Add(const TGeoPoint& p)
{
    MinLon = std::min(MinLon, p.Lon);
    MaxLon = std::max(MaxLon, p.Lon);
    MinLat = std::min(MinLat, p.Lat);
    MaxLat = std::max(MaxLat, p.Lat);
}

bool TGeoPolygon::Contains(double lon, double lat) const
{
    if (!Box.Contains(lon, lat))
        return false;
    // A ray runs from the point toward larger longitudes, and each edge it crosses flips inside.
    // Taking the parity over all rings together makes holes work: a point in a hole crosses both
    // the outer ring and the hole's ring an odd number of times, so it ends outside.
    bool inside = false;
    for (const auto& ring : Rings) {
        const std::size_t n = ring.size();
        // j trails i and starts at the last point, so the edge from the last point to the first
        // closes the ring; ReadPolygon keeps only rings of three or more points.
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const TGeoPoint& a = ring[i];
            const TGeoPoint& b = ring[j];
            // Only edges that straddle the point's latitude count, which also keeps b.Lat - a.Lat
            // nonzero in the division.
            if ((a.Lat > lat) != (b.Lat > lat)
                && lon < (b.Lon - a.Lon) * (lat - a.Lat) / (b.Lat - a.Lat) + a.Lon)
                inside = !inside;
        }
    }
    return inside;
}

bool TGeoFeature::Contains(double lon, double lat) const
{
    if (!Box.Contains(lon, lat))
        return false;
    return std::any_of(Polygons.begin(), Polygons.end(), [&](const TGeoPolygon& p) { return p.Contains(lon, lat); });
}

namespace {
constexpr double kKmPerDegree = 111.2;

// Distance in km from p to the segment a-b, on a plane scaled by the cosine of p's latitude.
double SegmentKm(double lon, double lat, const TGeoPoint& a, const TGeoPoint& b)
{
    // At latitude 60° k is 0.5, so a degree of longitude counts 55.6 km against 111.2 km for a
    // degree of latitude.
    const double k = std::cos(lat * M_PI / 180.0);
    const double ax = (a.Lon - lon) * k, ay = a.Lat - lat;
    const double bx = (b.Lon - lon) * k, by = b.Lat - lat;
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // t projects the origin onto the segment and is clamped to 0..1 so the nearest point stays on
    // the segment; a zero-length segment measures to a.
    const double t = len2 > 0 ? std::clamp(-(ax * dx + ay * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx, ay + t * dy) * kKmPerDegree;
}
} // namespace

double TGeoPolygon::EdgeDistanceKm(double lon, double lat) const
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& ring : Rings)
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
            best = std::min(best, SegmentKm(lon, lat, ring[j], ring[i]));
    return best;
}

double TGeoFeature::EdgeDistanceKm(double lon, double lat) const
{
    double best = std::numeric_limits<double>::infinity();
    for (const TGeoPolygon& p : Polygons)
        best = std::min(best, p.EdgeDistanceKm(lon, lat));
    return best;
}

namespace {
TGeoPolygon ReadPolygon(const QJsonArray& rings)
{
    TGeoPolygon poly;
    for (const QJsonValue& r : rings) {
        std::vector<TGeoPoint> ring;
        for (const QJsonValue& v : r.toArray()) {
            const QJsonArray xy = v.toArray();
            // Positions with fewer than two numbers are dropped; a ring left with under three
            // points is discarded, but its points have already widened the box.
            if (xy.size() < 2)
                continue;
            ring.push_back(TGeoPoint{xy[0].toDouble(), xy[1].toDouble()});
            poly.Box.Add(ring.back());
        }
        if (ring.size() >= 3)
            poly.Rings.push_back(std::move(ring));
    }
    return poly;
}
} // namespace

std::vector<TGeoFeature> LoadGeoFeatures(const QString& path, const QString& idKey, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return {};
    }
    std::vector<TGeoFeature> features;
    for (const QJsonValue& fv : doc.object().value(QStringLiteral("features")).toArray()) {
        const QJsonObject fo = fv.toObject();
        const QJsonObject props = fo.value(QStringLiteral("properties")).toObject();
        const QJsonObject geom = fo.value(QStringLiteral("geometry")).toObject();
        const QString type = geom.value(QStringLiteral("type")).toString();
        const QJsonArray coords = geom.value(QStringLiteral("coordinates")).toArray();
        TGeoFeature feature;
        const QJsonValue id = props.value(idKey);
        // The id may be a number or decimal text: 12 and "12" both give 12, and a missing or
        // non-numeric value gives 0.
        feature.Id = id.isString() ? id.toString().toInt() : id.toInt();
        feature.Name = props.value(QStringLiteral("name")).toString();
        if (type == QStringLiteral("Polygon")) {
            feature.Polygons.push_back(ReadPolygon(coords));
        } else if (type == QStringLiteral("MultiPolygon")) {
            for (const QJsonValue& p : coords)
                feature.Polygons.push_back(ReadPolygon(p.toArray()));
        } else {
            // Other geometry types are skipped and never reach the result.
            continue;
        }
        for (const TGeoPolygon& p : feature.Polygons) {
            feature.Box.Add(TGeoPoint{p.Box.MinLon, p.Box.MinLat});
            feature.Box.Add(TGeoPoint{p.Box.MaxLon, p.Box.MaxLat});
        }
        features.push_back(std::move(feature));
    }
    // *error is written only when nothing was read, so callers should test the list.
    if (features.empty())
        *error = QStringLiteral("%1 holds no polygons").arg(path);
    return features;
}

const TGeoFeature* FindFeature(const std::vector<TGeoFeature>& features, double lon, double lat)
{
    for (const TGeoFeature& f : features)
        if (f.Contains(lon, lat))
            return &f;
    return nullptr;
}

namespace {
// Distance in km from (x, y) to the segment a-b, all in km on a local flat projection.
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = ax + t * dx - x, py = ay + t * dy - y;
    return std::sqrt(px * px + py * py);
}
} // namespace

const TGeoFeature* NearestFeature(const std::vector<TGeoFeature>& features, double lon, double lat, double maxKm,
                                  double* distanceKm)
{
    if (const TGeoFeature* inside = FindFeature(features, lon, lat)) {
        if (distanceKm)
            *distanceKm = 0;
        return inside;
    }
    constexpr double kKmPerDegree = 111.195; // on a sphere of radius 6371 km
    // At latitude 35° kx is about 91.1, so maxKm 50 widens each box by about 0.55° of longitude
    // and 0.45° of latitude. At a pole, where kx falls to 1e-9 or less, the longitude margin
    // becomes 360°.
    const double kx = kKmPerDegree * std::cos(lat * M_PI / 180.0);
    const double ky = kKmPerDegree;
    const double marginLon = kx > 1e-9 ? maxKm / kx : 360.0, marginLat = maxKm / ky;
    const TGeoFeature* best = nullptr;
    // Starting at maxKm limits the search to edges within that distance; because the test is <=, a
    // later feature at an equal distance replaces an earlier one.
    double bestKm = maxKm;
    for (const TGeoFeature& f : features) {
        if (lon < f.Box.MinLon - marginLon || lon > f.Box.MaxLon + marginLon || lat < f.Box.MinLat - marginLat
            || lat > f.Box.MaxLat + marginLat)
            continue;
        for (const TGeoPolygon& p : f.Polygons)
            for (const auto& ring : p.Rings)
                for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
                    // The query point becomes the origin, and the ring points are scaled to km
                    // around it.
                    const double d = SegmentDistance(0, 0, (ring[i].Lon - lon) * kx, (ring[i].Lat - lat) * ky,
                                                     (ring[j].Lon - lon) * kx, (ring[j].Lat - lat) * ky);
                    if (d <= bestKm) {
                        bestKm = d;
                        best = &f;
                    }
                }
    }
    // *distanceKm is left unchanged when nothing lies within maxKm.
    if (best && distanceKm)
        *distanceKm = bestKm;
    return best;
}
