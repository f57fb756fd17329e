#include "project/ProjectLibraryList.h"

#include "project/LibrarySessions.h"

#include "foundation/AppPaths.h"
#include "foundation/Bookmark.h"
#include "foundation/UserDefaults.h"
#include "library/ExtraLibraryFiles.h"
#include "library/FileModificationDate.h"
#include "library/LibraryOrdering.h"
#include "library/LibraryScan.h"
#include "model/SidecarData.h"
#include "project/ProjectSettingsKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace corvallet {

namespace {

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

QSet<QString> pathsOf(const QHash<QUuid, QUrl>& map)
{
    QSet<QString> paths;
    for (const QUrl& url : map) {
        paths.insert(url.toLocalFile());
    }
    return paths;
}

}  // namespace

ProjectLibraryList::ProjectLibraryList(UserDefaults& defaults, std::function<std::optional<QUrl>()> projectFolder,
                                   std::function<void()> recordingsChanged)
    : m_defaults(defaults),
      m_projectFolder(std::move(projectFolder)),
      m_recordingsChanged(std::move(recordingsChanged))
{
}

// ---- The list ----

void ProjectLibraryList::setRecordings(const QList<ProjectRecording>& recordings)
{
    m_recordings = recordings;
    // Forgotten before observers hear of the change, so that what they look up
    // is found for the new list.
    m_resolvedURLs.reset();
    if (m_recordingsChanged) {
        m_recordingsChanged();
    }
}

bool ProjectLibraryList::update(const QUuid& id, const std::function<void(ProjectRecording&)>& change)
{
    QList<ProjectRecording> list = m_recordings;
    const auto entry =
        std::find_if(list.begin(), list.end(), [&](const ProjectRecording& r) { return r.id == id; });
    if (entry == list.end()) {
        return false;
    }
    change(*entry);
    setRecordings(list);
    return true;
}

ProjectLibraryList::AddOutcome ProjectLibraryList::addFile(const QString& path, const RecordingContentSummary& summary,
                                                       const QDateTime& fallbackDate)
{
    const QString filename = QFileInfo(path).fileName();
    for (const ProjectRecording& existing : std::as_const(m_recordings)) {
        if (existing.filename == filename) {
            return AddOutcome::alreadyListed;  // listed once by name
        }
    }
    QString relativePath = filename;
    if (const auto folder = m_projectFolder()) {
        QString prefix = folder->toLocalFile();
        if (!prefix.endsWith(QLatin1Char('/'))) {
            prefix.append(QLatin1Char('/'));
        }
        if (path.startsWith(prefix)) {
            relativePath = path.mid(prefix.size());
        }
    }
    const auto bookmark = Bookmark::create(path);
    if (!bookmark) {
        return AddOutcome::notBookmarkable;
    }
    const QFileInfo info(path);
    ProjectRecording recording;
    recording.bookmarkData = *bookmark;
    recording.relativePath = relativePath;
    recording.filename = filename;
    recording.showName = summary.showName;
    recording.recordingDate = summary.recordingDate;
    recording.note = summary.note;
    recording.hasCues = summary.hasCues;
    recording.hasLXCues = summary.hasLXCues;
    recording.hasQLabCues = summary.hasQLabCues;
    recording.hasTimecode = summary.hasTimecode;
    recording.hasNotes = summary.hasNotes;
    recording.hasMillumin = summary.hasMillumin;
    recording.hasPixera = summary.hasPixera;
    recording.hasDisguise = summary.hasDisguise;
    const QString tracking = QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral("_psn.bin"));
    recording.hasPosition = QFileInfo::exists(tracking);
    const QDateTime modified = info.exists() ? info.fileTime(QFileDevice::FileModificationTime) : QDateTime();
    recording.date = modified.isValid() ? modified.toUTC() : fallbackDate;
    recording.size = info.exists() ? info.size() : 0;

    QList<ProjectRecording> list = m_recordings;
    list.prepend(recording);
    setRecordings(list);
    return AddOutcome::added;
}

// ---- Where the files lie ----

QHash<QUuid, QUrl> ProjectLibraryList::resolvedURLMap()
{
    if (m_resolvedURLs) {
        return *m_resolvedURLs;
    }
    QHash<QUuid, QUrl> map;
    if (const auto folder = m_projectFolder()) {
        map.reserve(m_recordings.size());
        for (const ProjectRecording& recording : std::as_const(m_recordings)) {
            if (const auto url = recording.resolvedURL(*folder)) {
                map.insert(recording.id, *url);
            }
        }
    }
    m_resolvedURLs = map;
    return map;
}

QList<ProjectRecording> ProjectLibraryList::missing()
{
    const QHash<QUuid, QUrl> map = resolvedURLMap();
    QList<ProjectRecording> missing;
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        if (!map.contains(recording.id)) {
            missing.append(recording);
        }
    }
    return missing;
}

ProjectLibraryList::RelinkResult ProjectLibraryList::relinkMissing(const QUrl& folder)
{
    const QList<ProjectRecording> missingList = missing();
    if (missingList.isEmpty()) {
        return {};
    }
    // Lower-case file name -> first path found, in the library's one walk.
    return relinkMissing(LibraryScan::nameTable(folder.toLocalFile()));
}

ProjectLibraryList::RelinkResult ProjectLibraryList::relinkMissing(const QHash<QString, QString>& index)
{
    const QList<ProjectRecording> missingList = missing();
    if (missingList.isEmpty()) {
        return {};
    }
    QList<ProjectRecording> copy = m_recordings;
    RelinkResult result;
    for (const ProjectRecording& recording : missingList) {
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
    }
    return result;
}

// ---- Order ----

LibrarySort ProjectLibraryList::initialSort() const
{
    const auto stored = m_defaults.stringValue(ProjectSettingsKeys::librarySort);
    if (!stored) {
        return LibrarySort::newestFirst;
    }
    return librarySortFromRawValue(*stored).value_or(LibrarySort::newestFirst);
}

QList<ProjectLibraryList::Section> ProjectLibraryList::sections(const QList<ProjectRecording>& recordings,
                                                            LibrarySort sort,
                                                            const std::optional<QList<QUuid>>& customOrder)
{
    QHash<QUuid, const ProjectRecording*> byId;
    QList<LibraryOrdering::Item> items;
    for (const ProjectRecording& recording : recordings) {
        if (!byId.contains(recording.id)) {
            byId.insert(recording.id, &recording);  // the first of a shared id wins
        }
        items.append(LibrarySessions::item(recording));
    }
    QList<Section> sections;
    for (const LibraryOrdering::Group& group : LibraryOrdering::order(items, sort, customOrder)) {
        Section section;
        section.key = group.key;
        for (const QUuid& id : group.ids) {
            if (const auto* recording = byId.value(id)) {
                section.recordings.append(*recording);
            }
        }
        sections.append(section);
    }
    return sections;
}

QList<QUrl> ProjectLibraryList::orderedProjectURLs(const QHash<QUuid, QUrl>& map)
{
    QList<ProjectRecording> found;
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        if (map.contains(recording.id)) {
            found.append(recording);
        }
    }
    QList<QUrl> urls;
    for (const Section& section : sections(found, initialSort(), m_customOrder)) {
        for (const ProjectRecording& recording : section.recordings) {
            urls.append(map.value(recording.id));
        }
    }
    return urls;
}

void ProjectLibraryList::orderedURLs(std::function<void(QList<QUrl>)> done)
{
    const QHash<QUuid, QUrl> map = resolvedURLMap();
    m_orderListing.start(ExtraLibraryFiles::savedSources(m_defaults), pathsOf(map),
                         [urls = orderedProjectURLs(map), done = std::move(done)](QList<QUrl> extra) {
                             return std::function<void()>([urls = urls + extra, done] { done(urls); });
                         });
}

std::optional<QUrl> ProjectLibraryList::neighbourIn(const QList<QUrl>& ordered, int offset,
                                                    const std::optional<QUrl>& current)
{
    QList<QUrl> list;
    QSet<QString> seen;
    for (const QUrl& url : ordered) {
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
    if (found == list.end()) {
        return list.first();
    }
    const qsizetype target = (found - list.begin()) + offset;
    if (target < 0 || target >= list.size()) {
        return std::nullopt;
    }
    return list.at(target);
}

void ProjectLibraryList::neighbourURL(int offset, const std::optional<QUrl>& current,
                                      std::function<void(std::optional<QUrl>)> done)
{
    const QHash<QUuid, QUrl> map = resolvedURLMap();
    m_neighbourListing.start(
        ExtraLibraryFiles::savedSources(m_defaults), pathsOf(map),
        [urls = orderedProjectURLs(map), others = m_otherURLs, offset, current, done = std::move(done)](QList<QUrl> extra) {
            const std::optional<QUrl> next = neighbourIn(urls + extra + others, offset, current);
            return std::function<void()>([next, done] { done(next); });
        });
}

void ProjectLibraryList::latestURL(std::function<void(std::optional<QUrl>)> done)
{
    const QHash<QUuid, QUrl> map = resolvedURLMap();
    const ProjectRecording* best = nullptr;
    QDateTime bestDate;
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        if (!map.contains(recording.id)) {
            continue;
        }
        const QDateTime date = effectiveDate(recording);
        if (!best || date > bestDate) {
            best = &recording;
            bestDate = date;
        }
    }
    std::optional<QUrl> projectFile;
    bool undated = false;
    if (best) {
        projectFile = map.value(best->id);
        undated = !best->recordingDate && !(best->date > distantPast());
    }

    m_latestListing.start(
        ExtraLibraryFiles::savedSources(m_defaults), pathsOf(map),
        [projectFile, bestDate, undated, done = std::move(done)](QList<QUrl> extra) {
            std::optional<QUrl> other;
            QDateTime otherDate;
            for (const QUrl& url : std::as_const(extra)) {
                const QDateTime modified = fileModificationDate(url.toLocalFile());
                if (!other || modified > otherDate) {
                    other = url;
                    otherDate = modified;
                }
            }
            std::optional<QUrl> latest = projectFile;
            if (!projectFile || (other && (undated || otherDate > bestDate))) {
                latest = other;
            }
            return std::function<void()>([latest, done] { done(latest); });
        });
}

// ---- Earlier takes ----

QList<SidecarData> ProjectLibraryList::cueTimingHistory(
    const std::optional<QString>& currentFile, std::optional<double> startCue,
    const std::function<bool(const SidecarData&, std::optional<double> startCue)>& givesRow,
    const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar)
{
    constexpr qsizetype kMaxTakes = 8;
    const auto folder = m_projectFolder();
    if (!folder) {
        return {};
    }
    qsizetype start = 0;
    if (currentFile) {
        for (qsizetype i = 0; i < m_recordings.size(); ++i) {
            if (m_recordings[i].filename == *currentFile) {
                start = i + 1;
                break;
            }
        }
    }
    // The list runs most recent first, so these are earlier takes.
    QList<SidecarData> history;
    for (qsizetype i = start; i < m_recordings.size() && history.size() < kMaxTakes; ++i) {
        const ProjectRecording& recording = m_recordings[i];
        if ((currentFile && recording.filename == *currentFile) || !recording.hasLXCues) {
            continue;
        }
        const auto movie = recording.resolvedURL(*folder);
        if (!movie) {
            continue;
        }
        auto sidecar = readSidecar ? readSidecar(*movie) : TakeCueMetadata::load(*movie);
        if (!sidecar) {
            continue;
        }
        const std::optional<double> takeStart = sidecar->showStartCue ? sidecar->showStartCue : startCue;
        if (!givesRow || givesRow(*sidecar, takeStart)) {
            history.append(*std::move(sidecar));
        }
    }
    std::reverse(history.begin(), history.end());
    return history;
}

}  // namespace corvallet
