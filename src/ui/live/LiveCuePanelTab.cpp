/*
 * Paints a fixed-size button in one of two forms, chosen by its kind at construction. sizeHint and
 * paintEvent each add up the same paddings and symbol sizes, so a change in one has to be made in
 * the other. Clicks go out through the signals of QAbstractButton.
 */
#include "ui/live/LiveCuePanelTab.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/live/LiveStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

LiveCuePanelTab::LiveCuePanelTab(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(plainToolTip(kind == Kind::show ? QStringLiteral("Show live cue list") : QStringLiteral("Hide live cue list")));
    setAccessibleName(toolTip());
    // m_kind is already set here, which sizeHint relies on: 34 by 113 for show, 34 by 59 for hide.
    setFixedSize(sizeHint());
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(16);  // a radius of 8 as the blur's extent
    shadow->setOffset(-2, 2);
    setGraphicsEffect(shadow);
}

QSize LiveCuePanelTab::sizeHint() const
{
    // show: padding 16, symbol 16, spacing 7, the rotated word 40, spacing 7,
    // chevron 11, padding 16; hide: padding 22, chevron 15, padding 22.
    const int height = m_kind == Kind::show ? 16 + 16 + 7 + 40 + 7 + 11 + 16 : 22 + 15 + 22;
    return QSize(kWidth, height);
}

void LiveCuePanelTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, the one-wide outline fills whole pixels and stays inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 12, 12);
    QColor fill = LiveStyle::applicationBlue();
    fill.setAlphaF(isDown() ? 1.0 : 0.92);
    p.fillPath(path, fill);
    QColor edge(Qt::white);
    edge.setAlphaF(0.18);
    p.setPen(QPen(edge, 1));
    p.drawPath(path);

    const double cx = width() / 2.0;
    if (m_kind == Kind::hide) {
        SymbolIcon::paint(p, QRectF(cx - 7.5, 22, 15, 15), QStringLiteral("chevron.right"), Qt::white);
        return;
    }
    double y = 16;
    SymbolIcon::paint(p, QRectF(cx - 8, y, 16, 16), QStringLiteral("list.number"), Qt::white);
    y += 16 + 7;
    // Saved so that the chevron further down is drawn in unturned coordinates.
    p.save();
    QFont font = Typography::systemFont(11, Typography::Weight::Heavy);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.setPen(Qt::white);
    // Framed 16 wide and 40 high, turned a quarter about its centre.
    p.translate(cx, y + 20);
    // y is 39 here, so the origin sits at 59 and the 40-long text box, now running downwards,
    // covers 39 to 79.
    p.rotate(90);
    p.drawText(QRectF(-20, -8, 40, 16), Qt::AlignCenter, QStringLiteral("CUES"));
    p.restore();
    // y becomes 86; the chevron ends at 97, which leaves the bottom padding of 16 up to 113.
    y += 40 + 7;
    SymbolIcon::paint(p, QRectF(cx - 5.5, y, 11, 11), QStringLiteral("chevron.left"), Qt::white);
}

}  // namespace corvallet
