// The strong-motion views inside the program: created from the window table, their pictures
// go into the add-on snapshot once they have drawn something.

#include "app/main_form.h"
#include "app/window_table.h"
#include "app_test_support.h"

#include "addons/addon_manager.h"
#include "core/globals.h"
#include "monitor/station_list.h"
#include "views/widgets/view_windows.h"

#include <gtest/gtest.h>

using apptest::TMainFormFixture;

TEST(ViewWiring, DetailMapAndTimeSliderPicturesGoIntoTheAddonSnapshot)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    std::vector<TWindowEntry> order;
    for (const TWindowEntry& e : WindowCreationOrder())
        if (e.Id == TWindowId::DetailMapForm || e.Id == TWindowId::TimeSliderForm)
            order.push_back(e);
    TAppWindows windows;
    TWindowContext context{form.Settings(), form};
    windows.CreateAll(context, order);
    form.SetWindows(&windows);
    auto* detail = dynamic_cast<TDetailMapForm*>(windows.Widget(TWindowId::DetailMapForm));
    auto* slider = dynamic_cast<TKyoshinTimeSliderForm*>(windows.Widget(TWindowId::TimeSliderForm));
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(slider, nullptr);

    form.CopyAddonPictures();
    EXPECT_TRUE(form.AddonPictures().DetailMap.isNull());
    EXPECT_TRUE(form.AddonPictures().TimeSlider.isNull());

    TKyoshinListQueue pool;
    ASSERT_TRUE(PrepareKyoshinQueue2(TPos{480, 485}, pool).Loaded);
    TKyoshinList list = *pool.Pop();
    for (TKyoshinRec& r : list) {
        r.Kind = acmap_s;
        r.Time = CorrectedNow();
        r.Scale = r.NRScale = 40;
        r.Color = qRgb(0, 200, 0);
        r.Trace64Index = r.Index % 100;
    }
    detail->show();
    TKyoshinList copy = list;
    detail->TakeList(copy);
    slider->TakeList(list);
    form.CopyAddonPictures();
    const TAddonPictureParts parts = form.AddonPictures();
    EXPECT_EQ(parts.DetailMap, detail->Picture());
    EXPECT_EQ(parts.TimeSlider.size(), QSize(240, 80));
    form.SetWindows(nullptr);
}
