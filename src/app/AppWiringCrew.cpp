// The crew monitor's links: the account's token on the crew client's cloud
// requests, the chat's peer mesh counted by the session's
// transport choice, its stage messages shown by the session while the host
// is stale, the session's realtime channel nudging the chat, notes that
// peers relay over the mesh, and the "show-monitor" window with its menu item.

#include "app/AppDelegate.h"

#include "account/AccountManager.h"
#include "shared-client/CloudAuth.h"
#include "app/AppManagers.h"
#include "app/AppMenuBar.h"
#include "app/AppCommands.h"
#include "foundation/Tasks.h"
#include "notesserver/NotesServer.h"
#include "shared-client/ChatStore.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/net/BonjourBrowser.h"
#include "shared-client/notes/LANNotesClient.h"
#include "shared-client/notes/NoteSubmission.h"
#include "shared-client/session/SessionStore.h"
#include "ui/crew/CrewMonitorWindow.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>

namespace corvallet {

void AppDelegate::wireCrew()
{
    CorvalletKit::SessionStore& session = m_managers.crewSession();
    CorvalletKit::ChatStore& chat = m_managers.crewChat();
    QPointer<CorvalletKit::SessionStore> weakSession(&session);
    QPointer<CorvalletKit::ChatStore> weakChat(&chat);
    QPointer<NotesServer> notes(&m_managers.notesServer());

    // Cloud requests of the crew client carry the signed-in account's token.
    QPointer<AccountManager> account(&m_managers.accountManager());
    CorvalletKit::CloudAuth::setTokenProvider([account]() -> std::optional<QString> {
        return account ? account->accessToken() : std::nullopt;
    });

    CorvalletKit::SessionStore::meshPeerCount() = [weakChat] { return weakChat ? weakChat->meshPeerCount() : 0; };
    chat.onStageMessage = [weakSession](const QVariantMap& message) {
        if (weakSession)
            weakSession->applyMeshStageMessage(message);
    };
    // One realtime channel per show: the session's also brings the chat's broadcasts.
    chat.attachRealtime(session.realtimeHub());

    // A note a peer relays: this computer's own notes server takes it when it
    // hosts the show (through its ordinary intake, which knows each note's
    // id); otherwise a session that reaches a host queues it for delivery.
    CorvalletKit::PeerNoteRelay::onNote() = [notes, weakSession](const QVariantMap& relayed) {
        const corvallet::Expected<CorvalletKit::NoteSubmission> note =
            CorvalletKit::NoteSubmission::fromJson(QJsonObject::fromVariantMap(relayed));
        if (!note)
            return;
        if (notes && notes->isListening() && notes->boundPort() != 0) {
            const QString pin = notes->pin();
            const auto client = CorvalletKit::LANNotesClient::from(CorvalletKit::ServerEndpoint::lan(
                QStringLiteral("127.0.0.1"), notes->boundPort(), pin.isEmpty() ? std::nullopt : std::optional<QString>(pin)));
            if (!client)
                return;
            spawnOnMain([client = *client, submission = *note]() -> QCoro::Task<void> {
                const corvallet::Expected<void> sent = co_await client.submit(submission);
                (void)sent;
            });
            return;
        }
        if (weakSession && weakSession->status() == CorvalletKit::ConnectionStatus::connected)
            weakSession->queue().enqueue(*note);
    };
}

void AppDelegate::hookCrewMonitor(WindowRegistry& registry)
{
    QPointer<AppDelegate> self(this);
    registry.registerWindow(CrewMonitorWindow::windowID(), [self]() -> QWidget* {
        if (!self)
            return nullptr;
        CrewMonitorWindow::Parts parts;
        parts.session = &self->m_managers.crewSession();
        parts.chat = &self->m_managers.crewChat();
        // Hosts on this network over DNS-SD, unless the setting turns discovery off.
        if (self->m_managers.defaults().boolValue(QStringLiteral("crew.discovery")).value_or(true))
            parts.makeBrowser = [] { return std::make_unique<CorvalletKit::BonjourBrowser>(); };
        return new CrewMonitorWindow(parts);
    });
    AppMenuBar* menus = m_commands ? m_commands->menuBar() : nullptr;
    QMenu* view = menus ? menus->menu(QStringLiteral("View")) : nullptr;
    if (!view)
        return;
    auto* monitor = new QAction(QStringLiteral("Corvallet Monitor"), view);
    monitor->setObjectName(QStringLiteral("crewMonitorAction"));
    // Beside the crew connection guide when the menu has it.
    QAction* before = nullptr;
    const QList<QAction*> actions = view->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() == QStringLiteral("Crew Connection Guide\u2026") && i + 1 < actions.size())
            before = actions[i + 1];
    }
    view->insertAction(before, monitor);
    QPointer<WindowRegistry> windows(&registry);
    QObject::connect(monitor, &QAction::triggered, this, [windows] {
        if (windows)
            windows->open(CrewMonitorWindow::windowID());
    });
}

}  // namespace corvallet
