/*
 * Measures a cue line once and then draws it for a given scroll position. layout() settles the
 * fonts, the room left beside the badge and whether the title has to scroll; paint() takes that
 * result unchanged and adds only the rectangle, colour and shift. No time is kept here: the caller
 * advances the shift using the layout's speed and cycle width.
 */
#include "overlays/CueMarqueeText.h"

#include "overlays/OverlayFont.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

namespace {

constexpr double kCueMarqueeBadgeGap = 10;

}  // namespace

CueMarqueeText::Layout CueMarqueeText::layout(const std::optional<QString>& badge, const QString& title,
                                              double fontSize, double maxWidth, double fontScale,
                                              const std::optional<QString>& fontFamily, double titleGapFactor)
{
    Layout l;
    l.fontSize = fontSize * fontScale;
    const double f = l.fontSize;
    l.badgeFont = overlayWidgetFont(fontFamily, f, QFont::Bold);
    l.titleFont = overlayWidgetFont(fontFamily, f, QFont::DemiBold);
    // A badge of nothing but spaces counts as no badge, which gives the title the full width.
    if (badge && !badge->trimmed().isEmpty())
        l.badge = badge->trimmed();
    l.title = title.trimmed();
    if (l.badge) {
        l.badgeWidth = overlayTextWidth(*l.badge, l.badgeFont);
        l.titleRoom = std::max(0.0, maxWidth - (l.badgeWidth + std::max(0.56 * f, 8.0)) - kCueMarqueeBadgeGap);
    } else {
        l.titleRoom = std::max(maxWidth, 0.0);
    }
    l.titleWidth = overlayTextWidth(l.title, l.titleFont);
    // A title that exactly fits stands still; an empty title or one without room never scrolls.
    l.scrolls = !l.title.isEmpty() && l.titleRoom > 0 && l.titleWidth > l.titleRoom;
    // The minimums keep small text readable in motion: at size 20 with a gap factor of 2, the gap
    // is 40, while the speed is raised from 40 to 44.
    l.gap = std::max(f * titleGapFactor, 26.0);
    l.speed = std::max(2.0 * f, 44.0);
    // After a shift of one full cycle the second copy stands where the first began, so wrapping
    // the shift there shows no jump.
    l.cycleWidth = l.titleWidth + l.gap;
    l.fadeWidth = std::min(0.12 * l.titleRoom, std::max(0.8 * f, 12.0));
    return l;
}

void CueMarqueeText::paint(QPainter& painter, const QRectF& rect, const Layout& l, const QColor& colour, double shift,
                           bool shadowed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect);
    const double f = l.fontSize;
    double x = rect.left();
    if (l.badge) {
        const double padX = std::max(0.28 * f, 8.0);
        const double padY = std::max(0.14 * f, 4.0);
        const double h = QFontMetricsF(l.badgeFont).height() + 2 * padY;
        const QRectF badgeRect(x, rect.center().y() - h / 2.0, l.badgeWidth + 2 * padX, h);
        QPainterPath capsule;
        capsule.addRoundedRect(badgeRect, h / 2.0, h / 2.0);
        painter.fillPath(capsule, QColor(255, 255, 255, int(0.18 * 255)));
        painter.setFont(l.badgeFont);
        if (shadowed) {
            painter.setPen(QColor(0, 0, 0, int(0.85 * 255)));
            painter.drawText(badgeRect.translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, *l.badge);
        }
        painter.setPen(colour);
        painter.drawText(badgeRect, Qt::AlignCenter | Qt::TextSingleLine, *l.badge);
        x = badgeRect.right() + kCueMarqueeBadgeGap;
    }
    if (!l.title.isEmpty() && l.titleRoom > 0) {
        const QRectF titleArea(x, rect.top(), l.titleRoom, rect.height());
        // Intersecting keeps the clip to the whole rectangle in force; replacing it would let a
        // long title paint beyond the element.
        painter.setClipRect(titleArea, Qt::IntersectClip);
        painter.setFont(l.titleFont);
        if (l.scrolls && l.fadeWidth > 0) {
            // The fade mask: clear at both ends over at most 12 % of the room.
            const double edge = l.fadeWidth / std::max(l.titleRoom, 1.0);
            QLinearGradient fade(titleArea.topLeft(), titleArea.topRight());
            QColor clear = colour;
            clear.setAlpha(0);
            fade.setColorAt(0, clear);
            // With a room of 200 and a fade of 16, the stops lie at 0, 0.08, 0.92 and 1. The
            // gradient is fixed to the title area, so the text slides through it.
            fade.setColorAt(std::min(edge, 0.12), colour);
            fade.setColorAt(std::max(1 - edge, 0.88), colour);
            fade.setColorAt(1, clear);
            painter.setPen(QPen(QBrush(fade), 1));
        } else {
            painter.setPen(colour);
        }
        const double offset = l.scrolls ? shift : 0;
        const int copies = l.scrolls ? 2 : 1;
        // Kept because the shadow changes the pen, and the text after it needs the fade back.
        const QPen textPen = painter.pen();
        for (int i = 0; i < copies; ++i) {
            // For an area starting at 100, a shift of 50 and a cycle of 340, the copies start at
            // 50 and 390.
            const QRectF copy(titleArea.left() - offset + i * l.cycleWidth, titleArea.top(), l.titleWidth + 1,
                              titleArea.height());
            if (shadowed) {
                painter.setPen(QColor(0, 0, 0, int(0.85 * 255)));
                painter.drawText(copy.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 l.title);
                painter.setPen(textPen);
            }
            painter.drawText(copy, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.title);
        }
    }
    painter.restore();
}

}  // namespace corvallet
