/*
 * Parses and formats a time span as two wall times joined by ">>", turning each side into Unix
 * seconds on the wall clock and back.
 */
#include "addons/time_span.h"

std::optional<TTimeSpan> ParseTimeSpan(QStringView text)
{
    // The first ">>" splits the text; a text without one is not a span.
    const qsizetype at = text.indexOf(u">>");
    if (at < 0)
        return std::nullopt;
    const auto start = ParseWallTime(text.left(at));
    const auto end = ParseWallTime(text.mid(at + 2));
    if (!start || !end)
        return std::nullopt;
    return TTimeSpan{DateTimeToUnixWall(*start), DateTimeToUnixWall(*end)};
}

QString FormatTimeSpan(const TTimeSpan& span)
{
    const QString f = QStringLiteral("yyyy/mm/dd hh:nn:ss");
    return FormatDateTime(f, UnixWallToDateTime(span.Start)) + QStringLiteral(">>") + FormatDateTime(f, UnixWallToDateTime(span.End));
}
