/*
 * Packs a place into the two 64-bit message parameters and unpacks it again, checking ranges on
 * both sides so that a value the layout cannot carry, or a garbled message, gives none.
 */
#include "platform/place_message.h"

#include <cmath>

std::optional<std::pair<int64_t, int64_t>> EncodePlaceMessage(const TPlaceMessage& place)
{
    if (!std::isfinite(place.Lat) || !std::isfinite(place.Lon) || !std::isfinite(place.Amplification)
        || std::abs(place.Lat) > 90 || std::abs(place.Lon) > 180 || place.AreaCode < 0 || place.AreaCode > 999
        || place.Amplification < 0 || place.Amplification > 65.535)
        return std::nullopt;
    const int64_t lon = std::llround(place.Lon * 1e6);
    const int64_t lat = std::llround(place.Lat * 1e6);
    const int64_t amp = std::llround(place.Amplification * 1000);
    // Latitude goes through int32 then uint32 so a negative value fills only bits 0..31 and does
    // not sign-extend over the area code; amplification 1.5 becomes 1500 in bits 48..63.
    const uint64_t l = (uint64_t(uint32_t(int32_t(lat)))) | (uint64_t(place.AreaCode) << 32) | (uint64_t(amp) << 48);
    return std::pair<int64_t, int64_t>(lon, int64_t(l));
}

std::optional<TPlaceMessage> DecodePlaceMessage(int64_t wParam, int64_t lParam)
{
    const uint64_t l = uint64_t(lParam);
    TPlaceMessage p;
    p.Lon = double(wParam) / 1e6;
    p.Lat = double(int32_t(uint32_t(l & 0xffffffffu))) / 1e6;
    p.AreaCode = int((l >> 32) & 0xffff);
    p.Amplification = double((l >> 48) & 0xffff) / 1000.0;
    // Amplification needs no check here: sixteen bits cap it at 65.535.
    if (std::abs(p.Lon) > 180 || std::abs(p.Lat) > 90 || p.AreaCode > 999)
        return std::nullopt;
    return p;
}
