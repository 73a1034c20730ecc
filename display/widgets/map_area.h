#pragma once
// The map area of the main display: shows the composer's last finished frame and passes
// the mouse on. It holds no rules and draws nothing itself.

#include <QImage>
#include <QWidget>
#include <functional>

class TMapArea : public QWidget {
public:
    explicit TMapArea(const QImage& frame, QWidget* parent = nullptr);

    std::function<void(QPoint)> Clicked;
    std::function<void(QPoint, bool ctrl)> DoubleClicked;
    std::function<void(QPoint)> Moved;

    QSize sizeHint() const override { return m_frame.size(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    const QImage& m_frame;
};
