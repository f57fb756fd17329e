#pragma once

class QWidget;

namespace corvallet {

// The mouse wheel never changes a value the person did not pick up. Qt's
// combo boxes, spin boxes, sliders and dials (and the project's own value
// controls that mark themselves with markTakesWheelValue) take the wheel
// without focus, so scrolling a page, or resting a hand on the mouse during
// a take, changed whatever value lay under the pointer. Such a control takes
// the wheel only while it has the focus and got it from the person (a click,
// Tab or a shortcut; not a focus set by the program as a window opens);
// otherwise the wheel scrolls the scroll area the control sits in, and where
// there is none it is dropped. Qt hands a combo box or spin box the focus on
// the way to it from the window system (they take focus from the wheel), so a
// wheel of the window system is judged as it reaches the window, before that
// step. One application event filter serves every window.
namespace ScrollWheelPolicy {

// Once, after the application object is made (later calls do nothing).
void install();

// Marks `control` as one that changes a value from the wheel (its own
// wheelEvent does): the rule above applies to it as to Qt's controls. It
// must take the focus from a click (Qt::ClickFocus or Qt::StrongFocus).
void markTakesWheelValue(QWidget* control);

// Whether the wheel may change `control`'s value now: it, or a widget inside
// it, has the focus the person gave it.
bool takesTheWheel(const QWidget* control);

// Whether a wheel seen by an application monitor (a scrub over the picture
// or a timeline, which watch the wheel before any widget takes it) may act
// on `area` now: the person gave the focus to it or to the widget it lies in
// (a click on it gives that widget the focus).
bool takesTheWheelOver(const QWidget* area);

}  // namespace ScrollWheelPolicy

}  // namespace corvallet
