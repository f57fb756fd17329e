#pragma once

#include <QEvent>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <initializer_list>
#include <optional>

class QAbstractButton;
class QPushButton;
class QWidget;

namespace corvallet {

// Keeps a top-level window's frame (the window manager's title bar and
// borders with it) inside the free area of its screen: once it is shown and
// whenever it is moved or resized, a frame that reaches past that area is
// made smaller (never below the window's least size) and moved back into it.
// Before the window manager has framed it, room is left for the most its
// frames took around another window (for a title bar when it framed none).
// The frame is read as soon as the window manager sets it (under X its
// _NET_FRAME_EXTENTS property, followed by a native event filter): the
// widget's own frame geometry is brought up to it at once, so every reader
// of the window's frame (the keepers, the windows' saved places) agrees.
// A window has one keeper: a later call changes how it places the window.
// Main thread.
namespace FrameOnScreen {

void keep(QWidget& window);
// As keep(), and each time the window shows it is first centred on the
// frame of `over`'s window (a sheet on the window it belongs to), until the
// window manager has framed it.
void keepCentredOn(QWidget& window, QWidget& over);
// As keep(), and the first time the window shows it is placed, whatever the
// window manager would do: its frame's top left at `frameTopLeft` (where it
// stood when last closed) when given, else centred on the frame of `over`'s
// window (the window it was opened from), else on the screen's free area.
void keepOpeningAt(QWidget& window, QWidget* over, std::optional<QPoint> frameTopLeft);

// True while the window's keeper still looks for its frame to place it or
// has a placement to make: the window stands where it opens once false.
bool isPlacing(const QWidget& window);

// The margins the window manager's frame adds around the window: as framed
// now, else as last seen framed (the toolkit reads no frame for a while
// after some moves of a framed window), else (before the window manager
// framed it) the most room its frames took around another window
// (roomMargins) grown by a pixel, else a title bar's room.
QMargins frameMargins(const QWidget& window);

// The room the frame takes around the window: frameMargins(), each side
// as the window manager set it rounded up to the window's pixels (at a
// fractional scale the frame's position reads a pixel short).
QMargins roomMargins(const QWidget& window);

// The window's frame as frameMargins() reads it around the window.
QRect frameGeometry(const QWidget& window);
// Moves the window so that its frame's top left stands at `topLeft`.
void moveFrameTo(QWidget& window, QPoint topLeft);
// Sent to a top-level window once the window manager has changed its frame
// (the window's frameGeometry() reads the new one then).
QEvent::Type frameChangedEvent();

// Once, after the application object is made (later calls do nothing): a
// dialog (a sheet, a guide, a file or message box) that shows without a
// keeper of its own is given one as it shows, centred on the window it
// belongs to each time it shows, else kept on the screen's free area; a
// modal dialog with a text field keeps the keys typed before it has the
// keyboard (KeysBeforeFocus).
void keepEveryDialog();

// Lays the window out as one area scrolling both ways and returns the widget
// inside it, for the window's own layout: where the screen's free area is
// smaller than the window's content, the window gives way to it (as its
// keeper makes it) and the content scrolls inside. Call once, on a window
// with no layout yet.
QWidget& scrollingBody(QWidget& window);

// Puts `part` (the window's buttons) below the scrolling body made by
// scrollingBody, where it stays whole in view as the body scrolls.
void keepBelowBody(QWidget& window, QWidget& part);

// The window's button row, built as every window with a scrolling body has
// it and kept below that body (keepBelowBody): under a rule, `leading` at
// the left (Cancel, Back), then room, then `trailing` and last
// `defaultButton`, the one Return presses while no other button has the
// keyboard.
// The buttons become the row's. Returns the row.
QWidget& keepButtonsBelowBody(QWidget& window, std::initializer_list<QAbstractButton*> leading,
                              std::initializer_list<QAbstractButton*> trailing, QPushButton& defaultButton);

// The largest size of the window whose frame fits the free area of its
// screen (room left for a title bar while it is not framed).
QSize room(const QWidget& window);

}  // namespace FrameOnScreen

}  // namespace corvallet
