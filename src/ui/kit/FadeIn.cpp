/*
 * Plays a widget's entrance by painting a shifted, translucent picture of it, leaving its geometry
 * alone. An animation feeds its values to the effect's progress, and each paint works out opacity
 * and offset from that one number. When the animation finishes, the effect is taken off and the
 * widget paints directly again.
 */
#include "ui/kit/FadeIn.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace corvallet {

namespace {

// Draws its widget at an opacity and moved by an offset, both following
// the fade's progress (0: clear and at `from`, 1: whole and in place).
class FadeInEffect : public QGraphicsEffect {
public:
    FadeInEffect(QPoint from, double fromOpacity, QObject* parent)
        : QGraphicsEffect(parent), m_from(from), m_fromOpacity(fromOpacity)
    {
    }

    void setProgress(qreal progress)
    {
        m_progress = progress;
        // The shift depends on progress, so the bounding rectangle must be renewed along with the
        // repaint.
        updateBoundingRect();
        update();
    }
    qreal progress() const { return m_progress; }

    // Drawn away from the widget's place, the picture needs room there too.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect | rect.translated(shift()); }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset);
        if (picture.isNull())
            return;
        painter->save();
        // The picture and its offset are already in device coordinates; the painter's own
        // transform would be applied a second time.
        painter->setWorldTransform(QTransform());
        // Starting from 0.4, half way gives 0.4 + 0.6 * 0.5 = 0.7 of the painter's current
        // opacity.
        painter->setOpacity(painter->opacity() * (m_fromOpacity + (1.0 - m_fromOpacity) * m_progress));
        painter->drawPixmap(QPointF(offset) + shift(), picture);
        painter->restore();
    }

private:
    QPointF shift() const { return QPointF(m_from) * (1.0 - m_progress); }

    QPoint m_from;
    double m_fromOpacity = 0;
    qreal m_progress = 0;
};

}  // namespace

void fadeIn(QWidget& widget, const Motion::Animation& animation, QPoint from, double fromOpacity)
{
    const int ms = Motion::durationMs(animation);
    if (ms <= 0)
        return;
    auto* effect = new FadeInEffect(from, std::clamp(fromOpacity, 0.0, 1.0), &widget);
    widget.setGraphicsEffect(effect);
    auto* fade = new QVariantAnimation(&widget);
    fade->setObjectName(QStringLiteral("fadeIn"));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(ms);
    fade->setEasingCurve(Motion::easingCurve(animation));
    // The effect is the connection's context: once it is deleted, the lambda holding its raw
    // pointer is no longer called.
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
