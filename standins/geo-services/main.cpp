// geo-services: the location helper's outside services on 127.0.0.1 (address search, reverse
// geocoder, ground amplification, map tiles). Prints its address (and writes it to
// --url-file) and runs until SIGINT or SIGTERM. Point Locapin at it with
// `locapin --services URL`.

#include "standins/common/stop_signals.h"
#include "standins/geo-services/geo_services.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    // Blocked before QCoreApplication and the server create any thread, so every thread inherits
    // the mask and the signals are left for sigwait below.
    const sigset_t stopSignals = BlockStopSignals();
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Stand-in for the location helper's outside services on 127.0.0.1."));
    p.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (default: any free one)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("none, slow, 500 or malformed (the services, not the tiles)."), QStringLiteral("KIND"), QStringLiteral("none"));
    const QCommandLineOption slowMs(QStringLiteral("slow-ms"), QStringLiteral("How long a slow answer is held back (default 3000)."), QStringLiteral("MS"), QStringLiteral("3000"));
    const QCommandLineOption urlFile(QStringLiteral("url-file"), QStringLiteral("Write the base address to this file once listening."), QStringLiteral("PATH"));
    p.addOptions({port, fault, slowMs, urlFile});
    // process exits by itself on --help or an unknown option.
    p.process(app);

    const auto f = ParseGeoFault(p.value(fault));
    bool ok1 = false, ok2 = false;
    const int portValue = p.value(port).toInt(&ok1);
    const int slow = p.value(slowMs).toInt(&ok2);
    // Port must fit 0..65535; 0 is allowed and leaves the choice to the server. Bad values exit
    // with status 2.
    if (!f || !ok1 || !ok2 || portValue < 0 || portValue > 65535 || slow < 0) {
        std::fputs("geo-services: --fault takes none, slow, 500 or malformed; --port and --slow-ms non-negative numbers\n", stderr);
        return 2;
    }
    TGeoServicesServer server;
    server.SetFault(*f);
    server.SetSlowMs(slow);
    QString error;
    // A start failure exits with 1, apart from the argument errors.
    if (!server.Start(&error, portValue)) {
        std::fprintf(stderr, "geo-services: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("geo-services: %s (fault %s)\n", qPrintable(server.BaseUrl()), qPrintable(p.value(fault)));
    // Flushed so that a parent reading the pipe sees the address at once.
    std::fflush(stdout);
    if (p.isSet(urlFile)) {
        // QSaveFile replaces the target only on commit, so a reader polling the file never sees a
        // partial line.
        QSaveFile out(p.value(urlFile));
        const QByteArray line = server.BaseUrl().toUtf8() + '\n';
        if (!out.open(QIODevice::WriteOnly) || out.write(line) != line.size() || !out.commit()) {
            std::fprintf(stderr, "geo-services: cannot write %s\n", qPrintable(p.value(urlFile)));
            return 2;
        }
    }
    // The main thread blocks here while the server's own threads serve requests.
    WaitForStopSignal(stopSignals);
    server.Stop();
    // The log survives Stop, so the count covers every request answered.
    std::printf("geo-services: stopped after %zu requests\n", server.Requests().size());
    return 0;
}
