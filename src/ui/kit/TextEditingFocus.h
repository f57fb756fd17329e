#pragma once

class QWidget;

namespace corvallet {

// Whether the focused widget takes typed keys as text (an editable line,
// text, spin box or editable combo box): single-key shortcuts stand aside then.
bool focusTakesTypedText(const QWidget* focus);

}  // namespace corvallet
