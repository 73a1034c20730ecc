#pragma once
// Fonts of the main display's pictures. Every caption is drawn in Noto Sans CJK (the texts are
// Japanese); sizes are pixel heights, as the layouts are measured in pixels. A caption over the
// map stands on a translucent black box of kCaptionBoxOpacity.

#include <QFont>

inline QFont DisplayFont(int pixelHeight, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

inline constexpr double kCaptionBoxOpacity = 96.0 / 255.0;
