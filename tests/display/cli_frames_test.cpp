// seismora-cli replay --frames: the display's frames of a client log as PNG files.

#include "core/currency.h"
#include "display/frame_composer.h"
#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using testsupport::C;

class CliFrames : public ::testing::Test {
protected:
    void SetUp() override { qputenv("SEISMORA_HOME", home.path().toLocal8Bit()); }
    void TearDown() override { qunsetenv("SEISMORA_HOME"); }
    QTemporaryDir home, frames;
    const QString log = testsupport::SourceDir() + QStringLiteral("/data/samples/sne-sample.log");
};
} // namespace

TEST_F(CliFrames, FramesAreWrittenAtEveryReportAndIntervalAndShowTheEarthquake)
{
    const auto r = testsupport::RunSeismoraCli({QStringLiteral("replay"), QStringLiteral("--frames"), frames.path(),
                                                QStringLiteral("--every"), QStringLiteral("10"), log});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QStringList files = QDir(frames.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    const QRegularExpression name(QStringLiteral("^\\d{14}\\.\\d{3}\\.png$"));
    for (const QString& f : files)
        EXPECT_TRUE(name.match(f).hasMatch()) << qPrintable(f);
    int frameLines = 0;
    for (const QByteArray& line : r.lines)
        frameLines += line.contains("\"what\": \"frame\"");
    EXPECT_GE(frameLines, files.size());
    // The first report (14:47:03, warning, estimated intensity 4.8 at the place) and ten seconds later.
    ASSERT_TRUE(files.contains(QStringLiteral("20110311144703.000.png")));
    EXPECT_TRUE(files.contains(QStringLiteral("20110311144713.000.png")));

    // The frame against the bare map: the epicentre mark at the epicentre's pixel, the S
    // circle around it, untouched map far from it.
    TFrameComposer composer;
    const QImage frame(QDir(frames.path()).filePath(QStringLiteral("20110311144713.000.png")));
    ASSERT_EQ(frame.size(), composer.Size());
    const QPoint epicentre = composer.ToWindow(composer.MapPixel(TPosReal{C("142.9"), C("38.1")}));
    const QImage& map = composer.Base();
    EXPECT_NE(frame.pixel(epicentre), map.pixel(epicentre));
    const QPoint west = epicentre - QPoint(20, 0); // inside the S circle (57 s after the origin)
    EXPECT_GT(qRed(frame.pixel(west)) - qBlue(frame.pixel(west)), qRed(map.pixel(west)) - qBlue(map.pixel(west)));
    EXPECT_EQ(frame.pixel(10, 330), map.pixel(10, 330));
}

TEST_F(CliFrames, AWrongIntervalIsRefused)
{
    const auto r = testsupport::RunSeismoraCli({QStringLiteral("replay"), QStringLiteral("--frames"), frames.path(),
                                                QStringLiteral("--every"), QStringLiteral("0"), log});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("--every")) << r.err.constData();
    EXPECT_TRUE(QDir(frames.path()).entryList(QDir::Files).isEmpty());
}
