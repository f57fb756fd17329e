#pragma once

#include "model/QLabRunningCue.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// One running cue of the running-cues widget as a rounded pill: number and
// name, time run or time left, a 2-point progress line, a dark body tinted
// by the cue's source, the red panic layer and the land flash. Sizes scale
// with the whole picture (`canvasHeight`). The two flash layers and the
// finishing dim come in as levels 0 … 1 so the widget can animate them.
// Keeps no state; any thread.
class QLabRunningCuePillView {
public:
    struct Input {
        QLabRunningCue cue;
        QDateTime now;
        double canvasHeight = 1080;
        bool showRemainingTime = false;
        bool isFinishing = false;
        std::optional<QString> fontFamily;
        double panicLevel = 0;    // red layer: 0 off … 1 on (50 % red)
        double landLevel = 0;     // land flash: 0 off … 1 on
        double opacity = 1;       // the whole pill (0.5 while finishing, animated)
    };
    struct LabelParts {
        QString number;
        QString name;
        bool operator==(const LabelParts&) const = default;
    };

    // Number and name as shown: a name that repeats the id or is a bare UUID
    // is dropped, so is such a number; a lone number that is not a decimal
    // becomes the name; both empty: "Unnamed/Unnumbered Cue".
    static LabelParts labelParts(const QLabRunningCue& cue);
    // Time run: the larger of the time since `startedAt` and the reported
    // elapsed seconds.
    static double timeRun(const QLabRunningCue& cue, const QDateTime& now);
    // Share run: time run / duration, else the reported share.
    static double progress(const QLabRunningCue& cue, const QDateTime& now);
    // "-m:ss" left when asked and the duration is known, else "m:ss" run;
    // minutes are not capped.
    static QString timeText(const QLabRunningCue& cue, const QDateTime& now, bool showRemainingTime);
    static QColor sourceTint(CueSource source);
    // Grey while finishing, red from 95 %, yellow from 90 %, else the tint.
    static QColor accentColor(const QLabRunningCue& cue, const QDateTime& now, bool isFinishing);
    // The progress bar's share of the pill's width: 0 … 1, 0 when not finite.
    static double barShare(const QLabRunningCue& cue, const QDateTime& now);

    // The pill's height for a picture `canvasHeight` high.
    static double height(double canvasHeight, const std::optional<QString>& fontFamily);
    // Draws the pill with its top-left corner at `rect`'s and `rect`'s width.
    static void paint(QPainter& painter, const QRectF& rect, const Input& input);
};

// The system colours the running cues use.
QColor overlaySystemRed();
QColor overlaySystemYellow();
QColor overlaySystemGrey();

}  // namespace corvallet
