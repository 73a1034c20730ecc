/*
 * Projects geographic polygons into map pixels and paints them either as coloured maps or as a
 * one-bit land mask. ProjectFeatures turns every ring of every feature into one odd-even path.
 * RenderMap and RenderLandMask then take that path together with the same projection, whose Size
 * sets the picture's size. RenderMap builds two transparent outline layers, clips one to the land
 * and the other to the sea, and lays both over the sea and land fills.
 */
#include "tools/mkgeodata/map_render.h"

#include "core/geodesy.h"

#include <QPainter>
#include <QPen>

QPainterPath ProjectFeatures(const std::vector<TGeoFeature>& features, const TMapProjection& proj)
{
    QPainterPath path;
    // Odd-even fill turns inner rings into holes and lets the rings of separate features be added
    // without winding concerns.
    path.setFillRule(Qt::OddEvenFill);
    for (const TGeoFeature& f : features)
        for (const TGeoPolygon& poly : f.Polygons)
            for (const auto& ring : poly.Rings) {
                for (std::size_t i = 0; i < ring.size(); ++i) {
                    const TMapPointF p = ProjectToMap(ring[i].Lon, ring[i].Lat, proj.CenterLon, proj.CenterLat,
                                                      proj.Zoom, proj.Mag, proj.Size);
                    const QPointF q(p.X + 0.5, p.Y + 0.5);
                    if (i == 0)
                        path.moveTo(q);
                    else
                        path.lineTo(q);
                }
                // Each ring is closed on its own, so its last vertex joins its first.
                path.closeSubpath();
            }
    return path;
}

namespace {
QImage NewLayer(const TMapProjection& proj)
{
    QImage layer(proj.Size.X, proj.Size.Y, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    return layer;
}

// The outlines drawn with `pen`, then kept only on land (DestinationIn) or only at sea
// (DestinationOut).
QImage OutlineLayer(const QPainterPath& land, const TMapProjection& proj, const QPen& pen, QPainter::CompositionMode keep)
{
    QImage layer = NewLayer(proj);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(land, pen);
    p.setCompositionMode(keep);
    p.fillPath(land, Qt::black);
    return layer;
}
} // namespace

QImage RenderMap(const QPainterPath& land, const TMapProjection& proj, const TMapStyle& style)
{
    QPen border(style.Border, style.BorderWidth);
    border.setJoinStyle(Qt::RoundJoin);
    // The pen is twice CoastWidth because DestinationOut later removes the landward half of the
    // stroke. At a width of 0.8 the pen is 1.6 wide and 0.8 pixels stay at sea.
    QPen coast(style.Coast, style.CoastWidth * 2);
    coast.setJoinStyle(Qt::RoundJoin);
    // The whole outline is stroked, coast included, and then cut to the land, so the landward half
    // of the shore also takes the border colour.
    const QImage borders = OutlineLayer(land, proj, border, QPainter::CompositionMode_DestinationIn);
    const QImage coastline = OutlineLayer(land, proj, coast, QPainter::CompositionMode_DestinationOut);

    QImage map(proj.Size.X, proj.Size.Y, QImage::Format_RGB32);
    map.fill(style.Sea);
    QPainter p(&map);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(land, style.Land);
    p.drawImage(0, 0, borders);
    p.drawImage(0, 0, coastline);
    p.end();
    return map;
}

QImage RenderLandMask(const QPainterPath& land, const TMapProjection& proj)
{
    QImage mask(proj.Size.X, proj.Size.Y, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(land, Qt::black);
    // The 1-pixel stroke blackens pixels that the shore only grazes, which the fill alone would
    // leave white when antialiasing is off.
    p.strokePath(land, QPen(Qt::black, 1.0));
    p.end();
    // The picture is already pure black and white, so thresholding maps each pixel straight to one
    // bit without dither patterns.
    return mask.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
}
