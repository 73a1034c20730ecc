#include "standins/kmoni_model/shaking.h"

#include "core/travel_time.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kmoni {

namespace {

// Share of the S-wave peak shaken by the P wave and its coda.
constexpr double kPLevel = 0.15;
// Seconds the shaking takes to reach its level after the P and S arrivals.
constexpr double kPRise = 2.0;
constexpr double kSRise = 1.0;
// Rupture speed, km/s: the S-wave peak lasts as long as the fault takes to break.
constexpr double kRuptureSpeed = 2.5;
// Apparent speeds beyond the travel-time table, km/s.
constexpr double kFarPSpeed = 9.5;
constexpr double kFarSSpeed = 5.2;
// Site amplification relative to the average site: log-uniform between these.
constexpr double kLeastSite = 0.25;
constexpr double kMostSite = 4.0;
// Quiet ground, colour-bar steps: the share of stations that read 0 (their level lies below
// it), the highest fixed level of the others and the shape of their spread, the swing from
// second to second, and how much quieter a borehole is.
constexpr double kQuietShare = 0.66;
constexpr double kQuietBelowZero = -4;
constexpr double kQuietTop = 26;
constexpr double kQuietShape = 1.6;
constexpr double kQuietSwing = 8;
constexpr double kQuietSwingAtZero = 2;
constexpr double kBoreholeQuieter = 5;
// The steeper fall with distance: from this hypocentral distance, in full up to the first
// magnitude and none from the second.
constexpr double kDecayFromKm = 15;
constexpr double kDecayFullToMj = 5.7;
constexpr double kDecayNoneFromMj = 6.5;

uint64_t SplitMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A number in [0, 1) from a hash.
double Unit(uint64_t h) { return double(h >> 11) / double(1ull << 53); }

uint64_t NameHash(const QString& name)
{
    uint64_t h = 0xCBF29CE484222325ull; // FNV-1a over the UTF-8 bytes
    for (const char c : name.toUtf8()) {
        h ^= uint8_t(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

// Si & Midorikawa (1999): peak ground acceleration (gal) at an average site, crustal events.
double AverageSitePga(double mw, double depthKm, double faultKm)
{
    const double logPga = 0.50 * mw + 0.0043 * depthKm + 0.61 - std::log10(faultKm + 0.0055 * std::pow(10.0, 0.5 * mw))
        - 0.003 * faultKm;
    return std::pow(10.0, logPga);
}

// Newmark & Hall: 5 %-damped spectral acceleration (gal) at `period` seconds from the peak
// ground motion, the least of the acceleration, velocity and displacement bounds.
double SpectralAcceleration(double period, double pga, double pgv, double pgd)
{
    const double omega = 2 * std::numbers::pi / period;
    return std::min({2.12 * pga, 1.65 * pgv * omega, 1.39 * pgd * omega * omega});
}

TTravelTimes TravelTimes(const TTravelTimeTable& table, double depthKm, double epicentralKm)
{
    const double depth = std::clamp(depthKm, 0.0, table.MaxDepth());
    const double near = std::clamp(epicentralKm, 0.0, table.MaxDistance());
    TTravelTimes t = table.Times(depth, near).value_or(TTravelTimes{});
    if (epicentralKm > near) {
        t.P += (epicentralKm - near) / kFarPSpeed;
        t.S += (epicentralKm - near) / kFarSSpeed;
    }
    return t;
}

} // namespace

std::optional<TPictureKind> PictureKindOf(TKyoshinKind kind)
{
    using M = TMeasure;
    constexpr TPictureKind s[] = {{M::Acceleration, false}, {M::Intensity, false}, {M::Velocity, false},
                                  {M::Displacement, false}, {M::Rsp0125, false}, {M::Rsp0250, false},
                                  {M::Rsp0500, false}, {M::Rsp1000, false}};
    constexpr auto b = [](TPictureKind k) { return TPictureKind{k.Measure, true}; };
    // In the order of TKyoshinKind.
    constexpr std::array<std::optional<TPictureKind>, KyoshinKindCount> kinds = {
        s[0], s[1], b(s[0]), b(s[1]), s[1], s[2], b(s[2]), s[3], b(s[3]),
        s[4], b(s[4]), s[5], b(s[5]), s[6], b(s[6]), s[7], b(s[7]), std::nullopt, s[0]};
    return std::size_t(kind) < kinds.size() ? kinds[std::size_t(kind)] : std::nullopt;
}

double ScaleOfValue(TMeasure measure, double value)
{
    if (!(value > 0))
        return -1e9;
    const double db = 20 * std::log10(value);
    switch (measure) {
    case TMeasure::Intensity:
        // Midorikawa et al. (1999) without the 0..7 clamp: scale 30 + 10 x intensity.
        return 30 + 10 * (2.68 + 1.72 * std::log10(value));
    case TMeasure::Velocity: return 60 + db;     // 0 = 0.001 cm/s
    case TMeasure::Displacement: return 80 + db; // 0 = 0.0001 cm
    default: return 40 + db;                     // gal; 0 = 0.01 gal, 99 = 891 gal
    }
}

TSite SiteOf(const QString& stationName)
{
    const uint64_t h = SplitMix(NameHash(stationName));
    TSite site;
    // log-uniform 0.25 .. 4 around the average site
    site.Amplification = quake_model::kDefaultAmplification * std::pow(10.0, std::log10(kLeastSite) + Unit(h) * std::log10(kMostSite / kLeastSite));
    // Two thirds of the stations read 0 when quiet; the others a fixed level up to 26 steps.
    const double u = Unit(SplitMix(h));
    site.QuietLevel = u < kQuietShare ? kQuietBelowZero : kQuietTop * std::pow((u - kQuietShare) / (1 - kQuietShare), kQuietShape);
    return site;
}

double TStationQuake::Envelope(double seconds) const
{
    const double t = seconds - kOnsetDelay;
    if (t < PSeconds)
        return 0;
    if (t < SSeconds)
        return kPLevel * std::min(1.0, (t - PSeconds) / kPRise);
    if (t < SSeconds + kSRise)
        return kPLevel + (1 - kPLevel) * (t - SSeconds) / kSRise;
    const double afterPeak = t - SSeconds - kSRise - Plateau;
    return afterPeak <= 0 ? 1.0 : std::exp(-afterPeak / Decay);
}

TStationQuake ShakeStation(const quake_model::TQuakeSource& quake, double epicentralKm, const TSite& site,
                           const TTravelTimeTable& table)
{
    TStationQuake s;
    const TTravelTimes times = TravelTimes(table, quake.DepthKm, epicentralKm);
    s.PSeconds = times.P;
    s.SSeconds = times.S;
    const double mw = std::min(quake_model::MjToMw(quake.Magnitude), quake_model::kMaxMw);
    const double hypocentral = std::hypot(epicentralKm, quake.DepthKm);
    s.Plateau = std::max(1.0, quake_model::FaultLengthKm(mw) / kRuptureSpeed);
    s.Decay = 10 + 0.04 * hypocentral;
    s.Amplification = site.Amplification;

    const double fault = quake_model::FaultDistanceKm(mw, quake.DepthKm, epicentralKm);
    const TDecayCorrection steeper = DecayCorrection(quake.Magnitude, hypocentral);
    const double pgv = quake_model::BedrockPgv(mw, quake.DepthKm, fault) * site.Amplification * std::pow(10.0, steeper.LogPgv);
    const double pga = AverageSitePga(mw, quake.DepthKm, fault) * site.Amplification / quake_model::kDefaultAmplification
        * std::pow(10.0, steeper.LogPga);
    const double pgd = 6 * pgv * pgv / pga; // Newmark & Hall: A D / V^2 = 6
    auto& peak = s.SurfacePeak;
    peak[std::size_t(TMeasure::Acceleration)] = pga;
    peak[std::size_t(TMeasure::Intensity)] = pgv;
    peak[std::size_t(TMeasure::Velocity)] = pgv;
    peak[std::size_t(TMeasure::Displacement)] = pgd;
    peak[std::size_t(TMeasure::Rsp0125)] = SpectralAcceleration(0.125, pga, pgv, pgd);
    peak[std::size_t(TMeasure::Rsp0250)] = SpectralAcceleration(0.25, pga, pgv, pgd);
    peak[std::size_t(TMeasure::Rsp0500)] = SpectralAcceleration(0.5, pga, pgv, pgd);
    peak[std::size_t(TMeasure::Rsp1000)] = SpectralAcceleration(1.0, pga, pgv, pgd);
    return s;
}

TDecayCorrection DecayCorrection(double magnitude, double hypocentralKm)
{
    if (!(hypocentralKm > kDecayFromKm))
        return {};
    const double weight = std::clamp((kDecayNoneFromMj - magnitude) / (kDecayNoneFromMj - kDecayFullToMj), 0.0, 1.0);
    const double decades = std::log10(hypocentralKm / kDecayFromKm);
    return {-1.2 * weight * decades, -0.65 * weight * decades};
}

double QuietScale(const TSite& site, TPictureKind kind, uint64_t station, int64_t second)
{
    const double level = site.QuietLevel - (kind.Borehole ? kBoreholeQuieter : 0);
    const double swing = level > 0 ? kQuietSwing : kQuietSwingAtZero;
    const uint64_t kindKey = uint64_t(kind.Measure) * 2 + (kind.Borehole ? 1 : 0);
    return level + swing * Jitter(station, kindKey, uint64_t(second));
}

double ValueOfScale(TMeasure measure, double scale)
{
    switch (measure) {
    case TMeasure::Intensity: return std::pow(10.0, ((scale - 30) / 10 - 2.68) / 1.72);
    case TMeasure::Velocity: return std::pow(10.0, (scale - 60) / 20);
    case TMeasure::Displacement: return std::pow(10.0, (scale - 80) / 20);
    default: return std::pow(10.0, (scale - 40) / 20);
    }
}

double Jitter(uint64_t a, uint64_t b, uint64_t c)
{
    const uint64_t h = SplitMix(SplitMix(SplitMix(a) ^ b) ^ c);
    return 2 * Unit(h) - 1;
}

} // namespace kmoni
