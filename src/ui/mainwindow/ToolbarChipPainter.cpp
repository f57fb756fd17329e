/*
 * Paints capsule-shaped chips with a painter supplied by the caller and holds no state. A status
 * chip is a capsule with a symbol and a label laid over it. statusChipSize() and statusChip() use
 * the same padding constants and font, so a rectangle of the computed size fits the label; change
 * them together.
 */
#include "ToolbarChipPainter.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {
constexpr int kStatusChipPadX = 8;
constexpr int kStatusChipPadY = 4;
constexpr int kStatusChipIcon = 10;
constexpr int kStatusChipSpacing = 4;
}  // namespace

void ToolbarChipPainter::capsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& stroke,
                                 qreal strokeWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the height makes the ends full semicircles.
    const qreal radius = rect.height() / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    // A default-constructed QColor is invalid, so callers that leave out the stroke get no
    // outline.
    if (stroke.isValid() && strokeWidth > 0) {
        // Drawn inside the capsule, as an inner stroke.
        const qreal inset = strokeWidth / 2;
        // A pen is centred on its path, so the path moves in by half the width: a stroke of 1 is
        // inset by 0.5 and stays within the rectangle.
        const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
        QPainterPath edge;
        edge.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        painter.setPen(QPen(stroke, strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
    painter.restore();
}

QFont ToolbarChipPainter::statusChipFont()
{
    return Typography::systemFont(10, Typography::Weight::Bold);
}

QSize ToolbarChipPainter::statusChipSize(const QString& label)
{
    const QFontMetrics metrics(statusChipFont());
    // The fixed part is 16 + 10 + 4 = 30; the rest is the label's advance.
    const int width = kStatusChipPadX * 2 + kStatusChipIcon + kStatusChipSpacing + metrics.horizontalAdvance(label);
    const int height = kStatusChipPadY * 2 + std::max(kStatusChipIcon, metrics.height());
    return {width, height};
}

void ToolbarChipPainter::statusChip(QPainter& painter, const QRectF& rect, const QString& label, const QString& symbol,
                                    const QColor& colour)
{
    capsule(painter, rect, Palette::withOpacity(colour, 0.14), Palette::withOpacity(colour, 0.25), 1);
    const QRectF icon(rect.left() + kStatusChipPadX, rect.center().y() - kStatusChipIcon / 2.0, kStatusChipIcon,
                      kStatusChipIcon);
    SymbolIcon::paint(painter, icon, symbol, colour);
    painter.save();
    painter.setFont(statusChipFont());
    painter.setPen(colour);
    // The text starts 8 + 10 + 4 = 22 from the left and may run to the right edge. In a rectangle
    // from statusChipSize() that leaves the label's width plus the trailing padding of 8.
    const QRectF text(icon.right() + kStatusChipSpacing, rect.top(), rect.right() - icon.right() - kStatusChipSpacing,
                      rect.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.restore();
}

}  // namespace corvallet
