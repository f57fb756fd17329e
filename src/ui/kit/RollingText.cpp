/*
 * Draws a change of text as a vertical roll, and provides a label that animates it. setRollingText
 * stores the old text, sets the new one and starts an animation from 0 to 1; each value asks for a
 * repaint, and paintEvent passes the current value to paintRollingText. When no roll is running,
 * the base label does the painting.
 */
#include "ui/kit/RollingText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace corvallet {

void paintRollingText(QPainter& painter, const QRectF& box, const QString& before, const QString& now,
                      double progress)
{
    const QFontMetricsF metrics(painter.font());
    const Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    if (progress >= 1) {
        painter.drawText(box, align, now);
        return;
    }
    // The travel is 0.6 of the line height. With a height of 20 it is 12, so at progress 0.25 the
    // old text is 3 up at 75% opacity and the new one 9 below its place at 25%.
    const double rise = metrics.height() * 0.6;
    // Fades are multiplied by the opacity the painter came with, so a caller's own fade is kept.
    const double opacity = painter.opacity();
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    auto rollCell = [&](const QRectF& cell, const QString& leaving, const QString& coming) {
        painter.setOpacity(opacity * (1 - progress));
        painter.drawText(cell.translated(0, -rise * progress), align, leaving);
        painter.setOpacity(opacity * progress);
        painter.drawText(cell.translated(0, rise * (1 - progress)), align, coming);
        painter.setOpacity(opacity);
    };
    // Comparing by index needs equal lengths. "12" to "13" rolls only the last character, while
    // "99" to "100" rolls as one piece.
    if (before.size() != now.size()) {
        rollCell(box, before, now);
    } else {
        double left = box.left();
        for (qsizetype i = 0; i < now.size(); ++i) {
            const QString character = now.mid(i, 1);
            const double advance = metrics.horizontalAdvance(character);
            // The cell is one unit wider than the character, but the next one starts at the plain
            // advance, so spacing is unchanged.
            const QRectF cell(left, box.top(), advance + 1, box.height());
            if (before[i] == now[i])
                painter.drawText(cell, align, character);
            else
                rollCell(cell, before.mid(i, 1), character);
            left += advance;
        }
    }
    painter.restore();
}

RollingTextLabel::RollingTextLabel(Motion::Animation animation, QWidget* parent)
    : PlainLabel(parent), m_animation(animation)
{
    m_roll = new QVariantAnimation(this);
    m_roll->setStartValue(0.0);
    m_roll->setEndValue(1.0);
    m_roll->setEasingCurve(Motion::easingCurve(m_animation));
    connect(m_roll, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool RollingTextLabel::isRolling() const
{
    return m_roll->state() == QAbstractAnimation::Running;
}

void RollingTextLabel::setRollingText(const QString& text)
{
    if (text == this->text())
        return;
    const QString shown = this->text();
    // The label holds the new text from here on, so text() is right even during the roll.
    setText(text);
    const int ms = Motion::reduceMotion() ? 0 : Motion::durationMs(m_animation);
    if (ms <= 0 || shown.isEmpty()) {
        // A roll still running from an earlier change must end too, or it would go on painting its
        // old text.
        m_roll->stop();
        return;
    }
    m_before = shown;
    // start() does nothing on a running animation, so stopping first makes a change in mid-roll
    // begin again from 0.
    m_roll->stop();
    m_roll->setDuration(ms);
    m_roll->start();
}

void RollingTextLabel::paintEvent(QPaintEvent* event)
{
    if (!isRolling()) {
        PlainLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRectF box = contentsRect();
    // The spring may overshoot: the roll stays within its two texts.
    paintRollingText(painter, box, m_before, text(), std::clamp(m_roll->currentValue().toDouble(), 0.0, 1.0));
}

}  // namespace corvallet
