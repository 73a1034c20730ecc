#include "standins/snclient/client_lines.h"

#include "core/currency.h"

#include <cmath>
#include <limits>

namespace snclient {

namespace {

// Rounds to the nearest whole number and pads with leading zeros to width, keeping a longer number
// whole: 35.6 * 10 at width 3 gives "356", 5 at width 2 gives "05".
QString Digits(double value, int width) { return QString::number(std::llround(value)).rightJustified(width, u'0'); }

// Shortest exact text of a value on the telegram's four-decimal grid ("38.1", "10").
QString Decimal(double value) { return Currency::FromDouble(value).ToString(); }

QString OneDecimal(double value) { return QString::number(value, 'f', 1); }

// The same fields as Stamp, but with a two-digit year and no separators, as the telegram carries
// them.
QString TelegramTime(TDateTime t) { return FormatDateTime(QStringLiteral("yymmddhhnnss"), t); }

} // namespace

QString EditionFolderName(TEdition e)
{
    return e == TEdition::Professional ? QStringLiteral("SignalNowProfessional") : QStringLiteral("SignalNowExpress");
}

QString EditionLogName(TEdition e)
{
    return e == TEdition::Professional ? QStringLiteral("snp.log") : QStringLiteral("sne.log");
}

QString Stamp(TDateTime t) { return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), t); }

QString DataLine(TDateTime received, const TScenarioQuake& q, const TScenarioReport& r)
{
    // Fields follow each other with no separator: receipt stamp, fixed text, report kind, issue
    // and origin times, quake id, 9 for a final report or 0 otherwise, then the serial as two
    // digits.
    QString line = Stamp(received) + QStringLiteral(" : データ受信: 01") + QString::number(r.Kind)
        + QStringLiteral("00") + TelegramTime(r.IssueTime) + TelegramTime(r.OriginTime) + QStringLiteral("ND") + q.Id
        + (r.Final ? u'9' : u'0') + Digits(r.Serial, 2);
    // A cancelled report ends after the serial, with no position, depth or magnitude.
    if (r.Cancelled())
        return line + QStringLiteral("////");
    // Coordinates and magnitude go in tenths: latitude 35.6 becomes N356, longitude 139.7 becomes
    // E1397, depth 10 becomes 010 and magnitude 4.5 becomes 45; the accuracy text and every
    // warning area code follow unseparated.
    line += u'N' + Digits(r.Lat * 10, 3) + u'E' + Digits(r.Lon * 10, 4) + Digits(r.Depth, 3)
        + Digits(r.Magnitude * 10, 2) + r.Accuracy;
    return line + r.WarningAreas.join(QString());
}

QString InfoLine(TDateTime written, const TScenarioQuake& q, const TScenarioReport& r, const TScenarioPlace& place,
                 const quake_model::TPlaceEstimate& e)
{
    // Only a normal result prints intensity and arrival seconds; any other result prints 0 for
    // each, whatever the estimate holds.
    const bool normal = e.CalcResult == quake_model::kCalcNormal;
    // Accuracy gives one flag per item from its first three characters; a shorter text leaves the
    // missing flags empty.
    const QStringList items = {
        QStringLiteral("計算結果=") + e.CalcResult,
        QStringLiteral("電文発表時刻=") + Stamp(r.IssueTime),
        QStringLiteral("地震ID=ND") + q.Id + u'(' + QString::number(r.Serial) + u')',
        QStringLiteral("地震発生時刻=") + Stamp(r.OriginTime),
        QStringLiteral("震源地緯度/経度=") + Decimal(r.Lat) + u'/' + Decimal(r.Lon),
        QStringLiteral("マグニチュード=") + Decimal(r.Magnitude),
        QStringLiteral("震源の深さ=") + Decimal(r.Depth),
        QStringLiteral("震央の確からしさフラグ=") + r.Accuracy.mid(0, 1),
        QStringLiteral("震源の深さの確からしさフラグ=") + r.Accuracy.mid(1, 1),
        QStringLiteral("マグニチュードの確からしさフラグ=") + r.Accuracy.mid(2, 1),
        QStringLiteral("観測地緯度/経度=") + Decimal(place.Lat) + u'/' + Decimal(place.Lon),
        QStringLiteral("震度=") + (normal ? OneDecimal(e.Intensity) : QStringLiteral("0")),
        QStringLiteral("P波到達秒数=") + (normal ? OneDecimal(e.PSeconds) : QStringLiteral("0")),
        QStringLiteral("S波到達秒数=") + (normal ? OneDecimal(e.SSeconds) : QStringLiteral("0")),
    };
    return Stamp(written) + QStringLiteral(" : 地震情報: ") + items.join(u',');
}

QString DisplayLine(TDateTime written, const TScenarioQuake& q, const TScenarioReport& r,
                    const std::function<QString(const QString&)>& areaName)
{
    QString text = Stamp(written) + QStringLiteral(" : 地震表示: ");
    // Only the display value "warning" lists areas; every other value gets the forecast form with
    // the epicentre and magnitude.
    if (r.Display == QLatin1String("warning")) {
        text += QStringLiteral("警報");
        for (const QString& code : r.WarningAreas) {
            // With no callback, or an empty name from it, the area code itself is shown.
            const QString name = areaName ? areaName(code) : QString();
            text += u' ' + (name.isEmpty() ? code : name);
        }
        return text;
    }
    return text + QStringLiteral("予報 ") + (q.EpicentreName.isEmpty() ? q.EpicentreCode : q.EpicentreName)
        + QStringLiteral(" M") + Decimal(r.Magnitude);
}

QString StartLine(TDateTime written) { return Stamp(written) + QStringLiteral(" : 起動しました"); }

quake_model::TPlaceEstimate ClientEstimate(const TScenarioReport& r, const TScenarioPlace& place,
                                           const TTravelTimeTable& table)
{
    const quake_model::TQuakeSource source{r.Lat, r.Lon, r.Depth, r.Magnitude};
    quake_model::TPlaceEstimate e = quake_model::EstimateForPlace(source, place.Lon, place.Lat, table);
    // A result forced by the scenario replaces the computed one only when it is set and differs. A
    // forced result other than normal also zeroes intensity and both arrival times.
    if (!r.CalcResult.isEmpty() && r.CalcResult != e.CalcResult) {
        e.CalcResult = r.CalcResult;
        if (r.CalcResult != quake_model::kCalcNormal)
            e.Intensity = e.PSeconds = e.SSeconds = 0;
    }
    return e;
}

void TokyoToWorld(double lon, double lat, double& worldLon, double& worldLat)
{
    // Linear in both coordinates; WorldToTokyo inverts exactly these coefficients, so the two must
    // change together.
    worldLat = lat - 0.00010695 * lat + 0.000017464 * lon + 0.0046017;
    worldLon = lon - 0.000046038 * lat - 0.000083043 * lon + 0.01004;
}

void WorldToTokyo(double lon, double lat, double& tokyoLon, double& tokyoLat)
{
    // Solve the linear approximation exactly, then pick the four-decimal pair whose
    // conversion lands nearest to the world position.
    const double a11 = 1 - 0.00010695, a12 = 0.000017464, a21 = -0.000046038, a22 = 1 - 0.000083043;
    // Moves the constant terms to the right-hand side, leaving a two-by-two system in Tokyo
    // latitude and longitude that the next lines solve by Cramer's rule.
    const double b1 = lat - 0.0046017, b2 = lon - 0.01004;
    const double det = a11 * a22 - a12 * a21;
    const double exactLat = (b1 * a22 - a12 * b2) / det;
    const double exactLon = (a11 * b2 - a21 * b1) / det;
    double best = std::numeric_limits<double>::max();
    // Tries the 25 four-decimal pairs within two steps of the rounded exact solution and keeps the
    // smallest larger-axis error. Strict < keeps the first of equal candidates, and since best
    // starts at the largest double, both outputs are always set.
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            const double cLat = (std::round(exactLat * 10000) + i) / 10000;
            const double cLon = (std::round(exactLon * 10000) + j) / 10000;
            double wLon, wLat;
            TokyoToWorld(cLon, cLat, wLon, wLat);
            const double err = std::max(std::abs(wLon - lon), std::abs(wLat - lat));
            if (err < best) {
                best = err;
                tokyoLat = cLat;
                tokyoLon = cLon;
            }
        }
    }
}

QByteArray SettingXml(TEdition e, double lon, double lat, const QString& areaCode)
{
    double outLon = lon, outLat = lat;
    if (e == TEdition::Professional)
        WorldToTokyo(lon, lat, outLon, outLat);
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<Setting>"),
        QStringLiteral("  <edition>") + EditionFolderName(e) + QStringLiteral("</edition>"),
        QStringLiteral("  <lon>") + QString::number(outLon, 'f', 4) + QStringLiteral("</lon>"),
        QStringLiteral("  <lat>") + QString::number(outLat, 'f', 4) + QStringLiteral("</lat>"),
        QStringLiteral("  <areaCode>") + areaCode + QStringLiteral("</areaCode>"),
        QStringLiteral("</Setting>"),
    };
    // Every line ends in CR LF, the last one included.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace snclient
