/*
 * Lays the labels of a number line out as one centred row and paints them. paint() takes its
 * rectangles from layout(), which takes the text size from fontSize(). Both build the font from
 * the same family, size and weight, so the text is drawn in the font it was measured in. Text size
 * follows the canvas height, while the frame decides the gaps and the centre.
 */
#include "overlays/RecordingNumberLineWidgetSnapshotView.h"

#include "overlays/OverlayFont.h"
#include "overlays/OverlayShadow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

double RecordingNumberLineWidgetSnapshotView::fontSize(const NumberLineConfiguration& config, double canvasHeight, double fontScale)
{
    // Metres and the sequential display get slightly smaller text: 30.24 instead of 32.4 on a
    // canvas 1080 high at scale 1. The floor of 8 applies after scaling.
    const bool narrow = config.units == NumberLineConfiguration::Units::meters
        || config.displayMode == NumberLineConfiguration::DisplayMode::sequential;
    return std::max(canvasHeight * (narrow ? 0.028 : 0.03) * fontScale, 8.0);
}

RecordingNumberLineWidgetSnapshotView::Layout RecordingNumberLineWidgetSnapshotView::layout(const NumberLineConfiguration& config, const QRectF& frame,
                                                    double canvasHeight, double fontScale,
                                                    const std::optional<QString>& fontFamily)
{
    Layout out;
    const QList<QString> labels = config.labels();
    const qsizetype n = labels.size();
    out.fontSize = fontSize(config, canvasHeight, fontScale);
    // Without labels only the font size is filled in, and paint() stops at the empty mark list.
    if (n == 0)
        return out;
    out.markWidth = config.labelSlotWidth(labels, out.fontSize);
    // A single label has no gap, so the divisor stays 1 instead of becoming 0. Five labels of
    // width 60 in a frame of 1000 leave 700 for four gaps, 175 each at spacing 1. When the labels
    // overfill the frame, the minimum of 2 replaces a negative gap before the spacing multiplies
    // it.
    const double divisor = n > 2 ? double(n - 1) : 1.0;
    out.gap = config.spacing * std::max((frame.width() - out.markWidth * double(n)) / divisor, 2.0);

    const QFont font = overlayWidgetFont(fontFamily, out.fontSize, QFont::Bold);
    const QFontMetricsF metrics(font);
    const bool uniform = config.usesFixedLabelSlots();
    const double sidePadding = uniform ? 0 : std::max(0.42 * out.fontSize, 7.0);
    const double height = metrics.height() + 2 * std::max(0.18 * out.fontSize, 4.0);
    QList<double> widths;
    double total = 0;
    for (const QString& label : labels) {
        // Fixed slots share markWidth with no padding; otherwise each pill follows its own text.
        // The gap comes from markWidth either way, so the row's real width is summed here for the
        // centring.
        const double width = uniform ? out.markWidth : overlayTextWidth(label, font) + 2 * sidePadding;
        widths.append(width);
        total += width;
    }
    total += out.gap * double(n - 1);
    // Centred on the frame; a row wider than the frame spills over both edges.
    double x = frame.center().x() - total / 2;
    const double top = frame.center().y() - height / 2;
    for (qsizetype i = 0; i < n; ++i) {
        out.marks.append({labels.at(i), QRectF(x, top, widths.at(i), height)});
        x += widths.at(i) + out.gap;
    }
    return out;
}

void RecordingNumberLineWidgetSnapshotView::paint(QPainter& painter, const NumberLineConfiguration& config, const QRectF& frame,
                              double canvasHeight, double fontScale, const std::optional<QString>& fontFamily)
{
    const Layout laid = layout(config, frame, canvasHeight, fontScale, fontFamily);
    if (laid.marks.isEmpty())
        return;
    const QFont font = overlayWidgetFont(fontFamily, laid.fontSize, QFont::Bold);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const Mark& mark : laid.marks) {
        // Takes its painter as an argument and sets font and pen itself, since the shadow branch
        // hands it on to be run on a layer.
        const auto label = [&](QPainter& layer) {
            layer.setFont(font);
            layer.setPen(Qt::white);
            layer.drawText(mark.rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, mark.text);
        };
        if (config.showBackground) {
            const double radius = mark.rect.height() / 2;
            QPainterPath capsule;
            capsule.addRoundedRect(mark.rect, radius, radius);
            painter.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.48f));
            painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15f), 1));
            painter.setBrush(Qt::NoBrush);
            // Half a pixel inwards on each side, radius included, so the rim's 1-wide stroke stays
            // within the pill.
            painter.drawRoundedRect(mark.rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
            label(painter);
        } else {
            // The key names what the label's look depends on, its text, font and size, but not its
            // position. Anything new that changes the drawing belongs in it too.
            const QString key = QStringLiteral("mark|%1|%2|%3,%4")
                                    .arg(mark.text, font.toString())
                                    .arg(mark.rect.width(), 0, 'f', 3)
                                    .arg(mark.rect.height(), 0, 'f', 3);
            OverlayShadow::paintCached(painter, mark.rect.adjusted(-4, -4, 4, 4), QColor::fromRgbF(0, 0, 0, 0.85f), 2,
                                       QPointF(1, 1), key, label);
        }
    }
    painter.restore();
}

}  // namespace corvallet
