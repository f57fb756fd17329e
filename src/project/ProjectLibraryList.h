#pragma once

#include "library/ExtraLibraryFilesListing.h"
#include "library/LibrarySort.h"
#include "project/ProjectRecording.h"
#include "project/TakeCueMetadata.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

struct SidecarData;
class UserDefaults;

// The project's recordings as the library lists them: where each take's file
// lies now (remembered until the list or the project changes), which are
// missing, the order and sections of the library, its neighbours and newest
// file (together with the machine's extra library files), and the earlier
// takes a cue timing trend reads. Main thread only; it touches the disk to
// find the project's files, as the library's own views do, and lists the
// extra library files' folders on the thread pool.
class ProjectLibraryList {
public:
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
    // `recordingsChanged` is called after every assignment of the list.
    ProjectLibraryList(UserDefaults& defaults, std::function<std::optional<QUrl>()> projectFolder,
                     std::function<void()> recordingsChanged);

    // ---- The list, most recent first ----
    const QList<ProjectRecording>& recordings() const { return m_recordings; }
    void setRecordings(const QList<ProjectRecording>& recordings);
    // Applies `change` to the entry with `id`; false when there is none.
    bool update(const QUuid& id, const std::function<void(ProjectRecording&)>& change);
    // Lists a movie file at the front unless a take of that file name is listed
    // already. `fallbackDate` dates it when the file has no modification date.
    AddOutcome addFile(const QString& path, const RecordingContentSummary& summary, const QDateTime& fallbackDate);

    // ---- Where the files lie ----
    // Found files by recording id, remembered until the list changes or
    // forgetResolvedURLs() (the project moved).
    QHash<QUuid, QUrl> resolvedURLMap();
    const std::optional<QHash<QUuid, QUrl>>& resolvedURLs() const { return m_resolvedURLs; }
    void setResolvedURLs(const std::optional<QHash<QUuid, QUrl>>& urls) { m_resolvedURLs = urls; }
    void forgetResolvedURLs() { m_resolvedURLs.reset(); }
    QList<ProjectRecording> missing();
    // Points missing takes at the files of the same name (ignoring case) below
    // `folder`; the first file found for a name wins.
    RelinkResult relinkMissing(const QUrl& folder);
    // The missing takes matched against an index of lower-cased file name to
    // path made off the main thread (LibraryPickerModel::relinkIndex).
    RelinkResult relinkMissing(const QHash<QString, QString>& index);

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
    // The next three read the project's takes at the call and list the extra
    // library files on the thread pool; `done` runs on the main thread with
    // the answer, only for the newest request of its kind (an older one still
    // listing is superseded) and never after this list is gone.
    // The found takes in library order, then the extra library files.
    void orderedURLs(std::function<void(QList<QUrl>)> done);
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
    // sidecar (TakeCueMetadata::load when not given).
    QList<SidecarData> cueTimingHistory(
        const std::optional<QString>& currentFile, std::optional<double> startCue,
        const std::function<bool(const SidecarData&, std::optional<double> startCue)>& givesRow,
        const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar);

private:
    // The found takes in library order (the map is resolvedURLMap()).
    QList<QUrl> orderedProjectURLs(const QHash<QUuid, QUrl>& map);
    // The neighbour in `ordered` (each file once), as neighbourURL answers.
    static std::optional<QUrl> neighbourIn(const QList<QUrl>& ordered, int offset, const std::optional<QUrl>& current);

    UserDefaults& m_defaults;
    std::function<std::optional<QUrl>()> m_projectFolder;
    std::function<void()> m_recordingsChanged;
    QList<ProjectRecording> m_recordings;
    std::optional<QHash<QUuid, QUrl>> m_resolvedURLs;
    QList<QUrl> m_otherURLs;
    std::optional<QList<QUuid>> m_customOrder;
    ExtraLibraryFilesListing m_orderListing;
    ExtraLibraryFilesListing m_neighbourListing;
    ExtraLibraryFilesListing m_latestListing;
};

}  // namespace corvallet
