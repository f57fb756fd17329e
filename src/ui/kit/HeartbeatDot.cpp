#include "ui/kit/HeartbeatDot.h"

#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace corvallet {

HeartbeatDot::HeartbeatDot(QColor tint, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    setObjectName(QStringLiteral("heartbeatDot"));
    setToolTip(QStringLiteral("No disguise heartbeat"));
    m_swellAnimation = new QVariantAnimation(this);
    connect(m_swellAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_swell = value.toDouble();
        update();
    });
}

void HeartbeatDot::swellTo(double target)
{
    // From wherever the heart is now, so a beat never snaps.
    m_swellAnimation->stop();
    const Motion::Animation easeOut = Motion::easeOut(0.45);
    const int ms = Motion::durationMs(easeOut);
    if (ms <= 0 || m_swell == target) {
        m_swell = target;
        update();
        return;
    }
    m_swellAnimation->setStartValue(m_swell);
    m_swellAnimation->setEndValue(target);
    m_swellAnimation->setDuration(ms);
    m_swellAnimation->setEasingCurve(Motion::easingCurve(easeOut));
    m_swellAnimation->start();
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
            self->swellTo(0.0);
        });
    }
    swellTo(1.0);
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
    const qreal side = 11 * (1.0 + 0.35 * m_swell);
    const QRectF heart(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    if (m_swell > 0.0) {
        // The glow: the tint at up to 0.8 opacity, spreading up to 4 points.
        const qreal radius = 4.0 * m_swell;
        QRadialGradient glow(heart.center(), side / 2 + radius);
        QColor inner = m_tint;
        inner.setAlphaF(float(0.8 * m_swell));
        QColor outer = m_tint;
        outer.setAlphaF(0.0f);
        glow.setColorAt(side / 2 / (side / 2 + radius), inner);
        glow.setColorAt(1.0, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(heart.center(), side / 2 + radius, side / 2 + radius);
    }
    SymbolIcon::paint(painter, heart, QStringLiteral("heart"), heartColor());
}

}  // namespace corvallet
