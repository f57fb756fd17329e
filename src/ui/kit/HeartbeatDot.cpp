#include "ui/kit/HeartbeatDot.h"

#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>
#include <QPointer>

namespace corvallet {

HeartbeatDot::HeartbeatDot(QColor tint, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    setObjectName(QStringLiteral("heartbeatDot"));
    setToolTip(QStringLiteral("No disguise heartbeat"));
}

HeartbeatDot::~HeartbeatDot() = default;

void HeartbeatDot::setTick(int tick)
{
    const bool first = !m_seen;
    m_seen = true;
    const bool changed = tick != m_tick;
    m_tick = tick;
    if (first || !changed)
        return;
    // A beat while a pulse shows starts the pulse again; the first end ends it.
    ++m_pulses;
    m_pulse = true;
    if (!m_end || !m_end->isActive()) {
        m_end = std::make_unique<Timer>(*m_scheduler);
        QPointer<HeartbeatDot> self(this);
        m_end->scheduleOnce(std::chrono::milliseconds(120), [self] {
            if (!self)
                return;
            self->m_pulse = false;
            self->update();
        });
    }
    update();
}

void HeartbeatDot::setAlive(bool alive)
{
    if (alive == m_alive)
        return;
    m_alive = alive;
    if (alive)
        setToolTip(QStringLiteral("disguise link alive"));
    else
        setToolTip(QStringLiteral("No disguise heartbeat"));
    update();
}

QColor HeartbeatDot::heartColor() const
{
    if (m_alive)
        return m_tint;
    QColor grey = Palette::secondary();
    grey.setAlphaF(0.35f);
    return grey;
}

QSize HeartbeatDot::sizeHint() const
{
    return {18, 18};
}

void HeartbeatDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = 11 * (m_pulse ? 1.35 : 1.0);
    const QRectF heart(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    if (m_pulse) {
        QColor glow = m_tint;
        glow.setAlphaF(0.3f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(heart.adjusted(-2, -2, 2, 2));
    }
    SymbolIcon::paint(painter, heart, QStringLiteral("heart"), heartColor());
}

}  // namespace corvallet
