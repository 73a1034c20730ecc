/*
 * Builds one report record by hand, serialises it with SokuhoRecToJson, and compares the exact
 * text: key order, the ": " and ", " separators, null for unset times, OccurTime with
 * milliseconds, and numbers without trailing zeros. It then parses the text with Qt to show that
 * it is valid JSON with 21 keys.
 */
#include "warning/report_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(ReportJson, FieldNamesOrderAndExactNumbers)
{
    TSokuhoRec r;
    r.AppType = apProfessional;
    r.ID = "20110311144640";
    r.Ho = 9;
    r.State = ksAlarm;
    r.Ido = *Currency::Parse("38.1");
    r.Shindo = *Currency::Parse("4.8");
    r.PWave = 52.3;
    r.ShinnoCode = -1;
    // The embedded quote checks that string values are escaped and come back unchanged after
    // parsing.
    r.CalcResult = "正常\"";
    TryEncodeDateTime({2011, 3, 11, 14, 46, 16, 0}, r.OccurTime);
    const QByteArray json = SokuhoRecToJson(r);
    // The prefix comparison fixes the key order, not just the key set.
    EXPECT_TRUE(json.startsWith("{\"AppType\": \"apProfessional\", \"ID\": \"20110311144640\", \"Ho\": 9, \"Last\": false, \"State\": \"ksAlarm\", \"ReceivedTime\": null, \"SendTime\": null, \"OccurTime\": \"2011/03/11 14:46:16.000\", \"Ido\": 38.1,"))
        << json.constData();
    EXPECT_TRUE(json.contains("\"Shindo\": 4.8, ")) << json.constData();
    EXPECT_TRUE(json.contains("\"PWave\": 52.3, \"SWave\": 0, \"ShinnoCode\": -1")) << json.constData();
    QJsonParseError err;
    const QJsonObject o = QJsonDocument::fromJson(json, &err).object();
    ASSERT_EQ(err.error, QJsonParseError::NoError);
    EXPECT_EQ(o.size(), 21);
    EXPECT_EQ(o["CalcResult"].toString(), "正常\"");
}
