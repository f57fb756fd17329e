#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/TimecodeSection.h"
#include "ui/timeline/TimelineAudioLane.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// Texts, colours and placements of the timeline that depend on nothing but
// their arguments: what the lanes, the ruler, the read-outs and the cards
// print.
class TimelineText {
public:
    // Elapsed time as HH:MM:SS:FF at the take's rate (hours not wrapped);
    // "--:--:--:--" for a negative or non-finite time.
    static QString recordingTimecodeText(double t, double fps);
    // Time of day ("HH:mm:ss", local) in wall-clock mode with a recording
    // date, else the elapsed timecode.
    static QString timeLabelText(double t, PlaybackTimelineLabelMode mode, const std::optional<QDateTime>& recordingDate,
                                 double fps);
    // "42s", "1m 05s", "2h 03m".
    static QString formatSectionLength(double seconds);
    // Ruler labels start 3 points after their tick, never run past the right
    // edge and are at least `labelWidth` apart; x is 0 where hidden.
    struct Placed {
        double x = 0;
        bool hidden = false;
        bool operator==(const Placed&) const = default;
    };
    static QList<Placed> placeRulerLabels(const QList<double>& xs, double width, double labelWidth);
    // Indexes of the sections overlapping the window widened by
    // max(8 % of the span, 1 s).
    static QList<qsizetype> visibleLTCSections(const QList<LTCSection>& sections, double viewStart, double viewEnd,
                                               double visibleSpan);
    // The LTC card's palette key and the timecode section it falls in.
    struct CardColour {
        int key = 0;
        std::optional<TimecodeSection> section;
    };
    static CardColour ltcCardColour(const LTCSection& section, qsizetype index,
                                    const QList<TimecodeSection>& timecodeSections);
    static int stableStringHash(int seed, const QString& text);
    static QColor sectionPalette(int key);
    // "Q12 · 1:15 · 10:02:03:04": the hover read-out.
    static QString hoverReadoutText(const std::optional<CueEvent>& hoverCue, double hoverTime,
                                    const std::optional<QString>& timecode);
    // The whole part of a number as decimal text, clamped to ±1e9.
    static QString wholeNumberText(double value);
    // "%.1f×" of a magnification, locale-independent.
    static QString zoomBadgeText(double zoomLevel);

    static QColor mediaSourceColor(CueSource source);
    static QString mediaBadge(CueSource source);
    static QColor audioSceneColor() { return QColor::fromRgbF(0.3f, 0.8f, 0.75f); }
    static QString mediaLabelText(const CueEvent& cue);
    static QString mediaHelpText(const CueEvent& cue);
    static QString psnLabelText(const CueEvent& cue);
    static QString psnHelpText(const CueEvent& cue);
    static QString audioSceneLabelText(const CueEvent& cue);
    static QString audioSceneHelpText(const CueEvent& cue);
    // "Start 00:01:05:12" of a span's hover card at the take's frame rate
    // (with "  ·  2.5s move" for an automation span).
    static QString mediaCardTimeText(const CueEvent& cue, double fps);
    static QString psnCardTimeText(const CueEvent& cue, double fps);
    static QString lxCueBlockText(const CueEvent& cue, bool hovered);
};

}  // namespace corvallet
