/*
 * Keeps the link to a Pixera server in both directions and shows it as at most one running cue.
 * OSC messages set or clear a cue through handleMessage(), and fireCue() sends one back once the
 * gate allows it. Beside that, a polled JSON-RPC connection reads the selected timeline: its bytes
 * are parsed on the queue into ApiInbox, which keeps the newest reply of each kind, and the main
 * thread takes them and works out position and countdown in updateRunningCue(). A generation
 * number, raised on every stop and connect, ties callbacks and bytes to their connection.
 */
#include "links/PixeraManager.h"

#include "foundation/JsonInteger.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "links/LinkOSCListener.h"
#include "links/LinksSettingsKeys.h"
#include "log/AppLog.h"
#include "log/OutputAuditLog.h"
#include "model/CueSource.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/UdpConnection.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace corvallet {

namespace {

// The id marks the running cue's origin. updateRunningCue() keeps an entry with the first id and
// only adds timing to it; one with the second is rebuilt on each update.
const QString kPixeraCueID = QStringLiteral("pixera-cue");
const QString kPixeraTimelineID = QStringLiteral("pixera-timeline");

// A stored port: below 1 means the default; above the 16-bit range too.
quint16 pixeraPort(qint64 stored, quint16 fallback)
{
    // Checked on the 64-bit value before the cast, which would otherwise wrap: 65936 would turn
    // into port 400.
    return stored < 1 || stored > 65535 ? fallback : quint16(stored);
}

// The whole text as a finite C-locale number (no blanks around it).
std::optional<double> pixeraNumber(const QString& text)
{
    if (text.isEmpty() || text.trimmed() != text)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // The conversion can succeed with infinity or NaN, for texts such as "inf" and "nan", and
    // neither may become a cue number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// %g drops trailing zeros, so 12.0 shows as "12" and 12.5 as "12.5".
QString pixeraG(double value)
{
    return QString::asprintf("%g", value);
}

}  // namespace

namespace {

// A JSON number that is a whole 64-bit value; none for anything else.
std::optional<qint64> pixeraHandle(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Up to 9.0e15, just under 2^53, a double holds every whole number exactly, so the cast
    // changes nothing: 42.0 gives 42, while 42.5 and the string "42" give none.
    if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

// The replies the link asks for, each of which only updates what is shown:
// the newest of each is all the main thread needs.
constexpr std::array<qint64, 4> kApiReplyKinds{100, 101, 102, 103};
// How many replies must be overwritten unseen, summed over successive batches, before
// takeApiReplies() logs its warning.
constexpr quint64 kFoldsSaid = 64;

}  // namespace

// Shared between the queue, which fills it through read(), and the main thread, which empties it
// in takeApiReplies(); every access to its members takes the lock. There is one slot per reply
// kind, so a stalled main thread cannot make replies pile up. The connection's callback holds its
// own shared pointer, so the inbox can outlive the manager.
struct PixeraManager::ApiInbox {
    mutable std::mutex lock;
    // The connection's queue's (and handleApiBytes').
    PixeraFrameReader reader;
    // The newest reply of each kind (kApiReplyKinds), with its place in the
    // stream, so the main thread takes them in the order they came.
    std::array<std::optional<std::pair<quint64, QJsonObject>>, kApiReplyKinds.size()> newest;
    // Not reset by restart(), so the places keep rising across connections.
    quint64 order = 0;
    // A total over the inbox's life, read by foldedApiReplies(); the two counters after it start
    // again with each connection and drive the warning.
    quint64 folded = 0;
    // Folded since the main thread last took them, and since its last
    // batch that had none (a flood under way).
    quint64 foldedUnsaid = 0;
    quint64 foldedRun = 0;
    bool posted = false;
    bool floodSaid = false;
    // The connection whose bytes are read; any other's are let go.
    quint64 generation = 0;

    // Main thread: a new connection's stream (or none) from here on.
    void restart(quint64 connection)
    {
        // Generation and leftovers change under one lock. Otherwise half a frame from the previous
        // connection could be joined to the first bytes of the next.
        const std::lock_guard hold(lock);
        generation = connection;
        reader.clear();
        for (auto& slot : newest)
            slot.reset();
        foldedUnsaid = 0;
        foldedRun = 0;
        floodSaid = false;
    }

    // Reads `bytes` of `connection`; whether the main thread is to be woken
    // for them.
    bool read(QByteArrayView bytes, quint64 connection)
    {
        const std::lock_guard hold(lock);
        // Bytes still on their way when the connection was replaced end here, before they reach
        // the reader.
        if (connection != generation)
            return false;
        // This runs under the lock, inside reader.append(), so it only files the message. Replies
        // with other ids, such as 1 and 99 from the requests in apiStateChanged(), match no slot
        // and go no further.
        reader.append(bytes, [this](const QJsonObject& message) {
            const std::optional<qint64> id = pixeraHandle(message.value(QStringLiteral("id")));
            const auto kind = id ? std::find(kApiReplyKinds.begin(), kApiReplyKinds.end(), *id) : kApiReplyKinds.end();
            if (kind == kApiReplyKinds.end())
                return;
            auto& slot = newest[std::size_t(kind - kApiReplyKinds.begin())];
            // A filled slot means the main thread has not taken the earlier reply yet; that one is
            // replaced and counted as folded.
            if (slot) {
                ++folded;
                ++foldedUnsaid;
            }
            slot.emplace(order++, message);
        });
        if (posted || std::none_of(newest.begin(), newest.end(), [](const auto& n) { return n.has_value(); }))
            return false;
        posted = true;
        return true;
    }
};

// Reads settings but does not open the API connection, even when polling is stored as on;
// restart() does that. environment.defaults is dereferenced for the base class before environment
// is moved into m_env, so it must not be null.
PixeraManager::PixeraManager(Environment environment, QObject* parent)
    : MediaServerLink({LinksSettingsKeys::pixeraEnabled, LinksSettingsKeys::pixeraPort, LinksSettingsKeys::pixeraHost,
                       LinksSettingsKeys::pixeraSendPort, 5006, 1234},
                      *environment.defaults, parent)
    , m_env(std::move(environment))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.pixera.recv")))
    , m_osc(std::make_unique<LinkOSCListener>(*m_queue, m_env.hub))
{
    m_api = std::make_shared<ApiInbox>();
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    if (!m_env.audit)
        m_env.audit = &OutputAuditLog::shared();
    UserDefaults& d = *m_env.defaults;
    m_pollEnabled = d.boolValue(LinksSettingsKeys::pixeraPollEnabled).value_or(false);
    m_apiPort = pixeraPort(d.integerFor(LinksSettingsKeys::pixeraApiPort), 1400);
    const double fps = d.doubleFor(LinksSettingsKeys::pixeraFps);
    // 30 replaces a stored rate that is zero, negative or not finite.
    m_assumedFps = fps > 0 && std::isfinite(fps) ? fps : 30;
}

PixeraManager::~PixeraManager()
{
    // The timers go first, so nothing polls or reconnects while the connections are taken down;
    // the final sync() waits for the work those resets put on the queue.
    m_reconnect.cancel();
    m_pollTimer.reset();
    m_osc.reset();
    m_sendConn.reset();
    m_apiConn.reset();
    // The connections close their sockets on the queue.
    m_queue->sync([] {});
}

std::chrono::nanoseconds PixeraManager::now() const
{
    return m_env.scheduler->clock().now();
}

quint16 PixeraManager::boundPort() const
{
    return m_osc->port();
}

quint64 PixeraManager::malformedDatagrams() const
{
    return m_osc->malformedDatagrams();
}

// MARK: - Settings

void PixeraManager::sendTargetChanged()
{
    // ensureSendConnection() opens a new one, to the new target, at the next fire.
    m_sendConn.reset();
}

void PixeraManager::hostChanged()
{
    // The API connection keeps the host it was made with, so a new host needs a new connection.
    stopApi();
    if (m_pollEnabled)
        connectApi();
}

void PixeraManager::setPollEnabled(bool value)
{
    m_pollEnabled = value;
    m_env.defaults->set(LinksSettingsKeys::pixeraPollEnabled, value);
    stopApi();
    if (value)
        connectApi();
}

void PixeraManager::setApiPort(int value)
{
    m_apiPort = pixeraPort(value, 1400);
    // Stored as given, not as corrected. The constructor puts it through pixeraPort() again, so
    // 70000 means 1400 both now and after the next start.
    m_env.defaults->set(LinksSettingsKeys::pixeraApiPort, value);
    stopApi();
    if (m_pollEnabled)
        connectApi();
}

// The assumed rate counts only until a timeline has reported its own in handleAttributes().
// Nothing is recalculated here; the next position or countdown update uses the new rate.
void PixeraManager::setAssumedFps(double value)
{
    // Positions are divided by it: a rate that is no positive finite number
    // is refused, as it is when read back from the store.
    if (!(value > 0) || !std::isfinite(value))
        return;
    m_assumedFps = value;
    m_env.defaults->set(LinksSettingsKeys::pixeraFps, value);
}

// MARK: - Lifecycle

void PixeraManager::restart()
{
    // Everything goes down first, then each half comes up by its own switch: the listener by
    // enabled(), the API connection by m_pollEnabled.
    stop();
    if (enabled())
        startListener();
    if (m_pollEnabled)
        connectApi();
}

// The running cue goes as well, whichever side it came from, because stopApi() clears it.
// m_pollEnabled keeps its value, so a later restart() connects the API again.
void PixeraManager::stop()
{
    m_osc->stop();
    m_sendConn.reset();
    setStatus(false, QStringLiteral("Not listening"));
    stopApi();
}

void PixeraManager::startListener()
{
    const quint16 port = listenPort();
    m_osc->start(
        port, *m_env.scheduler, this,
        [this, port](NetConnectionState state, const QString& error) {
            // An empty result leaves the shown status as it is.
            if (const auto st = LinkOSCListener::status(state, port, error, m_isListening, m_statusMessage))
                setStatus(st->listening, st->message);
        },
        [this](const OSCMessageView& message) { handleMessage(message); });
}

// MARK: - OSC cues

void PixeraManager::handleMessage(const OSCMessageView& message)
{
    // An arriving message counts as listening even if no state change has said so; the status text
    // stays.
    if (!m_isListening)
        setStatus(true, m_statusMessage);
    const std::chrono::nanoseconds t = now();
    // Moved at most once per 100 ms, so a burst of messages changes it no more than ten times a
    // second.
    if (!m_lastActivityAt || t - *m_lastActivityAt >= std::chrono::milliseconds(100))
        m_lastActivityAt = t;
    m_lastMessage = LinkOSCListener::messageText(message);
    emit lastMessageChanged();

    // A substring match on the lowercased address: "/Pixera/Cue" and "/show/pixera/cue/1" both
    // pass. Messages that do not match have still updated the activity time and the last message
    // above.
    const QString address = message.addressText().toLower();
    if (!address.contains(QStringLiteral("pixera")) && !address.contains(QStringLiteral("corvallet")))
        return;
    // Tested before "/cue", so an address holding both, such as "/pixera/cue/stop", stops.
    if (address.contains(QStringLiteral("/stop"))) {
        if (m_delegate)
            m_delegate->pixeraStopped();
        // A timeline entry is left to the polling side. The list holds one cue at most, so looking
        // at the first is enough.
        if (!m_runningCues.isEmpty() && m_runningCues.first().id == kPixeraCueID)
            setRunningCues({});
        return;
    }
    if (!address.contains(QStringLiteral("/cue")))
        return;

    std::optional<double> number;
    QString label;
    // The first argument that reads as a number wins, wherever it stands. "Intro" followed by 12.5
    // gives number 12.5 and label "Intro"; a lone string "12" gives number 12 and no label.
    for (const OSCArgumentView& argument : message.arguments()) {
        std::optional<double> value;
        switch (argument.kind()) {
        case OSCArgument::Kind::int32:
        case OSCArgument::Kind::int64:
            value = argument.kind() == OSCArgument::Kind::int32 ? double(argument.intValue()) : double(argument.int64Value());
            break;
        case OSCArgument::Kind::float32:
        case OSCArgument::Kind::float64:
            value = argument.kind() == OSCArgument::Kind::float32 ? double(argument.floatValue()) : argument.doubleValue();
            if (!std::isfinite(*value))
                value.reset();
            break;
        case OSCArgument::Kind::string:
            value = pixeraNumber(argument.stringText());
            break;
        default:
            break;
        }
        if (value) {
            number = value;
            break;
        }
    }
    // A pass of its own, since the label may stand before or after the number. Numeric strings are
    // passed over, so "12" does not become a name.
    for (const OSCArgumentView& argument : message.arguments()) {
        if (argument.kind() != OSCArgument::Kind::string)
            continue;
        const QString trimmed = argument.stringText().trimmed();
        if (!trimmed.isEmpty() && !pixeraNumber(trimmed)) {
            label = trimmed;
            break;
        }
    }
    const QString display = !label.isEmpty() ? label : number ? QStringLiteral("Cue ") + pixeraG(*number) : QStringLiteral("Cue");
    m_lastCueLabel = display;
    // The delegate gets the bare label, which may be empty, while the display text falls back to
    // "Cue 12" or plain "Cue".
    if (m_delegate)
        m_delegate->pixeraCueFired(number, label);
    QLabRunningCue cue;
    cue.id = kPixeraCueID;
    cue.number = number ? pixeraG(*number) : QString();
    cue.name = display;
    cue.startedAt = QDateTime::currentDateTimeUtc();
    cue.source = CueSource::pixera;
    setRunningCues({cue});
}

// Tells the delegate again about an OSC cue that is already running, read back from the list; a
// timeline entry is passed over. An empty number text comes back as no number.
void PixeraManager::reportRunningCue()
{
    if (!m_delegate)
        return;
    for (const QLabRunningCue& cue : m_runningCues) {
        if (cue.id != kPixeraCueID)
            continue;
        m_delegate->pixeraCueFired(pixeraNumber(cue.number), cue.name);
        return;
    }
}

// MARK: - Fire-back

void PixeraManager::ensureSendConnection()
{
    // Opened at the first fire and kept for later ones until sendTargetChanged() or stop() drops
    // it.
    if (m_sendConn)
        return;
    m_sendConn = std::make_unique<UdpConnection>(*m_queue, host().trimmed(), sendPort());
    m_sendConn->start([](NetConnectionState, const QString&) {}, [](const QByteArray&) {});
}

bool PixeraManager::fireCue(std::optional<double> number, const QString& label, bool force)
{
    // The wizard's test fire passes the same gate as playback: a locked show
    // recording keeps it from Pixera too.
    Q_UNUSED(force);
    // Without a gate everything passes. A refusal here leaves no audit record, unlike a cue number
    // that cannot be sent.
    if (m_canFireCue && !m_canFireCue())
        return false;
    OSCPacket message;
    message.address = QStringLiteral("/corvallet/fire/cue");
    QString description;
    // No number, or 0, fires by name: the trimmed label goes out as the only argument, a string,
    // where a numbered cue sends a single int32.
    if (!number || *number == 0) {
        const QString trimmed = label.trimmed();
        message.arguments.append(OSCArgument::string(trimmed));
        description = QStringLiteral("cue \"%1\"").arg(trimmed);
    } else {
        // Pixera fires by whole cue number: a point cue such as 12.9 must not fire
        // cue 12 through a cut, and no number outside 32 bits or not finite
        // ever becomes one. Such a cue is refused, with its reason.
        const double value = *number;
        // The range test has to come before the cast, since converting a double that does not fit
        // an int32 is undefined behaviour.
        if (!std::isfinite(value) || value != std::trunc(value) || value < double(std::numeric_limits<std::int32_t>::min())
            || value > double(std::numeric_limits<std::int32_t>::max())) {
            m_env.audit->record(displayName(CueSource::pixera),
                                QStringLiteral("cue %1 not sent: Pixera fires whole cue numbers only").arg(pixeraG(value)),
                                false);
            return false;
        }
        message.arguments.append(OSCArgument::int32(std::int32_t(value)));
        description = QStringLiteral("cue %1").arg(std::int32_t(value));
    }
    ensureSendConnection();
    m_sendConn->send(message.encoded());
    m_env.audit->record(displayName(CueSource::pixera),
                        description + QStringLiteral(" → ") + host() + QLatin1Char(':') + QString::number(sendPort()), true);
    // Says only that the packet was handed to the connection; UDP gives no word of its arrival.
    return true;
}

// MARK: - API client

void PixeraManager::connectApi()
{
    // Runs before the host is looked at, so an empty host leaves the API side down rather than on
    // its old connection.
    stopApi();
    const QString target = host().trimmed();
    if (target.isEmpty())
        return;
    // stopApi() has just raised the number and this raises it again: from 4 the new connection
    // gets 6, and callbacks carrying 4 are ignored.
    const quint64 generation = ++m_apiGeneration;
    // Must come before start(), or the inbox would turn away the first bytes as those of another
    // connection.
    m_api->restart(generation);
    ++m_apiConnections;
    TcpConnection::Options options;
    options.connectTimeout = std::chrono::seconds(5);
    m_apiConn = std::make_unique<TcpConnection>(*m_queue, target, m_apiPort, options);
    // Callbacks can reach the main thread after the manager is gone or has moved to another
    // connection, so both self and the generation are checked there.
    QPointer<PixeraManager> self(this);
    m_apiConn->start(
        [self, generation](NetConnectionState state, const QString&) {
            runOnMain([self, generation, state] {
                if (self && self->m_apiGeneration == generation)
                    self->apiStateChanged(int(state), generation);
            });
        },
        [self, generation, inbox = m_api](const QByteArray& bytes) {
            // Read here; the main thread woken once for all that comes
            // before it takes them.
            if (!inbox->read(bytes, generation))
                return;
            runOnMain([self, generation, inbox] {
                if (self && self->m_apiGeneration == generation)
                    self->takeApiReplies(inbox);
            });
        });
}

void PixeraManager::stopApi()
{
    // Raised first, so that state changes and replies still queued for the main thread no longer
    // match; a late failure of the old connection cannot schedule a reconnect.
    ++m_apiGeneration;
    m_pollTimer.reset();
    // The old connection is cancelled before any new one is kept.
    if (m_apiConn) {
        m_apiConn->cancel();
        m_apiConn.reset();
    }
    setApiConnected(false);
    m_isTimelinePlaying = false;
    setRunningCues({});
    m_openSelectedHandle.reset();
    m_countdownFrames.reset();
    m_segmentTotalFrames = 0;
    // -1 means no countdown seen yet, so a first value above 0 starts a segment in
    // updateRunningCue().
    m_lastCountdownFrames = -1;
    m_remainingSeconds = 0;
    m_api->restart(m_apiGeneration);
    emit apiChanged();
}

void PixeraManager::apiStateChanged(int state, quint64)
{
    switch (NetConnectionState(state)) {
    case NetConnectionState::ready:
        // Set before polling starts, because pollTick() does nothing without it.
        setApiConnected(true);
        sendRequest(1, QStringLiteral("Pixera.Utility.getApiRevision"));
        sendRequest(99, QStringLiteral("Pixera.Utility.setShowContextInReplies"), QJsonObject{{QStringLiteral("doShow"), true}});
        startPolling();
        break;
    // Only a failure schedules another attempt; a cancelled connection stays closed. The poll
    // timer may keep running meanwhile, its ticks returning early until the API is connected
    // again.
    case NetConnectionState::failed:
        setApiConnected(false);
        m_isTimelinePlaying = false;
        emit apiChanged();
        scheduleReconnect();
        break;
    case NetConnectionState::cancelled:
        setApiConnected(false);
        m_isTimelinePlaying = false;
        emit apiChanged();
        break;
    case NetConnectionState::preparing:
        break;
    }
}

// Without a connection the request is dropped silently. The id names a kind of question, not one
// single request, so every reply with id 101, say, is handled alike.
void PixeraManager::sendRequest(int id, const QString& method, const std::optional<QJsonObject>& params)
{
    if (!m_apiConn)
        return;
    QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                        {QStringLiteral("method"), method}};
    if (params)
        request.insert(QStringLiteral("params"), *params);
    m_apiConn->send(PixeraFrameReader::frame(QJsonDocument(request).toJson(QJsonDocument::Compact)));
}

void PixeraManager::startPolling()
{
    m_pollTimer = std::make_unique<Timer>(*m_env.scheduler);
    QPointer<PixeraManager> self(this);
    m_pollTimer->scheduleRepeating(pollInterval, [self] {
        if (self)
            self->pollTick();
    });
}

void PixeraManager::pollTick()
{
    if (!m_isApiConnected)
        return;
    // The position is not asked for here: it needs a handle, so request 101 follows from the reply
    // to this one in handleApiMessage().
    sendRequest(100, QStringLiteral("Pixera.Timelines.getTimelinesSelected"));
    sendRequest(103, QStringLiteral("Pixera.Utility.pollMonitoring"));
    ++m_pollCounter;
    // Attributes are refreshed on every tenth tick, besides the request made at once when the
    // selection changes.
    if (m_pollCounter % 10 == 0 && m_openSelectedHandle)
        sendRequest(102, QStringLiteral("Pixera.Timelines.Timeline.getAttributes"),
                    QJsonObject{{QStringLiteral("handle"), *m_openSelectedHandle}});
    // Playing is inferred from movement: when the position has not changed for more than 400 ms,
    // the timeline counts as stopped.
    if (m_isTimelinePlaying && now() - m_lastPositionChangeAt > std::chrono::milliseconds(400)) {
        m_isTimelinePlaying = false;
        updateRunningCue();
        emit apiChanged();
    }
}

void PixeraManager::scheduleReconnect()
{
    // One attempt is pending at most. The flag is cleared as the attempt begins, so its own
    // failure can schedule the next.
    if (!m_pollEnabled || m_reconnectScheduled)
        return;
    m_reconnectScheduled = true;
    QPointer<PixeraManager> self(this);
    m_reconnect = m_env.scheduler->schedule(reconnectDelay, [self] {
        if (!self)
            return;
        self->m_reconnectScheduled = false;
        // Checked again because polling may have been switched off, or a connection made another
        // way, during the delay.
        if (self->m_pollEnabled && !self->m_isApiConnected)
            self->connectApi();
    });
}

PixeraFrameReader::Counters PixeraManager::frameCounters() const
{
    const std::lock_guard hold(m_api->lock);
    return m_api->reader.counters();
}

std::size_t PixeraManager::waitingApiReplies() const
{
    const std::lock_guard hold(m_api->lock);
    // Between 0 and 4, one for each reply kind.
    return std::size_t(std::count_if(m_api->newest.begin(), m_api->newest.end(), [](const auto& n) { return n.has_value(); }));
}

quint64 PixeraManager::foldedApiReplies() const
{
    const std::lock_guard hold(m_api->lock);
    return m_api->folded;
}

// Takes the same path as bytes from the network, but on the caller's thread and under the current
// generation; replies taken are handled before it returns.
void PixeraManager::handleApiBytes(const QByteArray& bytes)
{
    const std::shared_ptr<ApiInbox> inbox = m_api;
    if (inbox->read(bytes, m_apiGeneration))
        takeApiReplies(inbox);
}

void PixeraManager::takeApiReplies(const std::shared_ptr<ApiInbox>& inbox)
{
    // Replies are moved out under the lock and handled after it. Handling emits signals, and a
    // slot that calls frameCounters() or waitingApiReplies() would otherwise lock the same mutex
    // twice on one thread.
    std::vector<std::pair<quint64, QJsonObject>> taken;
    quint64 folded = 0;
    bool say = false;
    {
        const std::lock_guard hold(inbox->lock);
        inbox->posted = false;
        for (auto& slot : inbox->newest)
            if (slot) {
                taken.push_back(std::move(*slot));
                slot.reset();
            }
        // Said once as a flood begins (kFoldsSaid folded with no batch
        // between that had none: more than a main thread that fell behind
        // for a moment); again only after a batch with none.
        const quint64 now = std::exchange(inbox->foldedUnsaid, 0);
        // Batches with 40 and then 30 folded replies make a run of 70, which passes 64 and warns;
        // a third with 5 makes 75 without another warning, and one with none sets the run back to
        // 0.
        inbox->foldedRun = now > 0 ? inbox->foldedRun + now : 0;
        if (inbox->foldedRun == 0)
            inbox->floodSaid = false;
        folded = inbox->foldedRun;
        say = folded >= kFoldsSaid && !std::exchange(inbox->floodSaid, true);
    }
    if (say)
        applog::warn(QStringLiteral("links"),
                     QStringLiteral("Pixera API at %1: the server sends faster than its replies are shown; %2 folded "
                                    "into newer ones so far (only the newest of each is shown)")
                         .arg(host().trimmed())
                         .arg(folded));
    // The slots lie in id order, so the order of arrival has to be restored: attributes (102) that
    // came before a position (101) are applied first, and the position is then divided by the
    // right rate.
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, message] : taken)
        handleApiMessage(message);
}

void PixeraManager::handleApiMessage(const QJsonObject& message)
{
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    const std::optional<qint64> id = pixeraHandle(idValue);
    if (!id)
        return;
    const QJsonValue result = message.value(QStringLiteral("result"));
    switch (*id) {
    case 100: {
        std::optional<qint64> handle;
        // In an array the first number decides: [7, 9] gives 7. If that number is not whole there
        // is no handle, and later elements are not tried.
        if (result.isArray()) {
            for (const QJsonValue& element : result.toArray()) {
                if (element.isDouble()) {
                    handle = pixeraHandle(element);
                    break;
                }
            }
        } else {
            handle = pixeraHandle(result);
        }
        // Nothing is selected, which includes a reply without a result. An OSC cue is cleared here
        // too.
        if (!handle) {
            if (!m_runningCues.isEmpty())
                setRunningCues({});
            m_openSelectedHandle.reset();
            return;
        }
        // Name and countdown belong to the previous timeline. A kept total of 900 frames, for
        // instance, could make a fresh countdown of 300 look two thirds done.
        if (!m_openSelectedHandle || *m_openSelectedHandle != *handle) {
            m_openSelectedHandle = handle;
            m_timelineName.clear();
            m_countdownFrames.reset();
            m_segmentTotalFrames = 0;
            m_lastCountdownFrames = -1;
            sendRequest(102, QStringLiteral("Pixera.Timelines.Timeline.getAttributes"),
                        QJsonObject{{QStringLiteral("handle"), *handle}});
        }
        // Sent for every selection reply with a handle, also an unchanged one, which keeps
        // positions coming with the polling.
        sendRequest(101, QStringLiteral("Pixera.Timelines.Timeline.getCurrentTime"),
                    QJsonObject{{QStringLiteral("handle"), *handle}});
        return;
    }
    case 101:
        if (result.isDouble() && std::isfinite(result.toDouble()))
            handleCurrentTime(result.toDouble());
        return;
    case 102:
        handleAttributes(result);
        return;
    case 103:
        handleMonitoring(result);
        return;
    default:
        return;
    }
}

void PixeraManager::handleCurrentTime(double frames)
{
    const double fps = m_timelineFps > 0 ? m_timelineFps : m_assumedFps;
    // The rate the timeline reported goes before the assumed one: 750 frames at 25 fps are 30
    // seconds.
    m_positionSeconds = fps > 0 ? frames / fps : 0;
    // Any movement counts as playing, backwards too; the tolerance ignores differences that are
    // only rounding.
    if (std::abs(frames - m_lastPositionFrames) > 0.0001) {
        m_lastPositionFrames = frames;
        m_lastPositionChangeAt = now();
        m_isTimelinePlaying = true;
    }
    updateRunningCue();
    emit apiChanged();
}

void PixeraManager::handleAttributes(const QJsonValue& result)
{
    if (!result.isObject())
        return;
    const QJsonObject attributes = result.toObject();
    if (attributes.value(QStringLiteral("name")).isString())
        m_timelineName = attributes.value(QStringLiteral("name")).toString();
    const QJsonValue fps = attributes.value(QStringLiteral("fps"));
    const QJsonValue frameRate = attributes.value(QStringLiteral("frameRate"));
    // fps is tried before frameRate. If neither is a positive finite number, the earlier rate
    // stays.
    if (fps.isDouble() && fps.toDouble() > 0 && std::isfinite(fps.toDouble()))
        m_timelineFps = fps.toDouble();
    else if (frameRate.isDouble() && frameRate.toDouble() > 0 && std::isfinite(frameRate.toDouble()))
        m_timelineFps = frameRate.toDouble();
    updateRunningCue();
    emit apiChanged();
}

void PixeraManager::handleMonitoring(const QJsonValue& result)
{
    if (!result.isArray() || !m_openSelectedHandle)
        return;
    // One item that is no object refuses the whole reply before anything is applied, whereas a
    // countdown list with a bad entry is skipped on its own further down.
    for (const QJsonValue& item : result.toArray()) {
        if (!item.isObject())
            return;
    }
    for (const QJsonValue& item : result.toArray()) {
        const QJsonObject object = item.toObject();
        if (object.value(QStringLiteral("name")) != QJsonValue(QStringLiteral("timelineCountdowns")))
            continue;
        const QJsonValue entries = object.value(QStringLiteral("entries"));
        if (!entries.isArray())
            continue;
        bool allObjects = true;
        for (const QJsonValue& entry : entries.toArray())
            allObjects = allObjects && entry.isObject();
        if (!allObjects)
            continue;
        for (const QJsonValue& entryValue : entries.toArray()) {
            const QJsonObject entry = entryValue.toObject();
            const std::optional<qint64> handle = pixeraHandle(entry.value(QStringLiteral("handle")));
            const QJsonValue value = entry.value(QStringLiteral("value"));
            if (handle && *handle == *m_openSelectedHandle && value.isDouble() && std::isfinite(value.toDouble())) {
                // A negative countdown is held at 0. If the selected handle appears more than
                // once, the last entry stands.
                m_countdownFrames = std::max(value.toDouble(), 0.0);
                updateRunningCue();
            }
        }
    }
    emit apiChanged();
}

void PixeraManager::updateRunningCue()
{
    std::optional<QLabRunningCue> oscCue;
    for (const QLabRunningCue& cue : m_runningCues)
        if (cue.id == kPixeraCueID) {
            oscCue = cue;
            break;
        }
    // Without a connection or a selected timeline, a timeline entry is removed while an OSC cue
    // stays as it is.
    if (!m_isApiConnected || !m_openSelectedHandle) {
        if (!oscCue && !m_runningCues.isEmpty())
            setRunningCues({});
        return;
    }
    const double fps = m_timelineFps > 0 ? m_timelineFps : (m_assumedFps > 0 ? m_assumedFps : 30);
    const QString name = m_timelineName.isEmpty() ? QStringLiteral("Pixera timeline") : m_timelineName;
    // Without a countdown the position itself is the elapsed time, and duration and percentage
    // stay 0.
    double elapsed = std::max(m_positionSeconds, 0.0);
    double duration = 0;
    double percent = 0;
    bool segment = false;
    if (!m_countdownFrames) {
        m_remainingSeconds = 0;
    } else {
        const double n = *m_countdownFrames;
        // The countdown gives only what is left, so the segment's length is the highest value
        // seen. A rise of more than one frame starts a new segment: 300 then 270 keeps a total of
        // 300, which at 30 fps is 1 of 10 seconds elapsed, or 0.1; a following 450 makes the total
        // 450. Running this again with an unchanged countdown alters nothing.
        if (m_lastCountdownFrames + 1 < n)
            m_segmentTotalFrames = n;
        else
            m_segmentTotalFrames = std::max(m_segmentTotalFrames, n);
        m_lastCountdownFrames = n;
        m_remainingSeconds = n / fps;
        const double total = m_segmentTotalFrames;
        // Guards the division by duration: a countdown first seen at 0 leaves the total at 0 and
        // makes no segment.
        if (total > 0) {
            duration = total / fps;
            elapsed = std::max((total - n) / fps, 0.0);
            percent = std::min(std::max(elapsed / duration, 0.0), 1.0);
            segment = true;
        }
    }
    QLabRunningCue entry;
    entry.id = kPixeraTimelineID;
    entry.name = name;
    entry.duration = duration;
    entry.elapsed = elapsed;
    entry.percentElapsed = percent;
    // Counted back from now, so 12 seconds elapsed give a start 12 seconds ago; an elapsed time
    // with no millisecond value counts as 0.
    entry.startedAt = QDateTime::currentDateTimeUtc().addMSecs(-millisecondsOf(elapsed).value_or(0));
    entry.source = CueSource::pixera;
    if (!oscCue) {
        setRunningCues({entry});
        return;
    }
    // With no segment there is no timing to add, and the OSC cue stays untouched.
    if (!segment)
        return;
    // Identity comes from the OSC cue, timing from the timeline. Keeping the id lets the next
    // update find the cue again and lets an OSC stop clear it.
    entry.id = oscCue->id;
    entry.number = oscCue->number;
    entry.name = oscCue->name;
    setRunningCues({entry});
}

void PixeraManager::setRunningCues(const QList<QLabRunningCue>& cues)
{
    if (m_runningCues == cues)
        return;
    // Replaced before the signal, so a slot that reads the list sees the new one.
    m_runningCues = cues;
    emit runningCuesChanged();
}

void PixeraManager::setStatus(bool listening, const QString& message)
{
    if (m_isListening == listening && m_statusMessage == message)
        return;
    m_isListening = listening;
    m_statusMessage = message;
    emit statusChanged();
}

void PixeraManager::setApiConnected(bool value)
{
    if (m_isApiConnected == value)
        return;
    m_isApiConnected = value;
    emit apiChanged();
}

}  // namespace corvallet
