// The analysis window in the program: built by the window table, embedded in the settings
// page "強震モニタ監視", stopped before a suspend and started again RebootTime seconds after
// the resume.

#include "analysis/widgets/kyoshin_analyze_form.h"
#include "app/app_test_support.h"
#include "app/settings_pages.h"
#include "app/window_table.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace apptest;

TEST(AnalysisInTheProgram, EmbeddedInItsPageAndRestartedAfterAResume)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    form.Settings().KMMonitor.RebootTime = 1;
    TAppWindows& windows = f.CreateWindows({TWindowId::KMAnalyzeForm});

    auto* analysis = dynamic_cast<TKyoshinAnalyzeForm*>(windows.Widget(TWindowId::KMAnalyzeForm));
    ASSERT_NE(analysis, nullptr);
    QWidget* page = form.Page("基本設定", "強震モニタ監視");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isAncestorOf(analysis));
    EXPECT_EQ(analysis->Engine().Spots().size(), 1563u);

    // The page's tool button starts monitoring.
    QToolButton* start = nullptr;
    for (QToolButton* b : analysis->findChildren<QToolButton*>())
        if (b->text() == "強震モニタ監視")
            start = b;
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_TRUE(analysis->Running());
    EXPECT_TRUE(start->isChecked());
    EXPECT_TRUE(KMState().Running.load());

    // Suspend: stopped and marked; resume: started again after RebootTime.
    windows.Find(TWindowId::KMAnalyzeForm)->KyoshinTerminate();
    EXPECT_FALSE(analysis->Running());
    EXPECT_TRUE(analysis->Rebooting());
    PostMessage(analysis, AnalysisMsg::RestartMonitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->StatusText(0) == "再起動中"; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->Running(); }, 5000));
    EXPECT_FALSE(analysis->Rebooting());
    start->click();
    EXPECT_FALSE(analysis->Running());
    EXPECT_FALSE(KMState().Running.load());
    form.SetWindows(nullptr);
}
