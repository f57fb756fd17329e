/*
 * Draws one link indicator as a capsule whose text, dot and gaps follow a single scale. The dot's
 * flags and the value's colour come from ConnectivityPipCell's static rules, so pill and strip
 * agree on the same pip. setPip stores the new state and asks for a repaint, plus a new layout
 * when the words changed. sizeHint and paintEvent add up the same fonts and gaps, so a change to
 * one must be made in the other.
 */
#include "ui/mainwindow/ConnectivityPillView.h"

#include "ui/kit/ActivityDot.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Typography.h"
#include "ui/mainwindow/ConnectivityPipCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvallet {

namespace {

QFont pillTitleFont(double scale)
{
    return Typography::systemFont(11 * scale, Typography::Weight::Semibold);
}

QFont pillValueFont(double scale)
{
    return Typography::monospacedFont(11 * scale, Typography::Weight::Semibold);
}

// The dot is 6 at scale 1 but 8 times any other scale: 12 at 1.5, and 6 again at 0.75.
double dotSide(double scale)
{
    return scale == 1.0 ? 6.0 : 8.0 * scale;
}

}  // namespace

// A scale that is zero, negative, infinite or not a number becomes 1.
ConnectivityPillView::ConnectivityPillView(const ConnectivityPip& pip, double maxValueWidth, double scale,
                                           QWidget* parent)
    : QWidget(parent), m_pip(pip), m_maxValueWidth(maxValueWidth),
      m_scale(std::isfinite(scale) && scale > 0 ? scale : 1.0)
{
    setObjectName(QStringLiteral("pill.") + pip.id);
    setToolTip(plainToolTip(pip.help));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    m_dot = new ActivityDot(this, ConnectivityPipCell::dotFlags(pip));
}

void ConnectivityPillView::setPip(const ConnectivityPip& pip)
{
    if (pip == m_pip)
        return;
    // Compared before m_pip is overwritten. Only title and value feed the width, so a change of
    // flags alone needs no new layout.
    const bool resized = pip.title != m_pip.title || pip.value != m_pip.value;
    m_pip = pip;
    m_dot->setFlags(ConnectivityPipCell::dotFlags(pip));
    setToolTip(plainToolTip(pip.help));
    if (resized)
        updateGeometry();
    update();
}

QSize ConnectivityPillView::sizeHint() const
{
    const double s = m_scale;
    const double title = QFontMetricsF(pillTitleFont(s)).horizontalAdvance(m_pip.title);
    const double value = QFontMetricsF(pillValueFont(s)).horizontalAdvance(m_pip.value);
    const double height = std::max(QFontMetricsF(pillTitleFont(s)).height(), dotSide(s));
    // Padding, dot, gap, title, gap, value, padding: at scale 1 that is 38 plus the two texts,
    // rounded up below so the value is not cut.
    const double width = 10 * s + dotSide(s) + 6 * s + title + 6 * s + value + 10 * s;
    return {int(std::ceil(width)), int(std::ceil(height + 10 * s))};
}

void ConnectivityPillView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = m_scale;
    // Inset by half the pen's width, so the outline falls wholly inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, Palette::gray10());
    painter.setPen(QPen(Palette::white10(), 1));
    painter.drawPath(shape);

    const QColor colour = ConnectivityPipCell::valueColor(m_pip);
    double x = 10 * s;
    const double midY = height() / 2.0;
    const double side = dotSide(s);
    m_dot->paint(painter, QRectF(x, midY - side / 2, side, side), Palette::withOpacity(Palette::green(), 0.85), 3 * s);
    x += side + 6 * s;

    painter.setFont(pillTitleFont(s));
    painter.setPen(Palette::white62());
    const double title = QFontMetricsF(pillTitleFont(s)).horizontalAdvance(m_pip.title);
    // The spare unit keeps rounding from clipping the title's last letter.
    painter.drawText(QRectF(x, 0, title + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_pip.title);
    x += title + 6 * s;

    painter.setFont(pillValueFont(s));
    painter.setPen(colour);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_pip.value);
}

}  // namespace corvallet
