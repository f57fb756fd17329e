#include "audio/BusSend.h"

namespace corvallet {

QJsonObject BusSend::toJson() const
{
    return QJsonObject{{QStringLiteral("gain"), gain}, {QStringLiteral("pan"), pan}};
}

BusSend BusSend::readJson(const JsonReader& r)
{
    BusSend send;
    if (r.require(u"gain"))
        send.gain = static_cast<float>(r.real(u"gain"));
    if (r.require(u"pan"))
        send.pan = static_cast<float>(r.real(u"pan"));
    return send;
}

}  // namespace corvallet
