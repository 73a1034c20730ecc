// The page reader: site times, the list entry search (whole minutes, the "---" skip, the
// newest-first give-up), the earthquake page on a table of variants (each broken page gives
// no result with its reason), the tsunami rule and the message.

#include "shindo_test_support.h"

using namespace shindo;

namespace {

TDateTime At(int h, int n, int s)
{
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{2026, 12, 13, h, n, s, 0}, t);
    return t;
}

// A list page with entries (time text, address, max intensity), newest first.
QStringList ListLines(const std::vector<std::tuple<QString, QString, QString>>& entries)
{
    QStringList lines{"<html><body>", "<table id=\"earthquake_recent_entries_table\">",
                      "<tr><th>発生時刻</th><th>震源地</th><th>M</th><th>最大震度</th></tr>"};
    for (const auto& [time, address, max] : entries)
        lines << "<tr>" << QStringLiteral("<td><a href=\"%1\">%2</a></td>").arg(address, time) << "<td>沖</td>"
              << "<td>M4.0</td>" << QStringLiteral("<td>%1</td>").arg(max) << "</tr>";
    lines << "</table>";
    return lines;
}

QStringList Lines(const QByteArray& page)
{
    return PageLines(page).value_or(QStringList{});
}

} // namespace

TEST(ShindoPage, SiteTimes)
{
    EXPECT_EQ(ParseSiteTime("2026年12月13日 19時46分頃"), At(19, 46, 0));
    EXPECT_EQ(ParseSiteTime(" 2026 年12月13日19時 5分"), At(19, 5, 0));
    for (const char* bad : {"", "2026年12月13日 19時", "2026年13月13日 19時46分", "x年12月13日 19時46分",
                            "2026年12月13日 19時4６分x", "99999年1月1日 0時0分", "2026年2月30日 0時0分"})
        EXPECT_EQ(ParseSiteTime(QString::fromUtf8(bad)), 0) << bad;
}

TEST(ShindoPage, EntrySearchMatchesWholeMinutes)
{
    const TShindoLayout layout = shindotest::ShippedLayout();
    const QStringList list = ListLines({{"2026年12月13日 19時50分頃", "/e/new.html", "3"},
                                        {"2026年12月13日 19時46分頃", "/e/mid.html", "---"},
                                        {"2026年12月13日 19時40分頃", "/e/old.html", "1"}});
    QString error;
    // The entry 1 min 59 s after the requested time matches; 2 min after does not.
    EXPECT_EQ(FindEntry(list, layout, At(19, 48, 1), &error).value_or("none"), "/e/new.html");
    EXPECT_EQ(FindEntry(list, layout, At(19, 51, 59)).value_or("none"), "/e/new.html"); // 1:59 before it
    EXPECT_FALSE(FindEntry(list, layout, At(19, 52, 0))); // 2:00 before the newest: nothing newer to find
    // 19:48:00 is 2 whole minutes before 19:50 and after 19:46 (skipped "---"): given up at 19:40.
    EXPECT_FALSE(FindEntry(list, layout, At(19, 48, 0), &error));
    // The "---" entry at 19:46 is passed over even when its time matches.
    EXPECT_FALSE(FindEntry(list, layout, At(19, 46, 0)));
    EXPECT_EQ(FindEntry(list, layout, At(19, 41, 30)).value_or("none"), "/e/old.html");
    // A list whose first entry is older than the time gives up at once.
    EXPECT_FALSE(FindEntry(list, layout, At(20, 30, 0), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ShindoPage, EntrySearchRefusesBrokenLists)
{
    const TShindoLayout layout = shindotest::ShippedLayout();
    QString error;
    EXPECT_FALSE(FindEntry({}, layout, At(19, 50, 0), &error));
    EXPECT_FALSE(FindEntry(QStringList{"<p>頃</p>"}, layout, At(19, 50, 0), &error)); // no table marker
    // Markup or a quote in the address: no result.
    EXPECT_FALSE(FindEntry(ListLines({{"2026年12月13日 19時50分頃", "/e/<b>x", "3"}}), layout, At(19, 50, 0)));
    // A line that is not an entry (time does not parse) is passed over.
    QStringList list = ListLines({{"2026年12月13日 19時50分頃", "/e/a.html", "3"}});
    list.insert(3, "<td>いつ頃か不明</td>");
    EXPECT_EQ(FindEntry(list, layout, At(19, 50, 30)).value_or("none"), "/e/a.html");
}

TEST(ShindoPage, EventPageOfTheStandIn)
{
    const TWeatherSite site(shindotest::TwoQuakes());
    const auto page = site.EventPage(shindotest::kFukushimaId);
    ASSERT_TRUE(page);
    QString error;
    const auto facts = ParseEventPage(Lines(*page), shindotest::ShippedLayout(), &error);
    ASSERT_TRUE(facts) << error.toStdString();
    const TEqInfo& i = facts->Info;
    EXPECT_EQ(i.Epicenter, "福島県沖");
    EXPECT_EQ(i.OccurredTime, "2025年10月5日 0時21分頃");
    EXPECT_EQ(i.MaxShindo, "3");
    EXPECT_EQ(i.Latitude, "37.5");
    EXPECT_EQ(i.Longitude, "141.6");
    EXPECT_EQ(i.Magnitude, "5.9");
    EXPECT_EQ(i.Depth, "約60km");
    EXPECT_FALSE(i.Tsunami);
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", i.IssuedTime), "2025/10/05 00:23");
    ASSERT_GE(facts->ShindoList.size(), 3);
    EXPECT_EQ(facts->ShindoList[0], "3");
    EXPECT_EQ(facts->ShindoList[1], "\t宮城県");
    EXPECT_EQ(facts->ShindoList[2], "\t\t仙台市青葉区 石巻市");
}

TEST(ShindoPage, BrokenEventPagesGiveNothing)
{
    const TWeatherSite site(shindotest::TwoQuakes());
    const QString good = QString::fromUtf8(*site.EventPage(shindotest::kFukushimaId));
    const TShindoLayout layout = shindotest::ShippedLayout();
    struct Case {
        const char* Name;
        std::function<QString(QString)> Change;
    } cases[] = {
        {"no tsunami line", [](QString p) { return p.replace("description", "summary"); }},
        {"no issue time", [](QString p) { return p.replace("発表", "更新"); }},
        {"issue time not a time", [](QString p) { return p.replace("0時23分 気象庁発表", "未定 気象庁発表"); }},
        {"no facts table", [](QString p) { return p.replace("earthquake_description_table", "facts"); }},
        {"a row label missing", [](QString p) { return p.replace("マグニチュード", "規模"); }},
        {"markup in a value", [](QString p) { return p.replace(">福島県沖</a>", ">福島<script>x</script>県沖</a>"); }},
        {"entity in a value", [](QString p) { return p.replace("約60km", "約60&lt;km"); }},
        {"occurrence time not a time", [](QString p) { return p.replace("0時21分頃</td>", "頃</td>"); }},
        {"value too long", [](QString p) { return p.replace("約60km", QString(500, u'深')); }},
        {"no intensity table", [](QString p) { return p.replace("earthquake_sindo_table", "t"); }},
        {"markup in a place", [](QString p) { return p.replace("<span>石巻市</span>", "<span>石巻<img src=x>市</span>"); }},
        {"truncated before the table", [](QString p) { return p.left(p.indexOf("<tr><th>深さ")); }},
    };
    for (const auto& c : cases) {
        const QString page = c.Change(good);
        ASSERT_NE(page, good) << c.Name;
        QString error;
        EXPECT_FALSE(ParseEventPage(Lines(page.toUtf8()), layout, &error)) << c.Name;
        EXPECT_FALSE(error.isEmpty()) << c.Name;
    }
    // A layout without the row labels never gives a result.
    TShindoLayout bare = layout;
    bare.ItemKeys[3].clear();
    EXPECT_FALSE(ParseEventPage(Lines(good.toUtf8()), bare));
    // Over the size caps: a page or a single line.
    QString error;
    EXPECT_FALSE(PageLines(QByteArray(kMaxPageBytes + 1, 'a'), &error));
    EXPECT_FALSE(PageLines(good.toUtf8() + QByteArray(kMaxLineChars + 1, 'a'), &error));
    EXPECT_TRUE(PageLines(good.toUtf8()));
}

TEST(ShindoPage, TsunamiLineIgnoresCase)
{
    const TWeatherSite site(shindotest::TwoQuakes());
    QString page = QString::fromUtf8(*site.EventPage(shindotest::kFukushimaId));
    page.replace("この地震による津波の心配はありません。", "A Tsunami WARNING is in force.");
    TShindoLayout layout = shindotest::ShippedLayout();
    layout.TsunamiOn = "tsunami warning";
    const auto facts = ParseEventPage(Lines(page.toUtf8()), layout);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->Info.Tsunami);
}

TEST(ShindoPage, MessageCarriesTheFactsAndCredits)
{
    TEqInfo i;
    TryEncodeDateTime(DateTimeParts{2025, 10, 5, 0, 23, 0, 0}, i.IssuedTime);
    i.OccurredTime = "5日0時21分頃", i.Epicenter = "福島県沖", i.Latitude = "北緯37.5", i.Longitude = "東経141.6";
    i.Depth = "約60km", i.Magnitude = "5.9", i.MaxShindo = "3";
    QString text = Message(i);
    EXPECT_TRUE(text.startsWith("[震度情報]00:23 気象庁発表\r\n5日0時21分頃地震がありました。\r\n震源地は福島県沖（北緯37.5、東経141.6）"));
    EXPECT_TRUE(text.contains("深さは約60km、マグニチュードは5.9と推定されます。\r\n\r\nこの地震による津波の心配はありません。"));
    EXPECT_TRUE(text.contains("防災科学技術研究所 (NIED) 強震モニタ"));
    EXPECT_FALSE(text.contains('%'));
    i.Tsunami = true;
    EXPECT_TRUE(Message(i).contains("津波注意報等を発表中です"));
}
