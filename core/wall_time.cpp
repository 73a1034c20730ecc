#include "core/wall_time.h"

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
