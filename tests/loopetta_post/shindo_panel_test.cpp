// The intensity panel drawn offscreen: its size, the title, line and markers at their
// positions, and nothing from the page's text outside the text area however long it is.

#include "loopetta/post/shindo_panel.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace shindo;

namespace {

TShindoFacts Facts()
{
    TShindoFacts f;
    f.Info.Epicenter = "福島県沖";
    f.Info.MaxShindo = "5弱";
    f.ShindoList = {"5弱", "\t福島県", "\t\t福島市 いわき市", "3", "\t宮城県", "\t\t仙台市青葉区"};
    return f;
}

bool Near(QRgb a, QColor b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Rows [y0, y1) in which column x has the colour.
std::vector<int> RowsWith(const QImage& img, int x, QColor colour, int y0 = 0, int y1 = kDrawHeight)
{
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y)
        if (Near(img.pixel(x, y), colour, 10))
            rows.push_back(y);
    return rows;
}

bool WhiteOutside(const QImage& img, const QRect& area)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!area.contains(x, y) && img.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

} // namespace

TEST(ShindoPanel, FieldsAtTheirPlaces)
{
    const QImage doubled = DrawPanelDoubled(Facts());
    ASSERT_EQ(doubled.size(), QSize(kDrawWidth, kDrawHeight));
    // The title in blue from (15,15).
    bool blueTitle = false;
    for (int y = 15; y < 50 && !blueTitle; ++y)
        for (int x = 15; x < 130 && !blueTitle; ++x)
            blueTitle = Near(doubled.pixel(x, y), Qt::blue);
    EXPECT_TRUE(blueTitle);
    // The green line across, from x = 15 to 559.
    const auto green = RowsWith(doubled, 300, QColor(0, 128, 0), 15, 120);
    ASSERT_FALSE(green.empty());
    EXPECT_TRUE(Near(doubled.pixel(16, green.front()), QColor(0, 128, 0), 10));
    EXPECT_TRUE(Near(doubled.pixel(558, green.front()), QColor(0, 128, 0), 10));
    // The headings' markers at x = 21..27, red for 5弱 and then green for 3, below the line.
    const auto red = RowsWith(doubled, 24, Qt::red);
    const auto green3 = RowsWith(doubled, 24, QColor(34, 177, 76));
    ASSERT_EQ(red.size(), 27u);
    ASSERT_EQ(green3.size(), 27u);
    EXPECT_EQ(red.front(), green.front() + 16 + 16 + 4);
    EXPECT_GT(green3.front(), red.back() + 60); // after the region and the places
    EXPECT_TRUE(Near(doubled.pixel(20, red.front() + 5), Qt::white, 0));
    // Only the credit below the text area.
    const QImage small = DrawPanel(Facts());
    EXPECT_EQ(small.size(), QSize(kPanelWidth, kPanelHeight));
    EXPECT_TRUE(DrawPanel(TShindoFacts{}).isNull());
}

TEST(ShindoPanel, LongTextStaysInsideTheTextArea)
{
    TShindoFacts f = Facts();
    f.Info.Epicenter = QString(200, u'震');
    for (int i = 0; i < 60; ++i)
        f.ShindoList << QString::number(2 + i % 6) << "\t" + QString(100, u'県') << "\t\t" + QString(300, u'市');
    const QImage doubled = DrawPanelDoubled(f);
    // Every mark of the page's text lies within (15,15)-(559,783); below it only the
    // credit at the right.
    EXPECT_TRUE(WhiteOutside(doubled, QRect(QPoint(15, 15), QPoint(kTextRight, kDrawHeight - 1))));
    for (int y = kTextBottom + 1; y < kDrawHeight; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(doubled.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}
