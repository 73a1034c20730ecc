// The client's lines and settings file as the stand-in formats them, checked against the
// hand-made client lines of the fixtures and against the project's decoders.

#include "test_support.h"

#include "core/text.h"
#include "standins/snclient/client_lines.h"
#include "warning/sokuho_decode.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace snclient;

namespace {

// Dereferences the parse result without a check, so every time string here must already be in the
// scenario format, such as 2011/03/11 14:47:03.
TDateTime At(const char* text) { return *ParseScenarioTime(QString::fromUtf8(text)); }

// Tests look fixture lines up by content, except the information test, which takes the line at
// index 2.
QStringList FixtureLines() { return SplitLines(QString::fromUtf8(ReadFile(FixturePath("client-logs/telegrams-sne.log")))); }

// The value of a Setting.xml element, read as the client's readers do.
QString Element(const QByteArray& xml, const QString& key)
{
    // Takes the first line holding the opening tag and returns the text after it up to the closing
    // tag; without a closing tag the rest of the line is returned, and without the element an
    // empty string.
    for (const QString& line : SplitLines(QString::fromUtf8(xml))) {
        const QString t = line.trimmed();
        const QString open = "<" + key + ">";
        if (t.contains(open))
            return t.mid(t.indexOf(open) + open.size()).section("</" + key + ">", 0, 0);
    }
    return {};
}

// A receive time plus the quake and report that DataLine formats into one client line.
struct Telegram {
    const char* received;
    TScenarioQuake q;
    TScenarioReport r;
};

// Every time argument goes through At, so issue and origin times use the same format as the
// receive time.
TScenarioReport Report(int serial, int kind, bool final, const char* issue, const char* origin, double lat, double lon,
                       double depth, double mag, const char* accuracy, QStringList areas = {})
{
    TScenarioReport r;
    r.Serial = serial;
    r.Kind = kind;
    r.Final = final;
    r.IssueTime = At(issue);
    r.OriginTime = At(origin);
    r.Lat = lat;
    r.Lon = lon;
    r.Depth = depth;
    r.Magnitude = mag;
    r.Accuracy = accuracy;
    r.WarningAreas = areas;
    return r;
}

// Every quake gets the same epicentre name, which the forecast display line prints.
TScenarioQuake Quake(const char* id)
{
    TScenarioQuake q;
    q.Id = id;
    q.EpicentreName = "三陸沖";
    return q;
}

} // namespace

TEST(ClientLines, DataLinesMatchTheHandMadeClientLines)
{
    const QStringList fixture = FixtureLines();
    const Telegram cases[] = {
        {"2011/03/11 14:47:03", Quake("20110311144640"),
         Report(9, 37, false, "2011/03/11 14:47:02", "2011/03/11 14:46:16", 38.1, 142.9, 10, 7.6, "66444",
                {"222", "220", "211", "210", "221", "213", "251", "250", "241", "212", "242", "233"})},
        {"2017/02/28 16:50:04", Quake("20170228164912"),
         Report(13, 37, true, "2017/02/28 16:50:03", "2017/02/28 16:49:01", 37.5, 141.4, 50, 6.1, "66554")},
        {"2016/08/01 17:09:20", Quake("20160801170904"),
         Report(3, 39, false, "2016/08/01 17:09:19", "2016/08/01 17:09:02", 0, 0, 0, 0, "")},
        {"2013/08/08 16:57:03", Quake("20130808165608"),
         Report(6, 37, false, "2013/08/08 16:57:02", "2013/08/08 16:55:59", 34.4, 135.7, 60, 6.8, "33513")},
        {"2025/10/06 00:36:39", Quake("20251006003554"),
         Report(4, 35, true, "2025/10/06 00:36:38", "2025/10/06 00:35:38", 43.0, 144.7, 110, 3.9, "44209")},
    };
    for (const Telegram& c : cases) {
        // Each formatted line must appear verbatim in the fixture and decode through the basic
        // decoder back to the same id, serial and final flag, so formatter and decoder are checked
        // against each other.
        const QString line = DataLine(At(c.received), c.q, c.r);
        EXPECT_TRUE(fixture.contains(line)) << line.toStdString();
        TSokuhoRec rec;
        ASSERT_TRUE(EqDecodeBasic(line, &rec)) << line.toStdString();
        EXPECT_EQ(rec.ID, c.q.Id);
        EXPECT_EQ(rec.Ho, c.r.Serial);
        EXPECT_EQ(rec.Last, c.r.Final);
    }
}

TEST(ClientLines, InformationLineHasTheClientLayoutAndDecodes)
{
    const QString fixture = FixtureLines()[2];
    TScenarioReport r = Report(9, 37, false, "2011/03/11 14:47:02", "2011/03/11 14:46:16", 38.1, 142.9, 10, 7.6, "66444");
    const TScenarioPlace tokyo;
    quake_model::TPlaceEstimate e;
    e.CalcResult = quake_model::kCalcNormal;
    e.Intensity = 4.8;
    e.PSeconds = 52.3;
    e.SSeconds = 89.14;
    const QString line = InfoLine(At("2011/03/11 14:47:03"), Quake("20110311144640"), r, tokyo, e);
    EXPECT_EQ(line, fixture);

    // Out-of-range results carry zeros; values print in the C locale with one decimal.
    e.CalcResult = quake_model::kCalcDistanceOut;
    const QString out = InfoLine(At("2011/03/11 14:47:03"), Quake("20110311144640"), r, tokyo, e);
    EXPECT_TRUE(out.endsWith("震度=0,P波到達秒数=0,S波到達秒数=0")) << out.toStdString();
    TSokuhoRec rec;
    ASSERT_TRUE(EqDecodeAdv(out, &rec));
    EXPECT_EQ(CheckCalcResult(rec.CalcResult), 1);
    EXPECT_EQ(rec.Ho, 9);
    // Magnitude decodes as a fixed-point Currency, so the expected value goes through the same
    // type.
    EXPECT_EQ(rec.Magnitude, Currency::FromDouble(7.6));
}

TEST(ClientLines, DisplayLinesWithAndWithoutWarning)
{
    TScenarioReport r = Report(9, 37, false, "2011/03/11 14:47:02", "2011/03/11 14:46:16", 38.1, 142.9, 10, 7.6, "66444",
                               {"220", "999"});
    r.Display = "warning";
    // Only code 220 has a name; 999 has none and appears as its bare code in the warning line.
    auto names = [](const QString& code) { return code == "220" ? QString("宮城県北部") : QString(); };
    EXPECT_EQ(DisplayLine(At("2011/03/11 14:47:03"), Quake("20110311144640"), r, names),
              "2011/03/11 14:47:03 : 地震表示: 警報 宮城県北部 999");
    // A forecast line shows the epicentre and magnitude instead of the warning areas.
    r.Display = "forecast";
    const QString forecast = DisplayLine(At("2011/03/11 14:47:03"), Quake("20110311144640"), r, names);
    EXPECT_EQ(forecast, "2011/03/11 14:47:03 : 地震表示: 予報 三陸沖 M7.6");
    EXPECT_FALSE(forecast.contains("警報"));
    EXPECT_EQ(StartLine(At("2011/03/11 14:47:03")), "2011/03/11 14:47:03 : 起動しました");
}

TEST(ClientLines, SettingFileForBothEditions)
{
    struct Place {
        double lon, lat;
    };
    // Each place is written in both editions, so every coordinate is checked in both formats.
    const Place places[] = {{139.6917, 35.6894}, {141.3544, 43.0621}, {127.6809, 26.2124}, {135.5023, 34.6937},
                            {153.9807, 24.2867}, {122.9333, 24.4500}, {140.0, 36.0}};
    for (const Place& p : places) {
        const QByteArray express = SettingXml(TEdition::Express, p.lon, p.lat, "350");
        // Express stores the coordinates as given, so exact double equality holds after reading
        // them back.
        EXPECT_EQ(Element(express, "lon").toDouble(), p.lon);
        EXPECT_EQ(Element(express, "lat").toDouble(), p.lat);
        EXPECT_EQ(Element(express, "areaCode"), "350");
        EXPECT_TRUE(express.startsWith("<?xml"));
        EXPECT_TRUE(express.contains("\r\n"));

        // Professional: Tokyo datum, which the usual approximation turns back into the place
        // (read as four-decimal values, converted, rounded to four decimals again).
        const QByteArray pro = SettingXml(TEdition::Professional, p.lon, p.lat, "351");
        const Currency lon = *Currency::Parse(Element(pro, "lon")), lat = *Currency::Parse(Element(pro, "lat"));
        const double la = lat.ToDouble(), lo = lon.ToDouble();
        // Undoes the Tokyo-datum shift with the usual approximation, then rounds to four decimals
        // again; landing within 0.0001 degrees of the input shows the stored values were shifted
        // correctly, and the added 1e-9 absorbs binary rounding at that boundary.
        const Currency worldLat = Currency::FromDouble(la - 0.00010695 * la + 0.000017464 * lo + 0.0046017);
        const Currency worldLng = Currency::FromDouble(lo - 0.000046038 * la - 0.000083043 * lo + 0.01004);
        EXPECT_NEAR(worldLat.ToDouble(), p.lat, 0.0001 + 1e-9) << p.lon << "," << p.lat;
        EXPECT_NEAR(worldLng.ToDouble(), p.lon, 0.0001 + 1e-9) << p.lon << "," << p.lat;
        EXPECT_GT(std::abs(la - p.lat), 0.002); // really shifted: about 0.003 degrees
        EXPECT_EQ(Element(pro, "areaCode"), "351");
    }
}
