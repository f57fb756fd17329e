/*
 * Paints a surface style behind a widget's children and reports clicks on it. Contents margins are
 * recomputed from shadow room and padding whenever either may change. Painting and hit testing
 * share surfaceRect(), so a press on the shadow does not count as a click.
 */
#include "SurfaceWidget.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace corvallet {

SurfaceWidget::SurfaceWidget(const Surface::Style& style, QWidget* parent) : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TranslucentBackground);
    updateMargins();
}

void SurfaceWidget::setSurfaceStyle(const Surface::Style& style)
{
    if (style == m_style)
        return;
    m_style = style;
    updateMargins();
    update();
}

void SurfaceWidget::setPadding(const QMargins& padding)
{
    m_padding = padding;
    updateMargins();
}

QMargins SurfaceWidget::shadowMargins() const
{
    if (!m_style.shadow)
        return {};
    const QMarginsF m = Surface::shadowMargins(*m_style.shadow);
    // Rounded up, because rounding down could cut off a fraction of the shadow room: 14.2 becomes
    // 15.
    return QMargins(static_cast<int>(std::ceil(m.left())), static_cast<int>(std::ceil(m.top())),
                    static_cast<int>(std::ceil(m.right())), static_cast<int>(std::ceil(m.bottom())));
}

QRectF SurfaceWidget::surfaceRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void SurfaceWidget::updateMargins()
{
    setContentsMargins(shadowMargins() + m_padding);
}

bool SurfaceWidget::event(QEvent* event)
{
    // A layout's margins are zeroed the first time one of these events finds it installed;
    // remembering the pointer means margins changed later on the same layout are left alone.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) && layout()
        && layout() != m_adoptedLayout) {
        m_adoptedLayout = layout();
        m_adoptedLayout->setContentsMargins(0, 0, 0, 0);
    }
    return QWidget::event(event);
}

void SurfaceWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Surface::paint(painter, surfaceRect(), m_style);
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release, both on the shape; dragging off before
    // releasing cancels it.
    m_pressed = event->button() == Qt::LeftButton && surfaceRect().contains(event->position());
    QWidget::mousePressEvent(event);
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = surfaceRect().contains(event->position());
    if (m_pressed && inside && event->button() == Qt::LeftButton)
        emit clicked();
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace corvallet
