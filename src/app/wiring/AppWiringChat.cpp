// The show chat's links: the open project's chat switches mirrored into the
// chat, the take stamp of messages stored with a recording, the operator's
// name from the account, the taskbar alert when a message is addressed to
// the operator while another application is in front, and the cloud path
// (the poll, new messages and the actions on them, and the realtime nudge).
// The crew pages reach the chat through the live notes server
// (AppWiringNotesServer.cpp).

#include "app/wiring/AppWiringChat.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/AppInfo.h"
#include "foundation/Tasks.h"
#include "shared-client/RealtimeHub.h"
#include "project/ProjectManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace corvallet {

void wireChat(AppManagers& managers)
{
    ChatManager& chat = managers.chatManager();
    QPointer<ChatManager> weakChat(&chat);
    QPointer<ProjectManager> project(&managers.projectManager());
    QPointer<AppState> state(&managers.appState());
    QPointer<AccountManager> account(&managers.accountManager());

    const auto mirrorSwitches = [weakChat, project] {
        if (!weakChat || !project)
            return;
        weakChat->setChatEnabled(project->chatEnabled());
        weakChat->setStoreEnabled(project->chatStoreEnabled());
    };
    mirrorSwitches();
    QObject::connect(project.data(), &ProjectManager::chatEnabledChanged, &chat, mirrorSwitches);
    QObject::connect(project.data(), &ProjectManager::chatStoreEnabledChanged, &chat, mirrorSwitches);

    chat.setLocalAuthorName([account]() -> QString {
        if (account && account->userName() && !account->userName()->trimmed().isEmpty())
            return *account->userName();
        return AppInfo::computerName();
    });
    chat.setRecordingStamp([state]() -> std::optional<ChatManager::RecordingStamp> {
        if (!state || !state->isRecording() || !state->recordingStartedAt())
            return std::nullopt;
        const double start = double(state->recordingStartedAt()->toMSecsSinceEpoch()) / 1000.0;
        return ChatManager::RecordingStamp{ChatManager::recordingIdText(start), state->recordingTimestamp};
    });
    chat.setAttentionRequest([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                             [] {
                                 for (QWidget* window : QApplication::topLevelWidgets())
                                     if (window->isVisible() && window->objectName() == QStringLiteral("mainWindow"))
                                         QApplication::alert(window);
                             });
    wireCloudChat(managers);
}

void wireCloudChat(AppManagers& managers)
{
    ChatManager& chat = managers.chatManager();
    NotesCloudClient& cloud = managers.notesCloudClient();
    const QPointer<NotesCloudClient> client(&cloud);
    const QPointer<ChatManager> weakChat(&chat);

    ChatManager::CloudLink link;
    link.active = [client] { return client && client->enabled(); };
    link.realtimeConnected = [client] { return client && client->realtimeHub().isConnected(); };
    link.fetch = [client, weakChat](const std::optional<QString>& cursor, ChatManager::CloudFetchDone done) {
        spawnOnMain([client, weakChat, cursor, done]() -> QCoro::Task<void> {
            std::optional<ChatManager::CloudBatch> batch;
            if (client)
                batch = co_await client->fetchChat(cursor);
            // The chat keeps a poll open until this answer: it always comes.
            if (weakChat)
                done(batch);
        });
    };
    link.send = [client](const ChatManager::Message& message) {
        spawnOnMain([client, message]() -> QCoro::Task<void> {
            // A failed post is seen again through the poll: the message stays here.
            if (client)
                co_await client->sendChatMessage(message);
        });
    };
    link.ack = [client](const QString& id, const QString& name) {
        if (client)
            client->postChatAction(QStringLiteral("ack"), {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    };
    link.pin = [client](const QString& id, bool pinned) {
        if (client)
            client->postChatAction(QStringLiteral("pin"), {{QStringLiteral("id"), id}, {QStringLiteral("pinned"), pinned}});
    };
    link.react = [client](const QString& id, const QString& emoji, const QString& name) {
        if (client)
            client->postChatAction(QStringLiteral("react"), {{QStringLiteral("id"), id},
                                                             {QStringLiteral("emoji"), emoji},
                                                             {QStringLiteral("name"), name}});
    };
    link.read = [client](const QString& name, double epoch) {
        if (client)
            client->postChatAction(QStringLiteral("read"), {{QStringLiteral("name"), name}, {QStringLiteral("epoch"), epoch}});
    };
    chat.setCloudLink(std::move(link));
    // A "chat" broadcast on the realtime channel only prompts a poll; its
    // payload is not read.
    cloud.realtimeHub().unsubscribe(&chat);
    cloud.realtimeHub().subscribe(QStringLiteral("chat"), &chat, [weakChat](const QJsonValue&) {
        if (weakChat)
            QMetaObject::invokeMethod(weakChat.data(), &ChatManager::pollCloud, Qt::QueuedConnection);
    });
    chat.startCloudPolling();
}

}  // namespace corvallet
