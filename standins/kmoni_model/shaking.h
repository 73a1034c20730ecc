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

// The per-station values that stay the same for the whole run.
struct TSite {
    double Amplification = quake_model::kDefaultAmplification; // surface over bedrock
    double QuietLevel = 0; // colour-bar steps a quiet second shows at the surface (below 0: reads 0)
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

    // The fraction of the peak the picture shows at `seconds` after the origin (0 until
    // kOnsetDelay after the P wave).
    double Envelope(double seconds) const;
    double Peak(TPictureKind kind) const
    {
        const double surface = SurfacePeak[std::size_t(kind.Measure)];
        return kind.Borehole ? surface / Amplification : surface;
    }
};

TStationQuake ShakeStation(const quake_model::TQuakeSource& quake, double epicentralKm, const TSite& site,
                           const TTravelTimeTable& table);

// Seconds between a wave's arrival and the picture showing it.
inline constexpr double kOnsetDelay = 1.5;
// The real-time intensity kinds show each station's highest reading of the last this many
// seconds (the second shown included); the other kinds show the second itself.
inline constexpr int kPeakHoldSeconds = 60;
inline bool HoldsPeaks(TMeasure measure) { return measure == TMeasure::Intensity; }

// Correction of log10 PGV and log10 PGA (added to them) for the steeper fall with distance
// the monitor shows for moderate earthquakes: -1.2 and -0.65 x log10(X / 15 km) beyond 15 km
// of hypocentral distance X, in full up to Mj 5.7 and tapering off to none at Mj 6.5.
struct TDecayCorrection {
    double LogPgv = 0;
    double LogPga = 0;
};
TDecayCorrection DecayCorrection(double magnitude, double hypocentralKm);

// What a quiet second shows at a station: its fixed level, varying by up to 8 steps from
// second to second (levels at or below 0 read 0), 5 steps lower in a borehole; colour-bar
// steps, not rounded.
double QuietScale(const TSite& site, TPictureKind kind, uint64_t station, int64_t second);
// The value (gal, cm/s or cm) whose colour-bar step is `scale`: ScaleOfValue inverted.
double ValueOfScale(TMeasure measure, double scale);

// A deterministic number in [-1, 1] for (a, b, c).
double Jitter(uint64_t a, uint64_t b, uint64_t c);

} // namespace kmoni
