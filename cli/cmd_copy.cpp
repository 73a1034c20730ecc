// seismora-cli copy [--settings INI] [--app express|professional] LOG
// The report-copy text of each earthquake of a client log, built with the settings of the
// page "速報コピー" (section SokuhoCopy of INI, the program's settings file by default), the
// epicentre named by the position-to-epicentre converter. One JSON line per earthquake.

#include "cli/command.h"
#include "cli/common.h"
#include "core/epicenter.h"
#include "settings/settings.h"
#include "warning/eq_log_book.h"
#include "warning/report_json.h"
#include "warning/sokuho_copy.h"

#include <QFileInfo>

namespace {

int RunCopy(QStringList args)
{
    const QString settingsPath = cli::TakeOption(args, QStringLiteral("--settings"), SettingsFilePath());
    const auto app = cli::TakeAppType(args);
    if (!app)
        return 2;
    if (args.size() != 1 || args[0].startsWith(QStringLiteral("--"))) {
        cli::Err(args.isEmpty() ? QStringLiteral("copy takes one LOG") : QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    TSeismoraSettings settings;
    if (QFileInfo::exists(settingsPath))
        settings.Load(OpenSettingsFile(settingsPath));
    else if (settingsPath != SettingsFilePath()) {
        cli::Err(QStringLiteral("cannot read %1").arg(settingsPath));
        return 2;
    }
    QStringList lines;
    QString error;
    if (!ReadClientLogLines(args[0], true, lines, &error)) {
        cli::Err(error.simplified());
        return 2;
    }
    PrepareShippedEpicenterNames(false);
    TEqLogBook book(*app);
    book.Load(lines);
    const TSokuhoCopyFormat format = CopyFormatFrom(settings.SokuhoCopy);
    for (int i = 0; i < book.Count(); ++i) {
        const TLogEarthquake& eq = book.Earthquake(i);
        TEqList4Copy copy(eq.First().ID);
        for (const auto& r : eq.Recs)
            copy.Add(*r);
        // The name of the first report with a position, as the running program takes it.
        for (const auto& r : eq.Recs)
            if (!r->ShinnoName.isEmpty()) {
                copy.SetEpiCenter(r->ShinnoName, QString::number(r->ShinnoCode), QString());
                break;
            }
        cli::Out("{\"id\": " + JsonString(copy.ID()) + ", \"text\": " + JsonString(copy.GetCopy(format)) + "}");
    }
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("copy"),
                      QStringLiteral("copy [--settings INI] [--app express|professional] LOG   the report-copy text of each "
                                     "earthquake of a client log (JSON lines)"),
                      false, [](const QStringList& a) { return RunCopy(a); }});
