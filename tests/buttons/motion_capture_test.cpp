// The motion-capture link against the capture tool stand-in, started as the tool.
#include "app/app_test_support.h"
#include "app/motion_capture_form.h"
#include "app/window_table.h"
#include "core/globals.h"
#include "settings/settings.h"
#include "support/fake_event.h"
#include "test_support.h"

#include <QCheckBox>
#include <QProcess>

#include <QFile>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList LogLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

using testsupport::TFakeEvent;

} // namespace

TEST(MotionCapture, IdNumbers)
{
    EXPECT_EQ(CaptureIdNumbers("20261213101500"), std::make_pair(qint64(20261213), qint64(101500)));
    EXPECT_FALSE(CaptureIdNumbers("2026121310150"));
    EXPECT_FALSE(CaptureIdNumbers("2026121310150x"));
}

TEST(MotionCapture, DrivesTheToolStandIn)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("capture.log");
    testsupport::ScopedEnv env("SEISMORA_CAPTURE_LOG", log.toLocal8Bit());
    testsupport::ScopedEnv noDisplay("DISPLAY", QByteArray()); // log only, no recording
    TSeismoraSettings settings;
    settings.Capture.CaptureTool = testsupport::BinDir() + "/capture-standin";
    {
        TMotionCaptureForm form(settings);
        form.WindowsToRecord = [] { return std::make_pair(qint64(77), qint64(0)); };
        form.StartTool();
        QTRY_VERIFY_WITH_TIMEOUT(form.ToolFound(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(log).value(0), QStringLiteral("windows 77 0"), 5000);

        form.StartCapture("2026121310150"); // 13 characters: no command, the buttons still switch
        EXPECT_FALSE(form.StartButton()->isEnabled());
        EXPECT_TRUE(form.StopButton()->isEnabled());
        form.StopCapture();
        form.StartCapture("20261213101500");
        form.StopCapture();
        form.StopCapture(); // "停止" already off: nothing sent
        EXPECT_TRUE(form.StartButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(log).contains("stop"), 5000);

        // The event engine: a popped-up event records under its ID, the last one freed stops.
        TMotionCaptureStarter starter([&form] { return &form; });
        starter.OnMotionCapture(TFakeEvent(7), 0);
        starter.OnAllFree(0);
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(log).count("stop"), 3, 5000);
    } // closing the form closes the tool
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(log).contains("close"), 5000);
    const QStringList lines = LogLines(log);
    EXPECT_EQ(lines.filter(QRegularExpression("^start")), QStringList({"start 20261213101500", "start 20261213120007"}));
    EXPECT_EQ(lines.count("stop"), 3); // the stop after the 13-character ID is sent too
}

// "自動起動": off, the tool starts only when asked; on, at the 21st tick of the one-second
// timer (ticked here by hand), once. The box is stored at shutdown.
TEST(MotionCapture, AutoStartAfterTwentyTicksOnlyWhenChecked)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("capture.log");
    testsupport::ScopedEnv env("SEISMORA_CAPTURE_LOG", log.toLocal8Bit());
    testsupport::ScopedEnv noDisplay("DISPLAY", QByteArray());
    TSeismoraSettings settings;
    settings.Capture.CaptureTool = testsupport::BinDir() + "/capture-standin";
    {
        TMotionCaptureForm off(settings);
        EXPECT_FALSE(off.AutoStartBox()->isChecked());
        EXPECT_FALSE(off.AutoStartPending());
        off.AutoStartBox()->setChecked(true);
        TSeismoraSettings stored;
        off.WriteIni(stored);
        EXPECT_TRUE(stored.Capture.ActivateCaptureTool);
        EXPECT_EQ(ExpandPath(stored.Capture.CaptureTool), settings.Capture.CaptureTool);
    }
    settings.Capture.ActivateCaptureTool = true;
    TMotionCaptureForm form(settings);
    EXPECT_TRUE(form.AutoStartBox()->isChecked());
    EXPECT_TRUE(form.AutoStartPending());
    for (int i = 0; i < 20; ++i)
        form.AutoTimerTick();
    EXPECT_TRUE(form.AutoStartPending());
    EXPECT_FALSE(form.Searching() || form.ToolFound()); // not started yet
    form.AutoTimerTick();
    EXPECT_FALSE(form.AutoStartPending());
    QTRY_VERIFY_WITH_TIMEOUT(form.ToolFound(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(log).value(0).startsWith("windows "), 5000);
    form.CloseTool();
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(log).contains("close"), 5000);
}

// A tool started by hand asks Seismora (its main window, by caption) to run the start
// sequence again: the motion-capture window finds it and tells it the windows to record.
TEST(MotionCapture, ToolStartedByHandAsksForTheWindows)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("capture.log");
    testsupport::ScopedEnv env("SEISMORA_CAPTURE_LOG", log.toLocal8Bit());
    testsupport::ScopedEnv noDisplay("DISPLAY", QByteArray());
    apptest::TMainFormFixture f;
    TSeismoraMainForm& main = f.Create();
    main.Settings().Capture.CaptureTool = testsupport::BinDir() + "/capture-standin";
    TAppWindows windows;
    TWindowContext context{main.Settings(), main};
    std::vector<TWindowEntry> order;
    for (const TWindowEntry& e : WindowCreationOrder())
        if (e.Id == TWindowId::MotionCaptureForm)
            order.push_back(e);
    windows.CreateAll(context, order);
    main.SetWindows(&windows);
    auto* form = dynamic_cast<TMotionCaptureForm*>(windows.Widget(TWindowId::MotionCaptureForm));
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->AutoStartPending());

    QProcess tool;
    tool.start(testsupport::BinDir() + "/capture-standin", {"--ask-seismora"});
    ASSERT_TRUE(tool.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(form->ToolFound(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(log).value(0), QStringLiteral("windows 0 0"), 5000); // no main display here
    form->StartCapture("20261213101500");
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(log).contains("start 20261213101500"), 5000);

    main.SetWindows(nullptr);
    windows.DestroyAll(); // closing the window closes the tool
    EXPECT_TRUE(tool.waitForFinished(5000));
    EXPECT_EQ(LogLines(log).count("close"), 1);
}
