/*
 * Image helpers on QImage: PNG saving and resource loading, three per-pixel alpha rules built on
 * SetAlphaBy, a filled circle, and text drawn at double size, then reduced by 2×2 averaging onto
 * the target to smooth its edges. Saving, circle drawing and text drawing report failures through
 * LogError.
 */
#include "core/picture.h"

#include "core/log.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

// Converts to ARGB32 and gives each pixel the alpha that alphaOf(rgb) chooses.
template <typename AlphaOf>
void SetAlphaBy(QImage& bitmap, AlphaOf alphaOf)
{
    // After conversion each scan line is an array of QRgb words, which the loop below rewrites in
    // place.
    if (bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            // Only RGB is compared, so a black pixel matches kBlack whatever its previous alpha.
            const QRgb rgb = line[x] & 0x00ffffff;
            line[x] = rgb | (QRgb(alphaOf(rgb)) << 24);
        }
    }
}

constexpr QRgb kBlack = 0x000000;
constexpr QRgb kWhite = 0xffffff;

} // namespace

bool SavePngFromBmp(const QImage& bitmap, const QString& path)
{
    if (bitmap.isNull() || !bitmap.save(path, "PNG")) {
        LogError(QStringLiteral("SavePngFromBmp"), QStringLiteral("cannot save \"") + path + QLatin1Char('"'));
        return false;
    }
    return true;
}

bool LoadPngFromResource(QImage& bitmap, const QString& name)
{
    const QString path = QStringLiteral(":/png/") + name + QStringLiteral(".png");
    // A missing or undecodable resource gives false and leaves bitmap unchanged.
    if (!QFile::exists(path))
        return false;
    QImage image(path, "PNG");
    if (image.isNull())
        return false;
    bitmap = image;
    return true;
}

void SetAlpha(QImage& bitmap)
{
    SetAlphaBy(bitmap, [](QRgb rgb) { return rgb == kBlack || rgb == kWhite ? 0 : 255; });
}

// 300 is clamped to 255 and -5 to 0; black becomes transparent and every other colour gets a.
void SetAlpha2(QImage& bitmap, int alpha)
{
    const int a = std::clamp(alpha, 0, 255);
    SetAlphaBy(bitmap, [a](QRgb rgb) { return rgb == kBlack ? 0 : a; });
}

void SetAlpha3(QImage& bitmap)
{
    // The reverse of SetAlpha's rule for black: only black pixels are opaque.
    SetAlphaBy(bitmap, [](QRgb rgb) { return rgb == kBlack ? 255 : 0; });
}

void drawCircle(QPoint centre, int radius, const QColor& colour, QImage& bitmap)
{
    if (bitmap.isNull()) {
        LogError(QStringLiteral("drawCircle"), QStringLiteral("no picture"));
        return;
    }
    QPainter painter(&bitmap);
    painter.setPen(colour);
    painter.setBrush(colour);
    // Radius 5 at (10,10) gives QRect(5,5,10,10).
    painter.drawEllipse(QRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

void DrawTextLargeSmall(QImage& bitmap, int x, int y, const QString& text, const QFont& font, const QColor& colour)
{
    if (bitmap.isNull() || bitmap.depth() < 24) {
        LogError(QStringLiteral("CommonUnit.DrawTextLargeSmall"), QStringLiteral("the target is not a 24- or 32-bit picture"));
        return;
    }
    if (text.isEmpty())
        return;
    QFont large(font);
    // The pixel size is doubled when set; otherwise the point size is doubled.
    if (font.pixelSize() > 0)
        large.setPixelSize(font.pixelSize() * 2);
    else
        large.setPointSizeF(font.pointSizeF() * 2);
    large.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(large);
    // Rounded up to even so each target pixel covers a full 2×2 block: an advance of 37 becomes
    // 38, giving 19 target pixels.
    const int width = (metrics.horizontalAdvance(text) + 1) & ~1;
    const int height = (metrics.height() + 1) & ~1;
    if (width <= 0 || height <= 0)
        return;

    QImage scratch(width, height, QImage::Format_RGB32);
    // White text on black makes the red channel the coverage of each scratch pixel.
    scratch.fill(Qt::black);
    {
        QPainter painter(&scratch);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(large);
        painter.setPen(Qt::white);
        // The baseline sits at the ascent, so the text's top is row 0.
        painter.drawText(0, metrics.ascent(), text);
    }

    const int fr = colour.red(), fg = colour.green(), fb = colour.blue();
    for (int j = 0; j < height / 2; ++j) {
        const int ty = y + j;
        // Rows and columns outside the target are clipped one pixel at a time.
        if (ty < 0 || ty >= bitmap.height())
            continue;
        const auto* top = reinterpret_cast<const QRgb*>(scratch.constScanLine(2 * j));
        const auto* bottom = reinterpret_cast<const QRgb*>(scratch.constScanLine(2 * j + 1));
        for (int i = 0; i < width / 2; ++i) {
            const int tx = x + i;
            if (tx < 0 || tx >= bitmap.width())
                continue;
            // The average of the four red values: two fully covered pixels and two empty ones give
            // 510 / 4 = 127.
            const int c = (qRed(top[2 * i]) + qRed(top[2 * i + 1]) + qRed(bottom[2 * i]) + qRed(bottom[2 * i + 1])) / 4;
            if (c == 0)
                continue;
            const QRgb t = bitmap.pixel(tx, ty);
            // c 255 gives the font colour; c 127 over red 0 with font red 255 gives 255 × 127 /
            // 255 = 127.
            const auto blend = [c](int target, int font) { return (target * (255 - c) + font * c) / 255; };
            // The target's alpha is kept.
            bitmap.setPixel(tx, ty, qRgba(blend(qRed(t), fr), blend(qGreen(t), fg), blend(qBlue(t), fb), qAlpha(t)));
        }
    }
}
