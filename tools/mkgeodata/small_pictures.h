#pragma once
// The small display pictures: colour-scale legends, the epicentre mark and the play icon.

#include <QImage>
#include <QString>

// Legend of image-kind group `group` (0 acceleration, 1 real-time intensity, 2 velocity and
// response, 3 displacement): 40 x 132 (vertical) or 132 x 40 (horizontal), with alpha.
QImage RenderScaleLegend(int group, bool vertical, const QString& cjkFontFamily);
QImage RenderEpicenterMark(); // 16 x 16: red cross with a white rim
QImage RenderPlayIcon();      // 16 x 16: red disc with a white play triangle
