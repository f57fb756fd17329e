#pragma once

#include <QIcon>
#include <QImage>

class QObject;

namespace corvallet {

class AppState;

// The application icon with a dot while a take records (red) or is being
// finalised (blue), the Linux stand-in for the Dock tile's badge: task bars
// and window switchers show the window icon.
class DockBadge {
public:
    // 128 x 128: `icon` scaled over the whole image (skipped when null), the
    // dot in the lower-right corner (44 x 44 at x 78, 6 from the lower left)
    // ringed in white. Finalising wins over recording; neither draws no dot.
    static QImage draw(const QImage& icon, bool recording, bool finalising);

    // Follows the state: the application's window icon carries the badge
    // while recording or finalising and is the plain icon otherwise.
    static void install(AppState& state, QObject* context);
};

}  // namespace corvallet
