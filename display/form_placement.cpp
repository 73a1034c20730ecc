/*
 * Each function computes a new top-left from rectangles and a TFormPos describing the monitors;
 * none of them moves a window. Side-window placement goes through MonitorOf, which yields none for
 * a frame on no monitor, and RightAligned, which keeps the frame's y and puts its right edge, at
 * the new width, on the monitor's right edge.
 */
#include "display/form_placement.h"

namespace {

// The monitor the frame is on; none when it is on none.
std::optional<QRect> MonitorOf(const TFormPos& screens, const QRect& frame)
{
    const int index = screens.CurrentMonitor(frame);
    if (index < 0)
        return std::nullopt;
    return screens.GetMonitorItem(index);
}

QPoint RightAligned(const QRect& monitor, const QRect& frame, int width)
{
    // Example: a monitor at x 0 that is 1920 wide and a new width of 400 give x 1520.
    return QPoint(monitor.x() + monitor.width() - width, frame.y());
}

} // namespace

QPoint SnapPosition(const TFormPos& screens, const QRect& frame, int buffer)
{
    // Only a copy takes the buffer, so the caller's TFormPos keeps its own snap setting.
    TFormPos snapping = screens;
    snapping.SetSnapBuffer(buffer);
    int x = frame.x(), y = frame.y();
    snapping.SnapScreen(frame, x, y);
    return QPoint(x, y);
}

std::optional<QPoint> SideWindowOpenPosition(const TFormPos& screens, const QRect& frame, int newWidth)
{
    const std::optional<QRect> monitor = MonitorOf(screens, frame);
    // The result is none when the wider frame still fits, that is, when frame.x plus newWidth is
    // at or before the monitor's right edge.
    if (!monitor || frame.x() + newWidth <= monitor->x() + monitor->width())
        return std::nullopt;
    return RightAligned(*monitor, frame, newWidth);
}

std::optional<QPoint> SideWindowClosePosition(const TFormPos& screens, const QRect& frame, int newWidth)
{
    const std::optional<QRect> monitor = MonitorOf(screens, frame);
    if (!monitor)
        return std::nullopt;
    return RightAligned(*monitor, frame, newWidth);
}

QPoint TopRightCorner(const TFormPos& screens, const QRect& frame)
{
    const int index = screens.CurrentMonitor(frame);
    // A frame on no monitor falls back to monitor index 0.
    const QRect monitor = screens.GetMonitorItem(index < 0 ? 0 : index);
    return QPoint(monitor.x() + monitor.width() - frame.width(), monitor.y());
}
