#include "ScrollWheelPolicy.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace corvallet {

namespace {

bool isValueControl(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // A scroll bar is the scroll area's own and scrolls as it should.
    return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

// The value control the wheel is aimed at (the widget or one of its parents,
// such as a spin box's field) and the scroll area it lies in; none when the
// control has the focus or lies in no scroll area.
QAbstractScrollArea* areaTakingTheWheel(QWidget* target)
{
    QWidget* control = nullptr;
    for (QWidget* widget = target; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (!control) {
            if (qobject_cast<QAbstractScrollArea*>(widget))
                return nullptr;  // an area of the control's own (a list inside it)
            if (isValueControl(widget))
                control = widget;
            continue;
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            const QWidget* focus = QApplication::focusWidget();
            const bool focused = focus && (focus == control || control->isAncestorOf(focus));
            return focused ? nullptr : area;
        }
    }
    return nullptr;
}

class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        QAbstractScrollArea* area = areaTakingTheWheel(static_cast<QWidget*>(watched));
        if (!area)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                              wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &forwarded);
        return true;
    }
};

}  // namespace

namespace ScrollWheelPolicy {

void install()
{
    static WheelFilter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new WheelFilter(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace ScrollWheelPolicy

}  // namespace corvallet
