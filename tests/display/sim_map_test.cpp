/*
 * Checks how the map calibration is read from and written to the "Map 1" settings section, and how
 * TSimMap cuts a window of its map around a projected centre into a caller-supplied image.
 * ApplyMapSettings also sets the process-wide calibration that MapCalibration and LatLon2MapCord
 * read. So every test that changes it sets TMapCalibration{} back, and the fixture resets it
 * before each case. Further cases cover the mask test CanDrawCP, the scale legend suffixes and
 * user files, and the epicentre mark. A user picture that is missing, broken or of the wrong size
 * always falls back to the built-in one, and the broken cases are logged.
 */
#include "settings/settings.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "display/sim_map.h"
#include "geo/error_log.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {
using testsupport::C;

// ARGB32 keeps the colour exact, so a pixel read back compares equal to the qRgb that was filled.
QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Temporary folder standing in for the user folder; QTemporaryDir removes it with its contents
// when the object is destroyed. An ASSERT inside these void helpers only leaves the helper, not
// the calling test.
class UserFolder {
public:
    QString Path() const { return m_dir.path(); }
    void Save(const QString& name, const QImage& image) const { ASSERT_TRUE(image.save(m_dir.filePath(name), "PNG")); }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};
} // namespace

TEST(MapSettings, TheSettingsFileOwnsSectionMap1AndTheMapUsesIt)
{
    // Missing keys are written back with their defaults, and the map takes the defaults.
    TMemIniFile empty;
    // Loading from an empty file leaves every field at its default, and Save then writes each
    // missing key with that default.
    TSeismoraSettings defaults;
    defaults.Load(empty);
    defaults.Save(empty);
    const char* expected[][2] = {{"X_Center", "135.6"}, {"Y_Center", "35.6"}, {"Zoom", "24.6"}, {"Start_X", "137.5"},
                                 {"Start_Y", "38.5"},   {"Start_X1", "132"},   {"Start_Y1", "32.5"}};
    for (const auto& kv : expected)
        EXPECT_EQ(empty.ReadString(QStringLiteral("Map 1"), QString::fromLatin1(kv[0])), QString::fromLatin1(kv[1])) << kv[0];
    // The map's start positions come straight from the settings, and the calibration equals a
    // default-built TMapCalibration.
    const TMapViewSettings s = ApplyMapSettings(defaults.Map1);
    EXPECT_EQ(s.Start, (TPosReal{C("137.5"), C("38.5")}));
    EXPECT_EQ(s.Start1, (TPosReal{C("132.0"), C("32.5")}));
    EXPECT_EQ(s.Calibration.X_Center, TMapCalibration{}.X_Center);

    // Values present are used (rounded to four decimals) and not rewritten; a value that is
    // not a number ("nan") is the default.
    TMemIniFile ini;
    // X_Center has five decimals so the rounding can be seen, and "nan" checks that an unparsable
    // number falls back to the default.
    ini.LoadFromBytes("[Map 1]\nX_Center=135.12346\nZoom=30\nStart_X1=130\nY_Center=nan\n");
    TSeismoraSettings read;
    read.Load(ini);
    const TMapViewSettings t = ApplyMapSettings(read.Map1);
    // Raw holds the value times 10000: 135.12346 rounds to 135.1235, so Raw is 1351235.
    EXPECT_EQ(t.Calibration.X_Center.Raw(), 1351235);
    EXPECT_EQ(t.Calibration.Y_Center, C("35.6"));
    EXPECT_EQ(t.Calibration.Zoom, 30.0);
    // ApplyMapSettings also stored the calibration globally, so MapCalibration() returns the same
    // values.
    EXPECT_EQ(MapCalibration().X_Center.Raw(), 1351235);
    EXPECT_EQ(MapCalibration().Zoom, 30.0);
    EXPECT_EQ(t.Start1.Lng, C("130"));
    read.Save(ini);
    // A key that was present is saved unchanged with its five decimals, not the rounded value. A
    // missing key gets its default written.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Map 1"), QStringLiteral("X_Center")), "135.12346");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Map 1"), QStringLiteral("Start_X")), "137.5");
    // Resets the global calibration so later tests project with the defaults.
    SetMapCalibration(TMapCalibration{});

    // "Zoom=nan" would break every projection: the default is used.
    TMemIniFile nanZoom;
    nanZoom.LoadFromBytes("[Map 1]\nZoom=nan\n");
    TSeismoraSettings z;
    z.Load(nanZoom);
    EXPECT_EQ(ApplyMapSettings(z.Map1).Calibration.Zoom, 24.6);
    SetMapCalibration(TMapCalibration{});
}

class SimMapTest : public ::testing::Test {
protected:
    // The calibration is global, so each case starts from the default whatever the previous case
    // left behind.
    void SetUp() override { SetMapCalibration(TMapCalibration{}); }
    UserFolder m_user;
};

TEST_F(SimMapTest, CutsTheWindowOfTheChosenMapAroundTheCentre)
{
    TSimMap map(m_user.Path());
    // Asserted first because the offsets below depend on it: with the default calibration,
    // 135.6/35.6 projects to (240, 242) on the 480×485 map.
    ASSERT_EQ(map.Map1Size, (TPos{480, 485}));
    ASSERT_FALSE(map.BMP_x1.isNull());
    ASSERT_FALSE(map.BMP_x1_Dark.isNull());
    ASSERT_FALSE(map.BMP_x1_Blue.isNull());
    EXPECT_TRUE(map.BMP_User.isNull());

    QImage dest(300, 340, QImage::Format_ARGB32);
    map.DestBMP = &dest;
    // Indices 0 to 2 pick the normal, dark and blue pictures. The 7 and -1 rows show that any
    // index outside that range gives the blue one.
    const struct {
        int Index;
        const QImage* Source;
    } cases[] = {{0, &map.BMP_x1}, {1, &map.BMP_x1_Dark}, {2, &map.BMP_x1_Blue}, {7, &map.BMP_x1_Blue}, {-1, &map.BMP_x1_Blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        ASSERT_TRUE(map.SetMapCenter(1, C("135.6"), C("35.6"), c.Index));
        // Offset is the projected centre minus half the destination: 240 - 300/2 = 90 and 242 -
        // 340/2 = 72. The expected copy starts at (90, 72).
        EXPECT_EQ(map.Offset_X, 240 - 150);
        EXPECT_EQ(map.Offset_Y, 242 - 170);
        EXPECT_EQ(dest, c.Source->copy(90, 72, 300, 340));
    }
    EXPECT_EQ(map.Mag(), 1);
}

TEST_F(SimMapTest, AWindowBeyondThePictureLeavesAWhiteBand)
{
    TSimMap map(m_user.Path());
    QImage dest(300, 340, QImage::Format_ARGB32);
    map.DestBMP = &dest;
    // Centre 125 E lies about 185 pixels west of the picture's centre: the window starts
    // left of the picture.
    ASSERT_TRUE(map.SetMapCenter(1, C("125.0"), C("35.6"), 0));
    const TPos c = LatLon2MapCord(1, map.Map1Size, C("125.0"), C("35.6"));
    EXPECT_EQ(map.Offset_X, c.X - 150);
    ASSERT_LT(map.Offset_X, 0);
    // Destination columns 0 to band-1 lie left of the picture and stay white. Column band shows
    // picture column 0, on row y + Offset_Y.
    const int band = -map.Offset_X;
    for (int y : {0, 170, 339}) {
        EXPECT_EQ(dest.pixel(band - 1, y), qRgb(255, 255, 255));
        EXPECT_EQ(dest.pixel(band, y), map.BMP_x1.pixel(0, y + map.Offset_Y));
    }
}

TEST_F(SimMapTest, FailuresAreLoggedWithTheirStage)
{
    ErrorLogCapture log;
    TSimMap map(m_user.Path());
    // With no DestBMP set, the call fails before projecting and logs the stage "DestBMP Pointer
    // null".
    EXPECT_FALSE(map.SetMapCenter(1, C("135.6"), C("35.6"), 0));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TSimMap.SetMapCenter:DestBMP Pointer null")));
    QImage dest(300, 340, QImage::Format_ARGB32);
    map.DestBMP = &dest;
    // Map number 5 gets past the DestBMP check and fails at the "Point0" stage.
    EXPECT_FALSE(map.SetMapCenter(5, C("135.6"), C("35.6"), 0));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TSimMap.SetMapCenter:Point0")));

    // A centre that cannot be projected (X = -1) is a failure, and the last window stays.
    ASSERT_TRUE(map.SetMapCenter(1, C("135.6"), C("35.6"), 0));
    const int offsetX = map.Offset_X, offsetY = map.Offset_Y;
    TMapCalibration broken;
    // An infinite zoom makes the projection return X = -1, which SetMapCenter treats as failure
    // without touching the offsets.
    broken.Zoom = std::numeric_limits<double>::infinity();
    SetMapCalibration(broken);
    EXPECT_EQ(LatLon2MapCord(1, map.Map1Size, C("135.6"), C("35.6")).X, -1);
    EXPECT_FALSE(map.SetMapCenter(1, C("135.6"), C("35.6"), 0));
    EXPECT_EQ(map.Offset_X, offsetX);
    EXPECT_EQ(map.Offset_Y, offsetY);
    SetMapCalibration(TMapCalibration{});
}

TEST_F(SimMapTest, AUserMapReplacesAllThree)
{
    // The user map is the same size as the built-in one, so Map1Size stays 480×485. All three
    // indices draw it.
    m_user.Save(QStringLiteral("UserMap.png"), Solid(480, 485, qRgb(10, 20, 30)));
    TSimMap map(m_user.Path());
    ASSERT_FALSE(map.BMP_User.isNull());
    EXPECT_EQ(map.Map1Size, (TPos{480, 485}));
    QImage dest(300, 340, QImage::Format_ARGB32);
    map.DestBMP = &dest;
    for (int index : {0, 1, 2}) {
        ASSERT_TRUE(map.SetMapCenter(1, C("135.6"), C("35.6"), index));
        EXPECT_EQ(dest.pixel(150, 170), qRgb(10, 20, 30));
    }

    ErrorLogCapture log;
    // Non-image bytes under the same name: rereading clears BMP_User and logs the ReadMap stage.
    m_user.Write(QStringLiteral("UserMap.png"), "not a picture");
    map.ReadMap(mkLight);
    EXPECT_TRUE(map.BMP_User.isNull());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TSimMap.ReadMap")));
}

TEST(CanDrawCP, TrueOnlyOnWhitePixelsInsideTheMask)
{
    // Mono image with index 1 white: fill(1) makes every pixel white, then (2, 1) is set black.
    QImage mask(4, 3, QImage::Format_Mono);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    mask.fill(1);
    mask.setPixel(2, 1, 0);
    EXPECT_TRUE(CanDrawCP(mask, 0, 0));
    EXPECT_TRUE(CanDrawCP(mask, 3, 2));
    EXPECT_FALSE(CanDrawCP(mask, 2, 1));
    // x = 4 equals the width and y = -1 is negative: points outside the mask are refused, as is a
    // null mask.
    EXPECT_FALSE(CanDrawCP(mask, 4, 0));
    EXPECT_FALSE(CanDrawCP(mask, 0, -1));
    EXPECT_FALSE(CanDrawCP(QImage(), 0, 0));
}

TEST(ScaleLegends, SuffixFollowsTheImageKind)
{
    const struct {
        TKyoshinKind Kind;
        const char* Suffix;
    } cases[] = {{acmap_s, "_0"}, {acmap_b, "_0"}, {jma_s, "_1"},     {jma_b, "_1"},      {vcmap_s, "_2"},
                 {vcmap_b, "_2"}, {rsp0125_s, "_2"}, {rsp1000_b, "_2"}, {dcmap_s, "_3"}, {dcmap_b, "_3"},
                 {jma_s_B, ""},   {estShindo, ""},  {acmap_s_C, ""}};
    // Each kind's suffix is shown by its row: kinds from acmap through dcmap give _0 to _3. Kinds
    // with no legend, like jma_s_B, estShindo and acmap_s_C, give "".
    for (const auto& c : cases)
        EXPECT_EQ(ScaleSuffix(c.Kind), QString::fromLatin1(c.Suffix)) << int(c.Kind);
}

TEST(ScaleLegends, UserLegendsAreUsedOnlyAtTheirExactSize)
{
    UserFolder user;
    const QImage builtinTate = LoadMapPicture(QStringLiteral("ScaleTate_1"));
    const QImage builtinYoko = LoadMapPicture(QStringLiteral("ScaleYoko_1"));
    ASSERT_FALSE(builtinTate.isNull());

    TScaleLegends l = MakeScaleBitmap(jma_s, user.Path());
    EXPECT_EQ(l.Tate, builtinTate);
    EXPECT_EQ(l.Yoko, builtinYoko);

    // The 40×132 Tate file is taken, but the 131×40 Yoko file is not, so the built-in Yoko
    // remains.
    user.Save(QStringLiteral("UserScaleTate_1.png"), Solid(40, 132, qRgb(1, 2, 3)));
    user.Save(QStringLiteral("UserScaleYoko_1.png"), Solid(131, 40, qRgb(4, 5, 6)));
    l = MakeScaleBitmap(jma_s, user.Path());
    EXPECT_EQ(l.Tate.size(), QSize(40, 132));
    EXPECT_EQ(l.Tate.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(l.Yoko, builtinYoko);

    ErrorLogCapture log;
    // A broken file also falls back to the built-in legend, and the log names the full path that
    // failed.
    user.Write(QStringLiteral("UserScaleYoko_1.png"), "broken");
    l = MakeScaleBitmap(jma_s, user.Path());
    EXPECT_EQ(l.Yoko, builtinYoko);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("(TSimulationForm)LoadYokoScale(") + user.Path() + QStringLiteral("/UserScaleYoko_1.png)")));

    // estShindo has an empty suffix, so no legend is built and both images are null.
    l = MakeScaleBitmap(estShindo, user.Path());
    EXPECT_TRUE(l.Tate.isNull());
    EXPECT_TRUE(l.Yoko.isNull());
}

TEST(EpiCenterImage, UserMarkReplacesTheBuiltInOne)
{
    UserFolder user;
    const QImage builtin = MakeEpiCenterImage(user.Path());
    EXPECT_EQ(builtin.size(), QSize(16, 16));
    // Unlike the legends, the user mark is taken at its own size (20×20 instead of 16×16).
    user.Save(QStringLiteral("UserEC.png"), Solid(20, 20, qRgb(7, 8, 9)));
    EXPECT_EQ(MakeEpiCenterImage(user.Path()).size(), QSize(20, 20));
    ErrorLogCapture log;
    user.Write(QStringLiteral("UserEC.png"), "broken");
    EXPECT_EQ(MakeEpiCenterImage(user.Path()), builtin);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TSimulationForm:MakeEpiCenterImage")));
}
