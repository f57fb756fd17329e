#include "ui/preferences/NDISendBadge.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "video/NDISendManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {

constexpr qreal kNDIBadgeDot = 7;
constexpr qreal kNDIBadgeGap = 5;
constexpr qreal kNDIBadgePadH = 8;
constexpr qreal kNDIBadgePadV = 4;

QFont ndiBadgeFont()
{
    return Typography::monospacedFont(11, Typography::Weight::Semibold);
}

}  // namespace

NDISendBadge::NDISendBadge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("NDI"));
    hide();
}

void NDISendBadge::follow(NDISendManager* sender)
{
    QObject::disconnect(m_connection);
    m_sender = sender;
    if (sender)
        m_connection = connect(sender, &NDISendManager::isSendingChanged, this, &NDISendBadge::apply);
    apply();
}

void NDISendBadge::apply()
{
    setVisible(showsBadge(m_sender && m_sender->isSending()));
}

QSize NDISendBadge::sizeHint() const
{
    const QFontMetricsF metrics(ndiBadgeFont());
    const qreal textWidth = metrics.horizontalAdvance(QStringLiteral("NDI"));
    const qreal height = std::max(kNDIBadgeDot, metrics.height()) + 2 * kNDIBadgePadV;
    return QSizeF(2 * kNDIBadgePadH + kNDIBadgeDot + kNDIBadgeGap + textWidth, height).toSize() + QSize(1, 0);
}

void NDISendBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Palette::withOpacity(Palette::black(), 0.6));

    const qreal centreY = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cyan());
    painter.drawEllipse(QRectF(kNDIBadgePadH, centreY - kNDIBadgeDot / 2, kNDIBadgeDot, kNDIBadgeDot));

    painter.setFont(ndiBadgeFont());
    painter.setPen(Palette::white());
    const qreal textX = kNDIBadgePadH + kNDIBadgeDot + kNDIBadgeGap;
    painter.drawText(QRectF(textX, 0, bounds.width() - textX - kNDIBadgePadH + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NDI"));
}

}  // namespace corvallet
