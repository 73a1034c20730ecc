/*
 * Tests TFrameComposer by comparing the pixels of composed frames with either the base map or the
 * same frame without events. Compose draws a TFrameInput (animation counter, place, controller
 * flags, event marks) over the base, and Frame() returns the result. Within one test the fixture
 * reuses a single composer, so each frame is held in its own QImage before the next Compose draws
 * again. Other tests check the station dots drawn into the base layer by DrawBase after
 * SortForBaseLayer, and the TShindo ranking overlay fed from lists sorted by SortForShindoOverlay.
 */
#include "core/geodesy.h"
#include "display/frame_composer.h"
#include "display/shindo_overlay.h"
#include "test_support.h"

#include <QRect>
#include <gtest/gtest.h>

namespace {
using testsupport::C;

// The user's place, which EventFrame sets for every event frame.
const TPosReal kTokyo{C("139.6917"), C("35.6894")};
const TPosReal kSendaiOffshore{C("142.8"), C("38.1")}; // at sea
const TPosReal kMaebashi{C("139.06"), C("36.39")};     // inland

// The bounding box of the pixels in which two frames differ.
QRect DiffBox(const QImage& a, const QImage& b)
{
    // The box starts empty and grows by union, so identical frames give the null QRect that tests
    // compare against.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The controller counts as present and popped up, so the place marker can be drawn; animeCount
// picks the animation step.
TFrameInput EventFrame(std::vector<TEventMarks> events, int animeCount = 2)
{
    TFrameInput in;
    in.AnimeCount = animeCount;
    in.ControllerExists = true;
    in.ControllerPopup = true;
    in.Place = kTokyo;
    in.Events = std::move(events);
    return in;
}

class FrameComposer : public ::testing::Test {
protected:
    TFrameComposer composer;

    // The frame of `in` against the same frame without events.
    std::pair<QImage, QImage> WithAndWithout(const TFrameInput& in)
    {
        // The copy differs from in only by having no events, so any pixel difference comes from
        // the event marks.
        TFrameInput bare = in;
        bare.Events.clear();
        EXPECT_TRUE(composer.Compose(bare));
        // The bare frame is copied out before the second Compose redraws the composer's frame.
        const QImage without = composer.Frame();
        EXPECT_TRUE(composer.Compose(in));
        return {composer.Frame(), without};
    }
};
} // namespace

TEST_F(FrameComposer, TheMapIsReadyFromTheStartAndFramesShowIt)
{
    // The map is usable as soon as the composer exists, but stations are only added by DrawBase.
    ASSERT_TRUE(composer.BaseReady());
    EXPECT_FALSE(composer.BaseWithStations());
    EXPECT_EQ(composer.Frame().size(), kMapAreaSize);
    TFrameInput idle;
    ASSERT_TRUE(composer.Compose(idle));
    // A default input draws nothing over the map.
    EXPECT_EQ(DiffBox(composer.Frame(), composer.Base()), QRect());
}

TEST_F(FrameComposer, EpicentreMarkIsCentredOnTheProjectedPixelOfTheReport)
{
    TEventMarks e;
    e.EpiCenterPx = composer.MapPixel(kSendaiOffshore);
    e.DrawCircles = false; // no circles: the mark alone
    const auto [with, without] = WithAndWithout(EventFrame({e}));
    const QRect box = DiffBox(with, without);
    ASSERT_FALSE(box.isEmpty());
    const QPoint expected = composer.ToWindow(e.EpiCenterPx);
    // The diff box must be centred within one pixel of the projected epicentre and be no wider
    // than the mark image.
    EXPECT_LE(std::abs(box.center().x() - expected.x()), 1) << box.x() << "," << box.y();
    EXPECT_LE(std::abs(box.center().y() - expected.y()), 1);
    EXPECT_LE(box.width(), composer.EpiCenterImage().width());
}

TEST_F(FrameComposer, SCircleReachesItsRadiusWithinOnePixel)
{
    TEventMarks e;
    e.EpiCenterPx = composer.MapPixel(kSendaiOffshore);
    e.DrawCircles = true;
    e.PRadius = 90;
    e.SRadius = 50;
    TFrameInput in = EventFrame({e});
    // EpicenterMark is changed from the EventFrame default for this frame; the tint checks below
    // start 48 px or more from the centre.
    in.EpicenterMark = 0;
    const auto [with, without] = WithAndWithout(in);
    const QPoint c = composer.ToWindow(e.EpiCenterPx);
    // Westwards along the row (over the land), red inside the S radius, blue between S and P.
    auto tint = [&](int dx, auto channel) {
        const QRgb a = with.pixel(c.x() - dx, c.y()), b = without.pixel(c.x() - dx, c.y());
        return channel(a) - channel(b);
    };
    // A change of more than 10 levels counts as tinted.
    auto redder = [&](int dx) { return tint(dx, [](QRgb p) { return qRed(p) - qBlue(p); }) > 10; };
    auto bluer = [&](int dx) { return tint(dx, [](QRgb p) { return qBlue(p) - qRed(p); }) > 10; };
    // With SRadius 50 and PRadius 90: 49 px is red and 51 px is not; 51 and 89 px are blue and 91
    // px is not; 48 px is not blue, so the S disc covers the inside of the P ring.
    EXPECT_TRUE(redder(e.SRadius - 1));
    EXPECT_FALSE(redder(e.SRadius + 1));
    EXPECT_TRUE(bluer(e.SRadius + 1));
    EXPECT_TRUE(bluer(e.PRadius - 1));
    EXPECT_FALSE(bluer(e.PRadius + 1));
    EXPECT_FALSE(bluer(e.SRadius - 2));
}

TEST_F(FrameComposer, CancelledOrUnplacedEventsDrawNothing)
{
    TEventMarks cancelled;
    cancelled.EpiCenterPx = composer.MapPixel(kSendaiOffshore);
    cancelled.DrawCircles = true;
    cancelled.PRadius = 80;
    cancelled.SRadius = 40;
    // Cancelled is drawn from the same data as the other cases and differs only in this flag.
    cancelled.Canceled = true;
    TEventMarks unknown = cancelled;
    unknown.Canceled = false;
    // An epicentre at pixel {0, 0} counts as unplaced and draws nothing, as a cancelled event
    // does.
    unknown.EpiCenterPx = TPos{0, 0};
    TEventMarks noSWave = cancelled;
    noSWave.Canceled = false;
    noSWave.DrawCircles = false;
    for (const TEventMarks& e : {cancelled, unknown}) {
        TFrameInput in = EventFrame({e});
        in.EpicenterMark = 2;
        const auto [with, without] = WithAndWithout(in);
        EXPECT_EQ(DiffBox(with, without), QRect());
    }
    // Without an S-wave time only the mark is drawn, no circle.
    TFrameInput in = EventFrame({noSWave});
    in.EpicenterMark = 2;
    const auto [with, without] = WithAndWithout(in);
    // Without circles, the diff is no wider than the epicentre mark.
    EXPECT_LE(DiffBox(with, without).width(), composer.EpiCenterImage().width());
}

TEST_F(FrameComposer, MarkOnLandBlinksAndMarkAtSeaStays)
{
    TEventMarks sea, land;
    sea.EpiCenterPx = composer.MapPixel(kSendaiOffshore);
    land.EpiCenterPx = composer.MapPixel(kMaebashi);
    // CanDrawCP holds for the sea point and not for the inland one; the blink rule below depends
    // on it.
    ASSERT_TRUE(composer.CanDrawCP(sea.EpiCenterPx));
    ASSERT_FALSE(composer.CanDrawCP(land.EpiCenterPx));
    for (int frame = 0; frame < 16; ++frame) {
        for (const auto& [e, onLand] : {std::pair{sea, false}, std::pair{land, true}}) {
            TFrameInput in = EventFrame({e}, frame);
            // Clearing the place leaves drawn reporting only the epicentre mark.
            in.Place = TPosReal{}; // no place marker
            bool drawn = false;
            ASSERT_TRUE(composer.Compose(in, &drawn));
            // A mark on land is drawn only in frames 0, 1, 8 and 9 of each 16; a mark at sea is
            // drawn in every frame.
            const bool expected = !onLand || frame == 0 || frame == 1 || frame == 8 || frame == 9;
            EXPECT_EQ(drawn, expected) << "frame " << frame << (onLand ? " land" : " sea");
        }
    }
}

TEST_F(FrameComposer, PlaceMarkerShrinksAroundTheUsersPlace)
{
    // The marker is measured from the window pixel of the projected place.
    const QPoint c = composer.ToWindow(composer.MapPixel(kTokyo));
    for (int frame : {0, 4, 10, 11, 15}) {
        const TFrameInput in = EventFrame({}, frame);
        ASSERT_TRUE(composer.Compose(in));
        const QRect box = DiffBox(composer.Frame(), composer.Base());
        if (frame >= 11) {
            EXPECT_TRUE(box.isEmpty()) << frame;
            continue;
        }
        // The marker's half size is 10 minus the frame: frame 0 starts 10 px up and left of c,
        // frame 4 starts 6 px, frame 10 starts at c itself, and from frame 11 on nothing is drawn.
        const int h = 10 - frame;
        EXPECT_EQ(box.left(), c.x() - std::max(h, 0)) << frame;
        EXPECT_EQ(box.top(), c.y() - std::max(h, 0)) << frame;
        // The marker's top-left pixel is white.
        EXPECT_EQ(composer.Frame().pixel(box.topLeft()), qRgb(255, 255, 255));
    }
    // Not while the controller has not popped the display up, nor with the place hidden.
    TFrameInput in = EventFrame({}, 0);
    // With the popup flag off, and then with HideCPInfo set, the marker is not drawn.
    in.ControllerPopup = false;
    ASSERT_TRUE(composer.Compose(in));
    EXPECT_TRUE(DiffBox(composer.Frame(), composer.Base()).isEmpty());
    in.ControllerPopup = true;
    in.HideCPInfo = true;
    ASSERT_TRUE(composer.Compose(in));
    EXPECT_TRUE(DiffBox(composer.Frame(), composer.Base()).isEmpty());
}

namespace {
// Builds a test station whose NRScale equals Scale; the kind set here is overridden in one test.
TKyoshinRec Station(int index, const char* name, uint8_t scale, TPos mapPx, QRgb colour)
{
    TKyoshinRec r;
    r.Index = index;
    r.Kind = jma_s_B;
    r.Name = QString::fromUtf8(name);
    r.Scale = scale;
    r.NRScale = scale;
    r.DispSpot = mapPx;
    r.Color = colour;
    return r;
}
} // namespace

TEST_F(FrameComposer, StationsAreDrawnByScaleSizeAndFilter)
{
    // The stations sit 10 px apart in one row to the east of this projected point, so each probe
    // reads a single station.
    const TPos origin = composer.MapPixel(TPosReal{C("139.0"), C("38.0")});
    auto at = [&](int dx) { return TPos{origin.X + dx, origin.Y}; };
    TKyoshinList list = {
        Station(0, "none", 255, at(0), qRgb(1, 2, 3)),
        Station(1, "hundred", 100, at(10), qRgb(1, 2, 4)),
        Station(2, "blue7", 7, at(20), qRgb(0, 0, 200)),
        Station(3, "blue8", 8, at(30), qRgb(0, 0, 201)),
        Station(4, "weak", 29, at(40), qRgb(10, 200, 10)),
        Station(5, "strong", 30, at(50), qRgb(250, 10, 10)),
    };
    // Every station gets the kind acmap_s before sorting and drawing.
    for (auto& r : list)
        r.Kind = acmap_s;
    SortForBaseLayer(list, false);
    TBaseLayerOptions o;
    // NotBlueSpot hides the station with NRScale 7 and keeps the one with NRScale 8.
    o.NotBlueSpot = true;
    composer.DrawBase(&list, o);
    ASSERT_TRUE(composer.BaseWithStations());
    const QImage& base = composer.Base();
    auto px = [&](int dx, int dy = 0) { const QPoint w = composer.ToWindow(at(dx)); return base.pixel(w.x() + dy, w.y()) & 0xFFFFFF; };
    // Scale 255 and scale 100 are not drawn in their own colours.
    EXPECT_NE(px(0), 0x010203u);
    EXPECT_NE(px(10), 0x010204u);
    EXPECT_NE(px(20), 0x0000C8u); // NRScale 7 hidden by the blue-station filter
    EXPECT_EQ(px(30), 0x0000C9u);
    // Threshold 30: scale 29 is a 2 x 2 square, scale 30 a 3 x 3 one.
    EXPECT_EQ(px(40, -1), 0x0AC80Au);
    // Scale 29 covers offsets -1 and 0 but not +1; scale 30 also reaches +1.
    EXPECT_EQ(px(40, 0), 0x0AC80Au);
    EXPECT_NE(px(40, 1), 0x0AC80Au);
    EXPECT_EQ(px(50, 1), 0xFA0A0Au);
    EXPECT_EQ(px(50, -1), 0xFA0A0Au);
}

TEST(BaseLayerOrder, HigherValuesLastNoReadingFirstTiesByDescendingName)
{
    // Scale 255 means no reading; station "A" gets NRScale 5 below, which only matters when
    // sorting by NRScale.
    TKyoshinList list = {Station(0, "b", 40, {}, 0), Station(1, "A", 40, {}, 0), Station(2, "c", 255, {}, 0),
                         Station(3, "a", 10, {}, 0), Station(4, "B", 40, {}, 0)};
    list[1].NRScale = 5;
    // Sorting by Scale gives c (no reading) first, then a (10), then the three 40s by descending
    // name: b, B, A.
    SortForBaseLayer(list, false);
    QStringList names;
    for (const auto& r : list)
        names << r.Name;
    EXPECT_EQ(names.join(u','), QStringLiteral("c,a,b,B,A"));
    // By NRScale, A's 5 is the weakest reading, so A follows the no-reading c.
    SortForBaseLayer(list, true); // by NRScale: "A" now the weakest of the readings
    EXPECT_EQ(list[1].Name, QStringLiteral("A"));
}

namespace {
// Station index i gets the name S0i (padded to two digits) and the colour qRgb(10i, 0, 255 - 10i),
// so a swatch's colour shows which station its row belongs to.
TKyoshinList Intensities(std::initializer_list<std::pair<int, uint8_t>> stations)
{
    TKyoshinList list;
    for (const auto& [index, scale] : stations)
        list.push_back(Station(index, qPrintable(QStringLiteral("S%1").arg(index, 2, 10, QLatin1Char('0'))), scale, {},
                               qRgb(index * 10, 0, 255 - index * 10)));
    SortForShindoOverlay(list);
    return list;
}
} // namespace

TEST(ShindoOverlay, LiveRowsFollowTheListRankingHoldsTheMaximum)
{
    // The overlay starts disabled, and a list given while disabled is ignored.
    TShindo shindo;
    EXPECT_FALSE(shindo.CanDraw());
    shindo.SetList(Intensities({{1, 50}, {2, 40}}), false); // disabled: ignored
    EXPECT_FALSE(shindo.CanDraw());
    shindo.SetEnabled(true);
    // Nine stations are given but only eight rows are shown, in list order: row 0 is station 1 and
    // row 7 is station 8.
    shindo.SetList(Intensities({{1, 50}, {2, 40}, {3, 30}, {4, 29}, {5, 20}, {6, 10}, {7, 5}, {8, 4}, {9, 3}}), false);
    ASSERT_TRUE(shindo.CanDraw());
    EXPECT_EQ(shindo.Rows()[0].Index, 1);
    EXPECT_EQ(shindo.Rows()[7].Index, 8);

    // Once ranking starts, the first list is taken as it is, so station 1 holds 60.
    shindo.SetRanking(true); // an event begins: the first list is taken as it is
    shindo.SetList(Intensities({{1, 60}, {2, 40}, {3, 30}, {4, 29}, {5, 20}, {6, 10}, {7, 5}, {8, 4}}), true);
    EXPECT_EQ(shindo.Rows()[0].Scale, 60);
    // Station 1 weakens: its maximum stays; new station 10 enters and pushes the weakest out.
    shindo.SetList(Intensities({{1, 35}, {10, 45}, {2, 40}, {3, 30}, {4, 29}, {5, 20}, {6, 10}, {7, 5}}), true);
    ASSERT_GE(shindo.Rows().size(), 8u);
    std::vector<int> order;
    for (int i = 0; i < 8; ++i)
        order.push_back(shindo.Rows()[i].Index);
    EXPECT_EQ(order, (std::vector<int>{1, 10, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(shindo.Rows()[0].Scale, 60);
    EXPECT_EQ(shindo.Title(), QStringLiteral("地表震度 - 上位8点"));

    // The event is over: the next list gives live values again.
    shindo.SetList(Intensities({{1, 35}, {10, 45}, {2, 40}, {3, 30}, {4, 29}, {5, 20}, {6, 10}, {7, 5}}), false);
    EXPECT_FALSE(shindo.Ranking());
    shindo.SetEnabled(false);
    EXPECT_FALSE(shindo.CanDraw());
}

TEST(ShindoOverlay, RowsAreDrawnInOrderWithTheirSwatches)
{
    TShindo shindo;
    shindo.SetEnabled(true);
    // Scale 255 marks the station with no reading, which sorts last.
    const TKyoshinList list = Intensities({{1, 29}, {2, 30}, {3, 55}, {4, 60}, {5, 255}, {6, 41}, {7, 42}, {8, 43}, {9, 44}});
    shindo.SetList(list, false);
    QImage frame(kMapAreaSize, QImage::Format_RGB32);
    frame.fill(Qt::black);
    TShindoDrawContext ctx;
    ctx.HideCurrentPlaceInfo = true;
    shindo.DrawShindo(frame, ctx);
    const QPoint box = TShindo::RankingBoxPos(frame.size(), false);
    // Rows with a reading, strongest first; the no-reading row (sorted last) is not shown.
    const std::vector<int> expected = {4, 3, 9, 8, 7, 6, 2, 1};
    for (int row = 0; row < 8; ++row) {
        // Each row's swatch is sampled at x + 121 and 3 px into the row; rows start 20 px down and
        // are 16 px apart.
        const QRgb swatch = frame.pixel(box.x() + 4 + 117, box.y() + 20 + 16 * row + 3);
        EXPECT_EQ(swatch & 0xFFFFFF, qRgb(expected[row] * 10, 0, 255 - expected[row] * 10) & 0xFFFFFF) << "row " << row;
    }
    // The top value is the strongest scale, 60, less 30, times 1000: 30000.
    EXPECT_EQ(ShindoTopValue(), (60 - 30) * 1000);
    // The nearest-station box is hidden: nothing drawn at its place.
    const QPoint near = TShindo::NearestBoxPos(frame.size(), false);
    // With the place info hidden, the black fill at the nearest-station box is left untouched.
    EXPECT_EQ(frame.pixel(near + QPoint(60, 20)) & 0xFFFFFF, 0u);
}
