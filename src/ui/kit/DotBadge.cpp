#include "ui/kit/DotBadge.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {

constexpr qreal kDotBadgeDot = 7;
constexpr qreal kDotBadgeGap = 5;
constexpr qreal kDotBadgePadH = 8;
constexpr qreal kDotBadgePadV = 4;

QFont dotBadgeFont()
{
    return Typography::monospacedFont(11, Typography::Weight::Semibold);
}

}  // namespace

DotBadge::DotBadge(QColor dot, QString text, QWidget* parent)
    : QWidget(parent), m_dot(std::move(dot)), m_text(std::move(text))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
    hide();
}

QSize DotBadge::sizeHint() const
{
    const QFontMetricsF metrics(dotBadgeFont());
    const qreal textWidth = metrics.horizontalAdvance(m_text);
    const qreal height = std::max(kDotBadgeDot, metrics.height()) + 2 * kDotBadgePadV;
    return QSizeF(2 * kDotBadgePadH + kDotBadgeDot + kDotBadgeGap + textWidth, height).toSize() + QSize(1, 0);
}

void DotBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Palette::withOpacity(Palette::black(), 0.6));

    const qreal centreY = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dot);
    painter.drawEllipse(QRectF(kDotBadgePadH, centreY - kDotBadgeDot / 2, kDotBadgeDot, kDotBadgeDot));

    painter.setFont(dotBadgeFont());
    painter.setPen(Palette::white());
    const qreal textX = kDotBadgePadH + kDotBadgeDot + kDotBadgeGap;
    painter.drawText(QRectF(textX, 0, bounds.width() - textX - kDotBadgePadH + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

}  // namespace corvallet
