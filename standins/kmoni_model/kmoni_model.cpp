/*
 * Simulates the strong-motion monitor's pictures for a scenario. The constructor loads the station
 * list and the undrawn list, and builds pixel-to-station maps for three picture layouts. It also
 * precomputes each earthquake's motion at every station, each report's estimated intensities, and
 * the optional noise. Picture turns a kind and a second into per-station scales, and Compose
 * paints them into a GIF through EncodeGif. StationScale answers for one station through the same
 * pixel ownership, so it agrees with what a reader of the picture sees. Nothing changes after
 * construction, and every query method is const.
 */
#include "standins/kmoni_model/kmoni_model.h"

#include "core/datetime.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/travel_time.h"
#include "monitor/picture_reader.h"
#include "monitor/scale_palette.h"
#include "monitor/station_list.h"
#include "standins/kmoni_model/gif_encoder.h"
#include "standins/kmoni_model/shaking.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using namespace kmoni;

constexpr int kWidth = MonitorImageSize.X;
constexpr int kHeight = MonitorImageSize.Y;
// Colour table as the monitor's: entry 0 black and transparent (everything but the stations),
// then the 100 bar colours, then the "no reading" grey.
constexpr uint8_t kTransparentIndex = 0;
// A scale s in 0..99 uses colour index 1+s. Example: scale 0 is index 1 and scale 99 is index 100,
// so grey at 101 follows the last bar colour.
constexpr int kFirstScaleIndex = 1;
constexpr uint8_t kGreyIndex = kFirstScaleIndex + 100;
constexpr QRgb kNoReadingGrey = 0xFF808080;
// Real-time pictures draw each station as a square of (2 x this + 1) pixels a side.
constexpr int kDotRadius = 1;
// An estimate stays published this long after the earthquake's last report.
constexpr int64_t kEstimateHoldMs = 120'000;
// Estimated intensities below this are not drawn (grey).
constexpr double kLeastEstimate = 0.5;

std::runtime_error Error(const QString& text) { return std::runtime_error(text.toStdString()); }

// Rounds down to a whole second, negative times included. Example: -1500 ms gives
// ((-500+1000)%1000) = 500, so the result is -2000.
int64_t WholeSecondMs(TDateTime t)
{
    const int64_t ms = DateTimeToMSecs(t);
    return ms - (((ms % 1000) + 1000) % 1000);
}

uint8_t ClampScale(double scale)
{
    return uint8_t(std::clamp<long>(std::lround(scale), 0, 99));
}

// Which station each pixel of a picture shows. Every drawn station is a square of
// (2 radius + 1) pixels centred on its pixel, in list order (a later square covers an earlier
// one); then every drawn station's own pixel again, so that each shows its own station
// unless a later one sits on the very same pixel.
struct TPixelMap {
    // Built by scanning pixels in order, so it is sorted by offset.
    std::vector<std::pair<int, int>> Painted; // (y * width + x, station), by offset
    std::vector<int> Owner;                   // per station: the station its pixel shows, or -1
    std::vector<bool> Shown;                  // per station: some pixel shows it

    // The version-3 layout uses MonitorSpot(rec, 3), the other uses OrgSpot. Centres are recorded
    // for undrawn stations too, so Owner can report which drawn station covers an undrawn
    // station's pixel.
    TPixelMap(const TKyoshinList& stations, const std::vector<bool>& drawn, bool versionThreeShift, int radius)
    {
        std::vector<int> shows(std::size_t(kWidth) * kHeight, -1);
        std::vector<int> centre;
        for (const TKyoshinRec& rec : stations) {
            const TPos p = versionThreeShift ? MonitorSpot(rec, 3) : rec.OrgSpot;
            centre.push_back(Inside(p.X, p.Y) ? p.Y * kWidth + p.X : -1);
            if (!drawn[std::size_t(rec.Index)])
                continue;
            for (int y = p.Y - radius; y <= p.Y + radius; ++y)
                for (int x = p.X - radius; x <= p.X + radius; ++x)
                    if (Inside(x, y))
                        shows[std::size_t(y) * kWidth + std::size_t(x)] = rec.Index;
        }
        // This second pass restores each drawn station's own centre pixel after neighbouring
        // squares may have covered it.
        for (std::size_t i = 0; i < stations.size(); ++i)
            if (drawn[i] && centre[i] >= 0)
                shows[std::size_t(centre[i])] = int(i);
        Shown.assign(stations.size(), false);
        for (std::size_t offset = 0; offset < shows.size(); ++offset)
            if (shows[offset] >= 0) {
                Painted.emplace_back(int(offset), shows[offset]);
                Shown[std::size_t(shows[offset])] = true;
            }
        // Owner is -1 for a station whose pixel is off the picture or shows nothing. Otherwise it
        // is whichever station that pixel shows, which may be a different station.
        for (const int offset : centre)
            Owner.push_back(offset >= 0 ? shows[std::size_t(offset)] : -1);
    }

    static bool Inside(int x, int y) { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; }
};

struct TQuakeRun {
    int64_t OriginMs = 0;
    std::vector<TStationQuake> Stations;
};

// One report's estimate, published from FromMs until ToMs.
struct TEstimate {
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    std::vector<uint8_t> Scales; // per station; NoScale = not drawn
};

// Throws when the file cannot be opened, its header is not accepted, or it lists no stations.
TKansokutenParse LoadStations(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read the station list %1").arg(path));
    TKansokutenParse parsed = ParseKansokuten(file.readAll(), TPos{480, 485});
    if (!parsed.HeaderOk || parsed.Stations.empty())
        throw Error(QStringLiteral("%1 holds no stations").arg(path));
    return parsed;
}

// The station codes of a list of undrawn stations: one per line, "#" starts a comment line.
QSet<QString> LoadUndrawn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(QStringLiteral("cannot read the list of undrawn stations %1").arg(path));
    QSet<QString> codes;
    // Blank lines and lines starting with "#" are skipped; each other trimmed line is one station
    // code.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            codes.insert(line);
    }
    return codes;
}

// Returns one entry per parsed code, in list order: false when the code is on the undrawn list.
std::vector<bool> DrawnStations(const TKansokutenParse& parsed, const QSet<QString>& undrawn)
{
    std::vector<bool> drawn;
    for (const QString& code : parsed.Codes)
        drawn.push_back(!undrawn.contains(code));
    return drawn;
}

} // namespace

struct TKmoniModel::Impl {
    TKansokutenParse Parsed;
    // A reference into Parsed. Parsed is declared first, so it is built before the pixel maps
    // below read through this reference.
    const TKyoshinList& Stations = Parsed.Stations;
    std::vector<bool> Drawn;
    std::vector<TSite> Sites;
    TPixelMap Realtime;   // today's (version-3) real-time pictures
    TPixelMap RealtimeV2; // version-2 real-time pictures
    TPixelMap EstPixels;  // estimated-intensity pictures: every station, one pixel each
    std::array<QRgb, 256> Colors{};
    std::vector<TQuakeRun> Quakes;
    std::vector<TEstimate> Estimates;
    // The scenario's quiet-picture faults.
    TScenarioNoise Noise;
    int64_t StartSecond = 0;
    double SpikeChance = 0;              // per drawn station and second
    std::vector<std::array<int, 3>> Cities;
    // -1 means no station is stuck.
    int Stuck = -1;

    // Initialisation follows member order: Parsed, then Drawn, then the maps. The estimate map
    // treats every station as drawn with radius 0, so each station is a single pixel.
    Impl(const TScenario& scenario, const QString& stationFile)
        : Parsed(LoadStations(stationFile.isEmpty() ? ShippedDataPath(QStringLiteral("Kansokuten.dat")) : stationFile)),
          Drawn(DrawnStations(Parsed, LoadUndrawn(ShippedDataPath(QStringLiteral("kmoni/undrawn-stations.txt"))))),
          Realtime(Stations, Drawn, true, kDotRadius),
          RealtimeV2(Stations, Drawn, false, kDotRadius),
          EstPixels(Stations, std::vector<bool>(Stations.size(), true), false, 0)
    {
        Colors[kTransparentIndex] = 0xFF000000;
        for (int i = 0; i < 100; ++i)
            Colors[std::size_t(kFirstScaleIndex + i)] = TColorToQRgb(ScaleColorTable[std::size_t(i)]);
        Colors[kGreyIndex] = kNoReadingGrey;

        const auto table = ShippedTravelTimeTable();
        if (!table)
            throw Error(QStringLiteral("the travel-time table cannot be read"));
        for (const TKyoshinRec& rec : Stations)
            Sites.push_back(SiteOf(rec.Name));
        // A quake with magnitude 0 or less adds no motion, but its reports still produce
        // estimates.
        for (const TScenarioQuake& q : scenario.Quakes) {
            if (q.Magnitude > 0)
                Quakes.push_back(Shake(q, *table));
            AddEstimates(scenario, q);
        }
        if (scenario.Noise.Any())
            PrepareNoise(scenario);
    }

    void PrepareNoise(const TScenario& scenario)
    {
        Noise = scenario.Noise;
        StartSecond = DateTimeToMSecs(scenario.Start) / 1000;
        const auto drawn = std::count(Drawn.begin(), Drawn.end(), true);
        // Example: with Spikes 5 and 1000 drawn stations, each drawn station spikes with chance
        // 0.005 a second, about five spikes a second over the map.
        SpikeChance = drawn > 0 ? Noise.Spikes / double(drawn) : 0;
        // A city: a drawn station with two more drawn stations within 10 km.
        for (std::size_t i = 0; i < Stations.size(); ++i) {
            if (!Drawn[i])
                continue;
            std::array<int, 3> city{int(i), -1, -1};
            int n = 1;
            // Takes the first two other drawn stations within 10 km in list order, not the nearest
            // two.
            for (std::size_t j = 0; j < Stations.size() && n < 3; ++j)
                if (j != i && Drawn[j]
                    && EpicentralKm(int(j), Stations[i].LonLat.Lat.ToDouble(), Stations[i].LonLat.Lng.ToDouble()) <= 10)
                    city[std::size_t(n++)] = int(j);
            if (n == 3)
                Cities.push_back(city);
        }
        if (!Noise.StuckStation.isEmpty()) {
            // An unknown station code is an error at construction, not a silent no-op.
            Stuck = int(Parsed.Codes.indexOf(Noise.StuckStation));
            if (Stuck < 0)
                throw Error(QStringLiteral("noise: no station %1 in the station list").arg(Noise.StuckStation));
        }
    }

    // Steps the faults add at a station in a second (the stuck station: its fixed scale, as
    // a negative number minus one).
    int NoiseSteps(int station, int64_t second) const
    {
        // The stuck window counts seconds from the scenario start, StuckFrom <= s < StuckFrom +
        // StuckSeconds. Example: a stuck scale of 7 is returned as -8, which RealtimeScale turns
        // back into 7.
        if (station == Stuck) {
            const double s = double(second - StartSecond);
            if (s >= Noise.StuckFrom && s < Noise.StuckFrom + Noise.StuckSeconds)
                return -1 - Noise.StuckScale;
        }
        // Maps a value in -1..1 to 0..1.
        auto unit = [](double jitter) { return (jitter + 1) / 2; };
        const uint64_t st = uint64_t(station), sec = uint64_t(second);
        int steps = 0;
        if (SpikeChance > 0 && unit(Jitter(st, 700, sec)) < SpikeChance)
            steps = 10 + int(15.99 * unit(Jitter(st, 701, sec)));
        // Noise.Cities/60 is the chance per second that one city flares. Example: Cities 3 gives
        // 0.05, about three flares a minute. Each of the city's three stations then gets its own
        // 10..25 steps, keeping the larger of this and any spike.
        if (!Cities.empty() && Noise.Cities > 0 && unit(Jitter(0, 702, sec)) < Noise.Cities / 60) {
            // The min keeps the index below the size when the drawn value is exactly 1.
            const auto& city = Cities[std::min(Cities.size() - 1, std::size_t(unit(Jitter(0, 703, sec)) * double(Cities.size())))];
            if (std::find(city.begin(), city.end(), station) != city.end())
                steps = std::max(steps, 10 + int(15.99 * unit(Jitter(st, 704, sec))));
        }
        return steps;
    }

    // GetHubenyDistance takes longitude before latitude for both points.
    double EpicentralKm(int station, double lat, double lon) const
    {
        const TKyoshinRec& rec = Stations[std::size_t(station)];
        return GetHubenyDistance(lon, lat, rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
    }

    TQuakeRun Shake(const TScenarioQuake& q, const TTravelTimeTable& table) const
    {
        TQuakeRun run;
        run.OriginMs = DateTimeToMSecs(q.OriginTime);
        const quake_model::TQuakeSource source{q.Lat, q.Lon, q.Depth, q.Magnitude};
        for (std::size_t i = 0; i < Stations.size(); ++i)
            run.Stations.push_back(ShakeStation(source, EpicentralKm(int(i), q.Lat, q.Lon), Sites[i], table));
        return run;
    }

    void AddEstimates(const TScenario& scenario, const TScenarioQuake& q)
    {
        const int64_t startMs = DateTimeToMSecs(scenario.Start);
        // A report is published from its own At until the next report's At, even when that next
        // report is cancelled; the last report is held for kEstimateHoldMs. Cancelled reports
        // publish nothing.
        for (std::size_t r = 0; r < q.Reports.size(); ++r) {
            const TScenarioReport& report = q.Reports[r];
            if (report.Cancelled())
                continue;
            TEstimate e;
            e.FromMs = startMs + std::llround(report.At * 1000);
            e.ToMs = r + 1 < q.Reports.size() ? startMs + std::llround(q.Reports[r + 1].At * 1000) : e.FromMs + kEstimateHoldMs;
            const quake_model::TQuakeSource source{report.Lat, report.Lon, report.Depth, report.Magnitude};
            for (std::size_t i = 0; i < Stations.size(); ++i) {
                const double km = EpicentralKm(int(i), report.Lat, report.Lon);
                // Stations beyond kMaxEpicentralKm, and reports with magnitude 0 or less, get
                // intensity 0.
                const double intensity = report.Magnitude > 0 && km <= quake_model::kMaxEpicentralKm
                    ? quake_model::EstimateIntensity(source, km, Sites[i].Amplification)
                    : 0.0;
                // Example: intensity 4.0 gives 30 + 40 = 70; 7.5 gives 105, clamped to 99; 0.4 is
                // below kLeastEstimate and gives NoScale.
                e.Scales.push_back(intensity >= kLeastEstimate ? ClampScale(30 + 10 * intensity) : NoScale);
            }
            Estimates.push_back(std::move(e));
        }
    }

    // The earthquakes' motion at a station in one second (the largest of them), with its
    // variation from second to second.
    double Shaking(int station, TPictureKind kind, int64_t secondMs) const
    {
        double signal = 0;
        for (const TQuakeRun& q : Quakes) {
            const TStationQuake& s = q.Stations[std::size_t(station)];
            // The + 0.5 samples the middle of the second. Example: the second starting 10 s after
            // the origin gives t = 10.5.
            const double t = double(secondMs - q.OriginMs) / 1000.0 + 0.5;
            // The quakes' motions are not summed; the largest wins.
            signal = std::max(signal, s.Peak(kind) * s.Envelope(t));
        }
        if (signal <= 0)
            return 0;
        const uint64_t kindKey = uint64_t(kind.Measure) * 2 + (kind.Borehole ? 1 : 0);
        // The key mixes the measure and the borehole flag, so each picture kind varies on its own
        // from second to second.
        return signal * (1 + 0.12 * Jitter(uint64_t(station), kindKey + 100, uint64_t(secondMs / 1000)));
    }

    uint8_t RealtimeScale(int station, TPictureKind kind, int64_t secondMs) const
    {
        double shaking = Shaking(station, kind, secondMs);
        // Measures that hold peaks take the largest motion over this second and the
        // kPeakHoldSeconds-1 seconds before it.
        if (HoldsPeaks(kind.Measure))
            for (int back = 1; back < kPeakHoldSeconds; ++back)
                shaking = std::max(shaking, Shaking(station, kind, secondMs - back * 1000));
        const TSite& site = Sites[std::size_t(station)];
        // The quiet level and the motion are added as values, then converted back to a scale, so
        // motion raises the background rather than replacing it.
        const double quiet = ValueOfScale(kind.Measure, QuietScale(site, kind, uint64_t(station), secondMs / 1000));
        const double scale = ScaleOfValue(kind.Measure, quiet + shaking);
        if (!Noise.Any())
            return ClampScale(scale);
        const int steps = NoiseSteps(station, secondMs / 1000);
        // A stuck station's fixed scale overrides everything else; otherwise the noise steps are
        // added before clamping.
        return steps < 0 ? uint8_t(-1 - steps) : ClampScale(scale + steps);
    }

    // Only decides whether an estimate picture exists for that second at all.
    bool EstimatePublished(int64_t secondMs) const
    {
        return std::any_of(Estimates.begin(), Estimates.end(),
                           [secondMs](const TEstimate& e) { return secondMs >= e.FromMs && secondMs < e.ToMs; });
    }

    // The highest estimate published for the station in that second; NoScale when none.
    uint8_t EstimateScale(int station, int64_t secondMs) const
    {
        uint8_t scale = NoScale;
        for (const TEstimate& e : Estimates) {
            const uint8_t s = e.Scales[std::size_t(station)];
            if (secondMs >= e.FromMs && secondMs < e.ToMs && s != NoScale && (scale == NoScale || s > scale))
                scale = s;
        }
        return scale;
    }

    // scales: per station (only those the map paints are used).
    QByteArray Compose(const TPixelMap& map, const std::vector<uint8_t>& scales, TPictureFault fault) const
    {
        TIndexedPicture picture;
        picture.Width = kWidth;
        picture.Height = kHeight;
        picture.Colors = Colors;
        picture.TransparentIndex = kTransparentIndex;
        // Every pixel starts transparent; only pixels in map.Painted are overwritten.
        picture.Pixels.assign(std::size_t(kWidth) * kHeight, kTransparentIndex);
        if (fault == TPictureFault::Tiny) // nothing drawn: a valid picture of a few hundred bytes
            return EncodeGif(picture);
        for (const auto& [offset, station] : map.Painted) {
            const uint8_t scale = scales[std::size_t(station)];
            // ManyGrey greys three stations in four: those whose index is not a multiple of 4.
            const bool greyed = fault == TPictureFault::ManyGrey && station % 4 != 0;
            picture.Pixels[std::size_t(offset)] = greyed || scale == NoScale ? kGreyIndex : uint8_t(kFirstScaleIndex + scale);
        }
        // Keeps each row's first kWidth-1 pixels so the rows stay aligned.
        if (fault == TPictureFault::WrongSize) {
            // One column short.
            TIndexedPicture cut = picture;
            cut.Width = kWidth - 1;
            cut.Pixels.clear();
            for (int y = 0; y < kHeight; ++y) {
                const auto row = picture.Pixels.begin() + std::ptrdiff_t(y) * kWidth;
                cut.Pixels.insert(cut.Pixels.end(), row, row + cut.Width);
            }
            return EncodeGif(cut);
        }
        return EncodeGif(picture);
    }
};

TKmoniModel::TKmoniModel(const TScenario& scenario, const QString& stationFile)
    : d(std::make_unique<Impl>(scenario, stationFile))
{
}

TKmoniModel::~TKmoniModel() = default;

QByteArray TKmoniModel::Picture(TKyoshinKind kind, TDateTime second, TPictureFault fault) const
{
    // Without a version, the version-3 layout is used.
    return Picture(kind, second, fault, 3);
}

QByteArray TKmoniModel::Picture(TKyoshinKind kind, TDateTime second, TPictureFault fault, int kyoshinVersion) const
{
    const std::optional<TPictureKind> pictureKind = PictureKindOf(kind);
    const int64_t secondMs = WholeSecondMs(second);
    // Outside every estimate window an estimate picture is empty; real-time kinds always produce a
    // picture.
    if (!pictureKind && !d->EstimatePublished(secondMs))
        return {};
    // Version 2 selects the version-2 layout; any other version gets version 3.
    const TPixelMap& map = !pictureKind ? d->EstPixels : kyoshinVersion == 2 ? d->RealtimeV2 : d->Realtime;
    std::vector<uint8_t> scales(d->Stations.size(), NoScale);
    // Scales are computed only for stations some pixel shows; the rest stay NoScale and are never
    // read by Compose.
    for (int i = 0; i < int(scales.size()); ++i)
        if (map.Shown[std::size_t(i)])
            scales[std::size_t(i)] = pictureKind ? d->RealtimeScale(i, *pictureKind, secondMs) : d->EstimateScale(i, secondMs);
    return d->Compose(map, scales, fault);
}

QByteArray TKmoniModel::EstShindoPicture(TDateTime second) const
{
    return Picture(estShindo, second);
}

// Reads through Owner, so a station hidden under another station's pixel returns that station's
// scale. Real-time kinds always use the version-3 layout.
uint8_t TKmoniModel::StationScale(int index, TKyoshinKind kind, TDateTime second) const
{
    if (index < 0 || index >= StationCount())
        return NoScale;
    const std::optional<TPictureKind> pictureKind = PictureKindOf(kind);
    const int64_t secondMs = WholeSecondMs(second);
    if (!pictureKind) {
        const int owner = d->EstPixels.Owner[std::size_t(index)];
        return owner < 0 ? NoScale : d->EstimateScale(owner, secondMs);
    }
    const int owner = d->Realtime.Owner[std::size_t(index)];
    return owner < 0 ? NoScale : d->RealtimeScale(owner, *pictureKind, secondMs);
}

bool TKmoniModel::Drawn(int index) const
{
    return index >= 0 && index < StationCount() && d->Drawn[std::size_t(index)];
}

int TKmoniModel::StationCount() const { return int(d->Stations.size()); }

// at() throws std::out_of_range for an index outside the list.
const TKyoshinRec& TKmoniModel::Station(int index) const { return d->Stations.at(std::size_t(index)); }
