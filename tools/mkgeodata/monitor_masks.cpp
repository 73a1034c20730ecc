/*
 * Builds the monitor animation's land, border and inset-frame masks on a linear longitude/latitude
 * pixel grid that is fitted to station positions. FitMonitorProjection must run first. It reads
 * the station table, fits x and y by least squares, drops outliers, fits again and measures the
 * mean offset of the southern islands. RenderMonitorMasks then projects the prefecture rings
 * through that result and moves the southern polygons into an upper-left inset whose frame follows
 * their bounding box. Each mask is drawn antialiased into a transparent layer, and its alpha is
 * copied into an 8-bit image.
 */
#include "tools/mkgeodata/monitor_masks.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

namespace {

constexpr int kW = 352, kH = 400;
// Polygons wholly south of the split and west of this longitude go to the inset (the Daito
// islands further east hold no station and stay off the picture).
constexpr double kInsetMaxLon = 131.0;
// The inset's islands keep this many pixels of space inside its frame.
constexpr int kInsetMargin = 5;

struct TSample {
    double Lon, Lat, X, Y;
};

// Least squares of v = a + b u.
std::pair<double, double> Line(const std::vector<std::pair<double, double>>& uv)
{
    double su = 0, sv = 0, suu = 0, suv = 0;
    for (const auto& [u, v] : uv) {
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
    }
    const double n = double(uv.size());
    const double b = (n * suv - su * sv) / (n * suu - su * su);
    return {(sv - b * su) / n, b};
}

// x depends on longitude alone and y on latitude alone, so the two lines are fitted independently.
void Fit(const std::vector<TSample>& s, TMonitorProjection& p)
{
    std::vector<std::pair<double, double>> xs, ys;
    for (const TSample& t : s) {
        xs.emplace_back(t.Lon, t.X);
        ys.emplace_back(t.Lat, t.Y);
    }
    std::tie(p.X0, p.XPerLon) = Line(xs);
    std::tie(p.Y0, p.YPerLat) = Line(ys);
}

bool IsInset(const TGeoPolygon& poly)
{
    // Both the north edge and the east edge of the box must lie inside, so a polygon that
    // straddles the split latitude stays on the main map.
    return poly.Box.MaxLat < TMonitorProjection::SouthLatitude && poly.Box.MaxLon < kInsetMaxLon;
}

QPointF Project(const TMonitorProjection& p, const TGeoPoint& g, bool inset)
{
    // Pixel i's centre lies at i + 0.5 in painter coordinates.
    return {p.X0 + p.XPerLon * g.Lon + (inset ? p.InsetDX : 0) + 0.5, p.Y0 + p.YPerLat * g.Lat + (inset ? p.InsetDY : 0) + 0.5};
}

QImage NewLayer()
{
    QImage layer(kW, kH, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    return layer;
}

// The layers are painted only in white on premultiplied pixels, so alpha equals coverage, and
// copying it gives each pixel's 0–255 value.
QImage AlphaOf(const QImage& layer)
{
    QImage out(kW, kH, QImage::Format_Grayscale8);
    for (int y = 0; y < kH; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < kW; ++x)
            dst[x] = uchar(qAlpha(src[x]));
    }
    return out;
}

// An undirected segment between two vertices, in 1e-7 degree steps.
using TVertexKey = std::pair<int64_t, int64_t>;
TVertexKey Key(const TGeoPoint& g)
{
    // Rounding to 1e-7 degree makes a vertex listed in two features compare equal even when its
    // doubles differ slightly.
    return {std::llround(g.Lon * 1e7), std::llround(g.Lat * 1e7)};
}

} // namespace

bool FitMonitorProjection(const QString& stationCsv, TMonitorProjection& proj, QString* error)
{
    QFile f(stationCsv);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(stationCsv);
        return false;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // The columns are found by their header names, so their order in the table does not matter.
    const QStringList head = lines.value(0).trimmed().split(u',');
    const qsizetype cLon = head.indexOf(QStringLiteral("lon")), cLat = head.indexOf(QStringLiteral("lat")),
                    cX = head.indexOf(QStringLiteral("x")), cY = head.indexOf(QStringLiteral("y"));
    if (cLon < 0 || cLat < 0 || cX < 0 || cY < 0) {
        if (error)
            *error = QStringLiteral("%1: no lon, lat, x and y columns").arg(stationCsv);
        return false;
    }
    std::vector<TSample> main, south;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList c = lines[i].trimmed().split(u',');
        // Rows too short to hold every column, or with an empty x or y, are skipped.
        if (c.size() <= std::max({cLon, cLat, cX, cY}) || c[cX].isEmpty() || c[cY].isEmpty())
            continue; // not on the picture
        const TSample s{c[cLon].toDouble(), c[cLat].toDouble(), c[cX].toDouble(), c[cY].toDouble()};
        (s.Lat < TMonitorProjection::SouthLatitude ? south : main).push_back(s);
    }
    // At least 100 main-map stations are required, and at least one southern station, because the
    // inset offset is a mean over the southern ones.
    if (main.size() < 100 || south.empty()) {
        if (error)
            *error = QStringLiteral("%1: too few stations on the picture").arg(stationCsv);
        return false;
    }
    Fit(main, proj);
    // Stations more than 3 pixels off in x or in y after the first fit are dropped, and the fit is
    // then redone on the rest.
    std::erase_if(main, [&](const TSample& s) {
        return std::abs(s.X - (proj.X0 + proj.XPerLon * s.Lon)) > 3 || std::abs(s.Y - (proj.Y0 + proj.YPerLat * s.Lat)) > 3;
    });
    Fit(main, proj);
    double sq = 0;
    for (const TSample& s : main) {
        const double dx = s.X - (proj.X0 + proj.XPerLon * s.Lon), dy = s.Y - (proj.Y0 + proj.YPerLat * s.Lat);
        sq += dx * dx + dy * dy;
    }
    // The x and y residuals count separately, hence the 2n: 4 stations with a squared sum of 8
    // give sqrt(8 / 8) = 1 pixel.
    proj.RmsPixels = std::sqrt(sq / double(2 * main.size()));
    proj.Stations = int(main.size());
    proj.InsetDX = proj.InsetDY = 0;
    // The inset shift is the southern stations' mean residual against the main fit, that is, where
    // they are drawn minus where the main grid would put them.
    for (const TSample& s : south) {
        proj.InsetDX += s.X - (proj.X0 + proj.XPerLon * s.Lon);
        proj.InsetDY += s.Y - (proj.Y0 + proj.YPerLat * s.Lat);
    }
    proj.InsetDX /= double(south.size());
    proj.InsetDY /= double(south.size());
    proj.InsetStations = int(south.size());
    return true;
}

TMonitorMasks RenderMonitorMasks(const std::vector<TGeoFeature>& prefectures, const TMonitorProjection& proj)
{
    QPainterPath mainLand, insetLand;
    mainLand.setFillRule(Qt::OddEvenFill);
    insetLand.setFillRule(Qt::OddEvenFill);
    // Segments seen so far -> the feature they belong to; a segment of two features is a border.
    std::map<std::pair<TVertexKey, TVertexKey>, int> seen;
    QPainterPath borders;
    for (std::size_t fi = 0; fi < prefectures.size(); ++fi)
        for (const TGeoPolygon& poly : prefectures[fi].Polygons) {
            const bool inset = IsInset(poly);
            QPainterPath& land = inset ? insetLand : mainLand;
            for (const auto& ring : poly.Rings) {
                for (std::size_t i = 0; i < ring.size(); ++i) {
                    const QPointF q = Project(proj, ring[i], inset);
                    if (i == 0)
                        land.moveTo(q);
                    else
                        land.lineTo(q);
                    // The segment from the last vertex wraps back to the first, matching the
                    // closed ring.
                    const TGeoPoint& next = ring[(i + 1) % ring.size()];
                    TVertexKey a = Key(ring[i]), b = Key(next);
                    // Ordering the two ends makes A–B and B–A one key, since neighbouring features
                    // may list a shared edge in opposite directions.
                    if (b < a)
                        std::swap(a, b);
                    const auto [at, added] = seen.emplace(std::make_pair(a, b), int(fi));
                    // A repeated segment within one feature is not drawn. Only a segment already
                    // recorded for another feature becomes a border line, drawn with the current
                    // polygon's inset setting.
                    if (!added && at->second != int(fi)) {
                        borders.moveTo(q);
                        borders.lineTo(Project(proj, next, inset));
                    }
                }
                land.closeSubpath();
            }
        }

    TMonitorMasks m;
    const QRectF box = insetLand.boundingRect().adjusted(-kInsetMargin, -kInsetMargin, kInsetMargin, kInsetMargin);
    // The padded box is rounded outward and clamped to the 352 × 400 picture.
    m.Inset = QRect(QPoint(std::max(0, int(std::floor(box.left()))), std::max(0, int(std::floor(box.top())))),
                    QPoint(std::min(kW - 1, int(std::ceil(box.right()))), std::min(kH - 1, int(std::ceil(box.bottom())))));
    // Main land is clipped out of the inset rectangle, so it never shows under the southern
    // islands.
    const QRegion outside = QRegion(0, 0, kW, kH).subtracted(QRegion(m.Inset));

    QImage land = NewLayer();
    {
        QPainter p(&land);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRegion(outside);
        p.fillPath(mainLand, Qt::white);
        // Inset land stays one pixel inside the rectangle, clear of the frame line.
        p.setClipRect(m.Inset.adjusted(1, 1, -1, -1));
        p.fillPath(insetLand, Qt::white);
    }
    QImage border = NewLayer();
    {
        QPainter p(&border);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 1.0);
        pen.setCapStyle(Qt::RoundCap);
        p.strokePath(borders, pen);
        // Kept on land only.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // Drawing the land layer under DestinationIn keeps border strokes only where land has
        // coverage, scaled by that coverage.
        p.drawImage(0, 0, land);
    }
    m.Land = AlphaOf(land);
    m.Borders = AlphaOf(border);
    m.Frame = QImage(kW, kH, QImage::Format_Grayscale8);
    m.Frame.fill(0);
    {
        QPainter p(&m.Frame);
        p.setPen(QPen(Qt::white, 1.0));
        // With a 1-pixel pen, an outlined QRect covers one more pixel to the right and below, so
        // shrinking it by one puts the frame on the Inset rectangle's own edge pixels.
        p.drawRect(m.Inset.adjusted(0, 0, -1, -1));
    }
    return m;
}
