#pragma once

// Where a window of this process stands on the X server (xcb), against
// where the toolkit has it: the toolkit takes a move or a size it asks for
// as made, the window manager makes it later, and a configure it answers
// meanwhile can move the window again. A click aimed from the toolkit's
// geometry lands where it aims only once both agree.

#include "ui/kit/FrameOnScreen.h"

#include <QGuiApplication>
#include <QSizeF>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace corvallet::test {

// The window stands on the X server where the toolkit has it: the window
// manager has answered the last move asked of it. Compared in the server's
// pixels, to a pixel of a scaled display's rounding.
inline bool standsWhereTheToolkitHasIt(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.windowHandle())
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window.winId()), root, 0, 0), nullptr);
    if (!at)
        return false;
    const qreal scale = window.windowHandle()->devicePixelRatio();
    const bool there = std::abs(window.geometry().x() * scale - at->dst_x) <= 1.5
                       && std::abs(window.geometry().y() * scale - at->dst_y) <= 1.5;
    std::free(at);
    return there;
}

// The window's size on the X server, in the toolkit's pixels (none when
// the server does not answer).
inline std::optional<QSizeF> sizeOnTheServer(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.windowHandle())
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window.winId())), nullptr);
    if (!geometry)
        return std::nullopt;
    const qreal scale = window.windowHandle()->devicePixelRatio();
    const QSizeF size(geometry->width / scale, geometry->height / scale);
    std::free(geometry);
    return size;
}

// The window is on the X server at the size the toolkit lays it out at, to
// a pixel of a scaled display's rounding.
inline bool sizedAsTheToolkitHasIt(QWidget& window)
{
    const std::optional<QSizeF> server = sizeOnTheServer(window);
    return server && std::abs(server->width() - window.width()) <= 1.0
           && std::abs(server->height() - window.height()) <= 1.0;
}

// The window shows framed by the window manager (a popup, which no manager
// frames, once shown), no longer being placed by its keeper, and stands and
// is sized on the X server as the toolkit has it: what is drawn at a point of
// it is at that point on the screen.
inline bool settledOnTheServer(QWidget& window)
{
    const bool framed = window.windowType() == Qt::Popup || window.windowType() == Qt::ToolTip
                        || (!window.frameGeometry().isEmpty() && window.frameGeometry() != window.geometry());
    return window.isVisible() && framed && !FrameOnScreen::isPlacing(window) && standsWhereTheToolkitHasIt(window)
           && sizedAsTheToolkitHasIt(window);
}

// The X server hands a click at the middle of `widget` to its window: the
// deepest window of the server's tree under that point is that window (not
// the root, nor a frame the window manager is still drawing back, as while
// openbox animates a window restored from its taskbar).
inline bool takesAClickAtItsMiddle(QWidget& widget)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWidget& window = *widget.window();
    if (!x11 || !x11->connection() || !window.windowHandle() || !window.isVisible())
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // In the server's pixels: the toolkit's from the window's corner on the
    // server, times the display's scale.
    xcb_translate_coordinates_reply_t* corner = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window.winId()), root, 0, 0), nullptr);
    if (!corner)
        return false;
    const qreal scale = window.windowHandle()->devicePixelRatio();
    const QPoint inWindow = widget.mapTo(&window, widget.rect().center());
    const int16_t x = int16_t(corner->dst_x + qRound(inWindow.x() * scale));
    const int16_t y = int16_t(corner->dst_y + qRound(inWindow.y() * scale));
    std::free(corner);
    xcb_window_t deepest = root;
    for (int depth = 0; depth < 32; ++depth) {
        xcb_translate_coordinates_reply_t* down = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, root, deepest, x, y), nullptr);
        if (!down)
            return false;
        const xcb_window_t child = down->child;
        std::free(down);
        if (child == XCB_WINDOW_NONE)
            break;
        deepest = child;
    }
    return deepest == xcb_window_t(window.winId());
}

}  // namespace corvallet::test
