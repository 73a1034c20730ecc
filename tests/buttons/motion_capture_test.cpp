// The motion-capture link against the capture tool stand-in, started as the tool.
#include "app/motion_capture_form.h"
#include "settings/settings.h"
#include "support/fake_event.h"
#include "test_support.h"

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
