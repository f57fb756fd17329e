/*
 * Measures and paints a pill from one set of look values. The size calculation and the painting
 * walk the same paddings, lead mark and text separately, so a change to one has to be matched in
 * the other. Painting goes from the bottom up: material and shadow, fill, sheen, border, then the
 * lead mark and the text. A new text resizes the widget, while a new fill only repaints it.
 */
#include "ui/stagedisplay/RackCapsule.h"

#include "ui/kit/SymbolIcon.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

RackCapsule::RackCapsule(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RackCapsule::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The first call tells a parent layout that the hint changed, the second resizes at once where
    // no layout does. The top-left corner stays put, so an owner that centres the capsule has to
    // place it again.
    updateGeometry();
    adjustSize();
    update();
}

void RackCapsule::setFill(const QColor& fill)
{
    if (fill == m_look.fill)
        return;
    m_look.fill = fill;
    update();
}

QMargins RackCapsule::shadowMargins() const
{
    if (!m_look.shadow)
        return {};
    const QMarginsF room = Surface::shadowMargins(*m_look.shadow);
    // Rounded up so that a fractional shadow is not clipped: 10.2 becomes 11. Size, position and
    // painting all use these whole margins, which keeps the capsule in the same spot for each.
    return {int(std::ceil(room.left())), int(std::ceil(room.top())), int(std::ceil(room.right())),
            int(std::ceil(room.bottom()))};
}

QPoint RackCapsule::originFor(const QPoint& corner) const
{
    const QMargins room = shadowMargins();
    // With margins of 12 left and 8 top, a corner at (100, 50) puts the widget at (88, 42).
    return corner - QPoint(room.left(), room.top());
}

QSize RackCapsule::sizeHint() const
{
    const QMargins room = shadowMargins();
    return capsuleSize() + QSize(room.left() + room.right(), room.top() + room.bottom());
}

QSize RackCapsule::capsuleSize() const
{
    const QFontMetricsF metrics(m_look.font);
    double text = metrics.horizontalAdvance(m_text);
    // Caps only the measured width; the painting then cuts the text to the room that is left.
    if (m_look.maxTextWidth > 0)
        text = std::min<double>(text, m_look.maxTextWidth);
    double lead = 0;
    // At most one mark leads the text: a dot wins over a symbol, a symbol over a picture. The
    // painting tests them in the same order.
    if (m_look.dot.isValid())
        lead = m_look.dotSide;
    else if (!m_look.symbol.isEmpty())
        lead = m_look.symbolSize + 2;
    else if (!m_look.image.isNull())
        lead = m_look.imageSide;
    const double content = std::max({metrics.height(), lead, m_look.imageSide});
    // With the default paddings and spacing, an 8 wide dot and a text 100 wide and 18 high give 28
    // + 17 + 100 = 145 by 18 + 18 = 36.
    const double width = m_look.padX * 2 + (lead > 0 ? lead + m_look.spacing : 0) + text;
    return {int(std::ceil(width)), int(std::ceil(content + m_look.padY * 2))};
}

void RackCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect inner = rect().marginsRemoved(shadowMargins());
    // The pill is drawn one pixel inside its measured box on each side, so 145 by 36 is painted as
    // 143 by 34 with end radius 17.
    const QRectF capsule = QRectF(inner).adjusted(1, 1, -1, -1);
    // The material and its shadow under the fill.
    Surface::Style under;
    under.material = m_look.material;
    under.capsule = true;
    under.shadow = m_look.shadow;
    if (m_look.material != Surface::Material::None || m_look.shadow)
        Surface::paint(painter, capsule, under);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    if (m_look.fill.isValid())
        painter.fillPath(shape, m_look.fill);
    if (m_look.gloss.isValid()) {
        // The gradient runs straight down and ends at the centre. Its last colour carries on below
        // that, so the lower half gets no sheen.
        QLinearGradient sheen(capsule.topLeft(), QPointF(capsule.left(), capsule.center().y()));
        sheen.setColorAt(0, m_look.gloss);
        sheen.setColorAt(1, Qt::transparent);
        painter.fillPath(shape, sheen);
    }
    if (m_look.edge.isValid() && m_look.edgeWidth > 0) {
        // Inside the capsule's edge.
        const qreal inset = m_look.edgeWidth / 2;
        // A pen is centred on its path, so half the edge width inward keeps the whole stroke
        // within the fill.
        const QRectF line = capsule.adjusted(inset, inset, -inset, -inset);
        QPainterPath border;
        border.addRoundedRect(line, line.height() / 2, line.height() / 2);
        if (m_look.edgeBottom.isValid()) {
            QLinearGradient shade(line.topLeft(), line.bottomLeft());
            shade.setColorAt(0, m_look.edge);
            shade.setColorAt(1, m_look.edgeBottom);
            painter.setPen(QPen(QBrush(shade), m_look.edgeWidth));
        } else {
            painter.setPen(QPen(m_look.edge, m_look.edgeWidth));
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    // Content is placed from the full measured box, not the pill inset by one pixel, so the
    // paddings match those in the size calculation.
    painter.translate(inner.topLeft());
    double x = m_look.padX;
    const double mid = inner.height() / 2.0;
    painter.setPen(Qt::NoPen);
    if (m_look.dot.isValid()) {
        painter.setBrush(m_look.dot);
        painter.drawEllipse(QRectF(x, mid - m_look.dotSide / 2, m_look.dotSide, m_look.dotSide));
        x += m_look.dotSide + m_look.spacing;
    } else if (!m_look.symbol.isEmpty()) {
        // The extra 2 matches the measured lead: a symbol size of 15 gets a box of 17.
        const int side = int(std::lround(m_look.symbolSize + 2));
        SymbolIcon::paint(painter, QRectF(x, mid - side / 2.0, side, side), m_look.symbol, m_look.symbolColor);
        x += side + m_look.spacing;
    } else if (!m_look.image.isNull()) {
        painter.drawPixmap(QRectF(x, mid - m_look.imageSide / 2, m_look.imageSide, m_look.imageSide), m_look.image,
                           QRectF(m_look.image.rect()));
        x += m_look.imageSide + m_look.spacing;
    }
    painter.setFont(m_look.font);
    painter.setPen(m_look.text);
    // In the 145 wide example the text starts at 14 + 8 + 9 = 31 and gets 145 - 31 - 14 + 1 = 101
    // for its 100. The spare pixel keeps rounding from eliding a text that fits.
    const QRectF textBox(x, 0, inner.width() - x - m_look.padX + 1, inner.height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(m_look.font).elidedText(m_text, Qt::ElideRight, textBox.width()));
}

}  // namespace corvallet
