// loopetta info --at "yyyy/mm/dd hh:nn:ss" [--site URL] [--render PNG]
// One attempt at the intensity report of the earthquake at that time (Japan wall clock):
// prints the facts as one JSON line and optionally writes the panel as a PNG. The layout
// file, user agent and time-out come from Loopetta's settings; --site replaces the list
// page's address. Exit status 0 with facts, 1 without, 2 for bad arguments.

#include "loopetta/commands.h"
#include "loopetta/options.h"
#include "loopetta/post/shindo.h"

#include <QRegularExpression>
#include <cstdio>

namespace {

std::optional<TDateTime> ParseAt(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    DateTimeParts p;
    p.year = m.captured(1).toInt(), p.month = m.captured(2).toInt(), p.day = m.captured(3).toInt();
    p.hour = m.captured(4).toInt(), p.minute = m.captured(5).toInt(), p.second = m.captured(6).toInt();
    TDateTime t = 0;
    if (!TryEncodeDateTime(p, t))
        return std::nullopt;
    return t;
}

int RunInfo(const QStringList& args)
{
    const char* usage = "usage: loopetta info --at \"yyyy/mm/dd hh:nn:ss\" [--site URL] [--render PNG]\n";
    QString at, site, render;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) {
            std::fputs(usage, stderr);
            return 2;
        }
        if (a == QLatin1String("--at"))
            at = args[++i];
        else if (a == QLatin1String("--site"))
            site = args[++i];
        else if (a == QLatin1String("--render"))
            render = args[++i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    const auto when = ParseAt(at);
    if (!when) {
        std::fprintf(stderr, "loopetta info: not a time: \"%s\" (yyyy/mm/dd hh:nn:ss)\n", qUtf8Printable(at));
        return 2;
    }
    TShindoConfig config;
    {
        TOptions options;
        config = TShindoConfig::FromOptions(options);
    }
    config.ListURL = site;
    TShindo shindo(*when, config);
    if (!shindo.DoNow()) {
        std::fprintf(stderr, "loopetta info: no information: %s\n", qUtf8Printable(shindo.LastError()));
        return 1;
    }
    std::printf("%s\n", shindo::FactsJson(shindo.Facts()).constData());
    if (!render.isEmpty() && !shindo.Picture().save(render, "PNG")) {
        std::fprintf(stderr, "loopetta info: cannot write %s\n", qUtf8Printable(render));
        return 1;
    }
    return 0;
}

} // namespace

LOOPETTA_COMMAND({QStringLiteral("info"),
                  QStringLiteral("info --at \"yyyy/mm/dd hh:nn:ss\" [--site URL] [--render PNG]   the intensity report (JSON)"),
                  true, RunInfo});
