#pragma once
// The strong-motion station list (Kansokuten.dat) and the pool of station-list copies
// through which the monitor threads and windows exchange readings.
//
// File format: text, UTF-8 or UTF-16 by byte-order mark, else UTF-8 or Shift_JIS; every
// line trimmed. Line 1 is a header whose first two characters are "v5" (any case). Every
// further line is a station of comma-separated fields, no quoting:
//   1 not used, 2 "1" = in use (other values: line skipped), 3 not used, 4 name,
//   5 name prefix, 6 area code, 7 prefecture-region code, 8 longitude, 9 latitude,
//   10 X, 11 Y, 12 dX, 13 dY (the sampled pixel is X + dX, Y + dY), 14 time-slider row.
// A line with nothing after field 3 yields no station. Integers are strict; a longitude or
// latitude that is not a number reads as 0. A line with a bad integer is skipped and logged
// with its line number; the other stations are kept.

#include "core/locked_queue.h"
#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

using TKyoshinList = std::vector<TKyoshinRec>;
using TKyoshinListQueue = TLockedQueue<TKyoshinList>;

// Size of the large map on which DispSpot4 is placed (magnification 4).
inline constexpr TPos KyoshinLargeMapSize{1920, 1940};
// Lists in the pool: eight copies plus the loaded list.
inline constexpr int KyoshinListPoolSize = 9;
inline constexpr int NearestSpotCount = 8;

struct TKansokutenParse {
    TKyoshinList Stations;   // in file order, Index 0.. in that order
    QStringList Codes;       // field 1 of each station, in the order of Stations
    bool HeaderOk = false;   // false: no stations were read
    QStringList Problems;    // "line N: ..." for every skipped malformed line
};

// Parses the file's bytes. mapSize is the main map's size (for DispSpot).
TKansokutenParse ParseKansokuten(const QByteArray& bytes, TPos mapSize);

struct TKyoshinListSet {
    bool Loaded = false;
    // Index of the eight stations nearest to the user's place, nearest first (file order
    // when the place is not set); -1 where the list has fewer than eight stations.
    std::array<int, NearestSpotCount> NearestSpotIndex{-1, -1, -1, -1, -1, -1, -1, -1};
    int StationCount = 0;
};

// Loads the file at path (nothing happens when it does not exist), sorts the stations by
// distance from the user's place when it is set, and appends nine independent lists to
// pool. Errors are logged as "TSimulationForm.PrepareKyoshinQueue2".
TKyoshinListSet PrepareKyoshinQueue(const QString& path, TPos mapSize, TKyoshinListQueue& pool);
// The same with the shipped Kansokuten.dat.
TKyoshinListSet PrepareKyoshinQueue2(TPos mapSize, TKyoshinListQueue& pool);

// The part of a station's name after the first "/" (the whole name when it has none).
QString KyoshinShortName(const QString& name);
