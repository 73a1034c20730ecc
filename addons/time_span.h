#pragma once
// A time span as the programs write it: "yyyy/mm/dd hh:nn:ss>>yyyy/mm/dd hh:nn:ss" on the
// Japan wall clock, and as it crosses between programs: whole seconds since 1970-01-01 on
// that clock (an animation request carries start and end so).

#include "core/datetime.h"
#include "core/wall_time.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

struct TTimeSpan {
    int64_t Start = 0; // Unix seconds on the Japan wall clock
    int64_t End = 0;
    bool operator==(const TTimeSpan&) const = default;
};

// Two wall times joined by ">>" (blanks around each are ignored); none when either is not
// one. The order is not checked.
std::optional<TTimeSpan> ParseTimeSpan(QStringView text);
QString FormatTimeSpan(const TTimeSpan& span);
