/*
 * Turns each service exchange into a plain answer struct. The transport result and HTTP status are
 * checked first, then the body is parsed as JSON and its expected shape checked step by step; any
 * mismatch returns the struct with its failure default (Unknown, Error, or Ok false with a
 * reason). Text reads strings and numbers alike, so a field the service sends either way gives the
 * same text. The alert helpers turn a status or a reason into the message the user sees.
 */
#include "locapin/geo_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// The value as text: a string as it is, a number in its shortest form, anything else empty.
QString Text(const QJsonValue& v)
{
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return {};
}

bool ParseJson(const QByteArray& body, QJsonDocument& doc)
{
    QJsonParseError pe;
    doc = QJsonDocument::fromJson(body, &pe);
    return pe.error == QJsonParseError::NoError;
}
} // namespace

TSearchAnswer ReadSearchAnswer(const THttpResult& r)
{
    TSearchAnswer a;
    // The order matters: a failed transport or any 5xx is ServerError before 429, 401/403 and
    // 400/414 get their own status; any other non-OK status reaches r.Ok() below and stays
    // Unknown.
    if (!r.Completed() || r.Status >= 500) {
        a.Status = TSearchStatus::ServerError;
        return a;
    }
    if (r.Status == 429) {
        a.Status = TSearchStatus::OverLimit;
        return a;
    }
    if (r.Status == 401 || r.Status == 403) {
        a.Status = TSearchStatus::Denied;
        return a;
    }
    if (r.Status == 400 || r.Status == 414) {
        a.Status = TSearchStatus::Invalid;
        return a;
    }
    QJsonDocument doc;
    if (!r.Ok() || !ParseJson(r.Body, doc) || !doc.isArray())
        return a; // Unknown
    const QJsonArray list = doc.array();
    if (list.isEmpty()) {
        a.Status = TSearchStatus::NoResults;
        return a;
    }
    // Only the first feature is used; a first element that is not an object reads as an empty
    // object, whose missing coordinates fail the size check and leave Unknown.
    const QJsonObject first = list.first().toObject();
    const QJsonArray xy = first.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray();
    if (xy.size() < 2 || !xy[0].isDouble() || !xy[1].isDouble())
        return a;
    const double lon = xy[0].toDouble(), lat = xy[1].toDouble();
    // NaN, infinity or an out-of-range value such as latitude 95 leaves Unknown, so the marker is
    // never moved to an impossible point.
    if (!std::isfinite(lon) || !std::isfinite(lat) || lon < -180 || lon > 180 || lat < -90 || lat > 90)
        return a;
    a.Status = TSearchStatus::Found;
    a.Lon = lon;
    a.Lat = lat;
    a.Title = Text(first.value(QStringLiteral("properties")).toObject().value(QStringLiteral("title")));
    return a;
}

QString SearchAlertText(TSearchStatus status)
{
    const QString head = QStringLiteral("検索できませんでした。理由: ");
    switch (status) {
    case TSearchStatus::Found: return {};
    case TSearchStatus::OverLimit: return head + QStringLiteral("接続制限");
    case TSearchStatus::Denied: return head + QStringLiteral("利用不可");
    case TSearchStatus::Invalid: return head + QStringLiteral("不正なリクエスト");
    case TSearchStatus::NoResults: return head + QStringLiteral("住所なし");
    case TSearchStatus::ServerError: return head + QStringLiteral("通信エラー");
    // Unknown, like any value outside the enum, falls out of the switch to the generic reason.
    case TSearchStatus::Unknown: break;
    }
    return head + QStringLiteral("不明");
}

TReverseAnswer ReadReverseAnswer(const THttpResult& r)
{
    TReverseAnswer a;
    // Transport errors and non-OK statuses both carry r.Describe() as the reason.
    if (!r.Ok()) {
        a.Error = r.Describe();
        return a;
    }
    QJsonDocument doc;
    if (!ParseJson(r.Body, doc) || !doc.isObject()) {
        a.Error = QStringLiteral("答えを読めません");
        return a;
    }
    const QJsonValue results = doc.object().value(QStringLiteral("results"));
    // A missing or null "results" is a success with an empty MuniCode; FillArea then falls back to
    // the area polygons.
    if (results.isUndefined() || results.isNull()) {
        a.Ok = true; // no address at this point
        return a;
    }
    if (!results.isObject()) {
        a.Error = QStringLiteral("答えを読めません");
        return a;
    }
    const QJsonObject o = results.toObject();
    QString code = Text(o.value(QStringLiteral("muniCd")));
    // The code must be one to five ASCII digits; a number 1101 arrives as "1101" through Text and
    // is padded to "01101". A missing "muniCd" (an empty results object) is an empty code and
    // still Ok, but "13A01" is an error.
    bool digits = !code.isEmpty() && code.size() <= 5;
    for (QChar c : code)
        digits = digits && c >= u'0' && c <= u'9';
    if (!code.isEmpty() && !digits) {
        a.Error = QStringLiteral("答えを読めません");
        return a;
    }
    a.Ok = true;
    a.MuniCode = code.isEmpty() ? code : code.rightJustified(5, u'0');
    a.Block = Text(o.value(QStringLiteral("lv01Nm")));
    // Both the full-width and the ASCII dash mean no block, so nothing is appended to the address.
    if (a.Block == QStringLiteral("－") || a.Block == QStringLiteral("-"))
        a.Block.clear();
    return a;
}

QString ReverseAlertText(const QString& reason)
{
    return QStringLiteral("住所取得の失敗  理由: ") + reason;
}

TJshisAnswer ReadJshisAnswer(const THttpResult& r)
{
    TJshisAnswer a;
    // The 404 test comes before r.Ok(), so a 404 is NoData (a point at sea) rather than an error.
    if (r.Completed() && r.Status == 404) {
        a.Status = TJshisStatus::NoData;
        return a;
    }
    if (!r.Ok()) {
        a.Error = r.Describe();
        return a;
    }
    QJsonDocument doc;
    if (!ParseJson(r.Body, doc) || !doc.isObject()) {
        a.Error = QStringLiteral("地盤増幅率の答えを読めません");
        return a;
    }
    const QJsonValue features = doc.object().value(QStringLiteral("features"));
    if (!features.isArray()) {
        a.Error = QStringLiteral("地盤増幅率の答えを読めません");
        return a;
    }
    if (features.toArray().isEmpty()) {
        a.Status = TJshisStatus::NoData;
        return a;
    }
    // Missing properties read as an empty object; ARV is then empty and fails the number check
    // below.
    const QJsonObject p = features.toArray().first().toObject().value(QStringLiteral("properties")).toObject();
    a.Arv = Text(p.value(QStringLiteral("ARV")));
    a.Avs = Text(p.value(QStringLiteral("AVS")));
    a.JCode = Text(p.value(QStringLiteral("JCODE")));
    a.JName = Text(p.value(QStringLiteral("JNAME")));
    bool ok = false;
    // ARV must be a finite non-negative number: "1.23" passes, while "", "abc" or "-1" clear Arv
    // and leave Status Error, although Avs, JCode and JName keep what was read.
    const double v = a.Arv.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) {
        a.Error = QStringLiteral("地盤増幅率の答えを読めません");
        a.Arv.clear();
        return a;
    }
    a.Status = TJshisStatus::Value;
    return a;
}
