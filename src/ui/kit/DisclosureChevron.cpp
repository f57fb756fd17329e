#include "ui/kit/DisclosureChevron.h"

#include "ui/kit/SymbolIcon.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvallet {

DisclosureChevron::DisclosureChevron(int symbolSize, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_symbolSize(symbolSize), m_tint(tint)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize DisclosureChevron::sizeHint() const
{
    return QSize(m_symbolSize + 4, m_symbolSize + 4);
}

void DisclosureChevron::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    const double target = open ? 90 : 0;
    delete m_animation;  // a turn under way goes on from where it is
    m_animation = nullptr;
    const Motion::Animation animation = turnAnimation();
    const int ms = Motion::durationMs(animation);
    if (ms <= 0 || Motion::reduceMotion()) {
        m_turn = target;
        update();
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("chevronTurn"));
    m_animation->setStartValue(m_turn);
    m_animation->setEndValue(target);
    m_animation->setDuration(ms);
    m_animation->setEasingCurve(Motion::easingCurve(animation));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_turn = value.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        QVariantAnimation* done = m_animation;
        m_animation = nullptr;
        done->setParent(nullptr);
        done->deleteLater();
    });
    m_animation->start();
}

void DisclosureChevron::paint(QPainter& painter, const QRectF& mark, double degrees, const QColor& tint)
{
    const double side = std::min(mark.width(), mark.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(mark.center());
    painter.rotate(degrees);
    SymbolIcon::paint(painter, QRectF(-side / 2, -side / 2, side, side), QStringLiteral("chevron.right"), tint);
    painter.restore();
}

void DisclosureChevron::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(QPointF(0, 0), QSizeF(m_symbolSize, m_symbolSize));
    paint(painter, box.translated(QRectF(rect()).center() - box.center()), m_turn, m_tint);
}

}  // namespace corvallet
