// seismora-cli eew [--sites Kyoshin.ini] [--place LON,LAT] [--seconds N]: the real
// early-warning source on the monitor's answers, printing each queued report as
// "seismora-cli reports" prints them (with "queued_at") and {"event": "alarm"} for a warning.

#include "cli/command.h"
#include "cli/common.h"
#include "cli/report_receiver.h"
#include "core/quake_model.h"
#include "core/text.h"
#include "monitor/km_time_ctrl.h"
#include "monitor/kyoshin_sites.h"
#include "settings/user_place.h"
#include "warning/client_paths.h"
#include "warning/eew_from_monitor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

// Tokyo (world datum), the place used when none is given.
constexpr double kDefaultLon = 139.6917;
constexpr double kDefaultLat = 35.6894;

int RunEew(QStringList args)
{
    const QString sitesPath =
        cli::TakeOption(args, QStringLiteral("--sites"), KyoshinIniPath());
    const QString placeText = cli::TakeOption(args, QStringLiteral("--place"));
    const QString secondsText = cli::TakeOption(args, QStringLiteral("--seconds"), QStringLiteral("0"));
    const bool training = cli::TakeFlag(args, QStringLiteral("--training"));
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    const std::optional<int> seconds = StrToIntStrict(secondsText);
    if (!seconds || *seconds < 0) {
        cli::Err(QStringLiteral("--seconds must be a whole number of seconds (0: until interrupted)"));
        return 2;
    }
    TEewSourceConfig config;
    config.Place.Pos = {Currency::FromDouble(kDefaultLon), Currency::FromDouble(kDefaultLat)};
    if (placeText.isEmpty() && QFileInfo::exists(SettingsFilePath())) {
        // The user's place as the program uses it (their own, the client's, or Tokyo).
        TSeismoraSettings settings;
        settings.Load(OpenSettingsFile());
        const TUserPlace place = ApplyUserPlace(settings.Place, ClientPlace());
        config.Place.Pos = place.Pos;
        config.Place.Amplification = quake_model::kDefaultAmplification * place.Amplification;
    }
    if (!placeText.isEmpty()) {
        const QStringList parts = placeText.split(u',');
        const auto lon = parts.size() == 2 ? Currency::Parse(parts[0]) : std::nullopt;
        const auto lat = parts.size() == 2 ? Currency::Parse(parts[1]) : std::nullopt;
        if (!lon || !lat || lon->ToDouble() < -180 || lon->ToDouble() > 180 || lat->ToDouble() < -90
            || lat->ToDouble() > 90) {
            cli::Err(QStringLiteral("--place must be LON,LAT in degrees"));
            return 2;
        }
        config.Place.Pos = {*lon, *lat};
    }
    if (!QFileInfo::exists(sitesPath)) {
        cli::Err(QStringLiteral("no site file %1").arg(sitesPath));
        return 2;
    }
    SetKyoshinSites(LoadKyoshinSites(sitesPath));
    config.Training = training;
    // The publication delay measured as the monitor control page does: site index 2 (the
    // others, and site 2 until a measurement succeeds, count as 4 s late).
    TKMTimeCtrl timeCtrl(2);
    timeCtrl.Start();

    TSokuhoChannel channel;
    cli::TReportPrinter printer(channel, cli::TReportPrinter::TDrain::Whole, true);
    TEewFromMonitor source(&printer, channel, std::move(config));
    if (!source.Start()) {
        cli::Err(QStringLiteral("no monitor site with an early-warning address in %1, or no travel-time table")
                     .arg(sitesPath));
        return 2;
    }
    if (!cli::QuitOnStopSignals())
        return 2;
    if (*seconds > 0)
        QTimer::singleShot(*seconds * 1000, qApp, &QCoreApplication::quit);
    std::fprintf(stderr, "seismora-cli: early warnings from %s\n", qPrintable(sitesPath));
    const int status = QCoreApplication::exec();
    source.Stop();
    QCoreApplication::sendPostedEvents(&printer); // what was queued before the end
    return status;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("eew"),
                      QStringLiteral("eew [--sites Kyoshin.ini] [--place LON,LAT] [--seconds N] [--training]   "
                                     "early warnings from the monitor's own answers (JSON lines)"),
                      false, [](const QStringList& a) { return RunEew(a); }});
