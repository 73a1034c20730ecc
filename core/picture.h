#pragma once
// Picture helpers on QImage: PNG files and resources, alpha preparation of small pictures
// before they are blended, filled discs and smoothed small text.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

// Saves as PNG; false on failure (logged "SavePngFromBmp").
bool SavePngFromBmp(const QImage& bitmap, const QString& path);
// Loads the program's PNG resource ":/png/<name>.png"; false when there is none.
bool LoadPngFromResource(QImage& bitmap, const QString& name);

// Each converts the picture to 32-bit ARGB (not premultiplied) and sets every alpha:
// SetAlpha: black and pure white transparent, all others opaque.
void SetAlpha(QImage& bitmap);
// SetAlpha2: black transparent, all others the given alpha.
void SetAlpha2(QImage& bitmap, int alpha);
// SetAlpha3: black opaque, all others transparent.
void SetAlpha3(QImage& bitmap);

// A filled disc with outline and fill in colour (not anti-aliased).
void drawCircle(QPoint centre, int radius, const QColor& colour, QImage& bitmap);

// Anti-aliased small text: the text is drawn white on black at twice the font's size,
// reduced to half by averaging 2 x 2 blocks, and the coverage blends colour into the
// target with the top-left at (x, y). The target keeps its format and alpha.
void DrawTextLargeSmall(QImage& bitmap, int x, int y, const QString& text, const QFont& font, const QColor& colour);
