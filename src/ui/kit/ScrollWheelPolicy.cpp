#include "ScrollWheelPolicy.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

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

// The widget of `window` under `position` (in the window's coordinates), as
// Qt picks the widget a wheel over the window goes to.
QWidget* widgetUnder(const QWindow* window, const QPointF& position)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        QWidget* child = top->childAt(position.toPoint());
        return child ? child : top;
    }
    return nullptr;
}

void scrollInstead(QAbstractScrollArea* area, const QWheelEvent& wheel)
{
    QWidget* viewport = area->viewport();
    const QPointF position = viewport->mapFromGlobal(wheel.globalPosition());
    QWheelEvent forwarded(position, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(),
                          wheel.modifiers(), wheel.phase(), wheel.inverted(), wheel.source(), wheel.pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
}

class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* target = nullptr;
        if (watched->isWindowType()) {
            // A wheel from the window system comes to the window first. The
            // widget under the pointer gets it after that, but Qt gives a
            // combo box or spin box there the focus on the way (they take
            // focus from the wheel): the control is decided here, before
            // it has the focus it never had from the person. While a popup
            // is open the wheel is the popup's.
            if (QApplication::activePopupWidget())
                return false;
            target = widgetUnder(static_cast<QWindow*>(watched), wheel->position());
        } else if (watched->isWidgetType()) {
            // One sent to a widget directly (no focus is given on the way).
            target = static_cast<QWidget*>(watched);
        }
        QAbstractScrollArea* area = target ? areaTakingTheWheel(target) : nullptr;
        if (!area)
            return false;
        scrollInstead(area, *wheel);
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
