#pragma once

#include "model/NoteEvent.h"
#include "ui/kit/Typography.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

#include <optional>

namespace corvallet {

// Sizes and looks of the timeline's floating cards: the hover preview and the
// note card, and the font and card background the tooltips (CueTooltip,
// MediaSpanTooltip, PSNSpanTooltip) share with them.
class TimelineCards {
public:
    static QFont cardsFont(double size, Typography::Weight weight, bool mono);
    // The card's drop shadow, fill and outline.
    static void cardsBackground(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& stroke,
                                double strokeWidth);

    static QSize hoverCardSize(const std::optional<QImage>& thumb, const QString& readout);
    static void paintHoverCard(QPainter& p, QSize size, const std::optional<QImage>& thumb, const QString& readout);

    // The note card hangs over its flag like a popover: the size includes the
    // arrow under the body, whose tip stands `arrowX` from the card's left.
    static constexpr double noteArrowHeight = 9;
    static constexpr double noteArrowWidth = 18;
    static QSize noteCardSize(const NoteEvent& note);
    static void paintNoteCard(QPainter& p, QSize size, const NoteEvent& note, double arrowX);
    // "Ann · Director", the last LX cue and the timecode.
    static QStringList noteDetailTexts(const NoteEvent& note);
};

}  // namespace corvallet
