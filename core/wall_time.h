#pragma once
// A time as the programs and their commands write it: "yyyy/mm/dd hh:nn:ss" on the Japan wall
// clock.

#include "core/datetime.h"

#include <QStringView>
#include <optional>

// "yyyy/mm/dd hh:nn:ss" exactly (two-digit fields, real date and time; blanks around it are
// ignored); none otherwise.
std::optional<TDateTime> ParseWallTime(QStringView text);
