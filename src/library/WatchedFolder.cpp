/*
 * Converts a watched folder to and from a JSON object, with the bookmark bytes written as Base64
 * text.
 */
#include "library/WatchedFolder.h"

#include "model/SidecarJson.h"

namespace corvallet {

WatchedFolder WatchedFolder::readJson(const JsonReader& r)
{
    WatchedFolder folder;
    // lastScanned is not among the required keys, because toJson() leaves it out when no scan has
    // finished.
    for (const auto key : {u"id", u"bookmarkData", u"displayPath"})
        r.require(key);
    folder.id = r.uuid(u"id");
    folder.bookmarkData = r.data(u"bookmarkData");
    folder.displayPath = r.string(u"displayPath");
    folder.lastScanned = readOptionalSidecarDate(r.at(u"lastScanned"));
    return folder;
}

QJsonObject WatchedFolder::toJson() const
{
    QJsonObject o;
    o.insert(u"id", uuidText(id));
    o.insert(u"bookmarkData", QString::fromLatin1(bookmarkData.toBase64()));
    o.insert(u"displayPath", displayPath);
    if (lastScanned)
        o.insert(u"lastScanned", isoDateText(*lastScanned));
    return o;
}

}  // namespace corvallet
