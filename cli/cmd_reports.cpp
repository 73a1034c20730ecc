// seismora-cli reports [--app ...] FILE: a client log through the watcher's reading,
// decoding and pairing code, as if the client had appended it in one write.
// seismora-cli watch [--app ...] [--appdata DIR]: the real watcher thread on the client's
// log, printing reports as they arrive until interrupted.

#include "cli/command.h"
#include "cli/common.h"
#include "cli/report_receiver.h"
#include "warning/client_paths.h"
#include "warning/eq_monitor.h"
#include "warning/sn_log_reader.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

int RunReports(QStringList args)
{
    // Status 2 covers a bad --app, a wrong argument count and unreadable input.
    const auto app = cli::TakeAppType(args);
    if (!app)
        return 2;
    if (args.size() != 1) {
        cli::Err(QStringLiteral("reports takes one FILE"));
        return 2;
    }
    QByteArray bytes;
    if (!cli::ReadInput(args[0], bytes))
        return 2;
    TSokuhoChannel channel;
    cli::TReportPrinter printer(channel, cli::TReportPrinter::TDrain::OnePerMessage, false);
    TSnLogReader reader(*app, channel, &printer);
    reader.Feed(bytes);
    // FlushTail follows Feed, so whatever the reader still holds at the end of the bytes is
    // processed too.
    reader.FlushTail();
    // No event loop runs in this command, so events posted to the printer are dispatched here
    // before returning.
    QCoreApplication::sendPostedEvents(&printer);
    return 0;
}


int RunWatch(QStringList args)
{
    const auto app = cli::TakeAppType(args);
    if (!app)
        return 2;
    const QString appdata = cli::TakeOption(args, QStringLiteral("--appdata"));
    const bool poll = cli::TakeFlag(args, QStringLiteral("--poll"));
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    // The client data root is changed before the monitor is constructed and asked for FileName.
    if (!appdata.isEmpty())
        SetClientAppDataRoot(appdata);

    TSokuhoChannel channel;
    cli::TReportPrinter printer(channel, cli::TReportPrinter::TDrain::Whole, true);
    TEqMonitor monitor(&printer, *app, channel, QString(),
                       poll ? TEqMonitor::TWakeMode::Poll : TEqMonitor::TWakeMode::Notify);
    // Only the folder that holds the log must exist; the log file itself may be absent.
    if (!QFileInfo(QFileInfo(monitor.FileName()).absolutePath()).isDir()) {
        cli::Err(QStringLiteral("no client folder %1").arg(QFileInfo(monitor.FileName()).absolutePath()));
        return 2;
    }
    if (!cli::QuitOnStopSignals())
        return 2;
    std::fprintf(stderr, "seismora-cli: watching %s\n", qPrintable(monitor.FileName()));
    monitor.Start();
    // Blocks in the Qt event loop until it quits. The monitor is stopped after the loop returns,
    // and the loop's status becomes the exit status.
    const int status = QCoreApplication::exec();
    monitor.Stop();
    return status;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("reports"),
                      QStringLiteral("reports [--app express|professional|training] FILE   reports a client log gives, in order (JSON lines)"),
                      false, [](const QStringList& a) { return RunReports(a); }});
SEISMORA_CLI_COMMAND({QStringLiteral("watch"),
                      QStringLiteral("watch [--app express|professional|training] [--appdata DIR] [--poll]   follow the client's log live"),
                      false, [](const QStringList& a) { return RunWatch(a); }});
