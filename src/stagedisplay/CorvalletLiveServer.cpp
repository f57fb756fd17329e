// The stage display server's settings and the life of its listener.

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "osc/PortRegistry.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpIntakeNotices.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpRequestReader.h"
#include "platform/net/HttpServing.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/TelemetrySink.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <QRegularExpression>

namespace corvallet {

namespace {
const QString kCategory = QStringLiteral("stagedisplay");
// Sets both how soon a failed listener is tried again and how soon a changed network address is
// noticed, since one tick does both jobs.
constexpr std::chrono::seconds kWatchdogInterval{10};
}  // namespace

// Reads the settings but opens no port: listening starts in attach() or in a setter. The secret
// store must be settled before loadPin(), which hands the pointer on to the PIN keeper.
CorvalletLiveServer::CorvalletLiveServer(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.live")))
    , m_server(std::make_unique<ByteStreamServer>(*m_queue))
{
    m_frameEntry->server = this;
    m_audioEntry->server = this;
    m_screenTokenKey.resize(32);
    // fillRange counts in 32-bit words, not bytes: 32 / 4 = 8 words fill the whole key. The key is
    // drawn anew for each server object and is not stored here.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_screenTokenKey.data()),
                                          m_screenTokenKey.size() / qsizetype(sizeof(quint32)));
    if (!m_options.secrets) {
        m_ownSecrets = std::make_unique<SecretStore>();
        m_options.secrets = m_ownSecrets.get();
    }
    m_intakeNotices = std::make_unique<HttpIntakeNotices>(
        m_options.mainScheduler ? *m_options.mainScheduler : mainThreadScheduler(), QStringLiteral("screen"),
        QStringLiteral("screens"),
        [this](const QString& line) {
            if (m_options.log)
                m_options.log->warn(kCategory, line);
        },
        [this] { emit changed(); });
    loadPin();
    loadSettings();
    loadScreenSettings();
}

CorvalletLiveServer::~CorvalletLiveServer()
{
    {
        std::lock_guard lock(m_frameEntry->mutex);
        m_frameEntry->server = nullptr;
    }
    {
        std::lock_guard lock(m_audioEntry->mutex);
        m_audioEntry->server = nullptr;
    }
    // Scheduled work is cancelled before the members it would touch go away.
    m_watchdog.cancel();
    m_broadcastWork.cancel();
    m_expiryWork.cancel();
    m_fallbackWork.cancel();
    for (const auto& client : m_sseClients)
        client.connection->cancel();
    // The server was built on *m_queue, so it is destroyed here by hand, while the queue still
    // exists.
    m_server.reset();
}

QString CorvalletLiveServer::intakeRefusals() const
{
    return m_intakeNotices->summary();
}

// Without a defaults store the members keep their initial values. With one, a missing entry means:
// server off, no host address, auto-accept on, and nobody approved or blocked.
void CorvalletLiveServer::loadSettings()
{
    UserDefaults* d = m_options.defaults;
    if (!d)
        return;
    m_enabled = d->boolValue(QLatin1String(StageDisplaySettingsKeys::enabled)).value_or(false);
    const qint64 port = d->integerValue(QLatin1String(StageDisplaySettingsKeys::port)).value_or(0);
    // A missing entry reads as 0 and so falls back too: 0 and 70000 both become 8080, while 9000
    // is kept.
    m_port = port < 1 || port > 65535 ? 8080 : int(port);
    m_hostAddress = d->stringValue(QLatin1String(StageDisplaySettingsKeys::hostAddress)).value_or(QString());
    const QString accent = d->stringValue(QLatin1String(StageDisplaySettingsKeys::accentHex)).value_or(QString());
    // A stored value that is no colour never reaches a page.
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (colour.match(accent).hasMatch())
        m_accentHex = accent;
    m_autoAccept = d->boolValue(QLatin1String(StageDisplaySettingsKeys::autoAccept)).value_or(true);
    const QStringList approved = d->stringArrayValue(QLatin1String(StageDisplaySettingsKeys::approvedIDs)).value_or(QStringList());
    m_approvedIDs = QSet<QString>(approved.begin(), approved.end());
    const QStringList blocked = d->stringArrayValue(QLatin1String(StageDisplaySettingsKeys::blockedIDs)).value_or(QStringList());
    m_blockedIDs = QSet<QString>(blocked.begin(), blocked.end());
}

// Builds the PIN keeper and asks it to load. The signal is connected before load() so that no
// answer can be missed, however soon it comes.
void CorvalletLiveServer::loadPin()
{
    ServerPinKeeper::Options pin;
    pin.secrets = m_options.secrets;
    pin.defaults = m_options.defaults;
    pin.account = QLatin1String(StageDisplaySettingsKeys::pin);
    pin.markKey = QLatin1String(StageDisplaySettingsKeys::pinSet);
    pin.log = m_options.log;
    pin.logCategory = kCategory;
    m_pin = std::make_unique<ServerPinKeeper>(std::move(pin));
    connect(m_pin.get(), &ServerPinKeeper::changed, this, [this] {
        // A new PIN ends every session the old one gave.
        if (m_pin->pin() != m_sessionsPin) {
            m_sessionsPin = m_pin->pin();
            m_sessions.endAll();
            m_peerSessions.clear();
            m_pinScreens.clear();
            // Nothing tried against the old PIN counts against the new one.
            m_pinGuard.startAfresh(m_options.mainScheduler ? m_options.mainScheduler->clock().now()
                                                           : std::chrono::nanoseconds(0));
        }
        emit changed();
    });
    // Requests wait for the answer: the main thread never waits for the
    // secret service.
    m_pin->load();
}

QString CorvalletLiveServer::pin() const
{
    return m_pin->pin();
}

bool CorvalletLiveServer::isPinLoaded() const
{
    return !m_pin->isLoading();
}

bool CorvalletLiveServer::isPinUnreadable() const
{
    return m_pin->isUnreadable();
}

bool CorvalletLiveServer::isPinKeptInFallbackFile() const
{
    return m_pin->isKeptInFallbackFile();
}

// The choice is stored even when it equals the current state, but the listener is started or
// stopped only on a real change.
void CorvalletLiveServer::setEnabled(bool on)
{
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::enabled), on);
    if (m_enabled == on)
        return;
    m_enabled = on;
    if (on) {
        start();
    } else {
        stop();
        m_hostAddressAbsent = false;
    }
    emit changed();
}

// An enabled server restarts here even for the same port, and the restart closes the open streams
// because start() begins with stop(). The range is checked in start(), so 70000 ends as the status
// "Invalid port 70000" and not as a refusal here.
void CorvalletLiveServer::setPort(int port)
{
    m_port = port;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::port), port);
    if (m_enabled)
        start();
    emit changed();
}

void CorvalletLiveServer::setHostAddress(const QString& address)
{
    // The "address absent" mark belongs to one address. Setting the same address again keeps it
    // until the listener reports anew.
    if (m_hostAddress != address)
        m_hostAddressAbsent = false;
    m_hostAddress = address;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::hostAddress), address);
    if (m_enabled)
        start();
    emit changed();
}

void CorvalletLiveServer::setPin(const QString& pin)
{
    m_pin->set(pin);
}

// Returns false for anything but # and six hex digits, such as "#FFF" or "red", leaving the
// current colour and the stored one untouched and emitting nothing.
bool CorvalletLiveServer::setAccentHex(const QString& hex)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!colour.match(hex).hasMatch())
        return false;
    m_accentHex = hex;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::accentHex), hex);
    emit changed();
    return true;
}

// Turning this off does not take approval back from screens that already have it; it only stops
// being granted by this setter.
void CorvalletLiveServer::setAutoAccept(bool on)
{
    m_autoAccept = on;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::autoAccept), on);
    if (on) {
        // Waiting screens are approved for as long as auto-accept stays on;
        // their ids are not remembered as approved.
        QStringList waiting;
        for (StageDisplayClient& c : m_displayClients) {
            if (!c.approved) {
                c.approved = true;
                waiting.append(c.id);
            }
        }
        // Events go out after the loop over the roster, so nothing that sending does to the roster
        // can disturb that loop.
        for (const QString& id : waiting)
            sendDisplayEvent(id, QStringLiteral("approved"), QStringLiteral("1"));
    }
    emit changed();
}

// Writes both lists together, since approve() and block() may move an id from one to the other.
// The sets have no order, so the stored lists have none either.
void CorvalletLiveServer::storeApprovals()
{
    if (!m_options.defaults)
        return;
    m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::approvedIDs), QStringList(m_approvedIDs.begin(), m_approvedIDs.end()));
    m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::blockedIDs), QStringList(m_blockedIDs.begin(), m_blockedIDs.end()));
}

// Removing the id from the blocked set first keeps the two sets disjoint. The id is remembered
// even if no such screen is in the roster at the moment.
void CorvalletLiveServer::approve(const QString& id)
{
    m_blockedIDs.remove(id);
    m_approvedIDs.insert(id);
    storeApprovals();
    if (StageDisplayClient* c = rosterEntry(id))
        c->approved = true;
    sendDisplayEvent(id, QStringLiteral("approved"), QStringLiteral("1"));
    emit changed();
}

// Undoes each form of admission kept here: the remembered approval, the entry among the PIN
// screens and the place in the roster. One id can hold several streams, and all of them are
// closed.
void CorvalletLiveServer::block(const QString& id)
{
    m_approvedIDs.remove(id);
    m_pinScreens.remove(id);
    m_blockedIDs.insert(id);
    storeApprovals();
    // The screen is told before its streams close: the event is written
    // before the close that follows it on the same connection.
    const QList<SSEClient> clients = m_sseClients;
    // Walks a copy, so m_sseClients may change while connections are being closed.
    for (const SSEClient& client : clients) {
        if (client.id == id)
            client.connection->writeAndClose(QByteArrayLiteral("event: blocked\ndata: 1\n\n"));
    }
    // The entries go now, without waiting for the connections to end. When dropConnection() later
    // hears of them it finds nothing to remove and returns early.
    m_sseClients.removeIf([&](const SSEClient& c) { return c.id == id; });
    m_displayClients.removeIf([&](const StageDisplayClient& c) { return c.id == id; });
    refreshDisplayPresence();
    recountClients();
    emit changed();
}

// Lifting a block is not an approval: the id ends up in neither set.
void CorvalletLiveServer::unblock(const QString& id)
{
    m_blockedIDs.remove(id);
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::blockedIDs), QStringList(m_blockedIDs.begin(), m_blockedIDs.end()));
    emit changed();
}

void CorvalletLiveServer::setStatusMessage(const QString& text)
{
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    emit changed();
}

void CorvalletLiveServer::logError(const QString& text)
{
    if (m_options.log)
        m_options.log->error(kCategory, text);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), kCategory, text);
}

// Call once the owner has finished setting up. Without a main scheduler the server still starts,
// but there is no watchdog, so a failed listener is not retried by itself.
void CorvalletLiveServer::attach()
{
    if (m_enabled)
        start();
    if (!m_options.mainScheduler)
        return;
    // The tick may outlive the server, so it holds a guarded pointer and stops re-arming once that
    // is null.
    QPointer<CorvalletLiveServer> self(this);
    // Re-armed by each tick: the scheduler has no repeating work.
    std::shared_ptr<std::function<void()>> tick = std::make_shared<std::function<void()>>();
    *tick = [self, tick] {
        if (!self)
            return;
        self->portWatchdogTick();
        self->m_watchdog = self->m_options.mainScheduler->schedule(kWatchdogInterval, [tick] { (*tick)(); });
    };
    m_watchdog = m_options.mainScheduler->schedule(kWatchdogInterval, [tick] { (*tick)(); });
}

// Does one of two things per tick: refreshes the known host names while listening, or tries to
// start again while enabled but not listening.
void CorvalletLiveServer::portWatchdogTick()
{
    if (m_isListening) {
        // An address that changed (a new lease, another network) is
        // accepted as this computer's within 10 seconds.
        m_hostNames.refresh(*m_queue);
        return;
    }
    if (!m_enabled)
        return;
    const QString retry = QStringLiteral("Stage Display port %1 unavailable, retrying\u2026").arg(m_port);
    start();
    // start() clears the old message through stop() and may set one of its own, such as an invalid
    // port. The retry text fills in only when nothing more exact is shown.
    if (!m_isListening && m_statusMessage.isEmpty())
        setStatusMessage(retry);
}

// Always a full restart: stop() clears the previous listener and its streams first. Success or
// failure to bind is learned in handleListenerState(), not from this call.
void CorvalletLiveServer::start()
{
    stop();
    if (m_port < 0 || m_port > 65535) {
        const QString text = QStringLiteral("Invalid port %1").arg(m_port);
        setStatusMessage(text);
        logError(text);
        return;
    }
    // Marks this listener's reports. stop() raises the number as well, so a restart at 4 goes to 5
    // and then 6, and a late report carrying 4 is ignored.
    const quint64 generation = ++m_listenerGeneration;
    m_listenerRunning = true;
    m_intakeNotices->reset();
    m_hostNames.refresh(*m_queue);
    ByteStreamServer::Options options;
    // The cast cannot cut the number short, as the range was checked above.
    options.port = quint16(m_port);
    options.host = m_hostAddress.trimmed();
    options.applyLimits(m_options.limits);
    options.fullReply = fullReply();
    HttpReadLimits limits(m_options.limits);
    // Parameters travel in the query, but for the PIN the messaging page's
    // form posts in its body: no other body is waited for beyond what
    // arrived with the head.
    limits.bodyLimit = [](const QString& method, const QString& path) -> std::size_t {
        // A form post to /messaging is given up to 256 bytes of body; other methods and paths get
        // 0.
        return method == QLatin1String("POST") && path == QLatin1String("/messaging") ? 256 : 0;
    };
    // The threshold is the largest size there is, so no body length can exceed it and be refused
    // for its size.
    limits.refuseAbove = [](const QString&, const QString&) { return std::numeric_limits<std::size_t>::max(); };
    // That body is waited for only once the head passed every refusal it
    // can meet without the body, and a head that shows a session (or gives
    // the PIN) keeps its wait; the wait of any other is shared with the
    // other hosts as a head's is.
    // The heads are judged on the main thread, gathered on the queue.
    limits.checkHead = gatheredHeadCheck(
        this, [self = QPointer<CorvalletLiveServer>(this)](const Connection& connection, const HttpRequest& head,
                                                           std::function<void(HttpHeadVerdict)> decide) {
            // Captures all it needs by value, because it may be held until the PIN has loaded and
            // run long after this call returned. If the server is gone by then, the connection is
            // dropped.
            const auto judge = [self, connection, head, decide] {
                if (self)
                    decide(self->judgeHead(connection, head));
                else
                    decide({HttpHeadVerdict::Kind::drop});
            };
            // A head cannot be judged before the PIN is known. With the PIN loaded it is judged at
            // once; while loading it is held; if the keeper will not hold it, the client gets a
            // 503 and the verdict says it has been answered.
            if (!self->m_pin->isLoading()) {
                judge();
            } else if (!self->m_pin->hold(judge)) {
                self->sendText(connection, 503, QByteArrayLiteral("Starting"));
                decide({HttpHeadVerdict::Kind::answered});
            }
        });
    // The state callback carries the generation it was created with, which lets
    // handleListenerState() tell this listener from an earlier one.
    serveHttpOnMain(*m_server, options, limits, this,
                    {[this](const Connection& connection) { dropConnection(connection); },
                     [this](const Connection& connection, const QByteArray& request) { handleRequest(connection, request); },
                     [this, generation](const ByteStreamServer::ListenerState& state) {
                         handleListenerState(state, generation);
                     },
                     [this](const ByteStreamServer::IntakeEvent& event) { m_intakeNotices->record(event); }});
}

// Turns a listener's report into status, port claim and log line. Reports from a replaced or
// stopped listener are dropped first, since they would overwrite the state of the current one.
void CorvalletLiveServer::handleListenerState(const ByteStreamServer::ListenerState& state, quint64 generation)
{
    if (generation != m_listenerGeneration || !m_listenerRunning)
        return;
    PortRegistry* ports = m_options.ports;
    if (state.ready) {
        m_isListening = true;
        m_keepWarm = true;
        // The port reported by the listener wins; the configured one stands in when the report
        // gives 0.
        m_boundPort = state.port ? state.port : quint16(m_port);
        m_hostAddressAbsent = false;
        setStatusMessage(QString());
        if (ports) {
            ports->claim(PortRegistry::Owner::corvalletLive, PortRegistry::Proto::tcp, *m_boundPort);
            ports->recomputeCollisions();
        }
        if (m_options.log)
            m_options.log->info(kCategory, QStringLiteral("Listening on port %1").arg(*m_boundPort));
        emit changed();
        return;
    }
    // m_listenerRunning stays true after a failure, so the next stop() still stops the server
    // object. The watchdog sees m_isListening false and tries again.
    m_isListening = false;
    m_boundPort.reset();
    const QString text = httpListenerFailureText(state, m_hostAddress.trimmed(), m_port);
    // Counts as absent only when a particular address was asked for. With a blank host field a
    // failed bind has another cause.
    m_hostAddressAbsent = state.cannotBind && !m_hostAddress.trimmed().isEmpty();
    setStatusMessage(text);
    if (ports) {
        ports->release(PortRegistry::Owner::corvalletLive);
        ports->recomputeCollisions();
    }
    logError(text);
    emit changed();
}

// Ends the listener and all streams and puts the status back to blank. It is also the first step
// of start(), so it must work when nothing is running.
void CorvalletLiveServer::stop()
{
    for (const auto& client : m_sseClients)
        client.connection->cancel();
    m_sseClients.clear();
    refreshDisplayPresence();
    for (const auto& connection : m_mjpegClients)
        connection->cancel();
    m_mjpegClients.clear();
    m_mjpegBusy.clear();
    // Cleared before updatePictureClients(), so that call sees both no clients and no wish to keep
    // warm.
    m_keepWarm = false;
    updatePictureClients();
    {
        // The list is swapped out under the lock and cancelled after it is released, so
        // m_audioMutex is not held while connections close.
        QList<Connection> relays;
        {
            std::lock_guard lock(m_audioMutex);
            relays.swap(m_audioClients);
            m_hasAudioClients = false;
        }
        for (const auto& connection : relays)
            connection->cancel();
    }
    // Stopping the listener depends on one having been started, but open connections are closed
    // either way.
    if (m_listenerRunning)
        m_server->stop();
    m_server->closeAll();
    m_listenerRunning = false;
    // From here on, a report still on its way from the old listener no longer matches.
    ++m_listenerGeneration;
    m_isListening = false;
    m_boundPort.reset();
    m_statusMessage.clear();
    m_connectedClients = 0;
    if (PortRegistry* ports = m_options.ports) {
        ports->release(PortRegistry::Owner::corvalletLive);
        ports->recomputeCollisions();
    }
    emit changed();
}

// Clean-up after one connection has ended. Connections that carry neither events nor pictures,
// such as plain requests and audio relays, change no count and leave at the early return.
void CorvalletLiveServer::dropConnection(const Connection& connection)
{
    const qsizetype before = m_sseClients.size() + m_mjpegClients.size();
    // The id is copied before the entry is removed, as the log line below still needs it.
    std::optional<QString> leaving;
    for (const SSEClient& c : m_sseClients)
        if (c.connection == connection)
            leaving = c.id;
    m_sseClients.removeIf([&](const SSEClient& c) { return c.connection == connection; });
    m_mjpegClients.removeAll(connection);
    m_mjpegBusy.remove(connection->id());
    if (m_sseClients.size() + m_mjpegClients.size() == before)
        return;
    // A screen with two event streams that loses one has not left; the line is logged when its
    // last one goes.
    if (leaving && std::none_of(m_sseClients.begin(), m_sseClients.end(),
                                [&](const SSEClient& c) { return c.id == *leaving; })) {
        if (const StageDisplayClient* screen = rosterEntry(*leaving); screen && m_options.log)
            m_options.log->info(kCategory, QStringLiteral("Display ") + screen->code
                                               + (screen->name.isEmpty() ? QString()
                                                                         : QStringLiteral(" (") + screen->name + QStringLiteral(")"))
                                               + QStringLiteral(" left the stream"));
    }
    updatePictureClients();
    refreshDisplayPresence();
    recountClients();
}

// Counts streams, not screens: one screen with an event stream and a picture stream adds 2. Audio
// relays are left out. changed() is emitted only when the number differs.
void CorvalletLiveServer::recountClients()
{
    const int count = int(m_sseClients.size() + m_mjpegClients.size());
    if (count == m_connectedClients)
        return;
    m_connectedClients = count;
    emit changed();
}

}  // namespace corvallet
