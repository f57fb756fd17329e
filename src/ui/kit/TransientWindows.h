#pragma once

class QWidget;

namespace corvallet {

// The windows that come and go over the application's own (alerts, sheets,
// file panels): each sits on a window that is on screen, and none ends the
// application by closing. Main thread.
namespace TransientWindows {

// The window a transient window for `requested` sits on: `requested`'s
// window while it is on screen, else the modal window on screen, the active
// window, or the first window with a title bar on screen; none while no
// window shows.
QWidget* parentFor(QWidget* requested);

// Closing `window` never counts as the application's last window closing.
void mark(QWidget& window);

// A window with a title bar: a normal window, dialog or sheet that is not
// frameless (not a popup, tool tip, tool palette or frameless overlay).
bool hasTitleBar(const QWidget& window);

// Whether a top-level window with a title bar, other than `except`, is on
// screen.
bool titledWindowShows(const QWidget* except = nullptr);

}  // namespace TransientWindows

}  // namespace corvallet
