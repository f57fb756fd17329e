/*
 * Maps a raw show event to and from its JSON object, key by key. Colour, raw address and
 * wall-clock time are left out when there is nothing to write, while the other keys are present in
 * every object, even when their text or list is empty.
 */
#include "model/ShowEvent.h"

#include "model/SidecarJson.h"

#include <QJsonArray>

namespace corvallet {

QJsonObject ShowEvent::toJson() const
{
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("videoTimestamp"), videoTimestamp},
        {QStringLiteral("ltcTimecode"), ltcTimecode},
        {QStringLiteral("source"), source},
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("rawArgs"), QJsonArray::fromStringList(rawArgs)},
    };
    // As for cues: SidecarData writes a stand-in where this date is unusable.
    if (auto when = sidecarDateText(wallClock))
        out.insert(QStringLiteral("wallClock"), *when);
    if (colour)
        out.insert(QStringLiteral("colour"), *colour);
    if (rawAddress)
        out.insert(QStringLiteral("rawAddress"), *rawAddress);
    return out;
}

ShowEvent ShowEvent::readJson(const JsonReader& r)
{
    ShowEvent event;
    if (r.require(u"id"))
        event.id = r.uuid(u"id");
    if (r.require(u"videoTimestamp"))
        event.videoTimestamp = r.real(u"videoTimestamp");
    if (r.require(u"ltcTimecode"))
        event.ltcTimecode = r.string(u"ltcTimecode");
    // Required here although toJson omits the key when sidecarDateText yields nothing, so such an
    // object needs the key filled in before it can be read back in full.
    if (r.require(u"wallClock"))
        event.wallClock = readSidecarDate(r.at(u"wallClock"));
    if (r.require(u"source"))
        event.source = r.string(u"source");
    if (r.require(u"title"))
        event.title = r.string(u"title");
    if (r.require(u"detail"))
        event.detail = r.string(u"detail");
    // These two are read without require because toJson leaves them out when unset; absence is a
    // normal state for them.
    event.colour = r.optionalString(u"colour");
    event.rawAddress = r.optionalString(u"rawAddress");
    if (r.require(u"rawArgs"))
        event.rawArgs = r.stringList(u"rawArgs");
    return event;
}

}  // namespace corvallet
