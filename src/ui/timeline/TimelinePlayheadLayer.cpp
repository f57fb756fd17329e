/*
 * Moves a playhead across the lanes by repainting narrow strips. Each tick, or an outside call to
 * refresh, turns the clock's moment into a time and the time into an x, marks the old and new
 * strips and stores the x. paintEvent draws from that stored x alone, so whatever it draws has to
 * fit inside stripAt.
 */
#include "ui/timeline/TimelinePlayheadLayer.h"

#include "ui/kit/Ticker.h"
#include "ui/timeline/TimelinePaint.h"

#include <QPainter>

#include <cmath>

namespace corvallet {

TimelinePlayheadLayer::TimelinePlayheadLayer(Ticker* ticker, QWidget* parent) : QWidget(parent), m_ticker(ticker)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    ticker->setParent(this);
    connect(ticker, &Ticker::ticked, this, &TimelinePlayheadLayer::refresh);
}

void TimelinePlayheadLayer::setRunning(bool running)
{
    if (running == m_ticker->isRunning())
        return;
    if (running)
        m_ticker->start();
    else
        m_ticker->stop();
}

bool TimelinePlayheadLayer::isRunning() const
{
    return m_ticker->isRunning();
}

QRect TimelinePlayheadLayer::stripAt(double x) const
{
    // The group is 8 wide from max(x - 1, 0); the glow reaches 3 further.
    const int left = int(std::floor(std::max(x - 1, 0.0))) - 4;
    // At x = 100 the strip runs from 95 to 112 while the shapes cover 99 to 107; the slack takes
    // in antialiased edges.
    return QRect(left, 0, 17, height());
}

void TimelinePlayheadLayer::refresh()
{
    std::optional<double> x;
    if (m_timeAt && m_xForTime && m_now) {
        const double px = m_xForTime(m_timeAt(m_now()));
        // An x outside the layer counts as no playhead, so the old strip is cleared and nothing is
        // drawn.
        if (px >= 0 && px <= width())
            x = px;
    }
    if (x == m_lastX)
        return;
    if (m_lastX)
        update(stripAt(*m_lastX));
    if (x)
        update(stripAt(*x));
    m_lastX = x;
}

void TimelinePlayheadLayer::paintEvent(QPaintEvent*)
{
    if (!m_lastX)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double left = std::max(*m_lastX - 1, 0.0);
    const double centre = left + 4;
    const double h = height();
    const QColor red = TimelinePaint::playheadRed();
    p.setPen(Qt::NoPen);
    p.setBrush(TimelinePaint::withOpacity(red, 0.18));
    p.drawRoundedRect(QRectF(centre - 3.5, 0, 7, h), 3.5, 3.5);
    p.setBrush(TimelinePaint::withOpacity(red, 0.6));
    p.drawRoundedRect(QRectF(centre - 1.5, 0, 3, h), 1.5, 1.5);
    p.setBrush(TimelinePaint::white(0.95));
    p.drawRoundedRect(QRectF(centre - 3.5, 1, 7, 3), 1.5, 1.5);
    p.setBrush(red);
    p.drawPath(TimelinePaint::triangle(QRectF(centre - 4, 4, 8, 5)));
}

}  // namespace corvallet
