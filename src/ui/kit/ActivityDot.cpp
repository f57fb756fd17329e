/*
 * Turns a set of status flags into a colour, an opacity and a halo, and repaints the owning widget
 * as they change. Opacity changes go through fadeTo(), which aims at what dotOpacity() gives for
 * the current flags, flash and pulse state, so these must be updated before it is called. A
 * repeating timer flips the pulse, a single shot ends a flash, and paint() draws with the opacity
 * reached so far.
 */
#include "ui/kit/ActivityDot.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace corvallet {

ActivityDot::ActivityDot(QWidget* owner, const Flags& flags) : QObject(owner), m_owner(owner), m_flags(flags)
{
    m_fade = new QVariantAnimation(this);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        if (m_owner)
            m_owner->update();
    });
    m_pulse = new QTimer(this);
    connect(m_pulse, &QTimer::timeout, this, [this] {
        m_pulseOn = !m_pulseOn;
        // Each half of the pulse eases in and out over its own length.
        fadeTo(Motion::easeInOut(static_cast<double>(m_pulse->interval()) / 1000.0));
    });
    // Less motion asked for or allowed again: the pulse starts over.
    Motion::onReduceMotionChanged(this, [this](bool) { restartPulse(); });
    restartPulse();
    m_shown = dotOpacity(m_flags, m_bright, m_pulseOn);
}

QColor ActivityDot::fillColor(const Flags& flags)
{
    // The order of the tests decides when several flags are set: online with caution is yellow,
    // and critical shows red only when the first three are false.
    if (flags.warning)
        return Palette::orange();
    if (flags.caution)
        return Palette::yellow();
    if (flags.online)
        return Palette::green();
    if (flags.critical)
        return Palette::red();
    return Palette::secondary45();
}

double ActivityDot::dotOpacity(const Flags& flags, bool bright, bool pulseOn)
{
    // Caution is not tested here, so a quiet online dot with caution is yellow at 0.4, while
    // warning keeps it at 1.0.
    if (!flags.online || flags.warning || bright)
        return 1.0;
    if (flags.pulseViewers < 1)
        return 0.4;
    return pulseOn ? 1.0 : 0.4;
}

bool ActivityDot::pulses(const Flags& flags)
{
    return flags.pulseViewers > 0 && flags.online && !flags.warning;
}

std::chrono::milliseconds ActivityDot::pulseHalfPeriod(int viewers)
{
    // The clamp bounds the result at both ends: 4 viewers give 1300 - 950 * 3 / 9, about 983 ms,
    // and 25 viewers count as 10 and give 350 ms.
    const int counted = std::clamp(viewers, 1, 10);
    return std::chrono::milliseconds(qRound(1300.0 - 950.0 * (counted - 1) / 9.0));
}

bool ActivityDot::isGlowing() const
{
    return m_bright || (pulses(m_flags) && m_pulseOn);
}

void ActivityDot::setFlags(const Flags& flags)
{
    if (flags == m_flags)
        return;
    // Clearing the time does not flash, but setting the first one does. Both comparisons need the
    // old flags, so they come before the assignment.
    const bool moved = flags.activityAt && flags.activityAt != m_flags.activityAt;
    const bool pulseChanged = pulses(flags) != pulses(m_flags) || flags.pulseViewers != m_flags.pulseViewers;
    m_flags = flags;
    if (moved)
        flash();
    if (pulseChanged)
        restartPulse();
    // A new colour state lands at once, unless a fade already goes there.
    const double target = dotOpacity(m_flags, m_bright, m_pulseOn);
    const bool fadingThere =
        m_fade->state() == QAbstractAnimation::Running && m_fade->endValue().toDouble() == target;
    if (!fadingThere && target != m_shown)
        fadeTo(Motion::linear(0));
    if (m_owner)
        m_owner->update();
}

void ActivityDot::fadeTo(const Motion::Animation& over)
{
    const double target = dotOpacity(m_flags, m_bright, m_pulseOn);
    // Stopping leaves m_shown as it is, so the next fade starts from the opacity on screen and
    // does not jump.
    m_fade->stop();
    const int ms = Motion::durationMs(over);
    if (ms <= 0 || target == m_shown) {
        m_shown = target;
        if (m_owner)
            m_owner->update();
        return;
    }
    m_fade->setStartValue(m_shown);
    m_fade->setEndValue(target);
    m_fade->setDuration(ms);
    m_fade->setEasingCurve(Motion::easingCurve(over));
    m_fade->start();
}

void ActivityDot::restartPulse()
{
    m_pulseOn = false;
    m_pulse->stop();
    if (pulses(m_flags)) {
        if (Motion::reduceMotion()) {
            // Watched, without the swing: steady at full.
            m_pulseOn = true;
        } else {
            m_pulse->setInterval(pulseHalfPeriod(m_flags.pulseViewers));
            m_pulse->start();
        }
    }
    fadeTo(Motion::linear(0));
}

void ActivityDot::flash()
{
    // An arrival flash is motion the user asked to be spared.
    if (Motion::reduceMotion())
        return;
    // Each flash ends its own; a later one keeps the dot bright for its time.
    m_bright = true;
    fadeTo(Motion::linear(0));  // bright at once
    // With flashes at 0 and 100 ms, the timer due at 180 ms holds 1 while the count is 2 and does
    // nothing; the one due at 280 ms ends the brightness.
    const int flash = ++m_flashes;
    QTimer::singleShot(flashFor, this, [this, flash] {
        if (flash != m_flashes)
            return;
        m_bright = false;
        fadeTo(Motion::easeOut(flashFadeFor.count() / 1000.0));
    });
}

void ActivityDot::paint(QPainter& painter, const QRectF& dot, const QColor& glow, double glowRadius) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // The halo is drawn first, under the dot, and does not use m_shown, so it appears and vanishes
    // at once while the dot itself fades.
    if (isGlowing()) {
        painter.setBrush(Palette::withOpacity(glow, glow.alphaF() * 0.35));
        painter.drawEllipse(dot.adjusted(-glowRadius, -glowRadius, glowRadius, glowRadius));
    }
    const QColor colour = fillColor(m_flags);
    painter.setBrush(Palette::withOpacity(colour, colour.alphaF() * m_shown));
    painter.drawEllipse(dot);
    painter.restore();
}

}  // namespace corvallet
