#pragma once

#include <QString>

namespace corvallet {

// Replaces what the clipboard holds with `text`, as plain text.
void copyPlainText(const QString& text);
// Opens `text` with the desktop's handler for its scheme (a web address in
// the default browser); a text that is not a URL does nothing.
void openURLString(const QString& text);

}  // namespace corvallet
