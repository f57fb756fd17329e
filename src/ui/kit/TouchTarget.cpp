#include "ui/kit/TouchTarget.h"

#include "log/AppLog.h"

#include <QGraphicsProxyWidget>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

namespace corvallet {

namespace {

int deviceType(const QEvent* event)
{
    const auto* pointer = static_cast<const QPointerEvent*>(event);
    return pointer->pointingDevice() ? int(pointer->pointingDevice()->type()) : 0;
}

}  // namespace

TouchTarget::TouchTarget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Touches and pens are taken as themselves: accepted here, they never
    // arrive a second time as the mouse events Qt would make of them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::NoFocus);
}

QString TouchTarget::pressLine(const QString& kind, int type, int subtype, const QPointF& inWindow)
{
    return QStringLiteral("%1 type=%2 subtype=%3 at %4,%5")
        .arg(kind)
        .arg(type)
        .arg(subtype)
        .arg(qint64(inWindow.x()))
        .arg(qint64(inWindow.y()));
}

void TouchTarget::press(const QString& kind, const QEvent* event, const QPointF& inWindow)
{
    applog::info(QStringLiteral("rack.touch"), pressLine(kind, int(event->type()), deviceType(event), inWindow));
    emit pressed();
}

bool TouchTarget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        event->accept();
        QPointF inWindow;
        if (!touch->points().isEmpty()) {
            const QEventPoint& point = touch->points().first();
            // Inside a graphics view the view hands a touch on with its
            // place in this window as the point's scene position.
            inWindow = window()->graphicsProxyWidget() ? point.scenePosition() : mapTo(window(), point.position());
        }
        press(QStringLiteral("touchBegin"), event, inWindow);
        return true;
    }
    case QEvent::TouchUpdate:
        event->accept();
        return true;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        event->accept();
        emit released();
        return true;
    default:
        return QWidget::event(event);
    }
}

void TouchTarget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    press(QStringLiteral("mouseDown"), event, mapTo(window(), event->position()));
}

void TouchTarget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    emit released();
}

void TouchTarget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a quick double tap is a press like the first.
    mousePressEvent(event);
}

void TouchTarget::tabletEvent(QTabletEvent* event)
{
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress:
        press(QStringLiteral("tabletPress"), event, mapTo(window(), event->position()));
        break;
    case QEvent::TabletRelease:
        emit released();
        break;
    default:
        // A pen moving or hovering neither presses nor releases.
        break;
    }
}

}  // namespace corvallet
