#include "standins/kmoni/kmoni_eew.h"

#include "core/quake_model.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kmoni {
namespace {

const QString kNoData = QStringLiteral("データがありません");

// JMA intensity class of an instrumental intensity, as the monitor writes it.
QString IntensityClass(double intensity)
{
    struct Step {
        double Below;
        const char* Text;
    };
    static constexpr Step steps[] = {{0.5, "0"}, {1.5, "1"}, {2.5, "2"}, {3.5, "3"}, {4.5, "4"},
                                     {5.0, "5-"}, {5.5, "5+"}, {6.0, "6-"}, {6.5, "6+"}};
    for (const Step& s : steps)
        if (intensity < s.Below)
            return QString::fromLatin1(s.Text);
    return QStringLiteral("7");
}

QString OneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

QJsonObject Result(const QString& message)
{
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("is_auth"), true}};
}

const char* const kMembers[] = {"report_time", "region_code", "request_time", "region_name", "longitude",
                                "is_cancel", "depth", "calcintensity", "is_final", "is_training",
                                "latitude", "origin_time", "magunitude", "report_num",
                                "request_hypo_type", "report_id"};

QJsonObject IdleAnswer()
{
    QJsonObject o;
    for (const char* m : kMembers)
        o.insert(QLatin1String(m), QString());
    o.insert(QStringLiteral("result"), Result(kNoData));
    return o;
}

} // namespace

TScenario::Entry EewReportAt(const TScenario& scenario, TDateTime second)
{
    const int64_t at = DateTimeToUnixWall(second);
    TScenario::Entry best{nullptr, nullptr};
    int64_t bestIssue = 0;
    for (const TScenario::Entry& e : scenario.ReportsInOrder()) {
        const int64_t issued = DateTimeToUnixWall(e.Report->IssueTime);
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
    const TScenario::Entry e = EewReportAt(scenario, second);
    if (!e.Report)
        return QJsonDocument(IdleAnswer()).toJson(QJsonDocument::Compact);
    const TScenarioQuake& q = *e.Quake;
    const TScenarioReport& r = *e.Report;
    const quake_model::TQuakeSource source{r.Lat, r.Lon, r.Depth, r.Magnitude};
    const double maxIntensity = r.Magnitude > 0 ? quake_model::EstimateIntensity(source, 0) : 0;
    const QJsonObject o{
        {QStringLiteral("result"), Result(QString())},
        {QStringLiteral("report_time"), FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.IssueTime)},
        {QStringLiteral("region_code"), q.EpicentreCode},
        {QStringLiteral("request_time"), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), second)},
        {QStringLiteral("region_name"), q.EpicentreName},
        {QStringLiteral("longitude"), OneDecimal(r.Lon)},
        {QStringLiteral("is_cancel"), r.Cancelled()},
        {QStringLiteral("depth"), QString::number(qRound(r.Depth)) + QStringLiteral("km")},
        {QStringLiteral("calcintensity"), IntensityClass(maxIntensity)},
        {QStringLiteral("is_final"), r.Final},
        {QStringLiteral("is_training"), false},
        {QStringLiteral("latitude"), OneDecimal(r.Lat)},
        {QStringLiteral("origin_time"), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), r.OriginTime)},
        {QStringLiteral("magunitude"), OneDecimal(r.Magnitude)},
        {QStringLiteral("report_num"), QString::number(r.Serial)},
        {QStringLiteral("request_hypo_type"), QStringLiteral("eew")},
        {QStringLiteral("report_id"), q.Id},
        {QStringLiteral("alertflg"), r.WarningAreas.isEmpty() ? QStringLiteral("予報") : QStringLiteral("警報")},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace kmoni
