/*
 * Draws small fixed pictures on transparent ARGB images: the scale legends, an epicentre cross and
 * a play button. A legend pairs a kind, which holds the unit text and the tick labels for a group,
 * with a layout, which places the bar cells, ticks and labels either upright or lying down. Both
 * are drawn over a rounded translucent panel, with the 100 bar cells coloured from
 * ScaleColorTable.
 */
#include "tools/mkgeodata/small_pictures.h"

#include "monitor/scale_palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>
#include <vector>

namespace {
struct TTick {
    int Scale;
    const char* Label;
};

// Position p = scale / 100 on the bar: intensity 10p - 3, acceleration 10^(5p-2) gal,
// velocity 10^(5p-3) cm/s, displacement 10^(5p-4) cm.
struct TLegendKind {
    const char* Unit;
    std::vector<TTick> Ticks;
};

// Group 1 is intensity, and any group above 2 gets the displacement ticks. For example, scale 20
// gives p = 0.2 and 10^(5 × 0.2 − 2) = 0.1 gal, which is group 0's label there.
TLegendKind LegendKind(int group)
{
    switch (group) {
    case 0: return {"gal", {{0, "0.01"}, {20, "0.1"}, {40, "1"}, {60, "10"}, {80, "100"}, {100, "1000"}}};
    case 1: return {"震度", {{0, "-3"}, {30, "0"}, {40, "1"}, {50, "2"}, {60, "3"}, {70, "4"}, {80, "5"}, {90, "6"}, {100, "7"}}};
    case 2: return {"cm/s", {{0, ".001"}, {20, "0.01"}, {40, "0.1"}, {60, "1"}, {80, "10"}, {100, "100"}}};
    default: return {"cm", {{0, ".0001"}, {20, ".001"}, {40, "0.01"}, {60, "0.1"}, {80, "1"}, {100, "10"}}};
    }
}

const QColor kText(0x30, 0x30, 0x30);
const QColor kTick(0x60, 0x60, 0x60);

QFont NumberFont()
{
    // Labels and non-Japanese units use this small condensed face with full hinting.
    QFont f(QStringLiteral("DejaVu Sans Condensed"));
    f.setPixelSize(8);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QImage NewPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

void DrawPanel(QPainter& p, int w, int h)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80, 200), 1));
    p.setBrush(QColor(255, 255, 255, 215));
    // The 0.5 offset puts the 1-pixel pen on pixel centres. Antialiasing is then turned off, so
    // the bar cells and ticks have hard edges.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Where the parts of a legend go. Vertical: bar 10 x 100 with scale 99 at the top (y 20),
// labels to the right. Horizontal: bar 100 x 10 with scale 0 at the left (x 24), labels below.
struct TLegendLayout {
    bool Vertical;
    int W, H;
    // Vertical cell s is row 119 − s, so scale 0 sits at y 119 and scale 99 at y 20. Horizontal
    // cell s is column 24 + s.
    QRect BarCell(int s) const { return Vertical ? QRect(5, 119 - s, 10, 1) : QRect(24 + s, 15, 1, 10); }
    QLine Tick(int s) const { return Vertical ? QLine(15, 120 - s, 17, 120 - s) : QLine(24 + s, 25, 24 + s, 27); }
    // Each label's box is centred on its tick: vertically at 115 − s + 5 = 120 − s, horizontally
    // at 9 + s + 15 = 24 + s.
    QRect Label(int s) const { return Vertical ? QRect(18, 115 - s, W - 19, 10) : QRect(9 + s, 28, 30, 10); }
    int LabelAlign() const { return Qt::AlignVCenter | (Vertical ? Qt::AlignLeft : Qt::AlignHCenter); }
    QRect Unit() const { return Vertical ? QRect(0, 3, W, 14) : QRect(4, 1, W - 8, 13); }
    int UnitAlign() const { return Qt::AlignVCenter | (Vertical ? Qt::AlignHCenter : Qt::AlignLeft); }
};
} // namespace

QImage RenderScaleLegend(int group, bool vertical, const QString& cjkFontFamily)
{
    const TLegendKind kind = LegendKind(group);
    // The panel is 40 × 132 when upright and 132 × 40 when lying down.
    const TLegendLayout layout{vertical, vertical ? 40 : 132, vertical ? 132 : 40};
    QImage img = NewPicture(layout.W, layout.H);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawPanel(p, layout.W, layout.H);
    // Only the intensity unit is Japanese text and needs the CJK family, at 10 pixels; the other
    // units use the number font at 9.
    QFont unitFont = group == 1 ? QFont(cjkFontFamily) : NumberFont();
    unitFont.setPixelSize(group == 1 ? 10 : 9);

    // Each of the 100 scale steps gets one 1-pixel cell.
    for (int s = 0; s < 100; ++s)
        p.fillRect(layout.BarCell(s), QColor::fromRgb(TColorToQRgb(ScaleColorTable[s])));
    p.setFont(unitFont);
    p.setPen(kText);
    p.drawText(layout.Unit(), layout.UnitAlign(), QString::fromUtf8(kind.Unit));
    p.setFont(NumberFont());
    for (std::size_t i = 0; i < kind.Ticks.size(); ++i) {
        const TTick& t = kind.Ticks[i];
        p.setPen(kTick);
        p.drawLine(layout.Tick(t.Scale));
        // Along the short horizontal bar every other decade is labelled, so texts do not meet.
        if (!vertical && group != 1 && i % 2 != 0)
            continue;
        // For group 0 lying down, only ticks 0, 2 and 4 get labels (0.01, 1 and 100), but every
        // tick still gets its line.
        p.setPen(kText);
        p.drawText(layout.Label(t.Scale), layout.LabelAlign(), QString::fromUtf8(t.Label));
    }
    p.end();
    return img;
}

QImage RenderEpicenterMark()
{
    QImage img = NewPicture(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cross;
    cross.moveTo(3.5, 3.5);
    cross.lineTo(12.5, 12.5);
    cross.moveTo(12.5, 3.5);
    cross.lineTo(3.5, 12.5);
    // The wide white stroke under the red one leaves a halo around the cross. The endpoints at 3.5
    // and 12.5 fall on pixel centres.
    p.strokePath(cross, QPen(Qt::white, 5.0, Qt::SolidLine, Qt::RoundCap));
    p.strokePath(cross, QPen(QColor(0xE0, 0x10, 0x10), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.end();
    return img;
}

QImage RenderPlayIcon()
{
    QImage img = NewPicture(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x90, 0x00, 0x00), 1.0));
    p.setBrush(QColor(0xE0, 0x18, 0x18));
    // The circle starts at 0.5 and spans 15, so its 1-pixel outline fits inside the 16 × 16
    // picture.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QPainterPath triangle;
    triangle.moveTo(6, 4.5);
    triangle.lineTo(12, 8);
    triangle.lineTo(6, 11.5);
    triangle.closeSubpath();
    p.fillPath(triangle, Qt::white);
    p.end();
    return img;
}
