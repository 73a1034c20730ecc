/*
 * Learns pixel column and row as polynomials of longitude and Mercator latitude from the stations'
 * listed pixels. TPixelFit::Fit splits the stations at InsetLatitude and hands each set to a
 * TPart. Each TPart sums the normal equations of the first Terms basis values and solves them with
 * Solve, once for X and once for Y. TPixelFit::Fit then measures the RMS error over all stations.
 * Map evaluates the coefficients of the chosen part with Eval.
 */
#include "tools/mkkmonibase/pixel_fit.h"

#include "monitor/picture_reader.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

using TTerms = std::array<double, 6>;

TTerms Terms(double lon, double lat)
{
    const double u = lon - 137.0;
    // v is the Mercator ordinate in degrees, ln tan(45° + lat/2) scaled by 180/π. At the equator
    // that ordinate is 0, so v = -37.
    const double v = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)) * 180 / std::numbers::pi - 37.0;
    return {1.0, u, v, u * u, u * v, v * v};
}

// Solves the normal equations a x = b of the first n terms by Gauss-Jordan elimination
// with partial pivoting.
bool Solve(std::array<std::array<double, 7>, 6> a, int n, TTerms& x)
{
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        // A near-zero pivot means the stations do not determine the fit, and the caller reports
        // failure.
        if (std::abs(a[pivot][c]) < 1e-12)
            return false;
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 7; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    // Clearing x leaves the unused quadratic coefficients of an affine part at 0, so Eval can sum
    // all six terms.
    x = {};
    for (int i = 0; i < n; ++i)
        x[i] = a[i][6] / a[i][i];
    return true;
}

double Eval(const TTerms& coef, const TTerms& t)
{
    double s = 0;
    for (int i = 0; i < 6; ++i)
        s += coef[i] * t[i];
    return s;
}

bool InInset(double lat) { return lat < InsetLatitude; }

} // namespace

bool TPixelFit::TPart::Fit(const TKyoshinList& stations)
{
    if (stations.size() < std::size_t(Terms))
        return false;
    std::array<std::array<double, 7>, 6> ax{}, ay{};
    for (const TKyoshinRec& rec : stations) {
        const TTerms t = ::Terms(rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
        const TPos p = MonitorSpot(rec, 3);
        for (int i = 0; i < Terms; ++i) {
            for (int j = 0; j < Terms; ++j) {
                ax[i][j] += t[i] * t[j];
                // Both systems share the same left side; only the right column, the pixel centre,
                // differs.
                ay[i][j] += t[i] * t[j];
            }
            ax[i][6] += t[i] * (p.X + 0.5);
            ay[i][6] += t[i] * (p.Y + 0.5);
        }
    }
    return Solve(ax, Terms, X) && Solve(ay, Terms, Y);
}

QPointF TPixelFit::TPart::Map(double lon, double lat) const
{
    const TTerms t = ::Terms(lon, lat);
    return {Eval(X, t), Eval(Y, t)};
}

bool TPixelFit::Fit(const TKyoshinList& stations)
{
    TKyoshinList main, inset;
    for (const TKyoshinRec& rec : stations)
        (InInset(rec.LonLat.Lat.ToDouble()) ? inset : main).push_back(rec);
    if (!m_main.Fit(main) || !m_inset.Fit(inset))
        return false;
    double sum = 0;
    for (const TKyoshinRec& rec : stations) {
        const QPointF q = Map(rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
        const TPos p = MonitorSpot(rec, 3);
        sum += std::pow(q.x() - (p.X + 0.5), 2) + std::pow(q.y() - (p.Y + 0.5), 2);
    }
    // stations is not empty here, because each part needed at least three stations to fit.
    m_rms = std::sqrt(sum / double(stations.size()));
    return true;
}

QPointF TPixelFit::Map(double lon, double lat, double regionLat) const
{
    return InInset(regionLat) ? m_inset.Map(lon, lat) : m_main.Map(lon, lat);
}
