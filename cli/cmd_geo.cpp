// seismora-cli geo mapxy [--mag N] [--size WxH] [--center LON,LAT --zoom Z] LON LAT
//                  geo distance LON1 LAT1 LON2 LAT2
//                  geo epicenter LON LAT
//                  geo area CODE

#include "cli/command.h"
#include "core/area_list.h"
#include "core/epicenter.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/text.h"

#include <optional>

namespace {

// Parses one degree value as a Currency. On bad text it prints which text was bad and returns an
// empty optional, so callers only return their exit status and print nothing more.
std::optional<Currency> Degrees(const QString& text)
{
    const auto v = Currency::Parse(text);
    if (!v)
        cli::Err(QStringLiteral("'%1' is not a number of degrees").arg(text));
    return v;
}

// Parses `count` positional degree values; false (with a message) when any is missing or bad.
bool TakeDegrees(const QStringList& args, int count, std::vector<Currency>& out, const QString& usage)
{
    // The count is checked before any value is parsed, so a wrong number of arguments gets the
    // usage line instead of a per-value message; for example, "geo epicenter 139.7" prints the
    // usage.
    if (args.size() != count) {
        cli::Err(QStringLiteral("usage: seismora-cli geo %1").arg(usage));
        return false;
    }
    // Values are appended in argument order, so out[0] and out[1] are the first longitude and
    // latitude. out is never cleared, and each caller passes an empty vector.
    for (const QString& a : args) {
        const auto v = Degrees(a);
        if (!v)
            return false;
        out.push_back(*v);
    }
    return true;
}

// Prints the map pixel of a longitude and latitude. Options are removed from args first, so what
// remains must be exactly LON LAT. Any bad option or argument gives exit status 2.
int MapXY(QStringList args)
{
    const QString usage = QStringLiteral("mapxy [--mag N] [--size WxH] [--center LON,LAT --zoom Z] LON LAT");
    // --mag defaults to 1. StrToIntStrict gives an empty value for text that is not a whole
    // number, and that fails the same check as an out-of-range number.
    const auto mag = StrToIntStrict(cli::TakeOption(args, QStringLiteral("--mag"), QStringLiteral("1")));
    if (!mag || *mag < 1 || *mag > 4) {
        cli::Err(QStringLiteral("--mag must be 1, 2, 3 or 4"));
        return 2;
    }
    // The map at magnification N is N times the 480 x 485 map unless a size is given.
    TPos size{480 * *mag, 485 * *mag};
    // A given size replaces the magnified size entirely, but the magnification still goes to the
    // conversion; "--mag 2 --size 480x485" converts against 480 x 485 with magnification 2.
    const QString sizeText = cli::TakeOption(args, QStringLiteral("--size"));
    if (!sizeText.isEmpty()) {
        const QStringList wh = sizeText.split(u'x');
        // value() yields an empty string for a missing part, so "480" alone gives an empty h and
        // is refused. "480x485x1" parses both numbers but fails the two-part check.
        const auto w = StrToIntStrict(wh.value(0)), h = StrToIntStrict(wh.value(1));
        if (wh.size() != 2 || !w || !h || *w <= 0 || *h <= 0) {
            cli::Err(QStringLiteral("--size must be WxH, e.g. 480x485"));
            return 2;
        }
        size = TPos{*w, *h};
    }
    // The calibration starts from its defaults, and only the options given change it. Center and
    // zoom are independent, so either may be given without the other.
    TMapCalibration cal;
    const QString center = cli::TakeOption(args, QStringLiteral("--center"));
    const QString zoom = cli::TakeOption(args, QStringLiteral("--zoom"));
    if (!center.isEmpty()) {
        const QStringList ll = center.split(u',');
        // Anything but exactly two comma-separated parts leaves both values empty and gets the
        // --center message. A bad number in a correct pair prints the Degrees message first.
        const auto lon = ll.size() == 2 ? Degrees(ll[0]) : std::nullopt;
        const auto lat = ll.size() == 2 ? Degrees(ll[1]) : std::nullopt;
        if (!lon || !lat) {
            cli::Err(QStringLiteral("--center must be LON,LAT"));
            return 2;
        }
        cal.X_Center = *lon;
        cal.Y_Center = *lat;
    }
    if (!zoom.isEmpty()) {
        const auto z = StrToFloatStrict(zoom);
        if (!z || *z <= 0) {
            cli::Err(QStringLiteral("--zoom must be a positive number"));
            return 2;
        }
        cal.Zoom = *z;
    }
    // The calibration is installed before the positional arguments are checked, so it is already
    // set even when the call then fails with a usage error.
    SetMapCalibration(cal);
    std::vector<Currency> pos;
    if (!TakeDegrees(args, 2, pos, usage))
        return 2;
    // pos[0] is the longitude and pos[1] the latitude, matching the argument order LON LAT.
    const TPos p = LatLon2MapCord(*mag, size, pos[0], pos[1]);
    cli::Out(QByteArray::number(p.X) + ' ' + QByteArray::number(p.Y));
    return 0;
}

int Distance(const QStringList& args)
{
    std::vector<Currency> v;
    if (!TakeDegrees(args, 4, v, QStringLiteral("distance LON1 LAT1 LON2 LAT2")))
        return 2;
    // Prints the Hubeny distance between the two points with three decimals; the place command
    // reports the same function's result as kilometres.
    cli::Out(QByteArray::number(GetHubenyDistance(v[0], v[1], v[2], v[3]), 'f', 3));
    return 0;
}

int Epicenter(const QStringList& args)
{
    std::vector<Currency> v;
    if (!TakeDegrees(args, 2, v, QStringLiteral("epicenter LON LAT")))
        return 2;
    // The converter reads three shipped files, but only a missing mesh is fatal. That failure
    // gives exit status 1 for unreadable data, not 2 for bad usage.
    const TCnvPosToEpicenter cnv(ShippedDataPath(QStringLiteral("EpiCenter1.dat")), ShippedDataPath(QStringLiteral("EpiCenter2.dat")),
                                 ShippedDataPath(QStringLiteral("EpicenterMesh.dat")));
    if (!cnv.HasMesh()) {
        cli::Err(QStringLiteral("cannot read %1").arg(ShippedDataPath(QStringLiteral("EpicenterMesh.dat"))));
        return 1;
    }
    // GetEpicenter fills code through its reference argument. The output line is the code, a tab,
    // then the name.
    int code = 0;
    const QString name = cnv.GetEpicenter(v[0], v[1], code, ectBosai);
    cli::Out(QByteArray::number(code) + '\t' + name.toUtf8());
    return 0;
}

int Area(const QStringList& args)
{
    if (args.size() != 1) {
        cli::Err(QStringLiteral("usage: seismora-cli geo area CODE"));
        return 2;
    }
    const QString path = ShippedDataPath(QStringLiteral("AreaCode.txt"));
    // The area list is loaded fresh and installed as the shared list before FindAreaCode and
    // GetPrefCode run. An empty list is taken to mean the file could not be read.
    SetAreaCodeList(std::make_shared<const TAreaCodeList>(LoadAreaCodeList(path)));
    if (AreaCodeList()->empty()) {
        cli::Err(QStringLiteral("cannot read %1").arg(path));
        return 1;
    }
    // An empty name means the code is unknown. On success the output is the area name, a tab, then
    // the prefecture code of the same code.
    const QString name = FindAreaCode(args[0]);
    if (name.isEmpty()) {
        cli::Err(QStringLiteral("no area has the code '%1'").arg(args[0]));
        return 1;
    }
    cli::Out(name.toUtf8() + '\t' + QByteArray::number(GetPrefCode(args[0])));
    return 0;
}

int RunGeo(QStringList args)
{
    // value(0) gives an empty string when there are no arguments. That matches no subcommand and
    // falls through to the message listing the four subcommands.
    const QString sub = args.value(0);
    if (!args.isEmpty())
        args.removeFirst();
    if (sub == QStringLiteral("mapxy"))
        return MapXY(args);
    if (sub == QStringLiteral("distance"))
        return Distance(args);
    if (sub == QStringLiteral("epicenter"))
        return Epicenter(args);
    if (sub == QStringLiteral("area"))
        return Area(args);
    cli::Err(QStringLiteral("geo needs one of: mapxy, distance, epicenter, area"));
    return 2;
}

} // namespace

// RunGeo takes its own copy of the arguments because it removes the subcommand name before
// dispatching.
SEISMORA_CLI_COMMAND({QStringLiteral("geo"),
                      QStringLiteral("geo mapxy [--mag N] [--size WxH] [--center LON,LAT --zoom Z] LON LAT | distance LON1 LAT1 LON2 LAT2 | epicenter LON LAT | area CODE"),
                      false, [](const QStringList& a) { return RunGeo(a); }});
