// The strong-motion views inside the program: created from the window table, their pictures
// go into the add-on snapshot once they have drawn something.

#include "app/main_form.h"
#include "app/window_table.h"
#include "app_test_support.h"

#include "addons/addon_manager.h"
#include "core/globals.h"
#include "display/widgets/map_area.h"
#include "display/widgets/simulation_form.h"
#include "monitor/pref_tables.h"
#include "monitor/station_list.h"
#include "views/widgets/view_windows.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using apptest::TMainFormFixture;

// Builds the main form and a chosen set of view windows through TMainFormFixture::CreateWindows,
// looks them up by TWindowId, and checks how they are wired to the form and to each other. The
// snapshot test shows that CopyAddonPictures leaves both pictures null until the views have drawn
// a station list. After that the detail map's picture is copied as it is, and the time slider's is
// 240×80. The double-click test calls the map area's DoubleClicked callback directly and reads the
// detail map's origin. Each test detaches the windows with SetWindows(nullptr) before the fixture
// is destroyed.
TEST(ViewWiring, DetailMapAndTimeSliderPicturesGoIntoTheAddonSnapshot)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TAppWindows& windows = f.CreateWindows({TWindowId::DetailMapForm, TWindowId::TimeSliderForm});
    auto* detail = dynamic_cast<TDetailMapForm*>(windows.Widget(TWindowId::DetailMapForm));
    auto* slider = dynamic_cast<TKyoshinTimeSliderForm*>(windows.Widget(TWindowId::TimeSliderForm));
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(slider, nullptr);

    form.CopyAddonPictures();
    // Before any list arrives, neither view has a picture to copy.
    EXPECT_TRUE(form.AddonPictures().DetailMap.isNull());
    EXPECT_TRUE(form.AddonPictures().TimeSlider.isNull());

    TKyoshinListQueue pool;
    // The station list for the given position must load before its records can be filled.
    ASSERT_TRUE(PrepareKyoshinQueue2(TPos{480, 485}, pool).Loaded);
    TKyoshinList list = *pool.Pop();
    // Every record gets the same kind, the current time, scale 40 and a green colour, so both
    // views have points to draw.
    for (TKyoshinRec& r : list) {
        r.Kind = acmap_s;
        r.Time = CorrectedNow();
        r.Scale = r.NRScale = 40;
        r.Color = qRgb(0, 200, 0);
        r.Trace64Index = r.Index % 100;
    }
    detail->show();
    // Each view gets its own list, because TakeList takes a non-const reference.
    TKyoshinList copy = list;
    detail->TakeList(copy);
    slider->TakeList(list);
    form.CopyAddonPictures();
    const TAddonPictureParts parts = form.AddonPictures();
    EXPECT_EQ(parts.DetailMap, detail->Picture());
    // Only the slider picture's size is checked.
    EXPECT_EQ(parts.TimeSlider.size(), QSize(240, 80));
    form.SetWindows(nullptr);
}

// A double click on the main display's map moves the detail map there and shows it 3 s
// later; with Ctrl it goes to the nearest prefecture centre; not while the prefecture map is
// shown. The time slider's play message goes to this display.
TEST(ViewWiring, DoubleClickOnTheMainDisplayMovesTheDetailMap)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TAppWindows& windows = f.CreateWindows({TWindowId::SimulationForm, TWindowId::DetailMapForm, TWindowId::TimeSliderForm, TWindowId::PrefMapForm});
    auto* display = dynamic_cast<TSimulationForm*>(windows.Widget(TWindowId::SimulationForm));
    auto* detail = dynamic_cast<TDetailMapForm*>(windows.Widget(TWindowId::DetailMapForm));
    auto* slider = dynamic_cast<TKyoshinTimeSliderForm*>(windows.Widget(TWindowId::TimeSliderForm));
    auto* pref = dynamic_cast<TPrefMapForm*>(windows.Widget(TWindowId::PrefMapForm));
    ASSERT_TRUE(display && detail && slider && pref);
    EXPECT_EQ(slider->MainDisplay, display);
    TMapArea* area = nullptr;
    for (QWidget* w : display->findChildren<QWidget*>())
        if ((area = dynamic_cast<TMapArea*>(w)))
            break;
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->DoubleClicked);

    const TSimMap& map = display->Composer().Map();
    area->DoubleClicked(QPoint(120, 90), false);
    // Click point plus the map offset, less 25, clamped to 0–430 (X) and 0–435 (Y). With Offset_X
    // 0, a click at x 120 gives 95.
    EXPECT_EQ(detail->Work().OrgPos().X, std::clamp(120 + map.Offset_X - 25, 0, 430));
    EXPECT_EQ(detail->Work().OrgPos().Y, std::clamp(90 + map.Offset_Y - 25, 0, 435));
    EXPECT_TRUE(detail->DelayTimer().isActive());
    // Restarting the delay timer at 0 stands in for the 3 s wait.
    detail->DelayTimer().start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return detail->isVisible(); }, 2000));

    const std::vector<TPrefCenter> centres = MakePrefCenterList(PrefCenterText());
    ASSERT_FALSE(centres.empty());
    const TPos centre = centres.front().Pos;
    // Inverts the mapping above so the point lands on the first centre; with Ctrl the origin must
    // be exactly that centre.
    area->DoubleClicked(QPoint(centre.X - map.Offset_X + 25, centre.Y - map.Offset_Y + 25), true);
    // Delivers events already posted to the detail map before its origin is read.
    QCoreApplication::sendPostedEvents(detail);
    EXPECT_EQ(detail->Work().OrgPos().X, centre.X);
    EXPECT_EQ(detail->Work().OrgPos().Y, centre.Y);

    pref->show();
    // While the prefecture map is shown, the click must leave the origin at the centre.
    area->DoubleClicked(QPoint(10, 10), false);
    EXPECT_EQ(detail->Work().OrgPos().X, centre.X);
    pref->hide();

    // Detaches the windows from the form before closing and terminating them.
    form.SetWindows(nullptr);
    windows.CloseAll();
    windows.TerminateAll();
}
