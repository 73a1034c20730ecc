/*
 * Builds the JSON that the monitor's early-warning estimate endpoint returns for one second of a
 * scenario. EewReportAt picks the report to show at that second, and EewJson writes either an
 * answer with empty fields or that report's values. Text and Object serialise by hand so that
 * members keep the monitor's order, which QJsonObject would sort away. Security adds a realm and a
 * digest of the realm and the request time, so the same second always gives the same bytes.
 */
#include "standins/kmoni/kmoni_eew.h"

#include "core/quake_model.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <utility>
#include <vector>

namespace kmoni {
namespace {

const QString kNoData = QStringLiteral("データがありません");
const QString kRealmActive = QStringLiteral("/kyoshin_monitor/static/jsondata/eew_est/");
const QString kRealmIdle = QStringLiteral("/webservice/hypo/eew/");

// JMA intensity class of an instrumental intensity, as the monitor writes it.
QString IntensityClass(double intensity)
{
    // Exclusive upper bounds of each class. Example: 5.2 is not below 5.0 but is below 5.5, so it
    // is 5強; 6.5 or more is 7.
    struct Step {
        double Below;
        const char* Text;
    };
    static constexpr Step steps[] = {{0.5, "0"}, {1.5, "1"}, {2.5, "2"}, {3.5, "3"}, {4.5, "4"},
                                     {5.0, "5弱"}, {5.5, "5強"}, {6.0, "6弱"}, {6.5, "6強"}};
    for (const Step& s : steps)
        if (intensity < s.Below)
            return QString::fromUtf8(s.Text);
    return QStringLiteral("7");
}

QString OneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

// A JSON value as compact text.
QByteArray Text(const QJsonValue& value)
{
    // Wraps the value in a one-element array, because QJsonDocument serialises only arrays and
    // objects, then strips the brackets. true stays true, and a string gets its quotes and
    // escapes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// An object whose members keep the given order (QJsonObject sorts them).
using TMembers = std::vector<std::pair<const char*, QByteArray>>;
QByteArray Object(const TMembers& members)
{
    QByteArray out = "{";
    for (const auto& [name, value] : members) {
        // A size above 1 means a member already precedes, so commas go only between members.
        if (out.size() > 1)
            out += ',';
        out += Text(QString::fromLatin1(name)) + ':' + value;
    }
    return out + '}';
}

QByteArray Result(const QString& message)
{
    return Object({{"status", Text(QStringLiteral("success"))}, {"message", Text(message)}, {"is_auth", Text(true)}});
}

// The access-control member of every answer: the data's realm and a hash (here a digest of
// the realm and the requested second, so that answers are reproducible).
QByteArray Security(const QString& realm, const QString& requestTime, QCryptographicHash::Algorithm algorithm)
{
    const QByteArray hash = QCryptographicHash::hash((realm + requestTime).toUtf8(), algorithm).toHex();
    return Object({{"realm", Text(realm)}, {"hash", Text(QString::fromLatin1(hash))}});
}

} // namespace

TScenario::Entry EewReportAt(const TScenario& scenario, TDateTime second)
{
    // Times are compared in whole Unix seconds of the wall time.
    const int64_t at = DateTimeToUnixWall(second);
    TScenario::Entry best{nullptr, nullptr};
    int64_t bestIssue = 0;
    for (const TScenario::Entry& e : scenario.ReportsInOrder()) {
        const int64_t issued = DateTimeToUnixWall(e.Report->IssueTime);
        // A report shows from its issue second through kEewShownSeconds after it. Reports issued
        // after the requested second are not yet known.
        if (issued > at || at - issued > kEewShownSeconds)
            continue;
        // Reports come in reception order: a later one issued in the same second wins.
        if (!best.Report || issued >= bestIssue) {
            best = e;
            bestIssue = issued;
        }
    }
    return best;
}

QByteArray EewJson(const TScenario& scenario, TDateTime second)
{
    const QString requestTime = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), second);
    const TScenario::Entry e = EewReportAt(scenario, second);
    // With no report in the window, every field is an empty string under the idle realm with
    // SHA-1, and alertflg is left out.
    if (!e.Report) {
        const QByteArray empty = Text(QString());
        return Object({{"result", Result(kNoData)},
                       {"report_time", empty},
                       {"region_code", empty},
                       {"request_time", Text(requestTime)},
                       {"region_name", empty},
                       {"longitude", empty},
                       {"is_cancel", empty},
                       {"depth", empty},
                       {"calcintensity", empty},
                       {"is_final", empty},
                       {"is_training", empty},
                       {"latitude", empty},
                       {"origin_time", empty},
                       {"security", Security(kRealmIdle, requestTime, QCryptographicHash::Sha1)},
                       {"magunitude", empty},
                       {"report_num", empty},
                       {"request_hypo_type", Text(QStringLiteral("eew"))},
                       {"report_id", empty}});
    }
    const TScenarioQuake& q = *e.Quake;
    const TScenarioReport& r = *e.Report;
    const quake_model::TQuakeSource source{r.Lat, r.Lon, r.Depth, r.Magnitude};
    // A report without a positive magnitude gets intensity 0, which IntensityClass writes as "0".
    const double maxIntensity = r.Magnitude > 0 ? quake_model::EstimateIntensity(source, 0) : 0;
    // Latitude, longitude and magnitude carry one decimal, and depth is rounded to whole km, so
    // 10.4 becomes 10km. alertflg gives the warning text when any warning area is listed and the
    // forecast text otherwise.
    return Object({
        {"result", Result(QString())},
        {"report_time", Text(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.IssueTime))},
        {"region_code", Text(QString())}, // the real service leaves it empty
        {"request_time", Text(requestTime)},
        {"region_name", Text(q.EpicentreName)},
        {"longitude", Text(OneDecimal(r.Lon))},
        {"is_cancel", Text(r.Cancelled())},
        {"depth", Text(QString::number(qRound(r.Depth)) + QStringLiteral("km"))},
        {"calcintensity", Text(IntensityClass(maxIntensity))},
        {"is_final", Text(r.Final)},
        {"is_training", Text(false)},
        {"latitude", Text(OneDecimal(r.Lat))},
        {"origin_time", Text(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), r.OriginTime))},
        {"security", Security(kRealmActive, requestTime, QCryptographicHash::Md5)},
        {"magunitude", Text(OneDecimal(r.Magnitude))},
        {"report_num", Text(QString::number(r.Serial))},
        {"request_hypo_type", Text(QStringLiteral("eew"))},
        {"report_id", Text(q.Id)},
        {"alertflg", Text(r.WarningAreas.isEmpty() ? QStringLiteral("予報") : QStringLiteral("警報"))},
    });
}

} // namespace kmoni
