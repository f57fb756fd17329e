/*
 * Gives derived chips a pulse measured from the moment they were last shown. The ticker prompts
 * redraws, and paintEvent works out the phase from the clock and passes it to paintChip, so the
 * phase does not depend on how many frames were drawn.
 */
#include "ToolbarPulsingChip.h"

#include "PulsePhase.h"
#include "ui/kit/Ticker.h"

#include <QPainter>

namespace corvallet {

ToolbarPulsingChip::ToolbarPulsingChip(std::chrono::nanoseconds halfPeriod, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_halfPeriod(halfPeriod),
      m_scheduler(scheduler),
      m_ticker(new Ticker(kFrame, {}, &scheduler, this))
{
    m_ticker->attach(this);
    m_ticker->start();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double ToolbarPulsingChip::pulse() const
{
    return PulsePhase::value(m_scheduler.clock().now() - m_appearedAt, m_halfPeriod);
}

bool ToolbarPulsingChip::isPulsing() const
{
    return m_ticker->isRunning();
}

void ToolbarPulsingChip::showEvent(QShowEvent* event)
{
    // Resetting the start time here makes a chip that was hidden begin its pulse afresh.
    m_appearedAt = m_scheduler.clock().now();
    QWidget::showEvent(event);
}

void ToolbarPulsingChip::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintChip(painter, pulse());
}

}  // namespace corvallet
