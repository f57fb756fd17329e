#pragma once

namespace corvallet {

// The accessible interface of every scroll area (QScrollArea and the plain
// QAbstractScrollArea; item views and text edits keep Qt's own). Qt's lists
// the area's viewport, the containers of its scroll bars on show and its
// corner widget, and hands a child out by index without checking the index
// against that list: a screen reader asking for the second child after the
// scroll bar went (the area's page rebuilt meanwhile, as a Settings tab is
// each time it is shown) made Qt read past the list's end and the
// application crash. This one lists the same children and answers nothing
// for an index out of range.
namespace ScrollAreaAccessible {

// Once, after the application object is made (later calls do nothing).
void install();

}  // namespace ScrollAreaAccessible

}  // namespace corvallet
