// Adding a movie to the project, and filling in the media-server flags of
// older project entries.

#include "project/ProjectManager.h"

#include "foundation/FolderQueues.h"
#include "foundation/FutureOnMain.h"
#include "foundation/MainThread.h"
#include "project/LibraryRemovalCenter.h"
#include "project/LibrarySessions.h"
#include "project/ProjectSuggestion.h"
#include "project/TakeCueMetadata.h"

#include <QFileInfo>
#include <QPointer>
#include <QFuture>
#include <QPointer>

namespace corvallet {

// Adds movies to the project, fills in media-server flags and carries out the library's session,
// detail and removal edits. File work runs on queues per folder and comes back to the main thread,
// where the project epoch noted at the start is compared, so an answer meant for a closed show is
// dropped. The edits build a new list or order and assign it whole. A removal yields a record of
// the take and its neighbours, from which restoreRecording finds its place again; undo and redo
// alternate between the two.
void ProjectManager::addRecordingFile(const QUrl& url, const QString& displayName,
                                      const std::optional<QString>& projectName, bool showAlert,
                                      std::function<void(const QString&)> onNotice)
{
    // Carries the check's result from the folder's queue to the main thread as plain values. For a
    // file that is not playable, summary and facts keep their defaults, so playable has to be
    // tested before they are used.
    struct Checked {
        bool playable = false;
        RecordingContentSummary summary;
        ProjectLibraryList::FileFacts facts;
    };
    const QString path = url.toLocalFile();
    // Copied here so that the work on the queue need not touch the manager, which may be gone by
    // then.
    const auto probe = m_videoTrackProbe;
    QPointer<ProjectManager> self(this);

    // The answer always lands on a later turn of the main loop, never inside
    // this call: a caller that goes on to assign the list (opening a show
    // does, after telling that its file changed) would otherwise replace the
    // take just added.
    // It joins only the show open when it was asked for: one closed before
    // its file answered (its folder slow to answer) has gone, and no other
    // show takes it in its place.
    const auto landed = [self, url, path, displayName, projectName, showAlert, onNotice,
                         epoch = m_library.projectEpoch(), askedIn = m_projectURL](const Checked& checked) {
        // The pointer turns null when the manager is destroyed, and it is looked at only here,
        // back on the main thread.
        if (!self) {
            return;
        }
        if (self->m_library.projectEpoch() != epoch) {
            self->logLine(QStringLiteral("WARN"),
                          QStringLiteral("%1 was not added to %2: that show was closed before its file answered")
                              .arg(displayName, askedIn ? askedIn->toLocalFile() : QStringLiteral("the untitled show")),
                          true);
            return;
        }
        if (!checked.playable) {
            self->logLine(QStringLiteral("WARN"),
                          QStringLiteral("%1 has no video track, not adding it to the library").arg(displayName), true);
            // The warning appears only if the caller asked for it; the log line is written either
            // way.
            if (showAlert && self->m_dialogs) {
                self->m_dialogs->showWarning(
                    QStringLiteral("Can't open %1").arg(displayName),
                    QStringLiteral("That file has no video track Corvallet can read, so it hasn't been added to the "
                                   "library. A video recorded elsewhere is fine to import \u2014 it just has to be a "
                                   "movie this computer can play."));
            }
            return;
        }
        const QString filename = QFileInfo(path).fileName();
        // Giving a projectName switches on the check for takes of another show. Without one, the
        // file is added whichever show its metadata names.
        if (projectName) {
            if (const auto other = ProjectSuggestion::foreignShowName(checked.summary.showName, filename, *projectName)) {
                self->logLine(QStringLiteral("INFO"),
                              QStringLiteral("%1 belongs to %2, not adding it to %3").arg(displayName, *other, *projectName),
                              false);
                if (onNotice) {
                    onNotice(QStringLiteral("Opened without adding it to %1: it belongs to %2.").arg(*projectName, *other));
                }
                return;
            }
        }
        switch (self->m_library.addFile(path, checked.summary, checked.facts, self->currentTime())) {
        case ProjectLibraryList::AddOutcome::added:
            self->setIsDirty(true);
            break;
        // Not an error: the list did not change, so the project is not marked dirty.
        case ProjectLibraryList::AddOutcome::alreadyListed:
            break;
        case ProjectLibraryList::AddOutcome::notBookmarkable:
            self->logLine(QStringLiteral("ERROR"),
                          QStringLiteral("bookmark %1 failed: %2").arg(path, QStringLiteral("the file could not be found")),
                          true);
            break;
        }
    };
    // Runs on the queue of the file's folder, so a slow drive holds up that queue and not the main
    // thread.
    FolderQueues::run(FolderQueues::folderOf(path), [path, probe, landed] {
        Checked checked;
        const QFileInfo info(path);
        const bool hasBytes = info.exists() && info.size() > 0;
        // Without the media layer's probe a non-empty file is taken on trust.
        checked.playable = hasBytes && (!probe || probe(path));
        // Metadata and file facts are read only for a file that will be offered to the library,
        // which saves the work for a refused one.
        if (checked.playable) {
            checked.summary = TakeCueMetadata::summary(QUrl::fromLocalFile(path));
            checked.facts = ProjectLibraryList::readFileFacts(path);
        }
        runOnMain([landed, checked] { landed(checked); });
    });
}

void ProjectManager::fillInMediaServerFlags()
{
    QList<ProjectRecording> pending;
    for (const ProjectRecording& recording : m_library.recordings()) {
        // A take with even one flag counts as filled in. One that truly has none of the three
        // looks the same as an older entry, so it is read again at the next opening.
        if (!recording.hasMillumin && !recording.hasPixera && !recording.hasDisguise) {
            pending.append(recording);
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    QPointer<ProjectManager> self(this);
    // The project finds its takes' files, a drive that hangs left out; each
    // found take's metadata is read on its own folder's queue, and lands on
    // the main thread only while the manager and the entry exist.
    // The flags land only on the project they were read for.
    m_library.resolveURLs([self, pending, epoch = m_library.projectEpoch()](const QHash<QUuid, QUrl>& files) {
        if (!self || self->m_library.projectEpoch() != epoch) {
            return;
        }
        // Grouping gives one job per folder, which reads its takes one after another. Takes whose
        // file was not found drop out here and keep their flags as they are.
        QHash<QString, QList<std::pair<QUuid, QUrl>>> byFolder;
        for (const ProjectRecording& recording : pending) {
            if (const auto url = files.constFind(recording.id); url != files.cend()) {
                byFolder[FolderQueues::folderOf(url->toLocalFile())].append({recording.id, *url});
            }
        }
        for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
            auto reading = FolderQueues::future(folder.key(), [takes = folder.value()] {
                QList<std::pair<QUuid, RecordingContentSummary>> results;
                for (const auto& [id, url] : takes) {
                    results.append({id, TakeCueMetadata::summary(url)});
                }
                return results;
            });
            thenOnMain(std::move(reading), self.data(), [self, epoch](const QList<std::pair<QUuid, RecordingContentSummary>>& results) {
                // Tested a second time because another project may have been opened while the
                // metadata was being read.
                if (!self || self->m_library.projectEpoch() != epoch) {
                    return;
                }
                for (const auto& [id, summary] : results) {
                    // Assigning the list leaves isDirty alone: the flags reach the file with the next save.
                    self->m_library.update(id, [&summary = summary](ProjectRecording& entry) {
                        entry.hasMillumin = summary.hasMillumin;
                        entry.hasPixera = summary.hasPixera;
                        entry.hasDisguise = summary.hasDisguise;
                    });
                }
            });
        }
    });
}

}  // namespace corvallet

// ---- Library sessions, custom order and removal ----

namespace corvallet {

QList<LibraryOrdering::Group> ProjectManager::libraryGroups() const
{
    return LibrarySessions::groups(recordings(), libraryCustomOrder());
}

void ProjectManager::moveRecordingToSession(const QUuid& id, const QString& targetKey)
{
    // LibrarySessions works out the new list and order without changing the project. If it returns
    // nothing, the project is left as it was and not marked dirty.
    const auto move = LibrarySessions::moveToSession(recordings(), libraryCustomOrder(), id, targetKey);
    if (!move) {
        return;
    }
    // A move yields both a list and an order; they belong together, so both are assigned before
    // the project is marked dirty.
    setRecordings(move->recordings);
    setLibraryCustomOrder(move->customOrder);
    setIsDirty(true);
}

std::optional<QString> ProjectManager::groupRecordingsIntoNewSession(const QList<ProjectRecording>& recordings,
                                                                     const QString& title)
{
    const QString trimmed = title.trimmed();
    // The parameter hides the recordings() method here, so this tests the takes to be grouped. A
    // blank title or an empty list creates no session, and the caller gets no key.
    if (trimmed.isEmpty() || recordings.isEmpty()) {
        return std::nullopt;
    }
    const QString key = LibrarySessions::newSessionKey();
    setSessionDetail(SessionDetail{trimmed, std::nullopt}, key);
    // The takes move one at a time, each move starting from the list and order the one before it
    // stored.
    for (const ProjectRecording& recording : recordings) {
        moveRecordingToSession(recording.id, key);
    }
    return key;
}

void ProjectManager::moveRecordingToNewSession(const QUuid& id, const QString& title)
{
    for (const ProjectRecording& recording : recordings()) {
        if (recording.id == id) {
            // The braces copy the take into a list of its own, and the return leaves the loop as
            // soon as the project's list has changed. An id that is not listed does nothing.
            groupRecordingsIntoNewSession({recording}, title);
            return;
        }
    }
}

void ProjectManager::moveRecordingWithinSession(const QUuid& id, int offset)
{
    // When no order comes back, both the custom order and the dirty flag stay untouched;
    // moveSession works the same way.
    if (const auto order = LibrarySessions::moveWithinSession(recordings(), libraryCustomOrder(), id, offset)) {
        setLibraryCustomOrder(*order);
        setIsDirty(true);
    }
}

void ProjectManager::moveSession(const QString& key, int offset)
{
    if (const auto order = LibrarySessions::moveSession(recordings(), libraryCustomOrder(), key, offset)) {
        setLibraryCustomOrder(*order);
        setIsDirty(true);
    }
}

void ProjectManager::setSessionDetail(const std::optional<SessionDetail>& detail, const QString& key)
{
    // The namespace is needed: inside the class the plain name means this method, not the free
    // function that returns the changed table.
    const QMap<QString, SessionDetail> table = corvallet::setSessionDetail(sessionDetails(), key, detail);
    // Setting the same details again yields an equal table, which is not assigned.
    if (table != sessionDetails()) {
        setSessionDetails(table);
    }
}

QString ProjectManager::sessionTitle(const QString& key, const QString& fallback) const
{
    const auto found = sessionDetails().constFind(key);
    // The fallback serves both a session without an entry and an entry that has no title.
    if (found != sessionDetails().cend() && found->title) {
        return *found->title;
    }
    return fallback;
}

// Label and note are set together, so a caller that wants to change just one has to pass the
// other's present text, or it is cleared.
void ProjectManager::setTakeDetails(const QUuid& id, const std::optional<QString>& label,
                                    const std::optional<QString>& note)
{
    // " Act 1 " is stored as "Act 1", while text of blanks only becomes unset.
    const auto cleaned = [](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text || text->trimmed().isEmpty()) {
            return std::nullopt;
        }
        return text->trimmed();
    };
    QList<ProjectRecording> list = recordings();
    for (ProjectRecording& recording : list) {
        if (recording.id == id) {
            recording.takeLabel = cleaned(label);
            recording.takeNote = cleaned(note);
            setRecordings(list);
            setIsDirty(true);
            return;
        }
    }
}

// Removes the take and returns what restoreRecording() needs to put it back. It registers no undo
// itself, which lets the redo action call it too; an unknown id changes nothing.
std::optional<RecordingRemoval> ProjectManager::takeOutRecording(const QUuid& id)
{
    QList<ProjectRecording> list = recordings();
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return std::nullopt;
    }
    RecordingRemoval removal;
    removal.id = QUuid::createUuid();
    removal.recording = list[index];
    removal.index = index;
    // The neighbours are read before the take leaves the list. Taking B out of A, B, C records C
    // as successor and A as predecessor; a take at either end has only one of them.
    if (index + 1 < list.size()) {
        removal.successorID = list[index + 1].id;
    }
    if (index > 0) {
        removal.predecessorID = list[index - 1].id;
    }
    // restoreRecording() compares this, so the take cannot be put back into another project.
    removal.projectURL = projectURL();
    list.removeAt(index);
    setRecordings(list);
    setIsDirty(true);
    // Makes this the pending removal; restoreRecording() dismisses it by the record's id.
    LibraryRemovalCenter::shared().setPending(removal);
    return removal;
}

namespace {

// Undoing puts the take back and registers its redo: taking it out again,
// which registers the next undo.
void projectRegisterRemovalUndo(ProjectManager* manager, const RecordingRemoval& removal, const QString& name,
                                const ProjectManager::UndoRegistrar& undo)
{
    // The registered actions can outlive the manager, so they hold a guarded pointer and do
    // nothing once it is null.
    const QPointer<ProjectManager> self(manager);
    undo(name, [self, removal, name, undo] {
        // If the restore is refused, no redo is registered and the chain ends here.
        if (!self || !self->restoreRecording(removal))
            return;
        const QUuid id = removal.recording.id;
        // The redo keeps only the id: taking the take out again makes a new record, with the
        // neighbours and index it has at that time.
        undo(name, [self, id, name, undo] {
            if (!self)
                return;
            if (const auto again = self->takeOutRecording(id))
                projectRegisterRemovalUndo(self, *again, name, undo);
        });
    });
}

}  // namespace

void ProjectManager::removeRecording(const QUuid& id, const UndoRegistrar& undo)
{
    const auto removal = takeOutRecording(id);
    // Without a registrar the take is still removed, just with no undo action.
    if (removal && undo) {
        projectRegisterRemovalUndo(this, *removal, QStringLiteral("Remove Recording"), undo);
    }
}

void ProjectManager::removeRecordingAtURL(const QUrl& url, std::function<void(std::optional<QUrl>)> next,
                                          const UndoRegistrar& undo, std::function<void(bool removed)> removed)
{
    // The list that answers belongs to this manager, so `this` is alive.
    resolveRecordingURLs([this, path = url.toLocalFile(), next = std::move(next), undo,
                          removed = std::move(removed)](const QHash<QUuid, QUrl>& map) {
        // The take is found by its file path. Both callbacks are optional: next receives the file
        // to show instead, and removed tells whether a take was taken out.
        std::optional<QUuid> id;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().toLocalFile() == path) {
                id = it.key();
                break;
            }
        }
        const auto listed = [this](const QUuid& wanted) {
            return std::any_of(recordings().cbegin(), recordings().cend(),
                               [&](const ProjectRecording& recording) { return recording.id == wanted; });
        };
        // An id from the map is not enough. The take must still be in the list when the answer
        // arrives, or there is nothing to remove.
        if (!id || !listed(*id)) {
            if (removed) {
                removed(false);
            }
            return;
        }
        // The order is taken before the take leaves it.
        m_library.orderedURLs(map, [path, next](const QList<QUrl>& ordered) {
            // Prefers the take that follows: with A, B, C, removing B offers C and removing C
            // offers B. A lone take offers nothing, and next is then called with an empty value.
            std::optional<QUrl> instead;
            for (qsizetype i = 0; i < ordered.size(); ++i) {
                if (ordered[i].toLocalFile() == path) {
                    if (i + 1 < ordered.size()) {
                        instead = ordered[i + 1];
                    } else if (i > 0) {
                        instead = ordered[i - 1];
                    }
                    break;
                }
            }
            if (next) {
                next(instead);
            }
        });
        removeRecording(*id, undo);
        if (removed) {
            removed(true);
        }
    });
}

bool ProjectManager::restoreRecording(const RecordingRemoval& removal)
{
    // Registers nothing: an undo action that restores registers its own redo.
    LibraryRemovalCenter::shared().dismiss(removal.id);
    // By now the pending removal has been dismissed, so it is gone even if the restore is refused
    // here or in the loop below.
    if (projectURL() != removal.projectURL) {
        return false;
    }
    QList<ProjectRecording> list = recordings();
    qsizetype successor = -1;
    qsizetype predecessor = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The same id or file name in the list means the take is there already, for instance added
        // again since; putting it back would list it twice.
        if (list[i].id == removal.recording.id || list[i].filename == removal.recording.filename) {
            return false;
        }
        if (removal.successorID && list[i].id == *removal.successorID) {
            successor = i;
        }
        if (removal.predecessorID && list[i].id == *removal.predecessorID) {
            predecessor = i;
        }
    }
    // The index serves only when both neighbours are gone, limited to the present size. Say B was
    // taken from A, B, C at index 1 and the list is now X, A, C: the successor C is at 2, so B
    // goes to 2, between A and C, where index 1 would have put it before A.
    qsizetype position = std::min(list.size(), std::max<qsizetype>(removal.index, 0));
    if (successor >= 0) {
        position = successor;
    } else if (predecessor >= 0) {
        position = predecessor + 1;
    }
    list.insert(position, removal.recording);
    setRecordings(list);
    setIsDirty(true);
    return true;
}

void ProjectManager::removeSession(const QString& key, const UndoRegistrar& undo)
{
    // The ids are collected first, because each removal below assigns a new list and must not do
    // so while this loop walks it.
    QList<QUuid> ids;
    for (const ProjectRecording& recording : recordings()) {
        if (LibrarySessions::sessionKey(recording) == key) {
            ids.append(recording.id);
        }
    }
    if (ids.isEmpty()) {
        return;
    }
    for (const QUuid& id : ids) {
        // Each take gets its own undo action under the shared name. Without a registrar the takes
        // are removed all the same.
        if (const auto removal = takeOutRecording(id); removal && undo) {
            projectRegisterRemovalUndo(this, *removal, QStringLiteral("Remove Session"), undo);
        }
    }
    setSessionDetail(std::nullopt, key);
}

}  // namespace corvallet
