// The program's wiring of the estimated-intensity window: created after the main display,
// opened by the "開く" button of the settings page "強震モニタ", its settings on that page.

#include "app/app_test_support.h"
#include "app/settings_pages.h"
#include "app/window_table.h"
#include "analysis/widgets/est_shindo_form.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace apptest;

TEST(EstimateApp, SettingsButtonOpensTheWindow)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TAppWindows& windows = f.CreateWindows({TWindowId::SimulationForm, TWindowId::EstShindoForm});
    auto* est = dynamic_cast<TEstShindoForm*>(windows.Widget(TWindowId::EstShindoForm));
    ASSERT_NE(est, nullptr);
    EXPECT_EQ(est->windowTitle(), QStringLiteral("都道府県別予想震度"));
    EXPECT_FALSE(est->isVisible());

    QWidget* page = form.Page(QStringLiteral("基本設定"), QStringLiteral("強震モニタ"));
    ASSERT_NE(page, nullptr);
    auto* open = ButtonByText<QPushButton>(page, QStringLiteral("開く"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    open->click();
    EXPECT_TRUE(est->isVisible());
    EXPECT_TRUE(est->ShownByUser());
    EXPECT_NE(ButtonByText<QCheckBox>(page, QStringLiteral("起動時に強震モニタEEW監視を開始する")), nullptr);

    windows.CloseAll();
    windows.WriteIni(form.Settings());
    EXPECT_NE(form.Settings().EstShindoForm.Left, -10000); // it was shown: its place is kept
    windows.TerminateAll();
    form.SetWindows(nullptr);
    windows.DestroyAll();
}
