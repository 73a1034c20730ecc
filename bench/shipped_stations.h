#pragma once
// The shipped station list, for benchmarks; a benchmark without it cannot run, so a missing
// file ends the program.

#include "monitor/station_list.h"

#include <QFile>
#include <cstdlib>

inline TKyoshinList ShippedStations(TPos mapSize)
{
    QFile file(QStringLiteral(SEISMORA_SOURCE_DIR "/data/Kansokuten.dat"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return ParseKansokuten(file.readAll(), mapSize).Stations;
}
