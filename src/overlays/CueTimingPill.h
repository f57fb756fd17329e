#pragma once

#include "model/CueEvent.h"
#include "overlays/OverlayWidgetConfig.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The cue timing widgets' pill (the time since the standing lighting cue and
// the length of the previous one): bold text on a dark capsule with a faint
// outline and a soft shadow, at the widget's leading edge, centred
// vertically. Sizes scale with the whole picture. Keeps no state; any thread.
class CueTimingPill {
public:
    // What the cue elapsed widget measures from.
    struct ElapsedInputs {
        std::optional<QDateTime> lightingCueUpdatedAt;
        bool isRecording = false;
        double recordingTimestamp = 0;
        std::optional<CueEvent> lastLightingCue;
        bool operator==(const ElapsedInputs&) const = default;
    };
    // Seconds since the standing cue: from its change when known, else while
    // recording from the last cue's place in the take (never below 0), else
    // from the last cue's wall-clock time; none without a cue.
    static std::optional<double> elapsedSeconds(const ElapsedInputs& inputs, const QDateTime& now);
    // "m:ss" between the last two fire times (minutes uncapped, halves
    // rounded away from zero); empty with fewer than two or a negative gap.
    static QString previousDurationText(const QList<QDateTime>& fireTimes);
    // The text when the computed one is empty: the sample in the editor, an
    // en dash live.
    static QString placeholder(OverlayWidgetKind kind, bool showBackground);

    static double fontSize(double canvasHeight, double fontScale);
    // The capsule for `text` in `rect`.
    static QRectF pillRect(const QRectF& rect, const QString& text, const OverlayWidgetConfig& widget,
                           double canvasHeight);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const OverlayWidgetConfig& widget,
                      double canvasHeight);
};

}  // namespace corvallet
