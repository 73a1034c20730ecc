/*
 * Draws a banner image: a coloured tab holding the title on the left, and a text area beside it
 * that shows one result item at a time. Repaint is the per-tick entry point. It counts ticks in
 * FWaitCount, moves to the next item every 21 ticks, redraws the text area through DrawNow and
 * copies the whole banner onto the target. FWaitCount drives both the pause and the scroll offset,
 * so the item and the offset change only through Repaint.
 */
#include "analysis/marquee.h"

#include "core/log.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <exception>

namespace {

QFont BannerFont(int pixelHeight)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelHeight);
    f.setBold(true);
    return f;
}

} // namespace

TMarquee::TMarquee(QRect square, const QString& title, bool smoothFont) : FTitle(title), FSquare(square)
{
    const QFont font = BannerFont(11);
    // The height is the 11-pixel font's line height plus 8. The width is at least 1, so an empty
    // square still gives a usable image.
    const int height = QFontMetrics(font).height() + 8;
    FBitmap = QImage(std::max(1, square.width()), height, QImage::Format_ARGB32);
    FBitmap.fill(Qt::white);
    QPainter p(&FBitmap);
    p.fillRect(QRect(0, 0, TabWidth, height), QColor(255, 128, 0));
    p.setPen(Qt::white);
    // The smooth variant uses a 12-pixel antialiased font with its baseline 2 px lower than the 4
    // px margin of the plain one.
    if (smoothFont) {
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(BannerFont(12));
        p.drawText(QPoint(4, 2 + QFontMetrics(BannerFont(12)).ascent()), title);
    } else {
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.drawText(QPoint(4, 4 + QFontMetrics(font).ascent()), title);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(59, 7), QPoint(59, 13), QPoint(65, 10)}));
    p.end();
    // Whites out only the area right of the tab, so the tab drawn above survives.
    ClearText();
}

void TMarquee::ClearText()
{
    QPainter p(&FBitmap);
    p.fillRect(QRect(TabWidth, 0, FBitmap.width() - TabWidth, FBitmap.height()), Qt::white);
}

void TMarquee::Repaint(const TKMPrefList& items, QImage& target)
{
    try {
        FRecCount = int(items.size());
        // With no items the target is left untouched, and the item and offset keep their values.
        if (FRecCount == 0)
            return;
        if (++FWaitCount > 20) {
            FWaitCount = 0;
            FCurrentOffset = 0;
            // After the last item it wraps back to the first.
            FCurrentItem = FCurrentItem + 1 >= FRecCount ? 0 : FCurrentItem + 1;
        }
        // The list may have shrunk since the previous tick, so an index past its end restarts at
        // the first item.
        if (FCurrentItem >= FRecCount)
            FCurrentItem = 0;
        DrawNow(items);
        QPainter p(&target);
        p.drawImage(QPoint(0, 0), FBitmap);
    } catch (const std::exception& e) {
        LogError(QStringLiteral(" TMarquee.Repaint"), QString::fromLocal8Bit(e.what()));
    }
}

void TMarquee::DrawNow(const TKMPrefList& items)
{
    try {
        // Ticks 18, 19 and 20 give offsets 1, 2 and 3, moving the text 30, 60 and 90 px left; at
        // the reset the offset is 0 again.
        FCurrentOffset = std::max(0, FWaitCount - 17);
        ClearText();
        // The count is taken on the first scrolling tick, so the last-item test below uses the
        // count as it was when scrolling began.
        if (FCurrentOffset == 1)
            FSavedCount = FRecCount;
        // Scrolling past the last item noted: the banner stays as it is.
        if (FCurrentOffset > 0 && FCurrentItem + 1 == FSavedCount)
            return;
        QPainter p(&FBitmap);
        const QFont font = BannerFont(11);
        p.setFont(font);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        // The clip keeps scrolled text off the tab and 4 px clear of the right edge.
        p.setClipRect(QRect(FTextStartPos, 0, FBitmap.width() - 4 - FTextStartPos, FBitmap.height()));
        const QFontMetrics fm(font);
        const int y = 4 + fm.ascent();
        const int x = FTextStartPos - 30 * FCurrentOffset;
        auto item = [&](const TKMPrefRec& r, int nameX, int textEnd, bool withText) {
            // Active items are drawn in a darker grey than inactive ones; the scale text is
            // right-aligned to end at textEnd.
            p.setPen(r.Active ? QColor(80, 80, 80) : QColor(144, 144, 144));
            p.drawText(QPoint(nameX, y), r.Name);
            if (withText)
                p.drawText(QPoint(textEnd - fm.horizontalAdvance(r.ScaleStr), y), r.ScaleStr);
        };
        // The current item's scale ends 104 px after its name. The next item starts 116 px right
        // so that it slides in, and its scale appears only from offset 2.
        item(items[std::size_t(FCurrentItem)], x, x + 104, true);
        if (FCurrentItem + 1 < FRecCount)
            item(items[std::size_t(FCurrentItem + 1)], x + 116, x + 224, FCurrentOffset >= 2);
    } catch (const std::exception& e) {
        LogError(QStringLiteral(" TMarquee.DrawNow"), QString::fromLocal8Bit(e.what()));
    }
}
