/*
 * Carries out the project commands in steps: check for a running take, ask for a file where one is
 * needed, then hand the work to the project manager. Panels and document reads answer through
 * callbacks that may run much later, so these hold a QPointer to this object and test the state
 * again before acting. The constructor also ties in two signals, by which save requests and
 * project alerts from elsewhere reach the same save path and the alert center.
 */
#include "app/menus/AppProjectCommands.h"

#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "project/ProjectManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/WindowRegistry.h"

#include <QFileInfo>

namespace corvallet {

namespace {

// Must equal the identifier the window is registered under; otherwise newProject falls through to
// the save panel.
const QString kNewShowWindow = QStringLiteral("new-show");

}  // namespace

AppProjectCommands::~AppProjectCommands() = default;

AppProjectCommands::AppProjectCommands(ProjectManager& project, AppState& appState, AlertCenter& alerts,
                                       WindowRegistry* registry, QObject* parent)
    : QObject(parent), m_project(&project), m_appState(&appState), m_alerts(alerts), m_registry(registry)
{
    // The signal tells of a change, not of its direction, so the value is tested: the reset to
    // false in takeSaveRequest must not start another save.
    m_subscriptions += connect(&appState, &AppState::requestSaveProjectChanged, this, [this] {
        if (m_appState && m_appState->requestSaveProject())
            takeSaveRequest();
    });
    m_subscriptions += connect(&project, &ProjectManager::alertChanged, this, [this] { takeProjectAlert(); });
}

// Returns true when the command must stop, with the notice already posted. A missing application
// state counts as no take and gives false, so callers that need the state test it themselves.
bool AppProjectCommands::refuseDuringTake(const QString& what)
{
    if (!m_appState || !m_appState->isRecording())
        return false;
    AppNotice notice;
    notice.title = QStringLiteral("Recording in Progress");
    // `what` opens the sentence: "Open another project" becomes "Open another project after the
    // take has stopped: ...". Pass an imperative phrase without a full stop.
    notice.message = what + QStringLiteral(" after the take has stopped: the take belongs to the open project.");
    notice.style = AppNotice::Style::card;
    notice.isWarning = true;
    m_alerts.post(notice);
    return true;
}

void AppProjectCommands::newProject()
{
    if (refuseDuringTake(QStringLiteral("Create the new project")))
        return;
    if (m_registry && m_registry->isRegistered(kNewShowWindow)) {
        m_registry->open(kNewShowWindow);
        return;
    }
    FilePanels::SaveOptions options;
    options.title = QStringLiteral("New Project");
    options.prompt = QStringLiteral("Create");
    options.suggestedName = QStringLiteral("Untitled Show");
    options.allowedExtensions = {QStringLiteral("qvshow")};
    options.canCreateDirectories = true;
    QPointer<AppProjectCommands> self(this);
    FilePanels::shared().beginSavePanel(options, m_window, [self](const FilePanels::SaveResult& chosen) {
        // A cancelled panel gives an empty optional, and the manager or the state may have gone
        // while it was up; in each case no project is created.
        if (!self || !chosen || chosen->isEmpty() || !self->m_project || !self->m_appState)
            return;
        // The take may have started while the panel was up.
        if (self->refuseDuringTake(QStringLiteral("Create the new project")))
            return;
        self->m_project->createProjectInBackground(QUrl::fromLocalFile(*chosen), {}, *self->m_appState);
    });
}

void AppProjectCommands::openProject(std::function<void()> done)
{
    if (refuseDuringTake(QStringLiteral("Open another project"))) {
        // A refusal still calls `done`, so a caller waiting for the command to end is not left
        // hanging.
        if (done)
            done();
        return;
    }
    FilePanels::OpenOptions options;
    options.prompt = QStringLiteral("Open");
    options.allowedExtensions = ProjectManager::projectDocumentTypes();
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    QPointer<AppProjectCommands> self(this);
    FilePanels::shared().beginOpenPanel(options, m_window, [self, done](const FilePanels::OpenResult& chosen) {
        if (!self || !chosen || chosen->isEmpty()) {
            if (done)
                done();
            return;
        }
        // Ownership of `done` passes on here, so it must not be called in this branch as well. The
        // take check is repeated inside, which covers a take begun while the panel was up.
        self->openRecentProject(QUrl::fromLocalFile(chosen->first()), done);
    });
}

void AppProjectCommands::openRecentProject(const QUrl& url, std::function<void()> done)
{
    // The pointers are tested before the take, so a command that could not run anyway posts no
    // notice.
    if (!m_project || !m_appState || refuseDuringTake(QStringLiteral("Open another project"))) {
        if (done)
            done();
        return;
    }
    // The document is read on the project's document queue, behind any save
    // still on its way; the project changes on the main thread, in the order
    // the commands were given.
    QPointer<AppProjectCommands> self(this);
    // The take is checked a second time when the read ends: recording may have started in between,
    // and the document just read is then dropped with a notice. `self` is tested first because the
    // callback can outlive this object.
    m_project->readDocumentInBackground(url, [self, url, done](std::optional<ProjectManager::ReadDocument> document) {
        if (self && self->m_project && self->m_appState
            && !self->refuseDuringTake(QStringLiteral("Open another project"))) {
            if (!document) {
                // Gone: the project manager says so and drops it from the recent list.
                self->m_project->forgetMissingRecentProject(url);
            } else {
                self->m_project->openReadDocument(url, *document, *self->m_appState);
            }
        }
        // Stands outside the checks, so it runs after an opened, missing or refused document, and
        // also when this object is gone.
        if (done)
            done();
    });
}

void AppProjectCommands::saveOrSaveAs(std::function<void(bool)> done)
{
    if (!m_project || !m_appState) {
        if (done)
            done(false);
        return;
    }
    // A project never written to a file has no URL; saveAs then takes over `done` and reports the
    // result.
    if (!m_project->projectURL()) {
        saveAs(std::move(done));
        return;
    }
    // Written on the project's document queue; `done` hears when it landed.
    m_project->saveProjectCheckingOtherStationsInBackground(*m_appState, [done = std::move(done)](bool saved) {
        if (done)
            done(saved);
    });
}

void AppProjectCommands::saveAs(std::function<void(bool)> done)
{
    if (!m_project || !m_appState) {
        if (done)
            done(false);
        return;
    }
    // Tested ahead of the panel so that nobody picks a file for a save that is bound to be
    // refused. The empty URL is never a destination; the call is made for its alert and its
    // result.
    if (m_project->openedNewerFormat()) {
        // Refused with the project manager's own alert, before any panel.
        const bool saved = m_project->saveProjectAs(*m_appState, QUrl());
        if (done)
            done(saved);
        return;
    }
    FilePanels::SaveOptions options;
    options.suggestedName = m_appState->showName();
    options.allowedExtensions = {QStringLiteral("qvshow")};
    options.canCreateDirectories = true;
    QPointer<AppProjectCommands> self(this);
    FilePanels::shared().beginSavePanel(options, m_window, [self, done](const FilePanels::SaveResult& chosen) {
        if (!self || !chosen || chosen->isEmpty() || !self->m_project || !self->m_appState) {
            // Cancelling reports false, the same as a failed write: `done` cannot tell the two
            // apart.
            if (done)
                done(false);
            return;
        }
        // The write ends after this callback has returned, so the inner callback keeps its own
        // copy of `done`.
        self->m_project->saveProjectAsInBackground(*self->m_appState, QUrl::fromLocalFile(*chosen),
                                                   [done](bool saved) {
                                                       if (done)
                                                           done(saved);
                                                   });
    });
}

void AppProjectCommands::takeSaveRequest()
{
    // Tested here as well as in the signal handler, because this method is public and may be
    // called with no request pending.
    if (!m_appState || !m_appState->requestSaveProject())
        return;
    // Reset first, so a request made while this save runs is a new one. The
    // save is the Save command's: a show that another station saved since
    // it was opened is not overwritten without asking, and a show without a
    // file asks where to go.
    m_appState->setRequestSaveProject(false);
    saveOrSaveAs();
}

void AppProjectCommands::takeProjectAlert()
{
    if (!m_project || !m_project->alert())
        return;
    // Copied before the clearing, which would destroy the alert still to be read. Clearing can
    // signal alertChanged and so re-enter this method; the nested call finds no alert and returns,
    // and the card is posted once.
    const ProjectAlert alert = *m_project->alert();
    m_project->setAlert(std::nullopt);
    AppNotice notice;
    notice.title = alert.title;
    notice.message = alert.message;
    notice.style = AppNotice::Style::card;
    notice.isWarning = true;
    m_alerts.post(notice);
}

}  // namespace corvallet
