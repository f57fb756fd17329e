#pragma once

#include <QPalette>

class QApplication;

namespace corvallet {

// The look of the whole application: Fusion with a dark palette (the application
// always uses the dark appearance), Inter as the application font and
// the kit's colours in every palette role.
class Theme {
public:
    // Installs the style, palette and font on `app`, registering the fonts first.
    // Call once, after the QApplication exists and before the first window.
    static void apply(QApplication& app);

    // The dark palette `apply` installs; also handy for widgets shown before it.
    static QPalette darkPalette();

    // Body text size of the application font (pixels).
    static constexpr int bodyPixelSize = 13;
};

}  // namespace corvallet
