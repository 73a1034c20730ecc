/*
 * Paints the estimated-intensity list, its gauge, and parts of the list copied into another image,
 * all from a model into QImages. Each row is a name, a scale cell and a state cell. The scale cell
 * paints into its own image and is then copied in whole. The cell painters log and swallow
 * exceptions, so one failing row does not stop the rest. The scale bar and the two markers are
 * built once and shared.
 */
#include "analysis/est_shindo_painter.h"

#include "core/log.h"
#include "monitor/scale_palette.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>
#include <exception>

using namespace estlayout;

namespace {

QFont ListFont(int pixelHeight)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(pixelHeight);
    return font;
}

// The scale value as intensity text with one decimal.
QString IntensityText(int scale) { return QString::asprintf("%1.1f", ScaleToIntensity(scale)); }

QImage MakeMarker(bool grey)
{
    QImage img(5, 5, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(grey ? QColor(0x90, 0x90, 0x90) : QColor(Qt::black));
    // A downward triangle 5 pixels wide with its tip at column 2. A marker drawn at x therefore
    // points at column x + 2, which is the bar column for scale x.
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(4, 0), QPoint(2, 4)}));
    return img;
}

} // namespace

const QImage& EstScaleBitmap()
{
    // Built on first use. Column x gets the colour of scale x, so drawing columns 0..s shows the
    // bar up to scale s.
    static const QImage bar = [] {
        QImage img(100, 8, QImage::Format_RGB32);
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 8; ++y)
                img.setPixel(x, y, TScalePalette::GetColor(x));
        return img;
    }();
    return bar;
}

const QImage& EstMarker(bool grey)
{
    static const QImage greyMarker = MakeMarker(true);
    static const QImage blackMarker = MakeMarker(false);
    return grey ? greyMarker : blackMarker;
}

void DrawShindoCell(QPainter& p, const QRect& cell, const TPrefRec& row)
{
    try {
        QImage img(cell.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter c(&img);
            c.setFont(ListFont(10));
            c.setPen(Qt::black);
            const int textY = cell.height() - 4;
            // Numbers appear only for scales 30 to 99: the observed maximum at x 108 and the
            // estimate at x 130.
            if (row.MaxRealShindo >= 30 && row.MaxRealShindo <= 99)
                c.drawText(108, textY, IntensityText(row.MaxRealShindo));
            if (row.EstShindo >= 30 && row.EstShindo <= 99)
                c.drawText(130, textY, IntensityText(row.EstShindo));
            // A grey track over columns 2..101, one column for each scale 0..99. The dividers at
            // 32, 52, 72 and 92 fall on scales 30, 50, 70 and 90.
            c.fillRect(QRect(QPoint(2, 6), QPoint(101, 13)), QColor(0xE4, 0xE4, 0xE4));
            for (int x : {32, 52, 72, 92})
                c.fillRect(QRect(x, 6, 1, 8), QColor(0x80, 0x80, 0x80));
            // Copies bar columns 0..EstShindo. Example: 45 fills 46 columns, from x 2 to x 47.
            if (row.EstShindo >= 1 && row.EstShindo <= 99)
                c.drawImage(QPoint(2, 6), EstScaleBitmap(), QRect(0, 0, row.EstShindo + 1, 8));
            // The grey marker shows the current reading and the black marker the maximum. The
            // black one is drawn last, so it lies on top when the two coincide.
            if (row.RealShindo >= 1 && row.RealShindo <= 99)
                c.drawImage(QPoint(row.RealShindo, 2), EstMarker(true));
            if (row.MaxRealShindo >= 1 && row.MaxRealShindo <= 99)
                c.drawImage(QPoint(row.MaxRealShindo, 2), EstMarker(false));
        }
        p.drawImage(cell.topLeft(), img);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.DrawShindoCol"), QString::fromLocal8Bit(e.what()));
    }
}

void DrawStateCell(QPainter& p, const QRect& cell, const QString& text)
{
    try {
        p.fillRect(cell, Qt::white);
        if (text.isEmpty())
            return;
        p.setFont(ListFont(11));
        p.setPen(text == u"到達" ? QColor(0xC0, 0, 0) : QColor(Qt::black));
        p.drawText(cell.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.DrawStateCol"), QString::fromLocal8Bit(e.what()));
    }
}

QImage RenderEstShindoList(const TEstShindoModel& model, TDateTime now, bool countDown, bool withHeader)
{
    const TPrefList& rows = model.Rows();
    const int top = withHeader ? HeaderHeight : 0;
    // One strip of RowHeight per row, in model order, under an optional header.
    QImage img(Width, top + RowHeight * int(rows.size()), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    if (withHeader) {
        p.fillRect(QRect(0, 0, Width, HeaderHeight), QColor(0xF0, 0xF0, 0xF0));
        p.setPen(QColor(0xA0, 0xA0, 0xA0));
        p.drawLine(0, HeaderHeight - 1, Width, HeaderHeight - 1);
        p.drawLine(NameWidth - 1, 0, NameWidth - 1, HeaderHeight - 1);
        p.drawLine(NameWidth + ScaleWidth - 1, 0, NameWidth + ScaleWidth - 1, HeaderHeight - 1);
        p.setPen(Qt::black);
        p.setFont(ListFont(11));
        p.drawText(QRect(4, 0, NameWidth - 4, HeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("都道府県"));
        p.drawText(QRect(NameWidth + 4, 0, ScaleWidth - 4, HeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("予想震度"));
        p.drawText(QRect(NameWidth + ScaleWidth, 0, StateWidth - 3, HeaderHeight), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("状態"));
    }
    p.setFont(ListFont(11));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = top + RowHeight * int(i);
        p.setPen(Qt::black);
        // Set again for each row because DrawStateCell changes the shared painter's font and pen.
        p.setFont(ListFont(11));
        p.drawText(QRect(4, y, NameWidth - 4, RowHeight), Qt::AlignVCenter | Qt::AlignLeft, rows[i].Name);
        DrawShindoCell(p, QRect(NameWidth, y, ScaleWidth, RowHeight), rows[i]);
        DrawStateCell(p, QRect(NameWidth + ScaleWidth, y, StateWidth, RowHeight), TEstShindoModel::StateText(rows[i], now, countDown));
    }
    return img;
}

QImage RenderGauge(std::optional<double> q)
{
    QImage img(GaugeWidth, GaugePanelHeight, QImage::Format_RGB32);
    img.fill(QColor(0xF0, 0xF0, 0xF0));
    // With no value, only the blank panel is returned.
    if (!q)
        return img;
    QPainter p(&img);
    p.setFont(ListFont(10));
    p.setPen(Qt::black);
    p.drawText(QRect(2, 1, 33, GaugePanelHeight - 1), Qt::AlignLeft | Qt::AlignTop, QString::number(GaugePercent(*q)) + u'%');
    // Two 50-pixel halves: x 35..84 for Q up to 1, and x 85..134 for the part above 1.
    p.fillRect(QRect(QPoint(35, 3), QPoint(84, 12)), QColor(0x80, 0x80, 0x80));
    p.fillRect(QRect(QPoint(85, 3), QPoint(134, 12)), QColor(0xA0, 0xA0, 0xA0));
    // Example: Q 0.6 gives h 30 and blue up to x 64. Q 1.5 gives h 75, full blue and red up to x
    // 109. However large Q is, the red stops at x 134.
    const int h = ::GaugeHeight(*q);
    if (h > 50) {
        p.fillRect(QRect(QPoint(35, 3), QPoint(84, 12)), Qt::blue);
        p.fillRect(QRect(QPoint(85, 3), QPoint(std::min(h + 35, 135) - 1, 12)), Qt::red);
    } else if (h > 0) {
        p.fillRect(QRect(QPoint(35, 3), QPoint(h + 35 - 1, 12)), Qt::blue);
    }
    return img;
}

void CopyListPart(const QImage& rowsPicture, QImage& target, const QRect& rect)
{
    try {
        if (target.isNull() || rect.isEmpty())
            return;
        QPainter p(&target);
        const int h = std::min(rect.height(), rowsPicture.height());
        p.fillRect(rect, Qt::white);
        // Source columns 4..53 fill the first 50 pixels. Any wider target takes the source from
        // column 72 onward, so source columns 54..71 are left out.
        p.drawImage(QPoint(rect.x(), rect.y()), rowsPicture, QRect(4, 0, std::min(50, rect.width()), h));
        if (rect.width() > 50)
            p.drawImage(QPoint(rect.x() + 50, rect.y()), rowsPicture, QRect(72, 0, std::min(148, rect.width() - 50), h));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.CopyBitmap"), QString::fromLocal8Bit(e.what()));
    }
}
