// snclient: the early-warning client stand-in. Creates the client's data folder under an
// application-data root, writes Setting.xml and appends a scenario's report lines to
// sne.log or snp.log at the scenario's pace, then exits.

#include "core/area_list.h"
#include "core/globals.h"
#include "standins/snclient/client_run.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

// Exit status 2 marks bad use, against 1 for a failed run and 0 for success.
int Usage(const QString& why)
{
    std::fputs((QStringLiteral("snclient: ") + why + u'\n').toUtf8().constData(), stderr);
    return 2;
}

// Rejects text that is not a number, zero and negatives, so a speed of 0 never reaches RunClient's
// division.
std::optional<double> PositiveNumber(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok); // QString::toDouble reads the C locale
    return ok && v > 0 ? std::optional<double>(v) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("snclient"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Early-warning client stand-in: writes Setting.xml and the client log from a scenario."));
    p.addHelpOption();
    const QCommandLineOption appdata(QStringLiteral("appdata"), QStringLiteral("Application-data root (required)."), QStringLiteral("DIR"));
    const QCommandLineOption edition(QStringLiteral("edition"), QStringLiteral("express (default) or professional."), QStringLiteral("EDITION"), QStringLiteral("express"));
    const QCommandLineOption place(QStringLiteral("place"), QStringLiteral("User's place, world datum (default: the scenario's, else Tokyo)."), QStringLiteral("LON,LAT"));
    const QCommandLineOption area(QStringLiteral("area"), QStringLiteral("User's three-digit area code (default: the scenario's, else 350)."), QStringLiteral("CODE"));
    const QCommandLineOption scenario(QStringLiteral("scenario"), QStringLiteral("Scenario: a file, or the name of one in data/scenarios/ (with or without .json)."), QStringLiteral("FILE"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Speed factor (default 1)."), QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption now(QStringLiteral("now"), QStringLiteral("Move the scenario so that its start is now (Japan time)."));
    const QCommandLineOption split(QStringLiteral("split-lines"), QStringLiteral("Write data and information lines in two pieces."));
    const QCommandLineOption pause(QStringLiteral("pause-ms"), QStringLiteral("Real pause between pieces and after emptying the log (default 300)."), QStringLiteral("MS"), QStringLiteral("300"));
    const QCommandLineOption truncate(QStringLiteral("truncate-after"), QStringLiteral("Empty the log and restart it after N report lines."), QStringLiteral("N"));
    const QCommandLineOption burst(QStringLiteral("burst"), QStringLiteral("Hold back the first N reports and append them all at once."), QStringLiteral("N"));
    p.addOptions({appdata, edition, place, area, scenario, speed, now, split, pause, truncate, burst});
    // process prints help, or an error for an unknown option, and exits before anything below
    // runs.
    p.process(app);

    if (!p.isSet(appdata) || !p.isSet(scenario))
        return Usage(QStringLiteral("--appdata and --scenario are required (see --help)"));
    snclient::TClientOptions o;
    o.AppDataRoot = p.value(appdata);
    // Compared in lower case, so any capitalisation of the two names is accepted.
    const QString ed = p.value(edition).toLower();
    if (ed != QLatin1String("express") && ed != QLatin1String("professional"))
        return Usage(QStringLiteral("--edition must be express or professional"));
    o.Edition = ed == QLatin1String("professional") ? snclient::TEdition::Professional : snclient::TEdition::Express;
    const auto sp = PositiveNumber(p.value(speed));
    if (!sp)
        return Usage(QStringLiteral("--speed must be a positive number"));
    o.Speed = *sp;
    o.SplitLines = p.isSet(split);
    bool ok = false;
    // 0 is allowed and removes the pauses; a non-integer such as 1.5 fails toInt.
    o.PauseMs = p.value(pause).toInt(&ok);
    if (!ok || o.PauseMs < 0)
        return Usage(QStringLiteral("--pause-ms must be a whole number of milliseconds"));
    if (p.isSet(truncate)) {
        // Left unset it stays 0, which RunClient reads as never.
        o.TruncateAfter = p.value(truncate).toInt(&ok);
        if (!ok || o.TruncateAfter < 1)
            return Usage(QStringLiteral("--truncate-after must be a positive whole number"));
    }
    int burstCount = 0;
    if (p.isSet(burst)) {
        burstCount = p.value(burst).toInt(&ok);
        // 1 is refused because BuildTimeline holds nothing back for burst 1; left unset it stays
        // 0, likewise no burst.
        if (!ok || burstCount < 2)
            return Usage(QStringLiteral("--burst must be 2 or more"));
    }

    QString error;
    // A load error is shown after the scenario argument, with exit status 2.
    auto s = LoadNamedScenario(p.value(scenario), &error);
    if (!s)
        return Usage(p.value(scenario) + QStringLiteral(": ") + error);
    // Place and area start from the scenario and are overridden separately, so --place alone keeps
    // the scenario's area.
    TScenarioPlace where = s->Place;
    if (p.isSet(place)) {
        const QStringList parts = p.value(place).split(u',');
        bool okLon = false, okLat = false;
        // Needs exactly two comma-separated numbers, spaces allowed: " 139.7, 35.6" gives
        // longitude 139.7 and latitude 35.6. Any other count leaves both flags false.
        if (parts.size() == 2) {
            where.Lon = parts[0].trimmed().toDouble(&okLon);
            where.Lat = parts[1].trimmed().toDouble(&okLat);
        }
        if (!okLon || !okLat)
            return Usage(QStringLiteral("--place must be LON,LAT in degrees"));
    }
    if (p.isSet(area))
        where.Area = p.value(area);
    if (p.isSet(now))
        s->ShiftSeconds(int64_t(DateTimeToMSecs(JstNow()) / 1000 - DateTimeToMSecs(s->Start) / 1000));

    const auto table = ShippedTravelTimeTable();
    if (!table)
        return Usage(QStringLiteral("cannot read the travel-time table ") + ShippedDataPath(QStringLiteral("tjma2001.csv")));
    const QString areaFile = ShippedDataPath(QStringLiteral("AreaCode.txt"));
    // The area list is replaced only when the file exists; the display lines get names through
    // FindAreaCode.
    if (QFileInfo::exists(areaFile))
        SetAreaCodeList(std::make_shared<const TAreaCodeList>(LoadAreaCodeList(areaFile)));
    const auto timeline = snclient::BuildTimeline(*s, where, *table, burstCount, FindAreaCode);
    return snclient::RunClient(o, *s, where, timeline, stdout) ? 0 : 1;
}
