/*
 * Loads the area polygons (features read with "code" as their key), drops those with no positive
 * code and answers a point's area through NearestFeature, limited to kMaxSeaKm.
 */
#include "locapin/area_polygons.h"

#include "core/globals.h"
#include "locapin/error_log.h"

#include <algorithm>

bool TAreaPolygons::LoadShipped()
{
    return Load(ShippedDataPath(QStringLiteral("AreaPolygons.geojson")));
}

bool TAreaPolygons::Load(const QString& path)
{
    QString error;
    m_features = LoadGeoFeatures(path, QStringLiteral("code"), &error);
    // Islets without an area code belong to no area.
    std::erase_if(m_features, [](const TGeoFeature& f) { return f.Id <= 0; });
    // Filtering can empty a file that did load, so that also counts as a failure; the loader's own
    // error is logged when it gave one.
    if (m_features.empty())
        LocapinLogError(QStringLiteral("TAreaPolygons.Load"), error.isEmpty() ? QStringLiteral("no areas in %1").arg(path) : error);
    return !m_features.empty();
}

QString TAreaPolygons::AreaAt(double lat, double lon, double* distanceKm) const
{
    const TGeoFeature* f = NearestFeature(m_features, lon, lat, kMaxSeaKm, distanceKm);
    // The id is zero-padded to three digits, so id 51 gives "051"; no feature near enough gives an
    // empty string.
    return f ? QStringLiteral("%1").arg(f->Id, 3, 10, QLatin1Char('0')) : QString();
}
