#pragma once
// The diagnosis's page "SignalNow設定": what an early-warning client's Setting.xml says about
// the user's place, row by row, and the place drawn on the small map of Japan (Japan300.png,
// 300 x 303, centred on 135.6 E 35.6 N at zoom 15.3125).

#include "core/records.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

struct TSNSettingValues {
    QString Pref;     // "都道府県"
    QString City;     // "市町村"
    QString AreaCode; // "エリアコード *"
    QString AreaName; // "エリア名" (from the area list)
    QString Lat;      // "緯度 * **" (world datum)
    QString Lon;      // "経度 * **"
    QString Amp;      // "地盤増幅率 *"
    bool HasPlace = false;
    TPosReal Place; // when HasPlace

    // The seven values in the order of the page's rows.
    QStringList Cells() const { return {Pref, City, AreaCode, AreaName, Lat, Lon, Amp}; }
};

// The page's row captions.
QStringList SNSettingCaptions();

// The values of a client's Setting.xml: each element's first line; the area name looked up;
// latitude and longitude only when both read as decimals, converted from the Tokyo datum for
// the Professional client.
TSNSettingValues ReadSNSettingValues(const QByteArray& settingXml, bool professional);
// The same for the user's own place (no client installed).
TSNSettingValues UserPlaceValues();

inline constexpr double kDiagMapCenterLon = 135.6;
inline constexpr double kDiagMapCenterLat = 35.6;
inline constexpr double kDiagMapZoom = 15.3125;

// The map with the place marked: the marker centred on the place's pixel (a red circle of
// radius 2 without a marker picture); the bare map when the longitude is 0.
QImage DrawCP(const QImage& map, const QImage& marker, TPosReal place);
