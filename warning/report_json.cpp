/*
 * Writes a report as JSON by hand, so members keep the record's field order and fixed-point values
 * keep their exact decimal text. JsonString, JsonNumber and JsonTime each produce one value, and
 * SokuhoRecToJson joins them into one object.
 */
#include "warning/report_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <charconv>
#include <cmath>

QByteArray JsonString(const QString& s)
{
    // QJsonDocument escapes exactly as JSON requires; strip the array brackets.
    const QByteArray arr = QJsonDocument(QJsonArray{QJsonValue(s)}).toJson(QJsonDocument::Compact);
    // The compact array is ["..."], and dropping its first and last byte leaves the escaped string
    // with its quotes: a stays "a".
    return arr.mid(1, arr.size() - 2);
}

QByteArray JsonNumber(double v)
{
    // JSON has no form for NaN or infinity, so these are written as null.
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back as the same double,
    // so 0.1 is written "0.1".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, int(r.ptr - buf));
}

QByteArray JsonTime(TDateTime t)
{
    if (t == 0)
        return "null";
    return JsonString(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"), t));
}

QByteArray SokuhoRecToJson(const TSokuhoRec& r)
{
    QByteArray o;
    o.reserve(512);
    auto member = [&o](const char* name, const QByteArray& value) {
        // The first member opens the object and every later one adds ", ". This relies on o being
        // empty only before the first member; reserve does not change that.
        o += o.isEmpty() ? "{\"" : ", \"";
        o += name;
        o += "\": ";
        o += value;
    };
    auto cur = [](Currency c) { return c.ToString().toLatin1(); };
    // An AppType beyond the name table is written with the apNone name, and a State beyond 4 with
    // the first state name.
    member("AppType", JsonString(QString::fromLatin1(AppTypeMemberNames[r.AppType < AppTypeMemberNames.size() ? r.AppType : apNone])));
    member("ID", JsonString(r.ID));
    member("Ho", QByteArray::number(r.Ho));
    member("Last", r.Last ? "true" : "false");
    member("State", JsonString(QString::fromLatin1(KStateMemberNames[r.State < 5 ? r.State : 0])));
    member("ReceivedTime", JsonTime(r.ReceivedTime));
    member("SendTime", JsonTime(r.SendTime));
    member("OccurTime", JsonTime(r.OccurTime));
    member("Ido", cur(r.Ido));
    member("Keido", cur(r.Keido));
    member("Magnitude", cur(r.Magnitude));
    member("Depth", cur(r.Depth));
    member("Shindo", cur(r.Shindo));
    member("MaxShindo", JsonString(r.MaxShindo));
    member("PWave", JsonNumber(r.PWave));
    member("SWave", JsonNumber(r.SWave));
    member("ShinnoCode", QByteArray::number(r.ShinnoCode));
    member("ShinnoName", JsonString(r.ShinnoName));
    member("AlarmedAreas", JsonString(r.AlarmedAreas));
    member("DataAccuracy", JsonString(r.DataAccuracy));
    member("CalcResult", JsonString(r.CalcResult));
    o += '}';
    return o;
}
