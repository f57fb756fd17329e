/*
 * Converts a library entry to and from JSON, finds its file on disk and builds its short run
 * label. The two JSON methods mirror each other by hand: a key that readJson requires is written
 * unconditionally by toJson, and an optional one is left out when it has no value. Reading hands
 * back an entry even after a fault, so a caller has to look at the reader's document before using
 * it, while writing returns an Error in place of the object.
 */
#include "library/LibraryRecording.h"

#include "foundation/Bookmark.h"
#include "model/SidecarJson.h"

#include <QFileInfo>

#include <cmath>

namespace corvallet {

std::optional<QString> LibraryRecording::resolvedPath() const
{
    const auto resolved = Bookmark::resolve(bookmarkData);
    if (!resolved || !QFileInfo::exists(resolved->path))
        return std::nullopt;
    // Reached only once the file is known to exist, so access is not asked for on a path with
    // nothing behind it.
    Bookmark::startAccessing(resolved->path);
    return resolved->path;
}

QString LibraryRecording::runLabel() const
{
    // A missing run number decides the label alone: a dress rehearsal without one reads as the
    // dash, not as "D".
    if (!runNumber)
        return QString(QChar(0x2014));
    QString prefix;
    if (sessionType) {
        // There is no default case, so a compiler that warns about unhandled enum values points
        // here when SessionType grows. Dress rehearsal with run 2 gives "D2".
        switch (*sessionType) {
        case SessionType::offVenueRehearsal: prefix = QStringLiteral("OV"); break;
        case SessionType::techRehearsal: prefix = QStringLiteral("T"); break;
        case SessionType::dressRehearsal: prefix = QStringLiteral("D"); break;
        case SessionType::show: prefix = QStringLiteral("S"); break;
        }
    }
    return prefix + QString::number(*runNumber);
}

namespace {

std::optional<SessionType> readLibrarySessionType(const JsonValueReader& value)
{
    const auto text = value.optionalString();
    if (!text)
        return std::nullopt;
    const auto type = sessionTypeFromRawValue(*text);
    // Unknown text still yields none, but unlike absent text it is recorded as a fault. The quote
    // is cut to 64 characters to keep the message short whatever the file holds.
    if (!type)
        value.fail(QStringLiteral("unknown session type \"%1\"").arg(text->left(64)));
    return type;
}

}  // namespace

LibraryRecording LibraryRecording::readJson(const JsonReader& r)
{
    LibraryRecording entry;
    // A key belongs in this list only if every stored entry has it. A field added later has to
    // stay out and be read as optional, or library files written before it would record a fault.
    for (const auto key : {u"id", u"bookmarkData", u"lastKnownPath", u"filename", u"hasCues", u"hasLXCues",
                           u"hasQLabCues", u"hasTimecode", u"size", u"dateAdded"})
        r.require(key);
    entry.id = r.uuid(u"id");
    entry.bookmarkData = r.data(u"bookmarkData");
    entry.lastKnownPath = r.string(u"lastKnownPath");
    entry.filename = r.string(u"filename");
    entry.showName = r.optionalString(u"showName");
    entry.sessionType = readLibrarySessionType(r.at(u"sessionType"));
    entry.runNumber = r.optionalInt64(u"runNumber");
    entry.recordingDate = readOptionalSidecarDate(r.at(u"recordingDate"));
    entry.duration = r.optionalDouble(u"duration");
    entry.hasCues = r.boolean(u"hasCues");
    entry.hasLXCues = r.boolean(u"hasLXCues");
    entry.hasQLabCues = r.boolean(u"hasQLabCues");
    entry.hasTimecode = r.boolean(u"hasTimecode");
    entry.hasPosition = r.optionalBool(u"hasPosition");
    entry.hasMillumin = r.optionalBool(u"hasMillumin");
    entry.hasPixera = r.optionalBool(u"hasPixera");
    entry.hasDisguise = r.optionalBool(u"hasDisguise");
    entry.note = r.optionalString(u"note");
    entry.size = r.integer64(u"size");
    entry.dateAdded = readSidecarDate(r.at(u"dateAdded"));
    return entry;
}

Expected<QJsonObject> LibraryRecording::toJson() const
{
    // JSON has no NaN or infinity, and Qt writes such a number as null, which would lose the value
    // without notice.
    if (duration && !std::isfinite(*duration))
        return Error{JsonReader::errorDomain(), 1, QStringLiteral("duration is not finite")};
    QJsonObject o;
    o.insert(u"id", uuidText(id));
    // JSON strings hold text, not raw bytes. Base64 is plain ASCII, so the Latin-1 conversion
    // loses nothing.
    o.insert(u"bookmarkData", QString::fromLatin1(bookmarkData.toBase64()));
    o.insert(u"lastKnownPath", lastKnownPath);
    o.insert(u"filename", filename);
    if (showName)
        o.insert(u"showName", *showName);
    if (sessionType)
        o.insert(u"sessionType", rawValue(*sessionType));
    if (runNumber)
        o.insert(u"runNumber", *runNumber);
    if (recordingDate)
        o.insert(u"recordingDate", isoDateText(*recordingDate));
    if (duration)
        o.insert(u"duration", *duration);
    o.insert(u"hasCues", hasCues);
    o.insert(u"hasLXCues", hasLXCues);
    o.insert(u"hasQLabCues", hasQLabCues);
    o.insert(u"hasTimecode", hasTimecode);
    // Leaving the key out keeps "not known" apart from a stored false when the entry is read
    // again.
    if (hasPosition)
        o.insert(u"hasPosition", *hasPosition);
    if (hasMillumin)
        o.insert(u"hasMillumin", *hasMillumin);
    if (hasPixera)
        o.insert(u"hasPixera", *hasPixera);
    if (hasDisguise)
        o.insert(u"hasDisguise", *hasDisguise);
    if (note)
        o.insert(u"note", *note);
    o.insert(u"size", size);
    o.insert(u"dateAdded", isoDateText(dateAdded));
    return o;
}

}  // namespace corvallet
