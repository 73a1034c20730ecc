#pragma once
// Station lists as text, one JSON object a line, for replays and rule tests:
//   {"time": "yyyy/mm/dd hh:nn:ss", "scales": [scale per station, 255 for none]}
// The scales are in the order of the station list; a scale above 99 is no reading.

#include "core/datetime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct TKyoshinListLine {
    TDateTime Time = 0;
    std::vector<uint8_t> Scales;
};

// One line (without its end). None, with a message in error, when the line is not such an
// object, the time is not a whole second of a valid date, a scale is not an integer 0..255,
// or (when stationCount >= 0) the count of scales is not stationCount.
std::optional<TKyoshinListLine> ParseKyoshinListLine(const QByteArray& line, int stationCount, QString& error);
// The line for a list.
QByteArray KyoshinListLineText(TDateTime time, const std::vector<uint8_t>& scales);
