/*
 * Draws a small rounded panel with a white icon and a text beside it: the constructor builds the
 * row, setText() refits the widget to its content, and paintEvent() fills the background on which
 * the two labels sit.
 */
#include "ui/live/LiveCloudSyncToast.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

LiveCloudSyncToast::LiveCloudSyncToast(QWidget* parent) : QWidget(parent)
{
    // Qt then paints no background of its own, so the picture shows outside the rounded corners
    // and through the translucent fill.
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("icloud.and.arrow.down"), 16, Qt::white));
    m_label = new PlainLabel(this);
    m_label->setFont(Typography::systemFont(13, Typography::Weight::Medium));
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    row->addWidget(icon);
    row->addWidget(m_label);
}

void LiveCloudSyncToast::setText(const QString& text)
{
    m_label->setText(text);
    // The widget takes its new size at once; the layout's margins, 16 at the sides and 10 above
    // and below, are part of it.
    adjustSize();
}

QString LiveCloudSyncToast::text() const
{
    return m_label->text();
}

void LiveCloudSyncToast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    // A thin translucent material over the picture.
    p.fillPath(path, QColor(38, 38, 42, 200));
}

}  // namespace corvallet
