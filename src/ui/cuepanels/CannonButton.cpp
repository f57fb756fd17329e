/*
 * Makes a flat tool button that draws its own icon in the given colour and runs a stored callback
 * when clicked.
 */
#include "ui/cuepanels/CannonButton.h"
#include "ui/kit/PlainToolTip.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvallet {

CannonButton::CannonButton(const QColor& color, const QString& help, std::function<void()> action, QWidget* parent)
    : QToolButton(parent)
    , m_color(color)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(help));
    setAccessibleName(help);
    setIcon(icon(color));
    setIconSize(QSize(18, 18));
    // The connection owns the callback, and an empty one makes the click do nothing.
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// The cannon artwork: a barrel on a wheel, one colour.
QIcon CannonButton::icon(const QColor& color)
{
    QPixmap pixmap(36, 36);
    // At ratio 2 the 36 pixels span 18 units, so the drawing below uses coordinates from 0 to 18.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath barrel;
    barrel.addRoundedRect(QRectF(-1, -2.6, 12, 5.2), 2.2, 2.2);
    // The tilt is for the barrel alone; the wheel and base are drawn after the restore, upright.
    p.save();
    p.translate(5, 11);
    p.rotate(-25);
    p.drawPath(barrel);
    p.restore();
    p.drawEllipse(QPointF(6, 13), 3.6, 3.6);
    p.drawRect(QRectF(2, 15.5, 10, 1.5));
    return QIcon(pixmap);
}

}  // namespace corvallet
