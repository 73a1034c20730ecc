// seismora-cli render against monitor pictures of a stand-in scenario written in the
// recorder's layout: each view drawn, an unreadable picture skipped, clear errors.

#include "support/test_support.h"

#include "core/globals.h"
#include "standins/common/scenario.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The pictures are built once per suite and shared by every test, while each test gets its own
// output folder in m_out.
class RenderTest : public ::testing::Test {
protected:
    // Writes an acmap_s and a jma_s picture for each second 30 to 45 after the first quake's
    // origin, in the layout data/map_img/RealTimeImg/<kind>/<yyyymmdd>/<stamp>.<kind>.gif.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QString error;
        const auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/tohoku-2011.json")), &error);
        ASSERT_TRUE(scenario) << error.toStdString();
        const TKmoniModel model(*scenario);
        s_origin = scenario->Quakes.front().OriginTime;
        for (int s = 30; s <= 45; ++s) {
            const TDateTime t = UnixWallToDateTime(DateTimeToUnixWall(s_origin) + s);
            for (const auto& [kind, name] : {std::pair{acmap_s, "acmap_s"}, std::pair{jma_s, "jma_s"}}) {
                const QString path = QStringLiteral("%1/data/map_img/RealTimeImg/%2/%3/%4.%2.gif")
                                         .arg(s_dir->path(), QLatin1String(name), FormatDateTime(QStringLiteral("yyyymmdd"), t),
                                              FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t));
                QDir().mkpath(QFileInfo(path).path());
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // The last acceleration picture is broken: it is logged and the one before is drawn.
                f.write(s == 45 && kind == acmap_s ? QByteArray("GIF89a broken") : model.Picture(kind, t));
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // Formats origin plus the given seconds as --at text. 45 names the second whose acceleration
    // picture is broken.
    static QString At(int seconds)
    {
        return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), UnixWallToDateTime(DateTimeToUnixWall(s_origin) + seconds));
    }
    // Builds "render <view> --pictures <dir> --at <time> --out <out>" and then appends the view's
    // extra options.
    TCliResult Render(const QString& view, int seconds, const QStringList& extra, const QString& out)
    {
        return RunSeismoraCli(QStringList{QStringLiteral("render"), view, QStringLiteral("--pictures"), s_dir->path(), QStringLiteral("--at"), At(seconds),
                                          QStringLiteral("--out"), out} + extra);
    }

    static QTemporaryDir* s_dir;
    static TDateTime s_origin;
    QTemporaryDir m_out;
};
// Created in SetUpTestSuite and freed in TearDownTestSuite.
QTemporaryDir* RenderTest::s_dir = nullptr;
TDateTime RenderTest::s_origin = 0;

} // namespace

// Every view renders at 45 s. Because that acceleration picture is broken, each view falls back to
// the 44 s one.
TEST_F(RenderTest, EachViewIsDrawn)
{
    struct Case {
        const char* view;
        QStringList extra;
        // An empty size skips the dimension check.
        QSize size; // empty: any
    } cases[] = {
        {"detail", {QStringLiteral("--center"), QStringLiteral("141.5,38.5")}, QSize(200, 200)},
        {"prefmap", {QStringLiteral("--pref"), QStringLiteral("22")}, QSize()},
        {"prefmap", {QStringLiteral("--pref"), QStringLiteral("Iwate")}, QSize()},
        {"slider", {}, QSize(240, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const QString out = m_out.filePath(QStringLiteral("%1.png").arg(QLatin1String(c.view)));
        const TCliResult r = Render(QString::fromLatin1(c.view), 45, c.extra, out);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QImage image(out);
        ASSERT_FALSE(image.isNull());
        if (!c.size.isEmpty())
            EXPECT_EQ(image.size(), c.size);
        // The CLI prints exactly one JSON line describing the render.
        ASSERT_EQ(r.lines.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(r.lines[0]).object();
        EXPECT_EQ(o.value(QStringLiteral("view")).toString(), QLatin1String(c.view));
        // The broken newest acceleration picture was reported and skipped.
        EXPECT_NE(r.err.indexOf("skipped"), -1) << r.err.toStdString();
        // The slider's JSON is not checked for a picture name.
        if (QLatin1String(c.view) != QLatin1String("slider"))
            EXPECT_TRUE(o.value(QStringLiteral("picture")).toString().endsWith(
                FormatDateTime(QStringLiteral("yyyymmddhhnnss"), UnixWallToDateTime(DateTimeToUnixWall(s_origin) + 44)) + QStringLiteral(".acmap_s.gif")));
    }
}

// Each bad request must exit with status 2, name the problem in its error text, and leave no
// output file.
TEST_F(RenderTest, BadRequestsAreClearErrors)
{
    const QString out = m_out.filePath(QStringLiteral("x.png"));
    struct Case {
        QString view;
        int seconds;
        QStringList extra;
        const char* message;
    } cases[] = {
        {QStringLiteral("map"), 40, {}, "unknown view"},
        {QStringLiteral("prefmap"), 40, {QStringLiteral("--pref"), QStringLiteral("99")}, "no prefecture map"},
        {QStringLiteral("detail"), -600, {}, "outside the pictures"},
        {QStringLiteral("detail"), 3600, {}, "outside the pictures"},
        {QStringLiteral("detail"), 40, {QStringLiteral("--center"), QStringLiteral("10,10")}, "--center"},
        {QStringLiteral("slider"), 40, {QStringLiteral("--pref"), QStringLiteral("22")}, "--pref"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const TCliResult r = Render(c.view, c.seconds, c.extra, out);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.indexOf(c.message), -1) << r.err.toStdString();
        // All cases share one output path, so checking after each case shows that none of them
        // wrote it.
        EXPECT_FALSE(QFile::exists(out));
    }
    // An --at text that is not a date also exits with 2. Its message is not checked.
    const TCliResult r = RunSeismoraCli({QStringLiteral("render"), QStringLiteral("detail"), QStringLiteral("--pictures"), s_dir->path(),
                                         QStringLiteral("--at"), QStringLiteral("yesterday"), QStringLiteral("--out"), out});
    EXPECT_EQ(r.status, 2);
}
