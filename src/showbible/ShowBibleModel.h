#pragma once

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "cues/BibleJump.h"
#include "foundation/Tasks.h"
#include "model/ShowBibleEntry.h"
#include "project/ProjectRecording.h"
#include "showbible/OutstandingGroup.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class NotesCloudClient;
class ProjectManager;
class RecordingLibraryManager;
class UserDefaults;

// The state of one showing of the show bible sheet and its actions, without
// widgets: the selection, the search text, the carried-over notes fetched
// from the show's cloud session with their local recordings, and what adding,
// opening and marking done do. Everything lives on the main thread; the
// project finds its takes' files (ProjectManager::resolveRecordingURLs), the
// matching of notes to them runs on the thread pool and is applied in order.
// Closing the sheet ends the load: a fetch still under way then changes
// nothing.
class ShowBibleModel : public QObject {
    Q_OBJECT

public:
    struct Environment {
        ProjectManager* project = nullptr;
        NotesCloudClient* cloud = nullptr;
        AppState* appState = nullptr;
        // None: no library candidates.
        RecordingLibraryManager* library = nullptr;
        // Holds "notes.authorName"; none: not configured.
        UserDefaults* defaults = nullptr;
        std::function<std::optional<QString>()> accountUserName;
        // This computer's user's full name; read on a worker. None: the passwd entry's.
        std::function<std::optional<QString>()> fullUserName;
        // Keeps a note deleted in the cloud as deleted on this computer too,
        // from the local file of its recording when one was found (none:
        // from every record), so that take, opened offline, never shows it;
        // `kept` runs (any thread) once that is on disk, told true, or once
        // it could not be put there, told false.
        std::function<void(const QUuid& note, const std::optional<QString>& record,
                           std::function<void(bool kept)> kept)>
            noteDeletedHere;
    };

    // What the detail column shows for the selection.
    enum class DetailKind { placeholder, outstanding, entry };

    explicit ShowBibleModel(Environment env, QObject* parent = nullptr);
    ~ShowBibleModel() override;

    const std::optional<QUuid>& selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid>& id);
    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    const QList<OutstandingBibleNote>& outstanding() const { return m_outstanding; }
    bool loadingOutstanding() const { return m_loadingOutstanding; }
    const QHash<QUuid, QString>& noteFileURLs() const { return m_noteFileURLs; }
    // The local file of a note's recording; none when it was not found.
    std::optional<QString> fileFor(const QUuid& noteID) const;

    QList<ShowBibleEntry> filteredEntries() const;
    QList<OutstandingBibleNote> filteredOutstanding() const;
    QList<OutstandingGroup> outstandingGroups() const;
    // Whether the list shows its "Loading…" row.
    bool showsLoadingRow() const;

    DetailKind detailKind() const;
    // The selected carried-over note or standing note (from the whole lists).
    std::optional<OutstandingBibleNote> selectedOutstanding() const;
    std::optional<ShowBibleEntry> selectedEntry() const;
    // The project's cloud code, or empty; the detail pane finds stills by it.
    QString projectCode() const;

    // Fetches the carried-over notes once (the sidebar's task). Does nothing
    // with cloud notes off or without a code.
    void loadOutstanding();
    // The load as a task, for callers that wait for it.
    QCoro::Task<void> loadOutstandingTask(CancelToken token);
    // Done when the load has finished (at once when none is running).
    QCoro::Task<void> loadFinished();
    // The sheet closes: a load still running applies nothing more.
    void close();

    void addEntry();
    void openNote(const OutstandingBibleNote& note, const QString& fileURL);
    void markDone(const OutstandingBibleNote& note);
    void removeOutstanding(const QUuid& id);
    // The detail pane's two ends; a note deleted (in the cloud) is kept as
    // deleted here too (noteDeletedHere), and leaves the list only once that
    // is on disk. One that could not be kept, or is not kept within
    // kDeletionKeptWithin, stays listed and deletionNotice() says so.
    void detailDone(const OutstandingBibleNote& note);
    void detailDeleted(const QUuid& id);
    static constexpr std::chrono::milliseconds kDeletionKeptWithin{3000};
    // What the person is told of deletions not kept on this computer (plain
    // text; empty: none).
    const QString& deletionNotice() const { return m_deletionNotice; }

    // The project's and the library's recordings as matching candidates, by
    // the files each has found (the project's look-up, which reads a take's
    // drive on its own folder's queue); reads nothing.
    struct CandidateSources {
        QList<ProjectRecording> projectRecordings;
        QHash<QUuid, QUrl> projectResolved;
        QList<QPair<QUuid, QDateTime>> libraryRecordings;   // dated ones, in library order
        QHash<QUuid, QString> libraryResolved;
    };
    static QList<BibleJump::Candidate> resolveCandidates(const CandidateSources& sources);

signals:
    void selectionChanged();
    void searchChanged();
    void outstandingChanged();
    void loadingOutstandingChanged();
    void noteFileURLsChanged();
    // The sheet is to close (after opening a note).
    void dismissRequested();
    void deletionNoticeChanged();

private:
    void setLoading(bool loading);
    void setDeletionNotice(const QString& notice);
    CandidateSources candidateSources() const;

    Environment m_env;
    std::optional<QUuid> m_selection;
    QString m_search;
    QList<OutstandingBibleNote> m_outstanding;
    bool m_loadingOutstanding = false;
    QHash<QUuid, QString> m_noteFileURLs;
    std::optional<std::optional<QString>> m_fullUserName;
    CancelToken m_token;
    TaskHandle m_load;
    // Deletions asked of this computer whose keeping is not yet known.
    QSet<QUuid> m_deletionsWaiting;
    QString m_deletionNotice;
};

}  // namespace corvallet
