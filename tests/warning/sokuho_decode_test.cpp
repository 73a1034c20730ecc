/*
 * Tests the telegram decoders and their helpers on a real telegram string and on fixture log
 * lines. EqDecodeBasic reads the fixed-column data line into a TSokuhoRec: times, identity,
 * position, depth, magnitude, accuracy, warning area codes, kind and final flag. EqDecodeAdv reads
 * the comma-separated items of the information line into the same record. Further tests cover the
 * date parsers, the intensity text and colour helpers, area-code lookup and record copying.
 * SetYobiCnv and SetAreaCodeList change shared state, and each test that sets them switches it
 * back.
 */
#include "core/area_list.h"
#include "core/text.h"
#include "test_support.h"
#include "warning/sokuho_decode.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Builds an expected TDateTime; if the fields are not a valid date it records a test failure and
// returns 0.
TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t));
    return t;
}

// Reads the fixture log again on every call, decodes it as UTF-8 and splits it into lines.
QStringList FixtureLines()
{
    return SplitLines(QString::fromUtf8(ReadFile(FixturePath("client-logs/telegrams-sne.log"))));
}

// Returns the first fixture line that contains needle. If there is none it adds a non-fatal
// failure and returns an empty string, which the decoder then rejects.
QString LineWith(const QString& needle)
{
    for (const QString& l : FixtureLines())
        if (l.contains(needle))
            return l;
    ADD_FAILURE() << "no fixture line with " << needle.toStdString();
    return {};
}

// A fixture data line with kind code 0137 after the time stamp; "ND" starts at index 59, and the
// tests below edit this string at fixed indices.
const QString kT01 = QStringLiteral("2011/03/11 14:47:03 : データ受信: 013700110311144702110311144616ND20110311144640009N381E14290107666444222220211210221213251250241212242233");
} // namespace

TEST(EqDecodeBasic, WarningFromTheRealTohokuTelegram)
{
    TSokuhoRec r;
    r.AppType = apProfessional;
    // Neither MaxShindo nor AppType is touched by the basic decoder: decoding fills fields and
    // does not reset the record.
    r.MaxShindo = "keep";
    ASSERT_TRUE(EqDecodeBasic(kT01, &r));
    EXPECT_EQ(r.AppType, apProfessional);
    EXPECT_EQ(r.MaxShindo, "keep");
    EXPECT_EQ(r.State, ksAlarm);
    EXPECT_EQ(r.ID, "20110311144640");
    EXPECT_EQ(r.Ho, 9);
    EXPECT_FALSE(r.Last);
    // ReceivedTime comes from the log time stamp; SendTime and OccurTime come from the two
    // 12-digit fields after the kind code (110311144702 and 110311144616).
    EXPECT_EQ(r.ReceivedTime, At(2011, 3, 11, 14, 47, 3));
    EXPECT_EQ(r.SendTime, At(2011, 3, 11, 14, 47, 2));
    EXPECT_EQ(r.OccurTime, At(2011, 3, 11, 14, 46, 16));
    EXPECT_EQ(r.Ido.ToString(), "38.1");
    EXPECT_EQ(r.Keido.ToString(), "142.9");
    EXPECT_EQ(r.Depth.ToString(), "10");
    EXPECT_EQ(r.Magnitude.ToString(), "7.6");
    EXPECT_EQ(r.DataAccuracy, "66444");
    // The warning area codes are everything from index 97 to the end of the line.
    EXPECT_EQ(r.AlarmedAreas, "222220211210221213251250241212242233");
    EXPECT_EQ(r.ShinnoCode, 0);
}

TEST(EqDecodeBasic, KindsFromTheFixtureLog)
{
    struct Case { const char* id; TKState state; bool last; int ho; const char* mag; const char* acc; };
    // Each case is the data line of one fixture event, with its expected kind, final flag, report
    // number, magnitude text and accuracy.
    const Case cases[] = {
        {"ND20020117093012", ksNormal2, false, 2, "5.5", "224//"},   // kind 36
        {"ND20170228164912", ksNormal, true, 13, "6.1", "66554"},    // final report
        {"ND20160801170904", ksCanceled, false, 3, "0", ""},          // kind 39
        {"ND20160610231334", ksNormal, false, 1, "0", "6620/"},       // "/////": unknown depth and magnitude
        {"ND20251006003554", ksShindoOnly, true, 4, "0", "44209"},    // kind 35
    };
    for (const Case& c : cases) {
        TSokuhoRec r;
        ASSERT_TRUE(EqDecodeBasic(LineWith(QString::fromLatin1(c.id) + QString()), &r)) << c.id;
        // The first line with the identifier is the data line (it comes before its information line).
        EXPECT_EQ(r.State, c.state) << c.id;
        EXPECT_EQ(r.Last, c.last) << c.id;
        EXPECT_EQ(r.Ho, c.ho) << c.id;
        EXPECT_EQ(r.Magnitude.ToString(), c.mag) << c.id;
        EXPECT_EQ(r.DataAccuracy, c.acc) << c.id;
        // A cancellation zeroes latitude and depth and leaves the accuracy empty.
        if (c.state == ksCanceled) {
            EXPECT_EQ(r.Ido.Raw(), 0);
            EXPECT_EQ(r.Depth.Raw(), 0);
        }
    }
}

TEST(EqDecodeBasic, ColumnRules)
{
    TSokuhoRec r;
    // Column 98 onward makes a warning; cut to 97 characters it is a plain forecast.
    const QString cut = kT01.left(97 - 0);
    ASSERT_TRUE(EqDecodeBasic(cut, &r));
    EXPECT_EQ(r.State, ksNormal);
    EXPECT_EQ(r.AlarmedAreas, "");
    // Adding one three-digit code after the cut turns the same forecast into a warning.
    ASSERT_TRUE(EqDecodeBasic(cut + "301", &r));
    EXPECT_EQ(r.State, ksAlarm);
    EXPECT_EQ(r.AlarmedAreas, "301");

    // "EQ" and one more character before the time stamp are skipped.
    ASSERT_TRUE(EqDecodeBasic("EQ:" + kT01, &r));
    EXPECT_EQ(r.ReceivedTime, At(2011, 3, 11, 14, 47, 3));
    EXPECT_EQ(r.AlarmedAreas, "222220211210221213251250241212242233");

    // Kind order: " 0135" wins over " 0137"; "////" right after the report number makes any
    // kind a cancellation, slashes elsewhere do not.
    QString both = kT01.left(90);
    // left(90) stops before the magnitude, so the shindo-only record ends up with magnitude 0; the
    // " 0137" added at the end shows that 0135 is tried first.
    both.replace(" 013700", " 013500");
    ASSERT_TRUE(EqDecodeBasic(both + " 0137", &r));
    EXPECT_EQ(r.State, ksShindoOnly);
    EXPECT_EQ(r.Magnitude.Raw(), 0);
    // Slashes added only at the end do not cancel a warning.
    ASSERT_TRUE(EqDecodeBasic(kT01 + "///", &r));
    EXPECT_EQ(r.State, ksAlarm);
    // Index 78 comes right after the report number, so four slashes there give a cancellation with
    // no magnitude and no areas.
    QString cancelLayout = kT01.left(78) + "////";
    ASSERT_TRUE(EqDecodeBasic(cancelLayout, &r));
    EXPECT_EQ(r.State, ksCanceled);
    EXPECT_EQ(r.Magnitude.Raw(), 0);
    EXPECT_EQ(r.AlarmedAreas, "");

    // "9" at p + 16 is final, "0" is not.
    QString fin = kT01;
    // Index 75 is 59 + 16, the character right after the 14-digit identifier.
    fin[75] = u'9';
    ASSERT_TRUE(EqDecodeBasic(fin, &r));
    EXPECT_TRUE(r.Last);
}

TEST(EqDecodeBasic, UnknownDepthAndMagnitudeKeepTheKind)
{
    // The real first report of 2016-06-10: depth "///" and magnitude "//" not yet known.
    const QStringList lines = SplitLines(QString::fromUtf8(ReadFile(FixturePath("client-logs/unknown-depth-sne.log"))));
    ASSERT_GE(lines.size(), 2);
    TSokuhoRec r;
    ASSERT_TRUE(EqDecodeBasic(lines[0], &r));
    EXPECT_EQ(r.State, ksNormal);
    EXPECT_EQ(r.ID, "20160610231334");
    EXPECT_EQ(r.Ho, 1);
    EXPECT_EQ(r.Ido.ToString(), "35.4");
    EXPECT_EQ(r.Keido.ToString(), "136.9");
    EXPECT_EQ(r.Depth.Raw(), 0);
    EXPECT_EQ(r.Magnitude.Raw(), 0);
    EXPECT_EQ(r.DataAccuracy, "6620/");
    ASSERT_TRUE(EqDecodeAdv(lines[1], &r));
    EXPECT_EQ(r.ID, "20160610231334");
    EXPECT_EQ(r.Ho, 1);

    // The same unknowns on a kind-36 report and with warning areas.
    QString kind36 = lines[0];
    // Kind 36 keeps its own state even when depth and magnitude are unknown.
    kind36.replace(" 013700", " 013600");
    ASSERT_TRUE(EqDecodeBasic(kind36, &r));
    EXPECT_EQ(r.State, ksNormal2);
    ASSERT_TRUE(EqDecodeBasic(lines[0] + "301302", &r));
    EXPECT_EQ(r.State, ksAlarm);
    EXPECT_EQ(r.AlarmedAreas, "301302");
    // Half a magnitude unknown is still garbage.
    QString half = lines[0];
    // Turns the unknown magnitude "//" into "5/", which is neither a number nor fully unknown.
    half.replace("/////6620/", "///5/6620/");
    EXPECT_FALSE(EqDecodeBasic(half, &r));
}

TEST(EqDecodeBasic, BadInputGivesFalseNeverACrash)
{
    TSokuhoRec r;
    r.ID = "untouched";
    EXPECT_FALSE(EqDecodeBasic("", &r));
    EXPECT_FALSE(EqDecodeBasic(kT01, nullptr));
    EXPECT_FALSE(EqDecodeBasic("2011/03/11 14:47:03 : データ受信: no marker", &r));
    EXPECT_EQ(r.ID, "untouched"); // a line without "ND" leaves the record alone
    EXPECT_FALSE(EqDecodeBasic("ND", &r));
    EXPECT_FALSE(EqDecodeBasic("EQ", &r));
    // No kind code: False, but the identity already read stays.
    EXPECT_FALSE(EqDecodeBasic("xxND20110311144640009N381", &r));
    // A report number that is not an integer ends the decoding.
    QString badHo = kT01;
    // Index 77 is the second digit of the report number "09".
    badHo[77] = u'x';
    EXPECT_FALSE(EqDecodeBasic(badHo, &r));
    // A non-numeric magnitude too; a non-numeric latitude reads as 0.
    QString badMag = kT01;
    // Indices 90 and 91 hold the magnitude "76".
    badMag.replace(90, 2, "M!");
    EXPECT_FALSE(EqDecodeBasic(badMag, &r));
    QString badLat = kT01;
    // Indices 79 to 81 hold the latitude "381".
    badLat.replace(79, 3, "abc");
    ASSERT_TRUE(EqDecodeBasic(badLat, &r));
    EXPECT_EQ(r.Ido.Raw(), 0);
    // Every prefix of a real line decodes or fails cleanly.
    for (int n = 0; n <= kT01.size(); ++n) {
        TSokuhoRec x;
        EqDecodeBasic(kT01.left(n), &x);
        EqDecodeAdv(kT01.left(n), &x);
    }
    // Garbage around the marker: the ND at the very start reads before the line.
    TSokuhoRec g;
    EXPECT_FALSE(EqDecodeBasic("ND 0137", &g));
}

TEST(EqDecodeAdv, InformationLine)
{
    TSokuhoRec r;
    // The values set beforehand show what the information line overwrites; DataAccuracy "x" is
    // cleared.
    r.AppType = apExpress;
    r.State = ksNormal;
    r.Last = false;
    r.DataAccuracy = "x";
    ASSERT_TRUE(EqDecodeAdv(LineWith("地震ID=ND20110311144640"), &r));
    EXPECT_EQ(r.ID, "20110311144640");
    EXPECT_EQ(r.Ho, 9);
    EXPECT_EQ(r.ReceivedTime, At(2011, 3, 11, 14, 47, 3));
    EXPECT_EQ(r.SendTime, At(2011, 3, 11, 14, 47, 2));
    EXPECT_EQ(r.OccurTime, At(2011, 3, 11, 14, 46, 16));
    EXPECT_EQ(r.Ido.ToString(), "38.1");
    EXPECT_EQ(r.Keido.ToString(), "142.9");
    EXPECT_EQ(r.Magnitude.ToString(), "7.6");
    EXPECT_EQ(r.Depth.ToString(), "10");
    EXPECT_EQ(r.Shindo.ToString(), "4.8");
    EXPECT_DOUBLE_EQ(r.PWave, 52.3);
    EXPECT_DOUBLE_EQ(r.SWave, 89.1);
    EXPECT_EQ(r.CalcResult, "正常");
    EXPECT_EQ(r.DataAccuracy, "");
    // The decoded 正常 maps to code 0.
    EXPECT_EQ(CheckCalcResult(r.CalcResult), 0);
}

TEST(EqDecodeAdv, ItemRules)
{
    TSokuhoRec r;
    // The number in brackets after the identifier becomes Ho.
    ASSERT_TRUE(EqDecodeAdv("2020/01/01 00:00:00 : 地震情報: 地震ID=ND20200101000000(12),震度=3.1,震度=4.2,震源地緯度/経度=35.0", &r));
    EXPECT_EQ(r.Ho, 12);
    EXPECT_EQ(r.Shindo.ToString(), "4.2"); // the later item wins
    EXPECT_EQ(r.Ido.Raw(), 0);             // no "/": both zero
    // "EQ" plus one character is skipped here as well. Empty values, non-numeric values and an
    // item without "=" all give empty or zero fields, and decoding still succeeds.
    ASSERT_TRUE(EqDecodeAdv("EQ:2020/01/01 00:00:09 : 地震情報: 地震ID=,震度=abc,P波到達秒数=x,計算結果", &r));
    EXPECT_EQ(r.ReceivedTime, At(2020, 1, 1, 0, 0, 9));
    EXPECT_EQ(r.ID, "");
    EXPECT_EQ(r.Ho, 0);
    EXPECT_EQ(r.Shindo.Raw(), 0);
    EXPECT_EQ(r.PWave, 0.0);
    EXPECT_EQ(r.CalcResult, "");
    // A date that is not a date ends the decoding.
    EXPECT_FALSE(EqDecodeAdv("x : 地震情報: 地震発生時刻=yesterday", &r));
    // Weekday suffixes are removed only with YobiCnv on.
    const QString withDay = "x : 地震情報: 地震発生時刻=2011/03/11 (金) 14:46:16";
    // With weekday conversion off, the weekday text makes the date unreadable, so decoding fails.
    EXPECT_FALSE(EqDecodeAdv(withDay, &r));
    // SetYobiCnv is shared state and is switched off again before the check, so later tests run
    // with it off.
    SetYobiCnv(true);
    ASSERT_TRUE(EqDecodeAdv("x : 地震情報: 地震発生時刻=2011/03/11 14:46:16 (金)", &r));
    SetYobiCnv(false);
    EXPECT_EQ(r.OccurTime, At(2011, 3, 11, 14, 46, 16));
}

TEST(DateParsers, Table)
{
    // S2D needs exactly 12 digits in yymmddhhmmss order and returns 0 for a short string, a
    // non-digit or an impossible date.
    EXPECT_EQ(S2D("110311144616"), At(2011, 3, 11, 14, 46, 16));
    EXPECT_EQ(S2D("1103111446"), 0.0);
    EXPECT_EQ(S2D("11031114461x"), 0.0);
    EXPECT_EQ(S2D("110231144616"), 0.0); // 31 February
    // S2D0 is the same rule with a four-digit year, so it needs 14 digits.
    EXPECT_EQ(S2D0("20110311144616"), At(2011, 3, 11, 14, 46, 16));
    EXPECT_EQ(S2D0("2011031114461"), 0.0);
    // S2D2 takes the slash form and accepts a one-digit hour, but rejects hour 24 and dashes.
    EXPECT_EQ(S2D2("2011/03/11 14:46:16"), At(2011, 3, 11, 14, 46, 16));
    EXPECT_EQ(S2D2("2011/03/11 4:46:16"), At(2011, 3, 11, 4, 46, 16));
    EXPECT_EQ(S2D2("2011/03/11 24:46:16"), 0.0);
    EXPECT_EQ(S2D2("2011-03-11"), 0.0);
    // StrToDateTimeJa accepts one-digit fields and missing seconds, and gives no value when text
    // follows the date.
    EXPECT_EQ(StrToDateTimeJa("2011/3/11 4:46"), At(2011, 3, 11, 4, 46, 0));
    EXPECT_FALSE(StrToDateTimeJa("2011/03/11 14:46:16 extra").has_value());
}

TEST(Helpers, ShindoTextsColoursAndAreas)
{
    struct Case { const char* v; const char* text; };
    // The upper bound of each band gives the lower text: 6.5 is 6強 but 6.5001 is 7, and 0.5 is 0
    // but 0.5001 is 1; negative values give 0.
    for (const Case& c : {Case{"6.5001", "7"}, Case{"6.5", "6強"}, Case{"6.0", "6弱"}, Case{"5.5", "5強"},
                          Case{"5.0", "5弱"}, Case{"4.5", "4"}, Case{"3.5", "3"}, Case{"2.5", "2"},
                          Case{"1.5", "1"}, Case{"0.5", "0"}, Case{"0.5001", "1"}, Case{"-1", "0"}})
        EXPECT_EQ(ShindoToStr(*Currency::Parse(c.v)), QString::fromUtf8(c.text)) << c.v;
    QColor back, fore;
    // The colour helper writes background and foreground through the two reference parameters.
    ShindoToColor(*Currency::Parse("6.6"), back, fore);
    EXPECT_EQ(back, QColor(255, 0, 255));
    EXPECT_EQ(fore, QColor(Qt::white));
    ShindoToColor(*Currency::Parse("3.0"), back, fore);
    EXPECT_EQ(back, QColor(185, 255, 73));

    EXPECT_EQ(CheckCalcResult("震央距離異常のため"), 1);
    EXPECT_EQ(CheckCalcResult("計算範囲外"), 2);
    EXPECT_EQ(CheckCalcResult("正常"), 0);

    // Installs a shared two-entry area table for GetAlarmedAreas, which reads codes three
    // characters at a time; the table is removed with nullptr afterwards.
    SetAreaCodeList(std::make_shared<const TAreaCodeList>(ParseAreaCodeList("宮城県北部,220,22\n宮城県南部,221,22\n")));
    EXPECT_EQ(GetAlarmedAreas("220221"), "宮城県北部 宮城県南部");
    EXPECT_EQ(GetAlarmedAreas("220999221"), "宮城県北部  宮城県南部"); // unknown code leaves a doubled blank
    // Seven characters do not split into whole three-character codes, so the result is empty.
    EXPECT_EQ(GetAlarmedAreas("2202212"), "");
    EXPECT_EQ(GetAlarmedAreas(""), "");
    SetAreaCodeList(nullptr);

    TSokuhoRec a, b;
    a.ID = "x";
    // FromInt(3) has raw value 30000, so Currency keeps four decimal places.
    a.Shindo = Currency::FromInt(3);
    CopySokuhoRec(&a, &b);
    EXPECT_EQ(b.ID, "x");
    EXPECT_EQ(b.Shindo.Raw(), 30000);
    // A null source or null target must not crash.
    CopySokuhoRec(nullptr, &b);
    CopySokuhoRec(&a, nullptr);
}
