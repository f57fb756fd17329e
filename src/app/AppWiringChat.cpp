// The show chat's links: the open project's chat switches mirrored into the
// chat, the take stamp of messages stored with a recording, the operator's
// name from the account, and the taskbar alert when a message is addressed to
// the operator while another application is in front. The crew pages reach
// the chat through the live notes server (AppWiringNotesServer.cpp).

#include "app/AppDelegate.h"

#include "account/AccountManager.h"
#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "project/ProjectManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace corvallet {

void AppDelegate::wireChat()
{
    ChatManager& chat = m_managers.chatManager();
    QPointer<ChatManager> weakChat(&chat);
    QPointer<ProjectManager> project(&m_managers.projectManager());
    QPointer<AppState> state(&m_managers.appState());
    QPointer<AccountManager> account(&m_managers.accountManager());

    const auto mirrorSwitches = [weakChat, project] {
        if (!weakChat || !project)
            return;
        weakChat->setChatEnabled(project->chatEnabled());
        weakChat->setStoreEnabled(project->chatStoreEnabled());
    };
    mirrorSwitches();
    QObject::connect(project.data(), &ProjectManager::chatEnabledChanged, &chat, mirrorSwitches);
    QObject::connect(project.data(), &ProjectManager::chatStoreEnabledChanged, &chat, mirrorSwitches);

    chat.localAuthorName = [account]() -> QString {
        if (account && account->userName() && !account->userName()->trimmed().isEmpty())
            return *account->userName();
        return QStringLiteral("Mac");
    };
    chat.recordingStamp = [state]() -> std::optional<ChatManager::RecordingStamp> {
        if (!state || !state->isRecording() || !state->recordingStartedAt())
            return std::nullopt;
        const double start = double(state->recordingStartedAt()->toMSecsSinceEpoch()) / 1000.0;
        return ChatManager::RecordingStamp{ChatManager::recordingIdText(start), state->recordingTimestamp};
    };
    chat.isApplicationActive = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    chat.requestAttention = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == QStringLiteral("mainWindow"))
                QApplication::alert(window);
    };
}

}  // namespace corvallet
