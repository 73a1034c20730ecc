// sntp-standin: a loopback SNTP server whose clock runs a chosen offset from the system clock
// and which answers after a chosen delay. Prints its port (and writes it to --port-file) and
// runs until SIGINT or SIGTERM.

#include "standins/sntp/sntp_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv)
{
    // Blocked before QCoreApplication and the server thread start, so every thread inherits the
    // mask and the two signals stay pending for sigwait instead of ending the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("SNTP stand-in: a time server on 127.0.0.1 with a chosen clock offset and answer delay."));
    p.addHelpOption();
    const QCommandLineOption offset(QStringLiteral("offset"), QStringLiteral("How far the server's clock is ahead of the system clock, in seconds (may be negative; default 0)."), QStringLiteral("S"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("How long each answer is held back, in milliseconds (default 0)."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("Write the port to this file once listening."), QStringLiteral("PATH"));
    p.addOptions({offset, delay, portFile});
    p.process(app);

    bool ok1 = false, ok2 = false;
    const double seconds = p.value(offset).toDouble(&ok1);
    const int delayMs = p.value(delay).toInt(&ok2);
    // The offset may be fractional or negative; the delay must be a whole, non-negative number.
    if (!ok1 || !ok2 || delayMs < 0) {
        std::fputs("sntp-standin: --offset takes seconds, --delay a non-negative number of milliseconds\n", stderr);
        return 2;
    }
    // Seconds to milliseconds, rounded half away from zero: 1.2345 gives 1235 and -1.2345 gives
    // -1235.
    TSntpServer server(int64_t(seconds * 1000.0 + (seconds < 0 ? -0.5 : 0.5)), delayMs);
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "sntp-standin: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("sntp-standin: 127.0.0.1 port %d, clock %+.3f s, delay %d ms\n", server.Port(), seconds, delayMs);
    std::fflush(stdout);
    if (p.isSet(portFile)) {
        // QSaveFile writes a temporary file and renames it on commit, so a reader waiting for the
        // port file sees either the whole line or no file.
        QSaveFile f(p.value(portFile));
        const QByteArray line = QByteArray::number(server.Port()) + '\n';
        if (!f.open(QIODevice::WriteOnly) || f.write(line) != line.size() || !f.commit()) {
            std::fprintf(stderr, "sntp-standin: cannot write %s\n", qPrintable(p.value(portFile)));
            return 2;
        }
    }
    int received = 0;
    // Blocks until SIGINT or SIGTERM; Stop then joins the server thread before the answer count is
    // printed.
    sigwait(&stopSignals, &received);
    server.Stop();
    std::printf("sntp-standin: stopped after %d answers\n", server.Answered());
    return 0;
}
