#pragma once
// The early-warning area of a point from the shipped area polygons: the area that contains
// the point, else the nearest one within kMaxSeaKm (a point on the coast or just off it).

#include "core/geo_shapes.h"

#include <QString>
#include <vector>

class TAreaPolygons {
public:
    static constexpr double kMaxSeaKm = 60;

    // data/AreaPolygons.geojson; errors are logged as "TAreaPolygons.Load".
    bool LoadShipped();
    bool Load(const QString& path);
    bool Loaded() const { return !m_features.empty(); }

    // The three-digit area code, empty when no area is near enough. *distanceKm gets the
    // distance to the area (0 inside).
    QString AreaAt(double lat, double lon, double* distanceKm = nullptr) const;

private:
    std::vector<TGeoFeature> m_features;
};
