// The cloud live-notes client's wiring: its full configuration (tick and
// change subscriptions), the open project's cloud switches and code, the
// signed-in account, the playback polling and the offline push at quit.
#include "app/AppDelegate.h"

#include "account/AccountManager.h"
#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"

#include "foundation/Tasks.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace corvallet {

void AppDelegate::wireCloudNotes()
{
    NotesCloudClient& cloud = m_managers.notesCloudClient();
    AppState& state = m_managers.appState();
    ProjectManager& project = m_managers.projectManager();
    cloud.configure(&state, &m_managers.cueManager(), &project);

    const QPointer<AccountManager> account(&m_managers.accountManager());
    cloud.accountToken = [account]() -> std::optional<QString> {
        return account ? account->accessToken() : std::nullopt;
    };
    if (!cloud.accountNames)
        cloud.accountNames = [account]() -> std::pair<std::optional<QString>, std::optional<QString>> {
            if (!account)
                return {};
            return {account->userName(), account->userEmail()};
        };
    // The PINs belong to the stage display and live notes servers, which keep
    // them in the secret store; the payload reads them from there.
    cloud.setPinProviders(
        [] { return SecretStore::shared().read(QStringLiteral("corvallet.live.pin")).value_or(QString()); },
        [] { return SecretStore::shared().read(QStringLiteral("corvallet.notes.pin")).value_or(QString()); });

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
    m_subscriptions.add(QObject::connect(&project, &ProjectManager::liveNotesCloudEnabledChanged, &cloud, followEnabled));
    m_subscriptions.add(
        QObject::connect(&project, &ProjectManager::liveNotesCloudSnapshotsChanged, &cloud, followSnapshots));
    m_subscriptions.add(QObject::connect(&project, &ProjectManager::liveNotesCloudCodeChanged, &cloud, followCode));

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
    m_subscriptions.add(QObject::connect(&project, &ProjectManager::chatEnabledChanged, recreate, chatChanged));
    m_subscriptions.add(QObject::connect(&project, &ProjectManager::chatStoreEnabledChanged, recreate, chatChanged));
    m_subscriptions.add(QObject::connect(&project, &ProjectManager::liveNotesCloudPasswordChanged, recreate,
                                         [recreate, requireEnabled] {
                                             // A password change registers even while the cloud is off.
                                             *requireEnabled = false;
                                             recreate->start();
                                         }));

    // Playback polling runs while a recording is reviewed and none is made.
    const QPointer<AppState> stateRef(&state);
    auto followPlayback = [client, stateRef] {
        if (client && stateRef)
            client->setPlaybackPolling(stateRef->modeState() == AppMode::playback && !stateRef->isRecording());
    };
    followPlayback();
    m_subscriptions.add(QObject::connect(&state, &AppState::modeStateChanged, &cloud, followPlayback));
    m_subscriptions.add(QObject::connect(&state, &AppState::isRecordingChanged, &cloud, followPlayback));
}

void AppDelegate::cloudNotesAtQuit()
{
    NotesCloudClient& cloud = m_managers.notesCloudClient();
    cloud.pushOfflineOnQuit();
    cloud.leave();
}

}  // namespace corvallet
