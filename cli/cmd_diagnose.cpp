// seismora-cli diagnose [--ntp-server HOST:PORT] [--timeout MS]: the diagnosis's "総合" rows,
// one JSON object per line, to paste into a bug report.
#include "cli/command.h"
#include "views/diagnosis_checks.h"

namespace {

int Run(QStringList args)
{
    TDiagOptions options;
    const QString server = cli::TakeOption(args, QStringLiteral("--ntp-server"));
    const QString timeout = cli::TakeOption(args, QStringLiteral("--timeout"));
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("diagnose: unexpected argument ") + args.first());
        return 2;
    }
    if (!server.isEmpty()) {
        bool ok = false;
        // section(':', -1) takes the text after the last colon, so "host:123" gives port 123 and
        // section(0, -2) keeps "host"; the contains check refuses a bare "123", which would
        // otherwise parse as a port with an empty host.
        const int port = server.section(u':', -1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535 || !server.contains(u':')) {
            cli::Err(QStringLiteral("diagnose: --ntp-server wants HOST:PORT"));
            return 2;
        }
        // The given server replaces the whole TimeServers list with this one entry.
        options.TimeServers = {TNtpServer{server.section(u':', 0, -2), port}};
    }
    if (!timeout.isEmpty()) {
        bool ok = false;
        // TimeoutMs changes only when --timeout is given; otherwise TDiagOptions keeps its own
        // value, and zero or negative values are refused.
        options.TimeoutMs = timeout.toInt(&ok);
        if (!ok || options.TimeoutMs <= 0) {
            cli::Err(QStringLiteral("diagnose: --timeout wants milliseconds"));
            return 2;
        }
    }
    // One JSON line per row in the order RunDiagnosis returns them; the exit status is 0 whatever
    // the rows say.
    for (const TDiagRow& row : RunDiagnosis(options))
        cli::Out(DiagRowJson(row));
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND(cli::Command{QStringLiteral("diagnose"),
                                  QStringLiteral("diagnose [--ntp-server HOST:PORT] [--timeout MS]   the installation's checks as JSON lines"),
                                  false, [](const QStringList& args) { return Run(args); }});
