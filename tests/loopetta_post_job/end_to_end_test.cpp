// The whole road as processes and servers on loopback: a demo earthquake a few minutes ago
// (the scenario moved to now) served by the monitor, weather-site and post-api stand-ins;
// the loopetta program with its settings pointing at them; the time-span request that
// Seismora's add-on link sends (through `loopetta --request`, the same message); the
// animation made from the monitor's pictures with the weather site's panel; the animation
// and its message posted to both services of the post-api stand-in.

#include "../anime/anime_test_support.h"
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

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOOPETTA_HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LOOPETTA_ANIME_ENGINE"), QStringLiteral("anime"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // the tokens stay in the settings file
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(testsupport::BinDir() + QStringLiteral("/loopetta"), QStringList{});
    ASSERT_TRUE(program.waitForStarted(5000));
    auto info = [&] { return QString::fromUtf8(ReadAll(home + QStringLiteral("/LoopettaInfo.log"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return info().contains(QStringLiteral("Loopetta:Start")); }, 10000));

    // The request Seismora's add-on link sends: the event's span, 180 seconds from its origin.
    auto sendRequest = [&] {
        QProcess request;
        request.setProcessEnvironment(env);
        request.start(testsupport::BinDir() + QStringLiteral("/loopetta"),
                      {QStringLiteral("--request"), FormatTimeSpan({origin, origin + 180})});
        EXPECT_TRUE(request.waitForFinished(10000));
        EXPECT_EQ(request.exitCode(), 0);
    };
    sendRequest();

    const bool posted = QTest::qWaitFor([&] { return api.Posts().size() >= 2; }, 180000);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return info().contains(QStringLiteral("Info: PostStatus:OK")); }, 5000)) << info().toStdString();
    EXPECT_TRUE(info().contains(QStringLiteral("Info: PostTweet/Media:OK"))) << info().toStdString();

    // The same span again, refused by both services as a duplicate: each refusal goes to the
    // error log under its operation.
    api.SetFault(TPostFault::Duplicate);
    sendRequest();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorLog().contains(QStringLiteral("] PostStatus:HTTP 403")); }, 60000))
        << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("] PostTweet/Media:HTTP 403"))) << errorLog().toStdString();
    EXPECT_EQ(api.Posts().size(), 2u);

    for (const QString& log : {info(), errorLog()})
        for (const QString& s : {QString(secret), QStringLiteral("standin-consumer-secret"), QStringLiteral("standin-mastodon-token")})
            EXPECT_FALSE(log.contains(s));

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
}
