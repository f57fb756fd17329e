#pragma once

#include "Surface.h"

#include <QWidget>

namespace corvallet {

// A container that paints a Surface behind its children: cards, banners,
// toasts and popover bodies. Its contents margins are the padding plus the
// room its shadow needs, so a layout set on it places the children on the
// shape and the shadow is never clipped. The padding replaces the margins of
// the layout set on it (set the padding, not the layout's margins).
class SurfaceWidget : public QWidget {
    Q_OBJECT

public:
    explicit SurfaceWidget(const Surface::Style& style = Surface::card(), QWidget* parent = nullptr);

    const Surface::Style& surfaceStyle() const { return m_style; }
    void setSurfaceStyle(const Surface::Style& style);

    // Space between the shape's edge and the children.
    QMargins padding() const { return m_padding; }
    void setPadding(const QMargins& padding);

    // The painted shape inside the widget (the widget minus the shadow room).
    QRectF surfaceRect() const;
    QMargins shadowMargins() const;

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateMargins();

    Surface::Style m_style;
    QMargins m_padding{18, 18, 18, 18};
    bool m_pressed = false;
    class QLayout* m_adoptedLayout = nullptr;
};

}  // namespace corvallet
