// kmoni: the strong-motion monitor stand-in. Serves a scenario's pictures and early-warning
// JSON (or a folder Seismora recorded, moved in time with --now / --from) on three loopback
// sites, writes the Kyoshin.ini that points Seismora at them, prints
// the ports and one line per request, and runs until SIGINT or SIGTERM.

#include "core/globals.h"
#include "core/ini_file.h"
#include "standins/common/stop_signals.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>

namespace {

// Reports an argument or setup problem on stderr and returns exit code 2. Errors thrown while
// building the model or server return 1 instead.
int Usage(const QString& why)
{
    std::fputs((QStringLiteral("kmoni: ") + why + u'\n').toUtf8().constData(), stderr);
    return 2;
}

// Splits on commas and trims each part. Any part that is not a number, or is negative, makes the
// whole result nullopt. An empty text yields one empty part, which fails. Example: "1.2, 1.7,2"
// gives {1.2, 1.7, 2.0}, while "1,-1" gives nullopt. Callers check the count themselves.
std::optional<std::vector<double>> Numbers(const QString& text)
{
    std::vector<double> values;
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok || v < 0)
            return std::nullopt;
        values.push_back(v);
    }
    return values;
}

// A Kyoshin.ini the stand-in may update: none yet, or one whose sites all point at this
// machine (an earlier run wrote it). A user's real file is never overwritten.
bool WrittenByStandIn(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    TMemIniFile ini;
    // A file that cannot be loaded is treated as someone else's and is left alone.
    if (!ini.LoadFromFile(path))
        return false;
    bool anySite = false;
    for (const QString& section : ini.ReadSections()) {
        if (!section.startsWith(QStringLiteral("Site_")))
            continue;
        const QString host = QUrl(ini.ReadString(section, QStringLiteral("BaseURL"))).host();
        if (host != QStringLiteral("127.0.0.1") && host != QStringLiteral("localhost"))
            return false;
        anySite = true;
    }
    return anySite || ini.ReadSections().isEmpty();
}

// Flushes after every line, so a process reading stdout through a pipe sees the ports and request
// lines as they happen.
void Print(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

// Validates every option before building anything. It then builds a server from a recording or a
// scenario, or in --lists mode prints scales and ends. Faults and the request observer are set
// before Start. The sites and ports are printed, and Kyoshin.ini and the port file are written
// only after Start succeeds. Finally it blocks until a stop signal.
int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts; the main thread waits for them.
    const sigset_t stopSignals = BlockStopSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("seismora-kmoni")); // data folder: Seismora's
    // Taken once, so the --now and --from shifts are both measured from the same startup instant.
    const TDateTime startedAt = JstNow();

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Strong-motion monitor stand-in: pictures and early-warning JSON of a scenario on three loopback sites."));
    p.addHelpOption();
    const QCommandLineOption scenario(QStringLiteral("scenario"), QStringLiteral("Scenario: a file, or the name of one in data/scenarios/ (with or without .json)."), QStringLiteral("FILE"));
    const QCommandLineOption now(QStringLiteral("now"), QStringLiteral("Move the scenario so that its start is now (Japan time), as snclient --now does."));
    const QCommandLineOption ini(QStringLiteral("ini"), QStringLiteral("Where to write Kyoshin.ini (default: the data folder's)."), QStringLiteral("PATH"));
    const QCommandLineOption noIni(QStringLiteral("no-ini"), QStringLiteral("Write no Kyoshin.ini."));
    const QCommandLineOption delays(QStringLiteral("delays"), QStringLiteral("Publication delay of each site in seconds (default 1.2,1.7,2.0)."), QStringLiteral("D1,D2,D3"), QStringLiteral("1.2,1.7,2.0"));
    const QCommandLineOption jitter(QStringLiteral("jitter"), QStringLiteral("Largest extra delay in seconds, fixed per second and site (default 0.2)."), QStringLiteral("S"), QStringLiteral("0.2"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("Failure switch, for every site or one site (1..3): none, 404, slow, reset, 500, wrong-size, tiny, many-grey, down. Repeatable."), QStringLiteral("NAME[@SITE]"));
    const QCommandLineOption slowMs(QStringLiteral("slow-ms"), QStringLiteral("How long the slow switch holds an answer back (default 5000)."), QStringLiteral("MS"), QStringLiteral("5000"));
    const QCommandLineOption stations(QStringLiteral("stations"), QStringLiteral("Station list (default: the shipped Kansokuten.dat)."), QStringLiteral("FILE"));
    const QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("Write the three ports, on one line, to this file once listening."), QStringLiteral("PATH"));
    const QCommandLineOption recording(QStringLiteral("recording"), QStringLiteral("Serve a folder recorded by Seismora (seismora-cli monitor --record) instead of a scenario."), QStringLiteral("DIR"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("With --recording: the recorded second (yyyymmddhhnnss) that plays now."), QStringLiteral("STAMP"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Do not print a line per request."));
    const QCommandLineOption lists(QStringLiteral("lists"), QStringLiteral("Serve nothing: print the acceleration (acmap_s) station lists of SECONDS seconds from the scenario's start as JSON lines {\"time\", \"scales\"} (seismora-cli detect --lists) and end."), QStringLiteral("SECONDS"));
    p.addOptions({scenario, now, ini, noIni, delays, jitter, fault, slowMs, stations, portFile, quiet, lists, recording, from});
    // process() handles --help and unknown options itself and ends the program there.
    p.process(app);

    // Exactly one source is allowed. Both set, or neither set, compare equal and are rejected.
    if (p.isSet(scenario) == p.isSet(recording))
        return Usage(QStringLiteral("either --scenario or --recording is required (see --help)"));
    if (p.isSet(from) && !p.isSet(recording))
        return Usage(QStringLiteral("--from needs --recording"));
    TKmoniOptions o;
    // Without --delays, the option's default text "1.2,1.7,2.0" is parsed here. Exactly three
    // values are required.
    const auto d = Numbers(p.value(delays));
    if (!d || d->size() != 3)
        return Usage(QStringLiteral("--delays must be three non-negative numbers, e.g. 1.2,1.7,2.0"));
    o.Delays = *d;
    // The same number parser is reused, so the jitter must be one non-negative value.
    const auto j = Numbers(p.value(jitter));
    if (!j || j->size() != 1)
        return Usage(QStringLiteral("--jitter must be a non-negative number of seconds"));
    o.Jitter = j->front();
    bool ok = false;
    // toInt rejects fractions, so "1.5" fails and is reported.
    o.SlowMs = p.value(slowMs).toInt(&ok);
    if (!ok || o.SlowMs < 0)
        return Usage(QStringLiteral("--slow-ms must be a whole number of milliseconds"));
    o.StationFile = p.value(stations);

    // Faults are collected here but applied only once the server exists. The site is stored
    // zero-based. Example: "reset@2" stores (reset, 1), and "404" stores (404, -1).
    std::vector<std::pair<TKmoniFault, int>> faults;
    for (const QString& f : p.values(fault)) {
        const QStringList parts = f.split(u'@');
        const auto which = ParseKmoniFault(parts[0]);
        // ok is only read when a site was given, and in that case toInt has just set it.
        const int site = parts.size() == 2 ? parts[1].toInt(&ok) : 0;
        // Rejects unknown names, more than one "@" (as in "404@1@2"), and a site outside 1..3.
        if (!which || parts.size() > 2 || (parts.size() == 2 && (!ok || site < 1 || site > 3)))
            return Usage(QStringLiteral("--fault %1: expected NAME or NAME@SITE (site 1..3)").arg(f));
        faults.emplace_back(*which, site - 1);
    }

    QString error;
    std::optional<TScenario> s;
    std::unique_ptr<TKmoniServer> server;
    if (p.isSet(recording)) {
        const TKmoniRecording recorded(p.value(recording));
        if (!QFileInfo(recorded.Folder()).isDir())
            return Usage(QStringLiteral("--recording %1: no such folder").arg(recorded.Folder()));
        // With neither --from nor --now the shift stays 0, and recorded seconds play at their own
        // times.
        int64_t shift = 0;
        if (p.isSet(from)) {
            const auto first = TKmoniRecording::SecondOf(p.value(from));
            if (!first)
                return Usage(QStringLiteral("--from %1: expected a second as yyyymmddhhnnss").arg(p.value(from)));
            // Example: if --from names a second one hour before startup, shift is 3600, so that
            // recorded second is served now. --from takes precedence over --now.
            shift = DateTimeToUnixWall(startedAt) - DateTimeToUnixWall(*first);
        } else if (p.isSet(now)) {
            const auto span = recorded.Span();
            if (!span)
                return Usage(QStringLiteral("--recording %1: no recorded answers in it").arg(recorded.Folder()));
            // --now plays the first recorded second at startup; an empty recording cannot be
            // placed and is rejected.
            shift = DateTimeToUnixWall(startedAt) - DateTimeToUnixWall(span->First);
        }
        try {
            // Construction can throw; its message goes to stderr and the exit code is 1.
            server = std::make_unique<TKmoniServer>(recorded, shift, o);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kmoni: %s\n", e.what());
            return 1;
        }
        Print(QStringLiteral("kmoni: recording %1, moved by %2 s").arg(QFileInfo(recorded.Folder()).absoluteFilePath()).arg(shift));
    } else {
        s = LoadNamedScenario(p.value(scenario), &error);
        if (!s)
            return Usage(p.value(scenario) + QStringLiteral(": ") + error);
        if (p.isSet(now)) // the same shift as the client stand-in's, so event identifiers agree
            s->ShiftSeconds(int64_t(DateTimeToMSecs(startedAt) / 1000 - DateTimeToMSecs(s->Start) / 1000));
        // --lists runs after the --now shift, so the printed times follow it; no server is built
        // and no port is opened.
        if (p.isSet(lists)) {
            bool ok = false;
            const int seconds = p.value(lists).toInt(&ok);
            if (!ok || seconds <= 0)
                return Usage(QStringLiteral("--lists must be a positive whole number of seconds"));
            try {
                const TKmoniModel model(*s, p.value(stations));
                const int64_t start = DateTimeToMSecs(s->Start) / 1000;
                QByteArray line;
                // Prints one JSON line per second, starting at the scenario's start. Example:
                // --lists 3 prints the start second, start+1 and start+2.
                for (int64_t sec = start; sec < start + seconds; ++sec) {
                    const TDateTime t = MSecsToDateTime(sec * 1000);
                    line = "{\"time\": \"" + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), t).toLatin1() + "\", \"scales\": [";
                    for (int i = 0; i < model.StationCount(); ++i) {
                        if (i)
                            line += ',';
                        // Prints whatever StationScale returns, including NoScale for stations
                        // that no pixel shows.
                        line += QByteArray::number(model.StationScale(i, acmap_s, t));
                    }
                    line += "]}\n";
                    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
                }
                std::fflush(stdout);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kmoni: %s\n", e.what());
                return 1;
            }
            return 0;
        }
        try {
            server = std::make_unique<TKmoniServer>(*s, o);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kmoni: %s\n", e.what());
            return 1;
        }
    }
    // Applied before Start, so the first answers already carry the faults.
    for (const auto& [which, site] : faults)
        server->SetFault(which, site);
    if (!p.isSet(quiet)) {
        // Installed before Start so that no request goes unprinted. A status of 0 is printed as
        // "reset".
        server->SetRequestObserver([](const TKmoniRequest& r) {
            Print(QStringLiteral("%1 site %2 %3 %4")
                      .arg(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"), r.Time))
                      .arg(r.Site + 1)
                      .arg(r.Status == 0 ? QStringLiteral("reset") : QString::number(r.Status), r.Path));
        });
    }
    if (!server->Start(&error))
        return Usage(error);

    // s is only set on the scenario path, so a recording prints no scenario or earthquake lines.
    if (s) {
        Print(QStringLiteral("kmoni: scenario %1, start %2 (Japan time)")
                  .arg(s->Name, FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), s->Start)));
        for (const TScenarioQuake& q : s->Quakes)
            Print(QStringLiteral("kmoni: earthquake %1 %2 M%3, origin %4")
                      .arg(q.Id, q.EpicentreName, QString::number(q.Magnitude, 'f', 1),
                           FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), q.OriginTime)));
    }
    // o.Delays holds three entries, as checked when the options were parsed.
    for (int i = 0; i < server->SiteCount(); ++i)
        Print(QStringLiteral("kmoni: site %1 %2 delay %3 s%4")
                  .arg(i + 1).arg(server->BaseUrl(i), QString::number(o.Delays[std::size_t(i)], 'f', 1),
                       server->Fault(i) == TKmoniFault::None ? QString() : QStringLiteral(" fault ") + KmoniFaultName(server->Fault(i))));
    Print(QStringLiteral("kmoni: ports %1 %2 %3").arg(server->Port(0)).arg(server->Port(1)).arg(server->Port(2)));

    // Runs only after Start succeeded and the ports were printed. A refused or unwritable file
    // ends the program with exit code 2.
    if (!p.isSet(noIni)) {
        const QString iniPath = p.isSet(ini) ? p.value(ini) : QDir(DataFolder()).filePath(QStringLiteral("Kyoshin.ini"));
        if (!WrittenByStandIn(iniPath))
            return Usage(QStringLiteral("%1 points at sites that are not on this machine: it is not the stand-in's and is left "
                                        "alone. Set SEISMORA_HOME to a folder of its own, or use --ini PATH or --no-ini.")
                             .arg(QFileInfo(iniPath).absoluteFilePath()));
        if (!server->WriteKyoshinIni(iniPath, &error))
            return Usage(QStringLiteral("cannot write %1: %2").arg(iniPath, error));
        Print(QStringLiteral("kmoni: wrote %1").arg(QFileInfo(iniPath).absoluteFilePath()));
    }
    if (p.isSet(portFile)) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
        // watching the path never sees a partial line.
        QSaveFile f(p.value(portFile));
        const QByteArray line = QStringLiteral("%1 %2 %3\n").arg(server->Port(0)).arg(server->Port(1)).arg(server->Port(2)).toLatin1();
        if (!f.open(QIODevice::WriteOnly) || f.write(line) != line.size() || !f.commit())
            return Usage(QStringLiteral("cannot write %1").arg(p.value(portFile)));
    }

    WaitForStopSignal(stopSignals);
    // The server is stopped before its request log is counted.
    server->Stop();
    Print(QStringLiteral("kmoni: stopped after %1 requests").arg(server->Requests().size()));
    return 0;
}
