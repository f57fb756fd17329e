/*
 * Holds the sheet's state and runs its one long job, the load. loadOutstanding starts a coroutine
 * that fetches the notes, publishes them, has the project find its recordings' files, matches
 * notes to files on a worker and last downloads the stills. After each wait it checks that the
 * model still exists and that the shared token is not cancelled, and only then touches members.
 * The list getters compute their result afresh from the stored notes, the project and the search
 * text, so views re-read them on the change signals. Deleted notes pass through a waiting set
 * until their keeping is answered.
 */
#include "showbible/ShowBibleModel.h"

#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "library/RecordingLibraryManager.h"
#include "project/ProjectManager.h"
#include "showbible/ShowBibleLists.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QTimer>

namespace corvallet {

ShowBibleModel::ShowBibleModel(Environment env, QObject* parent) : QObject(parent), m_env(std::move(env)) {}

ShowBibleModel::~ShowBibleModel()
{
    // Tells a load that is still suspended to stop when it resumes; the QPointer it holds covers
    // the object itself being gone.
    m_token.cancel();
}

void ShowBibleModel::setSelection(const std::optional<QUuid>& id)
{
    if (m_selection == id)
        return;
    m_selection = id;
    emit selectionChanged();
}

void ShowBibleModel::setSearch(const QString& text)
{
    if (m_search == text)
        return;
    m_search = text;
    emit searchChanged();
}

std::optional<QString> ShowBibleModel::fileFor(const QUuid& noteID) const
{
    const auto found = m_noteFileURLs.constFind(noteID);
    if (found == m_noteFileURLs.cend())
        return std::nullopt;
    return *found;
}

QList<ShowBibleEntry> ShowBibleModel::filteredEntries() const
{
    // Without a project the rules run on an empty list, so callers need no check of their own.
    return ShowBibleLists::filteredEntries(m_env.project ? m_env.project->showBible() : QList<ShowBibleEntry>(),
                                           m_search);
}

QList<OutstandingBibleNote> ShowBibleModel::filteredOutstanding() const
{
    return ShowBibleLists::filteredOutstanding(m_outstanding, m_search);
}

QList<OutstandingGroup> ShowBibleModel::outstandingGroups() const
{
    // Grouping runs on the filtered notes, so a recording with no matching note gets no header.
    return ShowBibleLists::outstandingGroups(filteredOutstanding());
}

bool ShowBibleModel::showsLoadingRow() const
{
    // Loading goes on after the notes have arrived, while files and stills are sought; the row
    // then shows only if the list has nothing else to show.
    return m_loadingOutstanding && filteredOutstanding().isEmpty();
}

std::optional<OutstandingBibleNote> ShowBibleModel::selectedOutstanding() const
{
    if (!m_selection)
        return std::nullopt;
    for (const OutstandingBibleNote& item : m_outstanding)
        if (item.note.id == *m_selection)
            return item;
    return std::nullopt;
}

std::optional<ShowBibleEntry> ShowBibleModel::selectedEntry() const
{
    if (!m_selection || !m_env.project)
        return std::nullopt;
    for (const ShowBibleEntry& entry : m_env.project->showBible())
        if (entry.id == *m_selection)
            return entry;
    return std::nullopt;
}

ShowBibleModel::DetailKind ShowBibleModel::detailKind() const
{
    // Carried-over notes are looked up first, so they win if an id is in both lists.
    if (selectedOutstanding())
        return DetailKind::outstanding;
    if (selectedEntry())
        return DetailKind::entry;
    return DetailKind::placeholder;
}

QString ShowBibleModel::projectCode() const
{
    if (!m_env.project)
        return QString();
    return m_env.project->liveNotesCloudCode().value_or(QString());
}

void ShowBibleModel::setLoading(bool loading)
{
    if (m_loadingOutstanding == loading)
        return;
    m_loadingOutstanding = loading;
    emit loadingOutstandingChanged();
}

void ShowBibleModel::loadOutstanding()
{
    // Once m_load holds a task, further calls start no second fetch.
    if (m_load.isValid())
        return;
    // The task may begin after the model is gone, so it holds a guarded pointer and not a bare
    // this.
    QPointer<ShowBibleModel> self(this);
    m_load = spawnOnMain(
        [self](CancelToken token) -> QCoro::Task<void> {
            if (self)
                co_await self->loadOutstandingTask(token);
        },
        m_token);
}

QCoro::Task<void> ShowBibleModel::loadFinished()
{
    if (m_load.isValid())
        co_await m_load.finished();
}

void ShowBibleModel::close()
{
    m_token.cancel();
}

ShowBibleModel::CandidateSources ShowBibleModel::candidateSources() const
{
    // projectResolved stays empty here; loadOutstandingTask fills it in from the project's
    // look-up.
    CandidateSources sources;
    if (m_env.project) {
        sources.projectRecordings = m_env.project->recordings();
    }
    if (m_env.library) {
        for (const LibraryRecording& recording : m_env.library->recordings())
            if (recording.recordingDate)
                sources.libraryRecordings.append({recording.id, *recording.recordingDate});
        sources.libraryResolved = m_env.library->resolvedURLs();
    }
    return sources;
}

QList<BibleJump::Candidate> ShowBibleModel::resolveCandidates(const CandidateSources& sources)
{
    // Project recordings go in before library ones because matchNoteFiles settles equal distances
    // by the first in the list.
    QList<BibleJump::Candidate> candidates;
    for (const ProjectRecording& recording : sources.projectRecordings) {
        if (!recording.recordingDate)
            continue;
        // A recording without a found file is left out, so a note can still match a library
        // recording near the same date.
        const auto found = sources.projectResolved.constFind(recording.id);
        if (found != sources.projectResolved.cend())
            candidates.append({*recording.recordingDate, found->isLocalFile() ? found->toLocalFile() : found->toString()});
    }
    for (const auto& [id, date] : sources.libraryRecordings) {
        const auto found = sources.libraryResolved.constFind(id);
        if (found != sources.libraryResolved.cend())
            candidates.append({date, *found});
    }
    return candidates;
}

QCoro::Task<void> ShowBibleModel::loadOutstandingTask(CancelToken token)
{
    if (!m_env.project || !m_env.cloud)
        co_return;
    const std::optional<QString> code = m_env.project->liveNotesCloudCode();
    if (!m_env.project->liveNotesCloudEnabled() || !code || code->isEmpty()) {
        // Notes from an earlier load must not stay listed once the project has cloud notes off or
        // no code.
        m_outstanding.clear();
        emit outstandingChanged();
        co_return;
    }
    QPointer<ShowBibleModel> self(this);
    setLoading(true);
    QPointer<NotesCloudClient> cloud(m_env.cloud);
    QCoro::Task<std::optional<QList<OutstandingBibleNote>>> fetching = cloud->fetchOutstandingNotes(*code);
    const std::optional<QList<OutstandingBibleNote>> notes = co_await std::move(fetching);
    // self is tested first: if the model was destroyed during the wait, no member may be read. The
    // same test follows each later wait.
    if (!self || token.isCancelled())
        co_return;
    // A failed fetch leaves the list as it was and only ends the loading state; an empty result is
    // a value and does replace the list below.
    if (!notes || !cloud) {
        setLoading(false);
        co_return;
    }
    // Published before any file is known, so the notes can be read while the slower look-ups run.
    m_outstanding = *notes;
    emit outstandingChanged();

    if (m_env.library)
        m_env.library->refreshResolvedURLs(false);
    // The project's takes are found on their own folders' queues: a take
    // whose drive hangs is left out, never waited for past the look-up's bound.
    auto found = std::make_shared<QPromise<void>>();
    // Both are shared with the callback, which can run after this coroutine has been destroyed.
    auto files = std::make_shared<QHash<QUuid, QUrl>>();
    found->start();
    QFuture<void> finding = found->future();
    m_env.project->resolveRecordingURLs([found, files](const QHash<QUuid, QUrl>& map) {
        *files = map;
        // Finished only after the map is stored, since finishing lets the waiting coroutine go on
        // and read it.
        found->finish();
    });
    co_await finding;
    if (!self || token.isCancelled())
        co_return;
    // Gathered here on the main thread and handed over as copies, so the worker never reads the
    // project or the library.
    CandidateSources sources = candidateSources();
    sources.projectResolved = *files;
    const QList<OutstandingBibleNote> list = *notes;
    // The outer optional says whether the name has been looked up, the inner one whether there is
    // a name. A user without a full name is therefore not looked up again.
    const bool wantsName = !m_fullUserName.has_value();
    auto fullName = m_env.fullUserName ? m_env.fullUserName : [] { return ShowBibleLists::systemUserFullName(); };
    struct Matched {
        QHash<QUuid, QString> files;
        std::optional<std::optional<QString>> fullName;
    };
    // A named future: this compiler mishandles a capturing lambda's temporary
    // inside a co_await expression.
    QFuture<Matched> matching = FolderQueues::future(QString(), [sources, list, wantsName, fullName] {
        Matched result;
        result.files = ShowBibleLists::matchNoteFiles(list, resolveCandidates(sources));
        if (wantsName)
            result.fullName = fullName();
        return result;
    });
    const Matched matched = co_await matching;
    if (!self || token.isCancelled())
        co_return;
    // markDone may have read the name while the worker ran; the value already stored then stays.
    if (matched.fullName && !m_fullUserName)
        m_fullUserName = matched.fullName;
    // The map is replaced whole, so files matched in an earlier load do not linger.
    m_noteFileURLs = matched.files;
    emit noteFileURLsChanged();

    QList<NoteEvent> events;
    for (const OutstandingBibleNote& item : list)
        events.append(item.note);
    // The client can go away during the waits. The stills are then skipped, and loading still ends
    // below.
    if (cloud) {
        QCoro::Task<void> stills = cloud->downloadNoteSnapshots(events, *code);
        co_await std::move(stills);
    }
    if (!self || token.isCancelled())
        co_return;
    setLoading(false);
}

void ShowBibleModel::addEntry()
{
    if (!m_env.project)
        return;
    ShowBibleEntry entry;
    entry.id = QUuid::createUuid();
    entry.title = QStringLiteral("New entry");
    entry.updatedAt = QDateTime::currentDateTimeUtc();
    m_env.project->addShowBibleEntry(entry);
    // Selected only after it was added, so that whoever hears selectionChanged can find the entry
    // in the project.
    setSelection(entry.id);
}

void ShowBibleModel::openNote(const OutstandingBibleNote& note, const QString& fileURL)
{
    if (m_env.appState) {
        m_env.appState->switchMode(AppMode::playback);
        // The switch may not have taken effect; a seek and file are requested only when playback
        // is really the current mode. The sheet is dismissed either way.
        if (m_env.appState->modeState() == AppMode::playback) {
            // The position is set before the file, so it is already there when the file request is
            // made.
            m_env.appState->requestPlaybackSeek = ShowBibleLists::openSeekSeconds(note);
            m_env.appState->setRequestPlaybackFileURL(QUrl::fromLocalFile(fileURL));
        }
    }
    emit dismissRequested();
}

void ShowBibleModel::markDone(const OutstandingBibleNote& note)
{
    std::optional<QString> configured;
    if (m_env.defaults)
        configured = m_env.defaults->stringValue(QStringLiteral("notes.authorName"));
    const std::optional<QString> account = m_env.accountUserName ? m_env.accountUserName() : std::nullopt;
    // Read here when the load has not supplied the name yet; afterwards m_fullUserName holds a
    // value, which the dereference below relies on.
    if (!m_fullUserName)
        m_fullUserName = m_env.fullUserName ? m_env.fullUserName() : ShowBibleLists::systemUserFullName();
    const QString author = ShowBibleLists::completionAuthor(configured, account, *m_fullUserName);
    if (m_env.cloud)
        m_env.cloud->sendNoteCompletion(note.note.id, true, author);
    // The note leaves the list at once, without waiting for an answer to the completion that was
    // sent.
    removeOutstanding(note.note.id);
}

void ShowBibleModel::removeOutstanding(const QUuid& id)
{
    // Comparing sizes keeps the signal for real removals; an unknown id changes nothing and stays
    // silent.
    const qsizetype before = m_outstanding.size();
    ShowBibleLists::removeOutstanding(m_outstanding, id);
    if (m_outstanding.size() != before)
        emit outstandingChanged();
}

void ShowBibleModel::detailDone(const OutstandingBibleNote& note)
{
    markDone(note);
    // Cleared last, so the detail pane falls back to its placeholder after the note has left the
    // list.
    setSelection(std::nullopt);
}

void ShowBibleModel::detailDeleted(const QUuid& id)
{
    // Said deleted (gone from the list, its pane closed) once this computer
    // keeps it deleted on disk: a kill right after never shows it again in
    // its take. Until then it stays listed; one not kept is said at once,
    // one whose keeping does not answer within kDeletionKeptWithin then.
    if (!m_env.noteDeletedHere) {
        // With nobody to keep the deletion there is no answer to wait for, so pane and list change
        // right away.
        if (m_selection == id)
            setSelection(std::nullopt);
        removeOutstanding(id);
        return;
    }
    // Entered before the request goes out, since an answer for an id not in the set is ignored.
    m_deletionsWaiting.insert(id);
    const QPointer<ShowBibleModel> self(this);
    const auto landed = [self, id](bool kept) {
        // Taking the id out doubles as the test, so only the first answer for a request has an
        // effect.
        if (!self || !self->m_deletionsWaiting.remove(id))
            return;
        if (!kept) {
            self->setDeletionNotice(
                QStringLiteral("A note deleted in the cloud could not be kept deleted on this computer: its settings "
                               "could not be saved. It stays listed here, and its take may show it again."));
            return;
        }
        if (self->m_selection == id)
            self->setSelection(std::nullopt);
        self->removeOutstanding(id);
        // With two deletions waiting, the first to land leaves the notice up and the second clears
        // it.
        if (self->m_deletionsWaiting.isEmpty())
            self->setDeletionNotice(QString());
    };
    // The timer only informs: the id stays in the waiting set, so an answer after the 3000 ms
    // still takes the note off the list. Having this as its context, the timer does not fire into
    // a destroyed model.
    QTimer::singleShot(kDeletionKeptWithin, this, [this, id] {
        if (m_deletionsWaiting.contains(id))
            setDeletionNotice(QStringLiteral("A note deleted in the cloud is not yet kept deleted on this computer: "
                                             "its settings folder does not answer. It stays listed until it is."));
    });
    // The answer can come on any thread, so it is passed to the main thread before landed looks at
    // the model.
    m_env.noteDeletedHere(id, fileFor(id), [landed](bool kept) { runOnMain([landed, kept] { landed(kept); }); });
}

void ShowBibleModel::setDeletionNotice(const QString& notice)
{
    if (m_deletionNotice == notice)
        return;
    m_deletionNotice = notice;
    emit deletionNoticeChanged();
}

}  // namespace corvallet
