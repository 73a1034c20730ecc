#pragma once
// The user's place sent from the location helper to a running Seismora in one posted message
// (MainFormMsg::SetUserPlace to the window captioned Captions::Seismora):
//   wParam  longitude in millionths of a degree
//   lParam  bits  0..31  latitude in millionths of a degree (signed)
//           bits 32..47  early-warning area code (0: none)
//           bits 48..63  ground amplification in thousandths (0: unknown)
// The receiver checks every field: a message out of range is dropped.

#include <cstdint>
#include <optional>
#include <utility>

struct TPlaceMessage {
    double Lat = 0;
    double Lon = 0;
    int AreaCode = 0;          // 0: none
    double Amplification = 0;  // 0: unknown
};

// The two parameters; none when a value cannot be carried (latitude beyond +-90, longitude
// beyond +-180, area code beyond 0..999, amplification beyond 0..65.535).
std::optional<std::pair<int64_t, int64_t>> EncodePlaceMessage(const TPlaceMessage& place);
std::optional<TPlaceMessage> DecodePlaceMessage(int64_t wParam, int64_t lParam);
