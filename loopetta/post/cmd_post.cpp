// loopetta post --text "..." [--file GIF] [--target twitter|mastodon]
// Posts through the account configured in Loopetta's settings (the consumer key there, the
// consumer secret and the tokens from the keychain, or from the owner-only settings file
// where no keychain is). Prints the service's answer, or the "Error: ..." report on the
// error output. Exit status 0 posted, 1 failed, 2 bad arguments.

#include "loopetta/commands.h"
#include "loopetta/options.h"
#include "loopetta/post/mastodon_client.h"
#include "loopetta/post/twitter_bot.h"
#include "loopetta/secret_keeper.h"
#include "platform/secrets.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

// The secrets the keychain holds, read before posting (at most a few seconds).
void LoadSecrets(TOptions& options)
{
    TSecrets secrets(QStringLiteral("Loopetta"));
    TSecretKeeper keeper(options, secrets);
    int pending = TOptions::skCount;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto done = [&] {
        if (--pending <= 0)
            loop.quit();
    };
    QObject::connect(&secrets, &TSecrets::ReadFinished, &loop, done);
    QObject::connect(&secrets, &TSecrets::WriteFinished, &loop, done);
    keeper.Start();
    if (pending > 0) {
        limit.start(5000);
        loop.exec();
    }
}

int RunPost(const QStringList& args)
{
    const char* usage = "usage: loopetta post --text \"...\" [--file GIF] [--target twitter|mastodon]\n";
    QString text, file, target = QStringLiteral("twitter");
    bool hasText = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size()) {
            std::fputs(usage, stderr);
            return 2;
        }
        if (args[i] == QLatin1String("--text"))
            text = args[++i], hasText = true;
        else if (args[i] == QLatin1String("--file"))
            file = args[++i];
        else if (args[i] == QLatin1String("--target"))
            target = args[++i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (!hasText || text.trimmed().isEmpty() || (target != QLatin1String("twitter") && target != QLatin1String("mastodon"))) {
        std::fputs(usage, stderr);
        return 2;
    }
    TOptions options;
    LoadSecrets(options);
    const TTwitterOptions& tw = options.Twitter();
    QString error;
    auto callback = [&](const QString& a, const QString& b) {
        if (a.startsWith(QLatin1String("Error: ")))
            error = a + QStringLiteral(": ") + b;
    };
    QString answer;
    if (target == QLatin1String("mastodon")) {
        TMastodonClient client(tw.MastodonURL(), tw.MastodonToken(), callback);
        client.SetUserAgent(tw.UserAgent());
        answer = client.Post(text, file);
    } else {
        if (tw.ConsumerKey().isEmpty() || tw.ConsumerSecret().isEmpty() || tw.AccessToken().isEmpty()
            || tw.AccessTokenSecret().isEmpty()) {
            std::fputs("Error: PostTweet: the account is not linked (Loopetta's settings, page Twitter)\n", stderr);
            return 1;
        }
        TTwitterBot bot(tw.ConsumerKey(), tw.ConsumerSecret(), callback, {tw.ApiURL(), tw.UploadURL(), tw.WebURL()});
        bot.SetUserAgent(tw.UserAgent());
        bot.SetChunkedMedia(tw.ChunkedMedia());
        bot.SetAccessToken(tw.AccessToken(), tw.AccessTokenSecret());
        answer = bot.PostTweet(text, file);
    }
    if (answer.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error.isEmpty() ? QStringLiteral("Error: no answer") : error));
        return 1;
    }
    std::printf("%s\n", qUtf8Printable(answer));
    return 0;
}

} // namespace

LOOPETTA_COMMAND({QStringLiteral("post"),
                  QStringLiteral("post --text \"...\" [--file GIF] [--target twitter|mastodon]   post through the configured account"),
                  false, RunPost});
