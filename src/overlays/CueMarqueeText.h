#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// A cue line such as "LX 24 - Lighting cue name" drawn as a badge ("LX 24")
// and a title; a title wider than its room scrolls sideways in an endless
// loop. The caller splits the line (splitTitleAtDash) and owns the scroll
// shift. Any thread.
class CueMarqueeText {
public:
    struct Layout {
        double fontSize = 0;  // fontSize × fontScale
        std::optional<QString> badge;
        QString title;
        double badgeWidth = 0;  // text width, before padding
        double titleRoom = 0;   // R: the width left for the title
        double titleWidth = 0;
        bool scrolls = false;
        double gap = 0;        // between the repeats of a scrolling title
        double speed = 0;      // points per second
        double cycleWidth = 0; // title width + gap
        double fadeWidth = 0;
        QFont badgeFont;
        QFont titleFont;
    };

    static Layout layout(const std::optional<QString>& badge, const QString& title, double fontSize, double maxWidth,
                         double fontScale, const std::optional<QString>& fontFamily, double titleGapFactor);

    // Draws the element from the leading edge of `rect`, clipped to it, with
    // the title shifted left by `shift` while it scrolls; with `shadowed` the
    // texts carry a black shadow at 85 %, one point down and right.
    static void paint(QPainter& painter, const QRectF& rect, const Layout& layout, const QColor& colour,
                      double shift = 0, bool shadowed = false);
};

}  // namespace corvallet
