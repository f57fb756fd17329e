/*
 * Builds left-button presses and releases and pointer moves at a point in the widget's own
 * coordinates and delivers them before returning.
 */
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace corvallet::test {

// Pointer events delivered straight to a widget, as the window system would.
inline void toolbarMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    // Buttons still down after the event: none after a release, the given one during a press or a
    // drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
        ? Qt::MouseButtons(type == QEvent::MouseMove && button != Qt::NoButton ? button : Qt::NoButton)
        : Qt::MouseButtons(button);
    // Qt reports no causing button for a move, so a dragged button appears only in the held set.
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void toolbarPress(QWidget& widget, QPointF at) { toolbarMouse(widget, QEvent::MouseButtonPress, at); }
inline void toolbarRelease(QWidget& widget, QPointF at) { toolbarMouse(widget, QEvent::MouseButtonRelease, at); }
inline void toolbarMove(QWidget& widget, QPointF at, Qt::MouseButton held = Qt::NoButton)
{
    toolbarMouse(widget, QEvent::MouseMove, at, held);
}

}  // namespace corvallet::test
