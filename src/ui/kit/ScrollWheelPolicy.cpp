#include "ScrollWheelPolicy.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace corvallet {

namespace {

// Set on a widget while the focus it holds came from the person.
constexpr char kPersonFocused[] = "corvalletPersonFocused";
constexpr char kTakesWheelValue[] = "corvalletTakesWheelValue";

bool isValueControl(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (widget->property(kTakesWheelValue).toBool())
        return true;
    // A scroll bar is the scroll area's own and scrolls as it should.
    return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

// Where a wheel aimed at `target` goes instead of to it.
enum class Instead { nothing, scroll, drop };
struct Judgement {
    Instead instead = Instead::nothing;
    QAbstractScrollArea* area = nullptr;
};

// The value control the wheel is aimed at (the widget or one of its parents,
// such as a spin box's field) and, when it may not take the wheel, the
// scroll area it lies in (or none: the wheel is dropped).
Judgement judge(QWidget* target)
{
    QWidget* control = nullptr;
    for (QWidget* widget = target; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (!control) {
            if (qobject_cast<QAbstractScrollArea*>(widget))
                return {};  // an area of the control's own (a list inside it), or a page that scrolls
            if (isValueControl(widget)) {
                if (ScrollWheelPolicy::takesTheWheel(widget))
                    return {};
                control = widget;
            }
            continue;
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            return {Instead::scroll, area};
    }
    return control ? Judgement{Instead::drop, nullptr} : Judgement{};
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

// The area scrolls; one that cannot scroll that way any more (at its end,
// or with nothing to scroll) hands the wheel to the area it lies in (a page
// inside a window that scrolls), as a wheel over the page's text goes.
void scrollInstead(QAbstractScrollArea* area, const QWheelEvent& wheel)
{
    while (area) {
        QWidget* viewport = area->viewport();
        const QPointF position = viewport->mapFromGlobal(wheel.globalPosition());
        QWheelEvent forwarded(position, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                              wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(), wheel.source(),
                              wheel.pointingDevice());
        forwarded.ignore();
        QCoreApplication::sendEvent(viewport, &forwarded);
        if (forwarded.isAccepted())
            return;
        QAbstractScrollArea* outer = nullptr;
        for (QWidget* widget = area->isWindow() ? nullptr : area->parentWidget(); widget && !outer;
             widget = widget->isWindow() ? nullptr : widget->parentWidget())
            outer = qobject_cast<QAbstractScrollArea*>(widget);
        area = outer;
    }
}

bool givenByThePerson(Qt::FocusReason reason)
{
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
           || reason == Qt::ShortcutFocusReason;
}

// The focus a window or popup hands back on its return (the widget had it
// before) keeps what it was.
bool handedBack(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            if (watched->isWidgetType()) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (!handedBack(reason)) {
                    const bool person = event->type() == QEvent::FocusIn && givenByThePerson(reason);
                    if (watched->property(kPersonFocused).toBool() != person)
                        watched->setProperty(kPersonFocused, person);
                }
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            // Qt gives the focus a click brings before the press goes out;
            // a click on the widget that has the focus already (the program
            // put it there as its window opened) gives no focus event, but
            // the person picked it up all the same.
            QWidget* focus = QApplication::focusWidget();
            if (focus && watched->isWidgetType()
                && (focus == watched || focus->isAncestorOf(static_cast<QWidget*>(watched)))
                && (focus->focusPolicy() & Qt::ClickFocus) && !focus->property(kPersonFocused).toBool())
                focus->setProperty(kPersonFocused, true);
            return false;
        }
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
            // is open, a wheel outside it is the popup's to take or close
            // on; one over it is judged as any (a mixer's knobs in a
            // popover).
            auto* window = static_cast<QWindow*>(watched);
            if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowHandle() != window)
                return false;
            target = widgetUnder(window, wheel->position());
        } else if (watched->isWidgetType()) {
            // One sent to a widget directly (no focus is given on the way).
            target = static_cast<QWidget*>(watched);
        }
        const Judgement judged = target ? judge(target) : Judgement{};
        switch (judged.instead) {
        case Instead::nothing:
            return false;
        case Instead::scroll:
            scrollInstead(judged.area, *wheel);
            return true;
        case Instead::drop:
            wheel->accept();
            return true;
        }
        return false;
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

void markTakesWheelValue(QWidget* control)
{
    control->setProperty(kTakesWheelValue, true);
}

bool takesTheWheel(const QWidget* control)
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !(focus == control || control->isAncestorOf(focus)))
        return false;
    return focus->property(kPersonFocused).toBool();
}

bool takesTheWheelOver(const QWidget* area)
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !area || !(focus == area || focus->isAncestorOf(area) || area->isAncestorOf(focus)))
        return false;
    return focus->property(kPersonFocused).toBool();
}

}  // namespace ScrollWheelPolicy

}  // namespace corvallet
