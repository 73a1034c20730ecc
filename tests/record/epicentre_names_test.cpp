// Epicentre names: the converter on the shipped mesh, the namer over the monitor's answers
// (changed names and intensities, other events, broken answers) and the intake of the
// early-warning source that names the epicentre from the same answer.

#include "geo/error_log.h"
#include "support/test_support.h"

#include "core/epicenter.h"
#include "warning/eew_from_monitor.h"
#include "warning/eew_names.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The answer is the fixture with report_id, region_name and calcintensity overwritten; drop
// removes one key so that a broken answer can be made.
QByteArray Answer(const QString& id, const QString& name, const QString& max, const char* drop = nullptr)
{
    QJsonObject o = QJsonDocument::fromJson(ReadFile(FixturePath(QStringLiteral("eew/active-20220620103237.json")))).object();
    o.insert(QStringLiteral("report_id"), id);
    o.insert(QStringLiteral("region_name"), name);
    o.insert(QStringLiteral("calcintensity"), max);
    if (drop)
        o.remove(QLatin1String(drop));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The namer is built for this event; answers carrying any other report_id must give nothing.
const QString kId = QStringLiteral("20220620103137");

class EpicentreNamesTest : public ::testing::Test {
protected:
    // Loaded once for the suite because the converter and its name list are shared by every test
    // here.
    static void SetUpTestSuite() { PrepareShippedEpicenterNames(); }
};

} // namespace

TEST_F(EpicentreNamesTest, TheConverterNamesSeaAndLandAndNothingOutsideTheMesh)
{
    const auto cnv = CnvPosToEpicenter();
    ASSERT_TRUE(cnv && cnv->HasMesh());
    struct Case {
        const char *lon, *lat;
        int code;
        const char* name;
    } const cases[] = {
        {"142.9", "38.1", 288, "三陸沖"},          // sea
        {"141.6", "37.5", 289, "福島県沖"},
        {"139.7", "35.7", 350, "東京都２３区"},   // land
        {"137.3", "37.5", 390, "石川県能登地方"},
        {"127.7", "26.2", 850, "沖縄本島近海"},
        {"140.0", "19.99", -1, ""},              // south of the mesh: nothing, code untouched
        {"155.0", "40.0", -1, ""},               // east edge is outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The code starts at -1 and is checked only when a positive code is expected, so the
        // outside-mesh cases test just the empty name.
        int code = -1;
        const QString name = cnv->GetEpicenter(*Currency::Parse(QLatin1String(c.lon)), *Currency::Parse(QLatin1String(c.lat)), code, ectBosai);
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        if (c.code > 0)
            EXPECT_EQ(code, c.code);
    }
}

TEST_F(EpicentreNamesTest, TheNamerSendsEachChangeOnceForItsEventOnly)
{
    // The capture must stay empty: unchanged answers, other events, idle answers, empty bodies and
    // nameless answers are not logged as faults.
    ErrorLogCapture log;
    TEpiCenterNamer namer(kId);
    struct Step {
        QByteArray body;
        bool sent;
        const char *name, *code, *max;
    } const steps[] = {
        {Answer(kId, QStringLiteral("福島県沖"), QStringLiteral("4")), true, "福島県沖", "289", "4"},
        {Answer(kId, QStringLiteral("福島県沖"), QStringLiteral("4")), false, "", "", ""}, // unchanged
        {Answer(kId, QStringLiteral("福島県沖"), QStringLiteral("5弱")), true, "福島県沖", "289", "5弱"},
        {Answer(kId, QStringLiteral("宮城県沖"), QStringLiteral("5弱")), true, "宮城県沖", "287", "5弱"},
        // Not in the shared list: sent with the code sent before.
        {Answer(kId, QStringLiteral("どこか沖"), QStringLiteral("5弱")), true, "どこか沖", "287", "5弱"},
        {Answer(QStringLiteral("20220620103999"), QStringLiteral("三陸沖"), QStringLiteral("3")), false, "", "", ""},
        {ReadFile(FixturePath(QStringLiteral("eew/idle-20220620103100.json"))), false, "", "", ""},
        {QByteArray(), false, "", "", ""},
        {Answer(kId, QString(), QStringLiteral("6弱")), false, "", "", ""}, // no name
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Take gives a record only when the name or the maximum intensity changed for kId; the
        // row's flag says which steps must send.
        const auto rec = namer.Take(steps[i].body);
        ASSERT_EQ(rec.has_value(), steps[i].sent);
        if (!rec)
            continue;
        EXPECT_EQ(rec->ECType, ectKMEEW);
        EXPECT_EQ(rec->ID, kId);
        EXPECT_EQ(rec->Name, QString::fromUtf8(steps[i].name));
        EXPECT_EQ(rec->Code, QString::fromUtf8(steps[i].code));
        EXPECT_EQ(rec->MaxShindo, QString::fromUtf8(steps[i].max));
    }
    EXPECT_TRUE(log.Text().isEmpty()) << log.Text().toStdString();
}

TEST_F(EpicentreNamesTest, ABrokenAnswerGivesNoNameAndIsLoggedOncePerKind)
{
    ErrorLogCapture log;
    TEpiCenterNamer namer(kId);
    for (int i = 0; i < 3; ++i) {
        // Three broken kinds (no report_num, no region_name, cut-off JSON) repeated three times
        // give three fault kinds and one log line each.
        EXPECT_FALSE(namer.Take(Answer(kId, QStringLiteral("福島県沖"), QStringLiteral("4"), "report_num")));
        EXPECT_FALSE(namer.Take(Answer(kId, QStringLiteral("福島県沖"), QStringLiteral("4"), "region_name")));
        EXPECT_FALSE(namer.Take(QByteArray("{\"report_id\": ")));
    }
    EXPECT_EQ(namer.FaultsSeen().size(), 3);
    const QString text = log.Text();
    EXPECT_EQ(text.count(QStringLiteral("(TGetEEWFromKyoshin)JsonParse")), 3) << text.toStdString();
    // The same event answered whole afterwards is named.
    EXPECT_TRUE(namer.Take(Answer(kId, QStringLiteral("福島県沖"), QStringLiteral("4"))));
}

TEST_F(EpicentreNamesTest, TheEarlyWarningSourceNamesTheEpicentreFromTheSameAnswer)
{
    // The same intake yields both the report and the epicentre record from one answer; the second
    // Take argument grows with each call.
    TEewIntake intake(TEewPlace{}, nullptr);
    TEewIntake::TOutcome first = intake.Take(Answer(kId, QStringLiteral("石川県能登地方"), QStringLiteral("5強")), 1);
    ASSERT_TRUE(first.Rec);
    ASSERT_TRUE(first.EpiCenter);
    EXPECT_EQ(first.EpiCenter->ID, kId);
    EXPECT_EQ(first.EpiCenter->Name, u"石川県能登地方");
    EXPECT_EQ(first.EpiCenter->Code, u"390");
    // The service repeats the answer: neither the report nor the name again.
    TEewIntake::TOutcome again = intake.Take(Answer(kId, QStringLiteral("石川県能登地方"), QStringLiteral("5強")), 2);
    EXPECT_FALSE(again.Rec);
    EXPECT_FALSE(again.EpiCenter);
    // A changed intensity in a repeated report still names again.
    TEewIntake::TOutcome changed = intake.Take(Answer(kId, QStringLiteral("石川県能登地方"), QStringLiteral("6弱")), 3);
    // The report is not sent again, yet the changed maximum intensity gives a fresh epicentre
    // record.
    EXPECT_FALSE(changed.Rec);
    ASSERT_TRUE(changed.EpiCenter);
    EXPECT_EQ(changed.EpiCenter->MaxShindo, u"6弱");
}
