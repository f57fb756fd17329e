// The state document, its event streams with the coalesced push, operator
// messages and the show-state route.

#include "stagedisplay/CorvalletLiveServer.h"

#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/ServerSentEvents.h"
#include "stagedisplay/CorvalletLivePages.h"
#include "stagedisplay/CustomMessagePresetStore.h"
#include "stagedisplay/OperatorMessagePreset.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Changes that fall inside one delay share a push: with changes at 0, 50 and 150 ms,
// scheduleSSEBroadcast() arms its timer once, and the document built at 200 ms holds all three.
constexpr std::chrono::milliseconds kBroadcastDelay{200};

std::optional<double> liveFiniteNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || text.trimmed() != text)
        return std::nullopt;
    return value;
}

// The show half's defaults when the application supplies nothing.
QJsonObject liveShowDefaults()
{
    // buildState() starts from this object, so a key the application leaves out still reaches the
    // screens with a value of the usual type. The hasLogo and lastVideoFrameAt values here are
    // overwritten there in any case.
    return QJsonObject{
        {QStringLiteral("showName"), QString()},
        {QStringLiteral("showNumber"), 0},
        {QStringLiteral("showNumberSuffix"), QString()},
        {QStringLiteral("showNumberLabel"), QString()},
        {QStringLiteral("ltc"), QStringLiteral("--:--:--:--")},
        {QStringLiteral("ltcStatus"), QStringLiteral("NO LTC")},
        {QStringLiteral("fps"), 25},
        {QStringLiteral("lightingCue"), QString()},
        {QStringLiteral("lightingCueNumber"), QString()},
        {QStringLiteral("lightingCueName"), QString()},
        {QStringLiteral("cueElapsed"), QString()},
        {QStringLiteral("mediaCue"), QString()},
        {QStringLiteral("mediaCueNumber"), QString()},
        {QStringLiteral("mediaCueLabel"), QString()},
        {QStringLiteral("lightingCueChangedAt"), 0},
        {QStringLiteral("isRecording"), false},
        {QStringLiteral("isFinalizing"), false},
        {QStringLiteral("hasLogo"), false},
        {QStringLiteral("showStatePhase"), QStringLiteral("preshow")},
        {QStringLiteral("showStateLabel"), QString()},
        {QStringLiteral("showStateStartedAt"), 0},
        {QStringLiteral("showStatePlannedDuration"), 0},
        {QStringLiteral("showStateFrozenSeconds"), 0},
        {QStringLiteral("showStateCurtainAt"), 0},
        {QStringLiteral("showStateAutoAdvance"), true},
        {QStringLiteral("lastVideoFrameAt"), 0},
    };
}

}  // namespace

// These names are the wire format in both directions: buildState() sends them as
// operatorMessageLevel, and /api/message takes them back as its level parameter.
QString CorvalletLiveServer::levelName(MessageLevel level)
{
    switch (level) {
    case MessageLevel::info: return QStringLiteral("info");
    case MessageLevel::warning: return QStringLiteral("warning");
    case MessageLevel::urgent: return QStringLiteral("urgent");
    case MessageLevel::emergency: return QStringLiteral("emergency");
    }
    // Reached only by a value outside the four levels, for example from a cast; it then reads as
    // the mildest one.
    return QStringLiteral("info");
}

// Searches through levelName(), so the two directions cannot drift apart, but a new level must be
// added both to that switch and to this list. The match is case-sensitive: "urgent" is found,
// "Urgent" gives nullopt, which showOperatorText() turns into info.
std::optional<CorvalletLiveServer::MessageLevel> CorvalletLiveServer::levelFromName(const QString& name)
{
    for (MessageLevel level : {MessageLevel::info, MessageLevel::warning, MessageLevel::urgent, MessageLevel::emergency}) {
        if (levelName(level) == name)
            return level;
    }
    return std::nullopt;
}

// Builds the document in layers, where a later insert replaces an earlier one: the defaults, the
// application's show fields, then the server's own values. It knows no particular screen; the
// callers that answer one screen put applyScreenOverrides() on top.
QJsonObject CorvalletLiveServer::buildState() const
{
    QJsonObject document = liveShowDefaults();
    if (m_showFields) {
        const QJsonObject show = m_showFields();
        for (auto it = show.begin(); it != show.end(); ++it)
            document.insert(it.key(), it.value());
    }
    // The display look, the title and the logo.
    for (const auto& flag : displayFlagSettings())
        document.insert(flag.first, displayFlag(flag.first));
    const std::optional<QByteArray> logo = stageLogoData();
    const bool hasLogo = logo && !logo->isEmpty();
    const QString custom = m_customTitleText.trimmed();
    const QString showName = document.value(QStringLiteral("showName")).toString();
    QString title = showName;
    // The title falls back to the show name when its mode has nothing to show: custom mode with
    // blank text, or logo mode without a logo. With a logo present, logo mode sends an empty
    // titleText, so that the name does not stand beside the picture.
    if (m_titleMode == TitleMode::customText && !custom.isEmpty())
        title = custom;
    else if (m_titleMode == TitleMode::logo && hasLogo)
        title.clear();
    // Inserted after the application's fields, so a hasLogo supplied by m_showFields cannot
    // contradict the logo this server really holds.
    document.insert(QStringLiteral("hasLogo"), hasLogo);
    document.insert(QStringLiteral("titleMode"), titleModeName(m_titleMode));
    document.insert(QStringLiteral("titleText"), title);
    document.insert(QStringLiteral("titleHasLogo"), hasLogo && m_titleMode == TitleMode::logo);
    document.insert(QStringLiteral("customTitleText"), custom);
    document.insert(QStringLiteral("messageTextScale"), m_messageTextScale);
    document.insert(QStringLiteral("uiScale"), m_uiScale);
    document.insert(QStringLiteral("operatorMessage"), m_messageText);
    document.insert(QStringLiteral("operatorMessageColor"), m_messageColor);
    document.insert(QStringLiteral("operatorMessageActive"), !m_messageText.isEmpty());
    document.insert(QStringLiteral("operatorMessagePresetID"), m_messagePresetID);
    document.insert(QStringLiteral("operatorMessageFlashes"), m_messageFlashes);
    document.insert(QStringLiteral("operatorMessageLevel"), levelName(m_messageLevel));
    document.insert(QStringLiteral("outputMasked"), m_outputMasked);
    // Unix time in seconds with a fraction, 0.0 when no frame has come yet: 1500 ms is sent as
    // 1.5. serverNowMs below is in milliseconds, so the two must be scaled before they are
    // compared.
    document.insert(QStringLiteral("lastVideoFrameAt"),
                    m_lastVideoFrameAt ? double(m_lastVideoFrameAt->toMSecsSinceEpoch()) / 1000.0 : 0.0);
    document.insert(QStringLiteral("serverNowMs"), double(QDateTime::currentMSecsSinceEpoch()));
    return document;
}

// Goes through withGrantedSession(), so a control request let in by the right PIN gets its session
// cookie with the JSON answer.
void CorvalletLiveServer::sendJson(const Connection& connection, const QJsonObject& document)
{
    connection->writeAndClose(withGrantedSession(
        connection, http::reply(200, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
                                QJsonDocument(document).toJson(QJsonDocument::Compact))));
}

// Opens a lasting stream, and the order matters: claim a slot, send the head, put the screen on
// the roster, add the stream to m_sseClients, and only then send the first state. A refused claim
// leaves neither a roster entry nor a stream behind.
void CorvalletLiveServer::openEventStream(const Connection& connection, const QString& id,
                                          ByteStreamConnection::StreamClaim claim)
{
    // Counted as it is accepted, against the caps in all, per address and
    // per network.
    if (!connection->claimStreamSlot(claim)) {
        connection->writeAndClose(fullReply());
        return;
    }
    QByteArray head = sse::streamHead();
    // Empty for a direct display, whose id cookieHeaderValue() refuses, so such a stream sets no
    // cookie. Other ids get theirs here too, even if the screen never loaded "/".
    const QByteArray cookie = CorvalletLivePages::cookieHeaderValue(id);
    if (!cookie.isEmpty()) {
        // The cookie line goes before the blank line that ends the head.
        head.chop(2);
        head += "Set-Cookie: " + cookie + "\r\n\r\n";
    }
    // A screen that stops reading is dropped when its bytes in waiting pass
    // the limit, instead of holding memory for it.
    connection->setQueueLimit(m_options.limits.streamQueueLimit);
    connection->write(head);
    registerScreen(id, connection->remoteHost());
    // Must be worked out before the append below, which would make it false every time. One screen
    // may hold several streams under the same id, and only the first of them is logged as a join.
    const bool first = std::none_of(m_sseClients.begin(), m_sseClients.end(),
                                    [&](const SSEClient& c) { return c.id == id; });
    // Has to come before sendStateEvent(), which finds the screen's id by looking up the
    // connection in this list; otherwise the first document would lack the screen's own settings.
    m_sseClients.append(SSEClient{id, connection});
    refreshDisplayPresence();
    recountClients();
    const StageDisplayClient* screen = rosterEntry(id);
    if (first && screen && m_options.log) {
        m_options.log->info(QStringLiteral("stagedisplay"),
                            QStringLiteral("Display ") + screen->code
                                + (screen->name.isEmpty() ? QString() : QStringLiteral(" (") + screen->name + QStringLiteral(")"))
                                + QStringLiteral(" joined the stream from ") + screen->ip);
    }
    sendStateEvent(connection);
    // What the operator set for this screen, so a page that reconnects
    // shows it at once.
    if (screen) {
        // A copy, so that the events below all describe the same moment of the record, whatever
        // happens to the roster while they are sent.
        const StageDisplayClient record = *screen;
        if (!record.name.isEmpty())
            sendNamedEvent(connection, QStringLiteral("name"), record.name);
        sendNamedEvent(connection, QStringLiteral("mode"), contentModeName(record.contentMode));
        sendNamedEvent(connection, QStringLiteral("sound"), soundProfileName(record.soundProfile));
        sendNamedEvent(connection, QStringLiteral("showaudio"), record.showAudio ? QStringLiteral("1") : QStringLiteral("0"));
        sendNamedEvent(connection, QStringLiteral("volume"), QString::number(record.showVolume));
    }
    // Watched once its first answer is on the way, so a close found at once
    // still lets that answer go.
    watchForClose(connection);
}

void CorvalletLiveServer::watchForClose(const Connection& connection)
{
    // A screen sends nothing after its request: a read that ends is its
    // close (or its half-close: it may still read), which must free its
    // place at once rather than at the next failed write; the read is asked
    // for after the first answer was handed over, so that answer is out
    // first. Anything it does send is dropped. Each read asks for the next
    // one anew, holding the connection only weakly.
    std::weak_ptr<ByteStreamConnection> weak = connection;
    // The callback holds no server pointer and only a weak connection. A strong one would let the
    // pending read keep its own connection alive.
    connection->read(1024, [weak](const QByteArray& bytes) {
        const auto c = weak.lock();
        if (!c)
            return;
        // An empty read means the other end has finished sending. Returning here without asking
        // for another read ends the chain.
        if (bytes.isEmpty()) {
            c->cancel();
            return;
        }
        watchForClose(c);
    });
}

// Fills a new roster entry from the settings remembered for this id. For a screen already listed
// it changes nothing, not even the address, so a reconnecting screen keeps its code and its place.
void CorvalletLiveServer::registerScreen(const QString& id, const QString& ip)
{
    if (rosterEntry(id))
        return;
    StageDisplayClient client;
    client.id = id;
    client.directDisplay = id.startsWith(QLatin1String("direct-"));
    // A remembered name that is no known mode falls back to full, and an unknown sound profile
    // below falls back to silent.
    client.contentMode = contentModeFromName(m_clientModes.value(id)).value_or(DisplayContentMode::full);
    client.soundProfile = soundProfileFromName(m_clientSounds.value(id)).value_or(DisplaySoundProfile::silent);
    // Asks contains() rather than testing for an empty name, so a direct display whose stored name
    // is blank stays blank instead of becoming "Direct display" again.
    client.name = m_clientNames.contains(id) ? m_clientNames.value(id)
                  : client.directDisplay     ? QStringLiteral("Direct display")
                                             : QString();
    client.code = QString::number(++m_codeCounter);
    client.ip = ip;
    client.lastSeen = QDateTime::currentDateTimeUtc();
    client.registeredAt = monotonicNow();
    client.connected = true;
    client.showAudio = m_clientShowAudio.value(id, false);
    client.showVolume = m_clientVolumes.value(id, 70);
    // The same three conditions as isApproved(), copied into the record at registration. A change
    // to the rule must be made in both places.
    client.approved = client.directDisplay || m_autoAccept || m_approvedIDs.contains(id);
    m_displayClients.append(client);
    emit changed();
}


void CorvalletLiveServer::setSoundReady(const QString& id, bool ready)
{
    for (StageDisplayClient& c : m_displayClients) {
        // Compared first, so a page that repeats the same report causes no changed() signal. An id
        // that is not on the roster is ignored.
        if (c.id == id && c.soundReady != ready) {
            c.soundReady = ready;
            emit changed();
        }
    }
}

void CorvalletLiveServer::setAudioLatency(const QString& id, qint64 milliseconds)
{
    // Clamped while still 64 bits wide, before the narrowing to int, since the number comes
    // straight from the request: -5 becomes 0 and 15000 becomes 10000.
    const int clamped = int(std::clamp<qint64>(milliseconds, 0, 10000));
    for (StageDisplayClient& c : m_displayClients) {
        if (c.id == id && c.audioLatencyMs != clamped) {
            c.audioLatencyMs = clamped;
            emit changed();
        }
    }
}

// Sends the current state to one stream at once, without waiting for the coalesced push.
void CorvalletLiveServer::sendStateEvent(const Connection& connection)
{
    QJsonObject document = buildState();
    for (const SSEClient& client : m_sseClients) {
        if (client.connection == connection) {
            applyScreenOverrides(document, client.id);
            break;
        }
    }
    connection->write(sse::dataEvent(QJsonDocument(document).toJson(QJsonDocument::Compact)));
}

void CorvalletLiveServer::scheduleSSEBroadcast()
{
    // Tested before the flag is set: without a scheduler nothing would ever run to clear it. A
    // call made while a push is pending needs no work, since that push reads the state when it
    // runs.
    if (m_ssePendingBroadcast || !m_options.mainScheduler)
        return;
    m_ssePendingBroadcast = true;
    // The server may be destroyed before the delay is over; the QPointer then reads null and the
    // work does nothing.
    QPointer<CorvalletLiveServer> self(this);
    m_broadcastWork = m_options.mainScheduler->schedule(kBroadcastDelay, [self] {
        if (self)
            self->broadcastState();
    });
}

void CorvalletLiveServer::broadcastState()
{
    // Cleared before the document is built, so a change made from here on can schedule a push of
    // its own instead of being taken as covered by this one.
    m_ssePendingBroadcast = false;
    // One document, and one event's bytes shared by every screen without
    // settings of its own: a thousand screens cost a thousand writes, not a
    // thousand documents.
    const QJsonObject document = buildState();
    const QByteArray shared = sse::dataEvent(QJsonDocument(document).toJson(QJsonDocument::Compact));
    // A copy of the list, so a stream that is added or removed while the writes go out does not
    // disturb the loop.
    const QList<SSEClient> clients = m_sseClients;
    for (const SSEClient& client : clients) {
        if (!displayHasOverrides(client.id)) {
            client.connection->write(shared);
            continue;
        }
        QJsonObject own = document;
        applyScreenOverrides(own, client.id);
        client.connection->write(sse::dataEvent(QJsonDocument(own).toJson(QJsonDocument::Compact)));
    }
}

// Resets the message but leaves m_messageColor alone, so the next message without a valid colour
// takes over the last one. Cancelling the timer keeps an old deadline from ending a later message.
void CorvalletLiveServer::clearOperatorMessage()
{
    m_messageText.clear();
    m_messagePresetID.clear();
    m_messageFlashes = false;
    m_messageLevel = MessageLevel::info;
    m_messageExpiry.reset();
    m_expiryWork.cancel();
    scheduleSSEBroadcast();
    emit changed();
}

// Shows free text, replacing whatever message is up. Blank text counts as a clear, and the preset
// id is emptied so that no preset appears to be the active one.
void CorvalletLiveServer::showOperatorText(const QString& text, const QString& color,
                                           std::optional<double> durationSeconds, bool flashes,
                                           std::optional<MessageLevel> level)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        clearOperatorMessage();
        return;
    }
    m_messageText = trimmed;
    m_messagePresetID.clear();
    m_messageFlashes = flashes;
    m_messageLevel = level.value_or(MessageLevel::info);
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // Only six hex digits after the # fit: "#ff2222" is taken, while "red" or "#f22" leaves the
    // previous colour in place.
    if (colour.match(color).hasMatch())
        m_messageColor = color;
    setMessageExpiry(durationSeconds);
    armMessageExpiry();
    scheduleSSEBroadcast();
    emit changed();
    emit operatorMessageShown(trimmed, QString());
}

// Missing and blank text both give the standard wording, so a show stop cannot come out empty.
void CorvalletLiveServer::showStop(const std::optional<QString>& text)
{
    const QString trimmed = text ? text->trimmed() : QString();
    m_messageText = trimmed.isEmpty() ? QStringLiteral("STAGE HELD. STAND BY") : trimmed;
    m_messagePresetID.clear();
    m_messageFlashes = true;
    m_messageLevel = MessageLevel::emergency;
    m_messageColor = QStringLiteral("#ff2222");
    m_messageExpiry.reset();
    // With no expiry set this only cancels the previous message's timer: a show stop stays until
    // it is cleared or replaced.
    armMessageExpiry();
    scheduleSSEBroadcast();
    emit changed();
    emit operatorMessageShown(m_messageText, QString());
}

void CorvalletLiveServer::setOutputMasked(bool masked)
{
    if (m_outputMasked == masked)
        return;
    m_outputMasked = masked;
    scheduleSSEBroadcast();
    emit changed();
}

// An unknown id leaves the current message untouched, while a known preset with blank text clears
// it.
void CorvalletLiveServer::applyPreset(const QString& id)
{
    const auto preset = OperatorMessagePreset::find(id);
    if (!preset)
        return;
    const QString text = preset->displayText.trimmed();
    if (text.isEmpty()) {
        clearOperatorMessage();
        return;
    }
    m_messageText = text;
    m_messagePresetID = preset->id;
    m_messageFlashes = preset->flashes;
    m_messageLevel = MessageLevel::info;
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (colour.match(preset->colorHex).hasMatch())
        m_messageColor = preset->colorHex;
    setMessageExpiry(preset->duration);
    armMessageExpiry();
    scheduleSSEBroadcast();
    emit changed();
    emit operatorMessageShown(text, preset->id);
}

void CorvalletLiveServer::togglePreset(const QString& id)
{
    const auto preset = OperatorMessagePreset::find(id);
    if (!preset)
        return;
    // Only presets marked as toggles switch off on the second call. For the others a repeat
    // applies the preset again, which restarts its duration.
    if (preset->isToggle && m_messagePresetID == preset->id && !m_messageText.isEmpty()) {
        clearOperatorMessage();
        return;
    }
    applyPreset(id);
}

void CorvalletLiveServer::applyCustomPreset(const CustomMessagePreset& preset)
{
    // Custom presets have no toggle mark: applying the one that is already showing always takes it
    // down.
    if (m_messagePresetID == preset.id && !m_messageText.isEmpty()) {
        clearOperatorMessage();
        return;
    }
    const QString text = preset.text.trimmed();
    if (text.isEmpty()) {
        clearOperatorMessage();
        return;
    }
    m_messageText = text;
    m_messagePresetID = preset.id;
    m_messageFlashes = false;
    m_messageLevel = MessageLevel::info;
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (colour.match(preset.colorHex).hasMatch())
        m_messageColor = preset.colorHex;
    setMessageExpiry(preset.duration);
    armMessageExpiry();
    scheduleSSEBroadcast();
    emit changed();
    emit operatorMessageShown(text, preset.id);
}

void CorvalletLiveServer::setMessageExpiry(std::optional<double> seconds)
{
    m_messageExpiry.reset();
    // No deadline means the message is held until cleared. That is the outcome for a missing,
    // zero, negative or non-finite duration, and also when there is no scheduler to time it.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || !m_options.mainScheduler)
        return;
    // Durations come from any device on the network and from stored presets:
    // beyond a week a message is as good as held, and a larger number would
    // overflow the clock's nanoseconds.
    const double bounded = std::min(*seconds, kMaxMessageSeconds);
    m_messageExpiry = m_options.mainScheduler->clock().now()
                      + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(bounded));
}

void CorvalletLiveServer::armMessageExpiry()
{
    // Cancelled even when the new message has no deadline; otherwise a 10 s message replaced after
    // 4 s would take its successor down 6 s later.
    m_expiryWork.cancel();
    if (!m_messageExpiry || !m_options.mainScheduler)
        return;
    QPointer<CorvalletLiveServer> self(this);
    m_expiryWork = m_options.mainScheduler->scheduleAt(*m_messageExpiry, [self] {
        if (self && self->m_messageExpiry)
            self->clearOperatorMessage();
    });
}

// Runs after route() has checked the method, the approval and the PIN. Whatever the action, the
// answer is the resulting state, without the settings of any one screen.
void CorvalletLiveServer::handleMessageRequest(const Connection& connection, const HttpRequest& request)
{
    const auto& q = request.query;
    const QString action = q.value(QStringLiteral("action")).toLower();
    if (action == QLatin1String("clear")) {
        clearOperatorMessage();
    } else if (action == QLatin1String("showstop")) {
        showStop(q.contains(QStringLiteral("text")) ? std::optional<QString>(q.value(QStringLiteral("text")))
                                                    : std::nullopt);
    } else if (action == QLatin1String("mask-on")) {
        setOutputMasked(true);
    } else if (action == QLatin1String("mask-off")) {
        setOutputMasked(false);
    } else if (action == QLatin1String("mask-toggle")) {
        setOutputMasked(!m_outputMasked);
    } else if (action == QLatin1String("preset")) {
        applyPreset(q.value(QStringLiteral("preset")));
    } else if (action == QLatin1String("toggle")) {
        togglePreset(q.value(QStringLiteral("preset")));
    } else {
        // Also the path for a missing or unknown action, which is treated as free text; without a
        // text parameter it therefore clears the current message.
        const QString flashes = q.value(QStringLiteral("flashes"));
        showOperatorText(q.value(QStringLiteral("text")), q.value(QStringLiteral("color")),
                         liveFiniteNumber(q.value(QStringLiteral("duration"))),
                         flashes == QLatin1String("1") || flashes.toLower() == QLatin1String("true"),
                         levelFromName(q.value(QStringLiteral("level"))));
    }
    sendJson(connection, buildState());
}

// Stores no phase itself: it turns the action into a request and hands it on by signal. An unknown
// action emits nothing but is still answered with the state.
void CorvalletLiveServer::handleShowStateRequest(const Connection& connection, const HttpRequest& request)
{
    const auto& q = request.query;
    const QString action = q.value(QStringLiteral("action")).toLower();
    bool ok = false;
    const QString numberText = q.value(QStringLiteral("number"));
    // A missing, unreadable or too small number counts as 1: "3" gives 3, "0" and "two" give 1.
    int number = numberText.toInt(&ok);
    if (!ok || number < 1)
        number = 1;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Two layers tell three cases apart: an empty outer optional is an unknown action, a filled
    // outer with an empty inner is a reset, and both filled is a phase to enter.
    std::optional<std::optional<ShowPhaseRequest>> handed;
    if (action == QLatin1String("preshow"))
        handed = ShowPhaseRequest{QStringLiteral("preshow"), 1, 0, std::nullopt};
    else if (action == QLatin1String("act"))
        handed = ShowPhaseRequest{QStringLiteral("act"), number, now, std::nullopt};
    else if (action == QLatin1String("interval"))
        handed = ShowPhaseRequest{QStringLiteral("interval"), number, now,
                                  liveFiniteNumber(q.value(QStringLiteral("duration")))};
    else if (action == QLatin1String("finished"))
        handed = ShowPhaseRequest{QStringLiteral("finished"), 1, now, std::nullopt};
    else if (action == QLatin1String("reset"))
        handed = std::optional<ShowPhaseRequest>();
    // The reply is built before the phase is stored; screens see the new
    // phase with the push its change causes.
    sendJson(connection, buildState());
    if (handed)
        emit showPhaseRequested(*handed);
}

}  // namespace corvallet
