/*
 * Paints a rounded level bar in up to three colour zones. The setters keep the level and tint and
 * ask for a repaint only when one really changes; paintEvent() draws from these two.
 */
#include "ui/preferences/LTCLevelMeter.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

LTCLevelMeter::LTCLevelMeter(QWidget* parent) : QWidget(parent), m_tint(Palette::orange())
{
    setFixedHeight(8);
    setMaximumWidth(180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LTCLevelMeter::setLevel(float level)
{
    // Meters can deliver NaN on a broken stream; show that as silence.
    const float clamped = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
    if (clamped == m_level)
        return;
    m_level = clamped;
    update();
}

void LTCLevelMeter::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void LTCLevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(rect());
    QPainterPath track;
    track.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter.fillPath(track, Palette::white10());
    // The zones are plain rectangles; clipping to the track gives them its round ends.
    painter.setClipPath(track);
    const auto zone = [&](float from, float to, const QColor& color) {
        // A zone is filled up to the level or its own end, whichever comes first. At level 0 only
        // the track shows; at level 1 all three zones are full, side by side.
        const float end = std::min(m_level, to);
        if (end <= from)
            return;
        painter.fillRect(QRectF(bar.left() + bar.width() * from, bar.top(), bar.width() * (end - from), bar.height()), color);
    };
    zone(0, kYellowFrom, m_tint);
    zone(kYellowFrom, kRedFrom, Palette::yellow());
    zone(kRedFrom, 1, Palette::red());
}

}  // namespace corvallet
