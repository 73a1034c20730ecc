#pragma once
// Fonts of the main display's pictures. Every caption is drawn in Noto Sans CJK (the texts are
// Japanese); sizes are pixel heights, as the layouts are measured in pixels.

#include <QFont>

inline QFont DisplayFont(int pixelHeight, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}
