#pragma once
// The monitor pictures' geometry, learnt from the station list. The pictures show the islands
// south of 29.147364 degrees as an inset in the upper left, so there are two least-squares
// fits of pixel column and row: quadratic polynomials of longitude and Mercator latitude for
// the main islands, an affine map for the inset.

#include "monitor/station_list.h"

#include <QPointF>
#include <array>

inline constexpr double InsetLatitude = 29.147364;

class TPixelFit {
public:
    // Fits the stations' sampled pixels (version-3 pictures): the quadratic fit to those at
    // or north of InsetLatitude, the affine one to those south of it. False when either set
    // does not determine its fit.
    bool Fit(const TKyoshinList& stations);
    // The picture position of a point; pixel i's centre is at i + 0.5.
    QPointF Map(double lon, double lat) const { return Map(lon, lat, lat); }
    // The same, the fit chosen by regionLat (so that a whole ring stays in one part).
    QPointF Map(double lon, double lat, double regionLat) const;
    // Root-mean-square distance, in pixels, between the fitted and the listed pixels.
    double RmsError() const { return m_rms; }

private:
    struct TPart {
        int Terms = 6; // 3: affine, 6: quadratic
        std::array<double, 6> X{}, Y{};
        bool Fit(const TKyoshinList& stations);
        QPointF Map(double lon, double lat) const;
    };
    TPart m_main{6}, m_inset{3};
    double m_rms = 0;
};
