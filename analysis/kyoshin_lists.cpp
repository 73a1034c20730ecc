/*
 * Converts between one line of JSON text and a time-stamped list of station scales. Parsing
 * requires an object whose "time" matches "yyyy/mm/dd hh:nn:ss" and encodes to a real moment, and
 * whose "scales" is an array of whole numbers 0..255, optionally of an exact length. Writing
 * builds the same shape with the same time format. The error text is set only on the paths that
 * return no value.
 */
#include "analysis/kyoshin_lists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

std::optional<TKyoshinListLine> ParseKyoshinListLine(const QByteArray& line, int stationCount, QString& error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &pe);
    // A syntax error and a valid document that is not an object both fail here; the message says
    // which of the two it was.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = pe.error != QJsonParseError::NoError ? QStringLiteral("not JSON (%1)").arg(pe.errorString())
                                                     : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue timeValue = o.value(QStringLiteral("time"));
    // Static, so the pattern is compiled once and shared by all calls. It demands fixed digit
    // counts, so a one-digit month or a "T" between date and time fails.
    static const QRegularExpression timeForm(QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = timeForm.match(timeValue.toString());
    TKyoshinListLine out;
    if (!timeValue.isString() || !m.hasMatch()) {
        error = QStringLiteral("\"time\" must be \"yyyy/mm/dd hh:nn:ss\"");
        return std::nullopt;
    }
    DateTimeParts parts;
    parts.year = m.captured(1).toInt();
    parts.month = m.captured(2).toInt();
    parts.day = m.captured(3).toInt();
    parts.hour = m.captured(4).toInt();
    parts.minute = m.captured(5).toInt();
    parts.second = m.captured(6).toInt();
    // The pattern checks only digit counts; an out-of-range field that the pattern lets through
    // ends here.
    if (!TryEncodeDateTime(parts, out.Time)) {
        error = QStringLiteral("\"time\" is not a valid time: %1").arg(timeValue.toString());
        return std::nullopt;
    }
    const QJsonValue scalesValue = o.value(QStringLiteral("scales"));
    if (!scalesValue.isArray()) {
        error = QStringLiteral("\"scales\" must be an array");
        return std::nullopt;
    }
    const QJsonArray scales = scalesValue.toArray();
    // A negative stationCount skips this check, so an array of any length, empty included, is
    // accepted.
    if (stationCount >= 0 && scales.size() != stationCount) {
        error = QStringLiteral("%1 scales for %2 stations").arg(scales.size()).arg(stationCount);
        return std::nullopt;
    }
    out.Scales.reserve(std::size_t(scales.size()));
    for (qsizetype i = 0; i < scales.size(); ++i) {
        const QJsonValue v = scales.at(i);
        // Non-numbers read as -1 and are also refused by isDouble. The range check runs before the
        // int cast, so the cast stays in range. A fraction fails (12.5), while 12.0 is stored as
        // 12.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 255 || d != double(int(d))) {
            error = QStringLiteral("scale %1 is not an integer 0..255").arg(i);
            return std::nullopt;
        }
        out.Scales.push_back(uint8_t(d));
    }
    return out;
}

QByteArray KyoshinListLineText(TDateTime time, const std::vector<uint8_t>& scales)
{
    QByteArray line = "{\"time\": \"" + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), time).toLatin1() + "\", \"scales\": [";
    // Reserves about four bytes per scale, up to three digits and a comma, plus the closing "]}".
    line.reserve(line.size() + qsizetype(scales.size()) * 4 + 2);
    for (std::size_t i = 0; i < scales.size(); ++i) {
        // The comma goes only between values, so an empty list writes "[]".
        if (i)
            line += ',';
        line += QByteArray::number(scales[i]);
    }
    line += "]}";
    return line;
}
