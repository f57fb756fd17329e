// The live notes server's request router: the refusals (other origins, other
// host names, PIN), the route table, the one reply writer and the two image
// routes it answers itself.

#include "notesserver/NotesServer.h"

#include "foundation/Clock.h"
#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "shared-client/TelemetrySink.h"


namespace corvallet {

namespace {
using Fields = QList<QPair<QByteArray, QByteArray>>;

const QString kFonts = QStringLiteral("/fonts/");
const QString kSnapshots = QStringLiteral("/api/note-snapshot/");
const QString kPinCategory = QStringLiteral("notes");

}  // namespace

bool NotesServer::isAllowedHost(const QString& hostField) const
{
    return m_hostNames.allows(hostField);
}

void NotesServer::sendResponse(const Connection& connection, int status, const Fields& fields, const QByteArray& body)
{
    connection->writeAndClose(withGrantedSession(connection, http::reply(status, fields, body)));
}

QByteArray NotesServer::withGrantedSession(const Connection& connection, QByteArray reply)
{
    const auto grant = m_sessionGrants.constFind(connection->id());
    if (grant == m_sessionGrants.cend())
        return reply;
    const QByteArray cookie = *grant;
    m_sessionGrants.erase(grant);
    // The field goes right after the status line: the rest of the head is
    // the reply's own.
    const qsizetype statusEnd = reply.indexOf("\r\n");
    if (!reply.startsWith("HTTP/1.1 ") || statusEnd < 0)
        return reply;
    reply.insert(statusEnd + 2, QByteArrayLiteral("Set-Cookie: ") + cookie + QByteArrayLiteral("\r\n"));
    return reply;
}

void NotesServer::sendText(const Connection& connection, int status, const QByteArray& body)
{
    sendResponse(connection, status, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")}}, body);
}

void NotesServer::sendJson(const Connection& connection, int status, const QByteArray& json)
{
    sendResponse(connection, status, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, json);
}

void NotesServer::handleRequest(const Connection& connection, const QByteArray& buffer)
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

bool NotesServer::admit(const Connection& connection, const HttpRequest& request, bool headOnly, bool& authorised)
{
    const QString origin = request.header(QStringLiteral("origin")).trimmed();
    // An opaque origin (a sandboxed frame, a file page, a redirect chain) is
    // another origin as far as this server is concerned.
    if (origin.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 || http::isCrossOriginRequest(request.headers)) {
        sendText(connection, 403, QByteArrayLiteral("Cross-origin refused"));
        return false;
    }
    if (!isAllowedHost(request.header(QStringLiteral("host")))) {
        sendText(connection, 403, QByteArrayLiteral("Unknown host"));
        return false;
    }
    const QString& path = request.path;
    authorised = true;
    // A session given to an earlier request on this connection that its
    // answer did not carry is not this request's.
    m_sessionGrants.remove(connection->id());
    if (request.method == QLatin1String("GET") && path.startsWith(kFonts) && !headOnly)
        return true;

    // A PIN was set but cannot be read: refused rather than run open.
    if (m_pin->isUnreadable()) {
        sendText(connection, ServerPinKeeper::unreadableStatus, ServerPinKeeper::unreadableReply());
        return false;
    }
    // A device that gave the PIN holds a session: it never meets the
    // guard's locks or budget, whatever strangers are trying meanwhile.
    if (!m_pin->pin().isEmpty() && m_sessions.heldBy(request.header(QStringLiteral("cookie"))))
        return true;
    std::optional<int> wait;
    // A PIN in the address is never looked at: it would stay in a phone's
    // history and any proxy's log.
    const QString headerPin = request.header(QStringLiteral("x-pin"));
    const int refusal = checkPin(connection->remoteHost(), headerPin, QString(), wait);
    if (refusal == 429) {
        sendResponse(connection, 429,
                     {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")},
                      {QByteArrayLiteral("Retry-After"), QByteArray::number(wait.value_or(1))}},
                     QByteArrayLiteral("Too many attempts"));
        return false;
    }
    authorised = refusal == 0;
    // The right PIN, however it came, gives the device a session: the
    // answer carries its cookie, which lets the device's next requests in
    // without meeting the guard, whatever strangers try meanwhile.
    if (authorised && !headerPin.isEmpty() && !m_pin->pin().isEmpty())
        m_sessionGrants.insert(connection->id(), m_sessions.setCookie(m_sessions.issue()));
    if (!authorised && (headOnly || path != QLatin1String("/"))) {
        sendText(connection, 401, QByteArrayLiteral("Unauthorized"));
        return false;
    }
    return true;
}

int NotesServer::checkPin(const QString& host, const QString& headerPin, const QString& queryPin,
                          std::optional<int>& retryAfter)
{
    if (m_pin->isUnreadable())
        return ServerPinKeeper::unreadableStatus;
    const QString pin = m_pin->pin();
    if (pin.isEmpty())
        return 0;
    const QString offered = headerPin.isEmpty() ? queryPin : headerPin;
    const auto mono = m_options.mainScheduler->clock().now();
    // Compared whether or not it is checked: a right PIN the guard refuses
    // (the budget spent by others) is answered as any other, but is no
    // guess, so the operator is never told its device is guessing.
    const bool right = NotesPinGuard::sameText(offered, pin);
    // No PIN offered is no try (the PIN page is shown, nothing counted).
    if (offered.isEmpty())
        return right ? 0 : 401;
    if (const auto wait = m_pinGuard.reserve(host, mono, right)) {
        retryAfter = *wait;
        return 429;
    }
    m_pinGuard.settle(host, right, mono);
    saveGuard();
    if (right)
        return 0;
    notePinGuessing();
    return 401;
}

bool NotesServer::peerPinTry(const QString& peer, CorvalletKit::PeerChatMesh::PinTry tried)
{
    using PinTry = CorvalletKit::PeerChatMesh::PinTry;
    const auto mono = m_options.mainScheduler->clock().now();
    // Each change to the budget is saved for a relaunch (a try as it is
    // taken: a kill before its end leaves it taken).
    switch (tried) {
    case PinTry::reserve: {
        const bool let = !m_pinGuard.reserve(peer, mono);
        if (let)
            saveGuard();
        return let;
    }
    case PinTry::right:
        m_pinGuard.settle(peer, true, mono);
        saveGuard();
        return true;
    case PinTry::wrong:
        m_pinGuard.settle(peer, false, mono);
        break;
    case PinTry::told:
        m_pinGuard.recordTold(peer, mono);
        break;
    case PinTry::unheard:
        m_pinGuard.release(peer, mono);
        saveGuard();
        return true;
    case PinTry::station: {
        const int before = m_pinGuard.stations();
        m_pinGuard.stationProved(peer, mono);
        if (m_pinGuard.stations() != before)
            saveGuard();
        return true;
    }
    }
    saveGuard();
    notePinGuessing();
    return true;
}

int NotesServer::peerPinShare(const QString& peer, CorvalletKit::PeerChatMesh::PinShare what, int quanta)
{
    using PinShare = CorvalletKit::PeerChatMesh::PinShare;
    const auto mono = m_options.mainScheduler->clock().now();
    switch (what) {
    case PinShare::wanted:
        return m_pinGuard.wantsShare(mono) ? 1 : 0;
    case PinShare::lend: {
        const int lent = m_pinGuard.lendShare(peer, mono);
        if (lent > 0)
            saveGuard();
        return lent;
    }
    case PinShare::borrowed:
        m_pinGuard.borrowShare(quanta, mono);
        saveGuard();
        return quanta;
    }
    return 0;
}

bool NotesServer::pinGuessingUnderWay() const
{
    return m_pinGuard.guessingUnderWay(m_options.mainScheduler->clock().now());
}

void NotesServer::notePinGuessing()
{
    m_pinGuard.watchGuessing(*m_options.mainScheduler, [this](NotesPinGuard::GuessingNews news) {
        const QString hosts = m_pinGuard.guessingHostsText(m_options.mainScheduler->clock().now());
        if (news == NotesPinGuard::GuessingNews::started) {
            const QString text =
                QStringLiteral("Someone is guessing the Live Notes PIN: many wrong PINs came in a short time, from ")
                + hosts
                + QStringLiteral(". Devices already signed in stay in; a new device must wait until the guessing stops "
                                 "(it gets in a minute after). If it goes on, change the PIN in Settings > Live Notes: "
                                 "what was tried so far counts for nothing against the new one.");
            if (m_options.log)
                m_options.log->warn(kPinCategory, text);
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), kPinCategory, text);
        } else if (news == NotesPinGuard::GuessingNews::hostsChanged) {
            if (m_options.log)
                m_options.log->warn(kPinCategory, QStringLiteral("Guessing of the Live Notes PIN goes on, from ") + hosts
                                                      + QLatin1Char('.'));
        } else if (m_options.log) {
            m_options.log->info(kPinCategory, QStringLiteral("No more wrong Live Notes PINs for ten minutes: guessing has stopped."));
        }
        emit pinGuessingChanged();
    });
}

void NotesServer::startSession(const Connection& connection)
{
    // Here only with the right PIN (admit, which gave the answer its
    // session), with a session, or none set. A device that holds a session
    // gets a new one.
    if (!m_pin->pin().isEmpty() && !m_sessionGrants.contains(connection->id()))
        m_sessionGrants.insert(connection->id(), m_sessions.setCookie(m_sessions.issue()));
    sendResponse(connection, 204, {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}}, QByteArray());
}

void NotesServer::route(const Connection& connection, const HttpRequest& request)
{
    bool authorised = true;
    if (!admit(connection, request, false, authorised))
        return;
    const QString& method = request.method;
    const QString& path = request.path;
    if (method == QLatin1String("GET") && path.startsWith(kFonts)) {
        serveFont(connection, path.mid(kFonts.size()));
        return;
    }

    const bool get = method == QLatin1String("GET");
    const bool post = method == QLatin1String("POST");
    if (path.startsWith(kSnapshots)) {
        if (get) {
            serveSnapshot(connection, path.mid(kSnapshots.size()));
            return;
        }
        if (post) {
            handleSnapshotUpload(connection, path.mid(kSnapshots.size()), request.body);
            return;
        }
    } else if (get) {
        if (path == QLatin1String("/")) {
            servePage(connection, authorised);
            return;
        }
        if (path == QLatin1String("/api/state")) {
            serveState(connection);
            return;
        }
        if (path == QLatin1String("/logo")) {
            serveLogo(connection);
            return;
        }
        if (path == QLatin1String("/appicon")) {
            serveAppIcon(connection);
            return;
        }
        if (path == QLatin1String("/api/chat")) {
            handleChatGet(connection);
            return;
        }
        if (path == QLatin1String("/events")) {
            openEventStream(connection);
            return;
        }
    } else if (post) {
        if (path == QLatin1String("/api/session")) {
            startSession(connection);
            return;
        }
        if (path == QLatin1String("/api/chat")) {
            handleChatPost(connection, request.body);
            return;
        }
        if (path == QLatin1String("/api/chat/ack")) {
            handleChatAction(connection, request.body, QStringLiteral("ack"));
            return;
        }
        if (path == QLatin1String("/api/chat/pin")) {
            handleChatAction(connection, request.body, QStringLiteral("pin"));
            return;
        }
        if (path == QLatin1String("/api/chat/read")) {
            handleChatAction(connection, request.body, QStringLiteral("read"));
            return;
        }
        if (path == QLatin1String("/api/note/draft")) {
            handleNoteDraft(connection);
            return;
        }
        if (path == QLatin1String("/api/note/cancel")) {
            handleNoteCancel(connection, request.body);
            return;
        }
        if (path == QLatin1String("/api/note")) {
            handleNote(connection, request.body);
            return;
        }
        if (path == QLatin1String("/api/note/comment")) {
            handleNoteComment(connection, request.body);
            return;
        }
        if (path == QLatin1String("/api/presence")) {
            handlePresence(connection, request.body);
            return;
        }
        if (path == QLatin1String("/api/note/annotation")) {
            handleNoteAnnotation(connection, request.body);
            return;
        }
        if (path == QLatin1String("/api/record/start")) {
            handleRecordStart(connection);
            return;
        }
        if (path == QLatin1String("/api/record/stop")) {
            handleRecordStop(connection);
            return;
        }
    }
    sendText(connection, 404, QByteArrayLiteral("Not Found"));
}

void NotesServer::serveLogo(const Connection& connection)
{
    const std::optional<QByteArray> logo = m_showLogoProvider ? m_showLogoProvider() : std::nullopt;
    if (!logo || logo->isEmpty()) {
        sendText(connection, 404, QByteArrayLiteral("No logo"));
        return;
    }
    QByteArray type = QByteArrayLiteral("application/octet-stream");
    if (logo->startsWith("\x89PNG"))
        type = QByteArrayLiteral("image/png");
    else if (logo->startsWith("\xFF\xD8\xFF"))
        type = QByteArrayLiteral("image/jpeg");
    else if (logo->startsWith("GIF"))
        type = QByteArrayLiteral("image/gif");
    sendResponse(connection, 200,
                 {{QByteArrayLiteral("Content-Type"), type}, {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")}},
                 *logo);
}

void NotesServer::serveAppIcon(const Connection& connection)
{
    const std::optional<QByteArray> png = m_appIconProvider ? m_appIconProvider() : std::nullopt;
    if (!png || png->isEmpty()) {
        sendText(connection, 404, QByteArrayLiteral("No icon"));
        return;
    }
    sendResponse(connection, 200,
                 {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/png")},
                  {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=300")}},
                 *png);
}

}  // namespace corvallet
