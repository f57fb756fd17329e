#pragma once

#include "foundation/Clock.h"
#include "library/LibraryImportItem.h"
#include "library/LibraryRecording.h"
#include "library/LibraryScan.h"
#include "library/RecordingLibrary.h"
#include "library/TakeFileReader.h"
#include "library/WatchedFolder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AlertCenter;
class MountWatcher;
class SerialQueue;
class TrailingDebouncer;

// The one owner of the application-wide recording library ("library.json"
// in <application support>/Corvallet): its takes, its watched folders, where
// each take's file lies now, the scans and the 15-second pickup of new takes.
//
// Thread: every operation and signal is on the main thread. Everything that
// touches the disk (reading and writing the document, bookmarks, scans,
// cue documents, durations) runs on the worker queue "com.corvallet.library"
// (the document write on "com.corvallet.library.save"); results come back to
// the main thread in the order the work was asked for, and a result about an
// entry that has left the library meanwhile is dropped.
//
// The document is read once, asynchronously, from construction on;
// operations asked for before it arrives wait for it (isLoaded()). A
// document that cannot be decoded is renamed aside
// ("library.json.unreadable-<yyyyMMdd-HHmmss>") before anything is saved
// over it. A document that is there but cannot be opened or read (or
// decoded and not kept aside) is left as it is: nothing is saved over it in
// this run, and the library says so in the log and in a notice
// (loadProblem()). Otherwise nothing here reports: an unreadable item is
// passed over.
class RecordingLibraryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(int lastScanSkipped READ lastScanSkipped NOTIFY lastScanSkippedChanged)

public:
    struct Options {
        // Folder of "library.json"; empty: <application support>/Corvallet.
        QString folder;
        // Runs the pickup loop's 15 s waits and the 0.5 s save debounce; the
        // main thread's scheduler when null. A test's ManualScheduler must run
        // its work on the main thread.
        Scheduler* scheduler = nullptr;
        // Wall time for dates added and scanned; QDateTime::currentDateTimeUtc() when empty.
        std::function<QDateTime()> now;
        TakeFileReader takeReader;
        // Running time of a movie file in seconds (called on the worker);
        // the movie reader's duration when empty.
        std::function<std::optional<double>(const QString& moviePath)> durationLoader;
        bool startPickupLoop = true;
        // Follow mounted volumes (a watcher of the mount table); `mountTable`
        // gives the table's text, the process's own when empty.
        bool watchMounts = true;
        std::function<QByteArray()> mountTable;
        // Where a document that could not be loaded is told of; the shared
        // notice centre when null.
        AlertCenter* alerts = nullptr;
    };

    explicit RecordingLibraryManager(Options options, QObject* parent = nullptr);
    ~RecordingLibraryManager() override;

    // The process-wide library, made on first use with the default options
    // (the pickup loop starts then); never destroyed: it shuts down as the
    // application object goes, before the process' statics are torn down.
    static RecordingLibraryManager& shared();

    // Stops for good, as the process ends: the pickup loop and the mount
    // watcher stop, a pending save is written, work not yet begun is passed
    // over and no result comes back. Waits up to `limit` for the work under
    // way (the save's and the worker's); work held up longer (a folder that
    // does not answer) is left to end by itself. Later operations do nothing.
    void shutDown(std::chrono::milliseconds limit = kShutdownWait);
    static constexpr std::chrono::seconds kShutdownWait{5};

    // ---- Published state ----
    const QList<LibraryRecording>& recordings() const { return m_recordings; }
    const QList<WatchedFolder>& watchedFolders() const { return m_watchedFolders; }
    bool isScanning() const { return m_isScanning; }
    // Recordings whose file was found at the last rebuild, with its path.
    const QHash<QUuid, QString>& resolvedURLs() const { return m_resolvedURLs; }
    int lastScanSkipped() const { return m_lastScanSkipped; }
    bool isMigrated() const { return m_migrated; }
    bool isLoaded() const { return m_loaded; }
    // Why the document there could not be loaded; while set, nothing is
    // saved over it.
    const std::optional<QString>& loadProblem() const { return m_loadProblem; }
    const std::optional<QString>& lastPickupSignature() const { return m_lastPickupSignature; }
    // Pickup passes finished since construction (skipped ones included).
    int pickupPassCount() const { return m_pickupPassCount; }

    // Replace the lists, as the library preferences view does (remove an
    // entry, stop watching a folder); call scheduleSave() after. Before
    // isLoaded() the document that arrives replaces them.
    void setRecordings(QList<LibraryRecording> recordings);
    void setWatchedFolders(QList<WatchedFolder> folders);

    // ---- Handlers the application installs ----
    // Asked before each pickup pass: true while a take is being recorded.
    void setIsPickupPaused(std::function<bool()> paused) { m_isPickupPaused = std::move(paused); }
    // Further folders the scans visit without their subfolders (the open
    // project's video folder).
    void setExtraScanFolders(std::function<QStringList()> folders) { m_extraScanFolders = std::move(folders); }
    QStringList extraScanFolders() const { return m_extraScanFolders ? m_extraScanFolders() : QStringList(); }
    void setTakeFileReader(TakeFileReader reader);

    // ---- The document ----
    // Where "library.json" lies. The folder is made when the file is written.
    QString libraryFileURL() const;
    // Asks for a write 0.5 s after the last request.
    void scheduleSave();
    // Writes a pending save now and waits for it.
    void flushPendingSave();
    // Starts a pending save now, without waiting for it (at quit: the quit
    // waits for it among the user's files being written).
    void startPendingSave();

    // ---- Finding files ----
    bool allRecordingsChecked() const;
    void refreshResolvedURLs(bool force);
    // Follows moved files: new last known paths, renewed stale bookmarks.
    void refreshBookmarks();

    // ---- Adding and scanning ----
    void addRecording(const QString& moviePath);
    void scanFolder(const QString& folder, bool recursive, std::function<void()> done = {});
    void scanWatchedFolders(std::function<void()> done = {});
    void addWatchedFolder(const QString& folder);
    void migrateProjectRecordings(QList<LibraryImportItem> items);
    struct RelinkResult {
        int relinked = 0;
        int stillMissing = 0;
    };
    void relinkMissing(const QString& folder, std::function<void(RelinkResult)> done = {});
    // Runs `done` once the results of the work asked for so far have been
    // applied (not those of work that these results start, such as the
    // duration loads of new takes).
    void whenIdle(std::function<void()> done);

    // Run numbers of every entry: 1, 2, 3... by recording date within each
    // show and session type, undated takes first, ties in library order.
    static void recomputeRunNumbers(QList<LibraryRecording>& recordings);

    // ---- Pickup ----
    void startPickupLoop();
    // One pass now (the loop's 15 s wait is over); `done` when it has ended.
    void pickupTick(std::function<void()> done = {});

    // The system events the library follows: a mounted volume (from its own
    // mount watcher) and the application becoming active (the application
    // connects it).
    void observeVolumesAndActivation();
    void volumeMounted();
    void applicationBecameActive();

    static constexpr std::chrono::seconds kPickupInterval{15};
    static constexpr std::chrono::milliseconds kSaveDelay{500};

signals:
    void recordingsChanged();
    void watchedFoldersChanged();
    void isScanningChanged();
    void resolvedURLsChanged();
    void lastScanSkippedChanged();
    void loaded();
    void scanFinished();
    void pickupPassFinished();
    // After each write of the document reached the disk (or failed).
    void saved();

private:
    std::function<bool()> m_isPickupPaused = [] { return false; };
    std::function<QStringList()> m_extraScanFolders = [] { return QStringList(); };

    struct KnownPaths;
    KnownPaths knownPaths() const;
    QDateTime now() const;
    Scheduler& scheduler() const;
    // Runs `work` on the worker, then `apply` with its result on the main thread.
    template <typename Result>
    void onWorker(std::function<Result()> work, std::function<void(Result)> apply);
    void whenLoadedDo(std::function<void()> work);
    void load();
    void applyLoaded(std::optional<RecordingLibrary> document, QHash<QUuid, QString> canonicalPaths);
    void reportLoadProblem(const QString& problem, bool saving);
    void save();
    int applyCandidates(const QList<LibraryScan::Candidate>& candidates, bool countSkips);
    void loadDuration(const QUuid& id, const QString& path);
    void schedulePickup();
    void setScanning(bool scanning);

    Options m_options;
    QString m_folder;
    std::unique_ptr<SerialQueue> m_worker;
    std::unique_ptr<SerialQueue> m_saveQueue;
    std::unique_ptr<TrailingDebouncer> m_saveDebouncer;
    std::shared_ptr<std::atomic<bool>> m_stopping;
    std::unique_ptr<MountWatcher> m_mountWatcher;

    QList<LibraryRecording> m_recordings;
    QList<WatchedFolder> m_watchedFolders;
    bool m_isScanning = false;
    QHash<QUuid, QString> m_resolvedURLs;
    QSet<QUuid> m_checkedIDs;
    std::optional<QSet<QUuid>> m_pendingCheck;
    // Each entry's file with links resolved, so a take offered once through
    // a link and once by its real path (in either order) is one entry.
    QHash<QUuid, QString> m_canonicalPaths;
    bool m_migrated = false;
    bool m_loaded = false;
    std::optional<QString> m_loadProblem;
    bool m_saveAskedBeforeLoad = false;
    QList<std::function<void()>> m_afterLoad;
    std::optional<QString> m_lastPickupSignature;
    int m_lastScanSkipped = 0;
    bool m_pickupStarted = false;
    DelayedWork m_pickupWork;
    int m_pickupPassCount = 0;
};

}  // namespace corvallet
