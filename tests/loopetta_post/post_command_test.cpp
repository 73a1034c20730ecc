// `loopetta post` as a process against the post-api stand-in: the account from a settings
// file (the tokens as an older file holds them), text and a GIF to both targets, the
// service's refusal as an "Error:" line, bad arguments.

#include "loopetta/options.h"
#include "loopetta/post/poster.h"
#include "standins/post-api/post_api.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The result of one `loopetta post` run: its exit code and both captured output streams.
struct TRun {
    int Status = -1;
    QByteArray Out, Err;
};

class PostCommand : public ::testing::Test {
protected:
    // The API server starts first so that Configure can put its BaseURL into the settings. The run
    // directory is limited to owner read, write and execute, as XDG_RUNTIME_DIR requires.
    void SetUp() override
    {
        ASSERT_TRUE(api.Start());
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("run");
        QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Writes the settings file that the child process reads; the file is complete once options is
    // destroyed at return. linked decides whether a consumer key and issued tokens are stored.
    void Configure(bool linked)
    {
        TOptions options(dir.filePath("home/Loopetta.ini"));
        auto& tw = options.Twitter();
        // Unlinked: no consumer key (the keychain of the session may hold tokens of an
        // earlier run; the key is a plain setting).
        tw.SetConsumerKey(linked ? "standin-consumer-key" : "");
        tw.SetConsumerSecret("standin-consumer-secret");
        // All four URLs point at the local server, so no request leaves the machine.
        tw.SetApiURL(api.BaseURL());
        tw.SetUploadURL(api.BaseURL());
        tw.SetWebURL(api.BaseURL());
        tw.SetMastodonURL(api.BaseURL());
        tw.SetMastodonToken("standin-mastodon-token");
        if (linked) {
            // The tokens are issued by the same server whose signature check must accept them.
            const auto [token, secret] = api.IssueAccessToken();
            tw.SetAccessToken(token);
            tw.SetAccessTokenSecret(secret);
        }
    }
    // LOOPETTA_HOME points the child at the file Configure wrote, and "post" is always the first
    // argument.
    TRun Run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOOPETTA_HOME", dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        p.setProcessEnvironment(env);
        p.start(testsupport::BinDir() + "/loopetta", QStringList{"post"} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    TPostApi api;
    QTemporaryDir dir;
};

} // namespace

TEST_F(PostCommand, PostsToBothTargets)
{
    Configure(true);
    // The server must later receive exactly these 35 bytes.
    QByteArray tiny("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 35);
    QFile f(dir.filePath("a.gif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(tiny);
    f.close();

    TRun r = Run({"--text", "テスト投稿", "--file", dir.filePath("a.gif")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("\"id_str\""));
    r = Run({"--text", "マストドン", "--file", dir.filePath("a.gif"), "--target", "mastodon"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const auto posts = api.Posts();
    // One post per run, in run order: the default target first, then mastodon.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].Target, "twitter");
    EXPECT_EQ(posts[0].Text, "テスト投稿");
    EXPECT_EQ(posts[0].Media, tiny);
    EXPECT_EQ(posts[1].Target, "mastodon");

    // With the duplicate fault, the command exits with 1 and prints the refusal on standard error
    // as an "Error:" line.
    api.SetFault(TPostFault::Duplicate);
    r = Run({"--text", "again"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.startsWith("Error: PostTweet: HTTP 403: Status is a duplicate.")) << r.Err.toStdString();
}

TEST_F(PostCommand, UnlinkedAccountAndBadArguments)
{
    Configure(false);
    // With no consumer key, the account counts as not linked and the run exits with 1.
    TRun r = Run({"--text", "x"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("not linked")) << r.Err.toStdString();
    // Argument errors exit with 2: --file without --text, an unknown target, and --text with no
    // value.
    EXPECT_EQ(Run({"--file", "a.gif"}).Status, 2);
    EXPECT_EQ(Run({"--text", "x", "--target", "elsewhere"}).Status, 2);
    EXPECT_EQ(Run({"--text"}).Status, 2);
    // None of the failing runs reached the server.
    EXPECT_TRUE(api.Posts().empty());
}

TEST_F(PostCommand, FinishedAnimationGoesToEveryAllowedTarget)
{
    Configure(true);
    // This second TOptions reads what Configure wrote. Neither target is enabled yet, so the first
    // PostAnimation posts nowhere.
    TOptions options(dir.filePath("home/Loopetta.ini"));
    QStringList reports;
    auto report = [&](const QString& a, const QString& b) { reports << a + " " + b; };
    // PostAnimation returns the number of targets it posted to: 0 here, 2 once both are enabled.
    EXPECT_EQ(PostAnimation(options, "none allowed", QString(), report), 0);
    options.Twitter().SetEnabled(true);
    options.Twitter().SetMastodonEnabled(true);
    EXPECT_EQ(PostAnimation(options, "both", QString(), report), 2);
    // Each success reaches the callback as a kind and a message, joined here with a space.
    EXPECT_EQ(reports, QStringList({"Info: PostTweet OK", "Info: PostStatus OK"}));
    ASSERT_EQ(api.Posts().size(), 2u);
    EXPECT_EQ(api.Posts()[1].Target, "mastodon");
}
