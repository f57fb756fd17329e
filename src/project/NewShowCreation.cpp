#include "project/NewShowCreation.h"
#include "foundation/FolderQueues.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "project/ProjectManager.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QUrl>

namespace corvallet {

namespace {

struct RememberedAudio {
    std::optional<AudioDevice> pgmDevice;
    std::optional<AudioDevice> ltcDevice;
    int pgmChannelIndex = 0;
    int ltcChannelIndex = 0;
};

void tell(const NewShowCreation::Hooks& hooks, bool created)
{
    if (hooks.finished)
        hooks.finished(created);
}

// What the wizard chose, put into the fresh document before it is first
// written.
void fillCreation(const NewShowState& state, ProjectManager& project, AudioSetupManager& audio,
                  const RememberedAudio& remembered, const NewShowCreation::Hooks& hooks)
{
    audio.setPgmDevice(remembered.pgmDevice);
    audio.setLtcDevice(remembered.ltcDevice);
    audio.setPgmChannelIndex(remembered.pgmChannelIndex);
    audio.setLtcChannelIndex(remembered.ltcChannelIndex);
    if (remembered.pgmDevice && !remembered.pgmDevice->uid.isEmpty()) {
        QList<AudioTrack> tracks = audio.tracks();
        if (!tracks.isEmpty()) {
            tracks[0].deviceUID = remembered.pgmDevice->uid;
            tracks[0].channelIndex = std::max(remembered.pgmChannelIndex, 0);
            audio.setTracks(tracks);
        }
    }
    // Never while a take records: the take keeps its camera.
    if (hooks.applyHeldCamera)
        hooks.applyHeldCamera();
    project.setShowLogoData(state.wizardLogo);
    // The console chosen goes into the document too.
    if (hooks.applyLinkChoices)
        hooks.applyLinkChoices();
    state.schedule.applyScheduleToProject(project);
}

// The show is written whole, once, with everything the wizard held: a show
// already at the path is replaced only by the complete new one, and a
// creation cut short (the application ending, a take starting) leaves it as
// it was.
void createAt(const NewShowState& state, ProjectManager& project, AppState& appState, AudioSetupManager& audio,
              const RememberedAudio& remembered, const NewShowCreation::Hooks& hooks, const QString& path)
{
    if (hooks.mayCreate && !hooks.mayCreate()) {
        tell(hooks, false);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    QPointer<ProjectManager> guardProject(&project);
    QPointer<AudioSetupManager> guardAudio(&audio);
    ProjectManager::NewProjectSteps steps;
    // Asked again once the location is known to take the file: a take may
    // have started meanwhile.
    steps.mayCreate = hooks.mayCreate;
    steps.fill = [=] {
        if (guardProject && guardAudio)
            fillCreation(state, *guardProject, *guardAudio, remembered, hooks);
    };
    project.createCompleteProjectInBackground(
        url, NewShowState::teamEmails(state.team), appState, std::move(steps), [=](bool saved) {
            // A document that was not written, or another one open by now:
            // the follow-up would land in the wrong show. The project
            // manager has said what went wrong.
            if (!saved || !guardProject || guardProject->projectURL() != url) {
                tell(hooks, false);
                return;
            }
            if (state.wantsCloud && hooks.createCloudShow)
                hooks.createCloudShow();
            if (hooks.closeWindow)
                hooks.closeWindow();
            tell(hooks, true);
        });
}

}  // namespace

QString NewShowCreation::suggestedFileName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("New Show") : trimmed;
}

QString NewShowCreation::showFilePath(const QString& chosen)
{
    return chosen.endsWith(QStringLiteral(".qvshow"), Qt::CaseInsensitive) ? chosen
                                                                            : chosen + QStringLiteral(".qvshow");
}

QString NewShowCreation::replaceTitle(const QString& path)
{
    return QStringLiteral("A show called ") + QFileInfo(path).completeBaseName() + QStringLiteral(" is already here");
}

QString NewShowCreation::replaceText()
{
    return QStringLiteral("Creating it again replaces that show file with a fresh one. Its recordings stay on disk "
                          "but are no longer listed in it. Use a different name, or open the existing show instead.");
}

void NewShowCreation::createShow(const NewShowState& state, ProjectManager& project, AppState& appState,
                                 AudioSetupManager& audio, Hooks hooks)
{
    if (hooks.stopProbe)
        hooks.stopProbe();
    if (hooks.track)
        hooks.track(QStringLiteral("wizard_finished"), state.finishedProperties());
    const RememberedAudio remembered{audio.pgmDevice(), audio.ltcDevice(), audio.pgmChannelIndex(),
                                     audio.ltcChannelIndex()};
    if (!hooks.chooseFile) {
        tell(hooks, false);
        return;
    }
    QPointer<ProjectManager> guardProject(&project);
    QPointer<AppState> guardState(&appState);
    QPointer<AudioSetupManager> guardAudio(&audio);
    hooks.chooseFile(suggestedFileName(state.name), [=](std::optional<QString> chosen) {
        if (!chosen || chosen->isEmpty() || !guardProject) {
            tell(hooks, false);
            return;
        }
        const QString path = showFilePath(*chosen);
        // Whether a show is already there is asked of the disk on its folder's queue.
        auto* watcher = new QFutureWatcher<bool>(guardProject.data());
        QObject::connect(watcher, &QFutureWatcher<bool>::finished, guardProject.data(), [=] {
            const bool exists = watcher->result();
            watcher->deleteLater();
            if (!guardProject || !guardState || !guardAudio) {
                tell(hooks, false);
                return;
            }
            if (exists && !(hooks.confirmReplace && hooks.confirmReplace(replaceTitle(path), replaceText()))) {
                tell(hooks, false);
                return;
            }
            createAt(state, *guardProject, *guardState, *guardAudio, remembered, hooks, path);
        });
        watcher->setFuture(FolderQueues::future(FolderQueues::folderOf(path), [path] { return QFileInfo::exists(path); }));
    });
}

}  // namespace corvallet
