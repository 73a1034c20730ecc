// TShindo against the weather-site stand-in on loopback: one attempt finds the facts and
// draws the panel; each fault of the site gives no result with a log reason; the retry loop
// on its worker thread finds an earthquake listed only later; `loopetta info` as a process.

#include "loopetta/post/shindo.h"
#include "shindo_test_support.h"
#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TShindoConfig Config(const TWeatherSite& site)
{
    TShindoConfig c;
    c.LayoutFile = TShindoLayout::ResolvePath("tenkijp.ini");
    c.ListURL = site.ListURL();
    c.TimeoutMs = 2000;
    c.RetryMs = 20;
    return c;
}

TDateTime Requested() // 20 s into the minute the earthquake is listed at
{
    return AddSec(20, shindotest::FukushimaMinute());
}

} // namespace

TEST(ShindoSite, OneAttemptFindsFactsAndPanel)
{
    TWeatherSite site(shindotest::TwoQuakes());
    ASSERT_TRUE(site.Start());
    TShindo shindo(Requested(), Config(site));
    ASSERT_TRUE(shindo.DoNow()) << shindo.LastError().toStdString();
    EXPECT_TRUE(shindo.Ready());
    EXPECT_EQ(shindo.Facts().Info.Epicenter, "福島県沖");
    EXPECT_EQ(shindo.Picture().size(), QSize(288, 400));
    EXPECT_TRUE(shindo.Message().contains("福島県沖"));
    EXPECT_EQ(site.Requests(), 2);
}

TEST(ShindoSite, FaultsGiveNoInformation)
{
    TWeatherSite site(shindotest::TwoQuakes(), TWeatherSiteOptions{0, 1500, {}});
    ASSERT_TRUE(site.Start());
    for (auto fault : {TWeatherFault::NotFound, TWeatherFault::Truncated, TWeatherFault::ChangedLayout,
                       TWeatherFault::Slow}) {
        site.SetFault(fault);
        TShindoConfig c = Config(site);
        c.TimeoutMs = 300;
        TShindo shindo(Requested(), c);
        EXPECT_FALSE(shindo.DoNow()) << int(fault);
        EXPECT_FALSE(shindo.Ready());
        EXPECT_FALSE(shindo.LastError().isEmpty()) << int(fault);
        EXPECT_TRUE(shindo.Picture().isNull());
    }
    // No earthquake near the time, and an address leaving the site.
    site.SetFault(TWeatherFault::None);
    TShindo early(AddSec(-3600, Requested()), Config(site));
    EXPECT_FALSE(early.DoNow());
    TShindoConfig other = Config(site);
    other.LayoutFile = "/nonexistent/tenkijp.ini";
    TShindo noLayout(Requested(), other);
    EXPECT_FALSE(noLayout.DoNow());
    EXPECT_TRUE(noLayout.LastError().contains("layout"));
}

TEST(ShindoSite, RetryLoopFindsALaterListing)
{
    // The report is published 10 minutes after the origin on the site's own clock, which
    // the test moves.
    std::atomic<int64_t> clockMs{DateTimeToMSecs(Requested())};
    TWeatherSiteOptions options;
    options.PublishDelay = 600;
    options.Clock = [&] { return MSecsToDateTime(clockMs.load()); };
    TWeatherSite site(shindotest::TwoQuakes(), options);
    ASSERT_TRUE(site.Start());
    TShindo shindo(Requested(), Config(site));
    std::atomic<int> done{0};
    shindo.Done = [&] { ++done; };
    shindo.Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return shindo.Attempts() >= 3; }, 5000));
    EXPECT_FALSE(shindo.Ready());
    clockMs += 700 * 1000;
    ASSERT_TRUE(testsupport::WaitFor([&] { return done.load() == 1; }, 5000));
    EXPECT_TRUE(shindo.Ready());
    shindo.Stop();
    EXPECT_EQ(done.load(), 1);
}

TEST(ShindoSite, StopEndsTheLoopAtOnce)
{
    TWeatherSite site(shindotest::TwoQuakes());
    ASSERT_TRUE(site.Start());
    site.SetFault(TWeatherFault::NotFound);
    TShindoConfig c = Config(site);
    c.RetryMs = 60000;
    TShindo shindo(Requested(), c);
    shindo.Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return shindo.Attempts() >= 1; }, 5000));
    shindo.Stop(); // does not wait the minute
    EXPECT_FALSE(shindo.Ready());
}

TEST(ShindoSite, InfoCommand)
{
    TWeatherSite site(shindotest::TwoQuakes());
    ASSERT_TRUE(site.Start());
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("run");
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto run = [&](const QStringList& args, QByteArray* out) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOOPETTA_HOME", dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(testsupport::BinDir() + "/loopetta", QStringList{"info"} + args);
        EXPECT_TRUE(p.waitForFinished(20000));
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    };
    QByteArray out;
    const QString png = dir.filePath("panel.png");
    ASSERT_EQ(run({"--at", "2025/10/05 00:21:20", "--site", site.ListURL(), "--render", png}, &out), 0);
    const QJsonObject o = QJsonDocument::fromJson(out.trimmed()).object();
    EXPECT_EQ(o["epicenter"].toString(), "福島県沖");
    EXPECT_EQ(o["maxShindo"].toString(), "3");
    EXPECT_EQ(o["issued"].toString(), "2025/10/05 00:23:00");
    EXPECT_FALSE(o["shindo"].toArray().isEmpty());
    EXPECT_EQ(QImage(png).size(), QSize(288, 400));
    // No earthquake at that time; bad arguments.
    EXPECT_EQ(run({"--at", "2025/10/04 12:00:00", "--site", site.ListURL()}, nullptr), 1);
    EXPECT_EQ(run({"--at", "2025-10-05"}, nullptr), 2);
    EXPECT_EQ(run({"--bogus"}, nullptr), 2);
}
