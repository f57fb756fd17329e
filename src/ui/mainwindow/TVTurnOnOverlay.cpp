/*
 * Plays the turn-on effect over its parent once per accepted trigger and stays hidden the rest of
 * the time. trigger notes the start and sets off a 60-a-second ticker and a timed end; advance
 * asks TVTurnOnFrame for the frame of the elapsed time, and paintEvent draws the stored one.
 * Either the ticker or the timed end may reach finish first, and m_active makes the later one do
 * nothing.
 */
#include "ui/mainwindow/TVTurnOnOverlay.h"

#include "foundation/MainThread.h"
#include "ui/kit/Ticker.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace corvallet {

TVTurnOnOverlay::TVTurnOnOverlay(QWidget* over, Scheduler* scheduler)
    : QWidget(over), m_scheduler(scheduler ? *scheduler : mainThreadScheduler())
{
    setObjectName(QStringLiteral("tvTurnOnOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (over) {
        setGeometry(over->rect());
        // The parent's resizes are seen through this filter, so the overlay keeps covering it.
        over->installEventFilter(this);
    }
    m_ticker = std::make_unique<Ticker>(std::chrono::nanoseconds(1'000'000'000 / 60),
                                        [this](std::chrono::nanoseconds) { advance(); }, &m_scheduler);
}

TVTurnOnOverlay::~TVTurnOnOverlay()
{
    m_end.cancel();
}

void TVTurnOnOverlay::trigger()
{
    // A trigger during play is ignored: neither the start time nor the count changes.
    if (m_active)
        return;
    m_active = true;
    ++m_playCount;
    m_start = m_scheduler.clock().now();
    // Set before the overlay is shown, so the first paint already has a frame, with the black at
    // full height.
    m_frame = TVTurnOnFrame::at(0);
    // The end is timed from the start, not from the last frame drawn, so a
    // stalled frame does not keep the black up.
    const QPointer<TVTurnOnOverlay> self(this);
    m_end = m_scheduler.schedule(std::chrono::milliseconds(800), [self] {
        if (self)
            self->finish();
    });
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    m_ticker->start();
    update();
}

void TVTurnOnOverlay::advance()
{
    if (!m_active)
        return;
    const double elapsed = Clock::toSeconds(m_scheduler.clock().now() - m_start);
    m_frame = TVTurnOnFrame::at(elapsed);
    if (!m_frame) {
        finish();
        return;
    }
    update();
}

void TVTurnOnOverlay::finish()
{
    if (!m_active)
        return;
    m_end.cancel();
    m_ticker->stop();
    m_frame.reset();
    m_active = false;
    hide();
    // Sent last, with the play state already reset, so a receiver may call trigger again at once.
    emit finished();
}

bool TVTurnOnOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TVTurnOnOverlay::paintEvent(QPaintEvent*)
{
    if (!m_frame)
        return;
    QPainter painter(this);
    const QRectF area = rect();
    // The black, scaled about the middle.
    const double blackHeight = area.height() * m_frame->blackScaleY;
    // At a height of 600 and a scale of 0.006 the black is 3.6 high, from 298.2 to 301.8.
    painter.fillRect(QRectF(0, area.center().y() - blackHeight / 2, area.width(), blackHeight), Qt::black);
    if (m_frame->lineOpacity > 0) {
        // The line and its glow: a white core 3 high in a pale blue haze.
        const double middle = area.center().y();
        painter.setOpacity(m_frame->lineOpacity);
        QLinearGradient glow(0, middle - 30, 0, middle + 30);
        const QColor haze = QColor::fromRgbF(0.7f, 0.95f, 1.0f);
        glow.setColorAt(0, Qt::transparent);
        glow.setColorAt(0.5, haze);
        glow.setColorAt(1, Qt::transparent);
        painter.fillRect(QRectF(0, middle - 30, area.width(), 60), glow);
        painter.fillRect(QRectF(0, middle - 1.5, area.width(), 3), Qt::white);
        painter.setOpacity(1);
    }
    if (m_frame->bloomOpacity > 0) {
        // The bloom is drawn over the black and the line, so it whitens both.
        painter.setOpacity(m_frame->bloomOpacity);
        painter.fillRect(area, Qt::white);
    }
}

}  // namespace corvallet
