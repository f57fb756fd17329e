// The cloud live-notes client's wiring: its full configuration (tick and
// change subscriptions), the open project's cloud switches and code, the
// signed-in account, the playback polling and the offline push at quit.
#include "app/wiring/AppWiringCloudNotes.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/links/UsageEventLinks.h"
#include "model/AfterTakeInputs.h"
#include "project/ShowRunTimes.h"
#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/FrameCaptureSlot.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Tasks.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace corvallet {

namespace {

// A stage display command that came through the cloud.
void cloudNotesApplyOperatorMessage(CorvalletLiveServer& stage, const NotesCloudClient::OperatorMessage& message)
{
    if (message.action == QLatin1String("preset")) {
        if (message.preset)
            stage.applyPreset(*message.preset);
    } else if (message.action == QLatin1String("custom")) {
        const QString text = message.text.value_or(QString()).trimmed();
        if (text.isEmpty()) {
            stage.clearOperatorMessage();
            return;
        }
        static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        const QString color = message.color && colour.match(*message.color).hasMatch() ? *message.color : QString();
        std::optional<double> duration;
        if (message.duration && *message.duration > 0)
            duration = *message.duration;
        stage.showOperatorText(text, color, duration, message.flashes, std::nullopt);
    } else if (message.action == QLatin1String("clear")) {
        stage.clearOperatorMessage();
    } else if (message.action == QLatin1String("mask-on")) {
        stage.setOutputMasked(true);
    } else if (message.action == QLatin1String("mask-off")) {
        if (stage.outputMasked())
            stage.setOutputMasked(false);
    }
}

}  // namespace

void wireCloudNotes(AppManagers& managers, Subscriptions& subscriptions)
{
    NotesCloudClient& cloud = managers.notesCloudClient();
    AppState& state = managers.appState();
    ProjectManager& project = managers.projectManager();
    cloud.configure(&state, &managers.cueManager(), &project);

    const QPointer<AccountManager> account(&managers.accountManager());
    cloud.setAccountToken([account]() -> std::optional<QString> {
        return account ? account->accessToken() : std::nullopt;
    });
    if (!cloud.hasAccountNames())
        cloud.setAccountNames([account]() -> std::pair<std::optional<QString>, std::optional<QString>> {
            if (!account)
                return {};
            return {account->userName(), account->userEmail()};
        });
    // The PINs belong to the stage display and live notes servers: the payload
    // reads them through the servers, which hold them in memory (no store is
    // read on the main thread for a push).
    const QPointer<CorvalletLiveServer> stageServer(&managers.stageDisplay());
    const QPointer<NotesServer> notesServer(&managers.notesServer());
    cloud.setPinProviders([stageServer] { return stageServer ? stageServer->pin() : QString(); },
                          [notesServer] { return notesServer ? notesServer->pin() : QString(); });

    // The project's cloud switches and code, each starting with the current value.
    const QPointer<NotesCloudClient> client(&cloud);
    const QPointer<ProjectManager> projectRef(&project);
    auto followCode = [client, projectRef] {
        if (client && projectRef)
            client->activateSessionCode(projectRef->liveNotesCloudCode());
    };
    auto followEnabled = [client, projectRef] {
        if (client && projectRef)
            client->setEnabled(projectRef->liveNotesCloudEnabled());
    };
    auto followSnapshots = [client, projectRef] {
        if (client && projectRef)
            client->setCloudSnapshotsEnabled(projectRef->liveNotesCloudSnapshots());
    };
    followEnabled();
    followSnapshots();
    followCode();
    subscriptions.add(QObject::connect(&project, &ProjectManager::liveNotesCloudEnabledChanged, &cloud, followEnabled));
    subscriptions.add(
        QObject::connect(&project, &ProjectManager::liveNotesCloudSnapshotsChanged, &cloud, followSnapshots));
    subscriptions.add(QObject::connect(&project, &ProjectManager::liveNotesCloudCodeChanged, &cloud, followCode));

    // The session is registered again when the project's chat switches or its
    // cloud password change, each settled for a second; the service keeps the
    // newest values with the show.
    QTimer* recreate = cloud.findChild<QTimer*>(QStringLiteral("cloudSessionRecreate"));
    if (!recreate) {
        recreate = new QTimer(&cloud);
        recreate->setObjectName(QStringLiteral("cloudSessionRecreate"));
        recreate->setSingleShot(true);
        recreate->setInterval(1000);
    }
    recreate->disconnect();
    const QPointer<AppState> showState(&state);
    auto requireEnabled = std::make_shared<bool>(true);
    QObject::connect(recreate, &QTimer::timeout, &cloud, [client, projectRef, showState, requireEnabled] {
        if (!client || !projectRef || !projectRef->liveNotesCloudCode())
            return;
        if (*requireEnabled && !client->enabled())
            return;
        const QString code = *projectRef->liveNotesCloudCode();
        const QString show = showState ? showState->showName() : QString();
        spawnOnMain([client, code, show]() -> QCoro::Task<void> {
            if (client)
                co_await client->createSession(code, show);
        });
    });
    auto chatPair = std::make_shared<std::pair<bool, bool>>(project.chatEnabled(), project.chatStoreEnabled());
    auto chatChanged = [projectRef, recreate, chatPair, requireEnabled] {
        if (!projectRef)
            return;
        const std::pair<bool, bool> now{projectRef->chatEnabled(), projectRef->chatStoreEnabled()};
        if (now == *chatPair)
            return;
        *chatPair = now;
        *requireEnabled = true;
        recreate->start();
    };
    subscriptions.add(QObject::connect(&project, &ProjectManager::chatEnabledChanged, recreate, chatChanged));
    subscriptions.add(QObject::connect(&project, &ProjectManager::chatStoreEnabledChanged, recreate, chatChanged));
    subscriptions.add(QObject::connect(&project, &ProjectManager::liveNotesCloudPasswordChanged, recreate,
                                         [recreate, requireEnabled] {
                                             // A password change registers even while the cloud is off.
                                             *requireEnabled = false;
                                             recreate->start();
                                         }));

    // Playback polling runs while a recording is reviewed and none is made.
    const QPointer<AppState> stateRef(&state);
    auto followPlayback = [client, stateRef] {
        if (client && stateRef)
            client->setPlaybackPolling(
                UsageEventLinks::playbackPollWanted(stateRef->modeState(), stateRef->isRecording()));
    };
    followPlayback();
    subscriptions.add(QObject::connect(&state, &AppState::modeStateChanged, &cloud, followPlayback));
    subscriptions.add(QObject::connect(&state, &AppState::isRecordingChanged, &cloud, followPlayback));

    // Record commands from the cloud take the record button's road (a start
    // while recording and a stop while idle change nothing; a stop passes
    // the live screen's usual stop guards).
    subscriptions.add(QObject::connect(&cloud, &NotesCloudClient::cloudRecordControl, &state, [stateRef](bool start) {
        if (!stateRef)
            return;
        if (start && !stateRef->isRecording())
            stateRef->raiseRequest(RaisedRequest::record, __FILE__, __LINE__);
        else if (!start && stateRef->isRecording())
            // A remote stop: refused while a show is recorded (the show
            // session lock), as every other remote stop is.
            stateRef->submitStopRequest(StopReason::remote(QStringLiteral("Cloud")), QStringLiteral("cloud"), __FILE__,
                                        __LINE__);
    }));
    // Every change of the project's timecode sections reaches the director index.
    subscriptions.add(QObject::connect(&project, &ProjectManager::timecodeSectionsChanged, &cloud, [client] {
        if (client)
            client->publishDirectorSections();
    }));
    // A done state the user changed goes to the cloud.
    subscriptions.add(QObject::connect(&managers.cueManager(), &CueManager::noteCompletionChanged, &cloud,
                                       [client](const NoteEvent& note) {
                                           if (client)
                                               client->sendNoteCompletion(note.id, note.isDone, note.completedBy);
                                       }));
    // Every still captured for a note is offered to the cloud.
    subscriptions.add(QObject::connect(&managers.noteSnapshots(), &NoteSnapshotManager::snapshotCaptured, &cloud,
                                       [client](const QUuid& id, const QByteArray& jpeg) {
                                           if (client)
                                               client->uploadNoteSnapshot(id, jpeg);
                                       }));
    // A draft note started in the cloud gets the next picture the recorder
    // writes, asked under a key of its own: the note sheet's (the null key)
    // and the notes' stills stay asked beside it. Put out by other askers'
    // keys before a picture came, it is told so with no bytes (the drafts
    // ask again).
    const std::weak_ptr<FrameCaptureSlot> noteFrame = managers.recordingManager().captureNextNoteFrameHandle();
    cloud.setCameraFrameRequest([noteFrame](std::function<void(QByteArray)> completion) {
        static const QUuid cloudDraftKey = QUuid::fromString(QStringLiteral("{2e7c9a14-0b5d-4f63-8a1e-c94d6b3f0725}"));
        if (const std::shared_ptr<FrameCaptureSlot> slot = noteFrame.lock())
            slot->store(
                cloudDraftKey, [completion](const QByteArray& jpeg) { completion(jpeg); }, QString(),
                [completion] { completion(QByteArray()); });
    });
    const QPointer<CorvalletLiveServer> stage(&managers.stageDisplay());
    subscriptions.add(QObject::connect(&cloud, &NotesCloudClient::cloudOperatorMessage, stage,
                                       [stage](const NotesCloudClient::OperatorMessage& message) {
                                           if (stage)
                                               cloudNotesApplyOperatorMessage(*stage, message);
                                       }));
}

std::function<void(const AfterTakeInputs&, const ShowRunTimes&)> cloudTakePublisher(AppManagers& managers)
{
    const QPointer<NotesCloudClient> client(&managers.notesCloudClient());
    const QPointer<AppState> state(&managers.appState());
    const QPointer<CueManager> cues(&managers.cueManager());
    return [client, state, cues](const AfterTakeInputs& inputs, const ShowRunTimes& runTimes) {
        if (!client || !state)
            return;
        const QString session = state->sessionTypeLabel();
        client->publishRunTimes(runTimes, session, state->showName());
        const std::optional<QDateTime> started = state->recordingStartedAt();
        if (!started)
            return;
        // The session number with its take letters ("12B"); empty without one.
        const QString number = inputs.showNumber.startsWith(QLatin1Char('0')) ? QString() : inputs.showNumber;
        const double fps = state->detectedFps() && *state->detectedFps() > 0 ? *state->detectedFps() : 25.0;
        client->publishDirectorIndex(session, number, cues && cues->isDropFrame(),
                                     double(QDateTime::currentMSecsSinceEpoch()) / 1000.0,
                                     double(started->toMSecsSinceEpoch()) / 1000.0, runTimes.totalSeconds.value_or(0),
                                     fps);
    };
}

void cloudNotesAtQuit(AppManagers& managers)
{
    NotesCloudClient& cloud = managers.notesCloudClient();
    cloud.pushOfflineOnQuit();
    cloud.leave();
}

}  // namespace corvallet
