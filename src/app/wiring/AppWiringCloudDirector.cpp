// The cloud director index in the running application: the recording open
// in playback becomes the cloud client's recording under review (its own
// show code from its sidecar, else the project's), so the playback poll
// pulls the cues, markers and show cuepoints other stations published; and
// the playback screen's marker edits publish the take's cuepoints.
#include "app/wiring/AppWiringCloudDirector.h"

#include "app/wiring/AppWiringCloudDirector.h"
#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"

#include <QPointer>

namespace corvallet {

std::function<void()> cloudDirectorPublishHook(NotesCloudClient& client)
{
    const QPointer<NotesCloudClient> cloud(&client);
    return [cloud] {
        if (!cloud)
            return;
        cloud->publishDirectorCuepoints();
        cloud->republishDirectorIndexForPlayback();
    };
}

void wireCloudDirector(AppManagers& managers, Subscriptions& subscriptions)
{
    NotesCloudClient& cloud = managers.notesCloudClient();
    const QPointer<NotesCloudClient> client(&cloud);
    const QPointer<AppState> state(&managers.appState());
    const QPointer<CueManager> cues(&managers.cueManager());
    // Follows every load of a recording and every mode change; outside
    // playback nothing is under review.
    auto follow = [client, state, cues] {
        if (!client || !state || !cues)
            return;
        const std::optional<QDateTime> start = cues->recordingDate();
        if (state->modeState() != AppMode::playback || !start) {
            client->setActivePlayback(std::nullopt, std::nullopt);
            return;
        }
        std::optional<QString> code;
        if (cues->sidecarMeta && cues->sidecarMeta->showCode && !cues->sidecarMeta->showCode->isEmpty())
            code = cues->sidecarMeta->showCode->toUpper();
        else if (client->enabled() && client->sessionCode() && !client->sessionCode()->isEmpty())
            code = client->sessionCode();
        if (code == client->activePlaybackCode() && start == client->activePlaybackRecordingDate())
            return;
        client->setActivePlayback(code, start);
    };
    follow();
    subscriptions.add(QObject::connect(&managers.appState(), &AppState::modeStateChanged, &cloud, follow));
    subscriptions.add(QObject::connect(&managers.cueManager(), &CueManager::cueLoadRevisionChanged, &cloud, follow));
    subscriptions.add(QObject::connect(&cloud, &NotesCloudClient::sessionCodeChanged, &cloud, follow));
}

}  // namespace corvallet
