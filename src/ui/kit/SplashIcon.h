#pragma once

#include <QPixmap>

namespace corvallet {

// The application's picture for headers and the about box: the image
// resource ":/SplashIcon" when the build carries one, otherwise the drawn
// mark (a clapper-board slate over a rounded accent square). Main thread.
class SplashIcon {
public:
    // `pixelSize` square, at the screen's device pixel ratio.
    static QPixmap pixmap(int pixelSize, qreal devicePixelRatio = 1.0);
    // The drawn mark alone (what pixmap() gives without the resource).
    static QImage drawn(int pixelSize, qreal devicePixelRatio = 1.0);
};

}  // namespace corvallet
