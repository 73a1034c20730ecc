// locapin: the location helper. Without arguments it opens its window; with --query or --at
// it prints the facts of a place as JSON and ends (see query_command.h).

#include "core/globals.h"
#include "locapin/locapin_settings.h"
#include "locapin/main_form.h"
#include "locapin/query_command.h"
#include "platform/signal_handler.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// Looks at the raw arguments before any application object exists, because they decide whether a
// console or a widget application is built. "--query" and "--at" are matched as prefixes, so
// "--query=ADDRESS" and "--at=LAT,LON" also count. Help and version take the console path too, so
// they print without opening a window.
bool WantsCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strncmp(a, "--query", 7) || !std::strncmp(a, "--at", 4) || !std::strcmp(a, "--help")
            || !std::strcmp(a, "-h") || !std::strcmp(a, "--version"))
            return true;
    }
    return false;
}

int Usage(const QString& message)
{
    std::fprintf(stderr, "locapin: %s\n", qPrintable(message));
    // The 1 is what main returns, so every argument error ends the process with status 1.
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const bool command = WantsCommand(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (command) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // The web engine's own sandbox cannot run as root (tests, CI): it refuses to start.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Qt WebEngine needs this attribute set before the application object is constructed.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Locapin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SEISMORA_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Locapin: finds a place's latitude, longitude, early-warning area, prefecture, municipality and ground "
        "amplification."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption query(QStringLiteral("query"), QStringLiteral("Print the facts of an address as JSON."), QStringLiteral("ADDRESS"));
    const QCommandLineOption at(QStringLiteral("at"), QStringLiteral("Print the facts of a point as JSON."), QStringLiteral("LAT,LON"));
    const QCommandLineOption services(QStringLiteral("services"), QStringLiteral("Send every request to this server (a stand-in) instead of the outside services."), QStringLiteral("URL"));
    p.addOptions({query, at, services});
    // Handles --help and --version itself by printing and exiting, and ends the process on an
    // unknown option.
    p.process(*app);

    TLocapinSettings settings;
    const QString iniPath = TLocapinSettings::FilePath();
    // Checked before Load, so the defaults are written out only when no settings file existed yet.
    const bool hadIni = QFile::exists(iniPath);
    settings.Load(iniPath);
    if (!hadIni)
        settings.Save(iniPath); // the user finds every key with its default
    if (p.isSet(services) && !settings.UseServices(p.value(services)))
        return Usage(QStringLiteral("--services takes an http or https address, not %1").arg(p.value(services)));

    if (command) {
        // Exactly one of the two must be given; both set and both missing are rejected alike.
        if (p.isSet(query) == p.isSet(at))
            return Usage(QStringLiteral("give either --query ADDRESS or --at LAT,LON"));
        std::optional<std::pair<double, double>> point;
        if (p.isSet(at)) {
            point = ParseLatLon(p.value(at));
            if (!point)
                return Usage(QStringLiteral("--at takes LAT,LON in degrees, not %1").arg(p.value(at)));
        } else if (p.value(query).trimmed().isEmpty()) {
            return Usage(QStringLiteral("--query takes an address"));
        }
        TQueryCommand cmd(settings);
        // Stays 1 unless Finished delivers a status, so a loop that ends some other way reports
        // failure.
        int status = 1;
        QObject::connect(&cmd, &TQueryCommand::Finished, app.get(), [&](int s) {
            status = s;
            QCoreApplication::exit(s);
        });
        // The query text passes through unused when --at was given, since Start picks its path by
        // whether point holds a value.
        cmd.Start(p.value(query), point);
        app->exec();
        return status;
    }

    TMainForm form(settings);
    TSignalHandler signals_({SIGTERM, SIGINT});
    // Closing the only window ends app->exec(), so SIGTERM and SIGINT end the program the same way
    // as the user closing it.
    QObject::connect(&signals_, &TSignalHandler::Received, &form, &QWidget::close);
    form.show();
    return app->exec();
}
