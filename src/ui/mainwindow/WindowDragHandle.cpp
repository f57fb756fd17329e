/*
 * Turns left presses into moves run by the window system, and left double clicks into a zoom, a
 * minimise or nothing. Both handlers act on the top-level window rather than on this widget, and
 * pass other buttons on to QWidget.
 */
#include "WindowDragHandle.h"

#include <QMouseEvent>
#include <QWindow>

namespace corvallet {

WindowDragHandle::WindowDragHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowDragHandle"));
    setAttribute(Qt::WA_NoSystemBackground);
    // The first click into an inactive window drags it at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

WindowDragHandle::DoubleClickAction WindowDragHandle::actionFor(const QString& preference)
{
    // Case and surrounding spaces do not count: " minimize " minimises, while an empty or unknown
    // text falls through to Zoom.
    const QString value = preference.trimmed();
    if (value.compare(QLatin1String("Minimize"), Qt::CaseInsensitive) == 0)
        return DoubleClickAction::Minimize;
    if (value.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return DoubleClickAction::None;
    return DoubleClickAction::Zoom;
}

void WindowDragHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The handle is null until the native window exists; such a press is accepted but neither
    // counted nor turned into a move.
    QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (!handle)
        return;
    // Counts attempts: it goes up before the move is requested, whatever the platform answers.
    ++m_dragsStarted;
    // False where the platform cannot move windows (offscreen, some
    // Wayland compositors): the press then simply does nothing.
    handle->startSystemMove();
}

void WindowDragHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    QWidget* top = window();
    if (!top)
        return;
    const DoubleClickAction action = actionFor(m_preference ? m_preference() : QString());
    switch (action) {
    case DoubleClickAction::Minimize:
        top->showMinimized();
        break;
    case DoubleClickAction::None:
        break;
    case DoubleClickAction::Zoom:
        if (top->isMaximized())
            top->showNormal();
        else
            top->showMaximized();
        break;
    }
    // Emitted for None too, with the window left as it was.
    emit doubleClicked(action);
}

}  // namespace corvallet
