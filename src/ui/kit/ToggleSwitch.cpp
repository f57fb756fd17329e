/*
 * Draws the switch from one number, m_knob, which sets both the knob's place and the track colour
 * in paintEvent(). A click comes through nextCheckState() and slides m_knob to its new end with
 * m_anim, while setChecked() comes through checkStateSet() and jumps there. The track sits at the
 * right edge, and the label gets the room to its left.
 */
#include "ToggleSwitch.h"

#include "Motion.h"
#include "Palette.h"
#include "Typography.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvallet {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), m_tint(Palette::accent())
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_anim = new QVariantAnimation(this);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_knob = v.toReal();
        update();
    });
}

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent) : ToggleSwitch(parent)
{
    setText(label);
}

void ToggleSwitch::setTint(const QColor& color)
{
    m_tint = color;
    update();
}

void ToggleSwitch::setCompact(bool compact)
{
    m_compact = compact;
    // The size hint depends on m_compact, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    const QSize track = m_compact ? QSize(26, 15) : QSize(32, 18);
    int w = track.width();
    if (!text().isEmpty())
        w += fontMetrics().horizontalAdvance(text()) + 10;
    // One spare pixel on each side of the track leaves room for the focus ring; without a label
    // the full-size switch is 32 + 2 = 34 pixels wide.
    return QSize(w + 2, std::max(track.height() + 2, fontMetrics().height()));
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

QRect ToggleSwitch::trackRect() const
{
    const QSize track = m_compact ? QSize(26, 15) : QSize(32, 18);
    return QRect(width() - track.width() - 1, (height() - track.height()) / 2, track.width(), track.height());
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::checkStateSet()
{
    // setChecked from code: follow without a slide.
    m_anim->stop();
    // With the slide stopped first, none of its later values can overwrite this one.
    m_knob = isChecked() ? 1.0 : 0.0;
    update();
}

// Qt does not call checkStateSet() for a change made from within nextCheckState(), so m_knob still
// holds the old position here and the slide has somewhere to start.
void ToggleSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    slideTo(isChecked());
}

void ToggleSwitch::slideTo(bool on)
{
    const int duration = Motion::durationMs(Motion::easeInOut018());
    m_anim->stop();
    // No animation time means the knob jumps, as it does for setChecked().
    if (duration <= 0) {
        m_knob = on ? 1.0 : 0.0;
        update();
        return;
    }
    m_anim->setDuration(duration);
    m_anim->setEasingCurve(Motion::easingCurve(Motion::easeInOut018()));
    // Starting from where the knob stands lets a click in mid-slide turn it back without a jump.
    m_anim->setStartValue(m_knob);
    m_anim->setEndValue(on ? 1.0 : 0.0);
    m_anim->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(trackRect());
    if (!text().isEmpty()) {
        p.setPen(isEnabled() ? Palette::primary() : Palette::tertiary());
        p.setFont(font());
        p.drawText(QRectF(0, 0, track.left() - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    const QColor off(255, 255, 255, 46);
    QColor on = m_tint;
    // Blend between the two track colours as the knob travels.
    const qreal t = std::clamp(m_knob, 0.0, 1.0);
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                 off.blueF() + (on.blueF() - off.blueF()) * t, off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    if (!isEnabled())
        fill = Palette::withOpacity(fill, 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    // On the 32 by 18 track the knob is 14 wide and travels 32 - 4 - 14 = 14 pixels, which leaves
    // a 2-pixel margin at either end.
    const qreal x = track.left() + 2 + (track.width() - 4 - d) * t;
    // Knob with a soft edge drawn as two discs (no blur effect).
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(QRectF(x, track.top() + 2.5, d, d));
    p.setBrush(isEnabled() ? QColor(255, 255, 255) : QColor(200, 200, 200));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 2));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

}  // namespace corvallet
