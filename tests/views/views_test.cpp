// The prefecture map's projection, station choice and label positions; the detail map's view
// and dots; the time slider's slots, rows, positions, markers and rewind offset.

#include "support/test_support.h"

#include "core/globals.h"
#include "monitor/scale_palette.h"
#include "views/detail_map.h"
#include "views/pref_map.h"
#include "views/time_slider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TKyoshinRec Station(int index, const QString& name, int prefCode, double lon, double lat)
{
    TKyoshinRec r;
    r.Index = index;
    r.Name = name;
    r.PrefCode = prefCode;
    r.LonLat = {Currency::FromDouble(lon), Currency::FromDouble(lat)};
    return r;
}

TKyoshinList ShippedStations()
{
    TKyoshinListQueue pool;
    const TKyoshinListSet set = PrepareKyoshinQueue2(TPos{480, 485}, pool);
    if (!set.Loaded)
        throw std::runtime_error("no station list");
    return *pool.Pop();
}

// A map folder with one map: Code, centre, zoom and a plain picture of w x h.
QString MakeMap(const QTemporaryDir& dir, const QString& sub, int code, double cx, double cy, double zoom, int w, int h,
                const QByteArray& spotList = {})
{
    const QString folder = dir.filePath(sub);
    QDir().mkpath(folder);
    QImage picture(w, h, QImage::Format_ARGB32);
    picture.fill(QColor(0xF7, 0xF4, 0xEC));
    picture.save(folder + QStringLiteral("/map.png"), "PNG");
    QFile ini(folder + QStringLiteral("/PrefMap.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[PrefMap]\r\nName=県\r\nCode=%1\r\nMapCenterX=%2\r\nMapCenterY=%3\r\nMapZoom=%4\r\nMap=map.png\r\n")
                  .arg(code).arg(cx).arg(cy).arg(zoom).toUtf8()
              + spotList);
    return folder;
}

} // namespace

// ---- prefecture map -----------------------------------------------------------------------

TEST(PrefMap, ProjectionOnTheShippedMaps)
{
    // Station pixels on generated maps, worked out from the formula with the values each
    // PrefMap.ini holds: x = Trunc((lon - CX) * Z * 0.709505 + W/2),
    // y = Trunc((M(lat) - M(CY)) * Z * -40.743664 + H/2).
    // A copy: the maps store their label positions when they close.
    QTemporaryDir dir;
    const QString maps = testsupport::CopyTree(ShippedDataPath(QStringLiteral("PrefMaps")), dir.filePath(QStringLiteral("PrefMaps")));
    const auto index = ReadPrefMapIndex(maps);
    ASSERT_EQ(index.size(), 53u);
    EXPECT_EQ(index[16].Name, u"Tokyo"); // the default selection
    const TKyoshinList stations = ShippedStations();
    const auto M = [](double lat) { return std::asinh(std::tan(lat * 0.0174532925)); };
    struct Case {
        const char* folder;
        int code;
        int minStations;
    } cases[] = {{"Tokyo", 35, 10}, {"Miyagi", 22, 30}, {"Hokkaido", 1, 100}, {"HokkaidoEast", 13, 20},
                 {"Kagoshima", 77, 20}, {"Kagoshima2", 77, 5}, {"Okinawa", 80, 5}, {"TokyoIslands", 91, 3}};
    // Each map read from a copy: the work writes its label positions back into the map's
    // PrefMap.ini, which must not rewrite the shipped file.
    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString from = QDir(maps).filePath(QString::fromLatin1(c.folder));
        const QString to = copies.filePath(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkpath(to));
        for (const QString& f : QDir(from).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from + u'/' + f, to + u'/' + f)) << f.toStdString();
        TPrefMapWork work;
        ASSERT_TRUE(work.ChangeMap(to, stations));
        EXPECT_EQ(work.Code(), c.code);
        EXPECT_GE(int(work.Spots().size()), c.minStations);
        const TPrefProjection& p = work.Projection();
        for (const TSpotRec& s : work.Spots()) {
            const TKyoshinRec& r = *std::find_if(stations.begin(), stations.end(), [&](const TKyoshinRec& k) { return k.Index == s.Index; });
            const double lon = std::round(r.LonLat.Lng.ToDouble() * 10000) / 10000, lat = std::round(r.LonLat.Lat.ToDouble() * 10000) / 10000;
            EXPECT_EQ(s.X, int(std::trunc((lon - p.CenterX) * p.Zoom * 0.709505 + p.Width / 2.0))) << r.Name.toStdString();
            EXPECT_EQ(s.Y, int(std::trunc((M(lat) - M(p.CenterY)) * p.Zoom * -40.743664 + p.Height / 2.0))) << r.Name.toStdString();
            // Every station of the map lies on its picture.
            EXPECT_TRUE(s.X >= 0 && s.X < p.Width && s.Y >= 0 && s.Y < p.Height) << r.Name.toStdString();
        }
    }
}

TEST(PrefMap, StationsChosenByCodeAndLatitude)
{
    QTemporaryDir dir;
    const TKyoshinList stations{
        Station(0, QStringLiteral("北海道/A"), 12, 142.0, 43.0), Station(1, QStringLiteral("東京都/B"), 35, 139.5, 35.41),
        Station(2, QStringLiteral("東京都/C"), 35, 139.5, 35.42), Station(3, QStringLiteral("鹿児島県/D"), 77, 130.5, 30.95),
        Station(4, QStringLiteral("鹿児島県/E"), 77, 130.5, 30.94), Station(5, QStringLiteral("鹿児島県/F"), 77, 130.5, 30.93),
        Station(6, QStringLiteral("東京都/八丈島/三根"), 91, 139.8, 33.1), Station(7, QStringLiteral("県/烏海"), 24, 140.0, 38.5),
    };
    const auto shown = [&](const QString& sub, int code, double cx, double cy) {
        TPrefMapWork work;
        EXPECT_TRUE(work.ChangeMap(MakeMap(dir, sub, code, cx, cy, 50, 400, 400), stations));
        std::vector<int> out;
        for (const TSpotRec& s : work.Spots())
            out.push_back(s.Index);
        return std::make_pair(out, work.Spots());
    };
    EXPECT_EQ(shown(QStringLiteral("all"), 1, 142, 43).first, std::vector<int>{0});
    EXPECT_EQ(shown(QStringLiteral("r12"), 12, 142, 43).first, std::vector<int>{0});
    EXPECT_TRUE(shown(QStringLiteral("r13"), 13, 142, 43).first.empty());
    EXPECT_EQ(shown(QStringLiteral("tokyo"), 35, 139.5, 35.4).first, std::vector<int>{2});
    EXPECT_EQ(shown(QStringLiteral("Kagoshima2"), 77, 130.5, 30.9).first, (std::vector<int>{4, 5}));
    EXPECT_EQ(shown(QStringLiteral("kagoshima"), 77, 130.5, 30.9).first, (std::vector<int>{3, 4}));
    const auto islands = shown(QStringLiteral("islands"), 91, 139.8, 33.1).second;
    ASSERT_EQ(islands.size(), 1u);
    EXPECT_EQ(islands[0].name, u"八丈島,三根");
    const auto yamagata = shown(QStringLiteral("yamagata"), 24, 140, 38.5).second;
    ASSERT_EQ(yamagata.size(), 1u);
    EXPECT_EQ(yamagata[0].name, u"鳥海");
    // A station left of the picture is dropped.
    EXPECT_TRUE(shown(QStringLiteral("east"), 35, 150, 35.5).first.empty());
}

TEST(PrefMap, LabelPositionsStoredReadAndMoved)
{
    QTemporaryDir dir;
    const TKyoshinList stations{Station(0, QStringLiteral("県/A"), 40, 136.0, 36.0)};
    // Where the station lands on a 400 x 400 map centred on it: (200, 200).
    const QByteArray spots = "[SpotList]\r\nSpotCount=2\r\nSpot000=000100013\r\nSpot001=020002003\r\n";
    TPrefMapWork work;
    const QString folder = MakeMap(dir, QStringLiteral("m"), 40, 136.0, 36.0, 50, 400, 400, spots);
    ASSERT_TRUE(work.ChangeMap(folder, stations));
    ASSERT_EQ(work.Spots().size(), 1u);
    const TSpotRec s = work.Spots()[0];
    EXPECT_EQ(s.X, 200);
    EXPECT_EQ(s.Y, 200);
    EXPECT_EQ(s.LabelPos, lpLeft);
    EXPECT_EQ(s.LabelX, 200 - work.LabelWidth() - 8);
    EXPECT_EQ(s.LabelY, 200 - work.LabelHeight() / 2);

    EXPECT_EQ(work.GetLabelPos(205, 195), lpLeft);
    EXPECT_EQ(work.GetLabelPos(206, 200), lpNone); // more than 5 pixels away
    EXPECT_FALSE(work.SetLabelPos(190, 200, lpTop));
    ASSERT_TRUE(work.SetLabelPos(201, 199, lpTop));
    EXPECT_EQ(work.Spots()[0].LabelY, 200 - work.LabelHeight() - 8);
    work.StoreLabelPositions();
    const QByteArray written = ReadFile(folder + QStringLiteral("/PrefMap.ini"));
    EXPECT_NE(written.indexOf("SpotCount=1"), -1) << written.toStdString();
    EXPECT_NE(written.indexOf("Spot000=020002005"), -1) << written.toStdString();

    // A matching value that ends in a letter gives the default position.
    TPrefMapWork other;
    ASSERT_TRUE(other.ChangeMap(MakeMap(dir, QStringLiteral("n"), 40, 136.0, 36.0, 50, 400, 400, "[SpotList]\r\nSpotCount=1\r\nSpot000=02000200x\r\n"), stations));
    EXPECT_EQ(other.Spots()[0].LabelPos, lpRightBottom);
}

TEST(PrefMap, ValuesDotsAndEstimatesFollowTheLists)
{
    QTemporaryDir dir;
    const TKyoshinList stations{Station(0, QStringLiteral("県/A"), 40, 136.0, 36.0), Station(1, QStringLiteral("県/B"), 40, 136.2, 36.0)};
    TPrefMapWork work;
    ASSERT_TRUE(work.ChangeMap(MakeMap(dir, QStringLiteral("m"), 40, 136.1, 36.0, 500, 400, 400), stations));
    const QImage empty = work.Draw().copy();

    TKyoshinList acc = stations, shindo = stations, est = stations;
    for (auto* l : {&acc, &shindo, &est})
        for (TKyoshinRec& r : *l)
            r.Time = 46000.5;
    for (TKyoshinRec& r : acc)
        r.Kind = acmap_s;
    acc[0].Scale = 40;
    acc[0].NRScale = 40;
    acc[1].Scale = 255; // no reading: no dot, no values, even with a known intensity
    for (TKyoshinRec& r : shindo) {
        r.Kind = jma_s_B;
        r.Scale = 25;
        r.Color = qRgb(0, 0, 255);
    }
    for (TKyoshinRec& r : est) {
        r.Kind = estShindo;
        r.Scale = 50;
        r.Color = qRgb(255, 0, 0);
    }
    work.Execute(acc, true);
    work.Execute(shindo, true);
    work.Execute(est, true);
    const TSpotRec a = work.Spots()[0], b = work.Spots()[1];
    EXPECT_EQ(a.Scale, 40);
    EXPECT_EQ(a.Color, TColorToQRgb(ScaleColorTable[40]));
    EXPECT_EQ(a.ShindoScale, 25);
    EXPECT_EQ(a.EstShindoScale, 50);
    EXPECT_EQ(b.Scale, 255);
    const QImage& picture = work.Draw();
    EXPECT_EQ(picture.pixel(a.X, a.Y), TColorToQRgb(ScaleColorTable[40]));
    EXPECT_EQ(picture.pixel(b.X, b.Y), empty.pixel(b.X, b.Y));
    // The bars of A's label: the intensity colour and, during the warning, the estimate's.
    const auto hasColour = [&](QRgb colour) {
        for (int y = a.LabelY; y < a.LabelY + work.LabelHeight(); ++y)
            for (int x = a.LabelX; x < a.LabelX + work.LabelWidth(); ++x)
                if (picture.pixel(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasColour(qRgb(0, 0, 255)));
    EXPECT_TRUE(hasColour(qRgb(255, 0, 0)));
    EXPECT_EQ(work.KyoshinTime(), 46000.5);

    // The early-warning mode ends: every estimate is cleared at the next list.
    work.Execute(acc, false);
    EXPECT_EQ(work.Spots()[0].EstShindoScale, 255);
    EXPECT_EQ(work.Spots()[0].EstShindoColor, 0xFFFFFFFFu);
}

// ---- detail map ---------------------------------------------------------------------------

TEST(DetailMap, ViewLimitsMovesAndPrefectureSnap)
{
    auto background = std::make_shared<const QImage>(QImage(1920, 1940, QImage::Format_ARGB32));
    TDetailMapWork work(background, {428, 10});
    for (int i = 0; i < 4; ++i)
        work.Move(1, 0);
    EXPECT_EQ(work.OrgPos().X, 430);
    EXPECT_EQ(work.DispPos().X, 1720);
    work.SetOrgPos({-5, 999});
    EXPECT_EQ(work.OrgPos().X, 0);
    EXPECT_EQ(work.OrgPos().Y, 435);

    const std::vector<TPrefCenter> centres{{1, QStringLiteral("a"), {100, 100}}, {2, QStringLiteral("b"), {120, 100}}, {3, QStringLiteral("c"), {80, 100}}};
    EXPECT_FALSE(work.SnapToPrefecture(centres, 700, 0));
    EXPECT_FALSE(work.SnapToPrefecture(centres, 0, -300));
    EXPECT_EQ(work.OrgPos().Y, 435); // unchanged
    ASSERT_TRUE(work.SnapToPrefecture(centres, 90, 100)); // 10 from a and c: the first wins
    EXPECT_EQ(work.OrgPos().X, 100);
    ASSERT_TRUE(work.SnapToPrefecture(centres, -299, -299));
    EXPECT_EQ(work.OrgPos().X, 80);
    ASSERT_TRUE(work.SnapToPrefecture({}, 0, 0)); // no rows: the default point
    EXPECT_EQ(work.OrgPos().X, 282);
    EXPECT_EQ(work.OrgPos().Y, 215);
    EXPECT_EQ(DefaultRegList().size(), 6u);
}

TEST(DetailMap, DotsOfTheStationsInView)
{
    QImage map(1920, 1940, QImage::Format_ARGB32);
    map.fill(Qt::white);
    TDetailMapWork work(std::make_shared<const QImage>(map), {100, 100});
    const auto rec = [](int index, int x, int y, uint8_t scale) {
        TKyoshinRec r;
        r.Index = index;
        r.Name = QStringLiteral("県/S%1").arg(index);
        r.Kind = acmap_s;
        r.DispSpot = {x, y};
        r.DispSpot4 = {4 * x + 1, 4 * y + 2};
        r.Scale = scale;
        r.NRScale = scale;
        r.Color = qRgb(10 + index, 20, 30);
        return r;
    };
    // Table: position in main-map pixels, scale, drawn in the normal view, in the large view.
    struct Case {
        int x, y;
        uint8_t scale;
        bool normal, large;
    } cases[] = {
        {100, 100, 30, true, false}, {149, 149, 30, true, false}, {150, 120, 30, false, false}, {120, 150, 30, false, false},
        {113, 113, 30, true, true},  {137, 137, 30, true, true},  {140, 120, 30, true, false}, {111, 120, 30, true, false},
        {125, 125, 255, false, false},
    };
    for (int large = 0; large < 2; ++large) {
        work.SetLarge(large == 1);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(i);
            const Case& c = cases[i];
            TKyoshinList list{rec(int(i), c.x, c.y, c.scale)};
            const QImage& picture = work.Draw(list);
            const TPos centre = work.DotCentre(list[0]);
            const bool expected = large ? c.large : c.normal;
            // The dot's box runs from centre - 3 to centre + 2 (4 and 3 in the large view): its
            // middle is the pixel left of and above the centre.
            const int mx = centre.X - 1, my = centre.Y - 1;
            const bool inside = mx >= 0 && mx < 200 && my >= 0 && my < 200;
            const bool drawn = inside && picture.pixel(mx, my) == list[0].Color;
            EXPECT_EQ(drawn, expected) << "large " << large;
        }
    }
    // The strongest station's name label: from a value of 16 on.
    work.SetLarge(false);
    TKyoshinList weak{rec(1, 110, 110, 15)}, strong{rec(2, 110, 110, 16), rec(3, 120, 120, 16)};
    work.Draw(weak);
    EXPECT_EQ(work.HighestScale(), 15);
    work.Draw(strong);
    EXPECT_EQ(work.HighestScale(), 16);
    EXPECT_EQ(work.HighestName(), u"県/S3"); // sorted weakest first, equal values by descending name: S3 comes first
}

// ---- time slider --------------------------------------------------------------------------

namespace {

TDateTime At(int h, int m, int s)
{
    DateTimeParts p{2025, 1, 1, h, m, s, 0};
    TDateTime t = 0;
    TryEncodeDateTime(p, t);
    return t;
}

TKyoshinList SliderList(TDateTime t, const std::vector<std::pair<int, uint8_t>>& traceAndNr)
{
    TKyoshinList list;
    int index = 0;
    for (const auto& [trace, nr] : traceAndNr) {
        TKyoshinRec r;
        r.Index = index++;
        r.Time = t;
        r.Trace64Index = trace;
        r.Scale = 50;
        r.NRScale = nr;
        list.push_back(r);
    }
    return list;
}

QRgb Colour(int index) { return TColorToQRgb(ScaleColorTable[std::size_t(index)]); }

} // namespace

TEST(TimeSlider, SlotsRowsAndHours)
{
    EXPECT_EQ(TTimeSliderWork::ColumnOf(At(12, 0, 14)), 0);
    EXPECT_EQ(TTimeSliderWork::ColumnOf(At(12, 0, 15)), 1);
    EXPECT_EQ(TTimeSliderWork::ColumnOf(At(12, 59, 59)), 239);
    EXPECT_EQ(TTimeSliderWork::RowOf(0), 0);
    EXPECT_EQ(TTimeSliderWork::RowOf(99), 49);
    EXPECT_EQ(TTimeSliderWork::RowOf(100), -1);
    EXPECT_EQ(TTimeSliderWork::RowOf(-1), -1);

    TTimeSliderWork work;
    // Slot 12:00:00: row 0 averages 9 (stays background), row 1 averages 10, row 2 (two
    // stations, 20 and 41) rounds 30.5 to 31.
    auto a = SliderList(At(12, 0, 0), {{0, 9}, {1, 9}, {2, 10}, {3, 10}, {4, 20}, {5, 41}, {120, 90}});
    work.DoNow(a);
    auto b = SliderList(At(12, 0, 15), {{0, 50}});
    work.DoNow(b); // ends slot 0
    const QImage& strip = work.Strip(0);
    EXPECT_EQ(strip.pixel(0, 0), Colour(0));
    EXPECT_EQ(strip.pixel(0, 1), Colour(10));
    EXPECT_EQ(strip.pixel(0, 2), Colour(31));
    EXPECT_EQ(strip.pixel(0, 3), Colour(0));
    EXPECT_EQ(strip.pixel(1, 0), Colour(0)); // slot 1 is not finished
    EXPECT_EQ(work.HourStart(0), At(12, 0, 0));

    // 13:00:00: the 12 o'clock strip becomes strip 1 and a fresh strip 0 starts.
    auto c = SliderList(At(13, 0, 0), {{0, 70}});
    work.DoNow(c);
    EXPECT_EQ(work.HourStart(0), At(13, 0, 0));
    EXPECT_EQ(work.HourStart(1), At(12, 0, 0));
    EXPECT_EQ(work.Strip(1).pixel(0, 1), Colour(10));
    EXPECT_EQ(work.Strip(0).pixel(0, 1), Colour(0));
    EXPECT_EQ(work.Strip(1).pixel(1, 0), Colour(50)); // slot 12:00:15 drawn when the hour changed

    // The timer without data moves the slot and the hour on.
    work.Tick(At(14, 0, 20));
    EXPECT_EQ(work.CurrentSecond(), At(14, 0, 15));
    EXPECT_EQ(work.HourStart(0), At(14, 0, 0));
    EXPECT_EQ(work.HourStart(2), At(12, 0, 0));
}

TEST(TimeSlider, PositionsOffsetsAndPlay)
{
    TTimeSliderWork work;
    auto list = SliderList(At(12, 30, 0), {{0, 10}});
    work.DoNow(list); // current slot 12:30:00
    struct Case {
        bool triple;
        int index;
        TDateTime t;
        int x;
    } cases[] = {
        {false, 0, At(12, 29, 45), 239}, {false, 0, At(12, 30, 0), -1},  {false, 0, At(11, 30, 0), 0},
        {false, 0, At(11, 30, 15), 1},   {false, 1, At(10, 30, 15), 1}, {false, 1, At(11, 0, 0), 120},
        {true, 0, At(12, 29, 15), 239},  {true, 0, At(9, 30, 0), 0},     {true, 0, At(9, 29, 59), -1},
    };
    for (const Case& c : cases) {
        work.SetTriple(c.triple);
        work.SetCurrentIndex(c.index);
        EXPECT_EQ(work.RealTimeToPos(c.t), c.x) << FormatDateTime(QStringLiteral("hh:nn:ss"), c.t).toStdString() << " triple " << c.triple;
    }
    const auto seconds = [](TTime t) { return DateTimeToMSecs(t) / 1000; };
    work.SetTriple(false);
    work.SetCurrentIndex(0);
    EXPECT_EQ(seconds(work.PosToTimeOffset(238)), 30);
    EXPECT_EQ(seconds(work.PosToTimeOffset(0)), 3600);
    work.SetCurrentIndex(2);
    EXPECT_EQ(seconds(work.PosToTimeOffset(120)), 2 * 3600 + 1800);
    work.SetTriple(true);
    EXPECT_EQ(seconds(work.PosToTimeOffset(200)), 1800);

    // 30 seconds back counts as live; 10 minutes back is kept; the play follows it.
    work.SetTriple(false);
    work.SetCurrentIndex(0);
    work.ChooseAt(238);
    EXPECT_EQ(work.OffsetLabel(), u"最新");
    EXPECT_FALSE(work.TogglePlay());
    work.ChooseAt(200);
    EXPECT_EQ(work.OffsetLabel(), u"-00:10:00");
    EXPECT_EQ(seconds(work.RewindOffset()), 0);
    ASSERT_TRUE(work.TogglePlay());
    EXPECT_EQ(seconds(work.RewindOffset()), 600);
    work.ChooseAt(160); // while playing the offset follows at once
    EXPECT_EQ(seconds(work.RewindOffset()), 1200);
    work.ForceTimeZero();
    EXPECT_FALSE(work.Playing());
    EXPECT_EQ(seconds(work.RewindOffset()), 0);

    // "時間を指定する": between a minute and three hours back.
    const TDateTime now = At(12, 30, 5);
    EXPECT_FALSE(work.ChooseMoment(At(12, 29, 30), now));
    EXPECT_FALSE(work.ChooseMoment(At(9, 30, 0), now));
    EXPECT_TRUE(work.ChooseMoment(At(12, 0, 5), now));
    EXPECT_EQ(seconds(work.TimeOffset()), 1800);
}

TEST(TimeSlider, MarkersAndSavedStrips)
{
    TTimeSliderWork work;
    auto list = SliderList(At(12, 30, 0), {{0, 60}});
    work.DoNow(list);
    work.AddReport({At(12, 15, 0), QStringLiteral("三陸沖"), QString(), QStringLiteral("10"), QStringLiteral("7.0")});
    work.AddEpisode({At(12, 0, 0), QStringLiteral("(宮城県)")});
    work.AddReport({At(9, 0, 0), QStringLiteral("old"), QString(), QString(), QString()});
    const QImage& picture = work.Draw();
    EXPECT_EQ(picture.size(), QSize(240, 80));
    const int report = work.RealTimeToPos(At(12, 15, 0)), episode = work.RealTimeToPos(At(12, 0, 0));
    EXPECT_EQ(report, 180);
    EXPECT_EQ(episode, 120);
    EXPECT_EQ(picture.pixel(report, 74), qRgb(0xFF, 0x80, 0x00));
    EXPECT_EQ(picture.pixel(episode, 74), qRgb(0x00, 0xA0, 0x00));
    EXPECT_EQ(work.Reports().size(), 1u); // the one older than three hours is gone

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("TSImages"));
    work.DrawCurrentSlot();
    ASSERT_TRUE(work.SaveStrips(folder));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/TS2025010112.png")));
    TTimeSliderWork again;
    again.LoadStrips(folder, At(13, 10, 0)); // an hour later: the 12 o'clock strip is strip 1
    EXPECT_EQ(again.HourStart(1), At(12, 0, 0));
    EXPECT_EQ(again.Strip(1).pixel(120, 0), Colour(60));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()); // read once, then removed
}

TEST(TimeSlider, MarkerBalloonsAndChoices)
{
    TTimeSliderWork work;
    auto list = SliderList(At(12, 30, 0), {{0, 60}});
    work.DoNow(list);
    work.AddReport({At(12, 15, 0), QStringLiteral("三陸沖"), QStringLiteral("N38.0 E142.9"), QStringLiteral("10"), QStringLiteral("7.0"),
                    At(12, 15, 5), At(12, 16, 40)});
    work.AddEpisode({At(12, 0, 0), QStringLiteral("(宮城県)(岩手県)(福島県)(山形県)(秋田県)"), 0, 0});
    work.AddEpisode({At(12, 29, 30), QStringLiteral("(茨城県)"), At(12, 29, 15), At(12, 29, 50)});
    const int report = work.RealTimeToPos(At(12, 15, 0)), episode = work.RealTimeToPos(At(12, 0, 0));

    // Balloons: only in the marker band and within 4 pixels of a marker.
    auto b = work.BalloonAt(report + 4, 70);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Title, u"緊急地震速報");
    EXPECT_EQ(b->Text, QStringLiteral("発生時刻: 12:15:00\n震央: 三陸沖\n緯度経度: N38.0 E142.9\n深さ: 10km\nマグニチュード: 7.0"));
    EXPECT_EQ(b->CopyText, u"2025/01/01 12:15:05 - 2025/01/01 12:16:40");
    EXPECT_FALSE(work.BalloonAt(report + 5, 70));
    EXPECT_FALSE(work.BalloonAt(report, 60)); // the strip band
    b = work.BalloonAt(episode, 79);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Title, u"微小地震検出");
    // At most four lines after the time: the rest of the text stays on the last one.
    EXPECT_EQ(b->Text, QStringLiteral("発生時刻: 12:00:00\n(宮城県)\n(岩手県)\n(福島県)\n(山形県)(秋田県)"));
    EXPECT_TRUE(b->CopyText.isEmpty()); // start not known

    // A double click on a marker: the report's origin, 15 s before an episode; an episode
    // less than a minute back goes live.
    EXPECT_TRUE(work.ChooseMarkerAt(report, 70));
    EXPECT_EQ(DateTimeToMSecs(work.TimeOffset()) / 1000, 15 * 60);
    EXPECT_TRUE(work.ChooseMarkerAt(episode, 70));
    EXPECT_EQ(DateTimeToMSecs(work.TimeOffset()) / 1000, 30 * 60 + 15);
    EXPECT_TRUE(work.ChooseMarkerAt(work.RealTimeToPos(At(12, 29, 30)), 70));
    EXPECT_EQ(DateTimeToMSecs(work.TimeOffset()), 0);
    EXPECT_FALSE(work.ChooseMarkerAt(report, 40));

    // The hour arrows of the one-hour view: "◀" up to an index of 1 (clicks up to 2), "▶"
    // from 1 on; none outside the strip band or in the three-hour view.
    work.SetMouse(5, 40, true);
    EXPECT_TRUE(work.LeftArrowShown());
    EXPECT_FALSE(work.RightArrowShown());
    const QRgb before = work.Draw().pixel(235, 40);
    EXPECT_NE(work.Draw().pixel(5, 40), work.Strip(0).pixel(0, 25)); // the arrow's shade
    EXPECT_TRUE(work.ClickAt(5, 40));
    EXPECT_EQ(work.CurrentIndex(), 1);
    EXPECT_TRUE(work.RightArrowShown());
    EXPECT_NE(work.Draw().pixel(235, 40), before);
    EXPECT_TRUE(work.ClickAt(5, 40));
    EXPECT_FALSE(work.LeftArrowShown());
    EXPECT_TRUE(work.ClickAt(5, 40));
    EXPECT_EQ(work.CurrentIndex(), 3);
    EXPECT_FALSE(work.ClickAt(5, 40));
    EXPECT_TRUE(work.ClickAt(235, 40));
    EXPECT_EQ(work.CurrentIndex(), 2);
    EXPECT_FALSE(work.ClickAt(235, 10)); // the time band
    work.SetMouse(5, 70, true);
    EXPECT_FALSE(work.LeftArrowShown() || work.RightArrowShown());
    work.SetTriple(true);
    work.SetMouse(5, 40, true);
    EXPECT_FALSE(work.LeftArrowShown() || work.RightArrowShown());
    EXPECT_FALSE(work.ClickAt(235, 40));
    work.ForceTimeZero();
    EXPECT_EQ(work.CurrentIndex(), 0);
}

TEST(TimeSlider, MarkersReadFromTheLogs)
{
    const QByteArray history =
        "2025/01/01 09:30:00-ID:ND20250101090000\r\n"
        "2025/01/01 09:30:00-1,20250101090000,,,石川県能登地方,390,\r\n"
        "2025/01/01 09:30:00-最終,0,20250101090005,37.5/137.2,7.6,10,6.8\r\n"
        "2025/01/01 12:10:00-ID:ND20250101120000\r\n"
        "2025/01/01 12:10:00-2,20250101120000,,,三陸沖,288,\r\n"
        "2025/01/01 12:10:00-1,0,20250101120003,38.1/142.9,6.0,20,4.1\r\n"
        "2025/01/01 12:10:00-最終,0,20250101120009,38.2/142.8,6.4,10,4.5\r\n";
    const auto reports = ReadSliderReports(history, At(12, 30, 0));
    ASSERT_EQ(reports.size(), 1u); // the 09:00 one is more than three hours old
    EXPECT_EQ(reports[0].OriginTime, At(12, 0, 0));
    EXPECT_EQ(reports[0].Epicentre, u"三陸沖");
    EXPECT_EQ(reports[0].LatLon, u"38.2/142.8"); // the N-th (last) report line
    EXPECT_EQ(reports[0].Magnitude, u"6.4");
    EXPECT_EQ(reports[0].Depth, u"10");
    const auto older = ReadSliderReports(history, At(11, 0, 0));
    ASSERT_EQ(older.size(), 1u);
    EXPECT_EQ(older[0].LatLon, u"37.5/137.2"); // one report line: its values

    const QByteArray episodes = "2025/01/01 09:00:00-(old)\r\n2025/01/01 12:01:00-宮城県(3) 岩手県(2)\r\n2025/01/01 12:20:00-(新しい)\r\nbroken\r\n";
    const auto found = ReadSliderEpisodes(episodes, At(12, 30, 0));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].OccurTime, At(12, 20, 0)); // newest first
    EXPECT_EQ(found[1].Text, u"宮城県(3) 岩手県(2)");
}
