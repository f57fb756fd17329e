#include "ui/kit/TouchTarget.h"

#include <QMouseEvent>
#include <QTabletEvent>

namespace corvallet {

TouchTarget::TouchTarget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TouchTarget::mousePressEvent(QMouseEvent* event)
{
    if (onTouch)
        onTouch(QStringLiteral("mouseDown type %1 source %2 at %3,%4")
                    .arg(int(event->type()))
                    .arg(int(event->source()))
                    .arg(event->position().x())
                    .arg(event->position().y()));
    event->accept();
    if (onPress)
        onPress();
}

void TouchTarget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (onRelease)
        onRelease();
}

void TouchTarget::tabletEvent(QTabletEvent* event)
{
    if (event->type() != QEvent::TabletPress) {
        event->ignore();
        return;
    }
    if (onTouch)
        onTouch(QStringLiteral("tabletPoint received"));
    event->accept();
    if (onPress)
        onPress();
}

}  // namespace corvallet
