#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace corvallet {

// Drawing shared by the toolbar's capsule chips: a capsule in a colour's
// tint with an outline, and the small status chip (a symbol and a word in
// one colour on a 14 % tint with a 25 % outline).
class ToolbarChipPainter {
public:
    static void capsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& stroke = {},
                        qreal strokeWidth = 0);
    static QFont statusChipFont();
    static QSize statusChipSize(const QString& label);
    static void statusChip(QPainter& painter, const QRectF& rect, const QString& label, const QString& symbol,
                           const QColor& colour);
};

}  // namespace corvallet
