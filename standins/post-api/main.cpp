// post-api: the posting services on loopback until SIGINT or SIGTERM. Prints "base URL",
// the consumer key and secret, the PIN and the Mastodon token it accepts; with
// --port-file PATH writes the port there. Every post is printed when it ends.
//   post-api [--fault none|401|403|413|429|500|no-secret] [--port-file PATH]

#include "standins/common/stop_signals.h"
#include "standins/post-api/post_api.h"

#include <QCoreApplication>
#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    const sigset_t stopSignals = BlockStopSignals();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    TPostApiOptions options;
    TPostFault fault = TPostFault::None;
    QString portFile;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--fault") && hasValue && ParsePostFault(args[i + 1])) {
            fault = *ParsePostFault(args[++i]);
        } else if (args[i] == QLatin1String("--port-file") && hasValue) {
            portFile = args[++i];
        } else {
            std::fputs("usage: post-api [--fault none|401|403|413|429|500|no-secret] [--port-file PATH]\n", stderr);
            return 2;
        }
    }
    TPostApi api(options);
    api.SetFault(fault);
    if (!api.Start()) {
        std::fprintf(stderr, "post-api: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("base %s\nconsumer-key %s\nconsumer-secret %s\npin %s\nmastodon-token %s\n",
                qUtf8Printable(api.BaseURL()), qUtf8Printable(options.ConsumerKey), qUtf8Printable(options.ConsumerSecret),
                qUtf8Printable(options.Pin), qUtf8Printable(options.BearerToken));
    std::fflush(stdout);
    if (!portFile.isEmpty())
        std::ofstream(portFile.toStdString()) << api.Port() << '\n';
    WaitForStopSignal(stopSignals);
    api.Stop();
    for (const auto& p : api.Posts())
        std::printf("post %s %s bytes=%lld frames=%d text=%s\n", qUtf8Printable(p.Target), qUtf8Printable(p.Path),
                    static_cast<long long>(p.Media.size()), p.Frames, qUtf8Printable(p.Text.simplified()));
    return 0;
}
