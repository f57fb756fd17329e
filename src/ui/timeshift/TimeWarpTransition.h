#pragma once

#include "ui/timeshift/TimeWarpEffect.h"

#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace corvallet {

// Draws a widget (and its children) through a TimeWarpEffect.
class TimeWarpGraphicsEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit TimeWarpGraphicsEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    const TimeWarpEffect& effect() const { return m_effect; }
    void setEffect(const TimeWarpEffect& effect);

protected:
    void draw(QPainter* painter) override;

private:
    TimeWarpEffect m_effect;
};

// Shows and hides the scrub-back surface with the TimeWarp transition:
// insertion from TimeWarpEffect::insertionStart to the identity, removal from
// the identity to TimeWarpEffect::removalEnd (the widget stays on show until
// the removal ends), on a spring of response 0.44 s and damping fraction 0.6.
// With animations off both jump to their end at once. At rest the widget
// carries no effect, so it paints without an extra pass.
class TimeWarpTransition : public QObject {
    Q_OBJECT

public:
    explicit TimeWarpTransition(QWidget* surface, QObject* parent = nullptr);

    void setPresented(bool presented);
    bool isPresented() const { return m_presented; }
    bool isAnimating() const;
    // The effect on the surface now (the identity at rest).
    TimeWarpEffect currentEffect() const;
    QWidget* surface() const { return m_surface; }

private:
    void step(double progress);
    void finish();

    QPointer<QWidget> m_surface;
    QVariantAnimation* m_animation = nullptr;
    QPointer<TimeWarpGraphicsEffect> m_effect;
    bool m_presented = false;
};

}  // namespace corvallet
