/*
 * Plays the fly-in and fly-out on a widget through a temporary graphics effect. A change of
 * presentation starts a 0 to 1 animation, each value becomes a blended look on the effect, and the
 * finish removes the effect and settles visibility. While hiding, the widget therefore stays
 * visible until the animation ends.
 */
#include "ui/timeshift/TimeWarpTransition.h"

#include "ui/kit/Motion.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvallet {

void TimeWarpGraphicsEffect::setEffect(const TimeWarpEffect& effect)
{
    if (m_effect == effect)
        return;
    m_effect = effect;
    update();
}

void TimeWarpGraphicsEffect::draw(QPainter* painter)
{
    if (m_effect.isIdentity()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset);
    if (pixmap.isNull())
        return;
    const QTransform restore = painter->worldTransform();
    // The pixmap and its offset are already in device coordinates, so leaving the world transform
    // on would apply it twice.
    painter->setWorldTransform(QTransform());
    m_effect.draw(*painter, pixmap.toImage(), QRectF(offset, pixmap.deviceIndependentSize()));
    painter->setWorldTransform(restore);
}

namespace {
Motion::Animation timeWarpSpring()
{
    return Motion::spring(0.44, 0.6);
}
}  // namespace

TimeWarpTransition::TimeWarpTransition(QWidget* surface, QObject* parent)
    : QObject(parent), m_surface(surface), m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { step(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, &TimeWarpTransition::finish);
    if (surface)
        surface->setVisible(false);
}

bool TimeWarpTransition::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

TimeWarpEffect TimeWarpTransition::currentEffect() const
{
    // Between animations there is no effect object, which reads as the identity.
    return m_effect ? m_effect->effect() : TimeWarpEffect::identity();
}

void TimeWarpTransition::setPresented(bool presented)
{
    if (presented == m_presented || !m_surface)
        return;
    m_presented = presented;
    // Stopping midway does not emit finished, so the existing effect stays attached and is reused
    // for the new direction.
    m_animation->stop();
    const int duration = Motion::durationMs(timeWarpSpring());
    // With no duration, the end state is applied at once, also clearing an effect left by an
    // interrupted run.
    if (duration <= 0) {
        finish();
        return;
    }
    if (!m_effect) {
        m_effect = new TimeWarpGraphicsEffect(m_surface);
        m_surface->setGraphicsEffect(m_effect);
    }
    if (presented)
        m_surface->setVisible(true);
    m_animation->setDuration(duration);
    m_animation->setEasingCurve(Motion::easingCurve(timeWarpSpring()));
    // Sets the starting look before the event loop can paint the newly shown widget at full
    // opacity.
    step(0);
    m_animation->start();
}

void TimeWarpTransition::step(double progress)
{
    if (!m_effect)
        return;
    m_effect->setEffect(m_presented
                            ? TimeWarpEffect::interpolated(TimeWarpEffect::insertionStart(), TimeWarpEffect::identity(), progress)
                            : TimeWarpEffect::interpolated(TimeWarpEffect::identity(), TimeWarpEffect::removalEnd(), progress));
}

void TimeWarpTransition::finish()
{
    if (!m_surface)
        return;
    if (m_effect) {
        m_surface->setGraphicsEffect(nullptr);  // deletes it
        // The widget owned the effect, so this pointer must be cleared for the next run to create
        // a new one.
        m_effect = nullptr;
    }
    m_surface->setVisible(m_presented);
}

}  // namespace corvallet
