// seismora-cli training --log FILE --id ID --out DIR [--app express|professional]
//                      [--place LON,LAT]
// Writes DIR/snk.log: the training log lines the report log window writes when it replays
// earthquake ID of a client log, shifted so that the earthquake's origin is now, each report
// stamped at the moment it falls due (the pace of the original). Prints one JSON line per
// report written and a summary.

#include "cli/command.h"
#include "cli/common.h"
#include "warning/report_json.h"
#include "core/datetime.h"
#include "core/epicenter.h"
#include "core/globals.h"
#include "warning/eq_log_book.h"
#include "warning/kunren_player.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

// Starts from the user's place. A raw longitude of 0 is taken as no place set and replaced by a
// fixed default. --place, when given, overrides both.
bool TakePlace(QStringList& args, TPosReal& place)
{
    place = UserPlace().Pos;
    if (place.Lng.Raw() == 0)
        place = TPosReal{Currency::FromRaw(1396917), Currency::FromRaw(356894)};
    const QString text = cli::TakeOption(args, QStringLiteral("--place"));
    if (text.isEmpty())
        return true;
    // Needs exactly two comma-separated parts that Currency::Parse accepts. A single value or
    // three parts fail, and the caller returns 2.
    const QStringList parts = text.split(u',');
    const auto lon = parts.size() == 2 ? Currency::Parse(parts[0]) : std::nullopt;
    const auto lat = parts.size() == 2 ? Currency::Parse(parts[1]) : std::nullopt;
    if (!lon || !lat) {
        cli::Err(QStringLiteral("--place must be LON,LAT, not '%1'").arg(text));
        return false;
    }
    place = TPosReal{*lon, *lat};
    return true;
}

// All options are taken out first, so anything left in args afterwards is unexpected.
int RunTraining(QStringList args)
{
    const QString log = cli::TakeOption(args, QStringLiteral("--log"));
    const QString id = cli::TakeOption(args, QStringLiteral("--id"));
    const QString out = cli::TakeOption(args, QStringLiteral("--out"));
    const auto app = cli::TakeAppType(args);
    TPosReal place;
    // TakePlace runs only when the app type was valid, so just one error message is printed.
    if (!app || !TakePlace(args, place))
        return 2;
    // With no leftover argument the failure is a missing option. Otherwise the first leftover
    // argument is named.
    if (log.isEmpty() || id.isEmpty() || out.isEmpty() || !args.isEmpty()) {
        cli::Err(args.isEmpty() ? QStringLiteral("training needs --log FILE --id ID --out DIR")
                                : QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    QStringList lines;
    QString error;
    if (!ReadClientLogLines(log, true, lines, &error)) {
        cli::Err(error.simplified());
        return 2;
    }
    PrepareShippedEpicenterNames(false);
    TEqLogBook book(*app);
    book.Load(lines);
    // Find gives a negative index when no earthquake has that ID. Status 1 separates "not found"
    // from usage errors, which return 2.
    const int i = book.Find(id);
    if (i < 0) {
        cli::Err(QStringLiteral("no earthquake %1 in %2").arg(id, log));
        return 1;
    }
    TKunrenPlayer player;
    // The clock starts at the corrected current time. Start fails when no report of the earthquake
    // has an origin time.
    TDateTime now = CorrectedNow();
    if (!player.Start(book.Earthquake(i), place, now)) {
        cli::Err(QStringLiteral("earthquake %1 has no report with an origin time").arg(id));
        return 1;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(out)) {
        cli::Err(QStringLiteral("cannot make %1").arg(out));
        return 2;
    }
    QString text = player.Header();
    int written = 0;
    // now only moves forward, to each report's due moment. Ticks that return no text are neither
    // written nor counted.
    while (!player.Finished()) {
        now = std::max(now, player.NextDue());
        const QString part = player.Tick(now);
        if (part.isEmpty())
            continue;
        text += part;
        ++written;
        // The printed Ho is that of the record at the player's current index in the earthquake's
        // reports.
        const TSokuhoRec& r = *book.Earthquake(i).Recs[size_t(player.Current())];
        cli::Out("{\"t\": " + JsonString(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), now)) + ", \"ho\": "
                 + QByteArray::number(r.Ho) + "}");
    }
    const QString path = out + QStringLiteral("/snk.log");
    QFile f(path);
    // The file is opened for appending, so an existing snk.log keeps its earlier lines. It is
    // written only after all reports are collected, so an earlier failure leaves it untouched.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(text.toUtf8()) < 0) {
        cli::Err(QStringLiteral("cannot write %1").arg(path));
        return 2;
    }
    // The summary names the ID shifted by the player's offset and the number of reports written.
    cli::Out("{\"file\": " + JsonString(path) + ", \"id\": " + JsonString(id) + ", \"training_id\": "
             + JsonString(TKunrenPlayer::ShiftedID(id, player.ShiftMs())) + ", \"reports\": "
             + QByteArray::number(written) + "}");
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("training"),
                      QStringLiteral("training --log FILE --id ID --out DIR [--app express|professional] [--place LON,LAT]   "
                                     "the training log lines the report log window writes for earthquake ID (times shifted to now)"),
                      false, [](const QStringList& a) { return RunTraining(a); }});
