/*
 * Draws the banner strip and turns its close button into dismissRequested. setBanner keeps a copy
 * of the banner, from which iconName and groundColour derive the look; clicking close changes
 * nothing here, so whoever listens has to clear or replace the banner.
 */
#include "ui/live/LiveTopBannerStrip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace corvallet {

LiveTopBannerStrip::LiveTopBannerStrip(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setMaximumWidth(kMaxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    m_icon = new PlainLabel(this);
    m_message = new PlainLabel(this);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_message->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    m_message->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Qt::white));
    m_close->setToolTip(QStringLiteral("Dismiss"));
    m_close->setAccessibleName(QStringLiteral("Dismiss"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    // The message alone stretches, so icon and button keep their own widths at either end.
    row->addWidget(m_message, 1);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QToolButton::clicked, this, &LiveTopBannerStrip::dismissRequested);
}

QString LiveTopBannerStrip::iconName() const
{
    // The mark follows isWarning while the ground follows isFailure, so a failure without the
    // warning flag shows the information mark on red.
    return m_banner.isWarning ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle.fill");
}

QColor LiveTopBannerStrip::groundColour() const
{
    return m_banner.isFailure ? QColor(255, 59, 48) : QColor(255, 149, 0);
}

void LiveTopBannerStrip::setBanner(const TopBanner& banner)
{
    m_banner = banner;
    m_icon->setPixmap(SymbolIcon::pixmap(iconName(), 16, Qt::white, devicePixelRatioF()));
    m_message->setText(banner.message);
    // A longer message can wrap onto more lines and needs another height.
    updateGeometry();
    update();
}

void LiveTopBannerStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    QColor ground = groundColour();
    // Opacity is put on a local copy here, so groundColour() stays opaque for its callers.
    ground.setAlphaF(0.94);
    p.fillPath(path, ground);
}

}  // namespace corvallet
