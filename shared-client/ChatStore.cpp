/*
 * Keeps the chat of one endpoint in step with its server and lets messages be written while the
 * connection is down. A poll loop calls refresh, which fetches, merges the answer into the list,
 * sends what is still pending and reports how far this station has read. send shows a message at
 * once as pending; merge later puts the server's copy in its place. A LAN endpoint that keeps
 * failing can be exchanged for a cloud one. Since the store may be destroyed or configured anew
 * during an await, the coroutines copy the transport and check a QPointer before touching members
 * again.
 */
#include "ChatStore.h"

#include "CloudAuth.h"
#include "CloudChatClient.h"
#include "CloudService.h"
#include "DeptKeys.h"
#include "LANChatClient.h"
#include "NotesAPIError.h"
#include "RealtimeHub.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace CorvalletKit {

namespace {

// The wait begins when a refresh has ended, so polls start five seconds plus the length of the
// refresh apart.
constexpr std::chrono::seconds kPollInterval{5};

// White space at both ends, line breaks kept.
QString chatStoreTrimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Lets an empty role or department go out as absent rather than as an empty text.
std::optional<QString> chatStoreNonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

ChatStore::Environment ChatStore::Environment::system()
{
    Environment env;
    // A null transport is an accepted answer: refresh, send and the other requests return at once
    // without one.
    env.makeTransport = [](const ServerEndpoint& endpoint) -> std::shared_ptr<ChatAPI> {
        if (endpoint.isCloud()) {
            if (auto client = CloudChatClient::from(endpoint))
                return std::make_shared<CloudChatClient>(*client);
            return nullptr;
        }
        if (auto client = LANChatClient::from(endpoint))
            return std::make_shared<LANChatClient>(*client);
        return nullptr;
    };
    // This platform has no peer transport yet: the server carries the chat.
    env.makeMesh = [] { return std::shared_ptr<PeerChatMesh>(); };
    // Rounds up, so that a wait shorter than a millisecond does not become no wait at all; 1.2 ms
    // becomes 2 ms.
    env.sleep = [](corvallet::CancelToken token, std::chrono::nanoseconds duration) {
        return corvallet::sleepFor(std::move(token), std::chrono::ceil<std::chrono::milliseconds>(duration));
    };
    env.nowEpoch = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    env.cloudBaseURL = [] { return CloudService::baseURL(); };
    return env;
}

ChatStore::ChatStore(Environment environment, QObject* parent) : QObject(parent), m_env(std::move(environment)) {}

// The flag is lowered first because refreshes queued by attachRealtime look at it before they use
// the store.
ChatStore::~ChatStore()
{
    *m_alive = false;
    // A running poll loop holds only a weak reference; end it with the store.
    if (m_pollToken)
        m_pollToken->cancel();
    if (m_mesh)
        m_mesh->stop();
}

QString ChatStore::retryingText()
{
    return QStringLiteral("Sending when the connection returns\u2026");
}

QString ChatStore::reconnectingText()
{
    return QStringLiteral("Reconnecting \u2014 message will send shortly\u2026");
}

// Stays silent when the text is unchanged. Methods that change more than the error write
// m_lastError directly and emit once at their end.
void ChatStore::setLastError(std::optional<QString> text)
{
    if (m_lastError == text)
        return;
    m_lastError = std::move(text);
    emit changed();
}

// A changed endpoint stops polling and clears the messages, the error and the failure count, but
// does not start polling again; the caller does that with startPolling. The same endpoint with a
// working transport keeps its messages and only makes sure that polling runs.
void ChatStore::configure(const std::optional<ServerEndpoint>& endpoint)
{
    if (m_screenshotDemo)
        return;
    // After a failover m_endpoint holds the cloud endpoint, so passing the LAN endpoint again
    // counts as a change and returns the store to it.
    if (endpoint && m_endpoint && *endpoint == *m_endpoint && m_api) {
        startPolling();
        return;
    }
    stopPolling();
    m_endpoint = endpoint;
    m_api = endpoint ? m_env.makeTransport(*endpoint) : nullptr;
    m_messages.clear();
    m_chatEnabled = true;
    m_lastError.reset();
    m_consecutiveFailures = 0;
    m_failedOver = false;
    if (m_mesh) {
        m_mesh->stop();
        m_mesh.reset();
    }
    if (endpoint) {
        if (std::shared_ptr<PeerChatMesh> mesh = m_env.makeMesh ? m_env.makeMesh() : nullptr) {
            // The mesh is shared and its callbacks may be kept elsewhere, so they hold a QPointer
            // and do nothing once the store is gone.
            QPointer<ChatStore> self(this);
            mesh->onMessage = [self](const ChatMessage& message) {
                if (self)
                    self->merge({message});
            };
            mesh->onStageMessage = [self](const QVariantMap& message) {
                if (self && self->onStageMessage)
                    self->onStageMessage(message);
            };
            mesh->historyProvider = [self] {
                QList<ChatMessage> confirmed;
                if (!self)
                    return confirmed;
                // Pending messages are held back: only what has been confirmed is given to peers
                // as history.
                for (const ChatMessage& m : self->m_messages) {
                    if (!m.isPending)
                        confirmed.append(m);
                }
                return confirmed;
            };
            mesh->onNote = [](const QVariantMap& note, const QString& peerHost) {
                if (PeerNoteRelay::onNote())
                    PeerNoteRelay::onNote()(note, peerHost);
            };
            // The show's chat is its crew's: a peer is heard once it proved
            // the PIN (a LAN show's PIN, a cloud show's password) this
            // station joined with.
            std::optional<QString> secret;
            if (const ServerEndpoint::Lan* lan = endpoint->asLan())
                secret = lan->pin;
            else if (const ServerEndpoint::Cloud* cloud = endpoint->asCloud())
                secret = cloud->password;
            const QString pin = secret.value_or(QString());
            mesh->showPin = [pin] { return std::optional<QString>(pin); };
            // Without a store or a handler the answer is false, so no peer passes just because
            // nobody was there to check. pinShare below likewise falls back to 0.
            mesh->checkPeerPin = [self](const QString& peer, PeerChatMesh::PinTry tried) {
                if (!self)
                    return false;
                return self->checkPeerPin ? self->checkPeerPin(peer, tried) : false;
            };
            mesh->pinShare = [self](const QString& peer, PeerChatMesh::PinShare what, int quanta) {
                return self && self->pinShare ? self->pinShare(peer, what, quanta) : 0;
            };
            // The relay's function is reached through a static call and can outlast this store. A
            // strong reference in it would keep a mesh alive that the store has already let go.
            std::weak_ptr<PeerChatMesh> weakMesh = mesh;
            PeerNoteRelay::send() = [weakMesh](const QVariantMap& note) {
                if (auto m = weakMesh.lock())
                    m->sendNote(note);
            };
            // Started only after all callbacks are set, so that nothing a peer sends early finds
            // them empty.
            mesh->start(meshDisplayName);
            m_mesh = std::move(mesh);
        }
    }
    emit changed();
}

// m_pollToken doubles as the mark that a loop is running, so a second call starts no second loop.
// It is set before pollLoop is called because the coroutine runs at once up to its first
// suspension, and code reached from there must see polling as started.
void ChatStore::startPolling()
{
    if (m_screenshotDemo || m_pollToken)
        return;
    corvallet::CancelToken token;
    m_pollToken = token;
    pollLoop(token);  // runs on until the token is cancelled
    emit changed();
}

void ChatStore::stopPolling()
{
    if (!m_pollToken)
        return;
    m_pollToken->cancel();
    m_pollToken.reset();
    emit changed();
}

QCoro::Task<void> ChatStore::pollLoop(corvallet::CancelToken token)
{
    QPointer<ChatStore> self(this);
    // Copied into the coroutine because m_env goes away with the store, while the loop may still
    // be waking from an await.
    const auto sleep = m_env.sleep;
    while (!token.isCancelled()) {
        if (self)
            co_await self->refresh();
        // The token may have been cancelled during the refresh; leaving here avoids one more wait.
        if (token.isCancelled())
            break;
        co_await sleep(token, kPollInterval);
    }
}

// Searches from the end and skips pending messages, whose times come from this station's clock
// rather than from the server's answer. With none confirmed, the fetch asks for the whole chat.
std::optional<ChatMessage> ChatStore::lastConfirmedMessage() const
{
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (!it->isPending)
            return *it;
    }
    return std::nullopt;
}

QCoro::Task<void> ChatStore::refresh()
{
    // Holds the transport for the whole request, since configure or a failover may replace m_api
    // meanwhile.
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api)
        co_return;
    QPointer<ChatStore> self(this);
    std::optional<ChatMessage> after = lastConfirmedMessage();
    const corvallet::Expected<ChatFetchResult> result = co_await api->fetch(std::move(after));
    if (!self)
        co_return;
    if (!result) {
        // The first pair of parentheses gets the handler, the second below runs it. The failed
        // fetch still counts as a failure afterwards, whatever the handler achieved.
        if (NotesAPIError::from(result.error()) == NotesAPIError::unauthorized() && CloudAuth::onUnauthorized()) {
            co_await CloudAuth::onUnauthorized()();
            if (!self)
                co_return;
        }
        ++m_consecutiveFailures;
        failOverIfNeeded();
        emit changed();
        co_return;
    }
    const ChatFetchResult& r = *result;
    m_chatEnabled = r.chatEnabled;
    // Must come before resendPending: a pending message the server already has is replaced here
    // and is then not sent again.
    merge(r.messages);
    m_reads = r.reads;
    m_pinnedMessage = r.pinned;
    m_typingNames = r.typing;
    // merge skips ids it already knows, so this pass brings later changes to stored messages, such
    // as a new ack or reaction. The time is tested again because a copy without a usable time must
    // not overwrite a good one.
    for (const ChatMessage& incoming : r.messages) {
        if (!ChatMessage::isMessageTime(incoming.createdAtEpoch))
            continue;
        for (ChatMessage& stored : m_messages) {
            if (stored.id == incoming.id) {
                stored = incoming;
                break;
            }
        }
    }
    m_lastError.reset();
    m_consecutiveFailures = 0;
    emit changed();
    // Waits for a fetch that worked, which shows that the server can be reached.
    co_await resendPending();
    if (!self)
        co_return;
    const std::optional<ChatMessage> newest = lastConfirmedMessage();
    if (newest && !meshDisplayName.isEmpty() && newest->createdAtEpoch > m_lastReportedRead) {
        // Raised before the await, so that another refresh running meanwhile does not report the
        // same message again.
        m_lastReportedRead = newest->createdAtEpoch;
        if (std::shared_ptr<ChatAPI> reader = m_api)
            (void)co_await reader->read(meshDisplayName, newest->createdAtEpoch);
    }
}

// Adds messages not yet known and swaps pending ones for their confirmed copies. Messages already
// confirmed are left untouched, even if the incoming copy differs; refresh takes care of those.
void ChatStore::merge(const QList<ChatMessage>& incoming)
{
    if (incoming.isEmpty())
        return;
    QSet<QString> known;
    // Pending ids are left out on purpose: if they counted as known, the server's copy would be
    // skipped and the message would stay pending.
    for (const ChatMessage& m : m_messages) {
        if (!m.isPending)
            known.insert(m.id);
    }
    bool appended = false;
    for (const ChatMessage& message : incoming) {
        // A message without a time it was written at (none, or one past any
        // date) is not kept: it could be neither shown nor put in order.
        if (known.contains(message.id) || !ChatMessage::isMessageTime(message.createdAtEpoch))
            continue;
        // Also catches an id that occurs twice in the same batch.
        known.insert(message.id);
        // The body is compared as well because the server's copy may carry another id. A pending
        // "Places" then still gives way to the incoming "Places" instead of standing beside it.
        auto pending = std::find_if(m_messages.begin(), m_messages.end(), [&](const ChatMessage& p) {
            return p.isPending && (p.id == message.id || p.body == message.body);
        });
        if (pending != m_messages.end()) {
            *pending = message;
            // A replaced message keeps its position and calls neither hook; if nothing else was
            // appended, the list is not sorted either.
            continue;
        }
        m_messages.append(message);
        appended = true;
        // The author's name is compared so that a station is not alerted by its own messages. The
        // hooks run before the sort below, while the new message is still last in the list.
        if (message.needsAck && message.authorName != meshDisplayName && onAckRequired)
            onAckRequired(message);
        if (message.isAlert && message.authorName != meshDisplayName && onAlert)
            onAlert(message);
    }
    if (appended) {
        // Stable, so messages with equal times keep the order in which they arrived.
        std::stable_sort(m_messages.begin(), m_messages.end(), [](const ChatMessage& a, const ChatMessage& b) {
            return a.createdAtEpoch < b.createdAtEpoch;
        });
    }
    emit changed();
}

// Sends waiting messages in list order and stops at the first failure. With A, B and C pending and
// B failing, A is noted as sent, C is not tried, and the next pass starts with B.
QCoro::Task<void> ChatStore::resendPending()
{
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api)
        co_return;
    QPointer<ChatStore> self(this);
    // A copy, because m_messages can change during each await and would invalidate the loop.
    const QList<ChatMessage> snapshot = m_messages;
    for (const ChatMessage& m : snapshot) {
        if (!self)
            co_return;
        // An id in m_sentPendingIds was accepted by the server but has not come back in a fetch
        // yet, so it is still pending and must not go out twice.
        if (!m.isPending || m_sentPendingIds.contains(m.id))
            continue;
        // Keeps the id the message was created with, by which merge can match the server's copy.
        ChatAPI::SendRequest request{m.id, m.body, m.authorName, chatStoreNonEmpty(m.authorRole),
                                     chatStoreNonEmpty(m.department), m.recordingId, m.videoT, m.needsAck, m.isAlert};
        const corvallet::Expected<void> sent = co_await api->send(std::move(request));
        if (!self || !sent)
            co_return;
        m_sentPendingIds.insert(m.id);
    }
}

// Moves a LAN chat to the cloud on the fourth failure in a row: counts 1 to 3 return here, 4 goes
// on. It needs a fallback code and a signed-in token, and happens once until configure resets
// m_failedOver.
void ChatStore::failOverIfNeeded()
{
    if (m_failedOver || m_consecutiveFailures <= 3 || !m_endpoint || m_endpoint->isCloud())
        return;
    if (!fallbackCloudCode || fallbackCloudCode->isEmpty())
        return;
    if (!CloudAuth::currentToken())
        return;
    const ServerEndpoint cloud = ServerEndpoint::cloud(*fallbackCloudCode);
    const std::optional<QUrl> base = cloud.baseURL(m_env.cloudBaseURL());
    // A code no address can be made of leaves the store as it was.
    if (!base)
        return;
    m_failedOver = true;
    // Unlike configure this keeps the messages and the poll loop. The next refresh picks up the
    // new m_api, and pending messages then go out through it.
    m_endpoint = cloud;
    m_api = std::make_shared<CloudChatClient>(*base);
    m_lastError.reset();
    emit changed();
}

QCoro::Task<void> ChatStore::send(QString body, QString authorName, QString authorRole,
                                  std::optional<QString> recordingId, std::optional<double> videoT, bool needsAck,
                                  bool isAlert)
{
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api)
        co_return;
    // Strips line breaks at the ends too, so a text of nothing but white space sends nothing. The
    // role below only loses its blanks.
    const QString text = body.trimmed();
    if (text.isEmpty())
        co_return;
    const QString role = chatStoreTrimBlanks(authorRole);
    ChatMessage m;
    m.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m.authorName = authorName;
    m.authorRole = role;
    m.department = DeptKeys::departmentKey(role);
    m.body = text;
    m.createdAtEpoch = m_env.nowEpoch();
    m.recordingId = recordingId;
    m.videoT = videoT;
    m.needsAck = needsAck;
    m.isAlert = isAlert;
    m.isPending = true;
    // Added before the request so that the message shows at once and survives a failure as
    // pending.
    m_messages.append(m);
    // Peers get a copy without the pending mark, which describes only this station's wait for the
    // server.
    if (m_mesh)
        m_mesh->sendMessage(m.confirmed());
    m_isSending = true;
    emit changed();

    QPointer<ChatStore> self(this);
    // Built before the await: GCC 12 mishandles aggregate temporaries inside
    // a co_await expression.
    ChatAPI::SendRequest request{m.id,   m.body,   m.authorName, chatStoreNonEmpty(role), chatStoreNonEmpty(m.department),
                                 recordingId, videoT, needsAck, isAlert};
    const corvallet::Expected<void> sent = co_await api->send(std::move(request));
    if (!self)
        co_return;
    if (sent) {
        // Must be noted before the refresh below, whose resendPending would otherwise send the
        // message a second time if the fetch did not return it.
        m_sentPendingIds.insert(m.id);
        m_lastError.reset();
        co_await refresh();
        if (!self)
            co_return;
    } else {
        const auto apiError = NotesAPIError::from(sent.error());
        // A 403 is taken to mean that the chat is closed: the message is removed instead of
        // waiting for a resend, and no failure is counted.
        if (apiError == NotesAPIError::http(403)) {
            m_messages.removeIf([&](const ChatMessage& x) { return x.id == m.id; });
            m_chatEnabled = false;
        } else if (apiError == NotesAPIError::unauthorized()) {
            // The message stays pending, and a later refresh that works sends it again. This
            // branch counts the failure but leaves the failover check to refresh.
            if (CloudAuth::onUnauthorized()) {
                co_await CloudAuth::onUnauthorized()();
                if (!self)
                    co_return;
            }
            m_lastError = reconnectingText();
            ++m_consecutiveFailures;
        } else {
            m_lastError = retryingText();
            ++m_consecutiveFailures;
            failOverIfNeeded();
        }
    }
    m_isSending = false;
    emit changed();
}

// Toggles this station's name under the emoji locally, then tells the server. An unknown message
// id changes nothing here, but the request still goes out.
QCoro::Task<void> ChatStore::react(QString messageId, QString emoji)
{
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api || meshDisplayName.isEmpty())
        co_return;
    const QString name = meshDisplayName;
    for (ChatMessage& m : m_messages) {
        if (m.id != messageId)
            continue;
        // This is a copy of the list, so each path has to write it back or remove the key.
        QStringList names = m.reactions.value(emoji);
        if (names.contains(name)) {
            names.removeOne(name);
            // The key goes with its last name, so no emoji is left behind with an empty list.
            if (names.isEmpty())
                m.reactions.remove(emoji);
            else
                m.reactions.insert(emoji, names);
        } else {
            names.append(name);
            m.reactions.insert(emoji, names);
        }
        emit changed();
        break;
    }
    (void)co_await api->react(messageId, emoji, name);
}

QCoro::Task<void> ChatStore::ack(QString messageId)
{
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api || meshDisplayName.isEmpty())
        co_return;
    const QString name = meshDisplayName;
    for (ChatMessage& m : m_messages) {
        if (m.id != messageId)
            continue;
        // Acknowledging twice adds the name once and signals once, though the request is sent each
        // time.
        if (!m.acks.contains(name)) {
            m.acks.append(name);
            emit changed();
        }
        break;
    }
    (void)co_await api->ack(messageId, name);
}

QCoro::Task<void> ChatStore::pin(ChatMessage message, bool pinned)
{
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api)
        co_return;
    // Shown before the server has answered. The refresh at the end then takes over the pin the
    // server reports, which also undoes this one if the request failed but the fetch works.
    m_pinnedMessage = pinned ? std::optional<ChatMessage>(message) : std::nullopt;
    emit changed();
    QPointer<ChatStore> self(this);
    (void)co_await api->pin(message.id, pinned);
    if (self)
        co_await self->refresh();
}

QCoro::Task<void> ChatStore::sendTyping()
{
    std::shared_ptr<ChatAPI> api = m_api;
    if (!api || meshDisplayName.isEmpty())
        co_return;
    (void)co_await api->typing(meshDisplayName);
}

// Counts marks up to half a second older than the message, leaving out its author. For a message
// at 100.4 a mark at 100 counts, since the limit is 99.9, while one at 99.8 does not.
int ChatStore::readCount(const ChatMessage& message) const
{
    int count = 0;
    for (const ChatReader& r : m_reads) {
        if (r.epoch >= message.createdAtEpoch - 0.5 && r.name != message.authorName)
            ++count;
    }
    return count;
}

void ChatStore::attachRealtime(RealtimeHub& hub)
{
    // Makes attaching again harmless: the old subscription goes first, so one event does not cause
    // two refreshes.
    hub.unsubscribe(this);
    QPointer<ChatStore> self(this);
    std::weak_ptr<bool> alive = m_alive;
    hub.subscribe(QStringLiteral("chat"), this, [self, alive](const QJsonValue&) {
        // A handler may be called off the main thread; the refresh runs there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive] {
                // Checked when the queued call runs, not when it was posted, since the store may
                // have been destroyed in between. The event's content is not used; it only prompts
                // a fetch.
                const auto stillAlive = alive.lock();
                if (stillAlive && *stillAlive && self)
                    self->refresh();
            },
            Qt::QueuedConnection);
    });
}

// Goes to peers only; without a mesh the message is dropped.
void ChatStore::sendStageMessage(const QVariantMap& message)
{
    if (m_mesh)
        m_mesh->sendStageMessage(message);
}

// Once the flag is set, configure and startPolling return at once, so neither replaces the demo
// content. Nothing here clears it again.
void ChatStore::loadScreenshotDemo(QList<ChatMessage> messages, std::optional<ChatMessage> pinned, QStringList typing)
{
    m_screenshotDemo = true;
    m_messages = std::move(messages);
    m_pinnedMessage = std::move(pinned);
    m_typingNames = std::move(typing);
    emit changed();
}

}  // namespace CorvalletKit
