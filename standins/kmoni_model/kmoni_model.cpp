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
#include <QImage>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using namespace kmoni;

constexpr int kWidth = MonitorImageSize.X;
constexpr int kHeight = MonitorImageSize.Y;
// Colour table: the 100 bar colours, then the "no reading" grey, then the background's.
constexpr uint8_t kGreyIndex = 100;
constexpr int kFirstBackgroundIndex = 101;
constexpr QRgb kNoReadingGrey = 0xFF808080;
// An estimate stays published this long after the earthquake's last report.
constexpr int64_t kEstimateHoldMs = 120'000;
// Estimated intensities below this are not drawn (grey).
constexpr double kLeastEstimate = 0.5;

std::runtime_error Error(const QString& text) { return std::runtime_error(text.toStdString()); }

int64_t WholeSecondMs(TDateTime t)
{
    const int64_t ms = DateTimeToMSecs(t);
    return ms - (((ms % 1000) + 1000) % 1000);
}

uint8_t ClampScale(double scale)
{
    return uint8_t(std::clamp<long>(std::lround(scale), 0, 99));
}

// Where each station is painted, and which station owns each painted pixel: when two
// stations share a pixel, the later one in the list is the one shown.
struct TPixelMap {
    std::vector<int> Offset; // per station: y * width + x, or -1 outside the picture
    std::vector<int> Owner;  // per station: the station whose value its pixel shows, or -1

    TPixelMap(const TKyoshinList& stations, bool versionThreeShift)
    {
        std::vector<int> lastAt(std::size_t(kWidth) * kHeight, -1);
        for (const TKyoshinRec& rec : stations) {
            const TPos p = versionThreeShift ? MonitorSpot(rec, 3) : rec.OrgSpot;
            const bool inside = p.X >= 0 && p.Y >= 0 && p.X < kWidth && p.Y < kHeight;
            const int offset = inside ? p.Y * kWidth + p.X : -1;
            Offset.push_back(offset);
            if (offset >= 0)
                lastAt[std::size_t(offset)] = rec.Index;
        }
        for (const int offset : Offset)
            Owner.push_back(offset >= 0 ? lastAt[std::size_t(offset)] : -1);
    }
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

TKyoshinList LoadStations(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read the station list %1").arg(path));
    TKansokutenParse parsed = ParseKansokuten(file.readAll(), TPos{480, 485});
    if (!parsed.HeaderOk || parsed.Stations.empty())
        throw Error(QStringLiteral("%1 holds no stations").arg(path));
    return std::move(parsed.Stations);
}

// The background's palette indices; its colours are appended to `colors`.
std::vector<uint8_t> LoadBackground(const QString& path, std::array<QRgb, 256>& colors)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() != kWidth || image.height() != kHeight)
        throw Error(QStringLiteral("the background %1 is not a %2 x %3 picture").arg(path).arg(kWidth).arg(kHeight));
    std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight);
    int count = kFirstBackgroundIndex;
    for (int y = 0; y < kHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const QRgb c = line[x] | 0xFF000000u;
            // Greys only: a background pixel must never read as a scale.
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                throw Error(QStringLiteral("the background %1 has a colour that is not a grey at %2,%3").arg(path).arg(x).arg(y));
            const auto end = colors.begin() + count;
            auto it = std::find(colors.begin() + kFirstBackgroundIndex, end, c);
            if (it == end) {
                if (count == 256)
                    throw Error(QStringLiteral("the background %1 has too many colours").arg(path));
                colors[std::size_t(count++)] = c;
            }
            pixels[std::size_t(y) * kWidth + std::size_t(x)] = uint8_t(it - colors.begin());
        }
    }
    return pixels;
}

} // namespace

struct TKmoniModel::Impl {
    TKyoshinList Stations;
    std::vector<TSite> Sites;
    TPixelMap Realtime;
    TPixelMap EstPixels;
    std::array<QRgb, 256> Colors{};
    std::vector<uint8_t> Background;
    std::vector<TQuakeRun> Quakes;
    std::vector<TEstimate> Estimates;

    Impl(const TScenario& scenario, const QString& stationFile)
        : Stations(LoadStations(stationFile.isEmpty() ? ShippedDataPath(QStringLiteral("Kansokuten.dat")) : stationFile)),
          Realtime(Stations, true),
          EstPixels(Stations, false)
    {
        for (int i = 0; i < 100; ++i)
            Colors[std::size_t(i)] = TColorToQRgb(ScaleColorTable[std::size_t(i)]);
        Colors[kGreyIndex] = kNoReadingGrey;
        Background = LoadBackground(ShippedDataPath(QStringLiteral("kmoni/background.png")), Colors);

        const auto table = ShippedTravelTimeTable();
        if (!table)
            throw Error(QStringLiteral("the travel-time table cannot be read"));
        for (const TKyoshinRec& rec : Stations)
            Sites.push_back(SiteOf(rec.Name));
        for (const TScenarioQuake& q : scenario.Quakes) {
            if (q.Magnitude > 0)
                Quakes.push_back(Shake(q, *table));
            AddEstimates(scenario, q);
        }
    }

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
                const double intensity = report.Magnitude > 0 && km <= quake_model::kMaxEpicentralKm
                    ? quake_model::EstimateIntensity(source, km, Sites[i].Amplification)
                    : 0.0;
                e.Scales.push_back(intensity >= kLeastEstimate ? ClampScale(30 + 10 * intensity) : NoScale);
            }
            Estimates.push_back(std::move(e));
        }
    }

    uint8_t RealtimeScale(int station, TPictureKind kind, int64_t secondMs) const
    {
        double signal = 0;
        for (const TQuakeRun& q : Quakes) {
            const TStationQuake& s = q.Stations[std::size_t(station)];
            const double t = double(secondMs - q.OriginMs) / 1000.0 + 0.5;
            signal = std::max(signal, s.Peak(kind) * s.Envelope(t));
        }
        const uint64_t kindKey = uint64_t(kind.Measure) * 2 + (kind.Borehole ? 1 : 0);
        const uint64_t second = uint64_t(secondMs / 1000);
        const double quiet = QuietValue(kind) * Sites[std::size_t(station)].QuietFactor
            * (1 + 0.4 * Jitter(uint64_t(station), kindKey, second));
        const double shaking = signal * (1 + 0.12 * Jitter(uint64_t(station), kindKey + 100, second));
        return ClampScale(ScaleOfValue(kind.Measure, quiet + shaking));
    }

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

    QByteArray Compose(const TPixelMap& map, const std::vector<uint8_t>& scales, TPictureFault fault) const
    {
        TIndexedPicture picture;
        picture.Width = kWidth;
        picture.Height = kHeight;
        picture.Colors = Colors;
        picture.Pixels = Background;
        if (fault == TPictureFault::Tiny) {
            // Nothing but the sea: a valid picture of a few hundred bytes.
            std::fill(picture.Pixels.begin(), picture.Pixels.end(), Background.front());
            return EncodeGif(picture);
        }
        for (std::size_t i = 0; i < scales.size(); ++i) {
            if (map.Offset[i] < 0)
                continue;
            const bool greyed = fault == TPictureFault::ManyGrey && i % 4 != 0;
            picture.Pixels[std::size_t(map.Offset[i])] = greyed || scales[i] == NoScale ? kGreyIndex : scales[i];
        }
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
    return Picture(kind, second, fault, 3);
}

QByteArray TKmoniModel::Picture(TKyoshinKind kind, TDateTime second, TPictureFault fault, int kyoshinVersion) const
{
    const std::optional<TPictureKind> pictureKind = PictureKindOf(kind);
    const int64_t secondMs = WholeSecondMs(second);
    if (!pictureKind && !d->EstimatePublished(secondMs))
        return {};
    std::vector<uint8_t> scales;
    scales.reserve(d->Stations.size());
    for (std::size_t i = 0; i < d->Stations.size(); ++i)
        scales.push_back(pictureKind ? d->RealtimeScale(int(i), *pictureKind, secondMs) : d->EstimateScale(int(i), secondMs));
    // The stored pixels are those of version-2 pictures (and of the estimated-intensity ones).
    return d->Compose(pictureKind && kyoshinVersion != 2 ? d->Realtime : d->EstPixels, scales, fault);
}

QByteArray TKmoniModel::EstShindoPicture(TDateTime second) const
{
    return Picture(estShindo, second);
}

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

int TKmoniModel::StationCount() const { return int(d->Stations.size()); }

const TKyoshinRec& TKmoniModel::Station(int index) const { return d->Stations.at(std::size_t(index)); }
