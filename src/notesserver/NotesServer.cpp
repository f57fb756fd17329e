// The live notes server's settings, listener, connections and state push.

#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "notesserver/ThreadTimeSlice.h"
#include "osc/PortRegistry.h"
#include "platform/dnssd/DnsServiceAdvertiser.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpIntakeNotices.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpRequestReader.h"
#include "platform/net/HttpServing.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/secrets/SecretStore.h"

#include "shared-client/TelemetrySink.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSysInfo>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvallet {

namespace {
const QString kCategory = QStringLiteral("notes");
const QString kSnapshotRoute = QStringLiteral("/api/note-snapshot/");

int storedPort(const UserDefaults* defaults)
{
    const auto stored = defaults ? defaults->integerValue(QString::fromLatin1(NotesServerSettingsKeys::port)) : std::nullopt;
    // Below 1 (or absent) and, since only an edited file can hold one, above
    // 65535 too: the default.
    if (!stored || *stored < 1 || *stored > 65535)
        return 8888;
    return int(*stored);
}



bool isFourDigits(const QString& text)
{
    if (text.size() != 4)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
}  // namespace

NotesServer::NotesServer(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.notes")))
    , m_server(std::make_unique<ByteStreamServer>(*m_queue))
{
    if (!m_options.mainScheduler)
        m_options.mainScheduler = &mainThreadScheduler();
    if (m_options.limits.socketsSlice.count() > 0)
        m_queue->async([slice = m_options.limits.socketsSlice] { askShortSlice(slice); });
    if (!m_options.secrets) {
        m_ownSecrets = std::make_unique<SecretStore>();
        m_options.secrets = m_ownSecrets.get();
    }
    if (UserDefaults* d = m_options.defaults) {
        m_enabled = d->boolValue(QString::fromLatin1(NotesServerSettingsKeys::enabled)).value_or(false);
        m_hostAddress = d->stringValue(QString::fromLatin1(NotesServerSettingsKeys::hostAddress)).value_or(QString());
        m_allowRecord = d->boolValue(QString::fromLatin1(NotesServerSettingsKeys::allowRecord)).value_or(false);
        // The budget as the last run left it: a relaunch fills no spent
        // budget, nor this station's share before the others prove the PIN
        // again. Given up only for a new PIN (endWhatTheOldPinLetIn).
        if (const auto saved = d->dictionaryValue(QString::fromLatin1(NotesServerSettingsKeys::pinBudget))) {
            const QDateTime at = saved->value(QStringLiteral("savedAt")).toDateTime();
            const qint64 away = at.isValid() ? at.msecsTo(QDateTime::currentDateTimeUtc()) : 0;
            m_pinGuard.restore(*saved, m_options.mainScheduler->clock().now(), std::chrono::milliseconds(away));
        }
        restoreDeletedNotes();
    }
    NotesStateLane::Options lane;
    lane.queue = m_queue.get();
    lane.clock = &m_options.mainScheduler->clock();
    lane.maxAge = m_options.limits.stateMaxAge;
    lane.mainWait = m_options.limits.stateMainWait;
    lane.askMain = [self = QPointer<NotesServer>(this)] {
        runOnMain([self] {
            if (self)
                self->refreshStateForQueue();
        });
    };
    // Told again only once the main thread heard the last: a busy main
    // thread finds one notice, not one for every 100 ms it was away.
    lane.activity = [self = QPointer<NotesServer>(this), told = std::make_shared<std::atomic<bool>>(false)] {
        if (told->exchange(true))
            return;
        runOnMain([self, told] {
            told->store(false);
            if (self)
                self->touchActivity();
        });
    };
    m_stateLane = std::make_shared<NotesStateLane>(std::move(lane));
    m_hostNames.setChangedHandler([this] { publishStateGate(); });
    ServerPinKeeper::Options pin;
    pin.secrets = m_options.secrets;
    pin.defaults = m_options.defaults;
    pin.account = QString::fromLatin1(NotesServerSettingsKeys::pin);
    pin.markKey = QString::fromLatin1(NotesServerSettingsKeys::pinSet);
    // A stored PIN that is not four digits (an edited store) counts as none
    // rather than as a PIN the PIN page could never send.
    pin.accepts = isFourDigits;
    pin.log = m_options.log;
    pin.logCategory = kCategory;
    m_pin = std::make_unique<ServerPinKeeper>(std::move(pin));
    connect(m_pin.get(), &ServerPinKeeper::changed, this, [this] {
        if (m_pin->pin() != m_sessionsPin)
            endWhatTheOldPinLetIn();
        publishStateGate();
        emit pinChanged();
    });
    // Requests wait for the answer: the main thread never waits for the
    // secret service.
    publishStateGate();
    m_pin->load();
    m_port = storedPort(m_options.defaults);
    m_intakeNotices = std::make_unique<HttpIntakeNotices>(*m_options.mainScheduler, QStringLiteral("device"),
                                                          QStringLiteral("devices"),
                                                          [this](const QString& line) {
                                                              if (m_options.log)
                                                                  m_options.log->warn(kCategory, line);
                                                          },
                                                          [this] { emit intakeRefusalsChanged(); });
}

QString NotesServer::intakeRefusals() const
{
    return m_intakeNotices->summary();
}

NotesServer::~NotesServer()
{
    for (const auto& c : m_subscriptions)
        disconnect(c);
    m_portWatchdog.reset();
    m_sseHeartbeat.reset();
    m_sseHeartbeatTimer.reset();
    m_sseClients.clear();
    m_advertiser.reset();
    // Closes the listener and every connection on the queue, then the queue.
    m_server.reset();
    m_queue.reset();
}

// ---- Settings -----------------------------------------------------------

void NotesServer::setEnabled(bool on)
{
    if (m_options.defaults)
        m_options.defaults->set(QString::fromLatin1(NotesServerSettingsKeys::enabled), on);
    if (m_enabled != on) {
        m_enabled = on;
        emit enabledChanged();
    }
    if (on) {
        start();
    } else {
        stop();
        setHostAddressAbsent(false);
    }
}

void NotesServer::setPort(int port)
{
    if (m_options.defaults)
        m_options.defaults->set(QString::fromLatin1(NotesServerSettingsKeys::port), qint64(port));
    if (m_port != port) {
        m_port = port;
        emit portChanged();
    }
    if (m_enabled)
        start();
}

void NotesServer::setHostAddress(const QString& address)
{
    if (m_options.defaults)
        m_options.defaults->set(QString::fromLatin1(NotesServerSettingsKeys::hostAddress), address);
    if (m_hostAddress != address) {
        m_hostAddress = address;
        setHostAddressAbsent(false);
        emit hostAddressChanged();
    }
    if (m_enabled)
        start();
}

QString NotesServer::pin() const
{
    return m_pin->pin();
}

bool NotesServer::isPinLoaded() const
{
    return !m_pin->isLoading();
}

bool NotesServer::isPinUnreadable() const
{
    return m_pin->isUnreadable();
}

bool NotesServer::setPin(const QString& pin)
{
    if (!pin.isEmpty() && !isFourDigits(pin))
        return false;
    m_pinSetInRun = true;
    m_pin->set(pin);
    return true;
}

void NotesServer::saveGuard()
{
    if (!m_options.defaults)
        return;
    QVariantMap saved = m_pinGuard.saved(m_options.mainScheduler->clock().now());
    saved.insert(QStringLiteral("savedAt"), QDateTime::currentDateTimeUtc());
    m_options.defaults->set(QString::fromLatin1(NotesServerSettingsKeys::pinBudget), saved);
}

bool NotesServer::isPinKeptInFallbackFile() const
{
    return m_pin->isKeptInFallbackFile();
}

void NotesServer::setAllowRecord(bool on)
{
    if (m_options.defaults)
        m_options.defaults->set(QString::fromLatin1(NotesServerSettingsKeys::allowRecord), on);
    if (m_allowRecord != on) {
        m_allowRecord = on;
        emit allowRecordChanged();
    }
    scheduleSSEBroadcast();
}

// ---- Published state ----------------------------------------------------

void NotesServer::setStatusMessage(const QString& text)
{
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    emit statusMessageChanged();
}

void NotesServer::setHostAddressAbsent(bool absent)
{
    if (m_hostAddressAbsent == absent)
        return;
    m_hostAddressAbsent = absent;
    emit hostAddressAbsentChanged();
}

void NotesServer::setIsListening(bool on)
{
    if (m_isListening == on)
        return;
    m_isListening = on;
    emit isListeningChanged();
}

void NotesServer::setConnectedClients(int count)
{
    if (m_connectedClients == count)
        return;
    m_connectedClients = count;
    emit connectedClientsChanged();
}

void NotesServer::setDiscoveryStatus(const QString& text)
{
    if (m_discoveryStatus == text)
        return;
    m_discoveryStatus = text;
    emit discoveryStatusChanged();
}

quint16 NotesServer::boundPort() const
{
    return m_server ? m_server->boundPort() : 0;
}

void NotesServer::logError(const QString& category, const QString& message)
{
    if (m_options.log)
        m_options.log->error(category, message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), category, message);
}

// ---- Lifecycle ----------------------------------------------------------

void NotesServer::configure(AppState* appState, CueManager* cueManager)
{
    for (const auto& c : m_subscriptions)
        disconnect(c);
    m_subscriptions.clear();
    m_appState = appState;
    m_cueManager = cueManager;
    invalidateState();
    const QMetaMethod push = metaObject()->method(metaObject()->indexOfSlot("scheduleSSEBroadcastSlot()"));
    if (appState) {
        // Every change announcement of the application state asks for a push.
        const QMetaObject* meta = appState->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                m_subscriptions.append(connect(appState, property.notifySignal(), this, push));
        }
    }
    if (cueManager) {
        // The notes of the take also change on this computer (edits, stills).
        m_subscriptions.append(connect(cueManager, &CueManager::notesChanged, this, [this] { scheduleSSEBroadcast(); }));
        // The deleted id goes to disk first: the writes of the take's record
        // asked for after it wait (on their folders' queues, bounded) until
        // the defaults hold it, so a kill between the two never leaves the
        // note dropped from its record while a resend would file it again.
        // A kill before the record lands is made whole at recovery (the
        // deleted ids rule what a take's journal gives back).
        // A record whose write of a deletion a kill cut off still holds the
        // note: it is not shown again when the take is opened.
        cueManager->setDeletedNotes([self = QPointer<NotesServer>(this)](const QUuid& id, const QString& movie) {
            if (!self || !self->m_deletedNotes.contains(id))
                return false;
            const auto from = self->m_deletedFrom.constFind(id);
            // An id kept with no record (deleted before records were kept
            // with ids, or with no record open) is deleted from every one.
            return from == self->m_deletedFrom.constEnd() || from->contains(standardizedFilePath(movie));
        });
        m_subscriptions.append(connect(cueManager, &CueManager::noteDeleted, this, [this, cueManager](const QUuid& id) {
            std::function<void()> release = m_options.defaults
                                                 ? cueManager->holdSaves(m_options.limits.deletedNoteKeptWithin)
                                                 : std::function<void()>();
            rememberDeletedNote(id, cueManager->deletionRecord(),
                                release ? std::function<void(bool)>([release = std::move(release)](bool) { release(); })
                                        : std::function<void(bool)>());
        }));
    }
    if (m_enabled)
        start();
    m_portWatchdog = std::make_unique<Timer>(*m_options.mainScheduler);
    m_portWatchdog->scheduleRepeating(std::chrono::seconds(10), [self = QPointer<NotesServer>(this)] {
        if (self)
            self->portWatchdogTick();
    });
    m_sseHeartbeat = std::make_unique<Timer>(*m_options.mainScheduler);
    m_sseHeartbeat->scheduleRepeating(std::chrono::seconds(5), [self = QPointer<NotesServer>(this)] {
        if (self)
            self->scheduleSSEBroadcast();
    });
}

void NotesServer::failStart(const QString& message)
{
    setStatusMessage(message);
    logError(kCategory, message);
}

void NotesServer::start()
{
    stop();
    if (m_port < 0 || m_port > 65535) {
        failStart(QStringLiteral("Invalid port %1").arg(m_port));
        return;
    }
    const QString host = m_hostAddress.trimmed();
    const quint64 generation = ++m_listenerGeneration;
    m_listenerRunning = true;
    refreshHostNames();

    ByteStreamServer::Options options;
    options.port = quint16(m_port);
    options.host = host;
    options.applyLimits(m_options.limits);
    options.fullReply = fullReply();
    QPointer<NotesServer> self(this);
    HttpReadLimits limits(m_options.limits);
    const std::size_t upload = m_options.limits.uploadBodyLimit;
    const std::chrono::milliseconds uploadDeadline = m_options.limits.uploadBodyDeadline;
    auto isUpload = [](const QString& method, const QString& path) {
        return method == QLatin1String("POST") && path.startsWith(kSnapshotRoute);
    };
    limits.bodyLimit = [upload, isUpload](const QString& method, const QString& path) -> std::size_t {
        return isUpload(method, path) ? upload + http::kRequestBufferLimit : http::kRequestBufferLimit;
    };
    // A body that cannot fit its route's bound is refused before any of it
    // is read.
    limits.refuseAbove = [upload, isUpload](const QString& method, const QString& path) -> std::size_t {
        return isUpload(method, path) ? upload : http::kRequestBufferLimit;
    };
    limits.bodyDeadline = [isUpload, uploadDeadline](const QString& method,
                                                     const QString& path) -> std::optional<std::chrono::milliseconds> {
        if (isUpload(method, path))
            return uploadDeadline;
        return std::nullopt;
    };
    // A body still to come is read only for a request that passes the gate
    // on its head: without the PIN nobody sends a still into memory. What
    // the gate refuses outright is refused on the queue, never waiting for
    // the main thread; the main thread judges the rest, gathered.
    limits.checkHead = gatheredHeadCheck(
        this,
        [self](const Connection& connection, const HttpRequest& head, std::function<void(HttpHeadVerdict)> decide) {
            const auto judge = [self, connection, head, decide] {
                bool authorised = false;
                if (!self)
                    decide({HttpHeadVerdict::Kind::drop});
                else if (self->admit(connection, head, true, authorised))
                    decide({HttpHeadVerdict::Kind::readBody});
                else
                    decide({HttpHeadVerdict::Kind::answered});
            };
            if (!self->m_pin->isLoading()) {
                judge();
            } else if (!self->m_pin->hold(judge)) {
                self->sendText(connection, 503, QByteArrayLiteral("Starting"));
                decide({HttpHeadVerdict::Kind::answered});
            }
        },
        [lane = m_stateLane](const Connection& connection, const HttpRequest& head) {
            return lane->refuseHead(connection, head);
        });
    serveHttpOnMain(*m_server, options, limits, this,
                    {[this](const Connection& connection) { dropConnection(connection); },
                     [this](const Connection& connection, const QByteArray& request) { handleRequest(connection, request); },
                     [this, generation](const ByteStreamServer::ListenerState& state) {
                         handleListenerState(state, generation);
                     },
                     [this](const ByteStreamServer::IntakeEvent& event) { m_intakeNotices->record(event); },
                     // On the queue: the state for a device let in outright.
                     [lane = m_stateLane](const Connection& connection, const QByteArray& buffer) {
                         return lane->take(connection, buffer);
                     }});
}

void NotesServer::handleListenerState(const ByteStreamServer::ListenerState& state, quint64 generation)
{
    // A report of a listener that has since been replaced or stopped.
    if (generation != m_listenerGeneration || !m_listenerRunning)
        return;
    PortRegistry* ports = m_options.ports;
    const quint16 port = state.port;
    if (state.ready) {
        setIsListening(true);
        setHostAddressAbsent(false);
        setStatusMessage(QString());
        if (ports) {
            ports->claim(PortRegistry::Owner::notesServer, PortRegistry::Proto::tcp, quint16(m_port));
            ports->recomputeCollisions();
        }
        if (m_options.log)
            m_options.log->info(kCategory, QStringLiteral("Listening on port %1").arg(port));
        if (m_options.advertise) {
            if (!m_advertiser) {
                m_advertiser = std::make_unique<DnsServiceAdvertiser>();
                QPointer<NotesServer> self(this);
                m_advertiser->setOnStatus([self](const QString& status) {
                    runOnMain([self, status] {
                        if (self && self->m_isListening)
                            self->setDiscoveryStatus(status);
                    });
                });
            }
            // No name: the computer's own, as crew devices know it.
            m_advertiser->advertise({QString(), QString::fromLatin1(kServiceType), port, {}});
        }
        return;
    }
    setIsListening(false);
    const QString text = httpListenerFailureText(state, m_hostAddress.trimmed(), m_port);
    setHostAddressAbsent(state.cannotBind && !m_hostAddress.trimmed().isEmpty());
    setStatusMessage(text);
    if (ports) {
        ports->release(PortRegistry::Owner::notesServer);
        ports->recomputeCollisions();
    }
    logError(kCategory, text);
    // The failed listener stays "running" as far as the watchdog knows: it
    // is replaced by the next tick.
}

void NotesServer::stop()
{
    for (const auto& client : m_sseClients)
        client.connection->cancel();
    m_sseClients.clear();
    m_sseHeartbeatTimer.reset();
    if (m_listenerRunning)
        m_server->stop();
    m_listenerRunning = false;
    ++m_listenerGeneration;
    setIsListening(false);
    setStatusMessage(QString());
    setConnectedClients(0);
    if (m_advertiser)
        m_advertiser->withdraw();
    setDiscoveryStatus(QString());
    if (!m_activeViewerNames.isEmpty()) {
        m_activeViewerNames.clear();
        emit activeViewerNamesChanged();
    }
    if (PortRegistry* ports = m_options.ports) {
        ports->release(PortRegistry::Owner::notesServer);
        ports->recomputeCollisions();
    }
}

void NotesServer::portWatchdogTick()
{
    if (m_isListening) {
        // An address that changed (a new lease, another network) is
        // accepted as this computer's within 10 seconds.
        refreshHostNames();
        return;
    }
    if (!m_enabled)
        return;
    // Shown until the new attempt reports its own result.
    const QString retry = QStringLiteral("Live Notes port %1 unavailable, retrying…").arg(m_port);
    start();
    if (!m_isListening && m_statusMessage.isEmpty())
        setStatusMessage(retry);
}

void NotesServer::refreshHostNames()
{
    m_hostNames.refresh(*m_queue);
}

// ---- Connections --------------------------------------------------------

void NotesServer::publishStateGate()
{
    NotesStateGate gate;
    if (m_pin->isLoading() || m_pin->isUnreadable())
        gate.pin = NotesStateGate::Pin::notReady;
    else
        gate.pin = m_pin->pin().isEmpty() ? NotesStateGate::Pin::none : NotesStateGate::Pin::set;
    gate.sessions = m_sessions;
    gate.hostNames = m_hostNames.names();
    m_stateLane->publishGate(std::move(gate));
}

void NotesServer::endWhatTheOldPinLetIn()
{
    m_sessionsPin = m_pin->pin();
    m_sessions.endAll();
    m_relayPeerSessions.clear();
    // What was tried against the old PIN counts for nothing against the new
    // one, as the guessing notice promises: a fresh budget, no host locked.
    // The PIN first known in a run is the one the budget taken up at start
    // was left under (a new one always starts afresh, saved at once).
    if (m_pinEra > 0 || m_pinSetInRun) {
        m_pinGuard.startAfresh(m_options.mainScheduler->clock().now());
        saveGuard();
    }
    ++m_pinEra;
    // Every open stream was let in under the old PIN (or none): it is closed,
    // and a device that knows the new one opens another.
    const std::vector<StreamClient> streams = std::move(m_sseClients);
    m_sseClients.clear();
    for (const StreamClient& client : streams)
        client.connection->cancel();
    if (!streams.empty() && m_options.log)
        m_options.log->info(kCategory, QStringLiteral("The Live Notes PIN changed: closed %1 open stream%2 and ended "
                                                          "every session the old PIN gave.")
                                              .arg(streams.size())
                                              .arg(streams.size() == 1 ? QString() : QStringLiteral("s")));
    setConnectedClients(0);
    m_sseHeartbeatTimer.reset();
}

void NotesServer::dropConnection(const Connection& connection)
{
    connection->cancel();
    m_sessionGrants.remove(connection->id());
    const auto before = m_sseClients.size();
    std::erase_if(m_sseClients, [&](const StreamClient& c) { return c.connection == connection; });
    if (before == m_sseClients.size())
        return;
    setConnectedClients(distinctClientHostCount());
    if (m_sseClients.empty())
        m_sseHeartbeatTimer.reset();
}

std::size_t NotesServer::openConnectionCount() const
{
    return m_server ? m_server->connectionCount() : 0;
}

int NotesServer::distinctClientHostCount() const
{
    QSet<QString> hosts;
    for (const auto& client : m_sseClients)
        if (!client.connection->remoteHost().isEmpty())
            hosts.insert(client.connection->remoteHost());
    return int(hosts.size());
}

void NotesServer::touchActivity()
{
    const auto mono = m_options.mainScheduler->clock().now();
    if (m_lastActivityAt && m_lastActivityMono.count() >= 0 && mono - m_lastActivityMono < std::chrono::milliseconds(100))
        return;
    m_lastActivityMono = mono;
    m_lastActivityAt = now();
    emit lastActivityAtChanged();
}

void NotesServer::scheduleSSEBroadcast()
{
    // Every change of what the document carries comes through here: the
    // next request or push builds it anew.
    invalidateState();
    if (m_ssePendingBroadcast)
        return;
    m_ssePendingBroadcast = true;
    m_options.mainScheduler->schedule(std::chrono::milliseconds(200), [self = QPointer<NotesServer>(this)] {
        if (self)
            self->broadcastState();
    });
}

}  // namespace corvallet
