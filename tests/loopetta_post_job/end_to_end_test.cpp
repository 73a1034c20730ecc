// The whole road over loopback: a demo earthquake a few minutes ago (the scenario moved to
// now) served by the monitor, weather-site and post-api stand-ins; Seismora's add-on
// manager (in-process) starting the real loopetta program, whose settings point at the
// stand-ins, and sending it the event's animation job; the animation made from the
// monitor's pictures with the weather site's panel; the animation and its message posted to
// both services of the post-api stand-in; the manager closing the program.

#include "../addons/addons_test_support.h"
#include "../anime/anime_test_support.h"
#include "addons/addon_manager.h"
#include "addons/time_span.h"
#include "core/globals.h"
#include "loopetta/options.h"
#include "loopetta/post/shindo.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/post-api/post_api.h"
#include "standins/weather-site/weather_site.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The session bus hidden from the programs started here: Loopetta's tokens stay in its
// settings file instead of moving into the session's keychain.
class ScopedNoSessionBus {
public:
    ScopedNoSessionBus() : m_old(qgetenv("DBUS_SESSION_BUS_ADDRESS")) { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    ~ScopedNoSessionBus()
    {
        if (!m_old.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_old);
    }

private:
    QByteArray m_old;
};

} // namespace

TEST(LoopettaEndToEnd, AnAddOnRequestEndsAsAnAnimationWithItsPanelPostedToBothServices)
{
    SetProgramFolder(testsupport::SourceDir());
    QString error;
    auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    // The earthquake with an intensity report (福島県沖), 400 seconds ago.
    const auto quake = std::find_if(scenario->Quakes.begin(), scenario->Quakes.end(),
                                    [](const TScenarioQuake& q) { return q.Id == u"20251005002116"; });
    ASSERT_NE(quake, scenario->Quakes.end());
    const int64_t now = DateTimeToUnixWall(JstNow());
    scenario->ShiftSeconds(now - 400 - DateTimeToUnixWall(quake->OriginTime));
    const int64_t origin = now - 400;

    TKmoniServer kmoni(*scenario, TKmoniOptions{});
    ASSERT_TRUE(kmoni.Start());
    TWeatherSite site(*scenario);
    ASSERT_TRUE(site.Start());
    TPostApi api;
    ASSERT_TRUE(api.Start());

    // Loopetta's data folder: the layout file naming the stand-in's list page, the settings.
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray layout = ReadAll(ShippedDataPath(QStringLiteral("tenkijp.ini")));
    ASSERT_FALSE(layout.isEmpty());
    layout.replace("URL=http://tenki.jp/bousai/earthquake/entries", "URL=" + site.ListURL().toUtf8());
    ASSERT_TRUE(layout.contains(site.ListURL().toUtf8()));
    const QString layoutFile = home + QStringLiteral("/tenkijp.ini");
    {
        QFile f(layoutFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(layout);
    }
    const auto [token, secret] = api.IssueAccessToken();
    {
        TOptions options(home + QStringLiteral("/Loopetta.ini"));
        options.Shindo().SetIniFile(layoutFile);
        options.Shindo().SetTimeout(3000);
        options.Shindo().SetRetry(500);
        options.Monitor().SetBaseURL(kmoni.BaseUrl(2));
        options.Monitor().SetNREnabled(false);
        auto& tw = options.Twitter();
        tw.SetEnabled(true);
        tw.SetConsumerKey(QStringLiteral("standin-consumer-key"));
        tw.SetConsumerSecret(QStringLiteral("standin-consumer-secret"));
        tw.SetAccessToken(token);
        tw.SetAccessTokenSecret(secret);
        tw.SetApiURL(api.BaseURL());
        tw.SetUploadURL(api.BaseURL());
        tw.SetWebURL(api.BaseURL());
        tw.SetMastodonEnabled(true);
        tw.SetMastodonURL(api.BaseURL());
        tw.SetMastodonToken(QStringLiteral("standin-mastodon-token"));
        ASSERT_TRUE(options.Save());
    }

    // The environment the add-on manager starts loopetta in.
    addonstest::ScopedShmNamespace ns;
    testsupport::ScopedDataFolder seismoraData;
    testsupport::ScopedEnv loopettaHome("LOOPETTA_HOME", home.toLocal8Bit());
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toLocal8Bit());
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    testsupport::ScopedEnv engine("LOOPETTA_ANIME_ENGINE", "anime");
    ScopedNoSessionBus noBus;
    auto info = [&] { return QString::fromUtf8(ReadAll(home + QStringLiteral("/LoopettaInfo.log"))); };

    qint64 pid = 0;
    TAddonManagerHost host;
    host.Clock = [] { return CorrectedNow(); };
    host.Pictures = [] { return TAddonPictureParts{}; };
    host.StartProgram = [&pid](const QString& path) { return QProcess::startDetached(path, {}, QString(), &pid); };
    TAddonManager manager(QStringLiteral("350"), 10, 8, true, false, true, host);
    manager.Start();
    TAddonManagerRec add;
    add.JobType = amjtAddAddon;
    add.ToolType = ttGifAnime;
    add.String_1 = testsupport::BinDir() + QStringLiteral("/loopetta");
    add.String_2 = QStringLiteral("LoopettaForSeismora");
    manager.AddJob(add);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Window(ttGifAnime) == u"LoopettaForSeismora"; }, 60000)) << info().toStdString();

    // The event's animation job: its span, 180 seconds from its origin.
    auto sendRequest = [&] {
        TAddonManagerRec anime;
        anime.JobType = amjtAddGifAnimeRec;
        anime.ToolType = ttGifAnime;
        anime.String_1 = QString::number(origin);
        anime.String_2 = QString::number(origin + 180);
        manager.AddJob(anime);
    };
    sendRequest();

    // Generous waits: the sanitizer builds compose far more slowly.
    const bool posted = QTest::qWaitFor([&] { return api.Posts().size() >= 2; }, 300000);
    auto errorLog = [&] { return QString::fromUtf8(ReadAll(home + QStringLiteral("/LoopettaError.log"))); };
    const QString errors = errorLog();
    ASSERT_TRUE(posted) << "info log:\n" << info().toStdString() << "\nerror log:\n" << errors.toStdString();

    const QString base = home + QStringLiteral("/Animes/") + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), UnixWallToDateTime(origin));
    const QByteArray gif = ReadAll(base + QStringLiteral(".gif"));
    const QString message = QString::fromUtf8(ReadAll(base + QStringLiteral(".txt")));
    ASSERT_FALSE(gif.isEmpty());
    EXPECT_TRUE(message.startsWith(QStringLiteral("[震度情報]"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("福島県沖"))) << message.toStdString();
    const auto posts = api.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].Target, "twitter");
    EXPECT_EQ(posts[1].Target, "mastodon");
    for (const TPostRecord& p : posts) {
        EXPECT_EQ(p.Text, message);
        EXPECT_EQ(p.Media, gif);
        EXPECT_EQ(p.Frames, 181);
    }

    // The panel in the posted animation is the weather site's report.
    TShindoConfig config;
    config.LayoutFile = layoutFile;
    TShindo shindo(UnixWallToDateTime(origin), config);
    ASSERT_TRUE(shindo.DoNow()) << shindo.LastError().toStdString();
    const QImage panel = shindo.Picture();
    const TDecodedAnime d = DecodeAnime(base + QStringLiteral(".gif"));
    ASSERT_TRUE(d.Ok);
    ASSERT_EQ(d.Screens.size(), 181u);
    int good = 0, inked = 0; // the inked pixels (the panel's ground is white like the frame's)
    for (int y = 0; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x) {
            const QRgb want = panel.pixel(x, y);
            if (qRed(want) > 200 && qGreen(want) > 200 && qBlue(want) > 200)
                continue;
            ++inked;
            const QRgb got = d.Table[std::size_t(d.Screens.back()[std::size_t(y * d.Width + 640 - 288 + x)])];
            good += std::abs(qRed(got) - qRed(want)) <= 40 && std::abs(qGreen(got) - qGreen(want)) <= 40
                    && std::abs(qBlue(got) - qBlue(want)) <= 40;
        }
    EXPECT_GT(inked, 1000);
    EXPECT_GT(good, inked * 9 / 10);

    // Both outcomes logged; no secret in either log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return info().contains(QStringLiteral("Info: PostStatus:OK")); }, 30000)) << info().toStdString();
    EXPECT_TRUE(info().contains(QStringLiteral("Info: PostTweet/Media:OK"))) << info().toStdString();

    // The same span again, refused by both services as a duplicate: each refusal goes to the
    // error log under its operation.
    api.SetFault(TPostFault::Duplicate);
    sendRequest();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorLog().contains(QStringLiteral("] PostStatus:HTTP 403")); }, 300000))
        << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("] PostTweet/Media:HTTP 403"))) << errorLog().toStdString();
    EXPECT_EQ(api.Posts().size(), 2u);

    for (const QString& log : {info(), errorLog()})
        for (const QString& s : {QString(secret), QStringLiteral("standin-consumer-secret"), QStringLiteral("standin-mastodon-token")})
            EXPECT_FALSE(log.contains(s));

    // Seismora closing: the manager closes Loopetta, which ends.
    manager.Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return info().contains(QStringLiteral("] Loopetta:Close")); }, 15000)) << info().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 5000));
}
