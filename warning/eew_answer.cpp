/*
 * Reads one JSON answer of the strong-motion monitor's early-warning service into a TEewAnswer,
 * and fills in the place-specific estimates of a report record. ReadEewAnswer parses the body and
 * sorts out idle answers. ReadReport then pulls each member through TAnswerObject, whose accessors
 * throw TFault on a missing or mistyped member. The catch in ReadEewAnswer turns the first fault
 * into a Broken answer that keeps only the fault text and request_time. SetPlaceValues is a
 * separate step, run on a read record once the caller has the user's place, amplification and
 * travel-time table.
 */
#include "warning/eew_answer.h"

#include "core/quake_model.h"
#include "core/text.h"
#include "warning/sokuho_decode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <optional>

namespace {

// Thrown inside the reader only; becomes TEewAnswer::Fault.
struct TFault {
    // Texts name the member and the rule, never the offending value, so the same fault in many
    // answers gives one text, and logging once per text collapses them.
    QString What;
};

// Each accessor throws TFault instead of returning a default, so one bad member stops the whole
// read.
class TAnswerObject {
public:
    explicit TAnswerObject(const QJsonObject& o) : m_o(o) {}

    bool Has(const char* name) const { return m_o.contains(QLatin1String(name)); }

    QJsonValue Value(const char* name) const
    {
        const QJsonValue v = m_o.value(QLatin1String(name));
        // Only an absent member is undefined; a JSON null passes here, and Text then refuses it as
        // not text.
        if (v.isUndefined())
            throw TFault{QStringLiteral("member %1 is missing").arg(QLatin1String(name))};
        return v;
    }

    // A text member; numbers are taken as their shortest decimal text.
    QString Text(const char* name) const
    {
        const QJsonValue v = Value(name);
        if (v.isString())
            return v.toString().trimmed();
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 17);
        throw TFault{QStringLiteral("member %1 is not text").arg(QLatin1String(name))};
    }

    // Empty text (or a missing member) when allowed gives none.
    std::optional<QString> OptionalText(const char* name) const
    {
        // Has is asked first because Value throws on a missing member; null, and text that trims
        // to empty, also give none.
        if (!Has(name) || Value(name).isNull())
            return std::nullopt;
        QString t = Text(name);
        if (t.isEmpty())
            return std::nullopt;
        return t;
    }

    bool Bool(const char* name) const
    {
        const QJsonValue v = Value(name);
        if (v.isBool())
            return v.toBool();
        // Only the exact trimmed words are accepted; "True" or "1" are faults.
        if (v.isString()) {
            const QString t = v.toString().trimmed();
            if (t == QLatin1String("true"))
                return true;
            if (t == QLatin1String("false"))
                return false;
        }
        throw TFault{QStringLiteral("member %1 is not true or false").arg(QLatin1String(name))};
    }

    Currency Decimal(const char* name, const QString& text, double min, double max) const
    {
        const std::optional<Currency> c = Currency::Parse(text);
        // The range is inclusive. A text that does not parse and a value out of range give the
        // same fault, e.g. latitude "91" gives "member latitude is not a number -90..90".
        if (!c || c->ToDouble() < min || c->ToDouble() > max)
            throw TFault{QStringLiteral("member %1 is not a number %2..%3").arg(QLatin1String(name)).arg(min).arg(max)};
        return *c;
    }

private:
    QJsonObject m_o;
};

// "20220620103134" or "2022/06/20 10:32:37": a Japan time.
TDateTime ReadTime(const TAnswerObject& o, const char* name)
{
    const QString text = o.Text(name);
    // A 14-character text is read in the compact form, anything else in the slash form; a 0 from
    // either reader counts as unreadable.
    const TDateTime t = text.size() == 14 ? S2D0(text) : S2D2(text);
    if (t == 0)
        throw TFault{QStringLiteral("member %1 is not a time").arg(QLatin1String(name))};
    return t;
}

bool IsFourteenDigits(const QString& s)
{
    if (s.size() != 14)
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

void ReadReport(const TAnswerObject& o, TEewAnswer& a)
{
    TSokuhoRec& r = a.Rec;
    r.AppType = apKyoshinMonitor;
    r.ID = o.Text("report_id");
    // Digits only, so the event's ID can later travel as a number in the alarm message.
    if (!IsFourteenDigits(r.ID))
        throw TFault{QStringLiteral("member report_id is not 14 digits")};
    // "3" gives Ho 3; "0", "100" or "3a" are refused.
    const std::optional<int> ho = StrToIntStrict(o.Text("report_num"));
    if (!ho || *ho < 1 || *ho > 99)
        throw TFault{QStringLiteral("member report_num is not a number 1..99")};
    r.Ho = *ho;
    r.Last = o.Bool("is_final");
    const bool cancel = o.Bool("is_cancel");
    a.Training = o.Bool("is_training");
    // An absent alertflg means no alert. A cancellation's state stays canceled even when it
    // carries the warning flag.
    a.Alert = o.Has("alertflg") && o.Text("alertflg") == kEewWarning;
    r.State = cancel ? ksCanceled : a.Alert ? ksAlarm : ksNormal;
    r.OccurTime = ReadTime(o, "origin_time");
    r.SendTime = ReadTime(o, "report_time");
    r.ShinnoCode = -1;

    // Position, depth and magnitude: required for a forecast, zero when a cancellation lacks them.
    const auto field = [&](const char* name) -> std::optional<QString> {
        if (cancel)
            return o.OptionalText(name);
        const QString t = o.Text(name);
        if (t.isEmpty())
            throw TFault{QStringLiteral("member %1 is empty").arg(QLatin1String(name))};
        return t;
    };
    if (const auto t = field("latitude"))
        r.Ido = o.Decimal("latitude", *t, -90, 90);
    if (const auto t = field("longitude"))
        r.Keido = o.Decimal("longitude", *t, -180, 180);
    if (auto t = field("depth")) {
        // "10km" or "10KM" becomes "10", so Depth is 10.
        if (t->endsWith(QLatin1String("km"), Qt::CaseInsensitive))
            t->chop(2);
        r.Depth = o.Decimal("depth", t->trimmed(), 0, 1000);
    }
    if (const auto t = field("magunitude"))
        r.Magnitude = o.Decimal("magunitude", *t, 0, 10);
    r.MaxShindo = cancel ? o.OptionalText("calcintensity").value_or(QString()) : o.Text("calcintensity");
    // Kept apart from RegionName so that a missing member (a fault for the namer) can be told from
    // an empty one (no name yet).
    a.HasRegionName = o.Has("region_name");
    a.RegionName = o.OptionalText("region_name").value_or(QString());
}

} // namespace

TEewAnswer ReadEewAnswer(const QByteArray& body)
{
    TEewAnswer a;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Bad JSON or a top-level array gives Broken with RequestTime left 0.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        a.Fault = QStringLiteral("not a JSON object");
        return a;
    }
    const QJsonObject object = doc.object();
    const TAnswerObject o(object);
    // request_time is read around TAnswerObject, so a missing or malformed one never faults; it is
    // read again in the catch because the answer is reset there.
    const auto requestTime = [&object] {
        const QString text = object.value(QLatin1String("request_time")).toString();
        return text.size() == 14 && IsFourteenDigits(text) ? S2D0(text) : TDateTime(0);
    };
    try {
        a.RequestTime = requestTime();
        const QJsonValue result = object.value(QLatin1String("result"));
        // The idle check comes before report_id, so an idle answer without report_id is not a
        // fault.
        if (result.isObject() && result.toObject().value(QLatin1String("message")).toString() == kEewNoData) {
            a.Kind = TEewAnswerKind::NoReport;
            return a;
        }
        // Text throws when report_id is absent: an answer with neither the idle message nor
        // report_id ends Broken.
        if (o.Text("report_id").isEmpty()) {
            a.Kind = TEewAnswerKind::NoReport;
            return a;
        }
        ReadReport(o, a);
        a.Kind = TEewAnswerKind::Report;
    } catch (const TFault& f) {
        // The reset drops any fields already read and puts Kind back to Broken.
        a = TEewAnswer{};
        a.Fault = f.What;
        a.RequestTime = requestTime();
    }
    return a;
}

void SetPlaceValues(TSokuhoRec& rec, const TPosReal& place, double amplification, const TTravelTimeTable& table)
{
    // Earlier values are cleared first, so a canceled record or a non-normal result carries zeros.
    rec.Shindo = Currency();
    rec.PWave = rec.SWave = 0;
    if (rec.State == ksCanceled) {
        rec.CalcResult.clear();
        return;
    }
    const quake_model::TQuakeSource source{rec.Ido.ToDouble(), rec.Keido.ToDouble(), rec.Depth.ToDouble(),
                                           rec.Magnitude.ToDouble()};
    const quake_model::TPlaceEstimate e =
        quake_model::EstimateForPlace(source, place.Lng.ToDouble(), place.Lat.ToDouble(), table, amplification);
    rec.CalcResult = e.CalcResult;
    if (e.CalcResult != quake_model::kCalcNormal)
        return;
    // One decimal, as the client writes them into its information line.
    const auto oneDecimal = [](double v) { return QString::number(v, 'f', 1); };
    // The rounding goes through text: an intensity of 4.46 gives "4.5", and P seconds of 12.34
    // give 12.3.
    rec.Shindo = Currency::ParseOrZero(oneDecimal(e.Intensity));
    rec.PWave = oneDecimal(e.PSeconds).toDouble();
    rec.SWave = oneDecimal(e.SSeconds).toDouble();
}
