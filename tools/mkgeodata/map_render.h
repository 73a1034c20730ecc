#pragma once
// Drawing the maps of Japan from prefecture polygons with the program's own projection.

#include "core/records.h"
#include "core/geo_shapes.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <vector>

struct TMapProjection {
    double CenterLon = 135.6;
    double CenterLat = 35.6;
    double Zoom = 24.6;
    int Mag = 1;
    TPos Size{480, 485};
};

struct TMapStyle {
    QColor Sea, Land, Coast, Border;
    double CoastWidth = 0.8;  // pixels of coastline drawn seaward of the shore
    double BorderWidth = 0.7; // prefecture borders, drawn on land only
};

// All rings of all features as one path in map pixels (odd-even fill), pixel i's centre
// at i + 0.5, so that a position's rounded map pixel lies under its drawn point.
QPainterPath ProjectFeatures(const std::vector<TGeoFeature>& features, const TMapProjection& proj);

QImage RenderMap(const QPainterPath& land, const TMapProjection& proj, const TMapStyle& style);
// 1 bit per pixel: white = sea, black = land (not antialiased; a pixel touched by the
// shore counts as land).
QImage RenderLandMask(const QPainterPath& land, const TMapProjection& proj);
