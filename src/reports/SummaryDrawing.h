#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace corvallet {

// The drawing vocabulary of the session summary page: fonts at explicit point
// sizes (Inter for the system font, DejaVu Sans Mono for its monospaced
// design), text styles in black at decreasing strength, one-line texts that
// shrink before they are cut, wrapped paragraphs, capsule tags, rules and
// images cropped to fill. Every helper measures and draws the same way:
// with `draw` off it only returns the size. Units are points; the painter
// works in points too (the PDF writer's resolution is 72 dpi).
class SummaryDrawing {
public:
    SummaryDrawing() = delete;

    // The current locale's time with seconds and no date ("7:32:05 PM").
    static QString mediumTime(const QDateTime& date);

    static QFont font(double pointSize, QFont::Weight weight = QFont::Normal, bool monospaced = false,
                      double letterSpacing = 0);

    static QColor primary();
    static QColor secondary();
    static QColor tertiary();
    static QColor withAlpha(QColor colour, double alpha);
    // The platform's named colours in their light form.
    static QColor red();
    static QColor orange();
    static QColor yellow();
    static QColor green();
    static QColor blue();
    static QColor purple();
    static QColor teal();

    // One line at `topLeft`, shrunk down to `minimumScale` of its size to fit
    // `maxWidth`, then cut with an ellipsis. Returns the size it takes.
    static QSizeF line(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                       QPointF topLeft, double maxWidth, double minimumScale, bool draw);
    // A paragraph wrapped at `width`; returns its height.
    static double paragraph(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                            QPointF topLeft, double width, bool draw);
    // A text on a capsule: padded, filled, optionally outlined. Returns its size.
    static QSizeF capsuleTag(QPainter& painter, const QString& text, const QFont& font, const QColor& foreground,
                             const QColor& fill, const QColor& outline, double outlineWidth, double padH, double padV,
                             QPointF topLeft, bool draw);
    // The standard thin horizontal rule across `width`; `alpha` scales its
    // strength (a hairline is 0.25). Returns its height.
    static double rule(QPainter& painter, QPointF topLeft, double width, double alpha, bool draw);
    static void roundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);
    // The image scaled to fill `rect`, cropped, with rounded corners.
    static void imageFilling(QPainter& painter, const QImage& image, const QRectF& rect, double radius);
};

}  // namespace corvallet
