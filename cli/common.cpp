/*
 * Helpers several commands share: reading --app, reading input from a file or standard input,
 * installing the monitor's site list, and turning SIGINT and SIGTERM into an event-loop quit.
 * QuitOnStopSignals uses a socket pair. The signal handler writes one byte to one end, and a
 * QSocketNotifier on the other end calls QCoreApplication::quit from inside the event loop. The
 * handler itself therefore makes only a single write call. The notifier is parented to qApp, so
 * QuitOnStopSignals needs the application object to exist first.
 */
#include "cli/common.h"

#include "cli/command.h"
#include "monitor/kyoshin_sites.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

// The default is express. "training" is accepted too and maps to apKunren. Any other value prints
// a message and gives none, and the callers then return status 2.
std::optional<TAppType> TakeAppType(QStringList& args)
{
    const QString v = TakeOption(args, QStringLiteral("--app"), QStringLiteral("express"));
    if (v == u"express")
        return apExpress;
    if (v == u"professional")
        return apProfessional;
    if (v == u"training")
        return apKunren;
    Err(QStringLiteral("--app must be express, professional or training, not '%1'").arg(v));
    return std::nullopt;
}

bool UseSiteFile(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        Err(QStringLiteral("no site file %1 (the monitor stand-in kmoni writes one)").arg(path));
        return false;
    }
    TKyoshinSiteList sites = LoadKyoshinSites(path);
    // A list of two sites is rejected as well, because index 2 has to exist.
    if (sites.size() < 3) {
        Err(QStringLiteral("%1 has %2 sites; the fetchers use site index 2 (Site_3)").arg(path).arg(sites.size()));
        return false;
    }
    SetKyoshinSites(std::move(sites));
    return true;
}

bool ReadInput(const QString& path, QByteArray& bytes)
{
    QFile f;
    bool opened;
    // An empty path or "-" means standard input, so "speak -" reads a log from a pipe.
    if (path.isEmpty() || path == u"-")
        opened = f.open(stdin, QIODevice::ReadOnly);
    else {
        f.setFileName(path);
        opened = f.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        Err(QStringLiteral("cannot read %1: %2").arg(path.isEmpty() ? QStringLiteral("standard input") : path, f.errorString()));
        return false;
    }
    bytes = f.readAll();
    // A failure during readAll is checked on its own, because opening can succeed and the read can
    // still fail part way.
    if (f.error() != QFileDevice::NoError) {
        Err(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

namespace {

// Both ends stay -1 until QuitOnStopSignals creates the pair. The notifier watches index 0 and the
// handler writes to index 1.
int g_signalPipe[2] = {-1, -1};

// The handler only writes one byte, so no Qt code runs inside the signal. The byte's value is
// never read.
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

bool QuitOnStopSignals()
{
    // The pair is created only on the first call. A later call reuses it but adds another
    // notifier.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return true;
}

} // namespace cli
