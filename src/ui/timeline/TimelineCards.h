#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

#include <optional>

namespace corvallet {

// Sizes and looks of the timeline's floating cards: the hover preview, the
// cue tooltip, the media and automation span cards and the note card.
class TimelineCards {
public:
    static QSize hoverCardSize(const std::optional<QImage>& thumb, const QString& readout);
    static void paintHoverCard(QPainter& p, QSize size, const std::optional<QImage>& thumb, const QString& readout);

    // The cue tooltip's width: the title (and timecode) measured, 120 ... 280.
    static double cueTooltipWidth(const CueEvent& cue, bool showTimecode);
    static QSize cueTooltipSize(const CueEvent& cue, bool showTimecode);
    static void paintCueTooltip(QPainter& p, QSize size, const CueEvent& cue, bool showTimecode);

    // Media (psn false) and automation span cards, 240 points wide.
    static QSize spanCardSize(const CueEvent& span, bool psn);
    static void paintSpanCard(QPainter& p, QSize size, const CueEvent& span, bool psn, double fps);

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
