/*
 * Polls its source once a second and repaints when the display it returns differs from the last
 * one. The constructor fixes the size from the options, starts the ticker and refreshes once, so
 * the first display does not wait for a tick.
 */
#include "ui/overlays/ShowStateWidgetRenderView.h"

#include "overlays/ShowStateWidgetView.h"
#include "ui/kit/Ticker.h"

#include <QPainter>

namespace corvallet {

ShowStateWidgetRenderView::ShowStateWidgetRenderView(Source source, Scheduler* scheduler, QWidget* parent)
    : ShowStateWidgetRenderView(std::move(source), Options{}, scheduler, parent)
{
}

ShowStateWidgetRenderView::ShowStateWidgetRenderView(Source source, const Options& options, Scheduler* scheduler,
                                                     QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_options(options)
{
    setFixedSize(sizeHint());
    m_display.hidden = true;
    m_ticker = new Ticker(std::chrono::seconds(1), [this](std::chrono::nanoseconds) { refresh(); }, scheduler, this);
    m_ticker->attach(this);
    m_ticker->start();
    refresh();
}

QSize ShowStateWidgetRenderView::sizeHint() const
{
    // Padding counts on both sides: the default 150 by 72 box with 16 around it makes 182 by 104.
    return m_options.box + QSize(2 * m_options.padding, 2 * m_options.padding);
}

void ShowStateWidgetRenderView::refresh()
{
    ShowStateDisplay next = m_source ? m_source() : ShowStateDisplay{};
    // Without a source the display is hidden, matching the constructor's initial state, so no
    // repaint is asked for.
    if (!m_source)
        next.hidden = true;
    if (next == m_display)
        return;
    m_display = next;
    update();
}

void ShowStateWidgetRenderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ShowStateWidgetView::paint(painter, QRectF(QPointF(m_options.padding, m_options.padding), QSizeF(m_options.box)),
                               m_display, m_options.fontScale, m_options.fontFamily);
}

}  // namespace corvallet
