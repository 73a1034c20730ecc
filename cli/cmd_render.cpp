// seismora-cli render VIEW --pictures DIR --at "yyyy/mm/dd hh:nn:ss" [--pref CODE | --center LON,LAT]
//                     [--maps DIR] [--stations FILE] --out PNG
// Draws one of the strong-motion views (prefmap, detail, slider) from monitor pictures as its
// window would show it at that moment: the prefecture and detail maps from the newest
// pictures at or before it, the time slider from every picture of the four hours up to it.

#include "cli/command.h"
#include "core/wall_time.h"
#include "cli/common.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "views/detail_map.h"
#include "views/picture_folder.h"
#include "views/pref_map.h"
#include "views/time_slider.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Four hours: the span of pictures the slider view is fed.
constexpr int64_t kSliderSeconds = 4 * 3600;
constexpr int64_t kMapAgeSeconds = 60; // a map view shows a picture at most this old

std::optional<TDateTime> ParseAt(const QString& text)
{
    return ParseWallTime(text);
}

// Unlike the monitor's lookup, this accepts every kind, including jma_s_B.
std::optional<TKyoshinKind> KindOfUrlName(const QString& name)
{
    for (int k = 0; k < KyoshinKindCount; ++k)
        if (name == QLatin1String(KyoshinKindURLNames[std::size_t(k)]))
            return TKyoshinKind(k);
    return std::nullopt;
}

// The kind a map view draws dots from: the acceleration picture when there is one.
QString DotKind(const TPictureFolder& pictures)
{
    // acmap_s is preferred over jma_s. With neither present, the first kind in the folder's
    // ordered map is used.
    for (const char* k : {"acmap_s", "jma_s"})
        if (pictures.Kinds().count(QString::fromLatin1(k)))
            return QString::fromLatin1(k);
    return pictures.Kinds().begin()->first;
}

// Reads the newest picture of a kind at or before `at` (at most kMapAgeSeconds old); logs
// and skips unreadable ones.
std::optional<TKyoshinList> ListAt(const TPictureFolder& pictures, const QString& kindName, TKyoshinKind as,
                                   int64_t at, const TKyoshinList& stations, TPictureReader& reader, QString* used)
{
    // A folder with no pictures of this kind gives an empty result, the same as having no recent
    // picture.
    const auto k = pictures.Kinds().find(kindName);
    if (k == pictures.Kinds().end())
        return std::nullopt;
    // upper_bound finds the first picture after at, so stepping back visits pictures at or before
    // at, newest first. With pictures at 100, 130 and 170, at = 160 starts at 130. At = 250 stops
    // at once, since 250 - 170 = 80 > 60.
    for (auto it = k->second.upper_bound(at); it != k->second.begin();) {
        --it;
        if (at - it->first > kMapAgeSeconds)
            break;
        // An unreadable picture inside the window is logged and the next older one is tried.
        QString error;
        if (auto list = TPictureFolder::Read(it->second, stations, as, UnixWallToDateTime(it->first), reader, &error)) {
            *used = it->second;
            return list;
        }
        cli::Err(QStringLiteral("%1: skipped: %2").arg(it->second, error));
    }
    return std::nullopt;
}

int RunRender(QStringList args)
{
    const QString picturesDir = cli::TakeOption(args, QStringLiteral("--pictures"));
    const QString atText = cli::TakeOption(args, QStringLiteral("--at"));
    const QString prefText = cli::TakeOption(args, QStringLiteral("--pref"));
    const QString centerText = cli::TakeOption(args, QStringLiteral("--center"));
    const QString mapsDir = cli::TakeOption(args, QStringLiteral("--maps"), ShippedDataPath(QStringLiteral("PrefMaps")));
    const QString stationsPath = cli::TakeOption(args, QStringLiteral("--stations"), ShippedDataPath(QStringLiteral("Kansokuten.dat")));
    const QString out = cli::TakeOption(args, QStringLiteral("--out"));
    // After the options are taken out, the view name must be the only argument left.
    if (args.size() != 1) {
        cli::Err(QStringLiteral("usage: render prefmap|detail|slider --pictures DIR --at \"yyyy/mm/dd hh:nn:ss\" [--pref CODE | --center LON,LAT] --out PNG"));
        return 2;
    }
    const QString view = args[0];
    if (view != u"prefmap" && view != u"detail" && view != u"slider") {
        cli::Err(QStringLiteral("unknown view '%1' (prefmap, detail or slider)").arg(view));
        return 2;
    }
    if (picturesDir.isEmpty() || out.isEmpty()) {
        cli::Err(QStringLiteral("--pictures DIR and --out PNG are required"));
        return 2;
    }
    const auto at = ParseAt(atText);
    if (!at) {
        cli::Err(QStringLiteral("--at must be \"yyyy/mm/dd hh:nn:ss\" (Japan time), not '%1'").arg(atText));
        return 2;
    }
    // --pref and --center are each refused for views that do not use them, instead of being
    // ignored.
    if (!prefText.isEmpty() && view != u"prefmap") {
        cli::Err(QStringLiteral("--pref is for the prefmap view"));
        return 2;
    }
    if (!centerText.isEmpty() && view != u"detail") {
        cli::Err(QStringLiteral("--center is for the detail view"));
        return 2;
    }
    if (!QFileInfo(picturesDir).isDir()) {
        cli::Err(QStringLiteral("no folder %1").arg(picturesDir));
        return 2;
    }
    const TPictureFolder pictures(picturesDir);
    if (pictures.Empty()) {
        cli::Err(QStringLiteral("no monitor pictures (<yyyymmddhhnnss>.<kind>.gif) below %1").arg(picturesDir));
        return 2;
    }
    const int64_t atSecond = DateTimeToUnixWall(*at);
    // The accepted span runs from the first picture to 60 seconds after the last. With pictures
    // ending at 12:00:00, 12:01:00 passes and 12:01:01 is refused.
    if (atSecond < pictures.First() || atSecond > pictures.Last() + kMapAgeSeconds) {
        cli::Err(QStringLiteral("%1 is outside the pictures (%2 .. %3)")
                     .arg(atText, FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), UnixWallToDateTime(pictures.First())),
                          FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), UnixWallToDateTime(pictures.Last()))));
        return 2;
    }
    TKyoshinListQueue pool;
    const TKyoshinListSet set = PrepareKyoshinQueue(stationsPath, TPos{480, 485}, pool);
    if (!set.Loaded) {
        cli::Err(QStringLiteral("%1 is not a station list").arg(stationsPath));
        return 2;
    }
    // A single station list is taken from the pool and used as the template for every picture read
    // below.
    const TKyoshinList stations = *pool.Pop();

    TPictureReader reader;
    QImage image;
    QString used;
    const QString dotKind = DotKind(pictures);
    // A kind name missing from the table is read as acmap_s.
    const TKyoshinKind dotAs = KindOfUrlName(dotKind).value_or(acmap_s);
    if (view == u"detail") {
        TPos origin{285, 223};
        if (!centerText.isEmpty()) {
            const QStringList parts = centerText.split(u',');
            const auto lon = parts.size() == 2 ? Currency::Parse(parts[0].trimmed()) : std::nullopt;
            const auto lat = parts.size() == 2 ? Currency::Parse(parts[1].trimmed()) : std::nullopt;
            // The center must lie within 120 to 155 degrees east and 20 to 50 degrees north.
            if (!lon || !lat || lon->ToDouble() < 120 || lon->ToDouble() > 155 || lat->ToDouble() < 20 || lat->ToDouble() > 50) {
                cli::Err(QStringLiteral("--center must be LON,LAT in degrees within Japan's map, e.g. 140.87,38.26"));
                return 2;
            }
            const TPos spot = LatLon2MapCord(1, TPos{480, 485}, *lon, *lat);
            // The origin is placed 25 pixels left of and above the point, measured on the
            // unmagnified 480 x 485 map.
            origin = {spot.X - 25, spot.Y - 25};
        }
        TDetailMapWork work(TDetailMapWork::LoadBackground(false), origin);
        auto list = ListAt(pictures, dotKind, dotAs, atSecond, stations, reader, &used);
        // Without a recent picture the bare map is drawn instead of refusing the view.
        image = list ? work.Draw(*list) : work.DrawMapOnly();
    } else if (view == u"prefmap") {
        const auto index = ReadPrefMapIndex(mapsDir);
        if (index.empty()) {
            cli::Err(QStringLiteral("no prefecture maps in %1 (PrefMaps.idx)").arg(mapsDir));
            return 2;
        }
        // Without --pref, index entry 16 is used, or the last entry if the index is shorter; an
        // index of 10 entries gives entry 9.
        const QString wanted = prefText.isEmpty() ? index[std::min<std::size_t>(16, index.size() - 1)].Name : prefText;
        QString folder;
        for (const TPrefIndexRec& r : index) {
            const QString candidate = QDir(mapsDir).filePath(r.Name);
            TMemIniFile ini;
            ini.LoadFromFile(QDir(candidate).filePath(QStringLiteral("PrefMap.ini")));
            // A folder matches by its index name or by the Code read from its PrefMap.ini; the
            // first match wins.
            if (r.Name == wanted || QString::number(ini.ReadInteger(ini.FirstSection(), QStringLiteral("Code"), -1)) == wanted) {
                folder = candidate;
                break;
            }
        }
        if (folder.isEmpty()) {
            cli::Err(QStringLiteral("no prefecture map '%1' in %2 (a Code of its PrefMap.ini or a folder of PrefMaps.idx)").arg(wanted, mapsDir));
            return 2;
        }
        TPrefMapWork work;
        if (!work.ChangeMap(folder, stations)) {
            cli::Err(QStringLiteral("%1 has no readable map").arg(folder));
            return 2;
        }
        // The real-time intensity (jma_s read as jma_s_B) under the dots of the chosen kind.
        QString shindoUsed;
        // The intensity picture is executed before the dot kind, so the dots are applied over it.
        // Without jma_s pictures, only the dots are drawn.
        if (pictures.Kinds().count(QStringLiteral("jma_s")))
            if (auto shindo = ListAt(pictures, QStringLiteral("jma_s"), jma_s_B, atSecond, stations, reader, &shindoUsed))
                work.Execute(*shindo, false);
        if (auto list = ListAt(pictures, dotKind, dotAs, atSecond, stations, reader, &used))
            work.Execute(*list, false);
        image = work.Draw();
    } else {
        TTimeSliderWork work;
        // at() is given a kind DotKind returned from this same map, so the key is present.
        const auto& byKind = pictures.Kinds().at(dotKind);
        int drawn = 0;
        // lower_bound at atSecond - 14399 keeps pictures from just inside four hours before at, up
        // to at itself; at = 20000 covers 5601 through 20000.
        for (auto it = byKind.lower_bound(atSecond - kSliderSeconds + 1); it != byKind.end() && it->first <= atSecond; ++it) {
            QString error;
            auto list = TPictureFolder::Read(it->second, stations, dotAs, UnixWallToDateTime(it->first), reader, &error);
            if (!list) {
                cli::Err(QStringLiteral("%1: skipped: %2").arg(it->second, error));
                continue;
            }
            work.DoNow(*list);
            used = it->second;
            ++drawn;
        }
        // Only after every picture has been fed is the current slot drawn and the slider clock set
        // to at; then the image is taken.
        work.DrawCurrentSlot();
        work.Tick(*at);
        image = work.Draw();
        // When no picture was readable, a message is printed, but the slider image is still
        // written.
        if (drawn == 0)
            cli::Err(QStringLiteral("no readable %1 picture in the four hours up to %2").arg(dotKind, atText));
    }
    // Creates the output folder first, so the PNG can be saved into a folder that does not exist
    // yet.
    QDir().mkpath(QFileInfo(out).absolutePath());
    // A null image gets the same write error and exit status 1 as a failed save.
    if (image.isNull() || !image.save(out, "PNG")) {
        cli::Err(QStringLiteral("cannot write %1").arg(out));
        return 1;
    }
    // picture is null when no picture was read for the view; otherwise it names the last file
    // used.
    cli::Out(QJsonDocument(QJsonObject{{QStringLiteral("view"), view},
                                       {QStringLiteral("at"), FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), *at)},
                                       {QStringLiteral("picture"), used.isEmpty() ? QJsonValue() : QJsonValue(used)},
                                       {QStringLiteral("width"), image.width()},
                                       {QStringLiteral("height"), image.height()},
                                       {QStringLiteral("out"), out}})
                 .toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

// Registers "render" with its usage text; this is the only registration here whose third field is
// true.
SEISMORA_CLI_COMMAND({QStringLiteral("render"),
                      QStringLiteral("render prefmap|detail|slider --pictures DIR --at \"yyyy/mm/dd hh:nn:ss\" [--pref CODE | --center LON,LAT] --out PNG   "
                                     "draws a strong-motion view from monitor pictures"),
                      true, [](const QStringList& a) { return RunRender(a); }});
