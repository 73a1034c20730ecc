// Scenario files: the shipped ones read, wrong ones are refused with the reason, and a
// scenario moves in time as a whole.

#include "test_support.h"

#include "standins/common/scenario.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Lists the .json files in the source tree's scenario folder, sorted by name, so other files kept
// there (such as README.md) are never loaded as scenarios.
QStringList ShippedScenarios()
{
    return QDir(SourceDir() + "/data/scenarios").entryList({"*.json"}, QDir::Files, QDir::Name);
}
// Whole-second text of a time, so that times compare as strings and a failure prints them
// readably.
QString T(TDateTime t) { return FormatDateTime("yyyy/mm/dd hh:nn:ss", t); }
} // namespace

// Each shipped file must load, carry a Name equal to its file name without ".json", and an
// attribution; the per-report checks then run unless the scenario is quiet.
TEST(Scenario, EveryShippedScenarioReadsAndIsConsistent)
{
    const QStringList names = ShippedScenarios();
    // A floor on the count keeps a wrong or empty folder from passing, since the loop would then
    // check nothing.
    ASSERT_GE(names.size(), 6);
    for (const QString& name : names) {
        QString error;
        // On failure LoadScenario fills `error`, which is printed beside the file name.
        const auto s = LoadScenario(SourceDir() + "/data/scenarios/" + name, &error);
        ASSERT_TRUE(s) << name.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(s->Name + ".json", name);
        EXPECT_FALSE(s->Attribution.isEmpty()) << name.toStdString();
        // A quiet scenario (only the faults of quiet pictures) has an earthquake of nothing,
        // with no report and so no length of its own.
        const bool quiet = s->Noise.Any() && s->ReportsInOrder().empty();
        for (const TScenarioQuake& q : s->Quakes) {
            // A quiet scenario's quakes may have no reports at all, so the report checks below
            // would wrongly fail for it.
            if (quiet)
                continue;
            EXPECT_FALSE(q.Reports.empty()) << name.toStdString();
            for (const TScenarioReport& r : q.Reports) {
                // A report can never be issued before the earthquake it describes began.
                EXPECT_LE(r.OriginTime, r.IssueTime) << name.toStdString() << " #" << r.Serial;
                EXPECT_FALSE(r.Source.isEmpty()) << name.toStdString() << " #" << r.Serial;
            }
        }
        // ReportsInOrder merges the reports of all quakes, so with two quakes their reports
        // interleave by `At`; neighbours must never go backwards.
        const auto order = s->ReportsInOrder();
        for (size_t i = 1; i < order.size(); ++i)
            EXPECT_LE(order[i - 1].Report->At, order[i].Report->At);
        if (!quiet)
            EXPECT_GT(s->Duration(), 0);
    }
}

// Fields a report leaves out are taken from its earthquake, or from fixed defaults when the
// earthquake has none either.
TEST(Scenario, DefaultsComeFromTheEarthquake)
{
    // The first report gives only `at` and `serial`; the second overrides magnitude and lists
    // warning areas as a string and a bare number.
    const auto s = ParseScenario(R"({"start": "2020/01/02 03:04:05", "earthquakes": [
        {"id": "20200102030400", "originTime": "2020/01/02 03:04:00", "lat": 35.1, "lon": 139.2, "depth": 30,
         "magnitude": 5.5, "reports": [{"at": 2.5, "serial": 1}, {"at": 4, "serial": 2, "magnitude": 5.8,
         "warningAreas": ["350", 351]}]}]})");
    ASSERT_TRUE(s);
    const TScenarioReport& r1 = s->Quakes[0].Reports[0];
    // With nothing given, a report has kind 37, is not final, and has accuracy "66444" and display
    // "none".
    EXPECT_EQ(r1.Kind, 37);
    EXPECT_FALSE(r1.Final);
    EXPECT_EQ(r1.Lat, 35.1);
    EXPECT_EQ(r1.Magnitude, 5.5);
    EXPECT_EQ(r1.Accuracy, "66444");
    EXPECT_EQ(r1.Display, "none");
    // Trace: start 03:04:05 plus at 2.5 is 03:04:07.5; whole seconds give 03:04:07, and a second
    // before is 03:04:06.
    EXPECT_EQ(T(r1.IssueTime), "2020/01/02 03:04:06"); // a second before it arrives, whole seconds
    EXPECT_EQ(T(r1.OriginTime), "2020/01/02 03:04:00");
    const TScenarioReport& r2 = s->Quakes[0].Reports[1];
    EXPECT_EQ(r2.Magnitude, 5.8);
    // The bare number 351 is read as the same three-digit text as "350".
    EXPECT_EQ(r2.WarningAreas, QStringList({"350", "351"}));
    // Listing warning areas turns the default display from "none" to "warning".
    EXPECT_EQ(r2.Display, "warning");
    EXPECT_EQ(s->Place.Area, "350");
    // The duration exceeds the last report's `at` of 4 by 0.15 seconds, checked to within 1e-9.
    EXPECT_NEAR(s->Duration(), 4.15, 1e-9);
}

// Each case must be refused, and the error must contain the given fragment, so the user learns
// which field is wrong.
TEST(Scenario, WrongScenariosAreRefusedWithTheReason)
{
    // A valid earthquake, so that each `with` case below fails only because of its one report.
    const QString quake = R"("id": "20200102030400", "originTime": "2020/01/02 03:04:00", "lat": 35, "lon": 139, "depth": 10, "magnitude": 5)";
    auto with = [&](const QString& report) {
        return QString(R"({"start": "2020/01/02 03:04:05", "earthquakes": [{%1, "reports": [%2]}]})").arg(quake, report);
    };
    struct Case {
        QString json;
        const char* reason;
    };
    // From the top: an array and cut-off JSON, a start with dashes, no earthquakes, an id that is
    // not 14 digits, then one bad report field each.
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {"{", "not a JSON object"},
        {R"({"start": "2020-01-02 03:04:05", "earthquakes": []})", "\"start\""},
        {R"({"start": "2020/01/02 03:04:05", "earthquakes": []})", "at least one earthquake"},
        {R"({"start": "2020/01/02 03:04:05", "earthquakes": [{"id": "123", "originTime": "2020/01/02 03:04:00"}]})", "14 digits"},
        {with(R"({"serial": 1})"), "\"at\""},
        {with(R"({"at": 1, "serial": 0})"), "serial"},
        {with(R"({"at": 1, "serial": 1, "kind": 38})"), "kind"},
        {with(R"({"at": 1, "serial": 1, "accuracy": "1234"})"), "accuracy"},
        {with(R"({"at": 1, "serial": 1, "warningAreas": ["35"]})"), "three digits"},
        {with(R"({"at": 1, "serial": 1, "display": "loud"})"), "display"},
        {with(R"({"at": 1, "serial": 1, "magnitude": 10.5})"), "columns"},
        {with(R"({"at": 1, "serial": 1, "lat": "x"})"), "\"lat\""},
        {with(R"({"at": 1, "serial": 1, "issueTime": "2020/13/02 03:04:00"})"), "issueTime"},
        // Found by fuzzing: numbers beyond the range of the type they become are refused, never
        // converted (the conversion was undefined).
        {with(R"({"at": 2.9e32, "serial": 1})"), "\"at\" must be at most"},
        {with(R"({"at": 1, "serial": 1e30})"), "serial"},
        {with(R"({"at": 1, "serial": 1, "kind": -1e300})"), "kind"},
        {with(R"({"at": 1, "serial": 1, "infoDelay": 1e40})"), "infoDelay"},
    };
    for (const Case& c : cases) {
        QString error;
        // The parser is given the UTF-8 bytes of the text, as a file would give them.
        EXPECT_FALSE(ParseScenario(c.json.toUtf8(), &error)) << c.json.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.json.toStdString() << " -> " << error.toStdString();
    }
    QString error;
    // A file that cannot be opened is refused with its own reason, before any parsing.
    EXPECT_FALSE(LoadScenario("/nonexistent.json", &error));
    EXPECT_TRUE(error.contains("cannot read"));
}

// A shift moves every absolute time and the 14-digit quake id, while each report's `At`, relative
// to the start, stays.
TEST(Scenario, ShiftingMovesEveryTimeAndTimeLikeIdentifiers)
{
    auto s = LoadScenario(SourceDir() + "/data/scenarios/two-quakes.json");
    ASSERT_TRUE(s);
    // 86400 + 3600 + 1 = 90061 seconds, which moves every time below by one day, one hour and one
    // second.
    s->ShiftSeconds(86400 + 3600 + 1); // one day, an hour and a second
    EXPECT_EQ(T(s->Start), "2025/10/06 01:22:01");
    // The id read as yyyymmddhhnnss moves by the same 90061 seconds as the times.
    EXPECT_EQ(s->Quakes[0].Id, "20251006012117");
    EXPECT_EQ(T(s->Quakes[0].OriginTime), "2025/10/06 01:21:09");
    EXPECT_EQ(T(s->Quakes[0].Reports[1].IssueTime), "2025/10/06 01:22:27");
    EXPECT_EQ(T(s->Quakes[1].Reports[0].OriginTime), "2025/10/06 01:21:14");
    EXPECT_EQ(s->Quakes[0].Reports[1].At, 27.2); // relative times stay
    // "99999999999999" is no real date and time, so a shift leaves it as it stands instead of
    // refusing the scenario.
    auto odd = ParseScenario(R"({"start": "2020/01/02 03:04:05", "earthquakes": [
        {"id": "99999999999999", "originTime": "2020/01/02 03:04:00", "reports": []}]})");
    ASSERT_TRUE(odd);
    odd->ShiftSeconds(10);
    EXPECT_EQ(odd->Quakes[0].Id, "99999999999999");
}

// A shipped scenario is found by its bare name, by name with ".json", or by its full path, and
// each way gives the same Name.
TEST(Scenario, ShippedScenarioByItsName)
{
    const QString file = SourceDir() + "/data/scenarios/kind36.json";
    for (const QString& given : {QString("kind36"), QString("kind36.json"), file}) {
        QString error;
        const auto s = LoadNamedScenario(given, &error);
        ASSERT_TRUE(s) << given.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(s->Name, "kind36");
    }
    // Neither a file nor a shipped name: the error names the scenarios there are.
    for (const QString& given : {QString("kind37"), QString("scenarios/kind36"), QString(), QString("/no/such/kind36.json")}) {
        QString error;
        EXPECT_FALSE(LoadNamedScenario(given, &error)) << given.toStdString();
        EXPECT_TRUE(error.contains("no scenario of that name")) << error.toStdString();
        // chopped(5) removes ".json"; the error must list every shipped scenario by its bare name.
        for (QString name : ShippedScenarios())
            EXPECT_TRUE(error.contains(name.chopped(5))) << error.toStdString();
    }
    // A file that is there but broken keeps its own reason.
    QString error;
    // README.md exists, so the error comes from reading it as a scenario, not from the name
    // lookup.
    EXPECT_FALSE(LoadNamedScenario(SourceDir() + "/data/scenarios/README.md", &error));
    EXPECT_FALSE(error.contains("no scenario")) << error.toStdString();
}
