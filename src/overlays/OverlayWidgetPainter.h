#pragma once

#include "overlays/CueMarqueeText.h"
#include "overlays/OverlayState.h"
#include "overlays/QLabRunningCuesPainter.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// How a text-bearing widget kind sets its one line: size S × max(H × factor,
// floor) (no floor for some), weight, colour opacity, shadow, how far it may
// shrink before it is cut, and where it sits in the widget.
struct OverlayTextRecipe {
    double factor = 0.04;
    std::optional<double> floor = 10.0;
    QFont::Weight weight = QFont::DemiBold;
    double opacity = 1.0;
    double shadowAlpha = 0.8;
    double shadowRadius = 4;
    double minimumScale = 0.65;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;

    // The font size on a picture `canvasHeight` high at font scale S
    // (brought into the editor's range first).
    double size(double canvasHeight, double fontScale) const;
};

// What one overlay widget draws, the same on the layout editor's canvas
// (`showBackground` true: a faint preview plate, sample texts where a value
// is blank, status widgets shown with samples or hidden), over the live
// picture and burnt into recorded frames (false: the values as they are).
// Everything it draws comes from the widget, the overlay state and this
// snapshot; every size scales with the whole picture, not the widget. Keeps
// no state; any thread (a recorder draws with it on its writer's queue).
class OverlayWidgetPainter {
public:
    struct Snapshot {
        QSizeF canvasSize;
        bool showBackground = false;
        bool isRecording = false;
        bool isFinalizing = false;
        bool sessionIsShow = false;
        // The image widget's decoded picture, or the feed's latest frame.
        std::optional<QImage> picture;
        // The feed's frame already scaled for drawing (made once per frame).
        std::optional<QImage> scaledFeed;
        // The cue timing widgets' texts as worked out at this instant (empty:
        // the placeholder).
        QString cueElapsed;
        QString prevCueDuration;
        // A timecode colour of the host's own (none: by signal state).
        std::optional<QColor> ltcColour;
        // The running cues as the widget's model lists them now.
        std::optional<QLabRunningCuesPainter::Input> runningCues;
        // How far the cue line has scrolled, in pixels (0: at rest).
        double cueLineShift = 0;
    };

    // The recipe of a text kind (none for kinds drawn by views of their own).
    static std::optional<OverlayTextRecipe> recipe(OverlayWidgetKind kind);
    // The editor rule: a value blank after trimming shows the sample; live
    // the value as it is.
    static QString previewText(const QString& value, const QString& sample, bool showBackground);
    // What a text kind shows (empty for the others and for a blank live value).
    static QString text(const OverlayWidgetConfig& widget, const OverlayState& values, const Snapshot& snapshot);
    // Whether the widget draws at all (a custom text made only of variables
    // while Companion is away draws nothing, in the editor too).
    static bool drawsNothing(const OverlayWidgetConfig& widget, const OverlayState& values, const Snapshot& snapshot);
    // The room the content gets inside the preview plate.
    static QRectF contentRect(const QRectF& rect, bool showBackground);

    // How the cue line lays out in `inner` (the widget's content rectangle):
    // whether it scrolls, its cycle and speed.
    static CueMarqueeText::Layout cueLineLayout(const QRectF& inner, const OverlayWidgetConfig& widget,
                                                const OverlayState& values, const Snapshot& snapshot);

    // Draws the widget into `rect` (its frame times the canvas size): plate,
    // rounded clip, then the kind's content. The cue line is drawn moved by
    // the snapshot's `cueLineShift` (the caller keeps its scrolling).
    static void paint(QPainter& painter, const QRectF& rect, const OverlayWidgetConfig& widget,
                      const OverlayState& values, const Snapshot& snapshot);
    // The plate alone (white at 0.04 in the editor, nothing live) and the
    // rounded clip of radius 8 set on `painter` (the caller saves and restores).
    static void paintPlate(QPainter& painter, const QRectF& rect, bool showBackground);
    // One line by a recipe, in the widget's font and colour.
    static void paintText(QPainter& painter, const QRectF& rect, const QString& text, const OverlayWidgetConfig& widget,
                          const OverlayTextRecipe& recipe, double canvasHeight,
                          const std::optional<QColor>& colourOverride = std::nullopt);
    // The timecode's colour by signal state.
    static QColor ltcColour(LTCStatus status);
};

}  // namespace corvallet
