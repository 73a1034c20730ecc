#pragma once
// Polygons of GeoJSON feature collections in longitude/latitude, with point-in-polygon
// tests fast enough to classify every cell of a fine grid, and the distance from a point to
// a polygon's edges (the shipped area polygons, the map tools).

#include <QString>
#include <vector>

struct TGeoPoint {
    double Lon = 0;
    double Lat = 0;
};

struct TGeoBox {
    double MinLon = 1e9, MinLat = 1e9, MaxLon = -1e9, MaxLat = -1e9;
    void Add(const TGeoPoint& p);
    bool Contains(double lon, double lat) const
    {
        return lon >= MinLon && lon <= MaxLon && lat >= MinLat && lat <= MaxLat;
    }
};

// One polygon: its outer ring first, then its holes. Rings are closed implicitly.
struct TGeoPolygon {
    std::vector<std::vector<TGeoPoint>> Rings;
    TGeoBox Box;
    bool Contains(double lon, double lat) const; // even-odd over all rings
    // Shortest distance in km from the point to any edge (a local flat-earth measure, good
    // to a few per cent within a few hundred km).
    double EdgeDistanceKm(double lon, double lat) const;
};

struct TGeoFeature {
    int Id = 0;    // integer property (see LoadGeoFeatures)
    QString Name;  // "name" property
    std::vector<TGeoPolygon> Polygons;
    TGeoBox Box;
    bool Contains(double lon, double lat) const;
    double EdgeDistanceKm(double lon, double lat) const; // the least over its polygons
};

// Reads the Polygon and MultiPolygon features of a FeatureCollection. `idKey` names the
// property that holds the feature's number (an integer or a decimal text). Empty on error,
// with the reason in *error.
std::vector<TGeoFeature> LoadGeoFeatures(const QString& path, const QString& idKey, QString* error);

// The first feature that contains the point, or nullptr.
const TGeoFeature* FindFeature(const std::vector<TGeoFeature>& features, double lon, double lat);

// The feature that contains the point or, when none does, the one whose border passes
// nearest to it within maxKm (for a point on the coast or at sea), or nullptr.
// *distanceKm (when given) gets the distance: 0 inside.
const TGeoFeature* NearestFeature(const std::vector<TGeoFeature>& features, double lon, double lat, double maxKm,
                                  double* distanceKm = nullptr);
