#pragma once

#include "model/CueSource.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The small marks that dress the cue list: the source badge, the section
// chip and divider, the transition shimmer's tint, the landing tint, and the
// cue-source colours they share. Painters draw into any QPainter, so rows,
// the playback screen and tests use the same drawing.
class CueListDecorations {
public:
    struct BadgeStyle {
        QString text;
        QColor color;
    };

    static QColor qlabViolet();
    static QColor milluminBlue();
    static QColor pixeraGold();
    static QColor disguiseWhite();

    // None for an unknown source: it gets no badge.
    static std::optional<BadgeStyle> badgeStyle(CueSource source);
    // A section's colour by its lower-cased name (index 0 for an empty name).
    static QColor sectionColor(const QString& name);
    // The glow of a landing row and the colour of a running cue's bar.
    static QColor landingTint(CueSource source);
    static QColor runColor(CueSource source);
    // QLab rows tint violet, every other row accent blue.
    static QColor rowTint(CueSource source);

    // Each draws at `origin` (top-left; vertically centred on `centerY` for
    // the inline marks) and returns the width it took (0 when nothing is drawn).
    static qreal paintBadge(QPainter& painter, qreal x, qreal centerY, CueSource source);
    static qreal badgeWidth(CueSource source);
    static qreal paintSectionChip(QPainter& painter, qreal x, qreal centerY, const QString& name);
    static qreal sectionChipWidth(const QString& name);
    // The labelled rule across `rect` (22 high), the label never cut.
    static void paintSectionDivider(QPainter& painter, const QRectF& rect, const QString& name);
    // The shimmer's tint at a phase of its 0.85 s breathing (0...1 of opacity 0.1).
    static QColor shimmerColor(const QColor& color, double phase);
};

}  // namespace corvallet
