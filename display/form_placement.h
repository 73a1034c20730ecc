#pragma once
// Where the main display goes, on rectangles only (TFormPos knows the monitors): snapped to
// the edges of its monitor's work area, moved left to make room for the side window and back,
// and to its monitor's top right corner in self-placement mode. Every rectangle is the
// window's outer frame; every answer is the frame's new top-left.

#include "core/form_pos.h"

#include <QPoint>
#include <QRect>
#include <optional>

// The frame snapped to the work area's edges when they are within buffer pixels.
QPoint SnapPosition(const TFormPos& screens, const QRect& frame, int buffer);

// Opening the side window makes the frame newWidth wide: when its right edge would then lie
// beyond the right edge of its monitor, the position that puts it at that edge; none
// otherwise (and for a frame on no monitor).
std::optional<QPoint> SideWindowOpenPosition(const TFormPos& screens, const QRect& frame, int newWidth);
// Closing it again (after such a move): the position that keeps the right edge of the frame,
// now newWidth wide, at the right edge of its monitor.
std::optional<QPoint> SideWindowClosePosition(const TFormPos& screens, const QRect& frame, int newWidth);

// Self-placement: the top right corner of the frame's monitor (the primary one for a frame
// on none).
QPoint TopRightCorner(const TFormPos& screens, const QRect& frame);
