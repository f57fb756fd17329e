#pragma once

namespace corvallet {

// The mouse wheel over a settings page scrolls the page. Qt's combo boxes,
// spin boxes and sliders take the wheel without focus, so scrolling a long
// page changed whatever value passed under the pointer. A control of those
// kinds inside a scroll area takes the wheel only while it has the keyboard
// focus (a person clicked or tabbed into it); otherwise the wheel goes to the
// scroll area it sits in. Qt hands a combo box or spin box the focus on the
// way to it from the window system (they take focus from the wheel), so a
// wheel of the window system is judged as it reaches the window, before that
// step. One application event filter serves every window.
namespace ScrollWheelPolicy {

// Once, after the application object is made (later calls do nothing).
void install();

}  // namespace ScrollWheelPolicy

}  // namespace corvallet
