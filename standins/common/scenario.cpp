/*
 * Reads a JSON scenario of earthquakes and their reports into a TScenario, checking each field as
 * it goes. ParseObject walks the root and each earthquake and hands every report to ParseReport,
 * which takes the earthquake's values as its defaults. Any check that fails throws a ParseError,
 * which ParseScenario turns into an error message and an empty result. LoadScenario and
 * LoadNamedScenario find the file, by path or by name in the shipped folder. ReportsInOrder,
 * Duration and ShiftSeconds then work on a parsed scenario.
 */
#include "standins/common/scenario.h"
#include "core/wall_time.h"

#include "core/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace {

struct ParseError {
    QString What;
};

// Throwing lets the deepest check abandon the whole parse, and ParseScenario is where it is
// caught.
[[noreturn]] void Fail(const QString& what) { throw ParseError{what}; }

// The longest a scenario runs: ten days.
constexpr int kMaxSeconds = 864000;

TDateTime TimeMember(const QJsonObject& o, const char* key, const QString& where)
{
    const auto t = ParseScenarioTime(o.value(QLatin1String(key)).toString());
    if (!t)
        Fail(where + QStringLiteral(": \"%1\" must be a time \"yyyy/mm/dd hh:nn:ss\"").arg(QLatin1String(key)));
    return *t;
}

// A missing key gives the fallback, but a key that is present and is not a number (null or a
// string, for instance) fails.
double NumberMember(const QJsonObject& o, const char* key, double fallback, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble())
        Fail(where + QStringLiteral(": \"%1\" must be a number").arg(QLatin1String(key)));
    return v.toDouble();
}

// Numbers are accepted for text keys and turned into whole-number text, so a 14-digit ID written
// as a JSON number still reads as its digits. Any other non-string value gives the fallback.
QString TextMember(const QJsonObject& o, const char* key, const QString& fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.isString() ? v.toString() : fallback;
}

TScenarioReport ParseReport(const QJsonObject& o, const TScenarioQuake& q, TDateTime start, const QString& where)
{
    TScenarioReport r;
    // Numbers are checked before they become whole numbers or milliseconds: a value beyond
    // the range of the type is refused, never converted.
    r.At = NumberMember(o, "at", -1, where);
    if (r.At < 0)
        Fail(where + QStringLiteral(": \"at\" (seconds after the start) is required"));
    if (r.At > kMaxSeconds)
        Fail(where + QStringLiteral(": \"at\" must be at most %1 seconds after the start").arg(kMaxSeconds));
    const double serial = NumberMember(o, "serial", 0, where);
    // The range is checked on the double before conversion, so 1e12 fails instead of overflowing.
    // A value of 2.7 passes and truncates to 2.
    if (!(serial >= 1 && serial <= 99))
        Fail(where + QStringLiteral(": \"serial\" must be 1..99"));
    r.Serial = int(serial);
    const double kind = NumberMember(o, "kind", 37, where);
    // The comparison is made on the double, so 37.5 is refused rather than truncated to 37.
    if (kind != 35 && kind != 36 && kind != 37 && kind != 39)
        Fail(where + QStringLiteral(": \"kind\" must be 35, 36, 37 or 39"));
    r.Kind = int(kind);
    r.Final = o.value(QLatin1String("final")).toBool(false);
    // The default issue time is one second before the report's moment, truncated to whole seconds.
    // For example, start 12:00:00 and at 10.4 give 12:00:10.400, then 12:00:09.400, then 12:00:09.
    r.IssueTime = o.contains(QLatin1String("issueTime"))
        ? TimeMember(o, "issueTime", where)
        : MSecsToDateTime((DateTimeToMSecs(start) + int64_t(r.At * 1000) - 1000) / 1000 * 1000);
    r.OriginTime = o.contains(QLatin1String("originTime")) ? TimeMember(o, "originTime", where) : q.OriginTime;
    // Position, depth and magnitude default to the earthquake's, so a report lists only what
    // changes.
    r.Lat = NumberMember(o, "lat", q.Lat, where);
    r.Lon = NumberMember(o, "lon", q.Lon, where);
    r.Depth = NumberMember(o, "depth", q.Depth, where);
    r.Magnitude = NumberMember(o, "magnitude", q.Magnitude, where);
    r.Accuracy = TextMember(o, "accuracy", QStringLiteral("66444"));
    // Cancelled reports skip this length check and the column check below.
    if (!r.Cancelled() && r.Accuracy.size() != 5)
        Fail(where + QStringLiteral(": \"accuracy\" must be five characters"));
    for (const QJsonValue& a : o.value(QLatin1String("warningAreas")).toArray()) {
        // A numeric code loses its leading zeros, so 11 becomes "11" and fails. Codes that start
        // with a zero must be given as strings.
        const QString code = a.isDouble() ? QString::number(a.toInt()) : a.toString();
        if (code.size() != 3)
            Fail(where + QStringLiteral(": warning area codes have three digits"));
        r.WarningAreas << code;
    }
    r.NoInfoLine = o.value(QLatin1String("noInfoLine")).toBool(false);
    r.InfoDelay = NumberMember(o, "infoDelay", 0.15, where);
    if (!(r.InfoDelay >= 0 && r.InfoDelay <= kMaxSeconds))
        Fail(where + QStringLiteral(": \"infoDelay\" must be 0..%1 seconds").arg(kMaxSeconds));
    // The default display depends on the warning areas read above: "warning" when there are any,
    // "none" otherwise.
    r.Display = TextMember(o, "display", r.WarningAreas.isEmpty() ? QStringLiteral("none") : QStringLiteral("warning"));
    if (r.Display != QLatin1String("warning") && r.Display != QLatin1String("forecast")
        && r.Display != QLatin1String("none"))
        Fail(where + QStringLiteral(": \"display\" must be warning, forecast or none"));
    r.CalcResult = TextMember(o, "calcResult");
    r.Source = TextMember(o, "source");
    // Negative values are refused, and so are values too wide for their columns, such as a depth
    // of 1000 or a magnitude of 10.0.
    const bool inRange = r.Lat >= 0 && r.Lat < 100 && r.Lon >= 0 && r.Lon < 1000 && r.Depth >= 0 && r.Depth < 1000
        && r.Magnitude >= 0 && r.Magnitude < 10;
    if (!r.Cancelled() && !inRange)
        Fail(where + QStringLiteral(": latitude, longitude, depth or magnitude does not fit the telegram's columns"));
    return r;
}

TScenario ParseObject(const QJsonObject& root)
{
    TScenario s;
    s.Name = TextMember(root, "name");
    s.Title = TextMember(root, "title");
    s.Attribution = TextMember(root, "attribution");
    s.Start = TimeMember(root, "start", QStringLiteral("scenario"));
    // Place keys that are left out keep the values TScenario starts with.
    if (root.contains(QLatin1String("place"))) {
        const QJsonObject p = root.value(QLatin1String("place")).toObject();
        s.Place.Lon = NumberMember(p, "lon", s.Place.Lon, QStringLiteral("place"));
        s.Place.Lat = NumberMember(p, "lat", s.Place.Lat, QStringLiteral("place"));
        s.Place.Area = TextMember(p, "area", s.Place.Area);
    }
    if (root.contains(QLatin1String("noise"))) {
        const QJsonObject n = root.value(QLatin1String("noise")).toObject();
        const QString where = QStringLiteral("noise");
        s.Noise.Spikes = NumberMember(n, "spikes", 0, where);
        s.Noise.Cities = NumberMember(n, "cities", 0, where);
        s.Noise.StuckStation = TextMember(n, "stuckStation");
        s.Noise.StuckFrom = NumberMember(n, "stuckFrom", 0, where);
        s.Noise.StuckSeconds = NumberMember(n, "stuckSeconds", 0, where);
        // stuckScale is truncated before the range check, so 99.9 passes as 99 and -0.5 passes as
        // 0.
        s.Noise.StuckScale = int(NumberMember(n, "stuckScale", 60, where));
        if (s.Noise.Spikes < 0 || s.Noise.Cities < 0 || s.Noise.StuckScale < 0 || s.Noise.StuckScale > 99)
            Fail(QStringLiteral("noise: spikes and cities must not be negative, stuckScale must be 0..99"));
    }
    // A missing "earthquakes" key, or one that is not an array, gives an empty array and fails the
    // same way as an empty list.
    const QJsonArray quakes = root.value(QLatin1String("earthquakes")).toArray();
    if (quakes.isEmpty())
        Fail(QStringLiteral("scenario: \"earthquakes\" must list at least one earthquake"));
    for (qsizetype i = 0; i < quakes.size(); ++i) {
        const QJsonObject o = quakes[i].toObject();
        const QString where = QStringLiteral("earthquake %1").arg(i + 1);
        TScenarioQuake q;
        q.Id = TextMember(o, "id");
        // The pattern is compiled once and shared by every call.
        static const QRegularExpression digits14(QStringLiteral("^\\d{14}$"));
        if (!digits14.match(q.Id).hasMatch())
            Fail(where + QStringLiteral(": \"id\" must be 14 digits"));
        q.OriginTime = TimeMember(o, "originTime", where);
        q.Lat = NumberMember(o, "lat", 0, where);
        q.Lon = NumberMember(o, "lon", 0, where);
        q.Depth = NumberMember(o, "depth", 0, where);
        q.Magnitude = NumberMember(o, "magnitude", 0, where);
        q.EpicentreCode = TextMember(o, "epicentreCode");
        q.EpicentreName = TextMember(o, "epicentreName");
        // Reports are read after the earthquake's own fields, which serve as their defaults. An
        // earthquake with no reports is accepted.
        const QJsonArray reports = o.value(QLatin1String("reports")).toArray();
        for (qsizetype j = 0; j < reports.size(); ++j)
            q.Reports.push_back(ParseReport(reports[j].toObject(), q, s.Start,
                                            where + QStringLiteral(", report %1").arg(j + 1)));
        s.Quakes.push_back(std::move(q));
    }
    return s;
}

} // namespace

std::optional<TDateTime> ParseScenarioTime(const QString& text)
{
    return ParseWallTime(text);
}

std::optional<TScenario> ParseScenario(const QByteArray& json, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object: ") + pe.errorString();
        return std::nullopt;
    }
    // Only ParseError is caught, and it is the only thing the parsing code above throws.
    try {
        return ParseObject(doc.object());
    } catch (const ParseError& e) {
        if (error)
            *error = e.What;
        return std::nullopt;
    }
}

std::optional<TScenario> LoadScenario(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    return ParseScenario(f.readAll(), error);
}

QString ShippedScenarioFolder()
{
    return ShippedDataPath(QStringLiteral("scenarios"));
}

std::optional<TScenario> LoadNamedScenario(const QString& nameOrPath, QString* error)
{
    // An existing file at the given path wins over a shipped scenario of the same name.
    if (QFileInfo(nameOrPath).isFile())
        return LoadScenario(nameOrPath, error);
    QString name = nameOrPath;
    // Stripping ".json" lets both "name" and "name.json" find the shipped file.
    if (name.endsWith(QLatin1String(".json")))
        name.chop(5);
    const QDir folder(ShippedScenarioFolder());
    const QString shipped = folder.filePath(name + QStringLiteral(".json"));
    // A name containing '/' is never looked up in the shipped folder, so a mistyped path reports
    // an error instead of loading a shipped scenario.
    if (!name.isEmpty() && !name.contains(u'/') && QFileInfo(shipped).isFile())
        return LoadScenario(shipped, error);
    if (error) {
        // The list of available names is built only when the caller asked for the error text.
        QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (QString& n : names)
            n.chop(5);
        *error = names.isEmpty()
            ? QStringLiteral("no such file, and no scenarios in %1").arg(folder.path())
            : QStringLiteral("no such file, and no scenario of that name in %1 (there are: %2)")
                  .arg(folder.path(), names.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

std::vector<TScenario::Entry> TScenario::ReportsInOrder() const
{
    // Entries point into Quakes and their Reports, so the result is valid only while this scenario
    // is neither changed nor destroyed.
    std::vector<Entry> all;
    for (const TScenarioQuake& q : Quakes)
        for (const TScenarioReport& r : q.Reports)
            all.push_back({&q, &r});
    // The stable sort keeps earthquake order, then report order, among reports with the same "at".
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry& a, const Entry& b) { return a.Report->At < b.Report->At; });
    return all;
}

double TScenario::Duration() const
{
    // The end is the latest "at" plus its info delay, unless the report has no info line or is
    // cancelled. For example, at 30 with infoDelay 0.15 gives 30.15. With no reports the result is
    // 0.
    double end = 0;
    for (const TScenarioQuake& q : Quakes)
        for (const TScenarioReport& r : q.Reports)
            end = std::max(end, r.At + (r.NoInfoLine || r.Cancelled() ? 0.0 : r.InfoDelay));
    return end;
}

void TScenario::ShiftSeconds(int64_t seconds)
{
    auto shift = [seconds](TDateTime& t) { t = MSecsToDateTime(DateTimeToMSecs(t) + seconds * 1000); };
    shift(Start);
    for (TScenarioQuake& q : Quakes) {
        shift(q.OriginTime);
        // The ID's 14 digits are read as a time (yyyymmddhhnnss) and shifted with the rest. For
        // example, 20240101000000 shifted by 3600 seconds becomes 20240101010000. An ID that does
        // not parse as a time is left as it is.
        const QString idTime = QStringLiteral("%1/%2/%3 %4:%5:%6")
                                   .arg(q.Id.mid(0, 4), q.Id.mid(4, 2), q.Id.mid(6, 2), q.Id.mid(8, 2),
                                        q.Id.mid(10, 2), q.Id.mid(12, 2));
        if (auto t = ParseScenarioTime(idTime)) {
            shift(*t);
            q.Id = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), *t);
        }
        for (TScenarioReport& r : q.Reports) {
            shift(r.IssueTime);
            shift(r.OriginTime);
        }
    }
}
