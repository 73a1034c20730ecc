/*
 * Parses the CSV grid into ascending depth and distance axes plus a depth-major array of times,
 * then answers lookups by bilinear interpolation between the four surrounding grid points. Parse
 * collects lines into nested ordered maps, so line order in the file does not matter and a
 * repeated depth and distance pair keeps its last line. The shipped table is built once under a
 * once_flag and then shared read-only.
 */
#include "core/travel_time.h"

#include "core/globals.h"
#include "core/log.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

bool ParseNumber(const QByteArray& field, double& out)
{
    bool ok = false;
    out = field.trimmed().toDouble(&ok); // QByteArray::toDouble uses the C locale
    return ok;
}

// Index i with axis[i] <= v <= axis[i + 1] and the fraction between them.
void Bracket(const std::vector<double>& axis, double v, size_t& i, double& frac)
{
    // upper_bound finds the first axis value above v, so stepping back lands on the last value at
    // or below v. When v equals the last value, that index is the final one, and the branch below
    // pulls it back to the last segment with fraction 1. Example: for axis {0, 10, 20}, v 15 gives
    // i 1 and frac 0.5, and v 20 gives i 2, which becomes i 1 with frac 1.
    const auto it = std::upper_bound(axis.begin(), axis.end(), v);
    i = it == axis.begin() ? 0 : size_t(it - axis.begin()) - 1;
    if (i + 1 >= axis.size()) {
        i = axis.size() >= 2 ? axis.size() - 2 : 0;
        frac = axis.size() >= 2 ? 1.0 : 0.0;
        return;
    }
    frac = (v - axis[i]) / (axis[i + 1] - axis[i]);
}

} // namespace

std::optional<TTravelTimeTable> TTravelTimeTable::Load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    return Parse(f.readAll(), error);
}

std::optional<TTravelTimeTable> TTravelTimeTable::Parse(const QByteArray& csv, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<TTravelTimeTable> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Depths and distances are ordered keys, so iterating the maps yields both axes ascending and
    // the rows in the depth-major order that m_times needs.
    std::map<double, std::map<double, TTravelTimes>> grid;
    int lineNo = 0;
    for (const QByteArray& raw : csv.split('\n')) {
        ++lineNo;
        // Trimming drops the CR of CR LF line ends, and blank lines are skipped. lineNo still
        // counts them, so error messages name the line in the file.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(',');
        double p, s, depth, dist;
        if (f.size() != 4 || !ParseNumber(f[0], p) || !ParseNumber(f[1], s) || !ParseNumber(f[2], depth)
            || !ParseNumber(f[3], dist))
            return fail(QStringLiteral("line %1 is not p,s,depth,distance").arg(lineNo));
        grid[depth][dist] = {p, s};
    }
    // At least two depths and two distances are required, so that Bracket always has a segment to
    // interpolate in.
    if (grid.size() < 2)
        return fail(QStringLiteral("the table has fewer than two depths"));
    TTravelTimeTable t;
    // The distances of the shallowest depth define the column axis. Every other depth must match
    // it exactly, in count and in value, or the grid is rejected.
    for (const auto& [dist, times] : grid.begin()->second)
        t.m_distances.push_back(dist);
    if (t.m_distances.size() < 2)
        return fail(QStringLiteral("the table has fewer than two distances"));
    for (const auto& [depth, row] : grid) {
        if (row.size() != t.m_distances.size())
            return fail(QStringLiteral("depth %1 does not have every distance").arg(depth));
        size_t i = 0;
        for (const auto& [dist, times] : row) {
            if (dist != t.m_distances[i++])
                return fail(QStringLiteral("depth %1 does not have every distance").arg(depth));
            t.m_times.push_back(times);
        }
        t.m_depths.push_back(depth);
    }
    return t;
}

std::optional<TTravelTimes> TTravelTimeTable::Times(double depthKm, double distanceKm) const
{
    // The negated form also rejects NaN inputs, because every comparison with NaN is false.
    if (!(depthKm >= m_depths.front() && depthKm <= m_depths.back() && distanceKm >= m_distances.front()
          && distanceKm <= m_distances.back()))
        return std::nullopt;
    size_t di, xi;
    double df, xf;
    Bracket(m_depths, depthKm, di, df);
    Bracket(m_distances, distanceKm, xi, xf);
    // a and b are the shallower row's two columns, and c and d are the deeper row's. mix
    // interpolates along distance in each row, then between the rows along depth. Example: P
    // values 10, 20, 12 and 22 with xf 0.5 and df 0.25 give top 15, bottom 17 and a result of
    // 15.5.
    const TTravelTimes& a = At(di, xi);
    const TTravelTimes& b = At(di, xi + 1);
    const TTravelTimes& c = At(di + 1, xi);
    const TTravelTimes& d = At(di + 1, xi + 1);
    auto mix = [&](double va, double vb, double vc, double vd) {
        const double top = va + (vb - va) * xf;
        const double bottom = vc + (vd - vc) * xf;
        return top + (bottom - top) * df;
    };
    return TTravelTimes{mix(a.P, b.P, c.P, d.P), mix(a.S, b.S, c.S, d.S)};
}

std::shared_ptr<const TTravelTimeTable> ShippedTravelTimeTable()
{
    // call_once makes concurrent first calls wait for the single load. A failed load is logged
    // once, and every later call returns the empty pointer without trying again.
    static std::once_flag once;
    static std::shared_ptr<const TTravelTimeTable> table;
    std::call_once(once, [] {
        QString error;
        if (auto t = TTravelTimeTable::Load(ShippedDataPath(QStringLiteral("tjma2001.csv")), &error))
            table = std::make_shared<const TTravelTimeTable>(std::move(*t));
        else
            LogError(QStringLiteral("ShippedTravelTimeTable"), error);
    });
    return table;
}
