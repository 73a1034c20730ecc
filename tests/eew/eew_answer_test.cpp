// Reading the monitor's early-warning answers, the once-only intake and the gate between
// sources: no network, no clock.

#include "geo/error_log.h"
#include "support/test_support.h"

#include "core/quake_model.h"
#include "warning/eew_answer.h"
#include "warning/eew_from_monitor.h"
#include "warning/sokuho_queue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Reads one recorded answer from the eew folder of the test fixtures. ActiveWith and the tests
// that need the untouched active answer all start from here.
QByteArray Fixture(const char* name)
{
    return ReadFile(FixturePath(QStringLiteral("eew/%1").arg(QLatin1String(name))));
}

// Builds a TDateTime from calendar fields with zero milliseconds. A failed encoding is recorded
// through EXPECT_TRUE rather than ASSERT, so the test continues and compares whatever t holds.
TDateTime Jst(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t));
    return t;
}

// The real active answer with one member replaced (or removed when value is undefined).
QByteArray ActiveWith(const char* member, const QJsonValue& value)
{
    // Parses the fixture again on every call, so each case starts from the unaltered active
    // answer. Because insert replaces an existing member, the same call either changes a member or
    // adds one, such as request_time.
    QJsonObject o = QJsonDocument::fromJson(Fixture("active-20220620103237.json")).object();
    if (value.isUndefined())
        o.remove(QLatin1String(member));
    else
        o.insert(QLatin1String(member), value);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The table is built once per test process through a function-local static and then shared.
// SetPlaceValues, EstimateForPlace and every TEewIntake therefore use identical travel-time data.
std::shared_ptr<const TTravelTimeTable> Table()
{
    static const auto table = std::make_shared<const TTravelTimeTable>(
        *TTravelTimeTable::Load(SourceDir() + QStringLiteral("/data/tjma2001.csv")));
    return table;
}

// The position is longitude first, then latitude, as Currency values. The same two numbers go to
// EstimateForPlace as plain doubles, also longitude then latitude.
const TEewPlace kTokyo{{Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)}, quake_model::kDefaultAmplification};

} // namespace

// Reading the recorded active answer gives a Report with every field filled. The streamed Fault
// shows why a body was refused if the ASSERT fails.
TEST(EewAnswer, RealActiveAnswer)
{
    const TEewAnswer a = ReadEewAnswer(Fixture("active-20220620103237.json"));
    ASSERT_EQ(a.Kind, TEewAnswerKind::Report) << a.Fault.toStdString();
    const TSokuhoRec& r = a.Rec;
    EXPECT_EQ(r.AppType, apKyoshinMonitor);
    // The ID comes from report_id and names the event, so it differs from the send time checked
    // below.
    EXPECT_EQ(r.ID, u"20220620103137");
    EXPECT_EQ(r.Ho, 13);
    EXPECT_TRUE(r.Last);
    EXPECT_EQ(r.State, ksAlarm);
    EXPECT_TRUE(a.Alert);
    EXPECT_FALSE(a.Training);
    EXPECT_EQ(r.OccurTime, Jst(2022, 6, 20, 10, 31, 34));
    EXPECT_EQ(r.SendTime, Jst(2022, 6, 20, 10, 32, 37));
    // Reading an answer never stamps its receipt; TEewIntake::Take sets ReceivedTime to the time
    // it is given.
    EXPECT_EQ(r.ReceivedTime, 0);
    // Positions are compared as text to check the decimal kept. For example, latitude must read
    // back as 37.5, not a binary approximation of it.
    EXPECT_EQ(r.Ido.ToString(), u"37.5");
    EXPECT_EQ(r.Keido.ToString(), u"137.3");
    EXPECT_EQ(r.Depth.ToString(), u"10");
    EXPECT_EQ(r.Magnitude.ToString(), u"5.7");
    EXPECT_EQ(r.MaxShindo, u"5強");
    // The reader leaves the region code at -1 and the region name empty for this answer.
    EXPECT_EQ(r.ShinnoCode, -1);
    EXPECT_TRUE(r.ShinnoName.isEmpty());
}

TEST(EewAnswer, IdleAnswers)
{
    EXPECT_EQ(ReadEewAnswer(Fixture("idle-20220620103100.json")).Kind, TEewAnswerKind::NoReport);
    // An empty report_id is no report, whatever the message says.
    EXPECT_EQ(ReadEewAnswer(ActiveWith("report_id", QString())).Kind, TEewAnswerKind::NoReport);
}

TEST(EewAnswer, StatesAndLooseForms)
{
    // Not final, a forecast, booleans and numbers as the older answers wrote them.
    QJsonObject o = QJsonDocument::fromJson(Fixture("active-20220620103237.json")).object();
    // The string "false" is accepted where a JSON boolean is expected. The numeric report_num 3
    // and numeric latitude 37.5 below are taken as well as their text forms.
    o.insert(QStringLiteral("is_final"), QStringLiteral("false"));
    o.insert(QStringLiteral("alertflg"), QStringLiteral("予報"));
    o.insert(QStringLiteral("report_num"), 3);
    o.insert(QStringLiteral("latitude"), 37.5);
    // A trailing unit is stripped: "350km" reads as depth 350.
    o.insert(QStringLiteral("depth"), QStringLiteral("350km"));
    TEewAnswer a = ReadEewAnswer(QJsonDocument(o).toJson());
    ASSERT_EQ(a.Kind, TEewAnswerKind::Report) << a.Fault.toStdString();
    EXPECT_EQ(a.Rec.State, ksNormal);
    EXPECT_FALSE(a.Rec.Last);
    EXPECT_EQ(a.Rec.Ho, 3);
    EXPECT_EQ(a.Rec.Ido.ToString(), u"37.5");
    EXPECT_EQ(a.Rec.Depth.ToString(), u"350");

    // Without alertflg (older answers): a forecast.
    a = ReadEewAnswer(ActiveWith("alertflg", QJsonValue::Undefined));
    ASSERT_EQ(a.Kind, TEewAnswerKind::Report);
    EXPECT_EQ(a.Rec.State, ksNormal);

    // A cancellation wins over the warning flag and needs no position.
    o = QJsonDocument::fromJson(Fixture("active-20220620103237.json")).object();
    // With is_cancel true, the state becomes ksCanceled even though alertflg still carries the
    // warning. Blank position and intensity members are then accepted, and Ido stays the default
    // Currency.
    o.insert(QStringLiteral("is_cancel"), true);
    for (const char* m : {"latitude", "longitude", "depth", "magunitude", "calcintensity"})
        o.insert(QLatin1String(m), QString());
    a = ReadEewAnswer(QJsonDocument(o).toJson());
    ASSERT_EQ(a.Kind, TEewAnswerKind::Report) << a.Fault.toStdString();
    EXPECT_EQ(a.Rec.State, ksCanceled);
    EXPECT_EQ(a.Rec.Ido, Currency());
    EXPECT_TRUE(a.Rec.MaxShindo.isEmpty());

    // A training answer still reads as a Report with Training set. Whether it is used is decided
    // later by TEewIntake::SetTraining.
    a = ReadEewAnswer(ActiveWith("is_training", true));
    ASSERT_EQ(a.Kind, TEewAnswerKind::Report);
    EXPECT_TRUE(a.Training);
}

TEST(EewAnswer, BrokenBodiesAreRefusedWithTheirFault)
{
    // An undefined value makes ActiveWith remove the member, giving the "is missing" faults.
    const QJsonValue kMissing = QJsonValue::Undefined;
    struct Case {
        const char* Name;
        QByteArray Body;
        const char* Fault;
    } cases[] = {
        {"empty body", QByteArray(), "not a JSON object"},
        {"html error page", "<html><body>503</body></html>", "not a JSON object"},
        {"cut short", Fixture("active-20220620103237.json").left(120), "not a JSON object"},
        {"an array", "[1,2,3]", "not a JSON object"},
        {"no report_id", ActiveWith("report_id", kMissing), "member report_id is missing"},
        {"report_id of 13 digits", ActiveWith("report_id", QStringLiteral("2022062010313")), "member report_id is not 14 digits"},
        {"report_id with letters", ActiveWith("report_id", QStringLiteral("2022062010313X")), "member report_id is not 14 digits"},
        {"report_id an object", ActiveWith("report_id", QJsonObject{}), "member report_id is not text"},
        {"report_num 0", ActiveWith("report_num", QStringLiteral("0")), "member report_num is not a number 1..99"},
        {"report_num 100", ActiveWith("report_num", QStringLiteral("100")), "member report_num is not a number 1..99"},
        {"report_num text", ActiveWith("report_num", QStringLiteral("十三")), "member report_num is not a number 1..99"},
        {"no is_final", ActiveWith("is_final", kMissing), "member is_final is missing"},
        {"is_cancel 1", ActiveWith("is_cancel", QStringLiteral("1")), "member is_cancel is not true or false"},
        {"no is_training", ActiveWith("is_training", kMissing), "member is_training is missing"},
        {"origin_time cut", ActiveWith("origin_time", QStringLiteral("2022062010")), "member origin_time is not a time"},
        {"origin_time 30 February", ActiveWith("origin_time", QStringLiteral("20220230103134")), "member origin_time is not a time"},
        {"report_time letters", ActiveWith("report_time", QStringLiteral("2022/06/20 1O:32:37")), "member report_time is not a time"},
        {"latitude text", ActiveWith("latitude", QStringLiteral("北緯37.5")), "member latitude is not a number -90..90"},
        {"latitude empty", ActiveWith("latitude", QString()), "member latitude is empty"},
        {"longitude 500", ActiveWith("longitude", QStringLiteral("500")), "member longitude is not a number -180..180"},
        {"depth unknown", ActiveWith("depth", QStringLiteral("不明")), "member depth is not a number 0..1000"},
        {"magnitude missing", ActiveWith("magunitude", kMissing), "member magunitude is missing"},
        {"magnitude null", ActiveWith("magunitude", QJsonValue::Null), "member magunitude is not text"},
        {"no calcintensity", ActiveWith("calcintensity", kMissing), "member calcintensity is missing"},
    };
    // For each broken body, Kind must be Broken and Fault must match exactly. The distinctions
    // matter: a missing member, a non-text member, an empty latitude and a non-numeric latitude
    // each give their own wording. The member key magunitude is expected as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TEewAnswer a = ReadEewAnswer(c.Body);
        EXPECT_EQ(a.Kind, TEewAnswerKind::Broken);
        EXPECT_EQ(a.Fault, QString::fromUtf8(c.Fault));
        // An empty ID shows the refused answer's record was not partly filled before the fault was
        // found.
        EXPECT_TRUE(a.Rec.ID.isEmpty()); // nothing half read comes out
    }
}

TEST(EewAnswer, PlaceValuesAreTheClientsCalculation)
{
    // The place values must match quake_model::EstimateForPlace rounded to one decimal. The
    // estimate takes its epicentre as {latitude, longitude, depth, magnitude} but the place as
    // longitude, latitude.
    TSokuhoRec r = ReadEewAnswer(Fixture("active-20220620103237.json")).Rec;
    SetPlaceValues(r, kTokyo.Pos, kTokyo.Amplification, *Table());
    const quake_model::TPlaceEstimate e = quake_model::EstimateForPlace({37.5, 137.3, 10, 5.7}, 139.6917, 35.6894, *Table());
    EXPECT_EQ(r.CalcResult, u"正常");
    EXPECT_EQ(r.Shindo.ToString(), QString::number(e.Intensity, 'f', 1));
    // The seconds are compared after a round trip through one-decimal text. For example, 31.24
    // becomes "31.2" and then 31.2, which is the value SetPlaceValues must store.
    EXPECT_DOUBLE_EQ(r.PWave, QString::number(e.PSeconds, 'f', 1).toDouble());
    EXPECT_DOUBLE_EQ(r.SWave, QString::number(e.SSeconds, 'f', 1).toDouble());
    EXPECT_GT(r.SWave, r.PWave);
    EXPECT_GT(r.PWave, 30); // about 280 km away

    // The same r is reused from the successful calculation above. Each out-of-range case therefore
    // also proves that SetPlaceValues clears an earlier Shindo, PWave and SWave rather than
    // leaving them.
    struct Case {
        const char* Name;
        double Lon, Lat, Depth;
        const char* Result;
    } cases[] = {
        {"beyond 700 km", 128.0, 26.0, 10, "震央距離異常"},
        {"deeper than the table", 137.3, 37.5, 800, "計算範囲外"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        r.Keido = Currency::FromDouble(c.Lon);
        r.Ido = Currency::FromDouble(c.Lat);
        r.Depth = Currency::FromDouble(c.Depth);
        SetPlaceValues(r, kTokyo.Pos, kTokyo.Amplification, *Table());
        EXPECT_EQ(r.CalcResult, QString::fromUtf8(c.Result));
        EXPECT_EQ(r.Shindo, Currency());
        EXPECT_EQ(r.PWave, 0);
        EXPECT_EQ(r.SWave, 0);
    }
    // A cancelled record gets an empty CalcResult. This clears the text left by the last
    // out-of-range case.
    r.State = ksCanceled;
    SetPlaceValues(r, kTokyo.Pos, kTokyo.Amplification, *Table());
    EXPECT_TRUE(r.CalcResult.isEmpty());
}

TEST(EewIntake, EachReportOnceAndTheWarningOncePerEvent)
{
    ErrorLogCapture log;
    // One intake keeps its state across the whole test: which reports were taken, which events
    // have warned, which faults were logged and whether training is on.
    TEewIntake intake(kTokyo, Table());
    const TDateTime t = Jst(2022, 6, 20, 10, 32, 38);

    auto forecast = ActiveWith("alertflg", QStringLiteral("予報"));
    // The first forecast for report 13 is queued with the receipt time and the place calculation,
    // and it raises no warning.
    TEewIntake::TOutcome o = intake.Take(forecast, t);
    ASSERT_TRUE(o.Rec);
    EXPECT_FALSE(o.Alarm);
    EXPECT_EQ(o.Rec->ReceivedTime, t);
    EXPECT_EQ(o.Rec->CalcResult, u"正常");
    EXPECT_FALSE(intake.Take(forecast, t).Rec); // the service repeats it every second

    // The active answer has the same ID and report number as the forecast, so the record is
    // deduplicated even though its state changed to warning. The warning is tracked separately,
    // per event ID.
    o = intake.Take(Fixture("active-20220620103237.json"), t);
    EXPECT_FALSE(o.Rec) << "report 13 was queued already";
    EXPECT_TRUE(o.Alarm) << "but the warning is new";
    EXPECT_EQ(o.AlarmID, u"20220620103137"); // the warning names its event
    EXPECT_FALSE(intake.Take(Fixture("active-20220620103237.json"), t).Alarm);

    // The next report of the same event: queued, its warning not raised again.
    o = intake.Take(ActiveWith("report_num", QStringLiteral("14")), t);
    ASSERT_TRUE(o.Rec);
    EXPECT_EQ(o.Rec->Ho, 14);
    EXPECT_EQ(o.Rec->State, ksAlarm);
    EXPECT_FALSE(o.Alarm);

    // A cancellation with the number of an earlier report is still a new report, once.
    o = intake.Take(ActiveWith("is_cancel", true), t);
    ASSERT_TRUE(o.Rec);
    EXPECT_EQ(o.Rec->State, ksCanceled);
    EXPECT_FALSE(o.Alarm);
    EXPECT_FALSE(intake.Take(ActiveWith("is_cancel", true), t).Rec);

    // Idle and training answers give nothing; training is taken when it is on.
    EXPECT_FALSE(intake.Take(Fixture("idle-20220620103100.json"), t).Rec);
    // Training uses a different report_id, so the event already seen cannot be what hides it. The
    // two refusals before SetTraining(true) are not remembered: once training is on, the same body
    // is taken.
    const QByteArray training = ActiveWith("report_id", QStringLiteral("20220620110000"));
    QJsonObject tr = QJsonDocument::fromJson(training).object();
    tr.insert(QStringLiteral("is_training"), true);
    const QByteArray trainingBody = QJsonDocument(tr).toJson();
    EXPECT_FALSE(intake.Take(trainingBody, t).Rec);
    EXPECT_FALSE(intake.Take(trainingBody, t).Alarm);
    intake.SetTraining(true);
    EXPECT_TRUE(intake.Take(trainingBody, t).Rec);

    // Broken answers: skipped, each kind of fault logged once.
    EXPECT_FALSE(intake.Take("not json", t).Rec);
    EXPECT_FALSE(intake.Take("still not json", t).Rec);
    EXPECT_FALSE(intake.Take(ActiveWith("report_num", QStringLiteral("0")), t).Rec);
    EXPECT_EQ(intake.FaultsSeen().size(), 2);
    const QString text = log.Text();
    EXPECT_EQ(text.count(QStringLiteral("not a JSON object")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("member report_num is not a number 1..99")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("TEewFromMonitor.ReadAnswer")));
}

// At a start (or after a long stall) the service still repeats the last report of an
// earthquake minutes old: neither queued nor a warning. One issued shortly before is live.
// The age is judged against the first answer's own second (request_time), so a recording
// served again later, its answers as they were, keeps its reports; without request_time
// the first second asked stands for it.
TEST(EewIntake, AReportIssuedWellBeforeTheFirstSecondIsDropped)
{
    ErrorLogCapture log;
    // Formats a time in the 14-digit form used by request_time.
    const auto stamp = [](TDateTime t) { return QJsonValue(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t)); };
    // issued 10:32:37, a warning
    struct Case {
        const char* what;
        TDateTime firstSecond;
        QJsonValue requestTime; // of the answers; undefined: none
        bool taken;
    } cases[] = {
        {"restarted three minutes later", Jst(2022, 6, 20, 10, 35, 30), stamp(Jst(2022, 6, 20, 10, 35, 30)), false},
        {"61 s", Jst(2022, 6, 20, 10, 33, 38), stamp(Jst(2022, 6, 20, 10, 33, 38)), false},
        {"60 s", Jst(2022, 6, 20, 10, 33, 37), stamp(Jst(2022, 6, 20, 10, 33, 37)), true},
        {"3 s", Jst(2022, 6, 20, 10, 32, 40), stamp(Jst(2022, 6, 20, 10, 32, 40)), true},
        {"not set", 0, stamp(Jst(2022, 6, 20, 10, 32, 40)), true},
        {"a recording served a day later", Jst(2022, 6, 21, 10, 32, 40), stamp(Jst(2022, 6, 20, 10, 32, 40)), true},
        {"a day-old report in a recording served later", Jst(2022, 6, 21, 10, 32, 40), stamp(Jst(2022, 6, 21, 10, 32, 40)), false},
        {"no request_time, 61 s", Jst(2022, 6, 20, 10, 33, 38), QJsonValue(QJsonValue::Undefined), false},
        {"no request_time, 3 s", Jst(2022, 6, 20, 10, 32, 40), QJsonValue(QJsonValue::Undefined), true},
        {"unreadable request_time, 61 s", Jst(2022, 6, 20, 10, 33, 38), QJsonValue(QStringLiteral("2022062010")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray body = ActiveWith("request_time", c.requestTime);
        // A fresh intake for each case keeps the report and warning memory of one case from hiding
        // the next.
        TEewIntake intake(kTokyo, Table());
        intake.SetFirstSecond(c.firstSecond);
        // With no first second set, a fixed time three seconds after the report's send time is
        // used as now.
        const TDateTime now = c.firstSecond == 0 ? Jst(2022, 6, 20, 10, 32, 38) : c.firstSecond;
        // Three identical answers: a taken report yields its record and warning only on the first,
        // and a dropped one yields nothing on any repeat.
        for (int repeat = 0; repeat < 3; ++repeat) {
            const TEewIntake::TOutcome o = intake.Take(body, now);
            EXPECT_EQ(bool(o.Rec), c.taken && repeat == 0);
            EXPECT_EQ(o.Alarm, c.taken && repeat == 0);
        }
    }
    EXPECT_EQ(log.Text().count(QStringLiteral("issued before this run")), 0) << "an info line, not an error";
}

TEST(ReportGate, FirstSourceWinsAcrossSources)
{
    // Offer returns whether the record was put on SokuhoQueue. The gate keys on ID and report
    // number across sources: the first source wins, a source may repeat its own report, and
    // apKunren records always pass.
    TSokuhoChannel channel;
    const auto rec = [](TAppType source, const char* id, int ho) {
        auto r = std::make_unique<TSokuhoRec>();
        r->AppType = source;
        r->ID = QString::fromLatin1(id);
        r->Ho = ho;
        return r;
    };
    EXPECT_TRUE(channel.Offer(rec(apKyoshinMonitor, "20220620103137", 1)));
    EXPECT_FALSE(channel.Offer(rec(apExpress, "20220620103137", 1))) << "the client's copy came second";
    EXPECT_TRUE(channel.Offer(rec(apExpress, "20220620103137", 2)));
    EXPECT_FALSE(channel.Offer(rec(apKyoshinMonitor, "20220620103137", 2)));
    EXPECT_TRUE(channel.Offer(rec(apExpress, "20220620103137", 2))) << "a source's own repeats are its business";
    EXPECT_TRUE(channel.Offer(rec(apKunren, "20220620103137", 1))) << "training always passes";
    // The four passing offers are the monitor's report 1, the client's report 2 twice, and the
    // training report 1.
    EXPECT_EQ(channel.SokuhoQueue.Count(), 4u);
    // The pool ends two records above kPoolSize, one for each refused offer: the client's report 1
    // and the monitor's report 2.
    EXPECT_EQ(channel.SokuhoRecPool.Count(), TSokuhoChannel::kPoolSize + 2) << "refused records go back to the pool";
}
