// The stage display server's request router: the refusals (other origins,
// other host names, blocked and unapproved screens, the PIN), the identity of
// the screen a request speaks for, and the route table.

#include "stagedisplay/CorvalletLiveServer.h"

#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpRequestReader.h"
#include "platform/net/HttpServing.h"
#include "shared-client/TelemetrySink.h"
#include "stagedisplay/CorvalletLivePages.h"

#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QScopeGuard>
#include <QUuid>

namespace corvallet {

namespace {

using Fields = QList<QPair<QByteArray, QByteArray>>;
const QString kLiveCategory = QStringLiteral("stagedisplay");

std::optional<QString> liveCookieID(const QString& cookieHeader)
{
    for (const QString& piece : cookieHeader.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = piece.left(eq).trimmed();
        const QString value = piece.mid(eq + 1).trimmed();
        if (name == QLatin1String("qv_display") && !value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// The routes that drive the show: an approved screen's, and with the PIN.
bool liveIsControlPath(const QString& path)
{
    return path == QLatin1String("/api/message") || path == QLatin1String("/api/showstate")
           || path == QLatin1String("/messaging");
}

bool liveIsLoopback(const QString& address)
{
    const QHostAddress host(address);
    return !host.isNull() && host.isLoopback();
}

}  // namespace

QByteArray CorvalletLivePages::cookieHeaderValue(const QString& id)
{
    if (id.isEmpty() || id.size() > 64 || id.startsWith(QLatin1String("direct-")))
        return {};
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return {};
    }
    return "qv_display=" + id.toLatin1() + "; Max-Age=31536000; Path=/; SameSite=Lax; HttpOnly";
}

void CorvalletLiveServer::touchActivity()
{
    const auto now = m_options.mainScheduler ? m_options.mainScheduler->clock().now() : std::chrono::nanoseconds(0);
    if (m_lastActivityAt && now - m_lastActivityMono < std::chrono::milliseconds(100))
        return;
    m_lastActivityMono = now;
    m_lastActivityAt = QDateTime::currentDateTimeUtc();
}

void CorvalletLiveServer::sendText(const Connection& connection, int status, const QByteArray& body, const Fields& extra)
{
    Fields fields{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")}};
    fields += extra;
    connection->writeAndClose(withGrantedSession(connection, http::reply(status, fields, body)));
}

QByteArray CorvalletLiveServer::withGrantedSession(const Connection& connection, QByteArray reply)
{
    if (!m_sessionGrant || m_sessionGrant->connection != connection->id())
        return reply;
    const QByteArray cookie = std::exchange(m_sessionGrant, std::nullopt)->setCookie;
    // The field goes right after the status line: the rest of the head is
    // the reply's own.
    const qsizetype statusEnd = reply.indexOf("\r\n");
    if (!reply.startsWith("HTTP/1.1 ") || statusEnd < 0)
        return reply;
    reply.insert(statusEnd + 2, QByteArrayLiteral("Set-Cookie: ") + cookie + QByteArrayLiteral("\r\n"));
    return reply;
}

void CorvalletLiveServer::handleRequest(const Connection& connection, const QByteArray& buffer)
{
    // Nothing is answered before the secret store told whether there is a
    // PIN.
    if (m_pin->holdRequestWhileLoading(connection, [this, connection, buffer] { handleRequest(connection, buffer); }))
        return;
    touchActivity();
    const auto request = http::parseRequest(buffer);
    if (!request) {
        connection->cancel();
        return;
    }
    route(connection, *request);
}

bool CorvalletLiveServer::hostIsAllowed(const QString& hostField) const
{
    // No Host: not a browser, so not a page rebound onto this address.
    if (hostField.trimmed().isEmpty())
        return true;
    const QString host = LocalHostNames::hostPart(hostField);
    if (host == QLatin1String("localhost"))
        return true;
    // A numeric address cannot be rebound by a name server.
    if (!QHostAddress(host).isNull())
        return true;
    return m_hostNames.allows(hostField) || (m_options.isAllowedHost && m_options.isAllowedHost(hostField));
}

bool CorvalletLiveServer::isApproved(const QString& id) const
{
    return id.startsWith(QLatin1String("direct-")) || m_autoAccept || m_approvedIDs.contains(id);
}

CorvalletLiveServer::Identity CorvalletLiveServer::identify(const Connection& connection,
                                                            const HttpRequest& request) const
{
    if (request.query.value(QStringLiteral("kind")) == QLatin1String("direct")
        && liveIsLoopback(connection->remoteHost())) {
        const QString display = request.query.value(QStringLiteral("display"));
        return {QStringLiteral("direct-") + (display.isEmpty() ? QStringLiteral("0") : display), false};
    }
    const std::optional<QString> cookie = liveCookieID(request.header(QStringLiteral("cookie")));
    const QString cid = request.query.value(QStringLiteral("cid"));
    // A cid may name a screen of its own, but not one that the operator has
    // approved for another browser: that one must carry the screen's cookie.
    // Nor may it claim a direct display of this computer.
    if (!cid.isEmpty() && !cid.startsWith(QLatin1String("direct-"))
        && (!m_approvedIDs.contains(cid) || cookie == cid))
        return {cid, false};
    if (cookie && !cookie->startsWith(QLatin1String("direct-")))
        return {*cookie, false};
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), true};
}

ByteStreamConnection::StreamClaim CorvalletLiveServer::streamClaim(const HttpRequest& request,
                                                                   const Identity& identity) const
{
    using Claim = ByteStreamConnection::StreamClaim;
    // identify() gives a direct display's id only to this computer's own.
    if (identity.id.startsWith(QLatin1String("direct-")))
        return Claim::session;
    const QString cookie = request.header(QStringLiteral("cookie"));
    if (!m_pin->isUnreadable() && !m_pin->pin().isEmpty() && m_sessions.heldBy(cookie))
        return Claim::session;
    // A screen the crew set up keeps its place without a session: identify()
    // names an approved screen only for its own cookie, and a screen opened
    // with the PIN counts only when its cookie names it (a cid in an address
    // may be anyone's).
    if (m_approvedIDs.contains(identity.id)
        || (m_pinScreens.contains(identity.id) && liveCookieID(cookie) == identity.id))
        return Claim::session;
    return Claim::open;
}

void CorvalletLiveServer::rememberPinScreen(const HttpRequest& request, const Identity& identity)
{
    if (identity.isNew || m_pinScreens.contains(identity.id)
        || liveCookieID(request.header(QStringLiteral("cookie"))) != identity.id)
        return;
    if (m_pinScreens.size() >= kMaxPinScreens)
        m_pinScreens.erase(m_pinScreens.begin());
    m_pinScreens.insert(identity.id);
}

QByteArray CorvalletLiveServer::fullReply()
{
    return httpFullReply(QByteArrayLiteral("This display is full: too many screens are connected. Trying again."));
}

QString CorvalletLiveServer::screenToken(const QString& id) const
{
    const QByteArray mac =
        QMessageAuthenticationCode::hash(id.toUtf8(), m_screenTokenKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool CorvalletLiveServer::checkPin(const Connection& connection, const HttpRequest& request, bool asPage,
                                   bool givesSession)
{
    // A PIN was set but cannot be read: refused rather than run open.
    if (m_pin->isUnreadable()) {
        sendText(connection, ServerPinKeeper::unreadableStatus, ServerPinKeeper::unreadableReply());
        return false;
    }
    const QString pin = m_pin->pin();
    if (pin.isEmpty())
        return true;
    // A browser that gave the PIN holds a session: it never meets the
    // guard's locks or budget, whatever strangers are trying meanwhile.
    if (m_sessions.heldBy(request.header(QStringLiteral("cookie"))))
        return true;
    const QString host = connection->remoteHost();
    // The PIN comes in the X-PIN header; for the control routes of remote
    // controls also in the query; for the messaging page instead in its
    // form's body, never in the address, where it would stay in the
    // browser's history. One per request, so that a request tests one PIN.
    const QString headerPin = request.header(QStringLiteral("x-pin"));
    const QString queryPin = request.query.value(QStringLiteral("pin"));
    const QString formPin = asPage && request.method == QLatin1String("POST") ? formField(request, QStringLiteral("pin"))
                                                                               : QString();
    const int given = int(!headerPin.isEmpty()) + int(!queryPin.isEmpty()) + int(!formPin.isEmpty());
    if (given > 1) {
        sendText(connection, 400, QByteArrayLiteral("One PIN per request"));
        return false;
    }
    const QString offered = !headerPin.isEmpty() ? headerPin : asPage ? formPin : queryPin;
    const auto mono = m_options.mainScheduler ? m_options.mainScheduler->clock().now() : std::chrono::nanoseconds(0);
    // Compared whether or not it is checked: a right PIN the guard refuses
    // (the budget spent by others) is answered as any other, but is no
    // guess, so the operator is never told its device is guessing.
    const bool right = NotesPinGuard::sameText(offered, pin);
    // Only a PIN that was offered counts as an attempt.
    if (const auto wait = offered.isEmpty() ? std::nullopt : m_pinGuard.reserve(host, mono, right)) {
        sendText(connection, 429, QByteArrayLiteral("Too many attempts"),
                 {{QByteArrayLiteral("Retry-After"), QByteArray::number(*wait)}});
        return false;
    }
    if (!offered.isEmpty())
        m_pinGuard.settle(host, right, mono);
    if (right) {
        // The right PIN, however it came, gives the device a session: the
        // answer carries its cookie, which lets the device's next requests
        // in without meeting the guard, whatever strangers try meanwhile.
        if (givesSession)
            m_sessionGrant = SessionGrant{connection->id(), m_sessions.setCookie(m_sessions.issue())};
        return true;
    }
    if (!offered.isEmpty())
        notePinGuessing();
    if (asPage)
        connection->writeAndClose(http::reply(
            401,
            {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
             {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}},
            CorvalletLivePages::pinPage(m_accentHex, !offered.isEmpty())));
    else
        sendText(connection, 401, QByteArrayLiteral("PIN required"));
    return false;
}

bool CorvalletLiveServer::acceptsPeerPin(const QString& offered, const QString& peer)
{
    const auto mono = m_options.mainScheduler ? m_options.mainScheduler->clock().now() : std::chrono::nanoseconds(0);
    // Each peer is counted by its own identity: one peer's wrong PINs lock
    // only that peer.
    const QString peers = peer.isEmpty() ? QStringLiteral("mesh peer") : peer;
    const bool inSession = !peer.isEmpty() && m_peerSessions.contains(peer);
    QString refusal;
    const QString pin = m_pin->isUnreadable() ? QString() : m_pin->pin();
    if (m_pin->isUnreadable()) {
        refusal = QStringLiteral("the stage display PIN cannot be read.");
    } else if (pin.isEmpty()) {
        refusal = QStringLiteral("no stage display PIN is set, so the peer could not be checked. Set one in "
                                 "Settings > Stage Display to take stage messages from the crew.");
    } else if (inSession) {
        // A peer in session knows the PIN: its message is taken with it, and
        // a wrong one (a slip) is refused without counting.
        if (NotesPinGuard::sameText(offered, pin))
            return true;
        refusal = QStringLiteral("it did not carry the stage display PIN.");
    } else if (const auto wait = offered.isEmpty() ? std::nullopt
                                                   : m_pinGuard.reserve(peers, mono, NotesPinGuard::sameText(offered, pin))) {
        refusal = QStringLiteral("too many wrong PINs came; %1 may try again in %2 s.").arg(peers).arg(*wait);
    } else if (NotesPinGuard::sameText(offered, pin)) {
        m_pinGuard.settle(peers, true, mono);
        if (!peer.isEmpty()) {
            if (m_peerSessions.size() >= maxPeerSessions)
                m_peerSessions.erase(m_peerSessions.begin());
            m_peerSessions.insert(peer);
        }
        return true;
    } else {
        if (!offered.isEmpty()) {
            m_pinGuard.settle(peers, false, mono);
            notePinGuessing();
        }
        refusal = QStringLiteral("it did not carry the stage display PIN.");
    }
    if (m_lastPeerRefusalLog == std::chrono::nanoseconds::min() || mono - m_lastPeerRefusalLog > std::chrono::seconds(15)) {
        m_lastPeerRefusalLog = mono;
        const QString text = QStringLiteral("Refused a stage message from a crew peer: ") + refusal;
        if (m_options.log)
            m_options.log->warn(kLiveCategory, text);
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), kLiveCategory, text);
    }
    return false;
}

QString CorvalletLiveServer::formField(const HttpRequest& request, const QString& name)
{
    const QString type = request.header(QStringLiteral("content-type")).section(QLatin1Char(';'), 0, 0).trimmed();
    if (type.compare(QLatin1String("application/x-www-form-urlencoded"), Qt::CaseInsensitive) != 0)
        return {};
    QByteArray body = request.body;
    body.replace('+', ' ');
    return http::parseQueryString(QString::fromUtf8(body)).value(name);
}

bool CorvalletLiveServer::pinGuessingUnderWay() const
{
    return m_options.mainScheduler && m_pinGuard.guessingUnderWay(m_options.mainScheduler->clock().now());
}

void CorvalletLiveServer::notePinGuessing()
{
    if (!m_options.mainScheduler)
        return;
    m_pinGuard.watchGuessing(*m_options.mainScheduler, [this](NotesPinGuard::GuessingNews news) {
        const QString hosts = m_pinGuard.guessingHostsText(m_options.mainScheduler->clock().now());
        if (news == NotesPinGuard::GuessingNews::started) {
            const QString text =
                QStringLiteral("Someone is guessing the stage display PIN: many wrong PINs came in a short time, from ")
                + hosts
                + QStringLiteral(". Screens and crew peers already signed in stay in; a new one must wait until the "
                                 "guessing stops (it gets in a minute after). If it goes on, change the PIN in "
                                 "Settings > Stage Display: what was tried so far counts for nothing against the new "
                                 "one.");
            if (m_options.log)
                m_options.log->warn(kLiveCategory, text);
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), kLiveCategory, text);
        } else if (news == NotesPinGuard::GuessingNews::hostsChanged) {
            if (m_options.log)
                m_options.log->warn(kLiveCategory, QStringLiteral("Guessing of the stage display PIN goes on, from ")
                                                       + hosts + QLatin1Char('.'));
        } else if (m_options.log) {
            m_options.log->info(kLiveCategory,
                                QStringLiteral("No more wrong stage display PINs for ten minutes: guessing has stopped."));
        }
        emit changed();
    });
}

void CorvalletLiveServer::logRefusedControl(const QString& path, const QString& id)
{
    const auto now = m_options.mainScheduler ? m_options.mainScheduler->clock().now() : std::chrono::nanoseconds(0);
    if (m_lastRefusalLog != std::chrono::nanoseconds::min() && now - m_lastRefusalLog <= std::chrono::seconds(15))
        return;
    m_lastRefusalLog = now;
    const QString text = QStringLiteral("Refused ") + path + QStringLiteral(" from unapproved screen ") + id
                         + QStringLiteral(". Approve it in Settings > Stage Display if it should be driving the show.");
    if (m_options.log)
        m_options.log->warn(kLiveCategory, text);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), kLiveCategory, text);
}

bool CorvalletLiveServer::passesGate(const Connection& connection, const HttpRequest& request, Identity& identity)
{
    const QString origin = request.header(QStringLiteral("origin")).trimmed();
    // An opaque origin (a sandboxed frame, a file page) is another origin as
    // far as this server is concerned.
    if (origin.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 || http::isCrossOriginRequest(request.headers)) {
        sendText(connection, 403, QByteArrayLiteral("Cross-origin refused"));
        return false;
    }
    if (!hostIsAllowed(request.header(QStringLiteral("host")))) {
        sendText(connection, 403, QByteArrayLiteral("Unknown host"));
        return false;
    }
    identity = identify(connection, request);
    if (m_blockedIDs.contains(identity.id)) {
        if (request.path == QLatin1String("/")) {
            connection->writeAndClose(http::reply(
                200, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")}},
                CorvalletLivePages::blockedPage()));
        } else {
            sendText(connection, 403, QByteArrayLiteral("Blocked"));
        }
        return false;
    }
    // A screen token speaks only for the screen it was made for. A request
    // that names no screen (a browser that keeps no cookie gets a new id each
    // time) gains nothing from its token either way, so it is not refused.
    if (const QString token = request.query.value(QStringLiteral("token"));
        !token.isEmpty() && !identity.isNew && !NotesPinGuard::sameText(token, screenToken(identity.id))) {
        sendText(connection, 403, QByteArrayLiteral("Unknown screen token"));
        return false;
    }
    return true;
}

HttpHeadVerdict CorvalletLiveServer::judgeHead(const Connection& connection, const HttpRequest& head)
{
    using Kind = HttpHeadVerdict::Kind;
    touchActivity();
    Identity identity;
    if (!passesGate(connection, head, identity))
        return {Kind::answered};
    if (liveIsControlPath(head.path) && !isApproved(identity.id)) {
        logRefusedControl(head.path, identity.id);
        sendText(connection, 403, QByteArrayLiteral("Not approved"));
        return {Kind::answered};
    }
    if (m_pin->isUnreadable()) {
        sendText(connection, ServerPinKeeper::unreadableStatus, ServerPinKeeper::unreadableReply());
        return {Kind::answered};
    }
    if (m_pin->pin().isEmpty())
        return {Kind::readBody};
    if (m_sessions.heldBy(head.header(QStringLiteral("cookie"))))
        return {Kind::readBody, true};
    // A PIN in the head is checked now: the body may bring no second one.
    // The session is given by the answer to the whole request (route).
    if (!head.header(QStringLiteral("x-pin")).isEmpty() || !head.query.value(QStringLiteral("pin")).isEmpty()) {
        if (!checkPin(connection, head, false, false))
            return {Kind::answered};
        return {Kind::readBody, true};
    }
    // The form's PIN comes in the body; until it has, the wait is anyone's.
    return {Kind::readBody};
}

void CorvalletLiveServer::route(const Connection& connection, const HttpRequest& request)
{
    // A session the right PIN gave this request is its answer's to carry,
    // and no other's.
    m_sessionGrant.reset();
    const auto forgetGrant = qScopeGuard([this] { m_sessionGrant.reset(); });
    Identity identity;
    if (!passesGate(connection, request, identity))
        return;
    const QString& path = request.path;
    const bool post = request.method == QLatin1String("POST");
    const bool pinSet = !m_pin->isUnreadable() && !m_pin->pin().isEmpty();
    if (pinSet && m_sessions.heldBy(request.header(QStringLiteral("cookie"))))
        rememberPinScreen(request, identity);
    // A crew device that gives the PIN gets a session, whose cookie carries
    // its requests from then on: they never meet the guard's locks or
    // budget. The session says only that the PIN was known; each control
    // request still needs its screen approved. POST /api/session gives one
    // to a device that gave the PIN (or holds a session) and asks nothing
    // else; the answer to any other request the right PIN let in carries
    // one too.
    if (path == QLatin1String("/api/session")) {
        if (!post) {
            sendText(connection, 405, QByteArrayLiteral("POST only"));
            return;
        }
        if (!checkPin(connection, request))
            return;
        if (m_sessionGrant)
            rememberPinScreen(request, identity);
        else if (!m_pin->pin().isEmpty())
            m_sessionGrant = SessionGrant{connection->id(), m_sessions.setCookie(m_sessions.issue())};
        connection->writeAndClose(withGrantedSession(
            connection, http::reply(204, {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}}, QByteArray())));
        return;
    }
    const bool approved = isApproved(identity.id);
    const bool control = liveIsControlPath(path);
    if (control && !approved) {
        logRefusedControl(path, identity.id);
        sendText(connection, 403, QByteArrayLiteral("Not approved"));
        return;
    }
    // The messaging page asks a browser for the PIN with a form of its own.
    if (control && !checkPin(connection, request, path == QLatin1String("/messaging")))
        return;
    if (m_sessionGrant)
        rememberPinScreen(request, identity);

    if (path == QLatin1String("/")) {
        Fields fields{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")}};
        if (identity.isNew) {
            const QByteArray cookie = CorvalletLivePages::cookieHeaderValue(identity.id);
            if (!cookie.isEmpty())
                fields.append({QByteArrayLiteral("Set-Cookie"), cookie});
        }
        CorvalletLivePages::ScreenValues screen;
        screen.mode = m_clientModes.value(identity.id, screen.mode);
        screen.sound = m_clientSounds.value(identity.id, screen.sound);
        screen.showAudio = m_clientShowAudio.value(identity.id, false);
        screen.volume = m_clientVolumes.value(identity.id, 70);
        screen.name = m_clientNames.value(identity.id);
        // Neither page carries the PIN: anyone on the network may load "/".
        const QByteArray page = approved ? CorvalletLivePages::displayPage(screenToken(identity.id), m_accentHex, screen)
                                         : CorvalletLivePages::waitingPage(m_accentHex);
        fields.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
        connection->writeAndClose(http::reply(200, fields, page));
    } else if (path == QLatin1String("/api/state")) {
        QJsonObject document = buildState();
        applyScreenOverrides(document, identity.id);
        sendJson(connection, document);
    } else if (path == QLatin1String("/api/message")) {
        if (!post)
            sendText(connection, 405, QByteArrayLiteral("POST only"));
        else
            handleMessageRequest(connection, request);
    } else if (path == QLatin1String("/api/showstate")) {
        if (!post)
            sendText(connection, 405, QByteArrayLiteral("POST only"));
        else
            handleShowStateRequest(connection, request);
    } else if (path == QLatin1String("/events")) {
        openEventStream(connection, identity.id, streamClaim(request, identity));
    } else if (path == QLatin1String("/messaging")) {
        // Reached only with the PIN or a session (or with none set). The page
        // carries no PIN: a browser that gave it in the form gets a session,
        // which carries the page's own requests. Never kept by a cache.
        Fields fields{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
                      {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}};
        connection->writeAndClose(
            withGrantedSession(connection, http::reply(200, fields, CorvalletLivePages::messagingPage(m_accentHex))));
    } else if (path == QLatin1String("/logo")) {
        const std::optional<QByteArray> logo = screenLogoData(identity.id);
        if (logo && !logo->isEmpty())
            connection->writeAndClose(http::reply(200, {{QByteArrayLiteral("Content-Type"), imageContentType(*logo)},
                                                        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")}},
                                                  *logo));
        else
            sendText(connection, 404, QByteArrayLiteral("No logo"));
    } else if (path == QLatin1String("/api/soundready")) {
        if (!post) {
            sendText(connection, 405, QByteArrayLiteral("POST only"));
        } else {
            setSoundReady(identity.id, request.query.value(QStringLiteral("ready")) != QLatin1String("0"));
            sendText(connection, 200, QByteArrayLiteral("ok"));
        }
    } else if (path == QLatin1String("/api/audiolat")) {
        QString ms = request.query.value(QStringLiteral("ms"));
        if (ms.startsWith(QLatin1Char('+')))
            ms = ms.mid(1);
        bool ok = false;
        const qint64 value = ms.toLongLong(&ok);
        setAudioLatency(identity.id, ok ? value : 0);
        sendText(connection, 200, QByteArrayLiteral("ok"));
    } else if (path == QLatin1String("/stream.mjpeg")) {
        if (!approved)
            sendText(connection, 403, QByteArrayLiteral("Not approved"));
        else
            openMJPEGStream(connection, streamClaim(request, identity));
    } else if (path == QLatin1String("/audio.ws")) {
        if (!approved)
            sendText(connection, 403, QByteArrayLiteral("Not approved"));
        else
            acceptAudioSocket(connection, request, streamClaim(request, identity));
    } else {
        sendText(connection, 404, QByteArrayLiteral("Not Found"));
    }
}

}  // namespace corvallet
