// Loopetta's windows offscreen: the main window's menu and its hiding, the manual window
// sending requests through the main window's checks, the settings window's dirty state,
// apply, cancel and defaults, and the log list.

#include "../addons/addons_test_support.h"
#include "addons/time_span.h"
#include "loopetta/anime_job.h"
#include "loopetta/main_form.h"
#include "loopetta/manual_form.h"
#include "loopetta/options.h"
#include "loopetta/options_form.h"
#include "test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Options built in the constructor keep the keychain and registration off and shorten the hide
// timer to 50 ms. The shared-memory namespace and data folder are constructed before the
// constructor body, so the form is created inside them.
class LoopettaFormsTest : public ::testing::Test {
protected:
    LoopettaFormsTest()
    {
        TMainFormOptions o;
        o.UseKeychain = false;
        o.HideTimerMs = 50;
        o.Register = false;
        form = std::make_unique<TMainForm>(o);
    }
    // Both logs are read from the test's data folder on every call, so the qWaitFor checks see
    // lines as they are written.
    QString Info() { return QString::fromUtf8(testsupport::ReadFile(data.File("LoopettaInfo.log"))); }
    QString Errors() { return QString::fromUtf8(testsupport::ReadFile(data.File("LoopettaError.log"))); }

    addonstest::ScopedShmNamespace ns;
    testsupport::ScopedDataFolder data;
    std::unique_ptr<TMainForm> form;
};

TEST_F(LoopettaFormsTest, MainWindowMenuAndHiding)
{
    EXPECT_EQ(form->windowTitle(), "LoopettaForSeismora");
    EXPECT_EQ(form->size(), QSize(258, 85));
    QStringList items;
    // The menu is flattened into a list where separators appear as "-" and invisible actions get a
    // "(hidden)" suffix.
    for (QAction* a : form->TrayMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isVisible() ? "" : "(hidden)"));
    EXPECT_EQ(items, (QStringList{"設定", "震度情報取得テスト(hidden)", "手動作成", "-", "バージョン情報", "-", "終了"}));
    // Start shows the main window. The 50 ms hide timer then hides it again.
    form->Start();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    // "設定" shows the settings window; the log list gets every line.
    form->TrayMenu()->actions()[0]->trigger();
    EXPECT_TRUE(form->OptionsForm()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->OptionsForm()->LogLines().filter(QRegularExpression("^Info: \\[.*\\] Loopetta:Start$")).size() == 1; }, 5000));
    // Start also creates the Animes folder in the data folder.
    EXPECT_TRUE(QDir(data.File("Animes")).exists());
}

TEST_F(LoopettaFormsTest, ManualWindowSendsTheRequestThroughTheMainWindow)
{
    TManualMakeAnimeForm* manual = form->ManualForm();
    // Action 2 opens the manual window. Its debug group stays hidden.
    form->TrayMenu()->actions()[2]->trigger();
    ASSERT_TRUE(manual->isVisible());
    EXPECT_FALSE(manual->DebugGroup()->isVisible());
    // The preset boxes hold a span of 360 s that ends in the future. That is why the first click
    // is refused.
    const auto start = ParseWallTime(manual->StartTimeBox()->text());
    const auto end = ParseWallTime(manual->EndTimeBox()->text());
    ASSERT_TRUE(start && end);
    EXPECT_EQ(DateTimeToUnixWall(*end) - DateTimeToUnixWall(*start), 360);

    // The preset span ends in the future: refused.
    manual->StartButton()->click();
    // The refusal reaches the info log as a ReceiveTime-NG line, so the request went through the
    // main window's time checks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Info().contains("ReceiveTime-NG"); }, 5000));

    // A past span runs (the stand-in job records it and ends).
    const TDateTime now = CorrectedNow();
    // Boxes from 400 s ago to 100 s ago give a 300 s span, fully in the past and inside the limits
    // checked in the intake test.
    manual->StartTimeBox()->setText(FormatDateTime("yyyy/mm/dd hh:nn:ss", now - 400.0 / 86400));
    manual->EndTimeBox()->setText(FormatDateTime("yyyy/mm/dd hh:nn:ss", now - 100.0 / 86400));
    manual->StartButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Info().contains("ReceiveTime-OK"); }, 5000));
    // The record file appears when the job runs. Job() returning null shows the intake freed the
    // job when it ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(TRecordingJob::RecordFile(form->AnimeFolder())); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Intake().Job() == nullptr; }, 5000));
    manual->ShowProgress();
    EXPECT_EQ(manual->ProgressInfoBox()->text(), "KyoshinDone: True  ShindoDone: True");
    // Called again after the job is gone, ShowProgress still shows the last progress rather than
    // clearing it.
    manual->ShowProgress(); // keeps its last value
    EXPECT_EQ(manual->ProgressInfoBox()->text(), "KyoshinDone: True  ShindoDone: True");

    // A box that does not hold a date and time: logged, nothing sent.
    manual->EndTimeBox()->setText("2026/13/01 00:00:00");
    // Month 13 does not parse. StartClicked returns false and logs an error under the button's
    // method name.
    EXPECT_FALSE(manual->StartClicked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Errors().contains("TManualMakeAnimeForm.Button1Click"); }, 5000));
    QTest::qWait(100);
    // After a 100 ms pause there are still only the two earlier ReceiveTime lines, so the bad box
    // sent nothing.
    EXPECT_EQ(Info().count("ReceiveTime-"), 2);
}

TEST_F(LoopettaFormsTest, SettingsWindowDirtyApplyCancelDefaults)
{
    TOptionsForm* w = form->OptionsForm();
    TOptions& o = form->Options();
    // A fresh window starts clean: Apply is disabled, Close is enabled, and the boxes show 480 and
    // 4.
    EXPECT_FALSE(w->Dirty());
    EXPECT_FALSE(w->ApplyButton()->isEnabled());
    EXPECT_TRUE(w->CloseButton()->isEnabled());
    EXPECT_EQ(w->MaxLengthBox()->value(), 480);
    EXPECT_EQ(w->ThreadNumBox()->value(), 4);

    // Any change marks the window dirty. Apply and Cancel become enabled, while Close and the tab
    // bar are disabled until the change is applied or dropped.
    w->MaxLengthBox()->setValue(600);
    EXPECT_TRUE(w->Dirty());
    EXPECT_TRUE(w->ApplyButton()->isEnabled());
    EXPECT_TRUE(w->CancelButton()->isEnabled());
    EXPECT_FALSE(w->CloseButton()->isEnabled());
    EXPECT_FALSE(w->Pages()->tabBar()->isEnabled());
    // Apply clears the dirty state, updates the options and writes MaxLength=600 to the options
    // file.
    w->ApplyButton()->click();
    EXPECT_FALSE(w->Dirty());
    EXPECT_EQ(o.Monitor().MaxLength(), 600);
    EXPECT_TRUE(testsupport::ReadFile(o.FileName()).contains("MaxLength=600"));

    w->MaxLengthBox()->setValue(300);
    // Cancel brings the box back to the last applied value, 600, and leaves the options untouched.
    w->CancelButton()->click();
    EXPECT_EQ(w->MaxLengthBox()->value(), 600);
    EXPECT_EQ(o.Monitor().MaxLength(), 600);

    w->Pages()->setCurrentIndex(0);
    // Defaults resets the current page's boxes (page 0 here) to 480 and marks the window dirty.
    // The value reaches the options only with Apply.
    w->Defaults();
    EXPECT_EQ(w->MaxLengthBox()->value(), 480);
    EXPECT_TRUE(w->Dirty());
    w->Apply();
    EXPECT_EQ(o.Monitor().MaxLength(), 480);

    // The Twitter page: posting switch and tokens (kept in the options, not in the clear).
    w->TwitterEnabledBox()->setChecked(true);
    // Once enabled with both tokens, the options can post. The token text must not appear as-is in
    // the options file.
    w->AccessTokenBox()->setText("tok");
    w->AccessTokenSecretBox()->setText("sec");
    w->Apply();
    EXPECT_TRUE(o.Twitter().CanPost());
    EXPECT_FALSE(testsupport::ReadFile(o.FileName()).contains("tok"));
}

} // namespace
