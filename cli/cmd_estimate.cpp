// seismora-cli estimate [--est GIF] [--real GIF] [--epicentre LON,LAT --depth KM
//                       --origin "yyyy/mm/dd hh:nn:ss"] [--render PNG] [--stations FILE]
//
// The rows of the estimated-intensity window from pictures, one JSON line per prefecture in
// the window's order: the highest estimate (an estShindo picture) and real-time intensity (a
// jma_s picture) of each prefecture, its epicentral distance and its S-wave arrival.

#include "analysis/arrival_time.h"
#include "core/wall_time.h"
#include "analysis/est_shindo.h"
#include "analysis/est_shindo_model.h"
#include "analysis/est_shindo_painter.h"
#include "cli/command.h"
#include "cli/common.h"
#include "core/globals.h"
#include "core/text.h"
#include "monitor/picture_reader.h"
#include "monitor/station_list.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Quotes and escapes s as a JSON string: a one-element array serialised compactly gives ["s"], and
// dropping the first and last bytes leaves "s" with its quotes.
QByteArray JsonText(const QString& s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<TDateTime> ParseOrigin(const QString& text)
{
    return ParseWallTime(text);
}

// Reads a picture file that must be a 352 x 400 GIF. False with a message.
bool ReadPicture(const QString& option, const QString& path, QByteArray& bytes)
{
    if (!cli::ReadInput(path, bytes))
        return false;
    TGifFrame frame;
    QString error;
    // Only the first frame is decoded, to check the size; the whole bytes are kept for the readers
    // later.
    if (!DecodeGifFrame0(bytes, frame, error, MonitorImageSize)) {
        cli::Err(QStringLiteral("%1 %2: not a 352 x 400 monitor picture (%3)").arg(option, path, error));
        return false;
    }
    return true;
}

// Bad arguments return 2, while a picture or table that cannot be used returns 1.
int RunEstimate(QStringList args)
{
    const QString estPath = cli::TakeOption(args, QStringLiteral("--est"));
    const QString realPath = cli::TakeOption(args, QStringLiteral("--real"));
    const QString epicentre = cli::TakeOption(args, QStringLiteral("--epicentre"));
    const QString depthText = cli::TakeOption(args, QStringLiteral("--depth"));
    const QString originText = cli::TakeOption(args, QStringLiteral("--origin"));
    const QString renderPath = cli::TakeOption(args, QStringLiteral("--render"));
    // The shipped station list is the default; it is read only when a picture is given.
    const QString stationsPath = cli::TakeOption(args, QStringLiteral("--stations"), ShippedDataPath(QStringLiteral("Kansokuten.dat")));
    const QString usage = QStringLiteral("usage: estimate [--est GIF] [--real GIF] [--epicentre LON,LAT --depth KM --origin \"yyyy/mm/dd hh:nn:ss\"] [--render PNG] [--stations FILE]");
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("unexpected argument '%1'\n%2").arg(args.front(), usage));
        return 2;
    }

    // The epicentre, depth and origin go together.
    std::optional<TArrivalInput> quake;
    // All or none: any one of the three requires all three, and with none quake stays empty and
    // the arrival step is skipped.
    if (!epicentre.isEmpty() || !depthText.isEmpty() || !originText.isEmpty()) {
        if (epicentre.isEmpty() || depthText.isEmpty() || originText.isEmpty()) {
            cli::Err(QStringLiteral("--epicentre, --depth and --origin go together\n%1").arg(usage));
            return 2;
        }
        const QStringList lonLat = epicentre.split(u',');
        const auto lon = lonLat.size() == 2 ? StrToFloatStrict(lonLat[0]) : std::nullopt;
        const auto lat = lonLat.size() == 2 ? StrToFloatStrict(lonLat[1]) : std::nullopt;
        if (!lon || !lat) {
            cli::Err(QStringLiteral("--epicentre must be LON,LAT in degrees, not '%1'").arg(epicentre));
            return 2;
        }
        // Both numbers are parsed first, then latitude is checked before longitude, so "200,100"
        // reports the latitude.
        if (*lat < -90 || *lat > 90) {
            cli::Err(QStringLiteral("--epicentre: latitude %1 is outside -90..90").arg(lonLat[1]));
            return 2;
        }
        if (*lon < -180 || *lon > 180) {
            cli::Err(QStringLiteral("--epicentre: longitude %1 is outside -180..180").arg(lonLat[0]));
            return 2;
        }
        const auto depth = StrToFloatStrict(depthText);
        // A depth of 0 is accepted; only negative or unparsable depths are refused.
        if (!depth || *depth < 0) {
            cli::Err(QStringLiteral("--depth must be a number of km (0 or more), not '%1'").arg(depthText));
            return 2;
        }
        const auto origin = ParseOrigin(originText);
        if (!origin) {
            cli::Err(QStringLiteral("--origin must be a time \"yyyy/mm/dd hh:nn:ss\", not '%1'").arg(originText));
            return 2;
        }
        quake = TArrivalInput{*lon, *lat, *depth, *origin};
    }

    QByteArray estGif, realGif;
    if (!estPath.isEmpty() && !ReadPicture(QStringLiteral("--est"), estPath, estGif))
        return 2;
    if (!realPath.isEmpty() && !ReadPicture(QStringLiteral("--real"), realPath, realGif))
        return 2;
    TKyoshinList stations;
    // With no picture, stations stays empty and the est and real lists keep what MakeEstPrefList
    // built.
    if (!estGif.isEmpty() || !realGif.isEmpty()) {
        QByteArray listBytes;
        if (!cli::ReadInput(stationsPath, listBytes))
            return 2;
        TKansokutenParse parsed = ParseKansokuten(listBytes, TPos{0, 0});
        if (!parsed.HeaderOk) {
            cli::Err(QStringLiteral("%1 is not a station list (its first line must begin with \"v5\")").arg(stationsPath));
            return 2;
        }
        stations = std::move(parsed.Stations);
    }

    // Three separate lists, each filled from one source and merged into the model in its own step.
    TPrefList est = MakeEstPrefList(), real = MakeEstPrefList(), arrival = MakeEstPrefList();
    TEstShindoModel model;
    if (!estGif.isEmpty()) {
        // Each reader fills its own copy of the station list, so the est and real reads do not see
        // each other's scales.
        TKyoshinList list = stations;
        TEstPictureReader reader;
        QString error;
        if (!reader.Read(estGif, list, 0, &error)) {
            cli::Err(QStringLiteral("--est %1: %2").arg(estPath, error));
            return 1;
        }
        SetMaxEstShindo(list, est);
        model.MergeEst(est);
    }
    if (!realGif.isEmpty()) {
        TKyoshinList list = stations;
        TPictureReader reader;
        const TPictureReadResult r = reader.Read(realGif, list, TPictureReadOptions{});
        if (!r.Ok) {
            cli::Err(QStringLiteral("--real %1: picture refused: %2").arg(realPath, r.Error));
            return 1;
        }
        SetMaxRealShindo(list, real);
        model.MergeReal(real);
    }
    if (quake) {
        if (!MakeSojihyo()) {
            cli::Err(QStringLiteral("the travel-speed table %1 cannot be read").arg(ShippedDataPath(QStringLiteral("Sojihyo.txt"))));
            return 1;
        }
        const auto table = SojihyoTable();
        if (!ComputeArrivals(arrival, *quake, *table)) {
            // Deeper than the table: distances only, no arrival times.
            for (TPrefRec& p : arrival)
                p.Distance = ComputeArrival(p.LonLat, *quake, *table).Distance;
        }
        // Merged whether arrival times or only distances were computed.
        model.MergeArrival(arrival);
    }
    // Rows are read after this single tick, so the printed rows are the model's state after one
    // update.
    model.Tick(false);

    for (const TPrefRec& r : model.Rows()) {
        // A non-positive ArrivalTime prints as JSON null instead of a time with milliseconds.
        const QByteArray arrivalText = r.ArrivalTime > 0
            ? "\"" + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"), r.ArrivalTime).toUtf8() + "\""
            : QByteArray("null");
        cli::Out("{\"code\": " + QByteArray::number(r.Code) + ", \"name\": " + JsonText(r.Name) + ", \"est\": " + QByteArray::number(r.EstShindo)
                 + ", \"real\": " + QByteArray::number(r.RealShindo) + ", \"max_real\": " + QByteArray::number(r.MaxRealShindo)
                 + ", \"distance_km\": " + QByteArray::number(r.Distance) + ", \"arrival\": " + arrivalText + "}");
    }
    if (!renderPath.isEmpty()) {
        // Seconds left as the window would show them at the origin time.
        const TDateTime now = quake ? quake->OccurTime : 0;
        const QImage picture = RenderEstShindoList(model, now, quake.has_value());
        if (!picture.save(renderPath, "PNG")) {
            cli::Err(QStringLiteral("cannot write %1").arg(renderPath));
            return 1;
        }
    }
    return 0;
}

} // namespace

// Unlike the other commands shown, this one passes true as its third field.
SEISMORA_CLI_COMMAND(cli::Command{
    QStringLiteral("estimate"),
    QStringLiteral("estimate [--est GIF] [--real GIF] [--epicentre LON,LAT --depth KM --origin \"yyyy/mm/dd hh:nn:ss\"] [--render PNG]   per prefecture: estimate, real-time intensity, distance, S-wave arrival (JSON lines)"),
    true,
    [](const QStringList& args) { return RunEstimate(args); }});
