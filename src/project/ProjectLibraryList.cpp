#include "project/ProjectLibraryList.h"

#include "project/LibrarySessions.h"

#include "foundation/AppPaths.h"
#include "foundation/Bookmark.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "library/ExtraLibraryFiles.h"
#include "library/FileModificationDate.h"
#include "library/LibraryOrdering.h"
#include "library/LibraryScan.h"
#include "library/RecordingLibraryManager.h"
#include "model/SidecarData.h"
#include "project/ProjectSettingsKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <utility>

namespace corvallet {

namespace {

QDateTime effectiveDate(const ProjectRecording& recording)
{
    return recording.madeAt().value_or(distantPast());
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
                                   std::function<void()> recordingsChanged, std::function<void()> resolvedURLsChanged)
    : m_defaults(defaults),
      m_projectFolder(std::move(projectFolder)),
      m_recordingsChanged(std::move(recordingsChanged)),
      m_resolvedURLsChanged(std::move(resolvedURLsChanged))
{
}

// ---- The list ----

void ProjectLibraryList::setRecordings(const QList<ProjectRecording>& recordings)
{
    m_recordings = recordings;
    // Forgotten before observers hear of the change, so that what they look up
    // is found for the new list.
    m_resolvedURLs.reset();
    if (m_resolving || !m_waitingForURLs.empty()) {
        startResolving();  // what is on its way is for the old list
    }
    if (m_recordingsChanged) {
        m_recordingsChanged();
    }
}

void ProjectLibraryList::beginProject()
{
    ++m_projectEpoch;
    // What is on its way was asked for the project that has gone: none of
    // it lands (its answers, late ones included, check the generation).
    supersedeResolution();
    m_resolving = false;
    m_relinkScan.cancel();
    std::deque<std::function<void(const QHash<QUuid, QUrl>&)>> asked;
    asked.swap(m_waitingForURLs);
    if (!asked.empty()) {
        const std::weak_ptr<int> alive = m_alive;
        runOnMain([alive, asked = std::move(asked)] {
            if (alive.expired())
                return;
            for (const auto& done : asked)
                done({});
        });
    }
    m_resolvedURLs.reset();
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

ProjectLibraryList::FileFacts ProjectLibraryList::readFileFacts(const QString& path)
{
    FileFacts facts;
    facts.bookmark = Bookmark::create(path);
    const QFileInfo info(path);
    const QString tracking = QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral("_psn.bin"));
    facts.hasPosition = QFileInfo::exists(tracking);
    if (info.exists()) {
        facts.modified = info.fileTime(QFileDevice::FileModificationTime);
        facts.size = info.size();
    }
    return facts;
}

ProjectLibraryList::AddOutcome ProjectLibraryList::addFile(const QString& path, const RecordingContentSummary& summary,
                                                       const FileFacts& facts, const QDateTime& fallbackDate)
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
    if (!facts.bookmark) {
        return AddOutcome::notBookmarkable;
    }
    ProjectRecording recording;
    recording.bookmarkData = *facts.bookmark;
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
    recording.hasPosition = facts.hasPosition;
    recording.date = facts.modified.isValid() ? facts.modified.toUTC() : fallbackDate;
    recording.size = facts.size;

    QList<ProjectRecording> list = m_recordings;
    list.prepend(recording);
    setRecordings(list);
    return AddOutcome::added;
}

// ---- Where the files lie ----

namespace {

QList<ProjectRecording> missingIn(const QList<ProjectRecording>& recordings, const QHash<QUuid, QUrl>& map,
                                  const QSet<QUuid>* checked = nullptr)
{
    QList<ProjectRecording> missing;
    for (const ProjectRecording& recording : recordings) {
        if (!map.contains(recording.id) && (!checked || checked->contains(recording.id))) {
            missing.append(recording);
        }
    }
    return missing;
}

}  // namespace

void ProjectLibraryList::resolveURLs(std::function<void(const QHash<QUuid, QUrl>&)> done)
{
    // While earlier requests are being answered, this one waits its turn.
    if (m_resolvedURLs && m_waitingForURLs.empty()) {
        if (done) {
            const QHash<QUuid, QUrl> map = *m_resolvedURLs;
            done(map);
        }
        return;
    }
    if (done) {
        m_waitingForURLs.push_back(std::move(done));
    }
    if (!m_resolvedURLs && !m_resolving) {
        startResolving();
    }
}

void ProjectLibraryList::startResolving()
{
    m_resolving = true;
    const std::uint64_t generation = supersedeResolution();
    const std::optional<QUrl> projectFolder = m_projectFolder();
    // Each take is looked for by its path in the project's folder and by its
    // bookmark, each look on the queue of the folder it reads (the path's,
    // the folder that recorded): a folder that does not answer, the
    // project's own among them, holds only its own looks, and the look-up
    // lands within kLookUpBound whatever does not answer.
    // A take's looks on one folder: by its path, by its bookmark, or both
    // where the folder that recorded it is the one its path names (the
    // bookmark looked at only when the path finds nothing).
    struct Item {
        QUuid id;
        std::function<std::optional<QUrl>()> byPath;
        std::function<std::optional<QUrl>()> byBookmark;
    };
    QHash<QString, QList<Item>> byFolder;
    auto gather = std::make_shared<ResolveGather>();
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        // Without an open project no take is found.
        if (!projectFolder) {
            gather->checked.insert(recording.id);
            continue;
        }
        std::optional<QString> pathFolder;
        if (projectFolder->isLocalFile() && !recording.relativePath.isEmpty())
            pathFolder = FolderQueues::folderOf(QDir(projectFolder->toLocalFile()).filePath(recording.relativePath));
        std::optional<QString> recordedFolder;
        if (const std::optional<QString> recorded = Bookmark::recordedPath(recording.bookmarkData);
            recorded && !recorded->isEmpty())
            recordedFolder = FolderQueues::folderOf(*recorded);
        if (!pathFolder && !recordedFolder) {
            gather->checked.insert(recording.id);  // nothing to look for it by: not found
            continue;
        }
        ResolveGather::Take& take = gather->takes[recording.id];
        const auto byPath = [recording, folder = *projectFolder] { return recording.inProjectFolder(folder); };
        const auto byBookmark = [recording] { return recording.byBookmark(); };
        // Two entries of one take (a shared id) each look: the first found wins.
        take.pathLooks += pathFolder ? 1 : 0;
        take.bookmarkLooks += recordedFolder ? 1 : 0;
        if (pathFolder && recordedFolder && *pathFolder == *recordedFolder) {
            byFolder[*pathFolder].append({recording.id, byPath, byBookmark});
            continue;
        }
        if (pathFolder)
            byFolder[*pathFolder].append({recording.id, byPath, {}});
        if (recordedFolder)
            byFolder[*recordedFolder].append({recording.id, {}, byBookmark});
    }
    const std::weak_ptr<int> alive = m_alive;
    const auto current = [this, alive, generation] { return !alive.expired() && generation == m_resolveGeneration; };
    const auto land = [this, current, gather] {
        if (std::exchange(gather->landed, true) || !current())
            return;
        for (auto it = gather->takes.cbegin(); it != gather->takes.cend(); ++it) {
            const ResolveGather::Take& take = it.value();
            // By its path first; by its bookmark once its path has answered
            // it is not there, or the path's folder did not answer in time.
            if (take.byPath) {
                gather->map.insert(it.key(), *take.byPath);
                gather->checked.insert(it.key());
            } else if (take.byBookmark) {
                gather->map.insert(it.key(), *take.byBookmark);
                gather->checked.insert(it.key());
            } else if (take.pathLooks == 0 && take.bookmarkLooks == 0) {
                gather->checked.insert(it.key());
            }
        }
        resolvedLanded(gather->map, gather->checked);
    };
    // Lands as soon as every take is settled: found by its path, or every
    // look of it answered.
    const auto settled = [gather] {
        return std::all_of(gather->takes.cbegin(), gather->takes.cend(), [](const ResolveGather::Take& take) {
            return take.byPath || (take.pathLooks == 0 && take.bookmarkLooks == 0);
        });
    };
    // Nothing to look at: answered from the main thread's queue all the
    // same, never within the request.
    if (byFolder.isEmpty()) {
        runOnMain(land);
        return;
    }
    const auto superseded = std::make_shared<std::atomic<bool>>(false);
    m_resolveSuperseded = superseded;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        FolderQueues::run(it.key(), [this, current, gather, land, settled, superseded, items = it.value()] {
            // Each look answered: the take, by its path or not, and the file.
            QList<std::tuple<QUuid, bool, std::optional<QUrl>>> found;
            for (const Item& item : items) {
                if (superseded->load())
                    return;
                std::optional<QUrl> url;
                if (item.byPath) {
                    url = item.byPath();
                    found.append({item.id, true, url});
                }
                if (item.byBookmark && !url)
                    found.append({item.id, false, item.byBookmark()});
                else if (item.byBookmark)
                    found.append({item.id, false, std::nullopt});
            }
            runOnMain([this, current, gather, land, settled, found = std::move(found)] {
                if (gather->landed) {
                    // Its folder answered after the look-up landed without
                    // it: the next look-up finds what it holds.
                    const bool any = std::any_of(found.cbegin(), found.cend(), [&](const auto& each) {
                        return std::get<2>(each).has_value() && !gather->map.contains(std::get<0>(each));
                    });
                    if (any && current()) {
                        forgetResolvedURLs();
                        if (m_resolvedURLsChanged)
                            m_resolvedURLsChanged();
                    }
                    return;
                }
                for (const auto& [id, byPath, url] : found) {
                    ResolveGather::Take& take = gather->takes[id];
                    int& looks = byPath ? take.pathLooks : take.bookmarkLooks;
                    std::optional<QUrl>& file = byPath ? take.byPath : take.byBookmark;
                    looks = std::max(0, looks - 1);
                    if (url && !file)
                        file = url;
                }
                if (settled())
                    land();
            });
        });
    }
    (void)runOnMainAfter(kLookUpBound, land);
}

void ProjectLibraryList::resolvedLanded(const QHash<QUuid, QUrl>& map, const QSet<QUuid>& checked)
{
    m_resolving = false;
    m_resolvedURLs = map;
    m_lastResolved = map;
    m_lastChecked = checked;
    if (m_resolvedURLsChanged) {
        m_resolvedURLsChanged();
    }
    // A request that changes the list leaves the rest waiting for the next
    // look-up, which that change started.
    while (m_resolvedURLs && !m_waitingForURLs.empty()) {
        const auto done = std::move(m_waitingForURLs.front());
        m_waitingForURLs.pop_front();
        const QHash<QUuid, QUrl> current = *m_resolvedURLs;
        done(current);
    }
}

void ProjectLibraryList::setResolvedURLs(const std::optional<QHash<QUuid, QUrl>>& urls)
{
    if (!urls) {
        forgetResolvedURLs();
        return;
    }
    supersedeResolution();
    QSet<QUuid> checked;
    for (const ProjectRecording& recording : std::as_const(m_recordings)) {
        checked.insert(recording.id);
    }
    resolvedLanded(*urls, checked);
}

std::uint64_t ProjectLibraryList::supersedeResolution()
{
    if (m_resolveSuperseded)
        m_resolveSuperseded->store(true);
    m_resolveSuperseded.reset();
    return ++m_resolveGeneration;
}

void ProjectLibraryList::forgetResolvedURLs()
{
    m_resolvedURLs.reset();
    if (m_resolving || !m_waitingForURLs.empty()) {
        startResolving();
    }
}

QList<ProjectRecording> ProjectLibraryList::missing() const
{
    return missingIn(m_recordings, m_lastResolved, &m_lastChecked);
}

void ProjectLibraryList::relinkMissing(const QUrl& folder, std::function<void(RelinkResult)> done)
{
    relinkMissing(folder.toLocalFile(), [path = folder.toLocalFile()] {
        // Lower-case file name -> first path found, in the library's one walk.
        return LibraryScan::nameTable(path);
    }, std::move(done));
}

void ProjectLibraryList::relinkMissing(const QHash<QString, QString>& index, std::function<void(RelinkResult)> done)
{
    relinkMissing(QString(), [index] { return index; }, std::move(done));
}

void ProjectLibraryList::relinkMissing(const QString& folder, std::function<QHash<QString, QString>()> index,
                                       std::function<void(RelinkResult)> done)
{
    // A relink asked for a project that has gone meanwhile is dropped, as a
    // newer request drops it: it never looks at another project's list.
    resolveURLs([this, folder, index = std::move(index), done = std::move(done),
                 epoch = m_projectEpoch](const QHash<QUuid, QUrl>& map) {
        if (epoch != m_projectEpoch)
            return;
        // The missing takes' names, matched and bookmarked on the pool.
        QList<std::pair<QUuid, QString>> wanted;
        // Each as it was when its file was looked for: an entry changed
        // since (pointed at a file by hand) is not relinked over.
        QHash<QUuid, std::pair<QString, QByteArray>> asked;
        // A take whose drive did not answer the look-up is not missing:
        // it is never relinked to another file of its name.
        for (const ProjectRecording& recording : missingIn(m_recordings, map, &m_lastChecked)) {
            wanted.append({recording.id, QFileInfo(recording.relativePath).fileName().toLower()});
            asked.insert(recording.id, {recording.relativePath, recording.bookmarkData});
        }
        if (wanted.isEmpty()) {
            if (done) {
                done({});
            }
            return;
        }
        m_relinkScan.start(folder, [this, index, wanted, asked, done](const std::function<bool()>&) {
            const QHash<QString, QString> table = index();
            QHash<QUuid, QByteArray> bookmarks;
            for (const auto& [id, key] : wanted) {
                const auto found = table.constFind(key);
                if (found == table.constEnd()) {
                    continue;
                }
                if (const auto bookmark = Bookmark::create(*found)) {
                    bookmarks.insert(id, *bookmark);
                }
            }
            // Runs only while this request is the newest, so the list still exists.
            return std::function<void()>([this, count = wanted.size(), bookmarks, asked, done] {
                QList<ProjectRecording> copy = m_recordings;
                RelinkResult result;
                for (ProjectRecording& recording : copy) {
                    const auto bookmark = bookmarks.constFind(recording.id);
                    const auto before = asked.constFind(recording.id);
                    if (bookmark != bookmarks.constEnd() && before != asked.constEnd()
                        && before->first == recording.relativePath && before->second == recording.bookmarkData) {
                        recording.bookmarkData = *bookmark;
                        ++result.relinked;
                    }
                }
                result.stillMissing = int(count) - result.relinked;
                if (result.relinked > 0) {
                    setRecordings(copy);
                }
                if (done) {
                    done(result);
                }
            });
        });
    });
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
    resolveURLs([this, done = std::move(done)](const QHash<QUuid, QUrl>& map) { orderedURLs(map, done); });
}

void ProjectLibraryList::orderedURLs(const QHash<QUuid, QUrl>& map, std::function<void(QList<QUrl>)> done)
{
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
    resolveURLs([this, offset, current, done = std::move(done)](const QHash<QUuid, QUrl>& map) {
        m_neighbourListing.start(ExtraLibraryFiles::savedSources(m_defaults), pathsOf(map),
                                 [urls = orderedProjectURLs(map), others = m_otherURLs, offset, current,
                                  done](QList<QUrl> extra) {
                                     const std::optional<QUrl> next = neighbourIn(urls + extra + others, offset, current);
                                     return std::function<void()>([next, done] { done(next); });
                                 });
    });
}

void ProjectLibraryList::latestURL(std::function<void(std::optional<QUrl>)> done)
{
    resolveURLs([this, done = std::move(done)](const QHash<QUuid, QUrl>& map) { latestURL(map, done); });
}

void ProjectLibraryList::latestURL(const QHash<QUuid, QUrl>& map, std::function<void(std::optional<QUrl>)> done)
{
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

    // Without a take of the show or a library folder, the Library's newest:
    // a take recorded in another show (or before this one was saved) is
    // listed there, not in this show.
    QList<std::pair<QString, QDateTime>> libraryTakes;
    const RecordingLibraryManager& library = RecordingLibraryManager::shared();
    for (const LibraryRecording& take : library.recordings()) {
        if (!take.lastKnownPath.isEmpty()) {
            libraryTakes.append({take.lastKnownPath, take.recordingDate.value_or(take.dateAdded)});
        }
    }

    m_latestListing.start(
        ExtraLibraryFiles::savedSources(m_defaults), pathsOf(map),
        [projectFile, bestDate, undated, libraryTakes, done = std::move(done)](QList<QUrl> extra) {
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
            QDateTime libraryDate;
            for (const auto& [path, date] : std::as_const(libraryTakes)) {
                if (!projectFile && !other && (libraryDate.isNull() || date > libraryDate) && QFileInfo::exists(path)) {
                    latest = QUrl::fromLocalFile(path);
                    libraryDate = date;
                }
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
        // The files found for this list when they are in, else as last found
        // (a take since moved is then simply not read). A take no look-up has
        // checked yet is not read either: nothing here looks on disk.
        const QHash<QUuid, QUrl>& found = m_resolvedURLs ? *m_resolvedURLs : m_lastResolved;
        const auto url = found.constFind(recording.id);
        if (url == found.constEnd()) {
            continue;
        }
        const QUrl movie = *url;
        auto sidecar = readSidecar ? readSidecar(movie) : TakeCueMetadata::load(movie);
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
