/*
 * Registers the new-show window and supplies everything its wizard may do to the running
 * application. The wizard receives manager pointers and callbacks in one Services value, filled
 * anew for each wizard built, so the decisions about links, cloud and windows stay here. Link
 * choices are applied at once, while the cloud step runs as a coroutine that can wait for a
 * sign-in and checks again afterwards which show is open. One camera hold is shared by all
 * wizards. The callbacks keep a plain pointer to the managers, which must therefore outlive the
 * registered window.
 */
#include "app/wiring/AppWiringNewShow.h"

#include "account/AccountManager.h"
#include "account/Analytics.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "audio/WizardMediaProbe.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/Tasks.h"
#include "links/DisguiseManager.h"
#include "links/MIDIInputManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "project/CameraChoiceHold.h"
#include "project/ProjectManager.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/stagedisplay/LogoFileChooser.h"
#include "ui/wizard/NewShowView.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QPointer>

namespace corvallet {

namespace {

// The one key for registering and closing the window; the closing callbacks find the wizard only
// under the name it was registered with.
const QString kNewShowWindow = QStringLiteral("new-show");

// The manager follows the highest live source of its priority list: the
// chosen source goes to the top of it.
void followTimecodeSource(NetworkTimecodeManager& timecode, TimecodeSource source)
{
    // Removing before prepending keeps the source in the list once: with sacn chosen, mtc,
    // ltcAudio, sacn becomes sacn, mtc, ltcAudio. The others keep their order as fallbacks. The
    // selection runs last because it has to see the new order.
    QList<TimecodeSource> order = timecode.priorityOrder();
    order.removeAll(source);
    order.prepend(source);
    timecode.setPriorityOrder(order);
    timecode.selectSource();
}

// Switches on what the wizard chose; never switches anything off.
void applyNewShowLinkChoices(AppManagers& managers, const NewShowState& state)
{
    using Console = NewShowState::Console;
    using MediaServer = NewShowState::MediaServer;
    using TC = NewShowState::TC;
    OSCManager& osc = managers.oscManager();
    // Any other console choice leaves the OSC settings as they are.
    if (state.console == Console::ma3 || state.console == Console::eos) {
        osc.setCueInputEnabled(true);
        osc.setConsoleOutEnabled(true);
        osc.setConsoleOutType(state.console == Console::ma3 ? ConsoleType::ma3 : ConsoleType::eos);
        // Only an input that is not listening opens: closing a working
        // socket loses the cues sent meanwhile.
        if (!osc.isCueInputListening())
            osc.restartCueListener(true);
    }
    switch (state.mediaServer) {
    case MediaServer::none:
        break;
    case MediaServer::qlab:
        managers.qlab().setEnabled(true);
        break;
    case MediaServer::pixera:
        managers.pixera().setEnabled(true);
        break;
    case MediaServer::disguise:
        managers.disguise().setEnabled(true);
        break;
    }
    NetworkTimecodeManager& timecode = managers.networkTimecode();
    // A network source is switched on before it is moved to the top, so the selection that follows
    // already finds it enabled. LTC has no switch to set here and only changes its place in the
    // order.
    switch (state.tc) {
    case TC::none:
        break;
    case TC::ltc:
        followTimecodeSource(timecode, TimecodeSource::ltcAudio);
        break;
    case TC::mtc:
        timecode.setMtcEnabled(true);
        followTimecodeSource(timecode, TimecodeSource::mtc);
        break;
    case TC::sacn:
        timecode.setSacnEnabled(true);
        followTimecodeSource(timecode, TimecodeSource::sacn);
        break;
    case TC::artnet:
        timecode.setArtnetEnabled(true);
        followTimecodeSource(timecode, TimecodeSource::artnet);
        break;
    case TC::disguise:
        timecode.setDisguiseEnabled(true);
        followTimecodeSource(timecode, TimecodeSource::disguise);
        break;
    }
}

// After the window closed: sign in when needed, make the show a cloud show,
// save it again and hand the logo to the cloud. A sign-in left unfinished
// leaves the show local, without a notice. Another show opened while the
// browser was out is not the new one: it is left as it is, and so is the
// new show.
void startCloudShow(AppManagers& managers)
{
    QPointer<AccountManager> account(&managers.accountManager());
    QPointer<ProjectManager> project(&managers.projectManager());
    QPointer<NotesCloudClient> cloud(&managers.notesCloudClient());
    QPointer<AppState> appState(&managers.appState());
    QPointer<AppLogManager> log(&managers.log());
    // The location of the show just created serves as its identity. It is taken now, before the
    // coroutine runs, and compared with the open project at the start and again after a sign-in.
    const std::optional<QUrl> created = managers.projectManager().projectURL();
    spawnOnMain([account, project, cloud, appState, log, created]() -> QCoro::Task<void> {
        if (!account || !project || !cloud || !appState || project->projectURL() != created)
            co_return;
        if (!account->isSignedIn()) {
            co_await account->signIn();
            // Objects may have been destroyed while the sign-in was awaited, so every weak pointer
            // used below is tested again. Cancelling ends here as well, because the account is
            // then still not signed in.
            if (!account || !account->isSignedIn() || !project || !cloud || !appState)
                co_return;
            if (project->projectURL() != created) {
                if (log)
                    log->log(QStringLiteral("INFO"), QStringLiteral("project"),
                             QStringLiteral("Signed in after another show was opened; the new show stays on this "
                                            "computer"));
                co_return;
            }
        }
        // Comes before the code is read and the project saved, so that both see the show with
        // cloud notes enabled. Without a code the client is left alone, but the project is still
        // saved.
        project->enableCloudLiveNotes();
        const std::optional<QString> code = project->liveNotesCloudCode();
        if (code) {
            cloud->activateSessionCode(code);
            cloud->setEnabled(true);
        }
        project->saveProjectInBackground(*appState);
        const std::optional<QByteArray> logo = project->showLogoData();
        // The upload needs both a logo and a code that is not empty. Both are locals of the
        // coroutine and so stay alive while the upload is awaited.
        if (logo && code && !code->isEmpty())
            co_await cloud->uploadLogo(*code, *logo);
    });
}

QString cameraSummary(AppManagers& managers, const CameraChoiceHold* choice)
{
    // NDI is decided first: in that mode neither a held nor a selected camera is named, and
    // without a source the text ends in "none chosen".
    if (managers.appState().videoSourceMode() == VideoSourceMode::ndi) {
        const std::optional<QString> source = managers.ndiManager().selectedSourceName();
        return QStringLiteral("NDI \u00b7 ") + (source ? *source : QStringLiteral("none chosen"));
    }
    // A camera chosen during the take is the show's camera.
    if (choice && choice->held()) {
        // The hold keeps only an id, so the name is looked up among the cameras present. If that
        // camera has been unplugged, the neutral word is returned instead of the selected camera's
        // name, which would announce the wrong device.
        for (const CaptureDeviceRef& device : managers.cameraManager().availableCameras())
            if (device->uniqueID() == *choice->held())
                return device->localizedName();
        return QStringLiteral("Camera");
    }
    const CaptureDeviceRef& camera = managers.cameraManager().selectedCamera();
    return camera ? camera->localizedName() : QStringLiteral("Camera");
}

}  // namespace

void registerNewShowWindow(WindowRegistry& registry, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // Weak, because the registry keeps these callbacks itself and they may run while it is going
    // away.
    QPointer<WindowRegistry> target(&registry);
    // Outlives each wizard: a camera chosen during a take applies when the
    // take ends, whether or not the wizard is still open.
    const QPointer<CameraChoiceHold> cameraChoice(new CameraChoiceHold(
        managers.appState(), NewShowView::cameraChoiceOf(managers.cameraManager()), &managers.appState()));
    registry.registerWindow(kNewShowWindow, [shared, target, cameraChoice]() -> QWidget* {
        return new FreshEachOpen([shared, target, cameraChoice](QWidget* parent) -> QWidget* {
            NewShowView::Services services;
            services.project = &shared->projectManager();
            services.appState = &shared->appState();
            services.audio = &shared->audioSetup();
            services.osc = &shared->oscManager();
            services.midi = &shared->midiInput();
            services.qlab = &shared->qlab();
            services.pixera = &shared->pixera();
            services.disguise = &shared->disguise();
            services.timecode = &shared->networkTimecode();
            services.camera = &shared->cameraManager();
            // Read once per wizard, whereas the summary callback below reads the weak pointer at
            // each call. The hold is a child of the application state and ends with it.
            services.cameraChoice = cameraChoice.data();
            services.ndi = &shared->ndiManager();
            services.account = &shared->accountManager();
            services.track = [](const QString& event, const QVariantMap& properties) {
                Analytics::shared().track(event, properties);
            };
            services.applyLinkChoices = [shared](const NewShowState& state) {
                applyNewShowLinkChoices(*shared, state);
            };
            services.createCloudShow = [shared] { startCloudShow(*shared); };
            services.cameraSummary = [shared, cameraChoice] { return cameraSummary(*shared, cameraChoice.data()); };
            services.dismiss = [target] {
                if (target)
                    target->close(kNewShowWindow);
            };
            // Opened from the launcher's menus the launcher is still up: it
            // closes with the wizard, so the new show's main window comes up.
            services.openCreated = [target] {
                if (!target)
                    return;
                target->close(QStringLiteral("welcome"));
                target->close(kNewShowWindow);
            };
            // Asked at the moment of creation: during a take it posts the notice and answers
            // false, so the refusal is already explained to the user when the wizard gets it.
            services.mayCreate = [shared] {
                if (!shared->appState().isRecording())
                    return true;
                AppNotice notice;
                notice.title = QStringLiteral("Recording in Progress");
                notice.message = QStringLiteral(
                    "Create the new show after the take has stopped: the take belongs to the open project.");
                notice.style = AppNotice::Style::card;
                notice.isWarning = true;
                shared->alerts().post(notice);
                return false;
            };
            // Each call makes a new probe that the wizard owns; the defaults are only borrowed
            // from the managers.
            services.makeProbe = [shared] {
                WizardMediaProbe::Options options;
                options.audioSystem = shared->audioSystem();
                options.defaults = &shared->defaults();
                return std::make_unique<WizardMediaProbe>(options);
            };
            services.chooseLogo = [](QWidget* parent, std::function<void(std::optional<QByteArray>)> done) {
                chooseLogoFile(parent, showImageExtensions(),
                               std::move(done));
            };
            // The services are moved into the view, so every field must be set above this line.
            return new NewShowView(std::move(services), parent);
        });
    });
}

}  // namespace corvallet
