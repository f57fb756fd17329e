/*
 * Joins and leaves a show and keeps the settings that let the station rejoin it. connect first
 * ends the running session through disconnect, then saves the endpoint, builds the transport and
 * starts the stream, roaming, realtime channel and presence. startStream polls a cloud host and
 * follows a LAN host's events, and stopStream undoes either. Work that may run late is guarded
 * twice: a weak copy of m_alive tells whether the store still exists, and m_generation whether the
 * session is still the one that started it.
 */
#include "SessionStore.h"

#include "shared-client/notes/CloudNotesClient.h"
#include "shared-client/notes/NotesAPIFactory.h"
#include "shared-client/net/SSEClient.h"

#include <foundation/MainThread.h>
#include <foundation/SerialQueue.h>
#include <foundation/Tasks.h>
#include <foundation/UserDefaults.h>
#include <platform/secrets/SecretStore.h>

#include <QDateTime>
#include <QJsonDocument>

namespace CorvalletKit {

QString connectionStatusText(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::disconnected:
        return QStringLiteral("disconnected");
    case ConnectionStatus::connecting:
        return QStringLiteral("connecting");
    case ConnectionStatus::connected:
        return QStringLiteral("connected");
    }
    return {};
}

std::optional<ConnectionStatus> connectionStatusFrom(const QString& text)
{
    // Searches through connectionStatusText, so both directions share one spelling. The match is
    // exact, including case.
    for (ConnectionStatus status : {ConnectionStatus::disconnected, ConnectionStatus::connecting, ConnectionStatus::connected})
        if (connectionStatusText(status) == text)
            return status;
    return std::nullopt;
}

// The store holds references to the given or shared services, so they must outlive it. m_clock is
// taken from m_scheduler, which therefore has to stay declared before it.
SessionStore::SessionStore(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_defaults(m_options.defaults ? *m_options.defaults : corvallet::UserDefaults::standard()),
      m_secrets(m_options.secrets ? *m_options.secrets : corvallet::SecretStore::shared()),
      m_scheduler(m_options.scheduler ? *m_options.scheduler : corvallet::mainThreadScheduler()),
      m_clock(m_scheduler.clock())
{
    if (!m_options.makeAPI)
        m_options.makeAPI = [](const ServerEndpoint& endpoint) { return makeNotesAPI(endpoint); };
    if (!m_options.baseURL)
        m_options.baseURL = [](const ServerEndpoint& endpoint) { return endpoint.baseURL(); };
    m_queue = std::make_unique<NoteQueue>(m_options.queueFile.isEmpty() ? NoteQueue::standardFilePath() : m_options.queueFile);
    // If a session is already open when the queue has loaded, its notes are flushed now; without
    // one, nothing is sent from here.
    QObject::connect(m_queue.get(), &NoteQueue::loaded, this, [this] {
        if (m_api)
            corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<void> {
                if (!alive.expired())
                    co_await flushPendingNotes();
            });
    });
    // The host's answers to notes another station relayed reach the queue
    // between flushes: shown as they come.
    QObject::connect(m_queue.get(), &NoteQueue::heldCountChanged, this, [this](int held) {
        if (m_heldNoteCount == held)
            return;
        m_heldNoteCount = held;
        emit heldNoteCountChanged(held);
    });
    QObject::connect(m_queue.get(), &NoteQueue::keptByRelayCountChanged, this,
                     [this](int kept) { emit keptByRelayNoteCountChanged(kept); });
    m_hub = std::make_unique<RealtimeHub>(m_scheduler);
    m_secretQueue = std::make_unique<corvallet::SerialQueue>(QStringLiteral("corvallet.crew.secrets"));
}

int SessionStore::keptByRelayNoteCount() const
{
    return m_queue->keptByRelayCount();
}

SessionStore::~SessionStore()
{
    // Expires the weak copies held by timers and tasks before any member is destroyed, so one that
    // still runs finds the store gone and does nothing.
    m_alive.reset();
    m_pathQueue.reset();
    for (const corvallet::DelayedWork& work :
         {m_pollWork, m_watchdogWork, m_presenceWork, m_latencyWork, m_lanRetryWork, m_trailingFetchWork, m_roamWork, m_demoWork})
        work.cancel();
    m_hub->unsubscribe(this);
}

double SessionStore::wallNow() const
{
    if (m_options.wallEpoch)
        return m_options.wallEpoch();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

corvallet::DelayedWork SessionStore::after(std::chrono::nanoseconds delay, std::function<void()> work)
{
    // The check happens when the timer fires, which is why callers may capture a bare this in
    // their work.
    std::weak_ptr<bool> alive = m_alive;
    return m_scheduler.schedule(delay, [alive, work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

QString SessionStore::authorName() const
{
    return m_defaults.stringValue(authorNameKey()).value_or(QString());
}

void SessionStore::setAuthorName(const QString& name)
{
    m_defaults.set(authorNameKey(), name);
}

QString SessionStore::authorRole() const
{
    return m_defaults.stringValue(authorRoleKey()).value_or(QString());
}

void SessionStore::setAuthorRole(const QString& role)
{
    m_defaults.set(authorRoleKey(), role);
}

void SessionStore::setState(const ServerState& state)
{
    // An answer equal to the shown state emits nothing, so repeated polls do not make the views
    // redraw.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void SessionStore::setStatus(ConnectionStatus status)
{
    if (status == m_status)
        return;
    // Stored before the signal, so a slot that calls status() already sees the new value.
    m_status = status;
    emit statusChanged(status);
}

void SessionStore::setCloudUnreachable(bool on)
{
    if (on == m_cloudUnreachable)
        return;
    m_cloudUnreachable = on;
    emit cloudUnreachableChanged(on);
}

void SessionStore::setNeedsReauth(bool on)
{
    if (on == m_needsReauth)
        return;
    m_needsReauth = on;
    emit needsReauthChanged(on);
}

void SessionStore::savedEndpoint()
{
    if (m_endpoint)
        return;
    const std::optional<QString> saved = m_defaults.stringValue(endpointKey());
    if (!saved)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(saved->toUtf8());
    // Unreadable settings end the rejoin silently and stay as they are until a connect or a
    // forgetting disconnect replaces or removes them.
    if (!document.isObject())
        return;
    auto endpoint = ServerEndpoint::fromJson(document.object());
    if (!endpoint)
        return;
    // The defaults hold the endpoint without its secret; the secret store
    // has it, read off the main thread before joining.
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), endpoint = *endpoint]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await rejoinSaved(endpoint);
    });
}

void SessionStore::connect(const ServerEndpoint& endpoint)
{
    m_suppressAutoJump = false;
    // Without forget, the old endpoint and state survive this call, so the comparison further down
    // can tell a rejoin from a change of host. The second false leaves the auto-jump flag as just
    // cleared.
    disconnect(false, false);
    // Only the show code is wiped, so the old code is not taken for the new host's; the rest of
    // the last state stays until an answer replaces it.
    if (!m_state.showCode.isEmpty()) {
        m_state.showCode.clear();
        emit stateChanged();
    }
    if (m_showLogo) {
        m_showLogo.reset();
        emit showLogoChanged();
    }
    m_lastStamp.reset();
    m_freshUpdateAt.reset();
    m_graceUntil.reset();
    if (m_latencySeconds) {
        m_latencySeconds.reset();
        emit latencyChanged();
    }
    if (!m_endpoint || !(*m_endpoint == endpoint)) {
        m_endpoint = endpoint;
        // Another host's stamps say nothing of this one's: its first answer,
        // stale or not, is shown.
        m_stateAt.reset();
        emit endpointChanged();
    }

    // Save it without its secret; the secret goes to the secret store.
    std::optional<QString> secret;
    // Both branches below replace this copy with one rebuilt from host and port, or from the code
    // alone, which drops the PIN or password.
    ServerEndpoint stored = endpoint;
    if (const auto* lan = endpoint.asLan()) {
        secret = lan->pin;
        stored = ServerEndpoint::lan(lan->host, lan->port);
        // Joining without a PIN leaves the last used PIN and the host noted for it untouched.
        if (lan->pin && !lan->pin->isEmpty()) {
            writeSecret(lastPinKey(), *lan->pin);
            // The host the PIN belongs to: roaming gives it to no other.
            if (auto base = m_options.baseURL(endpoint))
                m_defaults.set(QStringLiteral("lan.pin.last.endpoint"), base->toString());
        }
    } else if (const auto* cloud = endpoint.asCloud()) {
        secret = cloud->password;
        stored = ServerEndpoint::cloud(cloud->code);
    }
    m_defaults.set(endpointKey(), QString::fromUtf8(QJsonDocument(stored.toJson()).toJson(QJsonDocument::Compact)));
    // Called even when there is no secret: skipping it would leave the previous endpoint's secret
    // under this shared key.
    writeSecret(endpointKey(), secret);

    m_api = m_options.makeAPI(endpoint);
    // No transport could be built: the endpoint stays set and saved, and the status remains
    // disconnected from the call above.
    if (!m_api)
        return;
    // Raised before the starts below, because startStream captures the number. disconnect has
    // raised it once already, so a connect at generation 4 runs as 6.
    ++m_generation;
    setStatus(ConnectionStatus::connecting);
    if (endpoint.isCloud())
        fetchMember();
    fetchShowLogo();
    startStream();
    startRoam();
    startPathMonitor();
    setUpRealtime();
    presenceTick();
}

void SessionStore::disconnect(bool forget, bool suppressAutoJump)
{
    if (suppressAutoJump)
        m_suppressAutoJump = true;
    // The task holds its own shared pointer, so the transport lives until leave() ends although
    // m_api is reset below. The result is ignored: a host that cannot be reached does not hold up
    // leaving.
    if (std::shared_ptr<NotesAPI> api = m_api) {
        corvallet::spawnOnMain([api]() -> QCoro::Task<void> {
            const corvallet::Expected<void> left = co_await api->leave();
            (void)left;
        });
    }
    ++m_generation;
    stopStream();
    m_presenceWork.cancel();
    m_roamWork.cancel();
    m_hub->disconnect();
    m_api.reset();
    setHostRefusal(QString());
    setStatus(ConnectionStatus::disconnected);
    // Without forget, the endpoint and its secret stay stored, so a later start can rejoin through
    // savedEndpoint.
    if (forget) {
        if (m_endpoint) {
            m_endpoint.reset();
            emit endpointChanged();
        }
        setState(ServerState());
        m_stateAt.reset();
        m_defaults.removeObject(endpointKey());
        writeSecret(endpointKey(), std::nullopt);
    }
}

void SessionStore::startStream()
{
    // Clears whatever an earlier start left running, so calling this twice does not leave two
    // streams or two sets of timers.
    stopStream();
    m_watchdogWork = after(kWatchdogInterval, [this] { watchdogTick(); });
    if (!m_endpoint)
        return;
    if (m_endpoint->isCloud()) {
        const std::uint64_t generation = m_generation;
        // The poll loop: one fetch at once, then a tick every second.
        corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), generation]() -> QCoro::Task<void> {
            if (alive.expired() || !isCurrent(generation))
                co_return;
            co_await fetchStateNow();
            // Checked again because the session may have ended during the fetch; an old one would
            // otherwise overwrite the new session's m_pollWork. The second counts from the end of
            // the fetch: one that takes 300 ms puts the tick 1.3 s after its start.
            if (!alive.expired() && isCurrent(generation))
                m_pollWork = after(std::chrono::seconds(1), [this] { cloudPollTick(); });
        });
    } else {
        m_latencyWork = after(kLatencyProbeInterval, [this] { latencyProbeTick(); });
        m_lanAttempts = 0;
        startLanStream();
    }
}

void SessionStore::stopStream()
{
    m_pollWork.cancel();
    m_watchdogWork.cancel();
    m_latencyWork.cancel();
    m_lanRetryWork.cancel();
    m_trailingFetchWork.cancel();
    m_pendingStateFetch = false;
    if (SSEClient* events = m_events.data()) {
        // Cleared before stop(), so anything that call sets off finds no current reader.
        // deleteLater() waits for the event loop, since this may run inside one of the reader's
        // own signals.
        m_events = nullptr;
        events->stop();
        events->deleteLater();
    }
}

}  // namespace CorvalletKit
