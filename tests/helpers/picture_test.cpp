// Picture helpers on real QImages (GUI test main: fonts need a QGuiApplication).

#include "core/picture.h"

#include <QFontMetrics>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One row: black, pure white, red, grey.
QImage FourPixels()
{
    // RGB32 stores every pixel with alpha 255, so any other alpha read later comes from the helper
    // under test, not from this source.
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    image.setPixel(2, 0, qRgb(255, 0, 0));
    image.setPixel(3, 0, qRgb(128, 128, 128));
    return image;
}

TEST(Picture, AlphaPreparation)
{
    // Each case pairs a helper with the alpha it must give the black, white, red and grey pixels,
    // in that order.
    struct Case {
        const char* name;
        void (*apply)(QImage&);
        int alphas[4];
    };
    const Case cases[] = {
        {"SetAlpha", [](QImage& i) { SetAlpha(i); }, {0, 0, 255, 255}},
        {"SetAlpha2", [](QImage& i) { SetAlpha2(i, 96); }, {0, 96, 96, 96}},
        {"SetAlpha3", [](QImage& i) { SetAlpha3(i); }, {255, 0, 0, 0}},
    };
    const QImage source = FourPixels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so each helper starts from the untouched four pixels and the
        // colour check below can compare against source.
        QImage image = source;
        c.apply(image);
        ASSERT_EQ(image.format(), QImage::Format_ARGB32);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(qAlpha(image.pixel(x, 0)), c.alphas[x]) << x;
            // Masking off the top byte compares RGB only: the helpers may set alpha but must leave
            // the colour as it was.
            EXPECT_EQ(image.pixel(x, 0) & 0xffffff, source.pixel(x, 0) & 0xffffff) << x;
        }
    }
}

TEST(Picture, DrawCircleFillsADisc)
{
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(Qt::black);
    // With centre (10,10) and radius 5, probes at distance 0, exactly 5 on both axes and about 2.8
    // diagonally must turn red. The points at distance 7, 7, about 7.1 for (5,5) and the far
    // corner must stay black.
    drawCircle(QPoint(10, 10), 5, QColor(255, 0, 0), image);
    for (const QPoint p : {QPoint(10, 10), QPoint(10, 5), QPoint(5, 10), QPoint(12, 12)})
        EXPECT_EQ(image.pixel(p), qRgb(255, 0, 0)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(0, 0), QPoint(10, 3), QPoint(10, 17), QPoint(5, 5)})
        EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
}

TEST(Picture, PngSavedAndLoadedBack)
{
    QTemporaryDir dir;
    QImage image = FourPixels();
    SetAlpha(image);
    const QString path = dir.filePath("capture.png");
    // Round trip: the reloaded file, converted back to ARGB32, must equal the image pixel for
    // pixel, alpha included.
    ASSERT_TRUE(SavePngFromBmp(image, path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), image);
    // A directory that does not exist and a null image must both make the save return false.
    EXPECT_FALSE(SavePngFromBmp(image, dir.filePath("missing/capture.png")));
    EXPECT_FALSE(SavePngFromBmp(QImage(), dir.filePath("empty.png")));
}

TEST(Picture, ResourcePng)
{
    QImage image;
    // The resource named marker is expected to be 3x2, with pixel (2,0) pure blue once alpha is
    // masked off.
    ASSERT_TRUE(LoadPngFromResource(image, "marker"));
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(2, 0) & 0xffffff, 0x0000ffu);

    QImage kept(1, 1, QImage::Format_RGB32);
    // A failed load must leave the destination untouched, which its surviving 1x1 size shows.
    EXPECT_FALSE(LoadPngFromResource(kept, "no-such-picture"));
    EXPECT_EQ(kept.size(), QSize(1, 1));
}

TEST(Picture, SmoothTextBlendsTheColourInsideItsBoxOnly)
{
    QImage image(240, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    font.setBold(true);
    DrawTextLargeSmall(image, 20, 10, QStringLiteral("地震検出 M5.0"), font, QColor(255, 0, 0));
    QFont large(font);
    large.setPixelSize(24);
    // Changed pixels may lie only in rows 10 to 10+boxHeight-1, where boxHeight is half the 24 px
    // font's line height rounded up; for example, a height of 33 gives (33+1)/2 = 17.
    const int boxHeight = (QFontMetrics(large).height() + 1) / 2;

    int changed = 0, partial = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == qRgb(255, 255, 255))
                continue;
            ++changed;
            EXPECT_TRUE(x >= 20 && y >= 10 && y < 10 + boxHeight) << x << "," << y;
            EXPECT_EQ(qRed(p), 255); // white blended towards red keeps full red
            // Green equal to blue means each changed pixel is a plain mix of white and red, with
            // no other tint.
            EXPECT_EQ(qGreen(p), qBlue(p));
            if (qGreen(p) > 0)
                ++partial;
        }
    }
    // More than 20 pixels must change, and at least one must be a partial blend rather than solid
    // red.
    EXPECT_GT(changed, 20);
    EXPECT_GT(partial, 0); // anti-aliased edges

    // On an 8-bit indexed image the call must leave every pixel exactly as it was.
    QImage indexed(10, 10, QImage::Format_Indexed8);
    indexed.setColorCount(1);
    indexed.fill(0);
    const QImage before = indexed;
    DrawTextLargeSmall(indexed, 0, 0, QStringLiteral("x"), font, Qt::red);
    EXPECT_EQ(indexed, before);
}

} // namespace
