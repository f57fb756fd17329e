/*
 * Shows one fixed message with a warning mark on a red capsule that it paints itself. It holds no
 * state and offers no way to dismiss it, so showing and hiding are left to its owner.
 */
#include "ui/live/LiveVideoSignalLostBanner.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

QString LiveVideoSignalLostBanner::text()
{
    return QStringLiteral("Video signal lost, audio still recording, waiting for the feed to return");
}

LiveVideoSignalLostBanner::LiveVideoSignalLostBanner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, Qt::white));
    auto* label = new PlainLabel(text(), this);
    label->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    row->addWidget(icon);
    row->addWidget(label);
}

void LiveVideoSignalLostBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half the height makes both ends full semicircles at whatever height the row gets: a 40 high
    // banner has corners of radius 20. It is worked out at each paint, so a resize needs no extra
    // step.
    const double radius = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    QColor ground(255, 59, 48);
    ground.setAlphaF(0.92);
    p.fillPath(capsule, ground);
}

}  // namespace corvallet
