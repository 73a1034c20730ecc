#pragma once
// The intensity panel: the facts of an earthquake and its intensity table drawn as a
// 288 x 400 picture (drawn at twice that size, then scaled down smoothly), without any
// window. The animation maker puts it at the right of every frame.

#include "loopetta/post/shindo_page.h"

#include <QImage>

namespace shindo {

inline constexpr int kPanelWidth = 288, kPanelHeight = 400;
// The doubled drawing: text area (31,15)-(559,783).
inline constexpr int kDrawWidth = 576, kDrawHeight = 800, kTextRight = 559, kTextBottom = 783;

// The 288 x 400 picture; null when the intensity table is empty.
QImage DrawPanel(const TShindoFacts& facts);
// The doubled picture before scaling (for tests of the positions).
QImage DrawPanelDoubled(const TShindoFacts& facts);

} // namespace shindo
