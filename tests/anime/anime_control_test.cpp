// The animation maker: Loopetta's station rules, the plan of a span, the noise rule, frame
// content at computed pixels, the encoder read back with giflib, and whole jobs against the
// monitor stand-in (in-process, over loopback) and as the make command.
#include "anime_standin_fixture.h"
#include "anime_test_support.h"

#include "core/files.h"
#include "core/globals.h"
#include "loopetta/anime/anime_control.h"
#include "loopetta/anime/anime_encoder.h"
#include "loopetta/anime/gif_analyze.h"
#include "monitor/scale_palette.h"
#include "platform/message.h"
#include "platform/messages.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

using namespace anime;

namespace {

// Parses a scenario time string and returns the value inside the optional without checking it, so
// callers pass only well-formed times in the "yyyy/mm/dd hh:nn:ss" shape used throughout.
TDateTime At(const char* text)
{
    return *ParseScenarioTime(QString::fromLatin1(text));
}

// Checks which lines of a station file become stations, how each station's Index is numbered, and
// what loading yields for a missing file and for the shipped file.
TEST(AnimeStations, LoopettaReadsTheStationFileByItsOwnRules)
{
    // The header line is not a station. Data lines are numbered from 0, so A1 is 0, the blank line
    // is 2, A4 is 4 and A6 is 6. A7 stops the read, so A8 after it never appears even though it is
    // well formed.
    const QByteArray file = "any header\n"
                            "A1,1,k,name,P,1,1,140.5,35.25,100,200,3,4,1\n"
                            "A2,0,k,name,P,1,1,140,35,10,20,0,0,1\n"    // not in use
                            "\n"                                        // empty: skipped, counted
                            "A3,1,k,,P,1,1,140,35,10,20,0,0,1\n"        // no name
                            "A4,1,k,name,P,1,1,140,35,10,20,0,0\n"      // 13 fields: a station
                            "A5,1,k,name,P,1,1,140,35,10,20,0\n"        // 12 fields: left out
                            "  A6,1,k,name,P,1,1,139,28.5,30,40,0,0,1  \n"
                            "A7,1,k,name,P,1,1,139,28.5,x,40,0,0,1\n"   // not a number: stops
                            "A8,1,k,name,P,1,1,139,28.5,30,40,0,0,1\n";
    const TKyoshinList list = ParseStations(file);
    // Only A1, A4 and A6 survive. A4 shows that 13 fields are enough, and A6 shows that
    // surrounding spaces are tolerated.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Index, 0);
    EXPECT_FLOAT_EQ(list[0].Lat, 35.25f);
    EXPECT_EQ(list[0].X, 100);
    // The scan point is the pixel plus the twelfth and thirteenth fields: 100 + 3 = 103 and 200 +
    // 4 = 204.
    EXPECT_EQ(list[0].ScanX, 103);
    EXPECT_EQ(list[0].ScanY, 204);
    EXPECT_EQ(list[1].Index, 4);
    EXPECT_EQ(list[2].Index, 6);
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(LoadStations(QStringLiteral("/nonexistent/Kansokuten.dat")).empty());

    // ShippedDataPath resolves against the program folder, so it must point at the source tree
    // before the shipped station list is read.
    SetProgramFolder(testsupport::SourceDir());
    EXPECT_GT(LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat"))).size(), 1500u);
}

// Each case plans a span against a fixed "now" of 12:00 and checks three things: whether it is
// accepted, how many seconds are fetched (noise seconds plus frame seconds), and how many of them
// form the noise window.
TEST(AnimePlan, SpanRules)
{
    TAnimeSettings s;
    const TDateTime now = At("2026/12/13 12:00:00");
    struct Case {
        const char* start;
        const char* end;
        bool valid;
        int seconds;
        int noise;
    };
    // The seconds are inclusive. For example, 09:01:00 to 09:01:09 is 10 frames. In the fourth
    // case an hour-long request keeps 481 frame seconds and adds the 180 noise seconds, giving
    // 661.
    const Case cases[] = {
        {"2026/12/13 09:01:00", "2026/12/13 09:01:09", true, 10, 0},    // 179 minutes ago, noise window too old
        {"2026/12/13 09:00:00", "2026/12/13 09:01:00", false, 0, 0},    // 180 minutes ago
        {"2026/12/13 11:50:00", "2026/12/13 11:49:59", false, 0, 0},    // ends before it starts
        {"2026/12/13 11:50:00", "2026/12/13 12:50:00", true, 180 + 481, 180}, // cut to MaxLength
        {"2026/12/13 09:03:00", "2026/12/13 09:03:00", true, 181, 180}, // noise window 180 minutes ago
    };
    for (const Case& c : cases) {
        // The default settings have noise reduction on, which is why NoiseSeconds is 180 whenever
        // the noise window is recent enough.
        const TAnimePlan p = PlanAnime(At(c.start), At(c.end), now, s);
        EXPECT_EQ(p.IsValid, c.valid) << c.start;
        EXPECT_EQ(int(p.Seconds.size()), c.seconds) << c.start;
        EXPECT_EQ(p.NoiseSeconds, c.noise) << c.start;
    }
    // With the two extra flags set to true, the same hour-long span that the table accepts is
    // refused.
    EXPECT_FALSE(PlanAnime(At("2026/12/13 11:50:00"), At("2026/12/13 12:50:00"), now, s, true, true).IsValid);
    s.NREnabled = false;
    // With noise reduction off, no noise seconds are added: 11:50:00 to 11:50:04 gives exactly 5
    // seconds and NRTime stays 0.
    const TAnimePlan off = PlanAnime(At("2026/12/13 11:50:00"), At("2026/12/13 11:50:04"), now, s);
    EXPECT_EQ(off.Seconds.size(), 5u);
    EXPECT_EQ(off.NRTime, 0);
}

// Builds one picture's readings at a fixed time. The noise flag marks the record as part of the
// noise window, not as a frame.
TKMRec Record(std::vector<TSpotsRec> list, bool noise = false)
{
    TKMRec r;
    r.DateTime = At("2026/02/08 20:04:46");
    r.NoiseReduction = noise;
    r.List = std::move(list);
    return r;
}

// SetNoise consumes the noise-window records to give each station a level. DrawFrame then hides
// readings that fall below that level plus the settings' threshold.
TEST(AnimeFrames, NoiseLevelsAndWhichStationsAreDrawn)
{
    TKyoshinList st(2);
    st[0].X = 100, st[0].Y = 100;
    st[1].X = 200, st[1].Y = 200;
    std::vector<std::unique_ptr<TKMRec>> recs;
    // The four noise records give station 0 the readings 6, 7, 9 and 200. Station 1 only ever
    // reads 255.
    for (int v : {6, 7, 9, 200}) // 200: no reading, not counted
        recs.push_back(std::make_unique<TKMRec>(Record({{0, 0, v}, {1, 0, 255}}, true)));
    // This record is not flagged as noise, so it must be kept as the only frame record.
    recs.push_back(std::make_unique<TKMRec>(Record({{0, 0, 50}})));
    SetNoise(recs, st);
    // SetNoise removes the noise records from the vector, leaving just the frame.
    ASSERT_EQ(recs.size(), 1u);
    // The average uses integer division, and the 200 reading is left out of both the sum and the
    // count.
    EXPECT_EQ(st[0].NRLevel, 7); // (6 + 7 + 9) div 3
    // A station with no usable noise reading ends with level 0.
    EXPECT_EQ(st[1].NRLevel, 0);

    TAnimeSettings s; // NRLevel 8, MinLevel 8
    int rectWidth = 0;
    // MakeBaseBitmap draws the static background and reports the clock box width through
    // rectWidth. Each frame starts as a copy of this base.
    const QImage base = MakeBaseBitmap(s, rectWidth);
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        int scale0, scale1;
        bool nr;
        bool drawn0, drawn1;
    };
    // In the first case, station 0 needs 8 + 7 = 15 and station 1 needs 8 + 0 = 8. With noise
    // reduction off, 99 is still drawn while 100 and 255 are not.
    const Case cases[] = {
        {15, 8, true, true, true},   // 15 >= 8 + 7; 8 >= 8 + 0
        {14, 7, true, false, false}, // 14 < 15; 7 below MinLevel
        {0, 99, false, true, true},  // noise reduction off: every reading drawn
        {100, 255, false, false, false},
    };
    for (const Case& c : cases) {
        s.NREnabled = c.nr;
        QImage frame = base;
        // Each record entry is a station index, a colour and a scale. Here frame 0 of 1 is drawn
        // with both stations in red.
        DrawFrame(frame, Record({{0, red, c.scale0}, {1, red, c.scale1}}), 0, 1, rectWidth, st, s);
        EXPECT_EQ(frame.pixel(100, 100) == red, c.drawn0) << c.scale0;
        EXPECT_EQ(frame.pixel(200, 200) == red, c.drawn1) << c.scale1;
    }
}

// Loads a shipped mask picture as 8-bit grey, so each pixel is one byte read straight from its
// scan line.
QImage Mask(const char* name)
{
    return QImage(ShippedDataPath(QStringLiteral("maps/%1.png").arg(QLatin1String(name)))).convertToFormat(QImage::Format_Grayscale8);
}

// The masks share the monitor picture's projection: the stations' pixels lie on land, the
// southern islands' stations inside the inset's frame; the background blends them exactly.
TEST(AnimeMap, MasksLineUpWithTheStationsAndBlendByTheirCoverage)
{
    // The masks and the station file are read from the shipped data under the source tree.
    SetProgramFolder(testsupport::SourceDir());
    const QImage land = Mask("MapJapan"), borders = Mask("Kenkyou"), frameMask = Mask("MapFrame");
    for (const QImage* m : {&land, &borders, &frameMask})
        ASSERT_EQ(m->size(), QSize(kMapWidth, kHeight));
    auto at = [](const QImage& m, int x, int y) { return int(m.constScanLine(y)[x]); };

    // The frame is one rectangle outline; it holds every southern station and no other.
    QRect frame;
    // The frame rectangle is grown to cover every non-zero pixel of the frame mask.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kMapWidth; ++x)
            if (at(frameMask, x, y))
                frame |= QRect(x, y, 1, 1);
    ASSERT_TRUE(frame.isValid());
    // Every pixel on the rectangle's edge must be 255 and every other pixel 0, so the mask is
    // exactly one outline with no fill and no stray pixels.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kMapWidth; ++x) {
            const bool edge = frame.contains(x, y) && (x == frame.left() || x == frame.right() || y == frame.top() || y == frame.bottom());
            ASSERT_EQ(at(frameMask, x, y), edge ? 255 : 0) << x << "," << y;
        }

    const TKyoshinList stations = LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
    ASSERT_GT(stations.size(), 1500u);
    int onLand = 0, south = 0;
    for (const anime::TKyoshinRec& st : stations) {
        const bool isSouth = st.Lat < kSouthLatitude;
        // Southern stations are drawn 4 pixels lower, and this shifted row is where they must land
        // inside the frame.
        const int y = isSouth ? st.Y + 4 : st.Y;
        south += isSouth;
        // Shrinking by one pixel on each side tests for strictly inside the outline. No station
        // north of kSouthLatitude may fall in there.
        EXPECT_EQ(frame.adjusted(1, 1, -1, -1).contains(st.X, y), isSouth) << st.Index;
        int best = 0; // the station's pixel or a neighbour (a shore station may sit a pixel off)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = std::max(best, at(land, std::clamp(st.X + dx, 0, kMapWidth - 1), std::clamp(y + dy, 0, kHeight - 1)));
        onLand += best > 0;
    }
    EXPECT_EQ(south, 17);
    // At least 99 percent of stations must touch land. For example, 1,600 stations allow up to 16
    // off the land mask.
    EXPECT_GE(onLand, int(stations.size()) * 99 / 100);
    // Inland Nagano and the open Pacific.
    EXPECT_EQ(at(land, 194, 235), 255);
    EXPECT_EQ(at(land, 313, 325), 0);

    // Borders lie on land only, and there are borders.
    int borderPixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kMapWidth; ++x) {
            // A border pixel can never be stronger than the land under it.
            EXPECT_LE(at(borders, x, y), at(land, x, y)) << x << "," << y;
            borderPixels += at(borders, x, y) > 128;
        }
    EXPECT_GT(borderPixels, 300);

    // Each channel: (old x (255 - m) + m x colour) / 255, land, then borders, then the frame.
    TAnimeSettings s;
    s.Sea = qRgb(10, 40, 200);
    s.Land = qRgb(200, 180, 20);
    s.Kenkyou = qRgb(90, 250, 5);
    s.Frame = qRgb(255, 0, 255);
    int rectWidth = 0;
    // These settings use four distinct colours so that a wrong layer or a wrong blend order shows
    // up in the channel values.
    const QImage base = MakeBaseBitmap(s, rectWidth);
    // Integer blend of one channel at a time. For example, with m = 128, an old value of 10 and a
    // colour value of 200, the result is (10 x 127 + 128 x 200) / 255 = 105.
    auto blend = [](QRgb o, int m, QRgb c) {
        return qRgb((qRed(o) * (255 - m) + m * qRed(c)) / 255, (qGreen(o) * (255 - m) + m * qGreen(c)) / 255,
                    (qBlue(o) * (255 - m) + m * qBlue(c)) / 255);
    };
    const QImage legend(ShippedDataPath(QStringLiteral("maps/ScaleTate_0.png")));
    // The legend sits 4 pixels in from the bottom-right corner. Its pixels, and the clock box at
    // the top left, are skipped because they are painted over the blended map.
    const QRect legendRect(kMapWidth - 4 - legend.width(), kHeight - 4 - legend.height(), legend.width(), legend.height());
    int partial = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kMapWidth; ++x) {
            if (legendRect.contains(x, y) || (x < rectWidth + 4 && y < 44))
                continue;
            // The layers are blended innermost first: land over sea, then borders, then the frame
            // outline.
            const QRgb want = blend(blend(blend(s.Sea, at(land, x, y), s.Land), at(borders, x, y), s.Kenkyou), at(frameMask, x, y), s.Frame);
            ASSERT_EQ(base.pixel(x, y), want) << x << "," << y;
            partial += at(land, x, y) > 0 && at(land, x, y) < 255;
        }
    // More than 1,000 pixels with partial land coverage means the coast is anti-aliased rather
    // than hard-edged.
    EXPECT_GT(partial, 1000); // the coast is smooth
}

// Checks the base picture's clock box, then each dot size, the progress bar's end pixel, and the
// clock text, all at exact pixel positions.
TEST(AnimeFrames, DotsClockBoxAndProgressBarAtTheirPixels)
{
    TKyoshinList st(1);
    st[0].X = 150, st[0].Y = 250;
    TAnimeSettings s;
    s.NREnabled = false;
    int rectWidth = 0;
    const QImage base = MakeBaseBitmap(s, rectWidth);
    // The clock box must be wider than 100 pixels for the progress bar checks below to mean
    // anything.
    ASSERT_GT(rectWidth, 100);
    const QRgb sea = s.Sea;
    EXPECT_EQ(base.pixel(200, 100), sea);
    EXPECT_EQ(base.pixel(4, 43), qRgb(0, 0, 0));                  // clock box (4,4)-(w+12,44)
    EXPECT_EQ(base.pixel(rectWidth + 3, 43), qRgb(0, 0, 0));
    // The clock box's black ends at x = rectWidth + 3 and at y = 43. The next column and row
    // already show sea.
    EXPECT_EQ(base.pixel(rectWidth + 4, 43), sea);
    EXPECT_EQ(base.pixel(4, 44), sea);
    EXPECT_EQ(base.pixel(500, 100), qRgb(255, 255, 255));         // the blank intensity panel

    const QRgb green = qRgb(0, 200, 0);
    struct Dot {
        int size;
        std::vector<QPoint> in, out;
    };
    // Each entry lists offsets from the station that must be green and offsets that must not be.
    // Size 0 is a 2x2 block up and left of the station, size 1 a 4x4 block from -2 to +1, and size
    // 2 reaches 2 pixels out without its corners.
    const Dot dots[] = {
        {0, {{-1, -1}, {0, 0}}, {{1, 1}, {-2, 0}}},
        {1, {{-2, -2}, {1, 1}}, {{2, 2}, {-3, 0}}},
        {2, {{0, 0}, {-2, 0}, {2, 0}, {0, 2}, {0, -2}, {1, 2}, {-2, 1}}, {{-2, -2}, {2, 2}, {3, 0}, {0, 3}}},
        {3, {}, {{0, 0}}},
    };
    for (const Dot& d : dots) {
        s.SpotSize = d.size;
        QImage frame = base;
        DrawFrame(frame, Record({{0, green, 40}}), 1, 4, rectWidth, st, s);
        for (QPoint p : d.in)
            EXPECT_EQ(frame.pixel(150 + p.x(), 250 + p.y()), green) << d.size << " " << p.x() << "," << p.y();
        for (QPoint p : d.out)
            EXPECT_NE(frame.pixel(150 + p.x(), 250 + p.y()), green) << d.size << " " << p.x() << "," << p.y();
    }
    // Progress bar (4,48)-(r+5,52), r = i / n x full length.
    for (int i : {0, 1, 3}) {
        QImage frame = base;
        DrawFrame(frame, Record({{0, green, 40}}), i, 4, rectWidth, st, s);
        // For example, at i = 0, r = 0, so the bar's last yellow pixel is at x = 4 and x = 5 is
        // not yellow.
        const int r = int(std::nearbyint(double(i) / 4 * rectWidth));
        EXPECT_EQ(frame.pixel(4 + r, 50), qRgb(255, 255, 0)) << i;
        EXPECT_NE(frame.pixel(5 + r, 50), qRgb(255, 255, 0)) << i;
        // Rows 47 and 52 are just outside the bar, whose rows run from 48 to 51.
        EXPECT_NE(frame.pixel(4, 47), qRgb(255, 255, 0));
        EXPECT_NE(frame.pixel(4, 52), qRgb(255, 255, 0));
    }
    // The clock text: white pixels inside the box, only there.
    QImage frame = base;
    // An empty record draws no dots, so any white pixels in the box can only come from the clock
    // text.
    DrawFrame(frame, Record({}), 0, 1, rectWidth, st, s);
    int white = 0;
    // The scan starts 4 pixels inside the box's left edge and covers rows 24 to 43.
    for (int y = 24; y < 44; ++y)
        for (int x = 8; x < rectWidth + 4; ++x)
            white += frame.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 50);
}

// Checks that the encoder stores only each frame's changed rectangle and maps colours into one
// global Netscape table. It also checks the per-frame delays, the looping flag and the comment,
// all read back through DecodeAnime.
TEST(AnimeEncoder, ChangedRectanglesPaletteDelaysAndExtensionsReadBack)
{
    QTemporaryDir dir;
    // The encoder's size is fixed at construction, and every frame must match it.
    TAnimeEncoder enc(64, 40);
    enc.SetComment(QStringLiteral("Created by Seismora"));
    std::vector<QImage> frames;
    QImage img(64, 40, QImage::Format_RGB32);
    img.fill(qRgb(12, 100, 240));
    frames.push_back(img);
    // Frame 1 differs from frame 0 only in a 3x2 red block. Frame 3 adds a 4x2 block in the
    // bottom-right corner.
    QPainter(&img).fillRect(10, 5, 3, 2, qRgb(250, 10, 10));
    frames.push_back(img);
    frames.push_back(img); // unchanged
    QPainter(&img).fillRect(60, 38, 4, 2, qRgb(130, 130, 20));
    frames.push_back(img);
    const int delays[] = {10, 10, 10, 200};
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(enc.AddFrame(frames[i], delays[i]));
    // A 10x10 frame does not match 64x40 and is refused. After that refusal, Finish also fails,
    // which is why a fresh encoder is built below.
    EXPECT_FALSE(enc.AddFrame(QImage(10, 10, QImage::Format_RGB32), 10));
    EXPECT_FALSE(enc.Finish());

    TAnimeEncoder good(64, 40);
    good.SetComment(QStringLiteral("Created by Seismora"));
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(good.AddFrame(frames[i], delays[i]));
    ASSERT_TRUE(good.Finish());
    const QString file = dir.filePath(QStringLiteral("e.gif"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good.Bytes());
    f.close();
    const TDecodedAnime d = DecodeAnime(file);
    ASSERT_TRUE(d.Ok);
    EXPECT_TRUE(d.Loops);
    EXPECT_EQ(d.Comment, "Created by Seismora");
    EXPECT_FALSE(d.LocalTables);
    EXPECT_EQ(d.Delays, (std::vector<int>{10, 10, 10, 200}));
    // The stored rectangle sizes are: the whole first frame, the 3x2 block, a single pixel for the
    // unchanged frame, and the 4x2 block.
    EXPECT_EQ(d.Rects, (std::vector<int>{64 * 40, 3 * 2, 1, 4 * 2}));
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x) {
                const int index = d.Screens[i][std::size_t(y * 64 + x)];
                // Every index must lie within the 216 colours of the Netscape palette.
                ASSERT_LT(index, 216);
                // Each pixel is compared with its source pixel after rounding both to the palette.
                ASSERT_EQ(d.Table[std::size_t(index)], NetscapeColor(NetscapeIndex(frames[i].pixel(x, y)))) << i;
            }
    // The table holds colours of the Netscape palette only.
    for (QRgb c : d.Table)
        EXPECT_EQ(NetscapeColor(NetscapeIndex(c)), c);
}

// Frames that exercise every path of the coder, read back by giflib pixel for pixel: dots
// over a few colours (free pixels inside the changed rectangle), colours the first frame
// lacks (wider codes), noise of all 216 colours (the table fills and is cleared), a frame
// back to an earlier one.
TEST(AnimeEncoder, EveryFrameReadsBackExactlyWhateverItsCodeSize)
{
    // Encodes a varied sequence of 15 frames, checks every pixel on read-back, then checks that
    // the GIF codec reproduces the file exactly.
    QTemporaryDir dir;
    const int w = 200, h = 120;
    std::vector<QImage> frames;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(0, 51, 153));
    QPainter(&img).fillRect(20, 20, 80, 60, qRgb(0, 102, 0));
    // A fixed-seed linear congruential generator makes the noise the same on every run.
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits avoids the generator's short low-bit cycles.
        return (seed >> 8) % n;
    };
    frames.push_back(img);
    for (int f = 0; f < 12; ++f) {
        QPainter p(&img);
        for (int d = 0; d < 15; ++d) {
            // The first six steps use only yellow and green. Yellow is absent from frame 0. Later
            // steps use any of the 216 palette colours.
            const QRgb c = f < 6 ? (d % 2 ? qRgb(255, 255, 0) : qRgb(0, 102, 0)) : NetscapeColor(int(rnd(216)));
            p.fillRect(int(rnd(w - 5)), int(rnd(h - 5)), 5, 5, c);
        }
        p.end();
        frames.push_back(img);
    }
    // The picture before the full-noise frame is kept so that the last frame can return to it.
    const QImage before = img;
    // Every pixel gets a random palette colour, so the changed rectangle is the whole picture.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, NetscapeColor(int(rnd(216))));
    frames.push_back(img);
    frames.push_back(before);

    TAnimeEncoder enc(w, h);
    for (const QImage& f : frames)
        ASSERT_TRUE(enc.AddFrame(f, 10));
    ASSERT_TRUE(enc.Finish());
    const QString file = dir.filePath(QStringLiteral("x.gif"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(enc.Bytes());
    out.close();
    const TDecodedAnime d = DecodeAnime(file);
    ASSERT_TRUE(d.Ok);
    ASSERT_EQ(d.Screens.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(d.Table[std::size_t(d.Screens[i][std::size_t(y * w + x)])], NetscapeColor(NetscapeIndex(frames[i].pixel(x, y))))
                    << "frame " << i << " at " << x << "," << y;
    // The codec keeps it byte for byte.
    TGifAnalyze codec;
    // The analyzer reads the encoder's file and writes it out again. The copy must equal the
    // encoder's bytes exactly.
    ASSERT_TRUE(codec.LoadData(file)) << codec.Error().toStdString();
    const QString again = dir.filePath(QStringLiteral("y.gif"));
    ASSERT_TRUE(codec.SaveData(again));
    QFile a(again);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), enc.Bytes());
}

// Whole jobs against the monitor stand-in.
class AnimeJob : public AnimeStandInFixture {
protected:
    // A scratch folder per test for the outputs. It is removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(AnimeJob, SpanFromTheStandInEndsInALoopingAnimationOfItsSeconds)
{
    TAnimeSettings s;
    s.NREnabled = false;
    s.SetKind(QStringLiteral("jma_s"));
    const TDateTime start = At("2025/10/05 00:21:20"), end = At("2025/10/05 00:21:29");
    // With noise reduction off, the ten seconds from 00:21:20 to 00:21:29 are all frame seconds.
    const TAnimePlan plan = PlanAnime(start, end, 0, s, false);
    const QString file = dir.filePath(QStringLiteral("20251005002120.gif"));
    TAnimeControl job(plan, s, stations, Source(), file, nullptr, nullptr);
    std::vector<std::string> stages;
    // The callback is called with progress counts. Only the completion of each stage is recorded,
    // so each stage name is recorded once, in order.
    const TAnimeResult r = job.Run([&](TAnimeStage st, int done, int of) {
        if (done == of)
            stages.push_back(StageName(st));
    });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Frames, 10);
    // The reported byte count equals the size of the file on disk.
    EXPECT_EQ(r.Bytes, QFileInfo(file).size());
    EXPECT_EQ(stages, (std::vector<std::string>{"download", "frames", "encode"}));
    // A text file with the same base name as the GIF is written beside it.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("20251005002120.txt"))));

    const TDecodedAnime d = DecodeAnime(file);
    ASSERT_TRUE(d.Ok);
    EXPECT_EQ(d.Width, 640);
    EXPECT_EQ(d.Height, 400);
    EXPECT_TRUE(d.Loops);
    EXPECT_EQ(d.Comment, "Created by Seismora");
    // Every frame waits 10, except the last, which waits 200.
    EXPECT_EQ(d.Delays, (std::vector<int>{10, 10, 10, 10, 10, 10, 10, 10, 10, 200}));
    // Later frames store only what changed.
    EXPECT_LT(d.Rects.back(), 640 * 400 / 2);

    // Isolated stations the picture shows with a reading appear in the last frame in their
    // colour reduced to the palette.
    const TDateTime last = end;
    const TKmoniModel& model = server->Model();
    int checked = 0;
    for (int j = 0; j < model.StationCount() && checked < 20; ++j) {
        const ::TKyoshinRec& a = model.Station(j);
        const uint8_t scale = model.StationScale(j, TKyoshinKind::jma_s, last);
        // Skipped stations: those without a reading (scale above 99), southern ones (drawn shifted
        // into the inset), and those above row 60, where the clock box and progress bar cover the
        // map.
        if (scale > 99 || a.LonLat.Lat.ToDouble() < kSouthLatitude || a.OrgSpot.Y < 60)
            continue;
        // A station is skipped if any other station lies within 4 pixels on both axes, because
        // their dots could overlap at its pixel.
        bool alone = true;
        for (const anime::TKyoshinRec& b : stations)
            if ((b.X != a.OrgSpot.X || b.Y != a.OrgSpot.Y) && std::abs(b.X - a.OrgSpot.X) <= 4 && std::abs(b.Y - a.OrgSpot.Y) <= 4)
                alone = false;
        if (!alone)
            continue;
        // Index into the last decoded screen at the station's original pixel, row-major with a
        // width of 640.
        const int index = d.Screens.back()[std::size_t(a.OrgSpot.Y * 640 + a.OrgSpot.X)];
        EXPECT_EQ(d.Table[std::size_t(index)], NetscapeColor(NetscapeIndex(TScalePalette::GetColor(scale))))
            << "station " << j;
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// SampleFrames(total, limit) returns the indexes to keep.
TEST(AnimePost, SampledFramesSpreadEvenlyKeepingFirstAndLast)
{
    // When the total fits the limit, every index is kept.
    EXPECT_EQ(SampleFrames(3, 350), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SampleFrames(5, 3), (std::vector<int>{0, 2, 4}));
    // With 10 frames and a limit of 4, the step is 3: 0, 3, 6 and 9.
    EXPECT_EQ(SampleFrames(10, 4), (std::vector<int>{0, 3, 6, 9}));
    const std::vector<int> big = SampleFrames(481, 350);
    ASSERT_EQ(big.size(), 350u);
    EXPECT_EQ(big.front(), 0);
    EXPECT_EQ(big.back(), 480);
    // For 481 frames, the picks must strictly increase and never skip more than one frame between
    // neighbours.
    EXPECT_TRUE(std::adjacent_find(big.begin(), big.end(), [](int a, int b) { return b <= a || b - a > 2; }) == big.end());
}

// A seven-second span with PostMaxFrames 3 keeps all frames in the main file and writes a second
// file of three sampled frames.
TEST_F(AnimeJob, ASpanLongerThanAPostTakesKeepsEverySecondAndWritesASampledCopy)
{
    TAnimeSettings s;
    s.NREnabled = false;
    s.PostMaxFrames = 3;
    const TDateTime start = At("2025/10/05 00:21:20");
    const QString file = dir.filePath(QStringLiteral("long.gif"));
    // AddSec(6, start) makes the span inclusive of 7 seconds.
    TAnimeControl job(PlanAnime(start, AddSec(6, start), 0, s, false), s, stations, Source(), file, nullptr, nullptr);
    const TAnimeResult r = job.Run({});
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Frames, 7);
    // The sampled copy's name inserts ".post" before the extension of the main file.
    EXPECT_EQ(r.PostFile, dir.filePath(QStringLiteral("long.post.gif")));
    EXPECT_EQ(r.PostFrames, 3);
    const TDecodedAnime all = DecodeAnime(file), post = DecodeAnime(r.PostFile);
    ASSERT_EQ(post.Screens.size(), 3u);
    // The sampled copy keeps the long delay on its last frame only.
    EXPECT_EQ(post.Delays, (std::vector<int>{10, 10, 200}));
    // The copy's second and third frames match the main file's frames 3 and 6, as SampleFrames(7,
    // 3) picks.
    EXPECT_EQ(post.Colors(1), all.Colors(3)); // frames 0, 3, 6
    EXPECT_EQ(post.Colors(2), all.Colors(6));
    EXPECT_EQ(r.PostBytes, QFileInfo(r.PostFile).size());
}

// Covers the threaded path: a normal finish, a finish with every picture missing, cancellation,
// and the watchdog. Each must post exactly one JobFinished with 1 for success or 0 otherwise.
TEST_F(AnimeJob, DoNowComposesOnAWorkerAndPostsTheEndToTheMainWindowOnce)
{
    // Records the WParam of each JobFinished message posted to it and passes all other events on.
    class TReceiver : public QObject {
    public:
        std::vector<int64_t> finished;
        bool event(QEvent* e) override
        {
            if (const TMessageEvent* m = TMessageEvent::From(e); m && m->Msg() == LoopettaMsg::JobFinished) {
                finished.push_back(m->WParam());
                return true;
            }
            return QObject::event(e);
        }
    } receiver;
    // Spins a nested event loop that checks every 10 ms for a recorded finish. It gives up after
    // 20 s so a hung job fails the test instead of blocking it.
    auto waitFinished = [&] {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!receiver.finished.empty())
                loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    TAnimeSettings s;
    s.NRLength = 5;
    const TDateTime start = At("2025/10/05 00:21:20");
    TAnimeControl job(PlanAnime(start, AddSec(2, start), 0, s, false), s, stations, Source(),
                      dir.filePath(QStringLiteral("a.gif")), nullptr, &receiver);
    ASSERT_TRUE(job.IsValid());
    // DoNow returns at once. The work runs on a worker, and the finish arrives only through the
    // posted event.
    job.DoNow();
    waitFinished();
    // Exactly one finish, with 1 for success.
    ASSERT_EQ(receiver.finished, (std::vector<int64_t>{1}));
    EXPECT_TRUE(job.Progress().KyoshinDone);
    EXPECT_EQ(DecodeAnime(dir.filePath(QStringLiteral("a.gif"))).Screens.size(), 3u);

    // Every picture missing: the threads give up and the job ends with 0.
    receiver.finished.clear();
    server->SetFault(TKmoniFault::NotFound);
    TAnimeControl failing(PlanAnime(start, AddSec(2, start), 0, s, false), s, stations, Source(),
                          dir.filePath(QStringLiteral("b.gif")), nullptr, &receiver);
    failing.DoNow();
    waitFinished();
    EXPECT_EQ(receiver.finished, (std::vector<int64_t>{0}));
    // A failed job leaves no output file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("b.gif"))));

    // Canceled while every answer is held back: the downloads stop and the job ends with 0.
    receiver.finished.clear();
    server->SetFault(TKmoniFault::Slow);
    TAnimeControl canceled(PlanAnime(start, AddSec(2, start), 0, s, false), s, stations, Source(),
                           dir.filePath(QStringLiteral("c.gif")), nullptr, &receiver);
    canceled.DoNow();
    // Cancel is called right after DoNow, while the slow server is still holding every answer.
    canceled.Cancel();
    const auto began = std::chrono::steady_clock::now();
    waitFinished();
    EXPECT_EQ(receiver.finished, (std::vector<int64_t>{0}));
    // The job must end within 3 s, so cancellation does not wait for the held-back answers.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("c.gif"))));

    // Still held back 11 whole minutes after the job's creation: the watchdog ends it with 0
    // at once; the stopped worker posts nothing more.
    receiver.finished.clear();
    // A fixed creation time, so the watchdog is driven only by the times passed to Tick.
    const TDateTime created = At("2025/10/05 00:30:00");
    {
        TAnimeControl stuck(PlanAnime(start, AddSec(2, start), 0, s, false), s, stations, Source(),
                            dir.filePath(QStringLiteral("d.gif")), nullptr, &receiver);
        // The watchdog measures from this active time.
        stuck.SetActiveTime(created);
        // A tick past the limit before DoNow posts nothing, because the job has not started.
        stuck.Tick(AddSec(11 * 60, created)); // not started yet
        stuck.DoNow();
        // At 10 minutes 59 seconds after creation the job is still allowed to run.
        stuck.Tick(AddSec(10 * 60 + 59, created));
        // sendPostedEvents delivers anything already posted to the receiver, without waiting.
        QCoreApplication::sendPostedEvents(&receiver);
        EXPECT_TRUE(receiver.finished.empty());
        // At exactly 11 minutes the watchdog ends the job with 0.
        stuck.Tick(AddSec(11 * 60, created));
        QCoreApplication::sendPostedEvents(&receiver);
        EXPECT_EQ(receiver.finished, (std::vector<int64_t>{0}));
        // A later tick must not post a second finish.
        stuck.Tick(AddSec(12 * 60, created));
    }
    // After the job is destroyed at the end of the scope, any late post from its worker would show
    // up here. None must appear.
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.finished, (std::vector<int64_t>{0}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("d.gif"))));
}

// The outcome of one run of the make command: the exit code, the non-empty standard output lines,
// and standard error.
struct TMakeRun {
    int status = -1;
    QList<QByteArray> lines;
    QByteArray err;
};

// Runs the built loopetta binary with the make command and the given arguments, in an environment
// whose home folder is the test's scratch folder.
TMakeRun RunMake(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process reads its home folder from SEISMORA_HOME, and its Qt platform is set to
    // offscreen so no display is needed.
    env.insert(QStringLiteral("SEISMORA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(testsupport::BinDir() + QStringLiteral("/loopetta"), QStringList{QStringLiteral("make")} + args);
    p.waitForFinished(60000);
    TMakeRun r;
    // A crash or a timeout is reported as status -1, which is distinct from every exit code the
    // tests expect.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = p.readAllStandardOutput().split('\n');
    // Splitting on newline leaves an empty last piece. Removing empties keeps lines.last() as the
    // final result line.
    r.lines.removeAll(QByteArray());
    r.err = p.readAllStandardError();
    return r;
}

// The make command writes one JSON progress line per step and a final JSON result line. For each
// bad input, and when the server is down, it exits with 2 and a message on standard error.
TEST_F(AnimeJob, MakeCommandPrintsItsProgressLinesAndRefusesBadInput)
{
    const QString ini = dir.filePath(QStringLiteral("Kyoshin.ini"));
    ASSERT_TRUE(server->WriteKyoshinIni(ini));
    const QString out = dir.filePath(QStringLiteral("m.gif"));
    const TMakeRun ok = RunMake({"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:24", "--sites", ini,
                                 "--kind", "acmap_s", "--out", out},
                                dir.path());
    ASSERT_EQ(ok.status, 0) << ok.err.toStdString();
    const QRegularExpression progress(QString::fromLatin1(R"re(^\{"stage": "(download|noise|frames|encode)", "done": (\d+), "of": (\d+)\}$)re"));
    // Every line except the last must be a progress line, with a stage of download, noise, frames
    // or encode.
    for (int i = 0; i + 1 < ok.lines.size(); ++i)
        EXPECT_TRUE(progress.match(QString::fromUtf8(ok.lines[i])).hasMatch()) << ok.lines[i].toStdString();
    // 185 downloads are the 180 noise seconds plus the 5 frame seconds from 00:21:20 to 00:21:24.
    EXPECT_TRUE(ok.lines.contains(R"({"stage": "download", "done": 185, "of": 185})"));
    EXPECT_TRUE(ok.lines.contains(R"({"stage": "noise", "done": 180, "of": 180})"));
    EXPECT_TRUE(ok.lines.contains(R"({"stage": "frames", "done": 5, "of": 5})"));
    // The final line reports the output path, 5 frames, the byte count and the elapsed seconds.
    const QRegularExpression final(QString::fromLatin1(R"re(^\{"file": "(.*)", "frames": 5, "bytes": (\d+), "seconds": [\d.]+\}$)re"));
    const auto m = final.match(QString::fromUtf8(ok.lines.last()));
    ASSERT_TRUE(m.hasMatch()) << ok.lines.last().toStdString();
    EXPECT_EQ(m.captured(1), out);
    EXPECT_EQ(m.captured(2).toLongLong(), QFileInfo(out).size());
    EXPECT_EQ(DecodeAnime(out).Screens.size(), 5u);

    struct Bad {
        QStringList args;
        const char* error;
    };
    // Each bad input is paired with a piece of text that standard error must contain.
    const Bad bad[] = {
        {{"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:19", "--sites", ini, "--out", out}, "ends before"},
        {{"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:29:21", "--sites", ini, "--out", out}, "longer than 480"},
        {{"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:30", "--sites", dir.filePath("none.ini"), "--out", out}, "no site"},
        {{"--from", "2025/13/05 00:21:20", "--to", "2025/10/05 00:21:30", "--out", out}, "not a date"},
        {{"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:30", "--kind", "xyz", "--out", out}, "unknown picture kind"},
        {{"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:30", "--pictures", dir.filePath("nope"), "--out", out}, "no folder"},
    };
    // Every refusal uses exit code 2.
    for (const Bad& b : bad) {
        const TMakeRun r = RunMake(b.args, dir.path());
        EXPECT_EQ(r.status, 2) << b.error;
        EXPECT_TRUE(r.err.contains(b.error)) << r.err.toStdString();
    }
    server->SetFault(TKmoniFault::Down);
    const TMakeRun down = RunMake({"--from", "2025/10/05 00:21:20", "--to", "2025/10/05 00:21:24", "--sites", ini, "--out", out}, dir.path());
    EXPECT_EQ(down.status, 2);
    EXPECT_TRUE(down.err.contains("cannot reach")) << down.err.toStdString();
}

// Builds the animation from a local folder of pictures instead of the server. Pictures may be
// stored directly in the folder or in a subfolder per day.
TEST_F(AnimeJob, MakeCommandFromAFolderOfPictures)
{
    const QString folder = dir.filePath(QStringLiteral("pics"));
    QDir().mkpath(folder + QStringLiteral("/20251005"));
    const TDateTime start = At("2025/10/05 00:21:30");
    for (int i = 0; i < 3; ++i) {
        const TDateTime t = AddSec(i, start);
        const QString name = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t) + QStringLiteral(".jma_s.gif");
        // The first picture goes in the folder itself, and the next two go in the 20251005
        // subfolder, so both layouts are exercised.
        QFile f((i == 0 ? folder : folder + QStringLiteral("/20251005")) + QLatin1Char('/') + name); // flat or by day
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(server->Model().Picture(TKyoshinKind::jma_s, t));
    }
    const QString out = dir.filePath(QStringLiteral("p.gif"));
    // Only three frame seconds are supplied. No pictures exist for the noise window before
    // 00:21:30.
    const TMakeRun r = RunMake({"--from", "2025/10/05 00:21:30", "--to", "2025/10/05 00:21:32", "--pictures", folder,
                                "--kind", "jma_s", "--out", out},
                               dir.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The noise window's pictures are missing from the folder: those seconds are left out.
    EXPECT_TRUE(r.lines.last().contains(R"("frames": 3)")) << r.lines.last().toStdString();
    // All three frame seconds are encoded, even though the noise window is missing.
    EXPECT_EQ(DecodeAnime(out).Screens.size(), 3u);
}

} // namespace
