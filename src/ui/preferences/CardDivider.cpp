/*
 * Paints a one-pixel-high line over the width its layout gives it, filling the whole rectangle
 * with the separator colour at the stored opacity.
 */
#include "ui/preferences/CardDivider.h"

#include "ui/kit/Palette.h"

#include <QPainter>

namespace corvallet {

CardDivider::CardDivider(qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::separator(), m_opacity));
}

}  // namespace corvallet
