#pragma once

#include "Motion.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace corvallet {

// Shows and hides one widget with the interface's transitions: a fade, a move
// in from an edge of its parent, or both. The widget's resting position is
// where its host lays it out; the transition only offsets it while running.
// With Motion switched off the widget appears and disappears at once, and
// shown()/hidden() are emitted before show()/hide() return.
class AnimatedVisibility : public QObject {
    Q_OBJECT

public:
    enum class Edge { None, Top, Bottom, Leading, Trailing };

    struct Transition {
        bool fade = true;
        Edge moveFrom = Edge::None;
        bool operator==(const Transition&) const = default;
    };

    static Transition fade() { return {true, Edge::None}; }
    static Transition moveAndFade(Edge edge) { return {true, edge}; }
    static Transition move(Edge edge) { return {false, edge}; }

    AnimatedVisibility(QWidget* target, Transition transition,
                       Motion::Animation animation = Motion::easeInOut020(), QObject* parent = nullptr);
    ~AnimatedVisibility() override;

    QWidget* target() const { return m_target; }
    Transition transition() const { return m_transition; }
    void setTransition(Transition transition) { m_transition = transition; }
    Motion::Animation animation() const { return m_animation; }
    void setAnimation(const Motion::Animation& animation) { m_animation = animation; }

    // Where the widget rests when fully shown (parent coordinates). Hosts
    // call this on every layout; a running transition follows it.
    void setRestingPos(const QPoint& pos);
    QPoint restingPos() const { return m_resting; }

    // The state the widget is going to (true while a show is running).
    bool isShown() const { return m_shown; }
    bool isAnimating() const;
    // 0 hidden ... 1 shown (springs pass 1 on the way).
    qreal progress() const { return m_progress; }

public slots:
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

signals:
    void shown();
    void hidden();

private:
    void apply(qreal progress);
    void finish();
    // Whether the transition places the widget (a move, or a resting
    // position its host sets), not its layout.
    bool moves() const;
    QPoint offsetForHidden() const;
    void ensureEffect();
    void dropEffect();

    QPointer<QWidget> m_target;
    Transition m_transition;
    Motion::Animation m_animation;
    QVariantAnimation* m_anim = nullptr;
    QPointer<QGraphicsOpacityEffect> m_effect;
    QPoint m_resting;
    bool m_restingSet = false;
    bool m_shown = false;
    qreal m_progress = 0;
};

}  // namespace corvallet
