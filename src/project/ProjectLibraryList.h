#pragma once

#include "foundation/NewestPoolAnswer.h"
#include "library/ExtraLibraryFilesListing.h"
#include "library/LibrarySort.h"
#include "project/ProjectRecording.h"
#include "project/TakeCueMetadata.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

struct SidecarData;
class UserDefaults;

// The project's recordings as the library lists them: where each take's file
// lies now (remembered until the list or the project changes), which are
// missing, the order and sections of the library, its neighbours and newest
// file (together with the machine's extra library files), and the earlier
// takes a cue timing trend reads. Main-thread object; it finds the project's
// files (bookmarks and file checks) and lists the extra library files'
// folders, each on the queue of the folder it reads, and answers on the main
// thread.
class ProjectLibraryList {
public:
    // The longest a look-up of the takes' files waits for their folders.
    static constexpr std::chrono::milliseconds kLookUpBound{2000};
    struct Section {
        QString key;
        QList<ProjectRecording> recordings;
    };
    struct RelinkResult {
        int relinked = 0;
        int stillMissing = 0;
    };
    enum class AddOutcome { added, alreadyListed, notBookmarkable };

    // `projectFolder` gives the folder of the open project (none while no
    // project is open); takes are looked up relative to it.
    // `recordingsChanged` is called after every assignment of the list,
    // `resolvedURLsChanged` each time a look-up of the files lands.
    ProjectLibraryList(UserDefaults& defaults, std::function<std::optional<QUrl>()> projectFolder,
                     std::function<void()> recordingsChanged, std::function<void()> resolvedURLsChanged = {});

    // ---- The list, most recent first ----
    const QList<ProjectRecording>& recordings() const { return m_recordings; }
    // The list changed within the project open.
    void setRecordings(const QList<ProjectRecording>& recordings);
    // A project is opened (or a new one begun) in place of the one open,
    // before anything of it is applied: nothing asked for the earlier
    // project lands on the next. Every look-up and relink on its way for it
    // is dropped, and its requests still waiting for their files are
    // answered, on a later turn of the main thread, with none found. The new
    // project's list follows with setRecordings.
    void beginProject();
    // Changes with each project opened or closed: work asked for one
    // project lands only while its project is the one open.
    std::uint64_t projectEpoch() const { return m_projectEpoch; }
    // Applies `change` to the entry with `id`; false when there is none.
    bool update(const QUuid& id, const std::function<void(ProjectRecording&)>& change);
    // What listing a movie file takes from the disk: read on any thread
    // (a worker) before addFile. No bookmark: nothing is at `path`.
    struct FileFacts {
        std::optional<QByteArray> bookmark;
        bool hasPosition = false;  // a tracking file "<name>_psn.bin" beside it
        QDateTime modified;        // invalid when unknown
        qint64 size = 0;
    };
    static FileFacts readFileFacts(const QString& path);
    // Lists a movie file at the front unless a take of that file name is listed
    // already. `fallbackDate` dates it when the file has no modification date.
    // Nothing here reads the disk.
    AddOutcome addFile(const QString& path, const RecordingContentSummary& summary, const FileFacts& facts,
                       const QDateTime& fallbackDate);

    // ---- Where the files lie ----
    // Found files by recording id. They are looked up, each on the queue of
    // the folder it reads and all within kLookUpBound, the first time they
    // are asked for after the list changed or forgetResolvedURLs() (the
    // project moved), and remembered until then; a newer look-up supersedes
    // one still running.
    // Runs `done` on the main thread with the files of the list as it is
    // then: within this call when they are known, else when the look-up lands
    // (started here unless one is on its way). Requests are answered in the
    // order made, none after this list is gone; one made while another
    // project was open is answered with no file (beginProject).
    void resolveURLs(std::function<void(const QHash<QUuid, QUrl>&)> done = {});
    // The files of the current list once looked up, none before.
    const std::optional<QHash<QUuid, QUrl>>& resolvedURLs() const { return m_resolvedURLs; }
    void setResolvedURLs(const std::optional<QHash<QUuid, QUrl>>& urls);
    void forgetResolvedURLs();
    // The files as last looked up, perhaps for an earlier list; never waits.
    const QHash<QUuid, QUrl>& lastResolvedURLMap() const { return m_lastResolved; }
    // The takes the last look-up checked and did not find; never waits (a
    // take listed since then counts once it is looked up).
    QList<ProjectRecording> missing() const;
    // Points missing takes (once looked up) at the files of the same name
    // (ignoring case) below `folder`, which is walked on its folder's queue; the
    // first file found for a name wins. The new bookmarks are made there too.
    // `done` runs on the main thread, for the newest request only (at once
    // when nothing is missing).
    void relinkMissing(const QUrl& folder, std::function<void(RelinkResult)> done);
    // The same against an index of lower-cased file name to path made off the
    // main thread (LibraryPickerModel::relinkIndex).
    void relinkMissing(const QHash<QString, QString>& index, std::function<void(RelinkResult)> done);

    // ---- Order ----
    // Files opened from outside the project, which the neighbours follow.
    const QList<QUrl>& otherURLs() const { return m_otherURLs; }
    void setOtherURLs(const QList<QUrl>& urls) { m_otherURLs = urls; }
    const std::optional<QList<QUuid>>& customOrder() const { return m_customOrder; }
    void setCustomOrder(const std::optional<QList<QUuid>>& order) { m_customOrder = order; }
    // The machine's "corvallet.library.sort", newest first when unset or unknown.
    LibrarySort initialSort() const;
    static QList<Section> sections(const QList<ProjectRecording>& recordings, LibrarySort sort,
                                   const std::optional<QList<QUuid>>& customOrder);
    // The next three find the project's takes (resolveURLs()) and list the
    // extra library files on their folders' queues; `done` runs on the main
    // thread with the answer, only for the newest request of its kind (an
    // older one still listing is superseded) and never after this list is
    // gone.
    // The found takes in library order, then the extra library files.
    void orderedURLs(std::function<void(QList<QUrl>)> done);
    // The same order with `map` as the found takes (a map resolveURLs() gave
    // the caller now).
    void orderedURLs(const QHash<QUuid, QUrl>& map, std::function<void(QList<QUrl>)> done);
    // The file `offset` places after `current` in that order followed by the
    // other opened files (each once); the first file without a known current
    // one, none past either end.
    void neighbourURL(int offset, const std::optional<QUrl>& current, std::function<void(std::optional<QUrl>)> done);
    // The newest found take, or an extra library file modified after it.
    void latestURL(std::function<void(std::optional<QUrl>)> done);

    // ---- Earlier takes ----
    // The earlier takes that feed the cue timing trend of the current take,
    // earliest first: at most 8 takes with lighting cues, listed after
    // `currentFile`, whose sidecar `givesRow` accepts (it is asked with the
    // sidecar's own show start cue, else `startCue`). The trend's row
    // builders then turn them into rows. `readSidecar` reads one take's
    // sidecar (TakeCueMetadata::load when not given). The takes' files are
    // the list's look-up (resolveURLs()), else the last one; a take neither
    // has checked is left out, so a caller on the main thread asks for the
    // look-up first.
    QList<SidecarData> cueTimingHistory(
        const std::optional<QString>& currentFile, std::optional<double> startCue,
        const std::function<bool(const SidecarData&, std::optional<double> startCue)>& givesRow,
        const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar);

private:
    // Starts a look-up of the current list's files, superseding one running.
    void startResolving();
    // Drops the look-up on its way: its folders' queues skip what is left of
    // it and none of its answers lands. The new generation.
    std::uint64_t supersedeResolution();
    // A take whose folders do not answer within kLookUpBound is neither
    // found nor missing in that look-up.
    void resolvedLanded(const QHash<QUuid, QUrl>& map, const QSet<QUuid>& checked);
    // What one look-up has gathered, on the main thread.
    struct ResolveGather {
        struct Take {
            int pathLooks = 0;      // looks by its path in the project's folder not yet answered
            int bookmarkLooks = 0;  // looks by its bookmark not yet answered
            std::optional<QUrl> byPath;
            std::optional<QUrl> byBookmark;
        };
        QHash<QUuid, Take> takes;
        QHash<QUuid, QUrl> map;
        QSet<QUuid> checked;
        bool landed = false;
    };
    void latestURL(const QHash<QUuid, QUrl>& map, std::function<void(std::optional<QUrl>)> done);
    // Relinks the missing takes through the name table `index` makes on the pool.
    // `folder`: where `index` looks (its queue); empty: an index in memory.
    void relinkMissing(const QString& folder, std::function<QHash<QString, QString>()> index,
                       std::function<void(RelinkResult)> done);
    // The found takes in library order (the map is resolveURLs()').
    QList<QUrl> orderedProjectURLs(const QHash<QUuid, QUrl>& map);
    // The neighbour in `ordered` (each file once), as neighbourURL answers.
    static std::optional<QUrl> neighbourIn(const QList<QUrl>& ordered, int offset, const std::optional<QUrl>& current);

    UserDefaults& m_defaults;
    std::function<std::optional<QUrl>()> m_projectFolder;
    std::function<void()> m_recordingsChanged;
    QList<ProjectRecording> m_recordings;
    std::function<void()> m_resolvedURLsChanged;
    std::optional<QHash<QUuid, QUrl>> m_resolvedURLs;
    QHash<QUuid, QUrl> m_lastResolved;
    QSet<QUuid> m_lastChecked;
    bool m_resolving = false;
    // The newest look-up; one superseded or cancelled lands nothing.
    std::uint64_t m_resolveGeneration = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::deque<std::function<void(const QHash<QUuid, QUrl>&)>> m_waitingForURLs;
    std::uint64_t m_projectEpoch = 0;
    // Set once the look-up on its way is superseded: its folders' queues
    // skip what is left of it.
    std::shared_ptr<std::atomic<bool>> m_resolveSuperseded;
    NewestPoolAnswer m_relinkScan;
    QList<QUrl> m_otherURLs;
    std::optional<QList<QUuid>> m_customOrder;
    ExtraLibraryFilesListing m_orderListing;
    ExtraLibraryFilesListing m_neighbourListing;
    ExtraLibraryFilesListing m_latestListing;
};

}  // namespace corvallet
