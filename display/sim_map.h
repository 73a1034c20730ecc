#pragma once
// The map of the main display: the built-in map pictures (light, dark, blue) or the user's
// own, cut into the visible window around a centre; the calibration that ties map pixels
// to positions ("Map 1" of the settings file); and the small pictures drawn over the map
// (land mask, epicentre mark, colour legends, play icon).
//
// Built-in pictures are PNG files under <program folder>/data/maps/, loaded by name
// ("Japan480Light" -> data/maps/Japan480Light.png). User pictures ("UserMap.png",
// "UserEC.png", "UserScaleTate_0.png", ...) are looked for in the user's data folder.

#include "core/globals.h"
#include "core/records.h"

#include <QImage>
#include <QRect>
#include <QString>

class TMemIniFile;

// ---- Calibration and views ---------------------------------------------------------------

struct TMapViewSettings {
    TMapCalibration Calibration;                                     // process-wide (X_Center, Y_Center, Zoom)
    TPosReal Start{Currency::FromRaw(1375000), Currency::FromRaw(385000)};  // main view centre
    TPosReal Start1{Currency::FromRaw(1320000), Currency::FromRaw(325000)}; // alternate view centre
};

inline const QString kMapSection = QStringLiteral("Map 1");

// Reads section "Map 1"; writes back the defaults of any missing group (X_Center/Y_Center/
// Zoom, Start_X/Start_Y, Start_X1/Start_Y1) and publishes the calibration process-wide.
TMapViewSettings ReadMapSettings(TMemIniFile& ini);

// ---- Pictures ------------------------------------------------------------------------------

// A built-in picture by name, converted to 32 bits per pixel (ARGB32); a null image when it
// is missing or unreadable (no error is logged: a missing picture is simply not drawn).
QImage LoadMapPicture(const QString& name);
QString MapPicturePath(const QString& name);

enum TMapKind : uint8_t { mkLight, mkDark };

class TSimMap {
public:
    // userFolder: where the user's own pictures are looked for (default: the data folder).
    explicit TSimMap(const QString& userFolder = QString());

    void ReadMap(TMapKind mapKind);
    // Draws the window of picture `map` (0 light, 1 dark, else blue; the user picture when
    // there is one) centred on (lon, lat) at magnification theMag into DestBMP, and sets
    // Offset_X/Offset_Y. Parts of the window beyond the picture are white. False on failure.
    bool SetMapCenter(int theMag, Currency lon, Currency lat, int map);

    QRect MapRect() const { return QRect(QPoint(FX0, FY0), QPoint(FX1, FY1)); }
    int Mag() const { return FMag; }
    void SetMag(int mag) { FMag = mag; }
    void SetDark(bool dark) { FDark = dark; }

    QImage BMP_x1, BMP_x1_Dark, BMP_x1_Blue;
    QImage BMP_User; // null when the user has no map picture
    QImage* DestBMP = nullptr; // not owned
    int Offset_X = 0;
    int Offset_Y = 0;
    TPos Map1Size{0, 0};
    TPos Map2Size{0, 0};

private:
    QString FUserFolder;
    int FMag = 1;
    int FX0 = 0, FY0 = 0, FX1 = 0, FY1 = 0;
    bool FDark = false;
};

// ---- Pictures drawn over the map -------------------------------------------------------------

// True when map pixel (x, y) of the land mask is white (sea); false on land, outside the
// mask, or without a mask.
bool CanDrawCP(const QImage& landMask, int x, int y);

// "_0" acceleration, "_1" real-time intensity, "_2" velocity and response, "_3"
// displacement; empty for the other kinds.
QString ScaleSuffix(TKyoshinKind kind);

// The epicentre mark: the user's "UserEC.png" when it exists and loads, else "Epicenter".
QImage MakeEpiCenterImage(const QString& userFolder = QString());

struct TScaleLegends {
    QImage Tate; // 40 x 132, the alternate view's legend
    QImage Yoko; // 132 x 40, the main view's legend
};
// The two legends for an image kind: the user's "UserScaleTate<suffix>.png" /
// "UserScaleYoko<suffix>.png" when they have exactly the legend's size, else the built-in.
TScaleLegends MakeScaleBitmap(TKyoshinKind kind, const QString& userFolder = QString());
