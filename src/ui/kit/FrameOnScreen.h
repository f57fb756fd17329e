#pragma once

class QWidget;

namespace corvallet {

// Keeps a top-level window's frame (the window manager's title bar and
// borders with it) inside the free area of its screen: once it is shown and
// whenever it is moved or resized, a frame that reaches past that area is
// made smaller (never below the window's least size) and moved back into it.
// Before the window manager has framed it, room is left for a title bar.
// Main thread.
namespace FrameOnScreen {

void keep(QWidget& window);
// As keep(), and each time the window shows it is first centred on the
// frame of `over`'s window (a sheet on the window it belongs to), until the
// window manager has framed it.
void keepCentredOn(QWidget& window, QWidget& over);

}  // namespace FrameOnScreen

}  // namespace corvallet
