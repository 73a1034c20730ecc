// The strong-motion view windows offscreen: each shows its engine's picture, takes lists,
// and the time slider hands its rewind offset on.

#include "support/test_support.h"

#include "core/globals.h"
#include "views/widgets/kyoshin_views_feed.h"
#include "views/widgets/view_windows.h"

#include <QClipboard>
#include <QTemporaryDir>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include "core/ini_file.h"
#include "monitor/pref_tables.h"
#include "platform/message.h"
#include "platform/messages.h"
#include <gtest/gtest.h>

namespace {

// Pops one ready list from the pool that PrepareKyoshinQueue2 fills, and returns it by value. It
// throws when the set reports nothing loaded, so a test stops at once instead of running on an
// empty station list.
TKyoshinList Stations()
{
    TKyoshinListQueue pool;
    if (!PrepareKyoshinQueue2(TPos{480, 485}, pool).Loaded)
        throw std::runtime_error("no station list");
    return *pool.Pop();
}

// Takes the list by value and returns a changed copy, so one station list can feed several windows
// without being altered.
TKyoshinList Shaking(TKyoshinList list, TDateTime t, TKyoshinKind kind)
{
    for (TKyoshinRec& r : list) {
        r.Kind = kind;
        r.Time = t;
        // Stations with PrefCode 22 get 60 and all others get 10. A spot value of 60 on a
        // prefecture map therefore shows that the value came from a PrefCode 22 station.
        r.Scale = r.PrefCode == 22 ? 60 : 10;
        r.NRScale = r.Scale;
        r.Color = qRgb(255, 0, 0);
        // Index % 100 keeps each trace in 0..99, the range the slider's RowOf maps to rows 0..49.
        // For example, Index 257 lands on trace 57.
        r.Trace64Index = r.Index % 100;
    }
    return list;
}

// A copy of the shipped prefecture maps, so that the label positions the windows store on
// closing go there.
QString CopyOfPrefMaps(const QTemporaryDir& dir)
{
    return testsupport::CopyTree(ShippedDataPath(QStringLiteral("PrefMaps")), dir.filePath(QStringLiteral("PrefMaps")));
}

// The dialogs answered by the test: messages collected, input and confirmation given.
struct TDialogScript {
    std::vector<QString> Messages;
    std::optional<QString> Answer;
    bool Yes = true;
    // The lambdas capture this. The script must therefore still exist whenever a form calls
    // Inform, AskText or Confirm through the copy it holds.
    TViewDialogs Dialogs()
    {
        TViewDialogs d;
        d.Inform = [this](QWidget*, const QString& text) { Messages.push_back(text); };
        // Hands back the queued Answer whatever the prompt is. std::nullopt stands for a cancelled
        // input box.
        d.AskText = [this](QWidget*, const QString&, const QString&) { return Answer; };
        d.Confirm = [this](QWidget*, const QString&) { return Yes; };
        return d;
    }
};

// Receives posted private messages.
class TMessageSink : public QObject {
public:
    std::vector<uint32_t> Received;
    // Posted private messages are recorded by id and reported as handled. Every other event goes
    // on to QObject::event so that normal object handling is kept.
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            Received.push_back(m->Msg());
            return true;
        }
        return QObject::event(e);
    }
};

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
    // copy() makes a deep copy, so the comparison after TakeList sees the picture as it was before
    // the dots were drawn.
    const QImage before = detail.Picture().copy();
    TKyoshinList list = Shaking(stations, 46000, acmap_s);
    detail.TakeList(list);
    EXPECT_NE(detail.Picture(), before); // dots drawn
    // One Right key press moves the origin two pixels, from 280 to 282. WriteIni then carries the
    // new origin back into the settings.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&detail, &right);
    EXPECT_EQ(detail.Work().OrgPos().X, 282);
    detail.WriteIni(settings.DetailMapForm);
    EXPECT_EQ(settings.DetailMapForm.LastPosX, 282);

    QTemporaryDir maps;
    settings.PrefMapForm.MapFolder = CopyOfPrefMaps(maps);
    settings.PrefMapForm.Index = 7; // Miyagi in the shipped index
    TPrefMapForm pref(settings.PrefMapForm, stations);
    EXPECT_EQ(pref.windowTitle(), u"都道府県マップ - メイン");
    ASSERT_TRUE(pref.Work().MapLoaded());
    EXPECT_EQ(pref.Work().Code(), 22);
    TKyoshinList prefList = Shaking(stations, 46000, acmap_s);
    pref.TakeList(prefList);
    ASSERT_FALSE(pref.Work().Spots().empty());
    // 60 rather than 10 shows that the map took its values from the PrefCode 22 stations of the
    // list.
    EXPECT_EQ(pref.Work().Spots().front().Scale, 60);
    // Index 16 of the shipped index switches the same window to code 35.
    EXPECT_TRUE(pref.ChooseMap(16));
    EXPECT_EQ(pref.Work().Code(), 35);
}

TEST(ViewWindows, TimeSliderRewindsTheFetchers)
{
    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    std::vector<int64_t> rewinds;
    // The callback records each rewind offset the slider hands on, in whole seconds.
    // rewinds.back() is always the latest offset.
    TKyoshinTimeSliderForm slider(settings.KyoshinTimeCtrl, [&](TTime t) { rewinds.push_back(DateTimeToMSecs(t) / 1000); });
    EXPECT_EQ(slider.windowTitle(), u"強震モニタ タイム スライダ");
    slider.show();
    // The list is stamped with the current time, so it falls in the live slot and the label reads
    // "最新".
    const TDateTime now = CorrectedNow();
    TKyoshinList list = Shaking(Stations(), now, acmap_s);
    slider.TakeList(list);
    EXPECT_EQ(slider.OffsetText(), u"最新");

    // "時間を指定する" ten minutes back, then play: the fetchers get the offset; "最新" ends it.
    slider.AskMoment = [&]() -> std::optional<TDateTime> { return MSecsToDateTime(DateTimeToMSecs(CorrectedNow()) - 600000); };
    slider.ChooseMomentByDialog();
    // Either prefix passes. The offset is measured against a later clock reading and the slider's
    // 15-second slots, so the label can fall just under ten minutes.
    EXPECT_TRUE(slider.OffsetText().startsWith(QStringLiteral("-00:1")) || slider.OffsetText().startsWith(QStringLiteral("-00:09")))
        << slider.OffsetText().toStdString();
    slider.TogglePlay();
    ASSERT_FALSE(rewinds.empty());
    // A two-second tolerance, because CorrectedNow is read more than once between choosing the
    // moment and playing.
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
    // Drain takes each list from the queue, gives it to every registered view in turn, then puts
    // it into the pool. Two lists therefore give two calls per view and a pool count of 2.
    TKyoshinViewsFeed feed(queue, pool);
    int a = 0, b = 0;
    auto owner = std::make_unique<QObject>();
    QObject other;
    feed.Add(owner.get(), [&](TKyoshinList&) { ++a; });
    feed.Add(&other, [&](TKyoshinList&) { ++b; });
    // A list with a single record is enough, because the callbacks only count calls.
    queue.Push(std::make_unique<TKyoshinList>(1));
    queue.Push(std::make_unique<TKyoshinList>(1));
    feed.Drain();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(pool.Count(), 2u);
    // Destroying the owning QObject removes its callback. The next Drain calls only the other
    // view, while the list still reaches the pool.
    owner.reset(); // a closed view is dropped
    queue.Push(std::make_unique<TKyoshinList>(1));
    feed.Drain();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(pool.Count(), 3u);
}

TEST(ViewWindows, DetailMapSubWindowsFollowTheMainWindow)
{
    testsupport::ScopedDataFolder data;
    const TKyoshinList stations = Stations();
    TSeismoraSettings settings;
    settings.DetailMapForm.LastPosX = 280;
    settings.DetailMapForm.LastPosY = 140;
    TDetailMapForm detail(settings.DetailMapForm);
    TDialogScript script;
    detail.Dialogs = script.Dialogs();
    detail.show();

    // Three sub-windows at the main window's origin; the fourth is refused.
    for (int i = 0; i < 3; ++i) {
        TDetailMapSubForm* sub = detail.AddSubForm();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->Tag(), i);
        EXPECT_EQ(sub->windowTitle(), QStringLiteral("詳細地図 Sub#%1").arg(i));
        EXPECT_EQ(sub->Work().OrgPos().X, 280);
        // Each new sub-window is placed 100 pixels further along both axes: 200, 300 and then 400
        // for the third.
        EXPECT_EQ(sub->pos(), QPoint(200 + 100 * i, 200 + 100 * i));
    }
    EXPECT_EQ(detail.AddSubForm(), nullptr);
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0], u"サブウィンドウは3個までしか作れません。");

    // A list reaches every sub-window; one moved out to sea shows none.
    detail.SubForms()[2]->SetOrgPos({0, 0}); // sea only
    // Deep copies of two sub-window pictures before the list arrives. Sub-window 0 must change,
    // while sub-window 2, moved to an all-sea origin, must not.
    const QImage plain0 = detail.SubForms()[0]->Picture().copy(), plain2 = detail.SubForms()[2]->Picture().copy();
    TKyoshinList list = Shaking(stations, 46000, acmap_s);
    detail.TakeList(list);
    EXPECT_NE(detail.SubForms()[0]->Picture(), plain0);
    EXPECT_EQ(detail.SubForms()[2]->Picture(), plain2);

    // "閉じる" frees the window through the main window; the next one gets a new tag.
    detail.SubForms()[1]->Close();
    // Close goes through the main window as a posted event. The sub-window is only removed once
    // the posted events are delivered.
    QCoreApplication::sendPostedEvents(&detail);
    ASSERT_EQ(detail.SubForms().size(), 2u);
    // Tags are not reused: after tag 1 closes, the survivors keep tags 0 and 2.
    EXPECT_EQ(detail.SubForms()[1]->Tag(), 2);
    TDetailMapSubForm* next = detail.AddSubForm();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Tag(), 3);
    // The position follows the number of open sub-windows rather than the tag. With two open, 200
    // + 100 × 2 gives 400.
    EXPECT_EQ(next->pos(), QPoint(400, 400));

    // Arrow keys move a sub-window on its own.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(next, &down);
    // The Down key moves the sub-window's origin from 140 to 142, and the main window stays at
    // 140.
    EXPECT_EQ(next->Work().OrgPos().Y, 142);
    EXPECT_EQ(detail.Work().OrgPos().Y, 140);
}

TEST(ViewWindows, DetailMapRegisteredPositions)
{
    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    TDetailMapForm detail(settings.DetailMapForm);
    TDialogScript script;
    detail.Dialogs = script.Dialogs();
    ASSERT_EQ(detail.RegList().size(), 6u); // the defaults
    TDetailMapSubForm* sub = detail.AddSubForm();
    ASSERT_NE(sub, nullptr);
    auto* subPresets = sub->findChild<QComboBox*>();
    ASSERT_NE(subPresets, nullptr);

    // A preset moves the view and stays selected; a move drops the selection.
    detail.ChoosePreset(3);
    EXPECT_EQ(detail.Work().OrgPos().X, 213);
    EXPECT_EQ(detail.PresetIndex(), 3);
    detail.SetOrgPos({214, 239});
    EXPECT_EQ(detail.PresetIndex(), -1);

    struct Case {
        TPos Origin;
        std::optional<QString> Name;
        bool Added;
        const char16_t* Message; // nullptr: none
    } cases[] = {
        {{213, 239}, QStringLiteral("どこか"), false, u"すでに同じ位置が登録されています"},
        {{214, 239}, QStringLiteral(" 関西 "), false, u"同じ名前は登録できません。"},
        {{214, 239}, QStringLiteral("   "), false, u"同じ名前は登録できません。"},
        {{214, 239}, std::nullopt, false, nullptr}, // cancelled
        {{214, 239}, QStringLiteral(" 奈良 "), true, nullptr},
    };
    for (const Case& c : cases) {
        script.Messages.clear();
        script.Answer = c.Name;
        EXPECT_EQ(detail.AddEntry(c.Origin), c.Added);
        if (c.Message) {
            ASSERT_EQ(script.Messages.size(), 1u);
            EXPECT_EQ(script.Messages[0], QString::fromUtf16(c.Message));
        } else {
            EXPECT_TRUE(script.Messages.empty());
        }
    }
    ASSERT_EQ(detail.RegList().size(), 7u);
    EXPECT_EQ(detail.RegList().back().Name, u"奈良");
    // The new entry is at 214, 239, where the main window stands, so its combo selects the new
    // index 6. The sub-window's view is elsewhere, so it selects nothing even though its combo
    // also gains the entry.
    EXPECT_EQ(detail.PresetIndex(), 6); // the main window stands there
    EXPECT_EQ(subPresets->count(), 7);
    EXPECT_EQ(sub->PresetIndex(), -1); // the sub-window does not

    // Deleting: nothing selected is refused; "No" keeps it; "Yes" removes it everywhere, and
    // the selection stays on its name.
    script.Messages.clear();
    EXPECT_FALSE(detail.DelEntry(-1));
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0], u"このエントリは登録されていません");
    script.Yes = false;
    // With Confirm answering No, the entry stays and no deletion happens.
    EXPECT_FALSE(detail.DelEntry(0));
    EXPECT_EQ(detail.RegList().size(), 7u);
    script.Yes = true;
    EXPECT_TRUE(detail.DelEntry(0));
    EXPECT_EQ(detail.RegList().size(), 6u);
    EXPECT_EQ(subPresets->count(), 6);
    // Removing entry 0 shifts every later entry down by one. 奈良 moves from 6 to 5, and the
    // selection follows it by name.
    EXPECT_EQ(detail.PresetIndex(), 5);
    EXPECT_EQ(detail.findChild<QComboBox*>()->currentText(), u"奈良");

    // Stored and read back through the settings file.
    detail.WriteIni(settings.DetailMapForm);
    TMemIniFile ini;
    // The settings go through a TMemIniFile and back into a fresh TSeismoraSettings. This checks
    // RegCount and the name and X of each entry after the round trip.
    settings.Save(ini);
    TSeismoraSettings again;
    again.Load(ini);
    EXPECT_EQ(again.DetailMapForm.RegCount, 6);
    ASSERT_EQ(RegListFromSettings(again.DetailMapForm).size(), 6u);
    EXPECT_EQ(RegListFromSettings(again.DetailMapForm)[5].Name, u"奈良");
    EXPECT_EQ(RegListFromSettings(again.DetailMapForm)[5].X, 214);

    // All deleted: nothing is written, so the file keeps the stored entries.
    while (!detail.RegList().empty())
        ASSERT_TRUE(detail.DelEntry(0));
    TSeismoraSettings emptied = again;
    emptied.DetailMapForm.Regs.clear();
    detail.WriteIni(emptied.DetailMapForm);
    // The same ini object as the first save is written again, which is why the six earlier entries
    // can still be read back.
    emptied.Save(ini);
    TSeismoraSettings third;
    third.Load(ini);
    EXPECT_EQ(RegListFromSettings(third.DetailMapForm).size(), 6u);
}

TEST(ViewWindows, DetailMapMessagesDelayAndSnapshot)
{
    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    TDetailMapForm detail(settings.DetailMapForm);
    const TPos start = detail.Work().OrgPos();
    QImage snap;
    detail.CopyBitmap(snap);
    // Before any list has been drawn, CopyBitmap leaves the snapshot null.
    EXPECT_TRUE(snap.isNull()); // nothing drawn yet

    // WM_USER+69 only with "微小地震検出で拡大表示画面の中心座標を調整する".
    PostMessage(&detail, DetailMapMsg::CenterOnQuake, 300, 160);
    QCoreApplication::sendPostedEvents(&detail);
    EXPECT_EQ(detail.Work().OrgPos().X, start.X);
    EXPECT_EQ(detail.windowTitle(), u"拡大表示画面 - メイン");
    // The form sees this change without being rebuilt. The next messages are acted on.
    settings.DetailMapForm.CenterByKMM = true;
    for (int i = 0; i < 3; ++i)
        PostMessage(&detail, DetailMapMsg::CenterOnQuake, 300 + i, 500);
    QCoreApplication::sendPostedEvents(&detail);
    EXPECT_EQ(detail.Work().OrgPos().X, 302);
    EXPECT_EQ(detail.Work().OrgPos().Y, 435); // limited to the map
    EXPECT_EQ(detail.windowTitle(), u"拡大表示画面 - メイン (3)");

    // WM_USER+74: out of range ignored, otherwise the nearest prefecture centre.
    const std::vector<TPrefCenter> centres = MakePrefCenterList(PrefCenterText());
    ASSERT_FALSE(centres.empty());
    // 700, 100 and 100, -300 lie outside the accepted range. Both are ignored, so X stays at 302.
    PostMessage(&detail, DetailMapMsg::CenterOnPrefecture, 700, 100);
    PostMessage(&detail, DetailMapMsg::CenterOnPrefecture, 100, -300);
    QCoreApplication::sendPostedEvents(&detail);
    EXPECT_EQ(detail.Work().OrgPos().X, 302);
    const TPrefCenter& target = centres[centres.size() / 2];
    PostMessage(&detail, DetailMapMsg::CenterOnPrefecture, target.Pos.X, target.Pos.Y);
    QCoreApplication::sendPostedEvents(&detail);
    EXPECT_EQ(detail.Work().OrgPos().X, target.Pos.X);
    EXPECT_EQ(detail.Work().OrgPos().Y, target.Pos.Y);

    // ShowDelay shows the window when its timer fires.
    EXPECT_FALSE(detail.isVisible());
    detail.ShowDelay();
    EXPECT_TRUE(detail.DelayTimer().isActive());
    EXPECT_EQ(detail.DelayTimer().interval(), 3000);
    EXPECT_FALSE(detail.isVisible());
    // Restarting the timer with a zero interval fires it at once, so the test does not wait the
    // full 3000 ms.
    detail.DelayTimer().start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return detail.isVisible(); }, 2000));

    TKyoshinList list = Shaking(Stations(), 46000, acmap_s);
    detail.TakeList(list);
    detail.CopyBitmap(snap);
    EXPECT_EQ(snap.size(), QSize(200, 200));
    EXPECT_EQ(snap, detail.Picture());
}

TEST(ViewWindows, PrefectureMapSubWindows)
{
    testsupport::ScopedDataFolder data;
    const TKyoshinList stations = Stations();
    TSeismoraSettings settings;
    QTemporaryDir maps;
    settings.PrefMapForm.MapFolder = CopyOfPrefMaps(maps);
    settings.PrefMapForm.Index = 7; // Miyagi
    TPrefMapForm pref(settings.PrefMapForm, stations);
    TDialogScript script;
    pref.Dialogs = script.Dialogs();
    pref.show();
    for (int i = 0; i < 3; ++i) {
        TPrefMapSubForm* sub = pref.AddSubForm();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->windowTitle(), QStringLiteral("都道府県マップ - サブ #%1").arg(i));
        EXPECT_TRUE(sub->Work().MapLoaded());
        // Sub-windows open on index 16, code 35, whatever map the main window shows (here index
        // 7).
        EXPECT_EQ(sub->Work().Code(), 35); // line 16 of the index
    }
    EXPECT_EQ(pref.AddSubForm(), nullptr);
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0], u"サブウィンドウは3個までしか作れません。");

    // Each sub-window takes the values of its own prefecture from the main window's list.
    ASSERT_TRUE(pref.SubForms()[1]->ChooseMap(7));
    TKyoshinList list = Shaking(stations, 46000, acmap_s);
    pref.TakeList(list);
    ASSERT_FALSE(pref.SubForms()[0]->Work().Spots().empty());
    // Sub-window 0 shows the Tokyo map and gets 10. Sub-window 1, switched to index 7, gets 60
    // from the same list.
    EXPECT_EQ(pref.SubForms()[0]->Work().Spots().front().Scale, 10);
    EXPECT_EQ(pref.SubForms()[1]->Work().Spots().front().Scale, 60);
    const QImage before = pref.SubForms()[0]->Work().Picture().copy();
    pref.SubForms()[0]->DrawNow();
    EXPECT_NE(pref.SubForms()[0]->Work().Picture(), before);

    // A double click on "都道府県:" switches the names' own smoothing, kept in the settings.
    QLabel* label = nullptr;
    for (QLabel* l : pref.findChildren<QLabel*>())
        if (l->text() == u"都道府県:")
            label = l;
    ASSERT_NE(label, nullptr);
    // A double click on the "都道府県:" label switches the smoothing, and WriteIni stores it as
    // Antialiase.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &dbl);
    pref.WriteIni(settings.PrefMapForm);
    EXPECT_TRUE(settings.PrefMapForm.Antialiase);

    pref.SubForms()[0]->close(); // the window's own close button does the same
    QCoreApplication::sendPostedEvents(&pref);
    ASSERT_EQ(pref.SubForms().size(), 2u);
    EXPECT_EQ(pref.AddSubForm()->Tag(), 3);
    // Hiding the main window closes every sub-window straight away, without any posted events
    // being delivered.
    pref.hide(); // hiding the main window closes its sub-windows
    EXPECT_TRUE(pref.SubForms().empty());
}

TEST(ViewWindows, TimeSliderHoverArrowsAndPlayMessage)
{
    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    TKyoshinTimeSliderForm slider(settings.KyoshinTimeCtrl, [](TTime) {});
    TMessageSink display;
    slider.MainDisplay = &display;
    QImage snap;
    // Before it is shown, the slider gives no snapshot.
    slider.CopyBitmap(snap);
    EXPECT_TRUE(snap.isNull());
    slider.show();
    const TDateTime now = CorrectedNow();
    TKyoshinList list = Shaking(Stations(), now, acmap_s);
    slider.TakeList(list);
    auto* box = slider.findChild<TPictureBox*>();
    ASSERT_NE(box, nullptr);
    const auto msAgo = [&](int64_t ms) { return MSecsToDateTime(DateTimeToMSecs(now) - ms); };
    THistoryRec report;
    report.OccurTime = msAgo(20 * 60000);
    report.EpicenterName = QStringLiteral("福島県沖");
    report.IdoKeido = QStringLiteral("N37.7 E141.6");
    report.Depth = QStringLiteral("50");
    report.Magnitude = QStringLiteral("5.9");
    // The report starts 8 s after its origin (20 minutes minus 8000 ms ago) and ends 19 minutes
    // ago.
    report.StartTime = msAgo(20 * 60000 - 8000);
    report.EndTime = msAgo(19 * 60000);
    slider.AddSokuhoHistory(report);
    const int x = slider.Work().RealTimeToPos(report.OccurTime);
    ASSERT_GE(x, 0);

    // Hovering over the marker shows its balloon; with Shift the span goes to the clipboard.
    const auto move = [&](QPoint at, Qt::KeyboardModifiers mods) {
        QMouseEvent e(QEvent::MouseMove, at, box->mapToGlobal(at), Qt::NoButton, Qt::NoButton, mods);
        QCoreApplication::sendEvent(box, &e);
    };
    // "-" is a marker value. It must survive a plain hover and be replaced only when Shift is
    // held.
    QGuiApplication::clipboard()->setText(QStringLiteral("-"));
    // Y 72 lies in the marker band, and x is the report's own column.
    move({x, 72}, Qt::NoModifier);
    ASSERT_TRUE(slider.Balloon());
    EXPECT_EQ(slider.Balloon()->Title, u"緊急地震速報");
    EXPECT_TRUE(slider.Balloon()->Text.contains(u"震央: 福島県沖"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"-");
    move({x, 72}, Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), report.StartTime) + QStringLiteral(" - ")
                                                     + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), report.EndTime));

    // "◀" over the strips shows the hour before; leaving hides the arrows.
    move({4, 40}, Qt::NoModifier);
    EXPECT_TRUE(slider.Work().LeftArrowShown());
    // A double click there chooses a moment; the release that ends it turns no page.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 40), box->mapToGlobal(QPointF(4, 40)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(4, 40), box->mapToGlobal(QPointF(4, 40)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // At x 4 the offset is (240 - 4) × 15 s = 3540 s, which shows as "-00:59:00". The release that
    // follows the double click turns no page.
    QCoreApplication::sendEvent(box, &dbl);
    QCoreApplication::sendEvent(box, &release);
    EXPECT_EQ(slider.Work().CurrentIndex(), 0);
    EXPECT_EQ(slider.OffsetText(), u"-00:59:00");
    // A second release with no double click before it turns the page to the previous hour, index
    // 1.
    QCoreApplication::sendEvent(box, &release);
    EXPECT_EQ(slider.Work().CurrentIndex(), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(box, &leave);
    EXPECT_FALSE(slider.Work().RightArrowShown());

    // Play posts WM_USER+52 to the main display; stopping posts nothing.
    slider.Work().SetTimeOffset(MSecsToDateTime(600000));
    slider.TogglePlay();
    // Delivers the posted message so the sink can record it. Exactly one message,
    // ShowFromBySlider, comes from starting play.
    QCoreApplication::sendPostedEvents(&display);
    ASSERT_EQ(display.Received.size(), 1u);
    EXPECT_EQ(display.Received[0], SimulationMsg::ShowFromBySlider);
    slider.TogglePlay();
    QCoreApplication::sendPostedEvents(&display);
    EXPECT_EQ(display.Received.size(), 1u);

    slider.CopyBitmap(snap);
    EXPECT_EQ(snap.size(), QSize(240, 80));

    // Once the detector sends its lists, the display fetchers' are left aside.
    const TDateTime slot = slider.Work().CurrentSecond();
    TKyoshinList fetched = Shaking(Stations(), MSecsToDateTime(DateTimeToMSecs(now) + 15000), acmap_s);
    TKyoshinList detected = Shaking(Stations(), now, acmap_s);
    // The first detector list switches the slider to the detector. The fetcher list 15 s later is
    // then ignored, so the slot stays the same.
    slider.TakeDetectorList(detected);
    slider.TakeFetcherList(fetched);
    EXPECT_EQ(slider.Work().CurrentSecond(), slot);
    TKyoshinList detectedLater = Shaking(Stations(), MSecsToDateTime(DateTimeToMSecs(now) + 15000), acmap_s);
    // A detector list 15 s later still moves the slot on.
    slider.TakeDetectorList(detectedLater);
    EXPECT_NE(slider.Work().CurrentSecond(), slot);
}
