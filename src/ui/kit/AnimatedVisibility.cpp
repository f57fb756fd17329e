/*
 * Runs one progress value between 0 (hidden) and 1 (shown) and maps it to the target's position
 * and opacity. setVisible() picks the start value and starts the animation, apply() carries out
 * each step, and finish() removes the opacity effect, settles the final state and emits the
 * signal. With a zero duration setVisible() calls the last two directly. The target is held
 * weakly, and once it is gone the steps do nothing.
 */
#include "AnimatedVisibility.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace corvallet {

AnimatedVisibility::AnimatedVisibility(QWidget* target, Transition transition, Motion::Animation animation, QObject* parent)
    : QObject(parent ? parent : target), m_target(target), m_transition(transition), m_animation(animation)
{
    m_shown = target && !target->isHidden();
    m_progress = m_shown ? 1.0 : 0.0;
    if (target)
        m_resting = target->pos();
    m_anim = new QVariantAnimation(this);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
    connect(m_anim, &QVariantAnimation::finished, this, &AnimatedVisibility::finish);
}

AnimatedVisibility::~AnimatedVisibility()
{
    // Stopped while the members apply() uses still exist; the animation object itself is deleted
    // later, by the QObject base.
    m_anim->stop();
}

bool AnimatedVisibility::isAnimating() const
{
    return m_anim->state() == QAbstractAnimation::Running;
}

void AnimatedVisibility::setRestingPos(const QPoint& pos)
{
    m_resting = pos;
    m_restingSet = true;
    // A shown widget at rest moves right away and a running transition is redrawn around the new
    // place. A hidden one only has the position stored for its next show.
    if (m_target && !isAnimating() && m_shown)
        m_target->move(pos);
    else if (isAnimating())
        apply(m_progress);
}

QPoint AnimatedVisibility::offsetForHidden() const
{
    if (!m_target || m_transition.moveFrom == Edge::None)
        return {};
    const QWidget* parent = m_target->parentWidget();
    const int parentW = parent ? parent->width() : m_target->width();
    const int parentH = parent ? parent->height() : m_target->height();
    switch (m_transition.moveFrom) {
    // Each offset puts the widget just outside its parent. Resting at y 20 with height 40 gives
    // -60, so it starts at y -40 with its lower edge at 0.
    case Edge::Top: return QPoint(0, -(m_resting.y() + m_target->height()));
    case Edge::Bottom: return QPoint(0, parentH - m_resting.y());
    case Edge::Leading: return QPoint(-(m_resting.x() + m_target->width()), 0);
    case Edge::Trailing: return QPoint(parentW - m_resting.x(), 0);
    case Edge::None: break;
    }
    return {};
}

bool AnimatedVisibility::moves() const
{
    // A fade alone leaves the widget where its layout puts it: the position
    // read while it was hidden is one the layout never gave it (the top of
    // its parent for a widget not yet shown), and a move there would lay it
    // over its neighbours until the layout next runs.
    return m_transition.moveFrom != Edge::None || m_restingSet;
}

void AnimatedVisibility::ensureEffect()
{
    if (!m_target || !m_transition.fade || m_effect)
        return;
    // The widget owns its effect and deletes it when another is set, so m_effect is a QPointer
    // that becomes null by itself.
    m_effect = new QGraphicsOpacityEffect(m_target);
    m_target->setGraphicsEffect(m_effect);
}

void AnimatedVisibility::dropEffect()
{
    // The effect only lives while a transition runs: a resting widget paints
    // directly, without an offscreen pass.
    if (m_target && m_effect)
        m_target->setGraphicsEffect(nullptr);
    m_effect = nullptr;
}

void AnimatedVisibility::apply(qreal progress)
{
    m_progress = progress;
    if (!m_target)
        return;
    if (moves()) {
        const QPoint offset = offsetForHidden();
        // With an offset of -60, progress 0.25 gives -45. A spring at 1.1 gives +6, a real
        // overshoot in position, while the opacity below is clamped to 1.
        m_target->move(m_resting
                       + QPoint(qRound(offset.x() * (1.0 - progress)), qRound(offset.y() * (1.0 - progress))));
    }
    if (m_effect)
        m_effect->setOpacity(std::clamp(progress, 0.0, 1.0));
}

void AnimatedVisibility::setVisible(bool visible)
{
    if (!m_target)
        return;
    // Read only at rest and in view, since a running transition has shifted the position away from
    // the resting one.
    if (!m_restingSet && !isAnimating() && !m_target->isHidden())
        m_resting = m_target->pos();
    // A repeated request is ignored unless the widget's own state disagrees, for example when
    // other code hid it directly.
    if (visible == m_shown && (isAnimating() || m_target->isHidden() != visible))
        return;
    m_shown = visible;
    const int duration = Motion::durationMs(m_animation);
    if (duration <= 0) {
        m_anim->stop();
        apply(visible ? 1.0 : 0.0);
        finish();
        return;
    }
    if (!m_restingSet && visible && m_target->isHidden())
        m_resting = m_target->pos();
    ensureEffect();
    // A reversal continues from where it is: hiding at progress 0.6 starts at 0.6, not 1. This
    // must precede stop(), after which isAnimating() is false.
    const qreal from = isAnimating() ? m_progress : (visible ? 0.0 : 1.0);
    m_anim->stop();
    if (visible) {
        // The start state is applied before show(), or the widget could be painted once at its
        // resting place.
        apply(from);
        m_target->show();
    }
    m_anim->setDuration(duration);
    m_anim->setEasingCurve(Motion::easingCurve(m_animation));
    m_anim->setStartValue(from);
    m_anim->setEndValue(visible ? 1.0 : 0.0);
    m_anim->start();
}

void AnimatedVisibility::finish()
{
    if (!m_target)
        return;
    dropEffect();
    m_progress = m_shown ? 1.0 : 0.0;
    // Ends exactly at the resting position, also when hiding, so the next transition does not take
    // an offset position as its base.
    if (moves())
        m_target->move(m_resting);
    if (m_shown) {
        m_target->show();
        emit shown();
    } else {
        m_target->hide();
        emit hidden();
    }
}

}  // namespace corvallet
