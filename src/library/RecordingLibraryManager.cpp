/*
 * Keeps a library of movie recordings and watched folders in memory on the main thread and mirrors
 * it to one JSON document. File reads, bookmark work and folder walks run as jobs on a serial
 * worker queue; each job gets copies of the state it needs and hands a result back to the main
 * thread, which alone changes the lists. Since the lists may change while a job runs, hand-backs
 * compare with the current state again before applying anything. Work asked for before the
 * document has loaded waits for it, and later changes lead to a debounced save on a second queue.
 * A repeating pickup pass and a mount watcher start scans by themselves, and both have to stop
 * before the worker queue goes.
 */
#include "library/RecordingLibraryManager.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/UserFileWrites.h"
#include "foundation/Bookmark.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/TrailingDebouncer.h"
#include "library/MountWatcher.h"
#include "log/AlertCenter.h"
#include "log/AppLog.h"
#include "model/SidecarData.h"
#include "platform/media/MovieReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace corvallet {

// Snapshot of the paths the library already holds, both as stored and with links resolved, so that
// one file reached by two names counts as known.
struct RecordingLibraryManager::KnownPaths {
    QSet<QString> paths;
    bool contains(const LibraryScan::Candidate& candidate) const
    {
        // The canonical path is empty when the file could not be resolved; it is then left out of
        // the test, so that an empty string can never count as a match.
        return paths.contains(candidate.path)
               || (!candidate.canonicalPath.isEmpty() && paths.contains(candidate.canonicalPath));
    }
};

namespace {

// Drops the fraction of a second and moves the time to UTC: a time 5.9 seconds past the minute
// becomes 5 seconds past. Two stamps taken within the same second therefore compare equal.
QDateTime libraryWholeSeconds(const QDateTime& date)
{
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), QTimeZone::utc());
}

// Default duration loader. It opens the movie anew for each call, so it belongs on the worker; a
// file that does not open and a duration that is not valid both give no value.
std::optional<double> libraryMovieDuration(const QString& path)
{
    auto reader = MovieReader::open(path);
    if (!reader)
        return std::nullopt;
    const MediaTime duration = (*reader)->duration();
    if (!duration.isValid())
        return std::nullopt;
    return duration.seconds();
}

// Ends `queue` once the work queued on it so far is done, if that is before
// `deadline`; otherwise the queue is let go, and its thread (held in a call
// on a folder that does not answer) ends by itself once that call returns.
void endQueueBy(std::unique_ptr<SerialQueue>& queue, std::chrono::steady_clock::time_point deadline)
{
    // A queue ended earlier is null here, which lets shutDown() run a second time without effect.
    if (!queue)
        return;
    // Shared between this call and the marker job. The job may run long after this function gave
    // up waiting, so the state must not live on the stack.
    struct Drained {
        std::mutex mutex;
        std::condition_variable reached;
        bool done = false;
    };
    auto drained = std::make_shared<Drained>();
    queue->async([drained] {
        const std::lock_guard lock(drained->mutex);
        drained->done = true;
        drained->reached.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(drained->mutex);
        // The predicate covers a marker job that ran before the wait began, whose notification
        // nobody heard, as well as spurious wakeups. It is also tested once more at the deadline,
        // so a queue drained by then still counts as done.
        done = drained->reached.wait_until(lock, deadline, [&] { return drained->done; });
    }
    if (done)
        queue.reset();
    else
        (void)queue.release();
}

// Plain function without captures, since the exit hooks below take a function to call. It can be
// reached from both hooks; the second run finds the queues gone.
void shutDownSharedLibrary()
{
    RecordingLibraryManager::shared().shutDown();
}

}  // namespace

// The order in the body matters: the folder is settled before load() builds the document's path
// from it, the default loader is in place before any take can be added, and the debouncer exists
// before anything can ask for a save. load() only queues the read, so the library is still empty
// when the constructor returns.
RecordingLibraryManager::RecordingLibraryManager(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_worker(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.library"))),
      m_saveQueue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.library.save"))),
      m_stopping(std::make_shared<std::atomic<bool>>(false))
{
    // An empty folder option means the standard place; a given folder is used as it stands, with
    // no subfolder added.
    m_folder = m_options.folder.isEmpty() ? QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Corvallet"))
                                          : m_options.folder;
    if (!m_options.durationLoader)
        m_options.durationLoader = libraryMovieDuration;
    m_saveDebouncer = std::make_unique<TrailingDebouncer>(kSaveDelay, scheduler());
    load();
    observeVolumesAndActivation();
    if (m_options.startPickupLoop)
        startPickupLoop();
}

// Tear-down order: first the sources of new work (pickup timer, mount watcher), then the worker,
// and the save queue last, because the flush in between still needs it to write a pending change.
RecordingLibraryManager::~RecordingLibraryManager()
{
    m_pickupWork.cancel();
    if (m_mountWatcher)
        m_mountWatcher->stop();
    m_stopping->store(true);
    // The work under way ends (scans bail out early); work not yet begun is
    // passed over, and no result comes back.
    m_worker.reset();
    // After shutDown() this finds no pending save and no save queue, and does nothing.
    flushPendingSave();
    m_saveQueue.reset();
}

RecordingLibraryManager& RecordingLibraryManager::shared()
{
    // Created on first use and never deleted: its end is shutDown(), called through the hooks
    // below, and not the destructor.
    static RecordingLibraryManager* instance = [] {
        auto* manager = new RecordingLibraryManager(Options());
        // Its worker reads takes and folders with the process' statics
        // (Qt's, the child spawner's); it ends as the application object
        // goes, before exit tears those down under it.
        qAddPostRoutine(shutDownSharedLibrary);
        // A process ending without its exit handlers still lands the save
        // it queued last.
        LeftBehindWork::beforeEndingWithoutExitHandlers(shutDownSharedLibrary);
        return manager;
    }();
    return *instance;
}

// Ends the library within a time limit instead of waiting for as long as a slow folder takes. Both
// queues share one deadline: with a limit of 2 seconds, a save that takes 1.5 leaves the worker
// 0.5. The save queue goes first, so that a stuck scan cannot use up the time the last write
// needs.
void RecordingLibraryManager::shutDown(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    m_pickupWork.cancel();
    // The watcher was given a reference to the worker queue, so it goes before that queue does.
    m_mountWatcher.reset();
    m_stopping->store(true);
    // A change still waiting for the debounce delay is written now. The stop flag set above does
    // not hold it back, since save() uses its own queue and does not look at that flag.
    if (m_saveDebouncer && m_saveDebouncer->isPending()) {
        m_saveDebouncer->cancel();
        save();
    }
    endQueueBy(m_saveQueue, deadline);
    endQueueBy(m_worker, deadline);
}

// The clock for all stamps. It reads the options, so callers on the main thread take the value
// while building a job and pass it along; the job itself must not call it.
QDateTime RecordingLibraryManager::now() const
{
    return libraryWholeSeconds(m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc());
}

Scheduler& RecordingLibraryManager::scheduler() const
{
    return m_options.scheduler ? *m_options.scheduler : mainThreadScheduler();
}

// Jobs copy the reader when they are queued, so a new reader applies to later jobs and leaves
// those already queued with the old one.
void RecordingLibraryManager::setTakeFileReader(TakeFileReader reader)
{
    m_options.takeReader = std::move(reader);
}

// The one way to the worker: `work` runs on the worker thread and must use nothing but its own
// captures, `apply` then runs on the main thread and may change the library. Once the library is
// stopping, both are dropped without notice, so a caller's completion callback is not called at
// all in that case.
template <typename Result>
void RecordingLibraryManager::onWorker(std::function<Result()> work, std::function<void(Result)> apply)
{
    if (!m_worker || m_stopping->load())
        return;
    // Once the library stops, work not yet begun is passed over and a
    // result is not handed back; the worker never touches this object.
    m_worker->async([self = QPointer<RecordingLibraryManager>(this), stopping = m_stopping, work = std::move(work),
                     apply = std::move(apply)]() mutable {
        if (stopping->load())
            return;
        // Held through a shared pointer so that the hand-back, whose captures are const, can still
        // move the result out instead of copying it.
        auto result = std::make_shared<Result>(work());
        if (stopping->load())
            return;
        runOnMain([self, apply = std::move(apply), result] {
            // The object may have been destroyed between posting and running; the QPointer is null
            // then and the result is dropped.
            if (self)
                apply(std::move(*result));
        });
    });
}

// Runs `work` at once when the document is loaded, otherwise right after loading, in the order
// asked for. Whatever reads or changes the lists goes through here, so that a change is not made
// to the empty list and then replaced by the loaded one.
void RecordingLibraryManager::whenLoadedDo(std::function<void()> work)
{
    if (m_loaded)
        work();
    else
        m_afterLoad.append(std::move(work));
}

// Covers the jobs queued before this call. Work that their results start in turn, such as reading
// the durations of takes a scan has just added, can be queued behind the empty job and still be
// under way when `done` runs.
void RecordingLibraryManager::whenIdle(std::function<void()> done)
{
    // The worker runs in order and hands back in order, so an empty job's
    // hand-back comes after every result asked for before it.
    whenLoadedDo([this, done = std::move(done)]() mutable {
        onWorker<int>([] { return 0; }, [done = std::move(done)](int) {
            if (done)
                done();
        });
    });
}

// Built anew for each use. Callers take it on the main thread and hand the plain set to a job,
// which then needs no access to the library.
RecordingLibraryManager::KnownPaths RecordingLibraryManager::knownPaths() const
{
    KnownPaths known;
    // Room for two paths per recording, the stored one and the canonical one.
    known.paths.reserve(m_recordings.size() * 2);
    for (const LibraryRecording& recording : m_recordings)
        known.paths.insert(recording.lastKnownPath);
    for (const QString& canonical : m_canonicalPaths)
        known.paths.insert(canonical);
    return known;
}

// Replaces the whole list and tells listeners, but does not save; callers ask for that themselves.
// Canonical paths of new entries may be put in before this call, as their ids are in the new list
// and so survive the clean-up.
void RecordingLibraryManager::setRecordings(QList<LibraryRecording> recordings)
{
    m_recordings = std::move(recordings);
    // A file whose entry left the library may be added again.
    QSet<QUuid> ids;
    for (const LibraryRecording& recording : m_recordings)
        ids.insert(recording.id);
    m_canonicalPaths.removeIf([&ids](const auto& item) { return !ids.contains(item.key()); });
    emit recordingsChanged();
}

void RecordingLibraryManager::setWatchedFolders(QList<WatchedFolder> folders)
{
    m_watchedFolders = std::move(folders);
    emit watchedFoldersChanged();
}

void RecordingLibraryManager::setScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

// ---- The document ----

QString RecordingLibraryManager::libraryFileURL() const
{
    return QDir(m_folder).filePath(QStringLiteral("library.json"));
}

// Reads and decodes the document on the worker and applies it on the main thread. There are four
// outcomes: no file (an empty library, no message), decoded, unreadable and left in place, or
// undecodable and moved aside. Each of them ends in applyLoaded(), so waiting work is released
// even after a failure.
void RecordingLibraryManager::load()
{
    struct Loaded {
        std::optional<RecordingLibrary> document;
        QHash<QUuid, QString> canonicalPaths;
        // Why the document there was not loaded; `keep`: it is still there
        // and nothing may be saved over it.
        std::optional<QString> problem;
        bool keep = false;
    };
    const QString path = libraryFileURL();
    // Taken here because the job must not touch this object; it becomes part of the name under
    // which an undecodable document is kept.
    const QDateTime stamp = now();
    onWorker<Loaded>(
        [path, stamp] {
            Loaded loaded;
            // No document yet, as on a first run: neither a document nor a problem is returned,
            // and saving stays allowed.
            if (!QFileInfo::exists(path))
                return loaded;
            const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::library);
            if (!bytes) {
                // A folder or device in its place cannot be opened as the document.
                const bool readFailed = isRegularFileError(bytes.error(), RegularFileError::readFailed)
                    || isRegularFileError(bytes.error(), RegularFileError::tooLarge);
                loaded.problem = readFailed ? QStringLiteral("could not be read (%1)").arg(bytes.error().message)
                                            : QStringLiteral("could not be opened (%1)").arg(bytes.error().message);
                loaded.keep = true;
                return loaded;
            }
            auto document = RecordingLibrary::decode(*bytes);
            if (!document) {
                // Kept aside, since the next save writes the (empty) library here.
                const QString aside =
                    path + QStringLiteral(".unreadable-") + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss"));
                // Neither call replaces an existing file, so a document kept aside earlier is not
                // lost. If only the copy succeeds, the original stays and the next save may
                // replace it, since its content is held by the copy; if both fail, `keep` blocks
                // saving.
                if (QFile::rename(path, aside) || QFile::copy(path, aside)) {
                    loaded.problem = QStringLiteral("could not be decoded; it was kept as %1 and a new library "
                                                    "started")
                                         .arg(QFileInfo(aside).fileName());
                } else {
                    loaded.problem = QStringLiteral("could not be decoded, nor kept aside");
                    loaded.keep = true;
                }
                return loaded;
            }
            for (const LibraryRecording& recording : document->recordings) {
                // Resolving links touches the disk, so it is done here and not when paths are
                // compared. A file that is missing gives an empty path and gets no entry.
                const QString canonical = QFileInfo(recording.lastKnownPath).canonicalFilePath();
                if (!canonical.isEmpty())
                    loaded.canonicalPaths.insert(recording.id, canonical);
            }
            loaded.document = std::move(*document);
            return loaded;
        },
        [this](Loaded loaded) {
            // Reported first: this sets the flag that blocks saving before applyLoaded() releases
            // waiting work, which may ask for a save straight away.
            if (loaded.problem)
                reportLoadProblem(*loaded.problem, !loaded.keep);
            applyLoaded(std::move(loaded.document), std::move(loaded.canonicalPaths));
        });
}

// `problem` is the end of a sentence, as in "The recording library library.json could not be
// decoded, nor kept aside." With `saving` false the problem is also remembered, and from then on
// save() writes nothing.
void RecordingLibraryManager::reportLoadProblem(const QString& problem, bool saving)
{
    const QString file = QFileInfo(libraryFileURL()).fileName();
    QString message = QStringLiteral("The recording library %1 %2.").arg(file, problem);
    if (!saving) {
        // What this run adds lives in memory only: the file is never
        // replaced by a library that lacks what it holds.
        m_loadProblem = problem;
        message += QStringLiteral(" It is left as it is and nothing is saved over it until Corvallet is restarted "
                                  "with a readable library.");
    }
    applog::error(QStringLiteral("library"), message, true);
    AppNotice notice;
    notice.title = QStringLiteral("The recording library could not be loaded");
    notice.message = message;
    notice.style = AppNotice::Style::banner;
    notice.isWarning = true;
    notice.key = QStringLiteral("library-unreadable");
    (m_options.alerts ? *m_options.alerts : AlertCenter::shared()).post(notice);
}

// Takes over the document, if there is one, and opens the library for use. Without a document the
// lists stay as they are and the waiting work runs all the same.
void RecordingLibraryManager::applyLoaded(std::optional<RecordingLibrary> document,
                                          QHash<QUuid, QString> canonicalPaths)
{
    if (document) {
        // Folders, flag and canonical paths are set before setRecordings() sends its signal, so a
        // listener finds the whole document in place. The canonical paths have to come first in
        // any case, as setRecordings() prunes them by id.
        m_watchedFolders = std::move(document->watchedFolders);
        m_migrated = document->migrated;
        m_canonicalPaths = std::move(canonicalPaths);
        setRecordings(std::move(document->recordings));
        emit watchedFoldersChanged();
    }
    // Set before the waiting work runs, so that a whenLoadedDo() or scheduleSave() made from
    // within that work acts at once instead of being parked again.
    m_loaded = true;
    if (document)
        refreshResolvedURLs(true);
    // The list is emptied before the loop, so the loop walks its own copy and each item runs once.
    const auto waiting = std::exchange(m_afterLoad, {});
    for (const auto& work : waiting)
        work();
    if (std::exchange(m_saveAskedBeforeLoad, false))
        scheduleSave();
    emit loaded();
}

// Each change to the library ends here; changes close together share one write. A request made
// before loading is only remembered, and applyLoaded() repeats it.
void RecordingLibraryManager::scheduleSave()
{
    if (!m_loaded) {
        m_saveAskedBeforeLoad = true;
        return;
    }
    m_saveDebouncer->schedule(this, [this] { save(); });
}

// Returns once the pending change and every save queued earlier are through the save queue. The
// empty synchronous job waits for both, because the queue runs in order.
void RecordingLibraryManager::flushPendingSave()
{
    startPendingSave();
    if (m_saveQueue)
        m_saveQueue->sync([] {});
}

// Starts the write without waiting for it. The debounced call is cancelled first, or the same
// library would be written a second time when its delay ran out.
void RecordingLibraryManager::startPendingSave()
{
    if (m_saveDebouncer && m_saveDebouncer->isPending()) {
        m_saveDebouncer->cancel();
        save();
    }
}

// Takes a snapshot on the main thread and writes it on the save queue. As that queue is serial,
// snapshots reach the disk in the order they were taken and the latest one stays. saved() means
// the attempt is over, not that it succeeded: a failed write is logged and still answered.
void RecordingLibraryManager::save()
{
    if (!m_loaded || !m_saveQueue)
        return;
    // A document that is there but was not loaded is never replaced: the
    // save fails as a failed write does.
    if (m_loadProblem) {
        // Queued rather than emitted here, so that the signal comes after the caller has returned,
        // as it does for a real write.
        QMetaObject::invokeMethod(this, [this] { emit saved(); }, Qt::QueuedConnection);
        return;
    }
    RecordingLibrary document;
    document.recordings = m_recordings;
    document.watchedFolders = m_watchedFolders;
    document.migrated = m_migrated;
    const QString path = libraryFileURL();
    const QString folder = m_folder;
    QPointer<RecordingLibraryManager> self(this);
    // Counted until written: nothing joins the save queue at quit, so a quit
    // waits for it.
    m_saveQueue->async([document = std::move(document), path, folder, self,
                        held = UserFileWrites::begin(QStringLiteral("the recording library (%1)")
                                                         .arg(QFileInfo(path).fileName()))]() mutable {
        // A failed encode or write leaves the change in memory; the next
        // save writes the then-current library.
        if (auto bytes = document.encoded()) {
            // The folder may not exist before the first save.
            QDir().mkpath(folder);
            if (auto written = writeFileAtomically(path, *bytes); !written)
                applog::warn(QStringLiteral("library"),
                             QStringLiteral("Could not write the library: %1").arg(written.error().message));
        }
        runOnMain([self] {
            if (self)
                emit self->saved();
        });
        // Let go after the answer was posted, which the main thread hears first.
        held.reset();
    });
}

// ---- Finding files ----

bool RecordingLibraryManager::allRecordingsChecked() const
{
    // With unique ids, equal size plus every id being contained means the two sets are equal. The
    // size test catches removals: with A and B in the library and A, B and C checked, each id is
    // contained but the answer is still false.
    if (m_recordings.size() != m_checkedIDs.size())
        return false;
    return std::all_of(m_recordings.begin(), m_recordings.end(),
                       [this](const LibraryRecording& r) { return m_checkedIDs.contains(r.id); });
}

// Finds out where each recording's bookmark leads now. `force` is for cases where the ids are the
// same but the bookmarks or files may not be; without it, a set of ids already checked is not
// looked at again, even if some of its files were not found.
void RecordingLibraryManager::refreshResolvedURLs(bool force)
{
    if (!force && allRecordingsChecked())
        return;
    QSet<QUuid> ids;
    for (const LibraryRecording& recording : m_recordings)
        ids.insert(recording.id);
    // An unforced request for the same set as one on its way adds nothing.
    if (!force && m_pendingCheck == ids)
        return;
    m_pendingCheck = ids;
    QList<QPair<QUuid, QByteArray>> bookmarks;
    for (const LibraryRecording& recording : m_recordings)
        bookmarks.append({recording.id, recording.bookmarkData});
    onWorker<QHash<QUuid, QString>>(
        [bookmarks, stopping = m_stopping] {
            QHash<QUuid, QString> found;
            found.reserve(bookmarks.size());
            for (const auto& [id, bookmark] : bookmarks) {
                if (stopping->load())
                    break;
                LibraryRecording probe;
                probe.bookmarkData = bookmark;
                if (auto path = probe.resolvedPath())
                    found.insert(id, *path);
            }
            return found;
        },
        [this, ids](QHash<QUuid, QString> found) {
            // A later request for another set of ids may have taken this place meanwhile; its mark
            // has to stay, or a repeat of that request would be queued again.
            if (m_pendingCheck == ids)
                m_pendingCheck.reset();
            // Ids whose bookmark did not resolve count as checked too; they are simply absent from
            // the resolved paths.
            m_checkedIDs = ids;
            if (found != m_resolvedURLs) {
                m_resolvedURLs = std::move(found);
                emit resolvedURLsChanged();
            }
        });
}

// Follows files that were moved or renamed and renews stale bookmarks. Unlike
// refreshResolvedURLs(), it changes the stored entries and therefore may lead to a save.
void RecordingLibraryManager::refreshBookmarks()
{
    whenLoadedDo([this] {
        struct Renewed {
            QUuid id;
            QByteArray oldBookmark;
            QString path;
            QString canonicalPath;
            std::optional<QByteArray> bookmark;
        };
        QList<QPair<QUuid, QByteArray>> bookmarks;
        for (const LibraryRecording& recording : m_recordings)
            bookmarks.append({recording.id, recording.bookmarkData});
        onWorker<QList<Renewed>>(
            [bookmarks, stopping = m_stopping] {
                QList<Renewed> renewed;
                for (const auto& [id, bookmark] : bookmarks) {
                    if (stopping->load())
                        break;
                    const auto resolved = Bookmark::resolve(bookmark);
                    // A file that cannot be reached now, perhaps on a volume that is not mounted,
                    // leaves its entry untouched, so the entry can be matched again later.
                    if (!resolved || !QFileInfo::exists(resolved->path))
                        continue;
                    Bookmark::startAccessing(resolved->path);
                    Renewed item{id, bookmark, resolved->path, QFileInfo(resolved->path).canonicalFilePath(), {}};
                    // A failed renewal keeps the old bookmark until the next refresh.
                    if (resolved->stale)
                        item.bookmark = Bookmark::create(resolved->path);
                    renewed.append(std::move(item));
                }
                return renewed;
            },
            [this](QList<Renewed> renewed) {
                bool changed = false;
                // The changes are made to a copy, which replaces the list only if something really
                // changed; otherwise there is neither a signal nor a save.
                QList<LibraryRecording> recordings = m_recordings;
                for (const Renewed& item : renewed) {
                    auto it = std::find_if(recordings.begin(), recordings.end(),
                                           [&](const LibraryRecording& r) { return r.id == item.id; });
                    // Relinked or removed meanwhile: the newer state wins.
                    if (it == recordings.end() || it->bookmarkData != item.oldBookmark)
                        continue;
                    if (it->lastKnownPath != item.path) {
                        it->lastKnownPath = item.path;
                        changed = true;
                    }
                    if (item.bookmark) {
                        it->bookmarkData = *item.bookmark;
                        changed = true;
                    }
                    // Stored even when nothing else changed. Canonical paths are not part of the
                    // document, as load() works them out again, so they need no save.
                    if (!item.canonicalPath.isEmpty())
                        m_canonicalPaths.insert(item.id, item.canonicalPath);
                }
                if (changed) {
                    setRecordings(std::move(recordings));
                    scheduleSave();
                }
            });
    });
}

// ---- Adding and scanning ----

void RecordingLibraryManager::recomputeRunNumbers(QList<LibraryRecording>& recordings)
{
    // Placeholders no show name or raw value can equal (they hold a NUL).
    static const QString kNoShow = QStringLiteral("\u0000no show");
    static const QString kNoType = QStringLiteral("\u0000no type");
    // The groups hold positions in the list, not recordings. Sorting them leaves the order of the
    // library itself alone; the run numbers are the only thing written.
    QHash<QString, QList<qsizetype>> groups;
    QStringList order;
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        const LibraryRecording& r = recordings[i];
        const QString key = r.showName.value_or(kNoShow) + QLatin1Char('|')
                            + (r.sessionType ? rawValue(*r.sessionType) : kNoType);
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(i);
    }
    for (const QString& key : order) {
        QList<qsizetype>& members = groups[key];
        // Undated recordings come first, in list order, then the dated ones from oldest to newest.
        // A group listed as 9 pm, undated, 8 pm gets the runs 3, 1 and 2. Adding an older take
        // therefore shifts the numbers of later ones, which is why the whole list is numbered
        // again.
        std::stable_sort(members.begin(), members.end(), [&](qsizetype a, qsizetype b) {
            const auto& da = recordings[a].recordingDate;
            const auto& db = recordings[b].recordingDate;
            if (!db)
                return false;
            if (!da)
                return true;
            return *da < *db;
        });
        for (qsizetype n = 0; n < members.size(); ++n)
            recordings[members[n]].runNumber = n + 1;
    }
}

// Adds the candidates the library does not hold and returns how many were added. With five
// candidates, one known, one without an entry and three new, it returns 3 and counts one skip if
// `countSkips` is set.
int RecordingLibraryManager::applyCandidates(const QList<LibraryScan::Candidate>& candidates, bool countSkips)
{
    // Taken from the library as it is now, not from the snapshot the job had: another job may have
    // added the same file in the meantime.
    KnownPaths known = knownPaths();
    QList<LibraryRecording> recordings = m_recordings;
    QList<QPair<QUuid, QString>> added;
    int skipped = 0;
    for (const LibraryScan::Candidate& candidate : candidates) {
        // Tested before the entry, so a known file that could not be read this time is not counted
        // as skipped.
        if (known.contains(candidate))
            continue;
        if (!candidate.entry) {
            ++skipped;
            continue;
        }
        recordings.append(*candidate.entry);
        added.append({candidate.entry->id, candidate.path});
        // The set grows with each added take, so a file listed twice in one batch, even under a
        // second name, is added once.
        known.paths.insert(candidate.path);
        if (!candidate.canonicalPath.isEmpty()) {
            known.paths.insert(candidate.canonicalPath);
            m_canonicalPaths.insert(candidate.entry->id, candidate.canonicalPath);
        }
    }
    if (!added.isEmpty()) {
        recomputeRunNumbers(recordings);
        setRecordings(std::move(recordings));
        scheduleSave();
        // Asked for only after the new list is in place, because the answer finds its recording
        // there by id.
        for (const auto& [id, path] : added)
            loadDuration(id, path);
    }
    if (countSkips && skipped > 0) {
        // Added to the count rather than replacing it; scanWatchedFolders() sets it back to zero
        // when it starts.
        m_lastScanSkipped += skipped;
        emit lastScanSkippedChanged();
    }
    return static_cast<int>(added.size());
}

// Adds a single take. A file that cannot be read adds nothing and is not counted as skipped.
void RecordingLibraryManager::addRecording(const QString& moviePath)
{
    whenLoadedDo([this, moviePath] {
        // Saves reading a take that is plainly known. Other names for the same file are caught
        // afterwards in applyCandidates(), which also compares canonical paths.
        if (knownPaths().paths.contains(QFileInfo(moviePath).absoluteFilePath()))
            return;
        onWorker<LibraryScan::Candidate>(
            [moviePath, reader = m_options.takeReader, stamp = now()] {
                return LibraryScan::readTake(moviePath, reader, stamp);
            },
            [this](LibraryScan::Candidate candidate) { applyCandidates({candidate}, false); });
    });
}

namespace {

// One folder to look into, given either by bookmark or by plain path; `path` is not used when
// there is a bookmark.
struct LibraryScanRoot {
    QByteArray bookmark;  // resolved first when not empty
    QString path;
    bool recursive = true;
};

// The takes below the roots that the library does not know, each read once.
QList<LibraryScan::Candidate> libraryReadRoots(const QList<LibraryScanRoot>& roots, QSet<QString> known,
                                               const TakeFileReader& reader, const QDateTime& stamp,
                                               const std::atomic<bool>& stopping)
{
    // Runs on the worker with its own copy of the known paths. Takes that could not be read are
    // returned as well, without an entry, so that applyCandidates() can count them.
    QList<LibraryScan::Candidate> candidates;
    for (const LibraryScanRoot& root : roots) {
        QString folder = root.path;
        if (!root.bookmark.isEmpty()) {
            const auto resolved = Bookmark::resolve(root.bookmark);
            // A folder that does not resolve or is not there is passed over, and the remaining
            // roots are still read.
            if (!resolved)
                continue;
            folder = resolved->path;
        }
        if (!QFileInfo::exists(folder))
            continue;
        Bookmark::startAccessing(folder);
        for (const QString& path : LibraryScan::takeFiles(folder, root.recursive)) {
            if (stopping.load())
                return candidates;
            // Sorts out known files before the costly read. A link to a known file passes this
            // test, and is dropped below once reading has given its canonical path.
            if (known.contains(path))
                continue;
            LibraryScan::Candidate candidate = LibraryScan::readTake(path, reader, stamp);
            if (!candidate.canonicalPath.isEmpty() && known.contains(candidate.canonicalPath))
                continue;
            // Remembered across roots, so a take lying in two overlapping folders is returned
            // once.
            known.insert(path);
            known.insert(candidate.canonicalPath);
            candidates.append(std::move(candidate));
        }
        Bookmark::stopAccessing(folder);
    }
    return candidates;
}

}  // namespace

// One scan of a folder that need not be watched. It neither sets the scanning state nor touches
// any lastScanned; skipped files add to the current count.
void RecordingLibraryManager::scanFolder(const QString& folder, bool recursive, std::function<void()> done)
{
    whenLoadedDo([this, folder, recursive, done = std::move(done)]() mutable {
        const QList<LibraryScanRoot> roots{{QByteArray(), folder, recursive}};
        onWorker<QList<LibraryScan::Candidate>>(
            [roots, known = knownPaths().paths, reader = m_options.takeReader, stamp = now(),
             stopping = m_stopping] { return libraryReadRoots(roots, known, reader, stamp, *stopping); },
            [this, done = std::move(done)](QList<LibraryScan::Candidate> candidates) {
                applyCandidates(candidates, true);
                if (done)
                    done();
            });
    });
}

// Full scan of all watched folders, with their subfolders, and of the extra folders, without
// theirs. The pickup pass and a mounted volume also end up here.
void RecordingLibraryManager::scanWatchedFolders(std::function<void()> done)
{
    whenLoadedDo([this, done = std::move(done)]() mutable {
        setScanning(true);
        m_lastScanSkipped = 0;
        emit lastScanSkippedChanged();
        QList<LibraryScanRoot> roots;
        for (const WatchedFolder& folder : m_watchedFolders)
            roots.append({folder.bookmarkData, QString(), true});
        for (const QString& extra : extraScanFolders())
            roots.append({QByteArray(), extra, false});
        onWorker<QList<LibraryScan::Candidate>>(
            [roots, known = knownPaths().paths, reader = m_options.takeReader, stamp = now(),
             stopping = m_stopping] { return libraryReadRoots(roots, known, reader, stamp, *stopping); },
            [this, done = std::move(done)](QList<LibraryScan::Candidate> candidates) {
                applyCandidates(candidates, true);
                const QDateTime scanned = now();
                for (WatchedFolder& folder : m_watchedFolders)
                    folder.lastScanned = scanned;
                if (!m_watchedFolders.isEmpty())
                    emit watchedFoldersChanged();
                // Saved even when no take was found, since the scan times have changed.
                scheduleSave();
                // Cleared before scanFinished() and `done`, so that whoever hears of the end finds
                // the library no longer scanning.
                setScanning(false);
                emit scanFinished();
                if (done)
                    done();
            });
    });
}

// Watches a folder and takes a first look into it. A folder already watched and one for which no
// bookmark can be made both end without a change or a message.
void RecordingLibraryManager::addWatchedFolder(const QString& folder)
{
    whenLoadedDo([this, folder] {
        // A folder already watched under any of its names (links, "..") is
        // not added again: the paths are compared canonically, off the main thread.
        QStringList watchedPaths;
        for (const WatchedFolder& existing : std::as_const(m_watchedFolders))
            watchedPaths.append(existing.displayPath);
        onWorker<std::optional<std::pair<QByteArray, QString>>>(
            [folder, watchedPaths]() -> std::optional<std::pair<QByteArray, QString>> {
                const QString canonical = QFileInfo(folder).canonicalFilePath();
                // A folder that does not exist has no canonical path; its absolute path stands in,
                // and the watched paths are treated alike below. As an example, "/shows/../takes"
                // is compared as "/takes".
                const QString path = canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical;
                for (const QString& existing : watchedPaths) {
                    const QString other = QFileInfo(existing).canonicalFilePath();
                    if ((other.isEmpty() ? existing : other) == path)
                        return std::nullopt;
                }
                const std::optional<QByteArray> bookmark = Bookmark::create(QFileInfo(folder).absoluteFilePath());
                if (!bookmark)
                    return std::nullopt;
                return std::make_pair(*bookmark, path);
            },
            [this, folder](std::optional<std::pair<QByteArray, QString>> made) {
                if (!made)
                    return;
                const QString displayPath = QFileInfo(folder).absoluteFilePath();
                // Checked again, because two requests for the same folder can both pass the test
                // on the worker before either is added.
                for (const WatchedFolder& existing : std::as_const(m_watchedFolders)) {
                    if (existing.displayPath == displayPath || existing.displayPath == made->second)
                        return;
                }
                const std::optional<QByteArray> bookmark = made->first;
                WatchedFolder watched;
                watched.bookmarkData = *bookmark;
                watched.displayPath = displayPath;
                m_watchedFolders.append(watched);
                emit watchedFoldersChanged();
                scheduleSave();
                // The first look into the folder; it does not count as a scan
                // of all watched folders (lastScanned stays).
                const QList<LibraryScanRoot> roots{{*bookmark, QString(), true}};
                onWorker<QList<LibraryScan::Candidate>>(
                    [roots, known = knownPaths().paths, reader = m_options.takeReader, stamp = now(),
                     stopping = m_stopping] { return libraryReadRoots(roots, known, reader, stamp, *stopping); },
                    [this](QList<LibraryScan::Candidate> candidates) { applyCandidates(candidates, true); });
            });
    });
}

// One-time import of recordings known from projects. The flag is stored with the library, so the
// import is not repeated on later runs; an empty list counts as done too.
void RecordingLibraryManager::migrateProjectRecordings(QList<LibraryImportItem> items)
{
    whenLoadedDo([this, items = std::move(items)] {
        if (m_migrated)
            return;
        struct Imported {
            QString path;
            LibraryRecording entry;
        };
        onWorker<QList<Imported>>(
            [items, reader = m_options.takeReader, stamp = now()] {
                QList<Imported> imported;
                for (const LibraryImportItem& item : items) {
                    const std::optional<QString>& path = item.path;
                    // Items without a path, or for which no bookmark can be made, are left out of
                    // the import.
                    if (!path)
                        continue;
                    Bookmark::startAccessing(*path);
                    const auto bookmark = Bookmark::create(*path);
                    if (!bookmark)
                        continue;
                    const auto document =
                        reader.loadCueDocument ? reader.loadCueDocument(*path) : std::optional<SidecarData>();
                    LibraryRecording entry;
                    entry.bookmarkData = *bookmark;
                    entry.lastKnownPath = *path;
                    entry.filename = item.filename;
                    entry.note = item.note;
                    const QFileInfo info(*path);
                    // The file's present size wins; the size noted in the project is used when the
                    // file is not there.
                    entry.size = info.exists() ? info.size() : item.size;
                    entry.dateAdded = stamp;
                    if (document) {
                        // An empty show name stays empty here, unlike a new take's.
                        entry.showName = document->showName;
                        reader.applyDocument(*document, *path, entry);
                        const bool documentTimecode =
                            document->timecodeSegments && !document->timecodeSegments->isEmpty();
                        // Set after the document was applied, so that timecode noted in the
                        // project still counts when the document has no segments of its own.
                        entry.hasTimecode = documentTimecode || item.hasTimecode;
                    } else {
                        // Without a document beside the movie, what the project noted about the
                        // take is all there is.
                        entry.showName = item.showName;
                        entry.recordingDate = item.recordingDate;
                        entry.hasCues = item.hasCues;
                        entry.hasLXCues = item.hasLXCues;
                        entry.hasQLabCues = item.hasQLabCues;
                        entry.hasTimecode = item.hasTimecode;
                    }
                    entry.hasPosition = reader.hasPositionFile ? std::optional<bool>(reader.hasPositionFile(*path))
                                                               : entry.hasPosition;
                    imported.append({*path, std::move(entry)});
                }
                return imported;
            },
            [this](QList<Imported> imported) {
                // Tested a second time: two imports may both be queued before the first one sets
                // the flag, and the second must then add nothing.
                if (m_migrated)
                    return;
                QSet<QString> known;
                for (const LibraryRecording& recording : m_recordings)
                    known.insert(recording.lastKnownPath);
                QList<LibraryRecording> recordings = m_recordings;
                bool appended = false;
                for (Imported& item : imported) {
                    if (known.contains(item.path))
                        continue;
                    known.insert(item.path);
                    recordings.append(std::move(item.entry));
                    appended = true;
                }
                m_migrated = true;
                if (appended) {
                    recomputeRunNumbers(recordings);
                    setRecordings(std::move(recordings));
                }
                scheduleSave();
            });
    });
}

// Looks in `folder` for files the library has lost and points their entries to the ones found
// there. The entries keep their id and other details; bookmark and path are replaced.
void RecordingLibraryManager::relinkMissing(const QString& folder, std::function<void(RelinkResult)> done)
{
    whenLoadedDo([this, folder, done = std::move(done)]() mutable {
        struct Probe {
            QUuid id;
            QByteArray bookmark;
            QString lastKnownPath;
        };
        struct Found {
            QUuid id;
            QByteArray oldBookmark;
            QByteArray bookmark;
            QString path;
            QString canonicalPath;
        };
        struct Outcome {
            QList<Found> found;
            int stillMissing = 0;
        };
        QList<Probe> probes;
        for (const LibraryRecording& r : m_recordings)
            probes.append({r.id, r.bookmarkData, r.lastKnownPath});
        onWorker<Outcome>(
            [probes, folder] {
                Outcome outcome;
                const QHash<QString, QString> table = LibraryScan::nameTable(folder);
                for (const Probe& probe : probes) {
                    const auto resolved = Bookmark::resolve(probe.bookmark);
                    // A recording is missing only if neither its bookmark nor its last path leads
                    // to a file. One that is still there is not moved to a file of the same name
                    // in `folder`.
                    if ((resolved && QFileInfo::exists(resolved->path)) || QFileInfo::exists(probe.lastKnownPath))
                        continue;
                    // Matched by file name alone and in lower case, so "Act1.MOV" is looked up as
                    // "act1.mov".
                    const QString key = QFileInfo(probe.lastKnownPath).fileName().toLower();
                    const auto hit = table.constFind(key);
                    std::optional<QByteArray> bookmark;
                    if (hit != table.constEnd())
                        bookmark = Bookmark::create(*hit);
                    // A match without a new bookmark counts as still missing. With ten recordings,
                    // three of them missing and two matched and bookmarked, this gives two found
                    // and one still missing.
                    if (bookmark)
                        outcome.found.append(
                            {probe.id, probe.bookmark, *bookmark, *hit, QFileInfo(*hit).canonicalFilePath()});
                    else
                        ++outcome.stillMissing;
                }
                Bookmark::stopAccessing(folder);
                return outcome;
            },
            [this, done = std::move(done)](Outcome outcome) {
                RelinkResult result{0, outcome.stillMissing};
                QList<LibraryRecording> recordings = m_recordings;
                for (const Found& found : outcome.found) {
                    auto it = std::find_if(recordings.begin(), recordings.end(),
                                           [&](const LibraryRecording& r) { return r.id == found.id; });
                    // The entry was removed or given another bookmark while the job ran; it is
                    // left alone and counts neither as relinked nor as missing.
                    if (it == recordings.end() || it->bookmarkData != found.oldBookmark)
                        continue;
                    it->bookmarkData = found.bookmark;
                    it->lastKnownPath = found.path;
                    if (!found.canonicalPath.isEmpty())
                        m_canonicalPaths.insert(found.id, found.canonicalPath);
                    ++result.relinked;
                }
                if (result.relinked > 0) {
                    setRecordings(std::move(recordings));
                    scheduleSave();
                    // Forced, because the ids are the same as before and an unforced request would
                    // take them as already checked.
                    refreshResolvedURLs(true);
                }
                if (done)
                    done(result);
            });
    });
}

// Reads the running time separately from the take itself, so new recordings appear in the list
// before their durations are known.
void RecordingLibraryManager::loadDuration(const QUuid& id, const QString& path)
{
    onWorker<std::optional<double>>(
        [loader = m_options.durationLoader, path] { return loader(path); },
        [this, id](std::optional<double> seconds) {
            // A duration that is absent, infinite, not a number, zero or negative leaves the entry
            // as it is.
            if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
                return;
            auto it = std::find_if(m_recordings.begin(), m_recordings.end(),
                                   [&](const LibraryRecording& r) { return r.id == id; });
            if (it == m_recordings.end())
                return;
            it->duration = *seconds;
            // Sent directly instead of through setRecordings(), as the ids have not changed and no
            // canonical path can have become stale.
            emit recordingsChanged();
            scheduleSave();
        });
}

// ---- Pickup ----

void RecordingLibraryManager::startPickupLoop()
{
    // A second start would set up a second chain of timers beside the first.
    if (m_pickupStarted)
        return;
    m_pickupStarted = true;
    schedulePickup();
}

// Arms one single pass, and the next is armed only when that pass has finished. Passes in the loop
// thus do not overlap, and the interval runs from the end of one to the start of the next, however
// long a scan takes.
void RecordingLibraryManager::schedulePickup()
{
    QPointer<RecordingLibraryManager> self(this);
    m_pickupWork = scheduler().schedule(kPickupInterval, [self] {
        if (self)
            self->pickupTick([self] {
                if (self)
                    self->schedulePickup();
            });
    });
}

// One pickup pass: compares a signature of the folders with the one from the pass before and
// starts a full scan only if it differs. With the signatures A, A, B the first pass just records
// A, the second does nothing and the third scans.
void RecordingLibraryManager::pickupTick(std::function<void()> done)
{
    const auto finish = [this, done = std::move(done)] {
        ++m_pickupPassCount;
        emit pickupPassFinished();
        if (done)
            done();
    };
    // A pass that is passed over still counts and calls `done`, which keeps the loop going. The
    // last signature is left as it was, so a change made during a pause is noticed by the first
    // pass after it.
    if ((m_isPickupPaused && m_isPickupPaused()) || m_isScanning || !m_loaded) {
        finish();
        return;
    }
    QList<LibraryScanRoot> roots;
    for (const WatchedFolder& folder : m_watchedFolders)
        roots.append({folder.bookmarkData, QString(), true});
    for (const QString& extra : extraScanFolders())
        roots.append({QByteArray(), extra, false});
    onWorker<std::optional<QString>>(
        [roots] () -> std::optional<QString> {
            QStringList found;
            for (const LibraryScanRoot& root : roots) {
                QString folder = root.path;
                if (!root.bookmark.isEmpty()) {
                    const auto resolved = Bookmark::resolve(root.bookmark);
                    if (!resolved)
                        continue;
                    folder = resolved->path;
                }
                if (QFileInfo::exists(folder))
                    found.append(folder);
            }
            if (found.isEmpty())
                return std::nullopt;
            return LibraryScan::pickupSignature(found);
        },
        [this, finish](std::optional<QString> signature) {
            if (!signature) {
                // With no folder reachable there is nothing to compare. The next signature is then
                // only recorded, so folders coming back do not by themselves look like a change.
                m_lastPickupSignature.reset();
                finish();
                return;
            }
            const std::optional<QString> previous = std::exchange(m_lastPickupSignature, signature);
            if (previous && *previous != *signature)
                scanWatchedFolders(finish);
            else
                finish();
        });
}

// The watcher shares the library's worker queue and must not outlive it, which is why both ways of
// ending the library stop it first.
void RecordingLibraryManager::observeVolumesAndActivation()
{
    if (!m_options.watchMounts || m_mountWatcher || !m_worker)
        return;
    m_mountWatcher = std::make_unique<MountWatcher>(scheduler(), *m_worker, m_options.mountTable);
    // Connected before the start, so that no mount reported by the watcher goes unheard.
    connect(m_mountWatcher.get(), &MountWatcher::volumeMounted, this, [this] { volumeMounted(); });
    m_mountWatcher->start();
}

// The refresh is queued first, so its result is applied before that of the scan. A take whose
// bookmark leads to a new path on the volume has its entry updated by then, and applyCandidates()
// recognises the file instead of adding it a second time.
void RecordingLibraryManager::volumeMounted()
{
    refreshBookmarks();
    scanWatchedFolders();
}

void RecordingLibraryManager::applicationBecameActive()
{
    refreshBookmarks();
}

}  // namespace corvallet
