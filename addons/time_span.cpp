#include "addons/time_span.h"

#include <QRegularExpression>

std::optional<TDateTime> ParseWallTime(QStringView text)
{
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

std::optional<TTimeSpan> ParseTimeSpan(QStringView text)
{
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
