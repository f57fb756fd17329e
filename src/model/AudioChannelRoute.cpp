/*
 * Writes an audio route as three integer members and reads them back; a missing key leaves its
 * field at 0 while the remaining keys are still read, so the reader, not the route, tells whether
 * it was complete.
 */
#include "model/AudioChannelRoute.h"

#include "model/SidecarJson.h"

namespace corvallet {

QJsonObject AudioChannelRoute::toJson() const
{
    return QJsonObject{{QStringLiteral("track"), track},
                       {QStringLiteral("channel"), channel},
                       {QStringLiteral("row"), row}};
}

AudioChannelRoute AudioChannelRoute::readJson(const JsonReader& r)
{
    AudioChannelRoute route;
    if (r.require(u"track"))
        route.track = r.integer64(u"track");
    if (r.require(u"channel"))
        route.channel = r.integer64(u"channel");
    if (r.require(u"row"))
        route.row = r.integer64(u"row");
    return route;
}

}  // namespace corvallet
