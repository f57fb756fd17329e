/*
 * Paints a short text in a filled capsule and shows or hides itself by what a callback answers,
 * once at construction and again on each refresh(). sizeHint() and paintEvent() use the same font
 * and text, so the measured size fits what is drawn.
 */
#include "ui/kit/NewBadge.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {

QFont newBadgeFont()
{
    QFont font = Typography::systemFont(9, Typography::Weight::Heavy);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

const QString kNewText = QStringLiteral("New");

}  // namespace

NewBadge::NewBadge(std::function<bool()> isNew, QWidget* parent) : QWidget(parent), m_isNew(std::move(isNew))
{
    setAccessibleName(QStringLiteral("New setting"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void NewBadge::refresh()
{
    // An empty callback counts as not new, so the badge stays hidden.
    setVisible(m_isNew && m_isNew());
}

QSize NewBadge::sizeHint() const
{
    const QFontMetrics metrics(newBadgeFont());
    // Leaves 6 points on either side of the text and 2 above and below.
    return QSize(metrics.horizontalAdvance(kNewText) + 12, metrics.height() + 4);
}

void NewBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, Palette::accentBlue());
    painter.setPen(Palette::white());
    painter.setFont(newBadgeFont());
    painter.drawText(box, Qt::AlignCenter, kNewText);
}

}  // namespace corvallet
