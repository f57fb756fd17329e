// Quitting and the crash guard. Quitting: the prompts, the wait for a take to stop and finalise, the
// unsaved-project question, the hard stop and the work as the process ends.
// The menu, the main window and SIGINT/SIGTERM all enter through the
// QuitController; signals get the same flow without prompts.

#include "app/delegate/AppDelegate.h"

#include "app/wiring/AppWiringCloudNotes.h"
#include "account/Analytics.h"

#include "app/menus/AppCommands.h"
#include "app/links/AppLibraryLinks.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "app/quit/AppServiceHandlers.h"
#include "recorder/TakeCrashGuard.h"
#include "app/managers/LaunchGuard.h"
#include "app/quit/QuitHardStop.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "foundation/DialogTracker.h"
#include "foundation/ExportsUnderWay.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "foundation/UserFileWrites.h"

#include <QTimer>

#include <memory>
#include "foundation/MainThread.h"
#include "shared-client/TelemetrySink.h"
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace corvallet {

void AppDelegate::installQuitFlow(QuitController& controller)
{
    m_quitController = &controller;
    QPointer<AppDelegate> self(this);
    controller.addVeto([self](bool interactive) {
        if (!self)
            return QuitController::Answer::Now;
        return static_cast<QuitController::Answer>(self->decideTermination(interactive));
    });
}

int AppDelegate::decideTermination(bool interactive)
{
    using Answer = QuitController::Answer;
    AppState& state = m_managers.appState();
    m_quitInteractive = interactive;
    m_exportsDecided = false;
    // A show name being typed over the live picture is the person's change:
    // stored before anything asks about the show's changes (its editor would
    // go only with the window, after the question, and the name with it).
    if (AppLiveScreen* live = liveScreen())
        live->storeTypedShowName();
    // A new quit: its wait for files has not begun.
    m_fileWritesDeadline.reset();
    // Asked first; stopped only once the quit is settled (a later question
    // answered Cancel, or Cancel Quit while it waits, leaves the export going).
    if (!askAboutExports(interactive))
        return int(Answer::Cancel);
    const bool finalising = state.isFinalizingRecording() || m_managers.recordingManager().isFinalizing();
    if (finalising) {
        if (interactive) {
            DialogTracker::ModalAlert alert;
            alert.messageText = QStringLiteral("Recording Is Finalising");
            alert.informativeText = QStringLiteral(
                "Corvallet needs to finish finalising the file before quitting. Quitting early could leave the "
                "recording or its sidecar metadata incomplete.");
            alert.buttons = {QStringLiteral("Quit When Finalised"), QStringLiteral("Cancel")};
            if (DialogTracker::shared().runModalAlert(alert) != DialogTracker::firstButtonResponse)
                return int(Answer::Cancel);
        }
        m_quitWaitInteractive = interactive;
        waitForFinaliseThenQuit();
        return int(Answer::Later);
    }
    if (!state.isRecording()) {
        // Answered at once when nothing waits for the disk; otherwise the
        // quit goes on (or not) once the project's save has landed, while
        // the event loop keeps running.
        struct Pending {
            bool deciding = true;
            std::optional<bool> immediate;
        };
        auto pending = std::make_shared<Pending>();
        QPointer<AppDelegate> self(this);
        confirmUnsavedProject(interactive, [self, pending](bool goOn) {
            if (pending->deciding) {
                pending->immediate = goOn;
                return;
            }
            if (self)
                self->quitOnceFilesWritten(goOn);
        });
        pending->deciding = false;
        if (!pending->immediate)
            return int(Answer::Later);
        if (!*pending->immediate)
            return int(Answer::Cancel);
        // The rest may be settled at once (nothing to wait for, or a
        // question answered now) or later: either way one answer.
        return answerInVeto([this] { quitOnceFilesWritten(true); });
    }

    if (interactive) {
        DialogTracker::ModalAlert alert;
        alert.messageText = QStringLiteral("Recording in Progress");
        alert.informativeText =
            QStringLiteral("A recording is currently active. Corvallet will stop recording, finalise the file, then quit.");
        // During a show the default (Return) answer keeps the take going.
        const bool show = state.sessionType() == SessionType::show;
        alert.buttons = show ? QStringList{QStringLiteral("Cancel"), QStringLiteral("Stop Recording & Quit")}
                             : QStringList{QStringLiteral("Stop Recording & Quit"), QStringLiteral("Cancel")};
        const int goOn = show ? DialogTracker::secondButtonResponse : DialogTracker::firstButtonResponse;
        if (DialogTracker::shared().runModalAlert(alert) != goOn)
            return int(Answer::Cancel);
    }
    const StopDecision decision =
        state.submitStopRequest(StopReason::heldOrConfirmed(),
                                interactive ? QStringLiteral("quit prompt") : QStringLiteral("termination signal"),
                                __FILE__, __LINE__);
    m_quitWaitInteractive = interactive;
    waitForFinaliseThenQuit();
    if (decision != StopDecision::stop) {
        // The take goes on (an encoder restart is being guarded): the quit
        // waits for it, and the operator can call the quit off.
        m_managers.log().warn(QStringLiteral("app"),
                              QStringLiteral("Quit waits: the recording's stop was refused; it can be cancelled"));
        AppNotice notice;
        notice.title = QStringLiteral("Quit Waiting for the Recording");
        notice.message = QStringLiteral(
            "The recording could not be stopped yet. Corvallet quits once it has stopped and been finalised.");
        notice.style = AppNotice::Style::card;
        notice.isWarning = true;
        AppNotice::Action cancel;
        cancel.title = QStringLiteral("Cancel Quit");
        cancel.role = AppNotice::Action::Role::prominent;
        QPointer<AppDelegate> self(this);
        cancel.run = [self] {
            if (self)
                self->cancelQuitWait();
        };
        notice.actions.append(cancel);
        m_quitWaitNotice = notice.id;
        m_managers.alerts().post(notice);
    }
    return int(Answer::Later);
}

bool AppDelegate::askAboutExports(bool interactive)
{
    // One decision a quit: once the person said to stop the exports, one
    // begun since (the next clip of a run) is stopped with them, unasked.
    const QStringList names = ExportsUnderWay::shared().pending();
    if (m_exportsDecided || names.isEmpty() || !interactive)
        return true;
    DialogTracker::ModalAlert alert;
    alert.messageText = QStringLiteral("Export in Progress");
    alert.informativeText = QStringLiteral("Corvallet is still exporting %1. Quitting now stops the export: "
                                           "its file is not made.")
                                .arg(names.join(QStringLiteral(", ")));
    // The default (Return) answer lets the export finish.
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Stop Export & Quit")};
    if (DialogTracker::shared().runModalAlert(alert) != DialogTracker::secondButtonResponse) {
        m_managers.log().info(QStringLiteral("app"), QStringLiteral("Quit cancelled: an export is under way"));
        return false;
    }
    m_exportsDecided = true;
    return true;
}

bool AppDelegate::stopExportsForQuit(bool interactive)
{
    if (!askAboutExports(interactive))
        return false;
    ExportsUnderWay& exports = ExportsUnderWay::shared();
    const QStringList names = exports.running();
    // Each stopped export removes what it wrote, then ends: the quit waits
    // for that among the files being written, within their bound, and says
    // each end once it has come.
    if (!names.isEmpty())
        m_managers.log().warn(QStringLiteral("export"),
                              QStringLiteral("The quit stops the export of %1 under way (%2)")
                                  .arg(names.join(QStringLiteral(", ")),
                                       interactive ? QStringLiteral("asked") : QStringLiteral("a termination signal")));
    // Also with none under way: one begun from now on (a person's, while the
    // quit waits for the files being written) is stopped as it begins.
    QPointer<AppDelegate> self(this);
    exports.stopAll([self](const QString& name, bool made) {
        if (!self)
            return;
        if (made)
            self->m_managers.log().info(QStringLiteral("export"),
                                        QStringLiteral("The export of %1 was whole as the quit stopped it: its file "
                                                       "is made")
                                            .arg(name));
        else
            self->m_managers.log().warn(QStringLiteral("export"),
                                        QStringLiteral("The export of %1 is not made: the quit stopped it and what "
                                                       "it wrote is removed")
                                            .arg(name));
    });
    return true;
}

QStringList AppDelegate::filesToWaitFor()
{
    const QStringList running = ExportsUnderWay::shared().running();
    QStringList names;
    for (const QString& name : UserFileWrites::shared().pending())
        if (!running.contains(name))
            names.append(name);
    return names;
}

void AppDelegate::waitForFinaliseThenQuit()
{
    for (const QMetaObject::Connection& connection : m_quitWait)
        QObject::disconnect(connection);
    m_quitWait.clear();
    m_quitWaitDelivering = false;
    AppState& state = m_managers.appState();
    RecordingManager& recorder = m_managers.recordingManager();
    const auto check = [this] {
        if (m_quitWaitDelivering || m_managers.appState().isRecording()
            || m_managers.appState().isFinalizingRecording() || m_managers.recordingManager().isFinalizing())
            return;
        m_quitWaitDelivering = true;
        // Delivered a little later, so the finished take's last steps
        // (its entry in the project, the library) run first.
        QTimer::singleShot(400, this, [this] {
            if (m_quitWaitDelivering)
                finishQuitWait();
        });
    };
    m_quitWait.append(connect(&state, &AppState::isRecordingChanged, this, check));
    m_quitWait.append(connect(&state, &AppState::isFinalizingRecordingChanged, this, check));
    m_quitWait.append(connect(&recorder, &RecordingManager::isFinalizingChanged, this, check));
    check();
}

void AppDelegate::endQuitWait()
{
    for (const QMetaObject::Connection& connection : m_quitWait)
        QObject::disconnect(connection);
    m_quitWait.clear();
    m_quitWaitDelivering = false;
    if (m_quitWaitNotice) {
        m_managers.alerts().dismiss(*m_quitWaitNotice);
        m_quitWaitNotice.reset();
    }
}

void AppDelegate::finishQuitWait()
{
    endQuitWait();
    QPointer<AppDelegate> self(this);
    confirmUnsavedProject(m_quitWaitInteractive, [self](bool goOn) {
        if (self)
            self->quitOnceFilesWritten(goOn);
    });
}

int AppDelegate::answerInVeto(const std::function<void()>& settle)
{
    using Answer = QuitController::Answer;
    m_vetoDeciding = true;
    m_vetoAnswer.reset();
    settle();
    m_vetoDeciding = false;
    const std::optional<bool> answered = std::exchange(m_vetoAnswer, std::nullopt);
    if (!answered)
        return int(Answer::Later);
    return int(*answered ? Answer::Now : Answer::Cancel);
}

void AppDelegate::answerQuit(bool quit)
{
    if (quit) {
        finalQuitTeardown();
    } else {
        ExportsUnderWay::shared().endStopping();
        m_fileWritesDeadline.reset();
    }
    // Settled while the quit's veto is still deciding: its return answers.
    if (m_vetoDeciding) {
        m_vetoAnswer = quit;
        return;
    }
    if (m_quitController)
        m_quitController->reply(quit);
}

void AppDelegate::quitOnceFilesWritten(bool goOn)
{
    if (!goOn) {
        answerQuit(false);
        return;
    }
    AppLibraryLinks::startSaveAtQuit();
    if (filesToWaitFor().isEmpty()) {
        stopExportsThenQuit();
        return;
    }
    // The exports run on while the quit can still be called off.
    QPointer<AppDelegate> self(this);
    waitForFileWrites([self](bool written) {
        if (!self)
            return;
        if (written)
            self->stopExportsThenQuit();
        else
            self->answerQuit(false);
    });
}

void AppDelegate::stopExportsThenQuit()
{
    if (!stopExportsForQuit(m_quitInteractive)) {
        answerQuit(false);
        return;
    }
    if (filesToWaitFor().isEmpty()) {
        answerQuit(true);
        return;
    }
    // Stopped: their ends (what they wrote removed) are waited for within
    // the bound, and nothing calls the quit off any more.
    QPointer<AppDelegate> self(this);
    waitForFileWrites(
        [self](bool) {
            if (self)
                self->answerQuit(true);
        },
        false);
}

void AppDelegate::waitForFileWrites(std::function<void(bool goOn)> then, bool cancellable)
{
    // The user's files are written on queues and threads nothing joins (a
    // take's own disk queue, the project's document queue, the library's
    // save queue): the process ending now would cut them. The quit waits for
    // them, for at most its bound, and says which.
    // One bound for the whole quit, from its first wait: the wait for the
    // stopped exports' ends (or for the files a question's answer left)
    // has what the first wait left of it, never a bound of its own after it.
    UserFileWrites& writes = UserFileWrites::shared();
    endFileWritesWait();
    const std::uint64_t generation = ++m_fileWritesWaitGeneration;
    const auto now = std::chrono::steady_clock::now();
    if (!m_fileWritesDeadline)
        m_fileWritesDeadline = now + m_fileWritesWaitBound;
    const std::chrono::milliseconds left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(*m_fileWritesDeadline - now), std::chrono::milliseconds(0));
    const QString leftText = QString::number(double(left.count()) / 1000.0, 'f', 1);
    const QString boundText = QString::number(double(m_fileWritesWaitBound.count()) / 1000.0);
    // The names said so far: a write asked for while the quit waits (a
    // finished take's entry in the project) joins the wait and is said too.
    auto said = std::make_shared<QStringList>(filesToWaitFor());
    if (left.count() > 0)
        m_managers.log().info(QStringLiteral("app"), QStringLiteral("Quit waits for files still being written: ")
                                                         + said->join(QStringLiteral(", "))
                                                         + QStringLiteral(" (at most %1 s more of the quit's %2 s)")
                                                               .arg(leftText, boundText));
    else
        m_managers.log().warn(QStringLiteral("app"), QStringLiteral("Quit waits no longer for files still being "
                                                                    "written, the quit's %1 s being spent: ")
                                                             .arg(boundText)
                                                         + said->join(QStringLiteral(", ")));
    const auto deadline = *m_fileWritesDeadline;
    const auto postNotice = [this, generation, then, cancellable, deadline](const QStringList& names) {
        if (m_fileWritesNotice)
            m_managers.alerts().dismiss(*m_fileWritesNotice);
        AppNotice notice;
        notice.title = QStringLiteral("Quit Waiting for Files Being Written");
        const auto remaining = std::max(
            std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()), std::chrono::seconds(0));
        notice.message = QStringLiteral("Corvallet quits once these files are written, in %1 s at the most "
                                        "(without them if they are not): %2.")
                             .arg(remaining.count())
                             .arg(names.join(QStringLiteral(", ")));
        notice.style = AppNotice::Style::card;
        if (!cancellable) {
            m_fileWritesNotice = notice.id;
            m_managers.alerts().post(notice);
            return;
        }
        AppNotice::Action cancel;
        cancel.title = QStringLiteral("Cancel Quit");
        cancel.role = AppNotice::Action::Role::prominent;
        QPointer<AppDelegate> self(this);
        cancel.run = [self, generation, then] {
            if (!self || generation != self->m_fileWritesWaitGeneration || self->m_fileWritesWait.isEmpty())
                return;
            self->endFileWritesWait();
            self->m_managers.log().info(QStringLiteral("app"),
                                        QStringLiteral("Quit cancelled while waiting for files being written"));
            then(false);
        };
        notice.actions.append(cancel);
        m_fileWritesNotice = notice.id;
        m_managers.alerts().post(notice);
    };
    postNotice(*said);
    m_fileWritesWait.append(connect(&writes, &UserFileWrites::changed, this, [this, then, said, postNotice] {
        const QStringList pending = filesToWaitFor();
        if (!pending.isEmpty()) {
            QStringList joined;
            for (const QString& name : pending)
                if (!said->contains(name))
                    joined.append(name);
            if (joined.isEmpty())
                return;
            said->append(joined);
            m_managers.log().info(QStringLiteral("app"), QStringLiteral("Quit also waits for files being written: ")
                                                             + joined.join(QStringLiteral(", ")));
            postNotice(pending);
            return;
        }
        endFileWritesWait();
        m_managers.log().info(QStringLiteral("app"), QStringLiteral("Files written; the quit goes on"));
        then(true);
    }));
    QTimer::singleShot(left, this, [this, then, generation] {
        if (generation != m_fileWritesWaitGeneration || m_fileWritesWait.isEmpty())
            return;
        // Left behind: the end of the process says so too, and runs no exit
        // handlers under them (LeftBehindWork).
        const QString unfinished = filesToWaitFor().join(QStringLiteral(", "));
        endFileWritesWait();
        m_managers.log().error(QStringLiteral("app"),
                               QStringLiteral("Quit goes on after %1 s with files still being written, "
                                              "left behind unfinished: %2")
                                   .arg(m_fileWritesWaitBound.count() / 1000.0)
                                   .arg(unfinished));
        then(true);
    });
}

void AppDelegate::endFileWritesWait()
{
    for (const QMetaObject::Connection& connection : m_fileWritesWait)
        QObject::disconnect(connection);
    m_fileWritesWait.clear();
    if (m_fileWritesNotice) {
        m_managers.alerts().dismiss(*m_fileWritesNotice);
        m_fileWritesNotice.reset();
    }
}

void AppDelegate::cancelQuitWait()
{
    if (m_quitWait.isEmpty() && !m_quitWaitDelivering)
        return;
    endQuitWait();
    m_managers.log().info(QStringLiteral("app"), QStringLiteral("Quit cancelled while waiting for the recording"));
    if (m_quitController)
        m_quitController->reply(false);
}

void AppDelegate::confirmUnsavedProject(bool interactive, std::function<void(bool goOn)> answer)
{
    confirmUnsavedProject(interactive, false, std::move(answer));
}

void AppDelegate::confirmUnsavedProject(bool interactive, bool writesWaited, std::function<void(bool goOn)> answer)
{
    ProjectManager& project = m_managers.projectManager();
    AppState& state = m_managers.appState();
    QPointer<AppDelegate> self(this);
    if (project.pendingDocumentWrites() > 0 && !writesWaited) {
        // An autosave on its way: what it leaves unsaved is what to ask
        // about. Waited for at most the bound of the files being written; a
        // folder that does not answer leaves the question to what is known.
        waitForFileWrites([self, interactive, answer](bool goOn) {
            if (!goOn)
                answer(false);
            else if (self)
                self->confirmUnsavedProject(interactive, true, answer);
            else
                answer(true);
        });
        return;
    }
    const bool hasFile = project.projectURL().has_value();
    const bool needed = hasFile ? project.isDirty() : !project.showSplash();
    if (!needed) {
        answer(true);
        return;
    }
    if (!interactive) {
        // A termination signal cannot ask: changes to a show with a file are
        // saved, a new show without one cannot be. The quit goes on at once,
        // waiting for the save among the files being written.
        if (hasFile) {
            const QString name = project.projectURL()->fileName();
            project.saveProjectInBackground(state, [self, name](bool saved) {
                if (!self)
                    return;
                if (saved)
                    self->m_managers.log().info(QStringLiteral("project"),
                                                QStringLiteral("Saved project on a termination signal"));
                else
                    self->m_managers.log().error(
                        QStringLiteral("project"),
                        QStringLiteral("The project %1 could not be saved on a termination signal").arg(name));
            });
            answer(true);
        } else {
            m_managers.log().warn(QStringLiteral("project"),
                                  QStringLiteral("Quit by a termination signal with a new project never saved"));
            answer(true);
        }
        return;
    }
    // The person's answer settles the quit: its wait for files is counted
    // from then on, not from a wait before the question.
    m_fileWritesDeadline.reset();
    DialogTracker::ModalAlert alert;
    alert.messageText = QStringLiteral("Save Project Before Quitting?");
    alert.informativeText = hasFile ? QStringLiteral("This project has unsaved changes.")
                                    : QStringLiteral("This project has not been saved yet.");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don\u2019t Save"), QStringLiteral("Cancel")};
    switch (DialogTracker::shared().runModalAlert(alert)) {
    case DialogTracker::firstButtonResponse: {
        // The save's outcome answers (a show changed at another station
        // keeps the application running); a folder that does not answer
        // holds the quit no longer than the bound of the files being
        // written, the operator able to call it off meanwhile.
        auto answered = std::make_shared<bool>(false);
        const auto once = [answered, answer](bool goOn) {
            if (!std::exchange(*answered, true))
                answer(goOn);
        };
        project.saveProjectCheckingOtherStationsInBackground(state, once);
        if (!*answered && !filesToWaitFor().isEmpty())
            waitForFileWrites(once);
        return;
    }
    case DialogTracker::secondButtonResponse:
        answer(true);
        return;
    default:
        answer(false);
        return;
    }
}

void AppDelegate::finalQuitTeardown()
{
    if (m_hardStopArmed)
        return;
    m_hardStopArmed = true;
    if (m_armHardStop)
        m_armHardStop();
    else
        QuitHardStop::start(m_managers.log());
}

void AppDelegate::willTerminateWork()
{
    LaunchGuard::noteLaunchFinished(m_managers.defaults());
    // The library's change made since the quit's wait (normally none: the
    // wait had its save written) goes to its file now.
    AppLibraryLinks::flushAtQuit();
    cloudNotesAtQuit(m_managers);
    // Usage events still waiting go now (best effort: the post may not finish).
    Analytics::shared().flushNow();
    // One quit handler stops the services, whichever way quitting came
    // (it may already have run on the application's quit signal).
    if (m_commands) {
        m_commands->serviceHandlers().stopServicesOnQuit();
        return;
    }
    m_managers.log().info(QStringLiteral("app"), QStringLiteral("App terminating"));
    TakeCrashGuard::quitting(CrashRecoveryManager::shared());
    m_managers.oscManager().stopCueInput();
    m_managers.oscManager().stopControlInput();
}

// ---- Crash guard ----
//
// The crash guard around takes: armed while a take records, disarmed once its
// file is finished, and read at launch; the main window's appearance then
// tells the operator that the previous run died during a take.

void AppDelegate::startCrashGuard(std::function<void()> done)
{
    if (m_crashGuardStarted) {
        if (done)
            done();
        return;
    }
    m_crashGuardStarted = true;
    QPointer<AppDelegate> self(this);
    connect(&m_managers.appState(), &AppState::isRecordingChanged, this, [self] {
        if (self)
            self->onRecordingChangedForCrashGuard(self->m_managers.appState().isRecording());
    });
    // The guard outlasts the take until its file is finished, also when
    // that comes after the stop (its folder took writes again).
    const auto takeOver = [self] {
        if (self && !self->m_managers.appState().isFinalizingRecording() && !self->m_managers.appState().isRecording())
            self->onRecordingChangedForCrashGuard(false);
    };
    connect(&m_managers.appState(), &AppState::isFinalizingRecordingChanged, this, takeOver);
    connect(&m_managers.recordingManager(), &RecordingManager::unfinishedTakeEnded, this, takeOver);

    // The sentinel is read (and removed) off the main thread. A take that
    // starts meanwhile is armed only after the read, so the read can never
    // take this run's own sentinel for the previous run's.
    CrashRecoveryManager* guard = &CrashRecoveryManager::shared();
    QThreadPool::globalInstance()->start([guard, self, done] {
        const std::optional<CrashRecoveryManager::Recovery> recovery = guard->detectPreviousCrash();
        runOnMain([self, recovery, done] {
            if (self) {
                self->m_crashCheckDone = true;
                self->m_crashRecovery = recovery;
                if (self->m_managers.appState().isRecording())
                    self->onRecordingChangedForCrashGuard(true);
                const std::vector<std::function<void()>> waiters = std::exchange(self->m_crashCheckWaiters, {});
                for (const std::function<void()>& waiter : waiters)
                    waiter();
            }
            if (done)
                done();
        });
    });
}

void AppDelegate::onRecordingChangedForCrashGuard(bool recording)
{
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    AppState& state = m_managers.appState();
    if (recording) {
        // A guard kept only for an unfinished movie is armed again for the
        // take that records now.
        if (!m_crashCheckDone || guard.isTakeRecording())
            return;
        // A take started by the automatic re-arm is a recovery take: if it
        // dies too, the next launch does not start yet another one.
        const bool recoveryTake = state.crashRecoveryAutoArm();
        if (recoveryTake)
            state.setCrashRecoveryAutoArm(false);
        TakeCrashGuard::takeStarted(guard, m_managers.projectManager().projectURL(), recoveryTake,
                                    m_managers.cueManager().liveTakeURL);
        return;
    }
    if (!guard.isArmed())
        return;
    // A death while the movie is being finished is still a take to recover.
    if (state.isFinalizingRecording())
        return;
    // An encoder restart keeps the guard: the take goes on in a new file.
    if (m_managers.recordingManager().encoderRecovery().encoderRetryPending()) {
        m_managers.log().info(QStringLiteral("recovery"),
                              QStringLiteral("Crash guard kept armed: encoder restart pending."));
        return;
    }
    // A take whose movie is unfinished keeps it until the finish lands.
    TakeCrashGuard::takeEnded(guard);
}

void AppDelegate::whenCrashCheckDone(std::function<void()> then)
{
    if (!then)
        return;
    if (m_crashCheckDone) {
        then();
        return;
    }
    m_crashCheckWaiters.push_back(std::move(then));
}

std::optional<CrashRecoveryManager::Recovery> AppDelegate::takeCrashRecovery()
{
    return std::exchange(m_crashRecovery, std::nullopt);
}

void AppDelegate::expireAutoRearm()
{
    AppServiceHandlers::expireAutoRearm(m_managers);
}

}  // namespace corvallet
