#include "ui/kit/CapsuleBadge.h"

#include "ui/kit/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvallet {

CapsuleBadge::CapsuleBadge(const QString& word, qreal pointSize, const QColor& text, const QColor& fill, int padX,
                           int padY, QWidget* parent)
    : QWidget(parent), m_word(word), m_font(Typography::systemFont(pointSize, Typography::Weight::Bold)), m_text(text),
      m_fill(fill), m_padX(padX), m_padY(padY)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(word);
}

QSize CapsuleBadge::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return {int(std::ceil(metrics.horizontalAdvance(m_word) + 2 * m_padX)), int(std::ceil(metrics.height() + 2 * m_padY))};
}

void CapsuleBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, m_fill);
    painter.setFont(m_font);
    painter.setPen(m_text);
    painter.drawText(box, Qt::AlignCenter, m_word);
}

}  // namespace corvallet
