// The show document's reads and writes on the document queue, their outcomes
// applied on the main thread in the order they were asked for.

#include "project/ProjectManager.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/TextFormat.h"
#include "foundation/UserFileWrites.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace corvallet {

namespace {

// Takes the show document's reads and writes off the main thread: a job on m_documentQueue does
// the file work, then runOnMain brings the outcome back to where the manager and AppState may be
// changed. The saves here all go through writeInBackground, which counts them in m_pendingWrites
// on the main thread and passes the file's last stamp from job to job through m_queueStamp. The
// project is built on the main thread before a job is queued, so the queue works on a copy.
// QPointers stand in for the manager and AppState across each hop and are tested before use, as
// either may be gone by then.
template <typename... Args>
void projectDocumentDone(const std::function<void(Args...)>& done, Args... args)
{
    if (done)
        done(args...);
}

}  // namespace

// ---- Reading ----

void ProjectManager::readDocumentInBackground(const QUrl& url,
                                              std::function<void(std::optional<ReadDocument>)> done)
{
    // The queue job carries this pointer along without using it; the test comes on the main
    // thread. The manager itself is not captured, so readDocument has to stay callable without an
    // instance.
    QPointer<ProjectManager> self(this);
    m_documentQueue->async([self, url, done = std::move(done)] {
        std::optional<ReadDocument> document;
        // A missing file gives an empty optional, while a file that exists but can't be read still
        // gives a ReadDocument. The caller can so tell a show that is gone from one that is
        // damaged.
        if (QFileInfo::exists(url.toLocalFile()))
            document = readDocument(url);
        runOnMain([self, document = std::move(document), done] {
            // With the manager gone, done is not called at all. A caller that must hear back in
            // that case can't rely on this method.
            if (self && done)
                done(document);
        });
    });
}

void ProjectManager::openProjectInBackground(const QUrl& url, AppState& appState, bool stampOpened,
                                             std::function<void()> done)
{
    QPointer<ProjectManager> self(this);
    QPointer<AppState> state(&appState);
    m_documentQueue->async([self, state, url, stampOpened, done = std::move(done)] {
        // Read even when missing: the read's failure is what the operator is told.
        ReadDocument document = readDocument(url);
        runOnMain([self, state, url, stampOpened, document = std::move(document), done] {
            // openDocument needs both objects alive. If either is gone the document is dropped,
            // but done still runs, so done means "finished", not "opened".
            if (self && state)
                self->openDocument(url, document, *state, stampOpened);
            if (done)
                done();
        });
    });
}

// A recent show whose file is missing is taken off through forgetMissingRecentProject instead of
// being opened to an error. The callback runs inside readDocumentInBackground's main-thread block,
// so done is skipped when the manager is gone, unlike in openProjectInBackground.
void ProjectManager::openRecentProjectInBackground(const QUrl& url, AppState& appState, std::function<void()> done)
{
    QPointer<ProjectManager> self(this);
    QPointer<AppState> state(&appState);
    readDocumentInBackground(url, [self, state, url, done = std::move(done)](std::optional<ReadDocument> document) {
        if (self && state) {
            if (document)
                self->openReadDocument(url, *document, *state);
            else
                self->forgetMissingRecentProject(url);
        }
        if (done)
            done();
    });
}

void ProjectManager::reopenLastProjectInBackground(AppState& appState, std::function<void()> done)
{
    const QList<QUrl> candidates = reopenCandidates();
    // With nothing to reopen, done runs before this method returns, and neither the reopening flag
    // nor lastProjectReopenEnded comes into play. Callers must cope with both an immediate and a
    // later answer.
    if (candidates.isEmpty()) {
        if (done)
            done();
        return;
    }
    QPointer<ProjectManager> self(this);
    QPointer<AppState> state(&appState);
    // Flag and AppState are both marked before the job is queued, so main-thread code that runs
    // while the file is being read already sees a reopening under way. The main-thread block below
    // ends both again, whether or not a show was found.
    m_reopeningLastProject = true;
    appState.beginShowReopening();
    m_documentQueue->async([self, state, candidates, done = std::move(done)] {
        std::optional<std::pair<QUrl, ReadDocument>> found;
        for (const QUrl& candidate : candidates) {
            // The first local file that exists wins. With candidates A (missing), B and C (both
            // there), B is read and C is never looked at, even if reading B fails.
            if (candidate.isLocalFile() && QFileInfo::exists(candidate.toLocalFile())) {
                found.emplace(candidate, readDocument(candidate));
                break;
            }
        }
        runOnMain([self, state, found = std::move(found), done] {
            // Stays false when no candidate was found, and endShowReopening is then told that no
            // show opened.
            bool opened = false;
            if (self && state && found) {
                self->openDocument(found->first, found->second, *state, false);
                self->renewTurnOn();
                // Having called openDocument doesn't prove that the show opened, so success is
                // judged by whether the manager now stands on the candidate's URL.
                opened = self->projectURL() == std::optional<QUrl>(found->first);
            }
            // The exchange clears the flag before the signal goes out, so slots already see the
            // reopening as over. If the flag was cleared earlier, nothing is emitted here.
            if (self && std::exchange(self->m_reopeningLastProject, false))
                emit self->lastProjectReopenEnded();
            // A Record that waited for the show goes its way now, into the
            // show; one whose show did not open is dropped and said (the
            // launcher, which would tell the open-show guard, is not up yet).
            if (state)
                state->endShowReopening(opened);
            if (done)
                done();
        });
    });
}

// ---- Writing ----

void ProjectManager::writeInBackground(const PlimProject& project, const QUrl& url, bool checkOtherStations,
                                       bool makeFolder, std::function<void(bool changedElsewhere, bool saved)> landed)
{
    // A save that follows another still on its way checks the file against
    // what that one leaves, not against the stamp the main thread knows now.
    const bool followsWrite = m_pendingWrites > 0;
    // Copied on the main thread at the time of asking, because the job must not read m_document
    // from the queue.
    const std::optional<DiskStamp> known = m_document.stamp();
    // Belongs to the project copy handed in. Edits made while the write is on its way don't change
    // it, so finishWrite learns which state of the show was written.
    const quint64 generation = m_editGeneration;
    // Raised before queueing and lowered in the main-thread answer. Of two saves asked for back to
    // back, the first sees 0 and the second sees 1, which makes the second follow the first.
    ++m_pendingWrites;
    QPointer<ProjectManager> self(this);
    // Counted until written: nothing joins the document queue at quit, so a
    // quit waits for it (also for a save asked for once the quit began).
    m_documentQueue->async([self, project, url, checkOtherStations, makeFolder, followsWrite, known, generation,
                            queueStamp = m_queueStamp, landed = std::move(landed),
                            held = url.isLocalFile() ? UserFileWrites::beginFile(url.toLocalFile()) : UserFileWrites::begin(url.fileName())]() mutable {
        const QString path = url.toLocalFile();
        // Say the file has stamp A and two saves are queued. The first writes, leaving stamp B in
        // queueStamp; the second still carries A as known but compares with B. Compared with A,
        // our own first write would look like another station's.
        const std::optional<DiskStamp> expected = followsWrite ? *queueStamp : known;
        bool changedElsewhere = false;
        // With no expected stamp there is nothing to compare with, and the write goes ahead.
        if (checkOtherStations && expected) {
            const std::optional<DiskStamp> current = DiskStamp::of(path);
            // A file that yields no stamp counts as unchanged, so it doesn't hold up the save.
            changedElsewhere = current && *current != *expected;
        }
        std::optional<ProjectDocumentStore::Failure> failure;
        // Starts as the expected stamp, so a skipped or failed write hands the next queued save
        // the same basis for comparison. After a skip, a following checked save therefore notices
        // the other station's change too.
        std::optional<DiskStamp> written = expected;
        if (!changedElsewhere) {
            if (makeFolder)
                QDir().mkpath(QFileInfo(path).absolutePath());
            // The store's stamp is taken after a successful write, so it describes the file this
            // job left behind.
            ProjectDocumentStore store;
            failure = store.write(project, url);
            if (!failure)
                written = store.stamp();
        }
        *queueStamp = written;
        runOnMain([self, url, changedElsewhere, failure, written, generation, landed] {
            if (!self)
                return;
            // Lowered before landed is called: a save started from landed then counts as following
            // only if yet another write is still pending.
            --self->m_pendingWrites;
            bool saved = false;
            if (!changedElsewhere) {
                // Later saves are checked against the file as this write left it,
                // unless another show was opened meanwhile.
                if (!failure && self->m_projectURL == url)
                    self->m_document.setStamp(written);
                // A skipped write doesn't come through here. It reaches landed as changedElsewhere
                // true and saved false, and telling the user is left to the caller.
                saved = self->finishWrite(url, failure, generation);
            }
            if (landed)
                landed(changedElsewhere, saved);
            // landed may have put up a dialog or started another save, so both the manager and the
            // count are looked at again. If an overwrite was just queued, the waiters stay until
            // that one has landed.
            if (self && self->m_pendingWrites == 0) {
                // The list is taken out before the loop, so a waiter that registers a new one adds
                // to a fresh list and can't disturb the iteration.
                const std::vector<std::function<void()>> waiters = std::exchange(self->m_writeWaiters, {});
                for (const std::function<void()>& waiter : waiters)
                    waiter();
            }
        });
        // Let go after the answer was posted: the main thread hears what the
        // write did before a quit waiting for it goes on.
        held.reset();
    });
}

// Runs done at once when no write is pending, otherwise after the last one has been answered on
// the main thread. Landed thus covers the manager's own bookkeeping, not just the bytes on disk.
void ProjectManager::whenDocumentWritesLanded(std::function<void()> done)
{
    if (!done)
        return;
    if (m_pendingWrites == 0) {
        done();
        return;
    }
    m_writeWaiters.push_back(std::move(done));
}

void ProjectManager::waitForDocumentQueue()
{
    // An empty job run with sync returns once the jobs queued before it have finished. Their
    // outcomes may still be waiting for the main thread, so m_pendingWrites need not be 0
    // afterwards.
    m_documentQueue->sync([] {});
}

void ProjectManager::saveProjectInBackground(AppState& appState, std::function<void(bool saved)> done)
{
    // A quiet save doesn't ask for a location, so a show without a file is simply reported as not
    // saved.
    if (!m_projectURL) {
        projectDocumentDone(done, false);
        return;
    }
    if (refuseNewerFormat()) {
        projectDocumentDone(done, false);
        return;
    }
    // Copied because m_projectURL may point to another show by the time the write has landed.
    const QUrl url = *m_projectURL;
    QPointer<ProjectManager> self(this);
    QPointer<AppState> state(&appState);
    writeInBackground(buildProject(appState), url, true, false,
                      [self, state, url, done = std::move(done)](bool changedElsewhere, bool saved) {
                          if (changedElsewhere && self) {
                              // The quiet saves (wizard, stage visualiser, sealing a
                              // segment, a finished take) never overwrite another
                              // station's save either: they skip, and the Save command
                              // then asks the user.
                              const QString file = QFileInfo(url.toLocalFile()).fileName();
                              self->logLine(QStringLiteral("WARN"),
                                            QStringLiteral("%1 was changed by another station; automatic save skipped")
                                                .arg(file),
                                            true);
                              // During a take the skipped save is logged without an alert. When
                              // AppState is gone, no take can be ruled in and the alert is set.
                              if (!state || !state->isRecording()) {
                                  self->setAlert(ProjectAlert::make(
                                      QStringLiteral("Project Changed on Another Station"),
                                      curlyQuoted(file) +
                                          QStringLiteral(" was saved by another station since you opened it, so "
                                                         "your changes weren't saved over it.\n\nYour changes are "
                                                         "still open. Choose Save to overwrite it or to save a copy.")));
                              }
                          }
                          projectDocumentDone(done, saved);
                      });
}

void ProjectManager::saveProjectCheckingOtherStationsInBackground(AppState& appState,
                                                                  std::function<void(bool saved)> done)
{
    if (!m_projectURL) {
        // The format check comes before the dialog, so the user isn't asked for a location that
        // would then be refused.
        if (refuseNewerFormat() || !m_dialogs) {
            projectDocumentDone(done, false);
            return;
        }
        const auto chosen = m_dialogs->chooseSaveLocation(appState.showName(), QStringLiteral("qvshow"));
        if (!chosen || chosen->isEmpty()) {
            projectDocumentDone(done, false);
            return;
        }
        // The rest is an ordinary Save As, which makes the folder if needed and doesn't compare
        // stamps.
        saveProjectAsInBackground(appState, *chosen, std::move(done));
        return;
    }
    if (refuseNewerFormat()) {
        projectDocumentDone(done, false);
        return;
    }
    const QUrl url = *m_projectURL;
    QPointer<ProjectManager> self(this);
    QPointer<AppState> state(&appState);
    writeInBackground(
        buildProject(appState), url, true, false,
        [self, state, url, done = std::move(done)](bool changedElsewhere, bool saved) {
            if (!changedElsewhere || !self || !state) {
                projectDocumentDone(done, saved);
                return;
            }
            const QString file = QFileInfo(url.toLocalFile()).fileName();
            // No question is put up during a take. The save is given up with a log line and the
            // file stays as the other station left it.
            if (state->isRecording()) {
                self->logLine(QStringLiteral("WARN"),
                              QStringLiteral("%1 was changed by another station; save skipped during a take").arg(file),
                              true);
                projectDocumentDone(done, false);
                return;
            }
            // Without dialogs nobody can be asked, and the answer is cancel: another station's
            // work is not overwritten without a yes.
            const auto choice =
                self->m_dialogs
                    ? self->m_dialogs->askOtherStationChange(
                          curlyQuoted(file) + QStringLiteral(" was changed by another station"),
                          QStringLiteral("Someone saved this project since you opened it. If you overwrite it, "
                                         "their changes are lost. Save As keeps both."))
                    : ProjectDialogs::OtherStationChoice::cancel;
            // The question can stay up for a long time, and the manager or AppState may have gone
            // meanwhile.
            if (!self || !state) {
                projectDocumentDone(done, false);
                return;
            }
            switch (choice) {
            case ProjectDialogs::OtherStationChoice::saveAs: {
                if (!self->m_dialogs) {
                    projectDocumentDone(done, false);
                    return;
                }
                const auto chosen = self->m_dialogs->chooseSaveLocation(state->showName(), QStringLiteral("qvshow"));
                if (!chosen || chosen->isEmpty()) {
                    projectDocumentDone(done, false);
                    return;
                }
                self->saveProjectAsInBackground(*state, *chosen, done);
                return;
            }
            // Written with the check switched off, since the stamp still differs and would stop
            // this save again.
            case ProjectDialogs::OtherStationChoice::overwrite:
                // The project as it is now, edits made while the question was up included.
                self->writeInBackground(self->buildProject(*state), url, false, false,
                                        [done](bool, bool written) { projectDocumentDone(done, written); });
                return;
            case ProjectDialogs::OtherStationChoice::cancel:
                break;
            }
            projectDocumentDone(done, false);
        });
}

void ProjectManager::saveProjectAsInBackground(AppState& appState, const QUrl& url,
                                               std::function<void(bool saved)> done)
{
    if (refuseNewerFormat() || url.isEmpty()) {
        projectDocumentDone(done, false);
        return;
    }
    // Comes before buildProject, so whatever it changes is part of the copy that gets written. The
    // target was named by the caller, so it is written without a stamp check.
    prepareSaveAs(appState, url);
    writeInBackground(buildProject(appState), url, false, true,
                      [done = std::move(done)](bool, bool saved) { projectDocumentDone(done, saved); });
}

void ProjectManager::createProjectInBackground(const QUrl& url, const QStringList& recipients, AppState& appState,
                                               std::function<void(bool saved)> done)
{
    // Goes ahead of refuseNewerFormat, which therefore judges the new show and not the one open
    // before.
    prepareNewProject(url, recipients, appState);
    if (refuseNewerFormat()) {
        projectDocumentDone(done, false);
        return;
    }
    writeInBackground(buildProject(appState), url, false, true,
                      [done = std::move(done)](bool, bool saved) { projectDocumentDone(done, saved); });
}

void ProjectManager::createCompleteProjectInBackground(const QUrl& url, const QStringList& recipients,
                                                       AppState& appState, NewProjectSteps steps,
                                                       std::function<void(bool saved)> done)
{
    QPointer<ProjectManager> self(this);
    QPointer<AppState> state(&appState);
    m_documentQueue->async([self, state, url, recipients, steps = std::move(steps), done = std::move(done)] {
        // Tested on the queue before the open show is touched, so an unwritable place leaves it as
        // it was.
        const std::optional<ProjectDocumentStore::Failure> unwritable = ProjectDocumentStore::checkWritable(url);
        runOnMain([self, state, url, recipients, steps, unwritable, done] {
            if (!self || !state) {
                projectDocumentDone(done, false);
                return;
            }
            if (unwritable) {
                // Reported through finishWrite like a failed write. Nothing was written, so the
                // current edit generation is passed.
                self->finishWrite(url, unwritable, self->m_editGeneration);
                projectDocumentDone(done, false);
                return;
            }
            // Asked last, right before the open show is replaced. A no ends the creation with the
            // open show still in place; a missing mayCreate counts as a yes.
            if (steps.mayCreate && !steps.mayCreate()) {
                projectDocumentDone(done, false);
                return;
            }
            self->prepareNewProject(url, recipients, *state);
            if (self->refuseNewerFormat()) {
                projectDocumentDone(done, false);
                return;
            }
            // Fills the prepared show before buildProject copies it, so the first file written is
            // already complete.
            if (steps.fill)
                steps.fill();
            self->writeInBackground(self->buildProject(*state), url, false, true,
                                    [done](bool, bool saved) { projectDocumentDone(done, saved); });
        });
    });
}

}  // namespace corvallet
