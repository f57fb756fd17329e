/*
 * Polls a source function once a second and repaints the show-state widget only when the reading
 * differs from the last one.
 */
#include "ui/stagedisplay/RackShowStateBox.h"

#include "overlays/ShowStateWidgetPainter.h"
#include "ui/kit/Ticker.h"

#include <QPainter>

namespace corvallet {

RackShowStateBox::RackShowStateBox(Source source, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_source(std::move(source))
{
    setFixedSize(sizeHint());
    m_display.hidden = true;
    m_ticker = new Ticker(std::chrono::seconds(1), [this](std::chrono::nanoseconds) { refresh(); }, scheduler, this);
    m_ticker->attach(this);
    m_ticker->start();
    // The first reading is taken here, so the box need not wait for a tick.
    refresh();
}

void RackShowStateBox::refresh()
{
    ShowStateDisplay next = m_source ? m_source() : ShowStateDisplay{};
    // Without a source the display is hidden, whatever the default value says.
    if (!m_source)
        next.hidden = true;
    if (next == m_display)
        return;
    m_display = next;
    update();
}

void RackShowStateBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ShowStateWidgetPainter::paint(painter, QRectF(16, 16, 150, 72), m_display, 1.0, std::nullopt);
}

}  // namespace corvallet
