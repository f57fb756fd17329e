/*
 * Does the arithmetic of the gain dial: drags, scrolls, steps and typed decibels become a linear
 * gain, and a gain becomes text or a share of the arc. Each function that yields a new gain ends
 * in clampedDialGain, which keeps the range in one place.
 */
#include "audio/GainModel.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvallet {

float clampedDialGain(double gain)
{
    if (!std::isfinite(gain) || gain <= 0)
        return 0.0f;
    return static_cast<float>(std::min(gain, double(kMaxDialGain)));
}

float gainDialFraction(float gain)
{
    const double half = double(gain) / 2.0;
    if (!std::isfinite(half) || half <= 0)
        return 0.0f;
    return static_cast<float>(std::min(half, 1.0));
}

static double decibels(float gain)
{
    return 20.0 * std::log10(double(gain));
}

QString gainValueText(float gain)
{
    // 0.01 is -40 dB. The negated test also catches NaN, which log10 would pass on.
    if (!(gain >= 0.01f))
        return QStringLiteral("\u2013\u221E");
    return QString::asprintf("%+.1f", decibels(gain));
}

QString gainDBEntryText(float gain)
{
    if (!(gain >= 0.01f))
        return QStringLiteral("-inf");
    return QString::asprintf("%.1f", decibels(gain));
}

float gainAfterDrag(float gainAtDragStart, QPointF translation)
{
    // Counted from the gain at the drag's start, so repeated moves do not add up. From 1.0, 60
    // points up give 1.5.
    return clampedDialGain(double(gainAtDragStart) + (translation.x() * 0.35 - translation.y()) / 120.0);
}

std::optional<float> gainAfterScroll(float gain, double deltaY, bool preciseDeltas, bool fine)
{
    const double delta = preciseDeltas ? deltaY : deltaY * 6.0;
    if (delta == 0 || !std::isfinite(delta))
        return std::nullopt;
    // A precise delta of 40 adds 0.1, or 0.025 with fine.
    return clampedDialGain(double(gain) + delta / (fine ? 1600.0 : 400.0));
}

std::optional<float> gainFromDBEntry(const QString& text)
{
    static const QRegularExpression kEdges(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    static const QRegularExpression kDecimal(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)(e[-]?\\d+)?$"));
    QString entry = text;
    entry.remove(kEdges);
    // This also turns "1e+1" into "1e1", so the pattern allows only a minus in the exponent.
    entry.remove(QLatin1Char('+'));
    entry = entry.toLower();
    if (entry.contains(QStringLiteral("inf")) || entry == QStringLiteral("-"))
        return 0.0f;
    if (!kDecimal.match(entry).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = entry.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // 6 gives about 1.995; 7 would give 2.239 and is held at 2.
    return clampedDialGain(double(static_cast<float>(std::pow(10.0, value / 20.0))));
}

float gainAfterStep(float gain, bool increment)
{
    return clampedDialGain(double(gain) + (increment ? 0.05 : -0.05));
}

}  // namespace corvallet
