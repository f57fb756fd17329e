/*
 * Converts a project's recording entries to and from JSON, looks up their movie files and works
 * out when a take was made. The distant past stands for an unknown filing date throughout: a new
 * entry starts with it, reading falls back to it, and madeAt treats it as no date. Optional values
 * are written only when set, so an unset value stays distinct from false or empty after a save and
 * reload. The reader and the writer must use the same keys and encodings, so a change to one needs
 * the matching change in the other.
 */
#include "project/ProjectRecording.h"

#include "foundation/Bookmark.h"
#include "library/FileModificationDate.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace corvallet {

// A default QDateTime is invalid; starting from the distant past gives a new entry a valid date to
// compare and to write.
ProjectRecording::ProjectRecording() : date(distantPast()) {}

std::optional<QDateTime> ProjectRecording::madeAt() const
{
    // A recording date that is present but invalid is passed over, and the filing date gets its
    // turn.
    if (recordingDate && recordingDate->isValid())
        return recordingDate;
    if (date.isValid() && date > distantPast())
        return date;
    return std::nullopt;
}

std::optional<QUrl> ProjectRecording::inProjectFolder(const QUrl& projectFolder) const
{
    // An empty relative path has to be ruled out first: it would resolve to the project folder
    // itself, which exists, and the folder would pass for the movie.
    if (projectFolder.isLocalFile() && !relativePath.isEmpty()) {
        const QString candidate = QDir(projectFolder.toLocalFile()).filePath(relativePath);
        if (QFileInfo::exists(candidate)) {
            return QUrl::fromLocalFile(candidate);
        }
    }
    return std::nullopt;
}

std::optional<QUrl> ProjectRecording::byBookmark() const
{
    const auto resolved = Bookmark::resolve(bookmarkData);
    // A bookmark can still resolve after its file has gone, so the path is checked on disk before
    // access to it is started.
    if (!resolved || !QFileInfo::exists(resolved->path)) {
        return std::nullopt;
    }
    Bookmark::startAccessing(resolved->path);  // held for the rest of the run
    return QUrl::fromLocalFile(resolved->path);
}

ProjectRecording ProjectRecording::readJson(const JsonReader& r)
{
    ProjectRecording rec;
    // An entry without a usable id gets a new random one, so it differs on each read until the
    // project has been saved with it.
    rec.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    rec.bookmarkData = r.data(u"bookmarkData");
    rec.relativePath = r.string(u"relativePath");
    rec.filename = r.string(u"filename");
    rec.showName = r.optionalString(u"showName");
    rec.recordingDate = r.optionalDate2001(u"recordingDate");
    rec.hasCues = r.boolean(u"hasCues");
    rec.hasLXCues = r.boolean(u"hasLXCues");
    rec.hasQLabCues = r.boolean(u"hasQLabCues");
    rec.hasTimecode = r.boolean(u"hasTimecode");
    rec.hasNotes = r.boolean(u"hasNotes");
    // These four flags stay unset when the file has no value for them, unlike the plain flags
    // above, which have no unset state.
    rec.hasPosition = r.optionalBool(u"hasPosition");
    rec.hasMillumin = r.optionalBool(u"hasMillumin");
    rec.hasPixera = r.optionalBool(u"hasPixera");
    rec.hasDisguise = r.optionalBool(u"hasDisguise");
    rec.note = r.optionalString(u"note");
    rec.date = r.date2001(u"date", distantPast());
    rec.size = r.integer64(u"size");
    if (const auto runTimes = r.optionalChild(u"runTimes")) {
        rec.runTimes = ShowRunTimes::readJson(*runTimes);
    }
    rec.lightingCueNumbers =
        r.optionalArray(u"lightingCueNumbers", [](const JsonValueReader& v) { return v.toDouble(); });
    rec.sessionKey = r.optionalString(u"sessionKey");
    rec.takeLabel = r.optionalString(u"takeLabel");
    rec.takeNote = r.optionalString(u"takeNote");
    return rec;
}

QJsonObject ProjectRecording::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing and the raw bytes fit into a
    // JSON string.
    o.insert(QStringLiteral("bookmarkData"), QString::fromLatin1(bookmarkData.toBase64()));
    o.insert(QStringLiteral("relativePath"), relativePath);
    o.insert(QStringLiteral("filename"), filename);
    if (showName) o.insert(QStringLiteral("showName"), *showName);
    if (recordingDate) o.insert(QStringLiteral("recordingDate"), secondsSince2001(*recordingDate));
    o.insert(QStringLiteral("hasCues"), hasCues);
    o.insert(QStringLiteral("hasLXCues"), hasLXCues);
    o.insert(QStringLiteral("hasQLabCues"), hasQLabCues);
    o.insert(QStringLiteral("hasTimecode"), hasTimecode);
    o.insert(QStringLiteral("hasNotes"), hasNotes);
    if (hasPosition) o.insert(QStringLiteral("hasPosition"), *hasPosition);
    if (hasMillumin) o.insert(QStringLiteral("hasMillumin"), *hasMillumin);
    if (hasPixera) o.insert(QStringLiteral("hasPixera"), *hasPixera);
    if (hasDisguise) o.insert(QStringLiteral("hasDisguise"), *hasDisguise);
    if (note) o.insert(QStringLiteral("note"), *note);
    // Written even when unknown: the distant past goes into the file like any other date.
    o.insert(QStringLiteral("date"), secondsSince2001(date));
    // JSON numbers are doubles here, which hold whole byte counts exactly up to 2 to the power of
    // 53, far beyond the size of a movie file.
    o.insert(QStringLiteral("size"), static_cast<double>(size));
    if (runTimes) o.insert(QStringLiteral("runTimes"), runTimes->toJson());
    // A known but empty list is written as an empty array, while an unset list leaves the key out.
    if (lightingCueNumbers) {
        QJsonArray numbers;
        for (double n : *lightingCueNumbers) numbers.append(n);
        o.insert(QStringLiteral("lightingCueNumbers"), numbers);
    }
    if (sessionKey) o.insert(QStringLiteral("sessionKey"), *sessionKey);
    if (takeLabel) o.insert(QStringLiteral("takeLabel"), *takeLabel);
    if (takeNote) o.insert(QStringLiteral("takeNote"), *takeNote);
    return o;
}

}  // namespace corvallet
