// mkkmonibase STATIONS PREFECTURES OUT
//   STATIONS      a station list (Kansokuten.dat) whose pixels define the geometry
//   PREFECTURES   prefecture polygons (GeoJSON FeatureCollection, longitude/latitude)
//   OUT           the 352 x 400 background picture to write (PNG, three greys)
// Rebuild (one line): build/bin/mkkmonibase data/Kansokuten.dat
//   ../shared/data/map/AreaInformationPrefectureEarthquake_GIS_20190125_01.geojson
//   data/kmoni/background.png

#include "monitor/picture_reader.h"
#include "monitor/station_list.h"
#include "tools/mkgeodata/geo_shapes.h"
#include "tools/mkkmonibase/pixel_fit.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Every colour is a grey, so no background pixel can ever read as a scale.
constexpr QRgb kSea = 0xFFFFFFFF;
constexpr QRgb kLand = 0xFFCCCCCC;
constexpr QRgb kBorder = 0xFF999999;

// Returns 1 so main can end with return Fail(...), and the exit status then reports the failure.
int Fail(const QString& message)
{
    std::fprintf(stderr, "mkkmonibase: %s\n", qPrintable(message));
    return 1;
}

// All rings of a feature's polygons go into one path under the odd-even rule, so a ring lying
// inside another is left unfilled and shows the sea. Each ring is mapped with its own mean
// latitude as the region latitude, so the whole ring takes one fit. For example, a ring with
// latitudes 28.0 and 30.0 has a mean of 29.0, which is below InsetLatitude, so the whole ring is
// drawn with the inset fit.
QPainterPath FeaturePath(const TGeoFeature& feature, const TPixelFit& fit)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const TGeoPolygon& polygon : feature.Polygons) {
        for (const auto& ring : polygon.Rings) {
            // An empty ring is skipped, because points.first() below needs at least one point.
            if (ring.empty())
                continue;
            double meanLat = 0;
            for (const TGeoPoint& p : ring)
                meanLat += p.Lat / double(ring.size());
            QPolygonF points;
            points.reserve(qsizetype(ring.size()) + 1);
            for (const TGeoPoint& p : ring)
                points << fit.Map(p.Lon, p.Lat, meanLat);
            // Repeating the first point closes the outline, so its last edge is stroked too.
            points << points.first();
            path.addPolygon(points);
        }
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return Fail(QStringLiteral("usage: mkkmonibase STATIONS PREFECTURES OUT"));

    QFile stationFile(args[1]);
    if (!stationFile.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1").arg(args[1]));
    const TKansokutenParse stations = ParseKansokuten(stationFile.readAll(), TPos{480, 485});
    TPixelFit fit;
    // A bad header, or a failed fit of either the main or the inset part, leaves no geometry, and
    // nothing is written.
    if (!stations.HeaderOk || !fit.Fit(stations.Stations))
        return Fail(QStringLiteral("%1 does not define the picture geometry").arg(args[1]));
    std::printf("fitted %zu stations, rms %.2f px\n", stations.Stations.size(), fit.RmsError());

    QString error;
    const std::vector<TGeoFeature> features = LoadGeoFeatures(args[2], QStringLiteral("code"), &error);
    if (features.empty())
        return Fail(error);

    QImage image(MonitorImageSize.X, MonitorImageSize.Y, QImage::Format_RGB32);
    image.fill(kSea);
    {
        // The painter lives in its own block, so it ends and painting is finished before the image
        // is converted below.
        QPainter painter(&image);
        // Without antialiasing only the three greys are painted, so the conversion to the
        // three-entry palette below loses nothing. The 0-width pen draws lines one pixel wide.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor::fromRgb(kBorder), 0));
        painter.setBrush(QColor::fromRgb(kLand));
        for (const TGeoFeature& feature : features)
            painter.drawPath(FeaturePath(feature, fit));
    }
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, QList<QRgb>{kSea, kLand, kBorder},
                                           Qt::ThresholdDither | Qt::AvoidDither);
    if (!indexed.save(args[3], "PNG"))
        return Fail(QStringLiteral("cannot write %1").arg(args[3]));
    return 0;
}
