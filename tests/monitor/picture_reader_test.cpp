// Reading station colours and scales out of monitor pictures made here with giflib, and out
// of the monitor stand-in's pictures, drawn as the real monitor draws them.

#include "gif_maker.h"
#include "monitor/picture_reader.h"
#include "standins/kmoni_model/kmoni_model.h"

#include "test_support.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>
#include <random>

using namespace testsupport;

namespace {

// In MonitorGifPicture's table, indices 100, 101 and 102 come right after the 100 bar colours.
constexpr uint8_t kWhite = 100, kGrey = 101, kBlack = 102;

// Longitude is fixed at 139.0. Latitude is given as text because it decides the southern row shift
// tested below.
TKyoshinRec Station(int index, int x, int y, const char* lat = "35.0")
{
    TKyoshinRec r;
    r.Index = index;
    r.Name = QStringLiteral("P/s%1").arg(index);
    r.LonLat = TPosReal{Currency::Parse("139.0").value(), Currency::Parse(lat).value()};
    r.OrgSpot = TPos{x, y};
    return r;
}

// Addresses Pixels as rows of ScreenWidth. This is correct only while frame 0 covers the whole
// screen, which MonitorGifPicture's 0 width and height mean.
void Put(TGifPicture& pic, int x, int y, uint8_t index)
{
    pic.Pixels[std::size_t(y) * std::size_t(pic.ScreenWidth) + std::size_t(x)] = index;
}

} // namespace

// Each of the seven stations sits on its own pixel. The four bar indices read back as their scale
// and bar colour. White, grey and black count as Grey, with scale 255 and the table colour as
// Color. NRScale is set to the same value as Scale.
TEST(PictureReader, StationsGetTheColourAndScaleOfTheirPixel)
{
    TGifPicture pic = MonitorGifPicture(kWhite);
    TKyoshinList list;
    const uint8_t pixels[] = {0, 30, 57, 99, kWhite, kGrey, kBlack};
    for (int i = 0; i < 7; ++i) {
        list.push_back(Station(i, 10 + 40 * i, 20 + 50 * i));
        Put(pic, 10 + 40 * i, 20 + 50 * i, pixels[i]);
    }
    TPictureReader reader;
    const TPictureReadResult r = reader.Read(MakeGif(pic), list, {});
    ASSERT_TRUE(r.Ok) << qPrintable(r.Error);
    EXPECT_EQ(r.Valid, 4);
    EXPECT_EQ(r.Grey, 3);
    EXPECT_EQ(r.Unreadable, 0);
    const uint8_t scales[] = {0, 30, 57, 99, 255, 255, 255};
    const QRgb colors[] = {qRgb(0, 4, 0xD2), qRgb(0x48, 0xFA, 0x33), TScalePalette::GetColor(57), qRgb(0x99, 0, 0),
                           qRgb(255, 255, 255), qRgb(200, 200, 200), qRgb(0, 0, 0)};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list[std::size_t(i)].Scale, scales[i]) << i;
        EXPECT_EQ(list[std::size_t(i)].NRScale, scales[i]) << i;
        EXPECT_EQ(list[std::size_t(i)].Color, colors[i]) << i;
    }
}

// Each column has index 10 on row 100 and index 40 on row 104. On version 3, latitudes up to
// 29.1473 (negative ones too) are read four rows lower and get 40. At 29.1474 and above, and on
// version 2, the station's own row gives 10.
TEST(PictureReader, SouthernStationsAreFourRowsLowerOnVersionThree)
{
    TGifPicture pic = MonitorGifPicture(kWhite);
    for (int x : {50, 60, 70}) {
        Put(pic, x, 100, 10);
        Put(pic, x, 104, 40);
    }
    struct Case { const char* lat; int version; uint8_t scale; } cases[] = {
        {"29.0", 3, 40}, {"29.0", 2, 10}, {"29.1473", 3, 40}, {"29.1474", 3, 10}, {"35.0", 3, 10}, {"-10.0", 3, 40}};
    TPictureReader reader;
    const QByteArray gif = MakeGif(pic);
    for (const Case& c : cases) {
        TKyoshinList list = {Station(0, 50, 100, c.lat), Station(1, 60, 100, c.lat), Station(2, 70, 100, c.lat)};
        TPictureReadOptions o;
        o.KyoshinVersion = c.version;
        ASSERT_TRUE(reader.Read(gif, list, o).Ok);
        EXPECT_EQ(list[0].Scale, c.scale) << c.lat << " v" << c.version;
    }
}

// On an all-grey picture, 3 grey stations are refused when MaxSpotError is 3 but accepted when it
// is 4. The picture is refused once the grey count reaches the limit.
TEST(PictureReader, TooManyStationsWithoutReadingRefuseThePicture)
{
    const QByteArray gif = MakeGif(MonitorGifPicture(kGrey));
    TKyoshinList list = {Station(0, 1, 1), Station(1, 2, 2), Station(2, 3, 3)};
    TPictureReader reader;
    TPictureReadOptions o;
    o.MaxSpotError = 3;
    const TPictureReadResult refused = reader.Read(gif, list, o);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.TooManyGrey);
    EXPECT_FALSE(refused.Error.isEmpty());
    o.MaxSpotError = 4;
    const TPictureReadResult ok = reader.Read(gif, list, o);
    EXPECT_TRUE(ok.Ok);
    EXPECT_EQ(ok.Grey, 3);
}

// Frame 0 is 100 x 100 at (10, 10). Pixels therefore hold frame-sized rows and Put is not used.
// Stations 0 and 6 lie inside the frame; (109, 109) is its last pixel. Station 1 is on the screen
// but outside the frame. Stations 2–4 are off the screen. Station 5, at latitude 25.0, is shifted
// from row 397 to 401. These five count as both Unreadable and Grey and get NoScale.
TEST(PictureReader, StationsOffThePictureOrFrameHaveNoReading)
{
    TGifPicture pic = MonitorGifPicture(20);
    // Frame 0 covers only part of the screen.
    pic.Left = 10;
    pic.Top = 10;
    pic.Width = 100;
    pic.Height = 100;
    pic.Pixels.assign(100 * 100, 20);
    TKyoshinList list = {Station(0, 50, 50), Station(1, 5, 5), Station(2, -1, 50), Station(3, 352, 0),
                         Station(4, 0, 400), Station(5, 200, 397, "25.0"), Station(6, 109, 109)};
    TPictureReader reader;
    const TPictureReadResult r = reader.Read(MakeGif(pic), list, {});
    ASSERT_TRUE(r.Ok) << qPrintable(r.Error);
    EXPECT_EQ(r.Valid, 2);
    EXPECT_EQ(r.Unreadable, 5);
    EXPECT_EQ(r.Grey, 5);
    EXPECT_EQ(list[0].Scale, 20);
    EXPECT_EQ(list[6].Scale, 20);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(list[std::size_t(i)].Scale, NoScale) << i;
}

// Rows 0–15 each hold a different index (y × 5), so any row left out of place by the interlaced
// order would read the wrong scale. The two extra frames hold index 0, and the expected values
// come from frame 0.
TEST(PictureReader, InterlacedFramesAndLaterFrames)
{
    TGifPicture pic = MonitorGifPicture(kWhite);
    pic.Interlace = true;
    pic.ExtraFrames = 2;
    TKyoshinList list;
    for (int y = 0; y < 16; ++y) {
        list.push_back(Station(y, 7, y));
        Put(pic, 7, y, uint8_t(y * 5));
    }
    TPictureReader reader;
    ASSERT_TRUE(reader.Read(MakeGif(pic), list, {}).Ok);
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(list[std::size_t(y)].Scale, y * 5) << y;
}

TEST(PictureReader, IndexBeyondTheColourTableHasNoReading)
{
    // An 8-bit picture whose global table is then cut to two entries: the frame still
    // holds index 200.
    TGifPicture pic = MonitorGifPicture(kWhite);
    pic.Colors.resize(256, qRgb(1, 2, 3));
    Put(pic, 5, 5, 200);
    Put(pic, 6, 5, 1);
    QByteArray gif = MakeGif(pic);
    // Byte 10 is the screen descriptor's flags. Its low three bits n give a global table of
    // 2^(n+1) entries, so 7 means 256 and clearing them means 2. The 13-byte header and screen
    // descriptor are followed by the table. Keeping its first 6 bytes (two RGB entries) and
    // removing the other 762 leaves the rest of the stream intact.
    ASSERT_EQ(uint8_t(gif[10]) & 7, 7);
    gif[10] = char(uint8_t(gif[10]) & ~7);
    gif.remove(13 + 6, 768 - 6);
    TKyoshinList list = {Station(0, 5, 5), Station(1, 6, 5)};
    TPictureReader reader;
    const TPictureReadResult r = reader.Read(gif, list, {});
    ASSERT_TRUE(r.Ok) << qPrintable(r.Error);
    // Index 200 lies beyond the two-entry table, so it has no reading. Index 1 is still bar colour
    // 1 and reads scale 1.
    EXPECT_EQ(r.Unreadable, 1);
    EXPECT_EQ(list[0].Scale, NoScale);
    EXPECT_EQ(list[1].Scale, 1);
}

TEST(PictureReader, RefusedPictures)
{
    // Builds a GIF from the monitor picture after the given change, so each case differs from a
    // good picture in one property.
    auto pic = [](auto change) {
        TGifPicture s = MonitorGifPicture(kWhite);
        change(s);
        return MakeGif(s);
    };
    const QByteArray good = MakeGif(MonitorGifPicture(kWhite));
    struct Case { const char* name; QByteArray bytes; const char* error; } cases[] = {
        {"empty", QByteArray(), "not a GIF"},
        {"text", QByteArray("hello, this is not a picture at all"), "not a GIF"},
        {"header only", good.left(13), "truncated"},
        {"truncated in the frame", good.left(good.size() / 2), "truncated"},
        {"no trailer and no frame", good.left(13 + 3 * 128), "truncated"},
        {"351 wide", pic([](TGifPicture& s) { s.ScreenWidth = 351; s.Pixels.resize(351 * 400); }), "351 x 400"},
        {"401 high", pic([](TGifPicture& s) { s.ScreenHeight = 401; s.Pixels.resize(352 * 401); }), "352 x 401"},
        {"no global table", pic([](TGifPicture& s) { s.GlobalTable = false; s.LocalTable = true; }), "no global colour table"},
        {"local table", pic([](TGifPicture& s) { s.LocalTable = true; }), "colour table of its own"},
        {"frame outside", pic([](TGifPicture& s) { s.Left = 300; s.Width = 100; s.Height = 10; s.Pixels.resize(1000); }), "outside"},
    };
    TPictureReader reader;
    for (const Case& c : cases) {
        TKyoshinList list = {Station(0, 1, 1)};
        // A preset scale of 7 shows that a refused picture writes nothing to the stations.
        list[0].Scale = 7;
        const TPictureReadResult r = reader.Read(c.bytes, list, {});
        EXPECT_FALSE(r.Ok) << c.name;
        EXPECT_TRUE(r.Error.contains(c.error)) << c.name << ": " << qPrintable(r.Error);
        EXPECT_EQ(list[0].Scale, 7) << c.name; // stations untouched
    }
}

// Pixels are random bar, white, grey and black indices. Each of 100 trials overwrites 1–4 random
// bytes. The only requirement is that the reader returns: either success or a failure with a
// message.
TEST(PictureReader, CorruptedBytesNeverCrash)
{
    TGifPicture pic = MonitorGifPicture(kWhite);
    std::mt19937 rng(7);
    for (auto& p : pic.Pixels)
        p = uint8_t(rng() % 103);
    const QByteArray good = MakeGif(pic);
    TKyoshinList list;
    for (int i = 0; i < 100; ++i)
        list.push_back(Station(i, int(rng() % 352), int(rng() % 400)));
    TPictureReader reader;
    for (int trial = 0; trial < 100; ++trial) {
        QByteArray bad = good;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            bad[qsizetype(rng() % quint32(bad.size()))] = char(rng());
        const TPictureReadResult r = reader.Read(bad, list, {});
        EXPECT_TRUE(r.Ok || !r.Error.isEmpty());
    }
}

// Every 17th colour in the 256-colour table is a grey, and the rest are random. MaxSpotError is
// set very high so that the many grey stations cannot refuse the picture. Each of the 2000
// stations must match Qt's decoded pixel and the per-pixel nearest-colour search.
TEST(PictureReader, SameScalesAsDecodingWithQtAndSearchingEveryPixel)
{
    std::mt19937 rng(11);
    TGifPicture pic = MonitorGifPicture(0);
    pic.Colors.clear();
    for (int i = 0; i < 256; ++i)
        pic.Colors.push_back(i % 17 == 0 ? qRgb(i, i, i) : qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    for (auto& p : pic.Pixels)
        p = uint8_t(rng() % 256);
    const QByteArray gif = MakeGif(pic);
    TKyoshinList list;
    for (int i = 0; i < 2000; ++i)
        list.push_back(Station(i, int(rng() % 352), int(rng() % 400)));

    TPictureReader reader;
    TPictureReadOptions o;
    o.MaxSpotError = 100000;
    ASSERT_TRUE(reader.Read(gif, list, o).Ok);

    QBuffer buffer;
    buffer.setData(gif);
    QImageReader qt(&buffer, "gif");
    const QImage image = qt.read();
    ASSERT_FALSE(image.isNull()) << qPrintable(qt.errorString());
    TScalePalette palette;
    for (const TKyoshinRec& r : list) {
        const QRgb c = image.pixel(r.OrgSpot.X, r.OrgSpot.Y);
        ASSERT_EQ(r.Color, c);
        ASSERT_EQ(r.Scale, palette.GetScaleOfNearestColor(c)) << r.OrgSpot.X << "," << r.OrgSpot.Y;
    }
}

// Each shipped station's version 3 spot is painted with Index % 100. Every station must read a bar
// colour. Fewer than 20 may read a scale other than their own, because stations on a shared pixel
// read the last one painted.
TEST(PictureReader, EveryShippedStationReadsBackItsOwnScale)
{
    TKansokutenParse p = ParseKansokuten(ReadFile(SourceDir() + "/data/Kansokuten.dat"), TPos{800, 880});
    ASSERT_GT(p.Stations.size(), 1500u);
    TGifPicture pic = MonitorGifPicture(kWhite);
    for (const TKyoshinRec& r : p.Stations) {
        const TPos s = MonitorSpot(r, 3);
        Put(pic, s.X, s.Y, uint8_t(r.Index % 100));
    }
    TPictureReader reader;
    const TPictureReadResult res = reader.Read(MakeGif(pic), p.Stations, {});
    ASSERT_TRUE(res.Ok) << qPrintable(res.Error);
    // Stations that share a pixel read the colour of the last one written.
    int own = 0;
    for (const TKyoshinRec& r : p.Stations)
        own += r.Scale == r.Index % 100;
    EXPECT_EQ(res.Valid, int(p.Stations.size()));
    EXPECT_GT(own, int(p.Stations.size()) - 20);
}

// The stand-in draws as the real monitor does: a transparent GIF89a, each drawn station a
// 3 x 3 square, about a third of the listed stations not drawn at all.
TEST(PictureReader, StandInPictureDrawnAsTheRealMonitorDoes)
{
    TScenario scenario;
    TScenarioQuake q;
    ASSERT_TRUE(TryEncodeDateTime({2022, 6, 20, 10, 31, 34, 0}, q.OriginTime));
    q.Lat = 37.5;
    q.Lon = 137.3;
    q.Depth = 10;
    q.Magnitude = 5.7;
    scenario.Start = q.OriginTime;
    scenario.Quakes.push_back(q);
    // Builds a picture from one scenario quake, taken 40 s after the origin time.
    const TKmoniModel model(scenario);
    const TDateTime second = AddSec(40, q.OriginTime);
    const QByteArray gif = model.Picture(jma_s, second);
    ASSERT_TRUE(gif.startsWith("GIF89a"));

    TKansokutenParse p = ParseKansokuten(ReadFile(SourceDir() + "/data/Kansokuten.dat"), TPos{800, 880});
    TPictureReader reader;
    const TPictureReadResult res = reader.Read(gif, p.Stations, {}); // the fetchers' limit of 700 grey
    ASSERT_TRUE(res.Ok) << qPrintable(res.Error);
    int drawn = 0, shaking = 0;
    for (const TKyoshinRec& r : p.Stations) {
        // Every station, drawn or not, must read exactly the scale the model gives it.
        ASSERT_EQ(r.Scale, model.StationScale(r.Index, jma_s, second)) << r.Index;
        if (model.Drawn(r.Index)) {
            ++drawn;
            ASSERT_NE(r.Scale, NoScale) << r.Index;
            shaking += r.Scale > 40;
        }
    }
    EXPECT_GE(res.Valid, drawn);
    // Valid may exceed the drawn count only by the undrawn stations whose spot lies inside a drawn
    // station's square.
    EXPECT_LT(res.Valid, drawn + 20) << "few undrawn stations lie under a drawn one's square";
    // More than ten drawn stations above 40 shows that the quake is visible, not just the quiet
    // background.
    EXPECT_GT(shaking, 10);

    // Qt sees the same picture: transparent where nothing is drawn, the station colours else.
    QBuffer buffer;
    buffer.setData(gif);
    QImageReader qt(&buffer, "gif");
    const QImage image = qt.read();
    ASSERT_FALSE(image.isNull()) << qPrintable(qt.errorString());
    // The bottom-left pixel has alpha 0 in Qt's decode, which confirms the transparent background.
    EXPECT_EQ(qAlpha(image.pixel(0, 399)), 0);
    for (const TKyoshinRec& r : p.Stations) {
        const TPos s = MonitorSpot(r, 3);
        // Stations with a reading must match Qt's colour at their version 3 spot. Stations without
        // one must fall on a transparent pixel.
        if (r.Scale != NoScale)
            ASSERT_EQ(image.pixel(s.X, s.Y), r.Color) << r.Index;
        else
            ASSERT_EQ(qAlpha(image.pixel(s.X, s.Y)), 0) << r.Index;
    }
}
