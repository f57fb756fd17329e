#include "ui/stagedisplay/RackCapsule.h"

#include "ui/kit/SymbolIcon.h"

#include <QFontMetricsF>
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

QSize RackCapsule::sizeHint() const
{
    const QFontMetricsF metrics(m_look.font);
    double text = metrics.horizontalAdvance(m_text);
    if (m_look.maxTextWidth > 0)
        text = std::min<double>(text, m_look.maxTextWidth);
    double lead = 0;
    if (m_look.dot.isValid())
        lead = m_look.dotSide;
    else if (!m_look.symbol.isEmpty())
        lead = m_look.symbolSize + 2;
    else if (!m_look.image.isNull())
        lead = m_look.imageSide;
    const double content = std::max({metrics.height(), lead, m_look.imageSide});
    const double width = m_look.padX * 2 + (lead > 0 ? lead + m_look.spacing : 0) + text;
    return {int(std::ceil(width)), int(std::ceil(content + m_look.padY * 2))};
}

void RackCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, m_look.fill);
    if (m_look.edge.isValid() && m_look.edgeWidth > 0) {
        painter.setPen(QPen(m_look.edge, m_look.edgeWidth));
        painter.drawPath(shape);
    }
    double x = m_look.padX;
    const double mid = height() / 2.0;
    painter.setPen(Qt::NoPen);
    if (m_look.dot.isValid()) {
        painter.setBrush(m_look.dot);
        painter.drawEllipse(QRectF(x, mid - m_look.dotSide / 2, m_look.dotSide, m_look.dotSide));
        x += m_look.dotSide + m_look.spacing;
    } else if (!m_look.symbol.isEmpty()) {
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
    const QRectF textBox(x, 0, width() - x - m_look.padX + 1, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(m_look.font).elidedText(m_text, Qt::ElideRight, textBox.width()));
}

}  // namespace corvallet
