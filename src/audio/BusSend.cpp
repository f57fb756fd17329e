/*
 * Stores a playback send as JSON, turns its pan into a label, and turns a slider move into a pan
 * that catches the centre.
 */
#include "audio/BusSend.h"

#include "foundation/JsonInteger.h"

#include <cmath>

namespace corvallet {

QJsonObject BusSend::toJson() const
{
    return QJsonObject{{QStringLiteral("gain"), gain}, {QStringLiteral("pan"), pan}};
}

BusSend BusSend::readJson(const JsonReader& r)
{
    BusSend send;
    // A number past a float's range keeps the default.
    if (r.require(u"gain"))
        send.gain = floatOf(r.real(u"gain")).value_or(send.gain);
    if (r.require(u"pan"))
        send.pan = floatOf(r.real(u"pan")).value_or(send.pan);
    return send;
}

QString panLabel(float pan, bool routed)
{
    if (!routed)
        return QStringLiteral("\u2014");
    const float magnitude = std::fabs(pan);
    // The negated test also sends NaN to "C".
    if (!(magnitude >= 0.02f))
        return QStringLiteral("C");
    return (pan < 0 ? QStringLiteral("L") : QStringLiteral("R")) + QString::number(std::lround(magnitude * 100.0f));
}

float panSliderValue(float value)
{
    // The bound is strict: 0.05 becomes 0, 0.06 stays.
    return std::fabs(value) < 0.06f ? 0.0f : value;
}

}  // namespace corvallet
