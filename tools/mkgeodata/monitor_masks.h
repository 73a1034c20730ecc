#pragma once
// The masks of the animation's map, in the monitor picture's own projection (352 x 400): land,
// prefecture borders and the frame of the southern islands' inset, 8 bits per pixel, each
// value the coverage of that pixel.
//
// The monitor's picture is a plain longitude/latitude grid: x and y are linear in longitude
// and latitude, fitted here to the stations' listed pixels. The islands south of 29.147364
// degrees (Amami, Okinawa, Miyako, Yaeyama) are drawn shifted into an inset at the upper
// left, by the mean offset of their stations.

#include "core/geo_shapes.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

struct TMonitorProjection {
    double X0 = 0, XPerLon = 0; // x = X0 + XPerLon * lon (pixel centres at whole numbers)
    double Y0 = 0, YPerLat = 0; // y = Y0 + YPerLat * lat
    double InsetDX = 0, InsetDY = 0; // added to the islands south of SouthLatitude
    int Stations = 0, InsetStations = 0;
    double RmsPixels = 0; // of the fit, over the stations kept
    static constexpr double SouthLatitude = 29.147364;
};

// Fits the projection to "code,...,lon,lat,x,y,..." rows of the derived station table (columns
// found by the header's names). Stations more than 3 pixels off the first fit are left out of
// the second. False, with the reason in *error, when the table cannot be read.
bool FitMonitorProjection(const QString& stationCsv, TMonitorProjection& proj, QString* error);

struct TMonitorMasks {
    QImage Land, Borders, Frame; // Format_Grayscale8, 352 x 400
    QRect Inset;                 // the inset's frame line
};
TMonitorMasks RenderMonitorMasks(const std::vector<TGeoFeature>& prefectures, const TMonitorProjection& proj);
