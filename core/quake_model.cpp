/*
 * Evaluates the header's relations one step per function; EstimateForPlace chains them after
 * measuring the epicentral distance and looking up the travel times.
 */
#include "core/quake_model.h"

#include "core/geodesy.h"

#include <algorithm>
#include <cmath>

namespace quake_model {

double MjToMw(double mj) { return mj - 0.171; }

double FaultLengthKm(double mw) { return std::pow(10.0, 0.5 * mw - 1.85); }

double FaultDistanceKm(double mw, double depthKm, double epicentralKm)
{
    const double hypocentral = std::hypot(epicentralKm, depthKm);
    // Mw 7 gives L ≈ 44.7 km. At 30 km from the epicentre and 10 km depth the hypocentral distance
    // is 31.6 km, so X ≈ 9.3 km; nearer places stay at 3 km.
    return std::max(3.0, hypocentral - FaultLengthKm(mw) / 2.0);
}

double BedrockPgv(double mw, double depthKm, double faultDistanceKm)
{
    const double x = faultDistanceKm;
    const double logPgv = 0.58 * mw + 0.0038 * depthKm - 1.29 - std::log10(x + 0.0028 * std::pow(10.0, 0.5 * mw))
        - 0.002 * x;
    return std::pow(10.0, logPgv);
}

double PgvToIntensity(double pgv)
{
    // !(pgv > 0) also catches NaN, which the clamp would otherwise let through.
    if (!(pgv > 0))
        return 0;
    return std::clamp(2.68 + 1.72 * std::log10(pgv), 0.0, 7.0);
}

double EstimateIntensity(const TQuakeSource& q, double epicentralKm, double amplification)
{
    const double mw = std::min(MjToMw(q.Magnitude), kMaxMw);
    const double x = FaultDistanceKm(mw, q.DepthKm, epicentralKm);
    return PgvToIntensity(BedrockPgv(mw, q.DepthKm, x) * amplification);
}

TPlaceEstimate EstimateForPlace(const TQuakeSource& q, double lon, double lat, const TTravelTimeTable& table,
                                double amplification)
{
    TPlaceEstimate e;
    e.EpicentralKm = GetHubenyDistance(q.Lon, q.Lat, lon, lat);
    // The distance test comes first, so a place beyond 700 km is reported as distance-out even
    // when the table or the magnitude would also fail.
    if (e.EpicentralKm > kMaxEpicentralKm) {
        e.CalcResult = kCalcDistanceOut;
        return e;
    }
    const auto times = table.Times(q.DepthKm, e.EpicentralKm);
    if (!times || q.Magnitude <= 0) {
        e.CalcResult = kCalcRangeOut;
        return e;
    }
    e.CalcResult = kCalcNormal;
    e.Intensity = EstimateIntensity(q, e.EpicentralKm, amplification);
    e.PSeconds = times->P;
    e.SSeconds = times->S;
    return e;
}

} // namespace quake_model
