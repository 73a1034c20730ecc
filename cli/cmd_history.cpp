// seismora-cli history [--file EqSokuhoHistory.log]
// The main display's history drop-down read from the history file: one line with its IDs
// (oldest first, the newest is the one selected), then each earthquake's block as the history
// view shows it. An ID whose block is malformed gets a "missing" line.

#include "cli/command.h"
#include "warning/report_json.h"
#include "warning/sokuho_history.h"

#include <QFileInfo>

namespace {

QByteArray Str(const char* name, const QString& v) { return "\"" + QByteArray(name) + "\": " + JsonString(v); }

int RunHistory(QStringList args)
{
    const QString path = cli::TakeOption(args, QStringLiteral("--file"), SokuhoHistoryPath());
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    if (!QFileInfo(path).isFile()) {
        cli::Err(QStringLiteral("cannot read %1").arg(path));
        return 2;
    }
    const QStringList lines = ReadSokuhoHistory(path);
    const QStringList ids = MakeHistoryList(lines);
    QByteArray list;
    for (const QString& id : ids)
        list += (list.isEmpty() ? "" : ", ") + JsonString(id);
    cli::Out("{\"what\": \"list\", \"ids\": [" + list + "], \"selected\": " + QByteArray::number(ids.size() - 1) + "}");
    for (const QString& id : ids) {
        const auto b = FindHistoryBlock(lines, id);
        if (!b) {
            cli::Out("{\"what\": \"missing\", " + Str("id", id) + "}");
            continue;
        }
        QByteArray reports;
        for (const QString& line : b->ReportLines) {
            const THistoryRow r = HistoryRow(line);
            reports += QByteArray(reports.isEmpty() ? "" : ", ") + "{" + Str("ho", r.Caption) + ", \"image\": "
                + QByteArray::number(r.ImageIndex) + ", " + Str("time", r.Time) + ", " + Str("latlon", r.LatLon) + ", "
                + Str("m", r.Magnitude) + ", " + Str("depth", r.Depth) + ", " + Str("shindo", r.Shindo) + "}";
        }
        cli::Out("{\"what\": \"block\", " + Str("id", id) + ", \"count\": " + QByteArray::number(b->Count) + ", "
                 + Str("occur", b->OccurTime) + ", " + Str("accuracy", b->Accuracy) + ", " + Str("areas", b->AlarmedAreas) + ", "
                 + Str("name", b->EpicenterName) + ", " + Str("code", b->EpicenterCode) + ", " + Str("max", b->MaxShindo)
                 + ", \"reports\": [" + reports + "]}");
    }
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("history"),
                      QStringLiteral("history [--file EqSokuhoHistory.log]   the history drop-down's IDs and each earthquake's block (JSON lines)"),
                      false, [](const QStringList& a) { return RunHistory(a); }});
