/*
 * Reads the nearest-station slot of the fetch thread's latest readings. It returns that slot's
 * scale only when the slot was read, the scale is at most 99, and the reading lies within kFreshMs
 * of now either way.
 */
#include "alert/place_intensity.h"

#include "core/datetime.h"

std::optional<int> TPlaceIntensity::NearestScale(TDateTime now) const
{
    const TCPKyoshinSlot slot = m_source()[0];
    if (slot.Scale > 99 || slot.ReadAt == 0)
        return std::nullopt;
    const int64_t age = DateTimeToMSecs(now) - DateTimeToMSecs(slot.ReadAt);
    if (age < -kFreshMs || age > kFreshMs)
        return std::nullopt;
    return int(slot.Scale);
}
