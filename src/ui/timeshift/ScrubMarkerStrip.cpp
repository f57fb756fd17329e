/*
 * Paints marker ticks along a time span and answers clicks and tooltips on them. Painting and hit
 * testing share one position formula and the same range test, so a tick is picked where it is
 * drawn. Markers and walls are paired by index.
 */
#include "ui/timeshift/ScrubMarkerStrip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace corvallet {

ScrubMarkerStrip::ScrubMarkerStrip(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(14);
    setAttribute(Qt::WA_Hover);
}

double ScrubMarkerStrip::tickX(double width, double wall, double lower, double upper)
{
    // Leaves 8 points free at each end. At width 216 with ends 100 and 200, a wall of 150 lands at
    // 200 * 0.5 + 8 = 108.
    const double track = std::max(width - 16, 1.0);
    return track * (wall - lower) / (upper - lower) + 8;
}

void ScrubMarkerStrip::setMarkers(QList<ScrubSurfaceView::TimelineMarker> markers, QList<double> walls, double lower, double upper)
{
    m_markers = std::move(markers);
    m_walls = std::move(walls);
    m_lower = lower;
    // Keeps the span at 1 or more, as tickX divides by it.
    m_upper = std::max(upper, lower + 1);
    update();
}

int ScrubMarkerStrip::markerAt(QPointF point) const
{
    // Runs backwards because later markers are painted on top, so where ticks overlap the topmost
    // one answers.
    for (qsizetype i = m_markers.size() - 1; i >= 0; --i) {
        if (i >= m_walls.size() || m_walls[i] < m_lower || m_walls[i] > m_upper)
            continue;
        if (std::abs(point.x() - tickX(width(), m_walls[i], m_lower, m_upper)) <= 6)
            return static_cast<int>(i);
    }
    return -1;
}

void ScrubMarkerStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double h = height();
    for (qsizetype i = 0; i < m_markers.size() && i < m_walls.size(); ++i) {
        if (m_walls[i] < m_lower || m_walls[i] > m_upper)
            continue;
        const ScrubSurfaceView::TimelineMarker& marker = m_markers[i];
        const double x = tickX(width(), m_walls[i], m_lower, m_upper);
        const bool note = marker.kind == ScrubSurfaceView::StepKind::notes;
        const double tall = note ? 7 : 11;
        // Notes are shorter and sit near the bottom edge; at height 14 they run from 6.5 to 13.5
        // and the others from 1.5 to 12.5.
        const double y = note ? h - 4 : h / 2;
        p.setBrush(marker.color);
        p.drawRoundedRect(QRectF(x - 1.5, y - tall / 2, 3, tall), 1.5, 1.5);
    }
}

void ScrubMarkerStrip::mousePressEvent(QMouseEvent* event)
{
    const int index = markerAt(event->position());
    if (index >= 0)
        emit markerPicked(m_markers[index].videoTime);
    // Accepted on a miss too, so the press does not travel on to the parent widget.
    event->accept();
}

QString ScrubMarkerStrip::toolTipAt(QPointF point) const
{
    const int index = markerAt(point);
    return index >= 0 ? plainToolTip(m_markers[index].label) : QString();
}

bool ScrubMarkerStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // Moving from a tick to an empty spot has to take down the tip still showing.
        if (!tip.isEmpty())
            QToolTip::showText(help->globalPos(), tip, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace corvallet
