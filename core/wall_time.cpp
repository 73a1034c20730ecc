/*
 * Both parsers first check the exact textual shape, then hand the numeric fields to
 * TryEncodeDateTime, which decides whether they form a real date and time.
 */
#include "core/wall_time.h"

#include <QRegularExpression>
#include <algorithm>

std::optional<TDateTime> ParseWallTime(QStringView text)
{
    // The pattern is static, so it is compiled once. The anchors make any extra character fail the
    // match, and trimming before the match is what allows blanks around the text.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2})$)"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return std::nullopt;
    DateTimeParts p;
    p.year = m.capturedView(1).toInt();
    p.month = m.capturedView(2).toInt();
    p.day = m.capturedView(3).toInt();
    p.hour = m.capturedView(4).toInt();
    p.minute = m.capturedView(5).toInt();
    p.second = m.capturedView(6).toInt();
    TDateTime t = 0;
    if (!TryEncodeDateTime(p, t))
        return std::nullopt;
    return t;
}

std::optional<TDateTime> ParseSecondStamp(QStringView text)
{
    // The hand-written digit check rejects signs and blanks, which toInt would accept, before the
    // fixed-width slices at offsets 0, 4, 6, 8, 10 and 12 are read.
    if (text.size() != 14 || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    DateTimeParts p;
    p.year = text.mid(0, 4).toInt();
    p.month = text.mid(4, 2).toInt();
    p.day = text.mid(6, 2).toInt();
    p.hour = text.mid(8, 2).toInt();
    p.minute = text.mid(10, 2).toInt();
    p.second = text.mid(12, 2).toInt();
    TDateTime t = 0;
    if (!TryEncodeDateTime(p, t))
        return std::nullopt;
    return t;
}
