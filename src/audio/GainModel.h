#pragma once

#include <QPointF>
#include <QString>

#include <optional>

namespace corvallet {

// The model of the compact gain dial: every gain the audio views edit in
// little space is a linear factor held within 0 ... 2 (+6 dB), 1 = 0 dB.
// Plain functions, so the dial's drawing and its input handling share them.
inline constexpr float kMaxDialGain = 2.0f;

// Within 0 ... 2; anything not finite becomes 0.
float clampedDialGain(double gain);
// The share of the 270-degree arc the gain fills (0 ... 1).
float gainDialFraction(float gain);
// "–∞" below 0.01, otherwise the decibels with sign and one decimal ("+0.0").
QString gainValueText(float gain);
// What the decibel entry starts with: "-inf" below 0.01, else "%.1f" of the decibels.
QString gainDBEntryText(float gain);
// The gain a drag gives: 120 points up raise it by 1, rightwards counts 0.35 of that.
// `translation` is in the dial's coordinates (y grows downwards).
float gainAfterDrag(float gainAtDragStart, QPointF translation);
// The gain after a scroll of `deltaY`; none for a purely horizontal scroll
// (the event is passed on). Notched wheels move six times as far as trackpads,
// `fine` (Alt held) a quarter as far.
std::optional<float> gainAfterScroll(float gain, double deltaY, bool preciseDeltas, bool fine);
// A typed decibel value: spaces around and every "+" ignored, case ignored;
// "inf" anywhere or a lone "-" is silence; a decimal number with a point is
// converted and held within 0 ... 2; anything else (a comma decimal, letters,
// an empty text, a number that is not finite) is none, and the gain stays.
std::optional<float> gainFromDBEntry(const QString& text);
// An accessibility step: 0.05 up or down, within 0 ... 2.
float gainAfterStep(float gain, bool increment);

}  // namespace corvallet
