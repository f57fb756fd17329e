#include "ui/streaming/RTMPStreamingBadge.h"

#include "streaming/RTMPStreamingManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {

constexpr qreal kRTMPBadgeDot = 7;
constexpr qreal kRTMPBadgeGap = 5;
constexpr qreal kRTMPBadgePadH = 8;
constexpr qreal kRTMPBadgePadV = 4;

QFont rtmpBadgeFont()
{
    return Typography::monospacedFont(11, Typography::Weight::Semibold);
}

QString rtmpBadgeText()
{
    return QStringLiteral("RTMP");
}

}  // namespace

RTMPStreamingBadge::RTMPStreamingBadge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(rtmpBadgeText());
    hide();
}

void RTMPStreamingBadge::follow(RTMPStreamingManager* manager)
{
    QObject::disconnect(m_connection);
    m_manager = manager;
    if (manager)
        m_connection = connect(manager, &RTMPStreamingManager::isStreamingChanged, this, &RTMPStreamingBadge::apply);
    apply();
}

void RTMPStreamingBadge::apply()
{
    setVisible(m_manager && m_manager->isStreaming());
}

QSize RTMPStreamingBadge::sizeHint() const
{
    const QFontMetricsF metrics(rtmpBadgeFont());
    const qreal textWidth = metrics.horizontalAdvance(rtmpBadgeText());
    const qreal height = std::max(kRTMPBadgeDot, metrics.height()) + 2 * kRTMPBadgePadV;
    return QSizeF(2 * kRTMPBadgePadH + kRTMPBadgeDot + kRTMPBadgeGap + textWidth, height).toSize() + QSize(1, 0);
}

void RTMPStreamingBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Palette::withOpacity(Palette::black(), 0.6));
    const qreal centreY = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::red());
    painter.drawEllipse(QRectF(kRTMPBadgePadH, centreY - kRTMPBadgeDot / 2, kRTMPBadgeDot, kRTMPBadgeDot));
    painter.setFont(rtmpBadgeFont());
    painter.setPen(Palette::white());
    const qreal textX = kRTMPBadgePadH + kRTMPBadgeDot + kRTMPBadgeGap;
    painter.drawText(QRectF(textX, 0, bounds.width() - textX - kRTMPBadgePadH + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, rtmpBadgeText());
}

}  // namespace corvallet
