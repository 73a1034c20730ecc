// Seismora's page "アドオン" in-process and offscreen: "Loopetta設定" starts the real
// loopetta (through the program launcher) and opens its settings window by message;
// "アドオン設定" starts the enabled add-ons; closing Seismora closes them.

#include "addons/addon_manager.h"
#include "addons_test_support.h"
#include "app/app_test_support.h"
#include "app/settings_pages.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class AddonPage : public ::testing::Test {
protected:
    addonstest::TLoopettaSandbox loopetta;
    addonstest::ScopedShmNamespace ns;
};

TEST_F(AddonPage, SettingsButtonStartsLoopettaAndOpensItsSettings)
{
    apptest::TMainFormFixture f;
    f.WriteSettings("[AddonTools]\nLoopettaEnabled=0\nLoopettaPath=$(EXEPATH)/loopetta\n");
    TSeismoraMainForm& form = f.Create();
    EXPECT_EQ(form.AddonManager(), nullptr); // no add-on enabled
    TSettingsPage* page = form.Page("ユーティリティ", "アドオン");
    ASSERT_NE(page, nullptr);
    QPushButton* settings = apptest::ButtonByText<QPushButton>(page, "Loopetta設定");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isEnabled());
    settings->click();
    ASSERT_NE(form.AddonManager(), nullptr);
    EXPECT_TRUE(loopetta.WaitInfo("] Loopetta:Start"));
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:Show OptionsForm"));
    EXPECT_EQ(form.AddonManager()->Window(ttGifAnime), "LoopettaForSeismora");

    // Jobs from any part of the program reach it (here a shaking episode's span).
    const TDateTime now = CorrectedNow();
    form.AddonJobs().AddShakingEpisodeEnd(now - 400.0 / 86400, now - 100.0 / 86400, "test");
    EXPECT_TRUE(loopetta.WaitInfo("ReceiveTime-OK"));

    // "アドオン設定" starts nothing more: Loopetta runs, the others are not enabled.
    apptest::ButtonByText<QPushButton>(page, "アドオン設定")->click();
    QTest::qWait(500);
    EXPECT_EQ(loopetta.Info().count("] Loopetta:Start"), 1);

    form.CloseProgram();
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:Close Now"));
    EXPECT_TRUE(loopetta.WaitInfo("] Loopetta:Close"));
}

TEST_F(AddonPage, AddonSettingsButtonStartsTheEnabledOnes)
{
    apptest::TMainFormFixture f;
    f.WriteSettings("[AddonTools]\nLoopettaEnabled=0\nLoopettaPath=$(EXEPATH)/loopetta\nCourivoEnabled=1\nCourivoPath=/nonexistent/courivo\n");
    TSeismoraMainForm& form = f.Create();
    ASSERT_NE(form.AddonManager(), nullptr); // Courivo is enabled (its file is missing)
    TSettingsPage* page = form.Page("ユーティリティ", "アドオン");
    apptest::ButtonByText<QAbstractButton>(page, "アプリを起動する")->click(); // Loopetta enabled on the page
    apptest::ButtonByText<QPushButton>(page, "アドオン設定")->click();
    EXPECT_TRUE(loopetta.WaitInfo("From Seismora:Receive Popup Condition"));
    form.CloseProgram();
    EXPECT_TRUE(loopetta.WaitInfo("] Loopetta:Close"));
}

} // namespace
