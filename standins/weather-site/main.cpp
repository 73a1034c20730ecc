// weather-site: serves the weather site's earthquake pages for a scenario until SIGINT or
// SIGTERM. The list page's address is printed as "list URL" and, with --port-file PATH,
// the port is written to that file.
//   weather-site SCENARIO [--now] [--publish-delay SECONDS] [--fault none|404|slow|truncated|changed-layout]
// --now moves the scenario so that it starts at the moment the stand-in starts.

#include "standins/common/stop_signals.h"
#include "standins/weather-site/weather_site.h"

#include <QCoreApplication>
#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    const sigset_t stopSignals = BlockStopSignals();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString scenarioName, portFile;
    bool now = false;
    TWeatherSiteOptions options;
    TWeatherFault fault = TWeatherFault::None;
    const char* usage = "usage: weather-site SCENARIO [--now] [--publish-delay SECONDS] [--port-file PATH]\n"
                        "       [--fault none|404|slow|truncated|changed-layout]\n";
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--now")) {
            now = true;
        } else if (a == QLatin1String("--publish-delay") && hasValue) {
            options.PublishDelay = args[++i].toDouble();
        } else if (a == QLatin1String("--port-file") && hasValue) {
            portFile = args[++i];
        } else if (a == QLatin1String("--fault") && hasValue) {
            const auto f = ParseWeatherFault(args[++i]);
            if (!f) {
                std::fputs(usage, stderr);
                return 2;
            }
            fault = *f;
        } else if (!a.startsWith(QLatin1String("--")) && scenarioName.isEmpty()) {
            scenarioName = a;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (scenarioName.isEmpty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    QString error;
    auto scenario = LoadNamedScenario(scenarioName, &error);
    if (!scenario) {
        std::fprintf(stderr, "weather-site: %s\n", qUtf8Printable(error));
        return 1;
    }
    if (now)
        scenario->ShiftSeconds(std::llround((DateTimeToMSecs(JstNow()) - DateTimeToMSecs(scenario->Start)) / 1000.0));
    TWeatherSite site(std::move(*scenario), options);
    site.SetFault(fault);
    if (!site.Start()) {
        std::fprintf(stderr, "weather-site: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("list %s\n", qUtf8Printable(site.ListURL()));
    std::fflush(stdout);
    if (!portFile.isEmpty())
        std::ofstream(portFile.toStdString()) << site.Port() << '\n';
    WaitForStopSignal(stopSignals);
    site.Stop();
    std::printf("requests %d\n", site.Requests());
    return 0;
}
