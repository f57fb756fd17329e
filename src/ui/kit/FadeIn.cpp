#include "ui/kit/FadeIn.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace corvallet {

void fadeIn(QWidget& widget, const Motion::Animation& animation)
{
    const int ms = Motion::durationMs(animation);
    if (ms <= 0)
        return;
    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(0.0);
    widget.setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", &widget);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(ms);
    fade->setEasingCurve(Motion::easingCurve(animation));
    const QPointer<QWidget> target(&widget);
    QObject::connect(fade, &QPropertyAnimation::finished, &widget, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace corvallet
