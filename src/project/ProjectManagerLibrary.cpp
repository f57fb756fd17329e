// The project's recordings in the library: finding their files, relinking
// missing ones, the library order and the document types.

#include "project/ProjectManager.h"

#include "foundation/AppPaths.h"
#include "foundation/Bookmark.h"
#include "foundation/UserDefaults.h"
#include "library/ExtraLibraryFiles.h"
#include "library/FileModificationDate.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace corvallet {

namespace {

// Works out where the project's recordings lie on disk and in what order the library shows them.
// One map from recording id to URL, built on demand and kept in m_resolvedRecordingURLs, feeds the
// missing list, relinking, the ordered list and the choice of the latest file, so a change of
// bookmarks has to drop that map. Ordering goes through librarySections, which gives light items
// to LibraryOrdering and turns the ids that come back into full recordings. Files outside the
// project come from ExtraLibraryFiles, which is handed the project's own paths.
const QStringList kRelinkExtensions = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                       QStringLiteral("m4a")};

// Prefers recordingDate over date. A date no later than distantPast() counts as unset, so an
// undated take compares as very old instead of as an invalid date.
QDateTime effectiveDate(const ProjectRecording& recording)
{
    if (recording.recordingDate) {
        return *recording.recordingDate;
    }
    if (recording.date > distantPast()) {
        return recording.date;
    }
    return distantPast();
}

}  // namespace

// ---- Sort order and document types ----

ProjectManager::LibrarySort ProjectManager::initialLibrarySort() const
{
    const auto stored = m_defaults.stringValue(QStringLiteral("corvallet.library.sort"));
    if (!stored) {
        return LibrarySort::newestFirst;
    }
    // A stored text that names no known sort ends the same way as no stored text: newestFirst.
    return librarySortFromRawValue(*stored).value_or(LibrarySort::newestFirst);
}

QList<ProjectManager::LibrarySection> ProjectManager::librarySections(
    const QList<ProjectRecording>& recordings, LibrarySort sort, const std::optional<QList<QUuid>>& customOrder)
{
    // The pointers refer into the caller's list, so they hold only while that list is alive and
    // unchanged, which is the length of this call.
    QHash<QUuid, const ProjectRecording*> byId;
    QList<LibraryOrdering::Item> items;
    for (const ProjectRecording& recording : recordings) {
        if (!byId.contains(recording.id)) {
            byId.insert(recording.id, &recording);  // the first of a shared id wins
        }
        LibraryOrdering::Item item;
        item.id = recording.id;
        item.filename = recording.filename;
        item.sessionKey = recording.sessionKey;
        // An undated take leaves madeAt unset instead of passing distantPast(), so the ordering
        // receives no date at all for it.
        if (recording.recordingDate) {
            item.madeAt = recording.recordingDate;
        } else if (recording.date > distantPast()) {
            item.madeAt = recording.date;
        }
        items.append(item);
    }
    QList<LibrarySection> sections;
    for (const LibraryOrdering::Group& group : LibraryOrdering::order(items, sort, customOrder)) {
        LibrarySection section;
        section.key = group.key;
        for (const QUuid& id : group.ids) {
            // value() gives a null pointer for an id that is not among the recordings, and such an
            // id adds nothing to the section.
            if (const auto* recording = byId.value(id)) {
                section.recordings.append(*recording);
            }
        }
        sections.append(section);
    }
    return sections;
}

QStringList ProjectManager::projectDocumentTypes()
{
    return {QStringLiteral("qvshow"), QStringLiteral("plshow")};
}

bool ProjectManager::opensAsProjectFromOutside(const QUrl& url)
{
    // The suffix is compared in lower case, so Show.QVSHOW counts as well. A plshow file gets
    // false here, although projectDocumentTypes() lists it.
    return QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("qvshow");
}

// ---- Finding files ----

QHash<QUuid, QUrl> ProjectManager::resolvedRecordingURLMap()
{
    // The optional tells "not built yet" from "built and empty". Without a project folder the
    // empty map is kept too, until the cache is dropped.
    if (m_resolvedRecordingURLs) {
        return *m_resolvedRecordingURLs;
    }
    QHash<QUuid, QUrl> map;
    if (const auto folder = projectFolderURL()) {
        map.reserve(m_recordings.size());
        for (const ProjectRecording& recording : std::as_const(m_recordings)) {
            // A recording whose file does not resolve gets no entry, and that gap is what
            // missingRecordings() looks for.
            if (const auto url = recording.resolvedURL(*folder)) {
                map.insert(recording.id, *url);
            }
        }
    }
    m_resolvedRecordingURLs = map;
    return map;
}

QList<ProjectRecording> ProjectManager::missingRecordings()
{
    const QHash<QUuid, QUrl> map = resolvedRecordingURLMap();
    QList<ProjectRecording> missing;
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        if (!map.contains(recording.id)) {
            missing.append(recording);
        }
    }
    return missing;
}

ProjectManager::RelinkResult ProjectManager::relinkMissingRecordings(const QUrl& folder)
{
    // Matching goes by file name alone: the folder is scanned into an index, each missing
    // recording looks up its last known name there, and a match gets a new bookmark. In the
    // result, relinked and stillMissing add up to the number of missing recordings.
    const QList<ProjectRecording> missing = missingRecordings();
    if (missing.isEmpty()) {
        return {};
    }
    const QString folderPath = folder.toLocalFile();
    // The answer is kept because access may be ended only if it was really started. The early
    // return above happens before that, so it has nothing to end.
    const bool access = Bookmark::startAccessing(folderPath);

    QHash<QString, QString> index;  // lower-case file name -> first path found
    QDirIterator it(folderPath, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!kRelinkExtensions.contains(info.suffix().toLower())) {
            continue;
        }
        const QString key = info.fileName().toLower();
        // Day1/Take.mov and Day2/take.mov share the key take.mov; the one the iterator reaches
        // first stays.
        if (!index.contains(key)) {
            index.insert(key, path);
        }
    }

    // The new bookmarks go into a copy, so the project's list is assigned once, and not at all if
    // nothing could be relinked.
    QList<ProjectRecording> copy = m_recordings;
    RelinkResult result;
    for (const ProjectRecording& recording : missing) {
        // A relativePath of "Recordings/Act 1.MOV" gives the key "act 1.mov"; the old folder plays
        // no part in the match.
        const QString key = QFileInfo(recording.relativePath).fileName().toLower();
        const auto entry = std::find_if(copy.begin(), copy.end(),
                                        [&](const ProjectRecording& r) { return r.id == recording.id; });
        const auto found = index.constFind(key);
        if (entry == copy.end() || found == index.constEnd()) {
            ++result.stillMissing;
            continue;
        }
        const auto bookmark = Bookmark::create(*found);
        if (!bookmark) {
            ++result.stillMissing;
            continue;
        }
        entry->bookmarkData = *bookmark;
        ++result.relinked;
    }
    if (result.relinked > 0) {
        setRecordings(copy);
        // Has to go, or the cached map would keep reporting the relinked takes as missing.
        forgetRecordingURLMap();
        setIsDirty(true);
    }
    if (access) {
        Bookmark::stopAccessing(folderPath);
    }
    return result;
}

// ---- Library order ----

QList<QUrl> ProjectManager::orderedLibraryURLs()
{
    const QHash<QUuid, QUrl> map = resolvedRecordingURLMap();
    QList<ProjectRecording> found;
    // Only takes with a resolved file go on, so map.value() below finds a URL for each of them.
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        if (map.contains(recording.id)) {
            found.append(recording);
        }
    }
    QList<QUrl> urls;
    for (const LibrarySection& section : librarySections(found, initialLibrarySort(), m_libraryCustomOrder)) {
        for (const ProjectRecording& recording : section.recordings) {
            urls.append(map.value(recording.id));
        }
    }
    QSet<QString> projectPaths;
    for (const QUrl& url : map) {
        projectPaths.insert(url.toLocalFile());
    }
    urls.append(ExtraLibraryFiles::files(m_defaults, projectPaths));
    return urls;
}

std::optional<QUrl> ProjectManager::neighbourLibraryURL(int offset, const std::optional<QUrl>& current)
{
    // Steps through the ordered library followed by m_libraryOtherURLs. The first position of a
    // path is kept and later ones dropped, so a step cannot land on the same file again.
    QList<QUrl> list;
    QSet<QString> seen;
    for (const QUrl& url : orderedLibraryURLs() + m_libraryOtherURLs) {
        const QString path = url.toLocalFile();
        if (!seen.contains(path)) {
            seen.insert(path);
            list.append(url);
        }
    }
    if (list.isEmpty()) {
        return std::nullopt;
    }
    if (!current) {
        return list.first();
    }
    const QString currentPath = current->toLocalFile();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const QUrl& url) { return url.toLocalFile() == currentPath; });
    // A current file that is not in the list leads to the first entry, whatever the offset, just
    // as having no current file does.
    if (found == list.end()) {
        return list.first();
    }
    const qsizetype target = (found - list.begin()) + offset;
    // The ends do not wrap: with four files and the last one current, index 3 plus offset 1 gives
    // 4, so there is no neighbour.
    if (target < 0 || target >= list.size()) {
        return std::nullopt;
    }
    return list.at(target);
}

std::optional<QUrl> ProjectManager::latestLibraryURL()
{
    const QHash<QUuid, QUrl> map = resolvedRecordingURLMap();
    const ProjectRecording* best = nullptr;
    QDateTime bestDate;
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        if (!map.contains(recording.id)) {
            continue;
        }
        const QDateTime date = effectiveDate(recording);
        // The test for a null best lets an undated take be chosen when there is nothing else. Of
        // two takes with the same date, the earlier in the list stays.
        if (!best || date > bestDate) {
            best = &recording;
            bestDate = date;
        }
    }

    QSet<QString> projectPaths;
    for (const QUrl& url : map) {
        projectPaths.insert(url.toLocalFile());
    }
    std::optional<QUrl> other;
    QDateTime otherDate;
    for (const QUrl& url : ExtraLibraryFiles::files(m_defaults, projectPaths)) {
        const QDateTime modified = fileModificationDate(url.toLocalFile());
        if (!other || modified > otherDate) {
            other = url;
            otherDate = modified;
        }
    }

    if (!best) {
        return other;
    }
    const QUrl projectFile = map.value(best->id);
    if (!other) {
        return projectFile;
    }
    // An undated take gives way to any extra file. Otherwise the extra file must be strictly
    // newer, so on equal dates the project's take is returned.
    const bool undated = !best->recordingDate && !(best->date > distantPast());
    if (undated || otherDate > bestDate) {
        return other;
    }
    return projectFile;
}

}  // namespace corvallet
