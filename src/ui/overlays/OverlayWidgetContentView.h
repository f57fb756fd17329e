#pragma once

#include "overlays/OverlayState.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

class AppState;
class OverlayPictureCache;
class ScrollingTitle;

// One overlay widget of any kind drawn from live state, for a surface that
// lays out widgets over the programme picture (the live overlay). The show
// name, the take status and the timecode source come from AppState, every
// other value from the overlay state the host hands in; image widgets draw
// what the picture cache has decoded. Sizes scale with the whole picture
// (`canvasSize`), not the widget. The take status shows only while a take is
// recorded or finalised, the show state only in a show's session.
// Main thread.
class OverlayWidgetContentView {
public:
    explicit OverlayWidgetContentView(AppState& state);

    void setPictures(OverlayPictureCache* pictures) { m_pictures = pictures; }
    OverlayPictureCache* pictures() const { return m_pictures; }
    void setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour);

    // Whether the widget draws anything at all now (the take status only
    // around a take).
    bool isShown(const OverlayWidgetConfig& widget) const;
    // What the widget reads as text (empty for pictures and the number line).
    QString text(const OverlayWidgetConfig& widget, const OverlayState& values) const;

    // Draws the widget into `rect` of a picture `canvasSize` large. A cue
    // line wider than its room scrolls by `title` at `now` seconds (a
    // monotonic clock); returns whether it scrolls. `nameEditing`: the show
    // name's field is open and shows the name instead.
    bool paint(QPainter& painter, const OverlayWidgetConfig& widget, const QRectF& rect, QSizeF canvasSize,
               const OverlayState& values, ScrollingTitle* title = nullptr, double now = 0,
               bool nameEditing = false) const;

    // A widget's text size: `share` of the picture height times the widget's
    // scale, at least 9 points.
    static double textPixelSize(double pictureHeight, double share, double fontScale);

private:
    AppState& m_state;
    QPointer<OverlayPictureCache> m_pictures;
    std::optional<QString> m_ltcOverride;
    std::optional<QColor> m_ltcColourOverride;
};

}  // namespace corvallet
