#pragma once
// The shipped station list, for benchmarks; a benchmark without it cannot run, so a missing
// file ends the program.

#include "monitor/station_list.h"
#include "source_dir.h"

#include <QFile>
#include <cstdlib>

inline TKyoshinList ShippedStations(TPos mapSize)
{
    QFile file(QString::fromUtf8(SeismoraSourceDir()) + QStringLiteral("/data/Kansokuten.dat"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return ParseKansokuten(file.readAll(), mapSize).Stations;
}
