/*
 * Provides the captions, values and map picture for a page that shows a client's location setting.
 * The values come either from a setting XML or from the program's own user place. A caller fills
 * the fields from ReadSNSettingValues or UserPlaceValues, and passes the resulting Place to DrawCP
 * to mark it on the diagnosis map.
 */
#include "views/sn_settings_view.h"

#include "core/area_list.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/text.h"
#include "warning/client_paths.h"

#include <QPainter>

QStringList SNSettingCaptions()
{
    return {QStringLiteral("都道府県"), QStringLiteral("市町村"), QStringLiteral("エリアコード *"), QStringLiteral("エリア名"),
            QStringLiteral("緯度 * **"), QStringLiteral("経度 * **"), QStringLiteral("地盤増幅率 *")};
}

TSNSettingValues ReadSNSettingValues(const QByteArray& settingXml, bool professional)
{
    TSNSettingValues v;
    const QStringList lines = SplitLines(QString::fromUtf8(settingXml));
    v.Pref = ElementValue(lines, QStringLiteral("pref"));
    v.City = ElementValue(lines, QStringLiteral("city"));
    v.AreaCode = ElementValue(lines, QStringLiteral("areaCode"));
    v.Amp = ElementValue(lines, QStringLiteral("amp"));
    // The area name is looked up only when an area code is present.
    if (!v.AreaCode.isEmpty())
        v.AreaName = FindAreaCode(v.AreaCode);
    const QString lat = ElementValue(lines, QStringLiteral("lat"));
    const QString lon = ElementValue(lines, QStringLiteral("lon"));
    // The coordinates are taken only when both the lat and lon elements parse as numbers. The area
    // that ParseClientSetting returns is not used here.
    if (Currency::Parse(lat) && Currency::Parse(lon)) {
        QString area;
        v.Place = ParseClientSetting(settingXml, professional, area); // world datum
        v.Lat = v.Place.Lat.ToString();
        v.Lon = v.Place.Lng.ToString();
        v.HasPlace = true;
    }
    return v;
}

TSNSettingValues UserPlaceValues()
{
    const TUserPlace place = UserPlace();
    TSNSettingValues v;
    v.Pref = place.Prefecture;
    v.AreaCode = place.AreaCode;
    // A stored area name wins; the lookup runs only when the name is empty and a code exists.
    v.AreaName = place.AreaName.isEmpty() && !place.AreaCode.isEmpty() ? FindAreaCode(place.AreaCode) : place.AreaName;
    // Up to 4 significant digits, e.g. 1.23456 gives "1.235".
    v.Amp = QString::number(place.Amplification, 'g', 4);
    // A place counts as set when either raw coordinate is non-zero.
    if (place.Pos.Lng.Raw() != 0 || place.Pos.Lat.Raw() != 0) {
        v.Place = place.Pos;
        v.Lat = place.Pos.Lat.ToString();
        v.Lon = place.Pos.Lng.ToString();
        v.HasPlace = true;
    }
    return v;
}

QImage DrawCP(const QImage& map, const QImage& marker, TPosReal place)
{
    QImage image = map.convertToFormat(QImage::Format_ARGB32);
    // With a zero raw longitude, only the converted copy of the map is returned, without a marker.
    if (place.Lng.Raw() == 0)
        return image;
    const TPosReal center{Currency::FromDouble(kDiagMapCenterLon), Currency::FromDouble(kDiagMapCenterLat)};
    const TPos pixel = Pos2MapCord(center, TPos{image.width(), image.height()}, place, kDiagMapZoom);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!marker.isNull()) {
        // The marker picture is centred on the place; without one, a red dot of radius 2 is drawn
        // there.
        p.drawImage(pixel.X - marker.width() / 2, pixel.Y - marker.height() / 2, marker);
    } else {
        p.setPen(Qt::red);
        p.setBrush(Qt::red);
        p.drawEllipse(QPoint(pixel.X, pixel.Y), 2, 2);
    }
    return image;
}
