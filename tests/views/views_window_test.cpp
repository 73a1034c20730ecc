// The strong-motion view windows offscreen: each shows its engine's picture, takes lists,
// and the time slider hands its rewind offset on.

#include "support/test_support.h"

#include "core/globals.h"
#include "views/widgets/kyoshin_views_feed.h"
#include "views/widgets/view_windows.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TKyoshinList Stations()
{
    TKyoshinListQueue pool;
    if (!PrepareKyoshinQueue2(TPos{480, 485}, pool).Loaded)
        throw std::runtime_error("no station list");
    return *pool.Pop();
}

TKyoshinList Shaking(TKyoshinList list, TDateTime t, TKyoshinKind kind)
{
    for (TKyoshinRec& r : list) {
        r.Kind = kind;
        r.Time = t;
        r.Scale = r.PrefCode == 22 ? 60 : 10;
        r.NRScale = r.Scale;
        r.Color = qRgb(255, 0, 0);
        r.Trace64Index = r.Index % 100;
    }
    return list;
}

} // namespace

TEST(ViewWindows, DetailAndPrefectureMapsShowTheLists)
{
    testsupport::ScopedDataFolder data;
    const TKyoshinList stations = Stations();
    TSeismoraSettings settings;
    settings.DetailMapForm.LastPosX = 280; // Miyagi
    settings.DetailMapForm.LastPosY = 140;
    TDetailMapForm detail(settings.DetailMapForm);
    EXPECT_EQ(detail.windowTitle(), u"拡大表示画面 - メイン");
    detail.show();
    const QImage before = detail.Picture().copy();
    TKyoshinList list = Shaking(stations, 46000, acmap_s);
    detail.TakeList(list);
    EXPECT_NE(detail.Picture(), before); // dots drawn
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&detail, &right);
    EXPECT_EQ(detail.Work().OrgPos().X, 282);
    detail.WriteIni(settings.DetailMapForm);
    EXPECT_EQ(settings.DetailMapForm.LastPosX, 282);

    settings.PrefMapForm.Index = 7; // Miyagi in the shipped index
    TPrefMapForm pref(settings.PrefMapForm, stations);
    EXPECT_EQ(pref.windowTitle(), u"都道府県マップ - メイン");
    ASSERT_TRUE(pref.Work().MapLoaded());
    EXPECT_EQ(pref.Work().Code(), 22);
    TKyoshinList prefList = Shaking(stations, 46000, acmap_s);
    pref.TakeList(prefList);
    ASSERT_FALSE(pref.Work().Spots().empty());
    EXPECT_EQ(pref.Work().Spots().front().Scale, 60);
    EXPECT_TRUE(pref.ChooseMap(16));
    EXPECT_EQ(pref.Work().Code(), 35);
}

TEST(ViewWindows, TimeSliderRewindsTheFetchers)
{
    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    std::vector<int64_t> rewinds;
    TKyoshinTimeSliderForm slider(settings.KyoshinTimeCtrl, [&](TTime t) { rewinds.push_back(DateTimeToMSecs(t) / 1000); });
    EXPECT_EQ(slider.windowTitle(), u"強震モニタ タイム スライダ");
    slider.show();
    const TDateTime now = CorrectedNow();
    TKyoshinList list = Shaking(Stations(), now, acmap_s);
    slider.TakeList(list);
    EXPECT_EQ(slider.OffsetText(), u"最新");

    // "時間を指定する" ten minutes back, then play: the fetchers get the offset; "最新" ends it.
    slider.AskMoment = [&]() -> std::optional<TDateTime> { return MSecsToDateTime(DateTimeToMSecs(CorrectedNow()) - 600000); };
    slider.ChooseMomentByDialog();
    EXPECT_TRUE(slider.OffsetText().startsWith(QStringLiteral("-00:1")) || slider.OffsetText().startsWith(QStringLiteral("-00:09")))
        << slider.OffsetText().toStdString();
    slider.TogglePlay();
    ASSERT_FALSE(rewinds.empty());
    EXPECT_NEAR(double(rewinds.back()), 600.0, 2.0);
    slider.ForceTimeZero();
    EXPECT_EQ(rewinds.back(), 0);
    EXPECT_EQ(slider.OffsetText(), u"最新");

    // Hidden while rewound: back to live.
    slider.Work().SetTimeOffset(MSecsToDateTime(1200000));
    slider.TogglePlay();
    EXPECT_EQ(rewinds.back(), 1200);
    slider.hide();
    EXPECT_EQ(rewinds.back(), 0);
}

TEST(ViewWindows, FeedHandsEachListToEveryViewAndReturnsIt)
{
    TKyoshinListQueue queue, pool;
    TKyoshinViewsFeed feed(queue, pool);
    int a = 0, b = 0;
    auto owner = std::make_unique<QObject>();
    QObject other;
    feed.Add(owner.get(), [&](TKyoshinList&) { ++a; });
    feed.Add(&other, [&](TKyoshinList&) { ++b; });
    queue.Push(std::make_unique<TKyoshinList>(1));
    queue.Push(std::make_unique<TKyoshinList>(1));
    feed.Drain();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(pool.Count(), 2u);
    owner.reset(); // a closed view is dropped
    queue.Push(std::make_unique<TKyoshinList>(1));
    feed.Drain();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(pool.Count(), 3u);
}
