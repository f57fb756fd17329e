#include "ui/kit/FadeIn.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace corvallet {

namespace {

// Draws its widget at an opacity and moved by an offset, both following
// the fade's progress (0: clear and at `from`, 1: whole and in place).
class FadeInEffect : public QGraphicsEffect {
public:
    FadeInEffect(QPoint from, QObject* parent) : QGraphicsEffect(parent), m_from(from) {}

    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }
    qreal progress() const { return m_progress; }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset);
        if (picture.isNull())
            return;
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setOpacity(painter->opacity() * m_progress);
        const QPointF shift = QPointF(m_from) * (1.0 - m_progress);
        painter->drawPixmap(QPointF(offset) + shift, picture);
        painter->restore();
    }

private:
    QPoint m_from;
    qreal m_progress = 0;
};

}  // namespace

void fadeIn(QWidget& widget, const Motion::Animation& animation, QPoint from)
{
    const int ms = Motion::durationMs(animation);
    if (ms <= 0)
        return;
    auto* effect = new FadeInEffect(from, &widget);
    widget.setGraphicsEffect(effect);
    auto* fade = new QVariantAnimation(&widget);
    fade->setObjectName(QStringLiteral("fadeIn"));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(ms);
    fade->setEasingCurve(Motion::easingCurve(animation));
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setProgress(value.toDouble()); });
    const QPointer<QWidget> target(&widget);
    QObject::connect(fade, &QVariantAnimation::finished, &widget, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace corvallet
