#pragma once

#include "model/CueSource.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The colours the cue list's marks share: by cue source, by section, the
// landing glow's and a running cue's. The marks themselves follow
// (CueSourceBadge, SectionChip, SectionDivider, TransitionShimmer); each
// draws into any QPainter, so rows, the playback screen and tests use the
// same drawing. Inline marks draw at `x`, vertically centred on `centerY`,
// and return the width they took (0 when nothing is drawn).
class CueListDecorations {
public:
    static QColor qlabViolet();
    static QColor milluminBlue();
    static QColor pixeraGold();
    static QColor disguiseWhite();

    // A section's colour by its lower-cased name (index 0 for an empty name).
    static QColor sectionColor(const QString& name);
    // The glow of a landing row and the colour of a running cue's bar.
    static QColor landingTint(CueSource source);
    static QColor runColor(CueSource source);
    // QLab rows tint violet, every other row accent blue.
    static QColor rowTint(CueSource source);
};

// A tiny capsule naming where a cue came from ("EOS", "QLAB", "D3" ...) in
// that source's colour.
class CueSourceBadge {
public:
    struct Style {
        QString text;
        QColor color;
    };
    // None for an unknown source: it gets no badge.
    static std::optional<Style> style(CueSource source);
    static qreal width(CueSource source);
    static qreal paint(QPainter& painter, qreal x, qreal centerY, CueSource source);
};

// A capsule with the name of the timecode section a cue falls in.
class SectionChip {
public:
    static qreal width(const QString& name);
    static qreal paint(QPainter& painter, qreal x, qreal centerY, const QString& name);
};

// The labelled rule that opens a timecode section in the list: across
// `rect` (22 high), the label never cut.
class SectionDivider {
public:
    static void paint(QPainter& painter, const QRectF& rect, const QString& name);
};

// The softly pulsing tint over a row while its cue is in a timed transition:
// its colour at a phase of the 0.85 s breathing (0...1 of opacity 0.1).
class TransitionShimmer {
public:
    static QColor color(const QColor& tint, double phase);
};

// How a freshly captured cue's row lands in the list: it fades in, rises and
// settles over 0.8 s while its glow fades out; with reduce motion it only
// fades in. Holds the landing's inputs and state; `t` is the seconds since
// the landing started.
class CueLanding {
public:
    static constexpr double kDuration = 0.8;

    QColor tint;                // glow colour
    bool landed = true;         // a landed row never replays the landing
    double glow = 0;            // glow strength at the start (opacity 0...1)
    bool reduceMotion = false;  // the desktop asked for less motion

    double glowAt(double t) const;
    // Sets the painter's opacity and, without reduce motion, the rise and
    // scale of `content` (about its bottom centre).
    void apply(QPainter& painter, const QRectF& content, double t) const;
};

}  // namespace corvallet
