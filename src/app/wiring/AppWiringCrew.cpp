// The crew monitor's links: the account's token on the crew client's cloud
// requests, the chat's peer mesh counted by the session's
// transport choice, its stage messages shown by the session while the host
// is stale, the session's realtime channel nudging the chat, notes that
// peers relay over the mesh, and the "show-monitor" window with its menu item.

#include "app/wiring/AppWiringCrew.h"

#include "account/AccountManager.h"
#include "shared-client/CloudAuth.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "app/menus/AppCommands.h"
#include "notesserver/NotesPinGuard.h"
#include "notesserver/NotesServer.h"
#include "shared-client/ChatStore.h"
#include "shared-client/KitLog.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/net/BonjourBrowser.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/notes/NoteSubmission.h"
#include "shared-client/session/SessionStore.h"
#include "ui/crew/MonitorWindowView.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QHash>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <deque>
#include <iterator>

namespace corvallet {

namespace {

// The PIN (or cloud password) the chat's show was joined with: empty when
// it has none; nothing when the chat has joined no show.
std::optional<QString> joinedSecret(const QPointer<CorvalletKit::ChatStore>& chat)
{
    const std::optional<CorvalletKit::ServerEndpoint>& endpoint =
        chat ? chat->endpoint() : std::optional<CorvalletKit::ServerEndpoint>();
    if (!endpoint)
        return std::nullopt;
    if (const CorvalletKit::ServerEndpoint::Lan* lan = endpoint->asLan())
        return lan->pin.value_or(QString());
    if (const CorvalletKit::ServerEndpoint::Cloud* cloud = endpoint->asCloud())
        return cloud->password.value_or(QString());
    return QString();
}

// What a station answers a note relayed to it that it does not send on (its
// own station keeps it and sends it again).
constexpr int kRelayRefused = 429;

// Tells the station that relayed note `clientId` how the host stands with
// it: held (202) or kept (200), or that this station does not send it on
// (kRelayRefused), over the mesh the way the note came (its router passes an
// answer only back to the peer it had the note from).
void answerRelayedNote(const QString& clientId, int status)
{
    if (clientId.isEmpty() || (status != 200 && status != 202 && status != kRelayRefused)
        || !CorvalletKit::PeerNoteRelay::send())
        return;
    CorvalletKit::PeerNoteRelay::send()({{QStringLiteral("id"), QStringLiteral("answer-%1-%2").arg(clientId).arg(status)},
                                         {QStringLiteral("answerTo"), clientId},
                                         {QStringLiteral("status"), status}});
}

// The notes this station took into its queue for the peers that relayed
// them, and what the host last answered of each (0: nothing yet): each
// answered back once held and once kept, as the host answers the queue's
// sends. At most kMost wait in the queue, and at most kMostPerPeer of one
// peer's (its further notes are refused; its own station keeps them and
// sends them again). When kMost wait, a peer holding fewer than the peer
// holding the most takes the place of that one's newest: a peer that floods
// the station gives back its own notes, never another's, and never this
// station's own, which are not counted here. A note given back or refused is
// answered so to the station that relayed it. The queue keeps whose each
// relayed note is, so those a run before left waiting are counted too.
struct RelayedForPeers {
    static constexpr qsizetype kMost = 4096;
    static constexpr qsizetype kMostPerPeer = kMostRelayedNotesWaitingPerPeer;
    struct Relayed {
        QString peer;
        int last = 0;
    };
    QHash<QString, Relayed> answered;
    std::deque<QString> order;
    QHash<QString, qsizetype> perPeer;
    bool givingBack = false;

    // Whether the note is to be queued: not when it waits here already (one
    // relayed before, or this station's own come back over the mesh), nor
    // when its peer has its share waiting or no room is made for it (it is
    // answered refused then). A note with no id is given one here, and
    // counted in its peer's share as any.
    bool take(CorvalletKit::NoteSubmission& note, const QString& peer, CorvalletKit::NoteQueue& queue)
    {
        if (note.clientId.isEmpty())
            note.clientId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (answered.contains(note.clientId) || queue.isWaiting(note.clientId))
            return false;
        if (perPeer.value(peer) >= kMostPerPeer
            || (qsizetype(order.size()) >= kMost && !giveBackNewestOfLargestShare(peer, queue))) {
            answerRelayedNote(note.clientId, kRelayRefused);
            return false;
        }
        answered.insert(note.clientId, {peer, 0});
        order.push_back(note.clientId);
        ++perPeer[peer];
        return true;
    }
    // Makes room for one note of `peer`'s: the peer holding the most, when
    // it holds more than `peer` would, gives back its newest note if the
    // queue lets it go.
    bool giveBackNewestOfLargestShare(const QString& peer, CorvalletKit::NoteQueue& queue)
    {
        QString largest;
        qsizetype most = 0;
        for (auto it = perPeer.cbegin(); it != perPeer.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                largest = it.key();
            }
        }
        if (most <= perPeer.value(peer) + 1)
            return false;
        const auto newest = std::find_if(order.rbegin(), order.rend(),
                                         [&](const QString& id) { return answered.value(id).peer == largest; });
        if (newest == order.rend())
            return false;
        // The queue's change is told here, not as a note the host kept. One
        // a running flush has reached (every older one too) is not given.
        givingBack = true;
        const bool given = queue.giveBack(*newest);
        givingBack = false;
        if (!given)
            return false;
        const QString clientId = *newest;
        order.erase(forget(std::next(newest).base()));
        answerRelayedNote(clientId, kRelayRefused);
        return true;
    }
    // The notes relayed for peers that a run before this one left waiting in
    // the queue (which keeps whose each is): counted in their peers' shares,
    // ahead of any taken since.
    void adopt(const CorvalletKit::NoteQueue& queue)
    {
        const QList<CorvalletKit::NoteSubmission>& pending = queue.pending();
        for (auto note = pending.crbegin(); note != pending.crend(); ++note) {
            const auto peer = queue.relayedFor().constFind(note->clientId);
            if (peer == queue.relayedFor().cend() || answered.contains(note->clientId))
                continue;
            answered.insert(note->clientId, {*peer, 0});
            order.push_front(note->clientId);
            ++perPeer[*peer];
        }
    }
    // Drops the note at `it` from the lists but `order`; gives `it`.
    std::deque<QString>::iterator forget(std::deque<QString>::iterator it)
    {
        const QString peer = answered.take(*it).peer;
        if (--perPeer[peer] <= 0)
            perPeer.remove(peer);
        return it;
    }
    // After a change of the queue: a note of a peer's the host now holds is
    // answered held; one no longer waiting and not set aside, kept (the
    // queue lets a note go only once the host kept it).
    void tell(const CorvalletKit::NoteQueue& queue)
    {
        if (answered.isEmpty() || givingBack)
            return;
        QSet<QString> waiting;
        for (const CorvalletKit::NoteSubmission& note : queue.pending())
            waiting.insert(note.clientId);
        QSet<QString> setAside;
        for (const CorvalletKit::NoteSubmission& note : queue.setAside())
            setAside.insert(note.clientId);
        // One pass: the notes still waiting are moved up in their order,
        // the rest cut off at the end (never erased one by one from the
        // middle).
        auto kept = order.begin();
        for (auto it = order.begin(); it != order.end(); ++it) {
            int& last = answered[*it].last;
            if (waiting.contains(*it)) {
                if (queue.isHeld(*it) && last == 0) {
                    last = 202;
                    answerRelayedNote(*it, 202);
                }
                if (kept != it)
                    *kept = std::move(*it);
                ++kept;
                continue;
            }
            if (!setAside.contains(*it))
                answerRelayedNote(*it, 200);
            forget(it);
        }
        order.erase(kept, order.end());
    }
};

}  // namespace

void wireCrew(AppManagers& managers)
{
    CorvalletKit::SessionStore& session = managers.crewSession();
    CorvalletKit::ChatStore& chat = managers.crewChat();
    QPointer<CorvalletKit::SessionStore> weakSession(&session);
    QPointer<CorvalletKit::ChatStore> weakChat(&chat);
    QPointer<NotesServer> notes(&managers.notesServer());

    // Cloud requests of the crew client carry the signed-in account's token.
    QPointer<AccountManager> account(&managers.accountManager());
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
    // hosts the show, as a post from that peer (the PIN the peer's station
    // joined with, counted against that peer like any host's attempts);
    // otherwise a session that reaches a host queues it for delivery, only
    // when the peer gave the PIN this session joined with (its wrong
    // attempts counted the same way). No PIN set: any peer's note is taken,
    // as any page's is.
    // A peer whose PIN was right holds a session (the PIN it was right
    // with): its later notes never meet the guard, as a device's would not.
    // The guard is the one of this computer's own notes server: the pages,
    // the mesh and relayed notes share one budget of guesses in a process.
    auto relaySessions = std::make_shared<QHash<QString, QString>>();
    // A peer station on the chat's mesh is heard once it proved the PIN (or
    // password) this station joined its show with, its tries counted by the
    // same guard as its relayed notes.
    chat.checkPeerPin = [weakChat, notes](const QString& peer, CorvalletKit::PeerChatMesh::PinTry tried) {
        if (!notes)
            return false;
        const std::optional<QString> secret = joinedSecret(weakChat);
        if (!secret)
            return false;
        if (secret->isEmpty())
            return true;
        return notes->peerPinTry(peer, tried);
    };
    // Its guard's share of the show's budget lent to and borrowed from the
    // stations it links, as the show chat's stations do.
    chat.pinShare = [weakChat, notes](const QString& peer, CorvalletKit::PeerChatMesh::PinShare what, int quanta) {
        const std::optional<QString> secret = notes ? joinedSecret(weakChat) : std::nullopt;
        // No secret: no tries are counted, none lent.
        if (!secret || secret->isEmpty())
            return 0;
        return notes->peerPinShare(peer, what, quanta);
    };
    auto relayedForPeers = std::make_shared<RelayedForPeers>();
    CorvalletKit::PeerNoteRelay::onNote() = [notes, weakSession, relaySessions, relayedForPeers](const QVariantMap& relayed,
                                                                                                  const QString& peerHost) {
        QJsonObject object = QJsonObject::fromVariantMap(relayed);
        // The host's answer to a note this station relayed: its queue shows
        // it held or kept (the note waits there until the host answers it).
        if (const QJsonValue answered = object.value(QStringLiteral("answerTo")); answered.isString()) {
            const int status = object.value(QStringLiteral("status")).toInt();
            if (status == kRelayRefused) {
                CorvalletKit::KitLog::info(
                    QStringLiteral("notes"),
                    QStringLiteral("A station did not take note %1 to pass on; it waits here for the host and is "
                                   "handed to the stations again later.")
                        .arg(answered.toString()));
                if (weakSession)
                    weakSession->relayRefused(answered.toString());
                return;
            }
            if (weakSession && (status == 200 || status == 202))
                weakSession->queue().relayAnswered(answered.toString(), status == 200);
            return;
        }
        if (notes && notes->isListening()) {
            // Answered over the mesh to the station that relayed it: held,
            // then kept once it is (a station's own send still removes it).
            const QJsonValue id = object.value(QStringLiteral("clientId"));
            const auto answer = [clientId = id.isString() ? id.toString() : QString()](int status) {
                answerRelayedNote(clientId, status);
            };
            answer(notes->takeRelayedNote(object, peerHost, answer));
            return;
        }
        if (!weakSession || weakSession->status() != CorvalletKit::ConnectionStatus::connected)
            return;
        const CorvalletKit::ServerEndpoint::Lan* lan =
            weakSession->endpoint() ? weakSession->endpoint()->asLan() : nullptr;
        if (lan && lan->pin && !lan->pin->isEmpty()) {
            const QJsonValue value = object.value(QStringLiteral("pin"));
            const QString offered = value.isString() ? value.toString() : QString();
            const auto session = relaySessions->constFind(peerHost);
            if (session != relaySessions->cend() && NotesPinGuard::sameText(*session, *lan->pin)) {
                // In session: a slip is refused without counting.
                if (!NotesPinGuard::sameText(offered, *lan->pin))
                    return;
            } else {
                // Only a PIN offered is an attempt, its try taken before it is checked.
                using PinTry = CorvalletKit::PeerChatMesh::PinTry;
                if (offered.isEmpty() || !notes || !notes->peerPinTry(peerHost, PinTry::reserve))
                    return;
                if (!NotesPinGuard::sameText(offered, *lan->pin)) {
                    notes->peerPinTry(peerHost, PinTry::wrong);
                    return;
                }
                notes->peerPinTry(peerHost, PinTry::right);
                if (relaySessions->size() >= NotesServer::maxRelayPeerSessions)
                    relaySessions->erase(relaySessions->begin());
                relaySessions->insert(peerHost, *lan->pin);
            }
        }
        object.remove(QStringLiteral("pin"));
        corvallet::Expected<CorvalletKit::NoteSubmission> note = CorvalletKit::NoteSubmission::fromJson(object);
        if (!note)
            return;
        // Answered back held, then kept, as the host answers this station.
        if (relayedForPeers->take(*note, peerHost, weakSession->queue()))
            weakSession->relayNote(*note, peerHost);
    };
    CorvalletKit::NoteQueue* queue = &session.queue();
    const auto adopt = [relayedForPeers, queue] { relayedForPeers->adopt(*queue); };
    if (queue->isLoaded())
        adopt();
    QObject::connect(queue, &CorvalletKit::NoteQueue::loaded, queue, adopt);
    const auto tell = [relayedForPeers, queue] { relayedForPeers->tell(*queue); };
    QObject::connect(queue, &CorvalletKit::NoteQueue::heldCountChanged, queue, tell);
    QObject::connect(queue, &CorvalletKit::NoteQueue::countChanged, queue, tell);
}

void hookCrewMonitor(AppManagers& managers, AppCommands* commands, WindowRegistry& registry, QObject* context,
                     CrewJoinRequests joins)
{
    QPointer<QObject> self(context);
    AppManagers* app = &managers;
    std::function<std::optional<QString>()> takePendingCode = joins.takePendingCode;
    registry.registerWindow(MonitorWindowView::windowID(), [self, app, takePendingCode]() -> QWidget* {
        if (!self)
            return nullptr;
        MonitorWindowView::Parts parts;
        parts.session = &app->crewSession();
        parts.chat = &app->crewChat();
        parts.defaults = &app->defaults();
        // Hosts on this network over DNS-SD, unless the setting turns discovery off.
        if (app->defaults().boolValue(QStringLiteral("crew.discovery")).value_or(true))
            parts.makeBrowser = [] { return std::make_unique<CorvalletKit::BonjourBrowser>(); };
        // This computer's own Live Notes server, joined as "This computer".
        QPointer<NotesServer> notes(&app->notesServer());
        parts.localHost.listening = [notes] { return notes && notes->isListening(); };
        parts.localHost.port = [notes] { return notes ? notes->boundPort() : quint16(0); };
        parts.localHost.pin = [notes] { return notes ? notes->pin() : QString(); };
        parts.localHost.observe = [notes](QObject* context, std::function<void()> changed) {
            if (!notes)
                return;
            QObject::connect(notes.data(), &NotesServer::isListeningChanged, context, changed);
            QObject::connect(notes.data(), &NotesServer::portChanged, context, changed);
            QObject::connect(notes.data(), &NotesServer::pinChanged, context, changed);
        };
        QPointer<AccountManager> account(&app->accountManager());
        parts.account.accessToken = [account] { return account ? account->accessToken() : std::nullopt; };
        parts.account.signingIn = [account] { return account && account->isSigningIn(); };
        parts.account.signIn = [account]() -> QCoro::Task<void> {
            if (account)
                co_await account->signIn();
        };
        parts.account.observe = [account](QObject* context, std::function<void()> changed) {
            if (!account)
                return;
            QObject::connect(account.data(), &AccountManager::isSignedInChanged, context, changed);
            QObject::connect(account.data(), &AccountManager::isSigningInChanged, context, changed);
        };
        parts.takePendingShowCode = takePendingCode;
        return new MonitorWindowView(parts);
    });
    // A join link opens the monitor, whose join screen takes the waiting code.
    if (joins.observe) {
        QPointer<WindowRegistry> monitorWindows(&registry);
        joins.observe(context, [monitorWindows] {
            if (!monitorWindows)
                return;
            monitorWindows->open(MonitorWindowView::windowID());
            if (auto* window = qobject_cast<MonitorWindowView*>(monitorWindows->window(MonitorWindowView::windowID())))
                window->joinPendingShowCode();
        });
    }
    AppMenuBar* menus = commands ? commands->menuBar() : nullptr;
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
    QObject::connect(monitor, &QAction::triggered, context, [windows] {
        if (windows)
            windows->open(MonitorWindowView::windowID());
    });
}

}  // namespace corvallet
