// The history file read back: the drop-down's IDs, one earthquake's block (first occurrence,
// malformed blocks skipped), its rows and the panel's texts.

#include "geo/error_log.h"
#include "support/test_support.h"

#include "display/history_view.h"
#include "warning/sokuho_history.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Every history line starts with this stamp, which the reader strips before parsing.
const QString kStamp = QStringLiteral("2026/01/01 00:00:00-");

// One earthquake's block as the event writes it.
QStringList Block(const QString& id, const QString& name = QStringLiteral("三陸沖"), const QString& shindo = QStringLiteral("5.2"))
{
    // The block is the ID line, a summary whose second field is the report count (2), whose fifth
    // field is the name and whose sixth is the code, then two report lines.
    return {kStamp + QStringLiteral("ID:") + id,
            kStamp + QStringLiteral("2,20110311144616,66444,222220,") + name + QStringLiteral(",288,5強"),
            kStamp + QStringLiteral("1,,,,,"),
            kStamp + QStringLiteral("2終,3,20110311144702,38.1/142.9,7.6,10,") + shindo};
}

// Zero-padded to two digits, so Id(4) is "20110311144604" and every ID keeps 14 digits.
QString Id(int i) { return QStringLiteral("201103111446%1").arg(i, 2, 10, QLatin1Char('0')); }

} // namespace

TEST(History, TheListKeepsTheLastEightIdsNewestSelected)
{
    QStringList lines;
    // Twelve blocks leave the last eight IDs (4 to 11), with the newest at index 7 selected.
    for (int i = 0; i < 12; ++i)
        lines << Block(Id(i));
    THistoryList list;
    list.Make(lines);
    QStringList expected;
    for (int i = 4; i < 12; ++i)
        expected << Id(i);
    EXPECT_EQ(list.IDs(), expected);
    EXPECT_EQ(list.Selected(), 7);
    // An empty ID is ignored and the list is unchanged.
    list.Add(QString());
    EXPECT_EQ(list.IDs(), expected);
    // A ninth ID pushes out the oldest, Id(4), so Id(5) becomes first.
    list.Add(Id(50));
    EXPECT_EQ(list.IDs().size(), 8);
    EXPECT_EQ(list.IDs().first(), Id(5));
    EXPECT_EQ(list.IDs().last(), Id(50));
    THistoryList empty;
    empty.Make({});
    EXPECT_TRUE(empty.IDs().isEmpty());
    EXPECT_EQ(empty.Selected(), -1);
}

TEST(History, TheFirstWellFormedBlockOfAnIdIsShown)
{
    ErrorLogCapture log;
    QStringList lines;
    // The broken summary after the first ID 1 makes that block skipped; of the two whole blocks,
    // the first is shown.
    lines << kStamp + QStringLiteral("ID:") + Id(1) << kStamp + QStringLiteral("x,broken"); // not a summary
    lines << Block(Id(1), QStringLiteral("first")) << Block(Id(1), QStringLiteral("second"));
    // A block whose report lines run past the end of the file.
    lines << kStamp + QStringLiteral("ID:") + Id(2) << kStamp + QStringLiteral("50,20110311144616,66444,,a,1,2")
          << kStamp + QStringLiteral("1,,,,,");
    const auto b = FindHistoryBlock(lines, Id(1));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->EpicenterName, u"first");
    EXPECT_EQ(b->Count, 2);
    EXPECT_EQ(b->ReportLines.size(), 2);
    EXPECT_EQ(b->LastFields, (QStringList{QStringLiteral("38.1/142.9"), QStringLiteral("7.6"), QStringLiteral("10"), QStringLiteral("5.2")}));
    EXPECT_FALSE(FindHistoryBlock(lines, Id(2)));
    EXPECT_FALSE(FindHistoryBlock(lines, Id(9)));
    EXPECT_FALSE(FindHistoryBlock(QStringList{kStamp + QStringLiteral("ID:") + Id(3)}, Id(3))); // cut after the ID
    // Three malformed blocks (the broken summary, the short block and the block cut after its ID)
    // are each logged once under the form's name.
    EXPECT_EQ(log.Text().count(QStringLiteral("TSimulationForm.ComboBox2Change")), 3) << log.Text().toStdString();
}

TEST(History, RowsAndPanelTexts)
{
    struct Case {
        const char* line;
        const char *caption, *time;
        int image;
    } const cases[] = {
        {"2終,3,20110311144702,38.1/142.9,7.6,10,5.2", "2終", "14:47:02", 3},
        {"1,,,,,", "1報", "00:00:00", -1},
        {"4,x,2011031114,38.1/142.9,7.6,10,5.2", "4報", "00:00:00", -1},
    };
    for (const Case& c : cases) {
        const THistoryRow r = HistoryRow(QString::fromUtf8(c.line));
        EXPECT_EQ(r.Caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(r.Time, QString::fromUtf8(c.time));
        EXPECT_EQ(r.ImageIndex, c.image);
    }
    const auto b = FindHistoryBlock(Block(Id(1)), Id(1));
    ASSERT_TRUE(b);
    // The flag selects the intensity text: true gives the summary's maximum "5強", false the
    // numeric last field "5.2".
    const TReportPanelTexts jma = HistoryPanelTexts(*b, true);
    EXPECT_EQ(jma.Shindo, u"5強");
    EXPECT_EQ(jma.Area, u"三陸沖(288)");
    EXPECT_EQ(jma.MaxShindo, u"5強");
    EXPECT_EQ(jma.OccurTime, u"2011/03/11 14:46:16");
    EXPECT_EQ(jma.Depth, u"10 km");
    EXPECT_EQ(jma.Magnitude, u"7.6");
    EXPECT_EQ(jma.PWave, u"-");
    EXPECT_EQ(jma.Accuracy, u"66444");
    EXPECT_TRUE(jma.ShindoBack.isValid());
    EXPECT_EQ(HistoryPanelTexts(*b, false).Shindo, u"5.2");
    // With the block's position the call finds a pixel; changing the latitude to one leading digit
    // makes it fail.
    EXPECT_TRUE(HistoryEpiCenterPx(*b, 1, TPos{480, 485}));
    // A position without the fixed layout gives no pixel.
    auto odd = *b;
    odd.LastFields[0] = QStringLiteral("8.1/142.9");
    EXPECT_FALSE(HistoryEpiCenterPx(odd, 1, TPos{480, 485}));
}
