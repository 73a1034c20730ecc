/*
 * Draws the intensity panel from TShindoFacts: a title and headline, a rule, then the table lines
 * laid out by their leading tabs, with a credit beneath. DrawPanelDoubled paints on a white
 * kDrawWidth by kDrawHeight image, clipped to the text area. DrawPanel scales that image to
 * kPanelWidth by kPanelHeight with smooth filtering, ignoring the aspect ratio.
 */
#include "loopetta/post/shindo_panel.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace shindo {
namespace {

QFont PanelFont(int pixels, bool bold)
{
    QFont font;
    // The first of these families available on the system is used.
    font.setFamilies({QStringLiteral("メイリオ"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Draws a word-wrapped block from (x, y) inside the text area; its height.
int Block(QPainter& p, int x, int y, const QString& text, const QFont& font, QColor colour)
{
    p.setFont(font);
    p.setPen(colour);
    // Sizes are kept at 1 or more, so a block starting past the right or bottom edge still gets a
    // valid rectangle.
    const QRect area(x, y, std::max(1, kTextRight - x), std::max(1, kTextBottom - y));
    QRect used;
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text, &used);
    // At least one line height is returned, so even empty text advances y.
    return std::max(used.height(), QFontMetrics(font).height());
}

QColor MarkerColour(const QString& heading, bool* found)
{
    static const struct {
        QChar Digit;
        QColor Colour;
    } marks[] = {{u'2', Qt::blue}, {u'3', QColor(34, 177, 76)}, {u'4', QColor(255, 165, 0)},
                 {u'5', Qt::red},  {u'6', QColor(255, 192, 203)}, {u'7', Qt::magenta}};
    // The first of the digits 2..7 (in that order) the heading contains.
    for (const auto& m : marks) {
        // Example: the heading 5強 matches 5. A heading with no digit from 2 to 7, such as 1, gets
        // no marker.
        if (heading.contains(m.Digit)) {
            *found = true;
            return m.Colour;
        }
    }
    *found = false;
    return {};
}

} // namespace

QImage DrawPanelDoubled(const TShindoFacts& facts)
{
    if (facts.ShindoList.isEmpty())
        return {};
    QImage image(kDrawWidth, kDrawHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setBackgroundMode(Qt::TransparentMode);
    // Nothing drawn from the page's text leaves the text area.
    p.setClipRect(QRect(QPoint(15, 15), QPoint(kTextRight, kTextBottom)));

    const QFont titleFont = PanelFont(26, true);
    const QString title = QStringLiteral("震度情報");
    int y = 15;
    const int titleHeight = Block(p, 15, y, title, titleFont, Qt::blue);
    // The headline starts 48 pixels right of the title's measured width.
    const int headX = 15 + QFontMetrics(titleFont).horizontalAdvance(title) + 48;
    const int headHeight = Block(p, headX, y + 4,
                                 facts.Info.Epicenter + QStringLiteral("   最大震度: ") + facts.Info.MaxShindo,
                                 PanelFont(22, false), Qt::black);
    // y moves to whichever of the two blocks ends lower.
    y = std::max(y + titleHeight, y + 4 + headHeight);
    p.setPen(QPen(QColor(0, 128, 0), 1));
    p.drawLine(15, y, kTextRight, y);
    y += 16;

    for (const QString& line : facts.ShindoList) {
        // Once the text area is full, the remaining lines are dropped.
        if (y >= kTextBottom)
            break;
        // The two-tab test must come first, since a places line also starts with one tab.
        if (line.startsWith(QStringLiteral("\t\t"))) {
            y += Block(p, 95, y, line.mid(2), PanelFont(22, false), Qt::black);
        } else if (line.startsWith(u'\t')) {
            y += Block(p, 63, y, line.mid(1), PanelFont(24, true), Qt::black);
        } else {
            y += 16;
            if (y >= kTextBottom)
                break;
            bool marked = false;
            const QColor colour = MarkerColour(line, &marked);
            if (marked)
                p.fillRect(QRect(QPoint(21, y + 4), QPoint(27, y + 30)), colour);
            y += Block(p, 31, y, QStringLiteral("震度 ") + line, PanelFont(26, true), Qt::black);
        }
    }
    // The credit of the data, below the text area.
    p.setClipping(false);
    p.setFont(PanelFont(16, false));
    p.setPen(Qt::darkGray);
    p.drawText(QRect(15, kTextBottom, kTextRight - 15, kDrawHeight - kTextBottom), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("出典: 気象庁"));
    // end() finishes painting before the image is returned.
    p.end();
    return image;
}

QImage DrawPanel(const TShindoFacts& facts)
{
    const QImage doubled = DrawPanelDoubled(facts);
    if (doubled.isNull())
        return {};
    return doubled.scaled(kPanelWidth, kPanelHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace shindo
