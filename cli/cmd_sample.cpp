// seismora-cli sample [--version 2|3] [--stations FILE] GIF

#include "cli/command.h"
#include "cli/common.h"
#include "core/globals.h"
#include "monitor/picture_reader.h"
#include "monitor/station_list.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Serialises a one-element JSON array and strips the brackets, leaving the escaped string: a"b
// becomes ["a\"b"] and then "a\"b".
QByteArray JsonText(const QString& s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

int RunSample(QStringList args)
{
    const QString version = cli::TakeOption(args, QStringLiteral("--version"), QStringLiteral("3"));
    const QString stations = cli::TakeOption(args, QStringLiteral("--stations"), ShippedDataPath(QStringLiteral("Kansokuten.dat")));
    if (version != u"2" && version != u"3") {
        cli::Err(QStringLiteral("--version must be 2 or 3, not '%1'").arg(version));
        return 2;
    }
    if (args.size() != 1) {
        cli::Err(QStringLiteral("usage: sample [--version 2|3] [--stations FILE] GIF   (GIF may be - for standard input)"));
        return 2;
    }
    QByteArray listBytes;
    if (!cli::ReadInput(stations, listBytes))
        return 2;
    // The station list is parsed before the GIF is read, so a bad list fails without touching the
    // picture input.
    TKansokutenParse parsed = ParseKansokuten(listBytes, TPos{0, 0});
    if (!parsed.HeaderOk) {
        cli::Err(QStringLiteral("%1 is not a station list (its first line must begin with \"v5\")").arg(stations));
        return 2;
    }
    // Each bad station line is reported once and skipped, and the remaining stations still go on
    // to the picture.
    for (const QString& problem : parsed.Problems)
        cli::Err(QStringLiteral("%1: skipped %2").arg(stations, problem));

    QByteArray gif;
    if (!cli::ReadInput(args[0], gif))
        return 2;
    TPictureReadOptions options;
    options.KyoshinVersion = version.toInt();
    TPictureReader reader;
    TKyoshinList& list = parsed.Stations;
    // Read writes its results into the stations of list, which the loop below prints. A refused
    // picture exits with 1, unlike the usage errors' 2.
    const TPictureReadResult r = reader.Read(gif, list, options);
    if (!r.Ok) {
        cli::Err(QStringLiteral("picture refused: %1").arg(r.Error));
        return 1;
    }
    for (const TKyoshinRec& rec : list) {
        // The printed x and y come from MonitorSpot for the chosen version, not from the list as
        // parsed.
        const TPos p = MonitorSpot(rec, options.KyoshinVersion);
        cli::Out("{\"index\": " + QByteArray::number(rec.Index) + ", \"name\": " + JsonText(rec.Name)
                 + ", \"x\": " + QByteArray::number(p.X) + ", \"y\": " + QByteArray::number(p.Y)
                 + ", \"color\": \"" + ColorHexText(rec.Color) + "\", \"scale\": " + QByteArray::number(rec.Scale) + "}");
    }
    // One summary line follows the station lines, with the station count and the reader's valid,
    // grey and unreadable counts.
    cli::Out("{\"stations\": " + QByteArray::number(qsizetype(list.size())) + ", \"valid\": " + QByteArray::number(r.Valid)
             + ", \"grey\": " + QByteArray::number(r.Grey) + ", \"unreadable\": " + QByteArray::number(r.Unreadable) + "}");
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("sample"),
                      QStringLiteral("sample [--version 2|3] [--stations FILE] GIF   station colours and scales of a monitor picture (JSON lines)"),
                      false, [](const QStringList& a) { return RunSample(a); }});
