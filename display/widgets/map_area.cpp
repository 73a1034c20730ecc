/*
 * Shows a fixed image frame at its own size and passes left clicks, double clicks (with the Ctrl
 * state) and moves, as widget-local points, to optional callbacks; a callback that is not set is
 * skipped.
 */
#include "display/widgets/map_area.h"

#include <QMouseEvent>
#include <QPainter>

TMapArea::TMapArea(const QImage& frame, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    // The frame fills the whole widget, which has the frame's size, so no background is painted
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFixedSize(frame.size());
}

void TMapArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_frame);
}

void TMapArea::mousePressEvent(QMouseEvent* e)
{
    if (Clicked && e->button() == Qt::LeftButton)
        Clicked(e->position().toPoint());
}

void TMapArea::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (DoubleClicked)
        DoubleClicked(e->position().toPoint(), e->modifiers() & Qt::ControlModifier);
}

void TMapArea::mouseMoveEvent(QMouseEvent* e)
{
    if (Moved)
        Moved(e->position().toPoint());
}
