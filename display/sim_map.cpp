/*
 * Loads map and legend pictures and cuts the display's map window out of them. ReadMapSettings
 * reads the calibration and two start positions from the settings file, writing defaults back
 * where missing, then passes the calibration to SetMapCalibration. TSimMap loads three built-in
 * map variants and an optional user map that takes precedence over them; SetMapCenter needs
 * DestBMP set and records the window's offset, so a map pixel minus Offset_X/Offset_Y gives the
 * window pixel. Users override the epicentre mark and the legends by placing PNG files in their
 * folder.
 */
#include "display/sim_map.h"

#include "core/geodesy.h"
#include "core/ini_file.h"
#include "core/log.h"

#include <QFile>
#include <QPainter>
#include <exception>
#include <stdexcept>

namespace {
QString UserFile(const QString& userFolder, const QString& name)
{
    // An empty user folder falls back to DataFolder().
    return (userFolder.isEmpty() ? DataFolder() : userFolder) + u'/' + name;
}

// A PNG as 32 bits per pixel; a null image when it cannot be read.
QImage LoadPng(const QString& path)
{
    QImage image;
    if (!image.load(path, "PNG"))
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

Currency ReadDegrees(const TMemIniFile& ini, const QString& key, Currency def)
{
    // Degrees pass through double; the current value is the default, so a missing key keeps it.
    return Currency::FromDouble(ini.ReadFloat(kMapSection, key, def.ToDouble()));
}

void WriteDegrees(TMemIniFile& ini, const QString& key, Currency value)
{
    ini.WriteFloat(kMapSection, key, value.ToDouble());
}
} // namespace

TMapViewSettings ReadMapSettings(TMemIniFile& ini)
{
    TMapViewSettings s;
    TMapCalibration& c = s.Calibration;
    c.X_Center = ReadDegrees(ini, QStringLiteral("X_Center"), c.X_Center);
    c.Y_Center = ReadDegrees(ini, QStringLiteral("Y_Center"), c.Y_Center);
    c.Zoom = ini.ReadFloat(kMapSection, QStringLiteral("Zoom"), c.Zoom);
    s.Start.Lng = ReadDegrees(ini, QStringLiteral("Start_X"), s.Start.Lng);
    s.Start.Lat = ReadDegrees(ini, QStringLiteral("Start_Y"), s.Start.Lat);
    s.Start1.Lng = ReadDegrees(ini, QStringLiteral("Start_X1"), s.Start1.Lng);
    s.Start1.Lat = ReadDegrees(ini, QStringLiteral("Start_Y1"), s.Start1.Lat);
    // Each group is tested by its first key; when absent the whole group is written so the file
    // shows the values in use.
    if (!ini.ValueExists(kMapSection, QStringLiteral("X_Center"))) {
        WriteDegrees(ini, QStringLiteral("X_Center"), c.X_Center);
        WriteDegrees(ini, QStringLiteral("Y_Center"), c.Y_Center);
        ini.WriteFloat(kMapSection, QStringLiteral("Zoom"), c.Zoom);
    }
    if (!ini.ValueExists(kMapSection, QStringLiteral("Start_X"))) {
        WriteDegrees(ini, QStringLiteral("Start_X"), s.Start.Lng);
        WriteDegrees(ini, QStringLiteral("Start_Y"), s.Start.Lat);
    }
    if (!ini.ValueExists(kMapSection, QStringLiteral("Start_X1"))) {
        WriteDegrees(ini, QStringLiteral("Start_X1"), s.Start1.Lng);
        WriteDegrees(ini, QStringLiteral("Start_Y1"), s.Start1.Lat);
    }
    SetMapCalibration(c);
    return s;
}

QString MapPicturePath(const QString& name)
{
    return ShippedDataPath(QStringLiteral("maps/") + name + QStringLiteral(".png"));
}

QImage LoadMapPicture(const QString& name)
{
    return LoadPng(MapPicturePath(name));
}

TSimMap::TSimMap(const QString& userFolder)
    : FUserFolder(userFolder)
{
    ReadMap(mkLight);
}

void TSimMap::ReadMap(TMapKind)
{
    try {
        // Map1Size comes from the light variant alone and is the size SetMapCenter converts
        // coordinates with.
        BMP_x1 = LoadMapPicture(QStringLiteral("Japan480Light"));
        Map1Size = TPos{BMP_x1.width(), BMP_x1.height()};
        BMP_x1_Dark = LoadMapPicture(QStringLiteral("Japan480Dark"));
        BMP_x1_Blue = LoadMapPicture(QStringLiteral("Japan480Blue"));
        // Cleared first so a user map removed since the last load stops overriding.
        BMP_User = QImage();
        const QString user = UserFile(FUserFolder, QStringLiteral("UserMap.png"));
        if (QFile::exists(user)) {
            BMP_User = LoadPng(user);
            // An unreadable user map is logged and leaves BMP_User null, so the built-in variants
            // are used.
            if (BMP_User.isNull())
                throw std::runtime_error(QStringLiteral("%1 is not a readable PNG picture").arg(user).toStdString());
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimMap.ReadMap"), QString::fromStdString(e.what()));
    }
}

bool TSimMap::SetMapCenter(int theMag, Currency lon, Currency lat, int map)
{
    // Without a target picture nothing is drawn and false is returned.
    if (!DestBMP) {
        LogError(QStringLiteral("TSimMap.SetMapCenter"), QStringLiteral("DestBMP Pointer null"));
        return false;
    }
    int stage = 0;
    try {
        // An invalid magnification has no map pixel; the window would be cut at random.
        if (theMag < 1 || theMag > 4)
            throw std::invalid_argument("magnification out of range");
        const TPos c = LatLon2MapCord(theMag, Map1Size, lon, lat);
        FMag = theMag;
        stage = 1;
        DestBMP->fill(Qt::white);
        stage = 2;
        const int w = DestBMP->width(), h = DestBMP->height();
        // The window is centred on the converted point: a 480×360 window on point (700, 500) gives
        // left 460, top 320, and the map is drawn at (-460, -320).
        const int left = c.X - w / 2, top = c.Y - h / 2;
        // A loaded user map overrides the map index; otherwise 0 selects light, 1 dark and any
        // other value blue.
        const QImage& source = !BMP_User.isNull() ? BMP_User : map == 0 ? BMP_x1 : map == 1 ? BMP_x1_Dark : BMP_x1_Blue;
        if (!source.isNull()) {
            // Pixel for pixel: the window's W x H block starting at (left, top).
            QPainter p(DestBMP);
            // Source mode copies the map's pixels, alpha included, rather than blending; window
            // areas off the map keep the white fill.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPoint(-left, -top), source);
        }
        // Offsets change only once drawing has succeeded; on a throw the old offsets remain and
        // stage tells in the log where it failed.
        stage = 3;
        Offset_X = left;
        Offset_Y = top;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimMap.SetMapCenter:Point") + QString::number(stage), QString::fromStdString(e.what()));
        return false;
    }
}

bool CanDrawCP(const QImage& landMask, int x, int y)
{
    try {
        // A null mask or a point outside it gives false.
        if (landMask.isNull() || !landMask.valid(x, y))
            return false;
        // Only pure white in RGB, ignoring alpha, allows drawing.
        return (landMask.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.CanDrawCP"), QString::fromStdString(e.what()));
        return false;
    }
}

QString ScaleSuffix(TKyoshinKind kind)
{
    // Kinds sharing a built-in legend set map to the same suffix; any other kind gets an empty
    // suffix, meaning no built-in legend.
    switch (kind) {
    case acmap_s: case acmap_b:
        return QStringLiteral("_0");
    case jma_s: case jma_b:
        return QStringLiteral("_1");
    case vcmap_s: case vcmap_b:
    case rsp0125_s: case rsp0125_b: case rsp0250_s: case rsp0250_b:
    case rsp0500_s: case rsp0500_b: case rsp1000_s: case rsp1000_b:
        return QStringLiteral("_2");
    case dcmap_s: case dcmap_b:
        return QStringLiteral("_3");
    default:
        return QString();
    }
}

QImage MakeEpiCenterImage(const QString& userFolder)
{
    try {
        const QString user = UserFile(userFolder, QStringLiteral("UserEC.png"));
        if (QFile::exists(user)) {
            QImage image = LoadPng(user);
            // An unreadable user picture is logged and the built-in mark is used instead.
            if (!image.isNull())
                return image;
            LogError(QStringLiteral("TSimulationForm:MakeEpiCenterImage"), QStringLiteral("%1 is not a readable PNG picture").arg(user));
        }
        return LoadMapPicture(QStringLiteral("Epicenter"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm:MakeEpiCenterImage"), QString::fromStdString(e.what()));
        return QImage();
    }
}

namespace {
// The user's legend when it exists, loads and has exactly the size; else the built-in one.
QImage LoadLegend(const QString& userFolder, const QString& kind, const QString& suffix, QSize size)
{
    // For a jma kind the user file is UserScaleTate_1.png or UserScaleYoko_1.png and the built-in
    // fallback ScaleTate_1 or ScaleYoko_1.
    const QString user = UserFile(userFolder, QStringLiteral("UserScale") + kind + suffix + QStringLiteral(".png"));
    if (QFile::exists(user)) {
        const QImage image = LoadPng(user);
        if (image.isNull())
            LogError(QStringLiteral("(TSimulationForm)Load%1Scale(%2)").arg(kind, user), QStringLiteral("not a readable PNG picture"));
        else if (image.size() == size)
            return image;
    }
    // A user legend of the wrong size falls through to here without a log entry.
    if (suffix.isEmpty())
        return QImage(); // no built-in legend for this kind
    return LoadMapPicture(QStringLiteral("Scale") + kind + suffix);
}
} // namespace

TScaleLegends MakeScaleBitmap(TKyoshinKind kind, const QString& userFolder)
{
    // Legends that cannot be loaded stay null images in the result.
    TScaleLegends legends;
    try {
        const QString suffix = ScaleSuffix(kind);
        legends.Tate = LoadLegend(userFolder, QStringLiteral("Tate"), suffix, QSize(40, 132));
        legends.Yoko = LoadLegend(userFolder, QStringLiteral("Yoko"), suffix, QSize(132, 40));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.MakeScaleBitmap"), QString::fromStdString(e.what()));
    }
    return legends;
}
