#pragma once
// What an earthquake does at a place: P/S arrival seconds from the JMA2001 travel-time table
// and an intensity estimate from an attenuation relation. One copy, used by the program (the
// place-specific values of the monitor's early-warning reports) and by the stand-ins (the
// client's calculation, the monitor's shaking).
//
// Intensity: peak ground velocity on engineering bedrock (Vs 600 m/s) from Si & Midorikawa
// (1999), log10 PGV = 0.58 Mw + 0.0038 D + d - 1.29 - log10(X + 0.0028 * 10^(0.5 Mw)) - 0.002 X
// (crustal events, d = 0), amplified to the surface by the place's factor (ARV), then turned
// into JMA instrumental intensity with Midorikawa et al. (1999), I = 2.68 + 1.72 log10 PGV.
// Mw = Mj - 0.171; X is the fault distance, taken as the hypocentral distance less half
// the fault length L = 10^(0.5 Mw - 1.85) km, never below 3 km.

#include "core/travel_time.h"

#include <QString>

namespace quake_model {

// The client's calculation-result texts.
inline const QString kCalcNormal = QStringLiteral("正常");
inline const QString kCalcDistanceOut = QStringLiteral("震央距離異常");
inline const QString kCalcRangeOut = QStringLiteral("計算範囲外");

// The calculation stops beyond this epicentral distance ("震央距離異常").
inline constexpr double kMaxEpicentralKm = 700.0;
// Surface amplification of an average site.
inline constexpr double kDefaultAmplification = 2.0;
// Mw above this is treated as this (the relation saturates there).
inline constexpr double kMaxMw = 8.3;

struct TQuakeSource {
    double Lat = 0;       // degrees north
    double Lon = 0;       // degrees east
    double DepthKm = 0;
    double Magnitude = 0; // JMA magnitude Mj
};

double MjToMw(double mj);
double FaultLengthKm(double mw);
double FaultDistanceKm(double mw, double depthKm, double epicentralKm);
// PGV on engineering bedrock, cm/s.
double BedrockPgv(double mw, double depthKm, double faultDistanceKm);
// JMA instrumental intensity of a surface PGV (cm/s), clamped to 0..7.
double PgvToIntensity(double pgv);
// Intensity at a place epicentralKm from the epicentre.
double EstimateIntensity(const TQuakeSource& q, double epicentralKm, double amplification = kDefaultAmplification);

// The client's calculation for the user's place.
struct TPlaceEstimate {
    QString CalcResult;     // kCalcNormal, kCalcDistanceOut or kCalcRangeOut
    double EpicentralKm = 0;
    double Intensity = 0;   // 0 unless normal
    double PSeconds = 0;    // from origin; 0 unless normal
    double SSeconds = 0;
};
TPlaceEstimate EstimateForPlace(const TQuakeSource& q, double lon, double lat, const TTravelTimeTable& table,
                                double amplification = kDefaultAmplification);

} // namespace quake_model
