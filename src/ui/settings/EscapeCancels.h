#pragma once

// Escape in a settings sheet is its Cancel button's shortcut: the button is
// clicked, and the sheet's owner decides about closing.

class QAbstractButton;
class QKeyEvent;

namespace corvallet {

// True (and the event accepted) when `event` was a plain Escape press and
// `cancel` was clicked for it.
bool clickCancelOnEscape(QKeyEvent* event, QAbstractButton* cancel);

}  // namespace corvallet
