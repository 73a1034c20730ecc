#pragma once
// What an earthquake does at one station, second by second, for every quantity the monitor
// pictures show, and the turning of those quantities into colour-bar steps. The relations
// are listed in data/scenarios/README.md ("The monitor stand-in's shaking").

#include "core/records.h"
#include "core/quake_model.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kmoni {

// The quantities of the picture kinds.
enum class TMeasure : uint8_t { Acceleration, Intensity, Velocity, Displacement, Rsp0125, Rsp0250, Rsp0500, Rsp1000 };
inline constexpr int MeasureCount = 8;

struct TPictureKind {
    TMeasure Measure = TMeasure::Acceleration;
    bool Borehole = false;
};
// The quantity of a real-time kind (the aliases jma_s_B and acmap_s_C included); none for
// estShindo.
std::optional<TPictureKind> PictureKindOf(TKyoshinKind kind);

// Colour-bar step of a quantity's value (gal, cm/s or cm; for Intensity the velocity of the
// intensity-filtered motion, cm/s), not rounded and not clamped.
double ScaleOfValue(TMeasure measure, double value);

// The per-station factors that stay the same for the whole run.
struct TSite {
    double Amplification = quake_model::kDefaultAmplification; // surface over bedrock
    double QuietFactor = 1;                                      // of the noise floor
};
// The site of a station, a pure function of its name.
TSite SiteOf(const QString& stationName);

// One earthquake at one station.
struct TStationQuake {
    double PSeconds = 0;  // arrival after the origin
    double SSeconds = 0;
    double Plateau = 1;   // seconds the S-wave peak lasts
    double Decay = 10;    // e-folding seconds of the coda after it
    std::array<double, MeasureCount> SurfacePeak{}; // per measure
    double Amplification = quake_model::kDefaultAmplification;

    // The fraction of the peak shaken at `seconds` after the origin (0 before the P wave).
    double Envelope(double seconds) const;
    double Peak(TPictureKind kind) const
    {
        const double surface = SurfacePeak[std::size_t(kind.Measure)];
        return kind.Borehole ? surface / Amplification : surface;
    }
};

TStationQuake ShakeStation(const quake_model::TQuakeSource& quake, double epicentralKm, const TSite& site,
                           const TTravelTimeTable& table);

// Noise floor of a quantity at an average station (the value of a quiet second).
double QuietValue(TPictureKind kind);

// A deterministic number in [-1, 1] for (a, b, c).
double Jitter(uint64_t a, uint64_t b, uint64_t c);

} // namespace kmoni
