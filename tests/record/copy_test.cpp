// Report copy: the values of the items, the separators, the title line and the collection
// fed by the real event engine (final report, end of the event, off).

#include "support/test_support.h"

#include "core/datetime.h"
#include "core/epicenter.h"
#include "warning/eq_ctrl.h"
#include "warning/sokuho_copy.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Every record belongs to event 20110311144640 and occurs at 14:46:40; ho selects the report
// number, last marks the final report, and depth and state feed the depth and accuracy items.
TSokuhoRec Rec(int ho, const char* mag, bool last = false, const char* depth = "10", TKState state = ksNormal)
{
    TSokuhoRec r;
    r.ID = QStringLiteral("20110311144640");
    r.Ho = ho;
    r.Last = last;
    r.State = state;
    TryEncodeDateTime(DateTimeParts{2011, 3, 11, 14, 46, 40, 0}, r.OccurTime);
    // The send time is 14:46:48 plus ho seconds, so report 2 is sent at 14:46:50, which is the
    // value the 発表時刻 case expects.
    TryEncodeDateTime(DateTimeParts{2011, 3, 11, 14, 46, 48 + ho, 0}, r.SendTime);
    r.ReceivedTime = r.SendTime;
    r.Ido = C("38.1");
    r.Keido = C("142.9");
    r.Magnitude = C(mag);
    r.Depth = C(depth);
    r.Shindo = C("5.2");
    r.PWave = 30.5;
    r.SWave = 55;
    r.CalcResult = QStringLiteral("正常");
    return r;
}

// Delimiter selects the separator: 0 gives a comma, 1 a tab, 2 a bar (spaced when AddSpace is
// set), 7 uses CustomDelimiter, and -1 gives none, as the texts below show.
TSokuhoCopyFormat Format(QStringList title, QStringList ho, int delimiter = 0)
{
    TSokuhoCopyFormat f;
    f.TitleItems = std::move(title);
    f.HoItems = std::move(ho);
    f.Delimiter = delimiter;
    return f;
}

} // namespace

TEST(SokuhoCopy, ValuesOfTheItems)
{
    // The name, code and maximum intensity come from SetEpiCenter rather than from the record, so
    // every item that shows them uses these values.
    TEqList4Copy list(QStringLiteral("20110311144640"));
    list.SetEpiCenter(QStringLiteral("三陸沖"), QStringLiteral("288"), QStringLiteral("6弱"));
    TSokuhoCopyFormat f;
    // Worked values: report 5 with last set gives "05終"; depth 7.9 is cut to 7 and padded to three
    // columns, giving "  7k"; intensity 5.2 is shown with two decimals as "5.20"; an unknown item
    // gives an empty text.
    struct Case {
        const char* item;
        TSokuhoRec rec;
        const char* text;
    } const cases[] = {
        {"地震 ID", Rec(1, "5.2"), "ID:20110311144640"},
        {"地震発生時刻", Rec(1, "5.2"), "14:46:40"},
        {"発表時刻", Rec(2, "5.2"), "14:46:50"},
        {"震央地名", Rec(1, "5.2"), "三陸沖"},
        {"震央コード", Rec(1, "5.2"), "288"},
        {"最大震度", Rec(1, "5.2"), "6弱"},
        {"報番号", Rec(1, "5.2"), "01報"},
        {"報番号", Rec(5, "5.6", true), "05終"},
        {"精度", Rec(1, "5.2", false, "10", ksNormal2), "テリトリー法"},
        {"精度", Rec(1, "5.2", false, "10", ksShindoOnly), "レベル法"},
        {"簡易精度", Rec(1, "5.2", false, "10", ksCanceled), "－"},
        {"簡易精度", Rec(1, "5.2"), ""},
        {"震源の緯度・経度", Rec(1, "5.2"), "38.1N 142.9E"},
        {"マグニチュード", Rec(1, "5.2"), "5.2"},
        {"震源の深さ", Rec(1, "5.2", false, "7.9"), "  7k"},
        {"震源の深さ", Rec(1, "5.2", false, "120"), "120k"},
        {"現在地の予想震度", Rec(1, "5.2"), "5.20"},
        {"P波の猶予時間", Rec(1, "5.2"), "30.50"},
        {"計算結果", Rec(1, "5.2"), "正常"},
        {"なにか", Rec(1, "5.2"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(list.GetValue(QString::fromUtf8(c.item), c.rec, f), QString::fromUtf8(c.text));
    }
    // With AddComma the space between latitude and longitude becomes a comma.
    f.AddComma = true;
    EXPECT_EQ(list.GetValue(QStringLiteral("震源の緯度・経度"), Rec(1, "5.2"), f), u"38.1N,142.9E");
}

TEST(SokuhoCopy, TheTextForTheChosenColumnsAndSeparators)
{
    // Each call builds a fresh list holding reports 1 and 5, so every format below sees the same
    // data.
    const auto text = [](const TSokuhoCopyFormat& f) {
        TEqList4Copy list(QStringLiteral("20110311144640"));
        list.SetEpiCenter(QStringLiteral("三陸沖"), QStringLiteral("288"), QStringLiteral("6弱"));
        list.Add(Rec(1, "5.2"));
        list.Add(Rec(5, "5.6", true));
        return list.GetCopy(f);
    };
    const QStringList ho{QStringLiteral("報番号"), QStringLiteral("マグニチュード")};
    // With no title items the text still starts with CRLF (an empty title line); report lines are
    // joined by CRLF with no trailing break.
    EXPECT_EQ(text(Format({}, ho)), u"\r\n01報,5.2\r\n05終,5.6");
    // In the title line the maximum intensity gets a prefix, while the ID carries its "ID:" form.
    EXPECT_EQ(text(Format({QStringLiteral("地震 ID"), QStringLiteral("震央地名"), QStringLiteral("最大震度")}, ho, 1)),
              u"ID:20110311144640\t三陸沖\t最大6弱\r\n01報\t5.2\r\n05終\t5.6");
    TSokuhoCopyFormat spaced = Format({}, ho, 2);
    spaced.AddSpace = true;
    EXPECT_EQ(text(spaced), u"\r\n01報 | 5.2\r\n05終 | 5.6");
    TSokuhoCopyFormat custom = Format({}, ho, 7);
    custom.CustomDelimiter = QStringLiteral("｜");
    // AddTitle false with a title item set still yields an empty first line, so the text matches
    // the one with no title items.
    custom.AddTitle = false;
    custom.TitleItems = {QStringLiteral("地震 ID")};
    EXPECT_EQ(text(custom), u"\r\n01報｜5.2\r\n05終｜5.6");
    // Two full-width bars in a row become one.
    TSokuhoCopyFormat bars = Format({}, {QStringLiteral("報番号"), QStringLiteral("計算結果"), QStringLiteral("マグニチュード")}, 7);
    bars.CustomDelimiter = QStringLiteral("｜");
    // Only the first report line is compared; section index 1 skips the empty title line.
    EXPECT_EQ(text(bars).section(QStringLiteral("\r\n"), 1, 1), u"01報｜正常｜5.2");
    EXPECT_EQ(text(Format({}, ho, -1)), u"\r\n01報5.2\r\n05終5.6"); // nothing chosen: no separator
    TEqList4Copy empty(QStringLiteral("x"));
    // A list with no reports gives an empty text, without even the line break.
    EXPECT_TRUE(empty.GetCopy(Format({}, ho)).isEmpty());
}

TEST(SokuhoCopy, TheEngineCollectsEachEarthquakeOnceWithItsName)
{
    // A data folder and the shipped epicentre names let the engine name the event, and the name
    // appears in the copied title line.
    ScopedDataFolder data;
    PrepareShippedEpicenterNames();
    TSokuhoCopy copy;
    copy.SetFormat(Format({QStringLiteral("震央地名")}, {QStringLiteral("報番号"), QStringLiteral("マグニチュード")}));
    std::vector<QString> finished;
    // Each finished copy is recorded as "ID=text", so both its event and its full text are
    // checked.
    copy.Finished = [&](const TCopyRec& c) { finished.push_back(c.ID + u'=' + c.Text()); };
    TEqObserverList out;
    out.Add(&copy);
    TEQCtrl ctrl(out);
    TDateTime now = Rec(1, "5.2").SendTime;
    // The clock moves forward by whole milliseconds and the engine is ticked; every report below
    // is followed by a step before anything is checked.
    const auto step = [&](double seconds) {
        now = MSecsToDateTime(DateTimeToMSecs(now) + int64_t(seconds * 1000));
        ctrl.Tick(now);
    };
    // A final report finishes the copy at once; the event's end adds nothing more.
    ctrl.OnReport(Rec(1, "5.2"), now);
    step(0.1);
    // The second report carries the final flag and is formatted as "02終".
    ctrl.OnReport(Rec(2, "5.6", true), now);
    step(0.1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], u"20110311144640=三陸沖\r\n01報,5.2\r\n02終,5.6");
    // An earthquake without a final report is copied when it is freed.
    TSokuhoRec other = Rec(1, "4.0");
    other.ID = QStringLiteral("20110311150000");
    ctrl.OnReport(other, now);
    step(0.1);
    // One event is still being collected because it has had no final report.
    EXPECT_EQ(copy.Collecting(), 1);
    // Freeing all events finishes the open copy, which empties the collecting count.
    ctrl.FreeAll(now);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1], u"20110311150000=三陸沖\r\n01報,4.0");
    EXPECT_EQ(copy.Collecting(), 0);
    // Switched off: nothing is collected.
    copy.SetEnabled(false);
    ctrl.OnReport(Rec(1, "5.2"), now);
    step(0.1);
    ctrl.FreeAll(now);
    EXPECT_EQ(finished.size(), 2u);
    EXPECT_EQ(copy.Copies().size(), 2u);
}

// The speech's epicentre code: from the converter with the first report, then from a name
// source's record (the latest wins).
TEST(EpicentreSpeech, TheSpeechGetsTheEpicentreCodeOfTheLatestName)
{
    ScopedDataFolder data;
    PrepareShippedEpicenterNames();
    // The observer keeps every epicentre code announced for speech, in order, so the latest one is
    // back().
    struct TCodes : IEqObserver {
        void OnSpeechEpicenterCode(const TEQView&, int code, TDateTime) override { Codes.push_back(code); }
        std::vector<int> Codes;
    } speech;
    TEqObserverList out;
    out.Add(&speech);
    TEQCtrl ctrl(out);
    TEqSettings s;
    s.CountDownEnabled = true;
    s.PopupEnabled = true;
    s.Shindo = true;
    s.ShindoValue = 1.0;
    ctrl.SetSettings(s);
    ctrl.SetCurrentPlace(TPosReal{C("139.6917"), C("35.6894")});
    TDateTime now = Rec(1, "5.2").SendTime;
    ctrl.OnReport(Rec(1, "5.2"), now);
    now = MSecsToDateTime(DateTimeToMSecs(now) + 200);
    // 200 ms after the first report the code 288 comes from converting the report's position
    // 38.1/142.9, the same point the converter test names 288.
    ctrl.Tick(now);
    ASSERT_FALSE(speech.Codes.empty());
    EXPECT_EQ(speech.Codes.back(), 288);
    // A named record of type ectKMEEW for the same ID replaces the name, code and maximum
    // intensity, and the next speech code follows it.
    ctrl.EpiCenterReceived(TEpiCenterRec{ectKMEEW, QStringLiteral("20110311144640"), QStringLiteral("287"),
                                         QStringLiteral("宮城県沖"), true, QStringLiteral("5弱")},
                           now);
    EXPECT_EQ(speech.Codes.back(), 287);
    ASSERT_EQ(ctrl.Count(), 1);
    EXPECT_EQ(ctrl.Event(0).EpiCenterName(), u"宮城県沖");
    EXPECT_EQ(ctrl.Event(0).MaxShindo(), u"5弱");
    EXPECT_EQ(ctrl.Event(0).LastECType(), ectKMEEW);
    ctrl.FreeAll(now);
}
