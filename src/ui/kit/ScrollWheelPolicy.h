#pragma once

namespace corvallet {

// The mouse wheel over a settings page scrolls the page. Qt's combo boxes,
// spin boxes and sliders take the wheel without focus, so scrolling a long
// page changed whatever value passed under the pointer. A control of those
// kinds inside a scroll area takes the wheel only while it has the keyboard
// focus (a person clicked or tabbed into it); otherwise the wheel goes to the
// scroll area it sits in. One application event filter serves every window.
namespace ScrollWheelPolicy {

// Once, after the application object is made (later calls do nothing).
void install();

}  // namespace ScrollWheelPolicy

}  // namespace corvallet
