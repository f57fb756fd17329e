// The live notes API beside notes: the show chat, presence and remote record.

#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"

#include <QJsonDocument>

#include <cmath>

namespace corvallet {

namespace {
// Shared success body. It means the request was accepted, not that it changed anything:
// handleChatAction sends it even when no signal was emitted.
const QByteArray kChatOk = QByteArrayLiteral("{\"ok\":true}");

// Gives nullopt both for text that fails to parse, an empty body included, and for valid JSON that
// is not an object, such as [1]. An empty object {} passes, so callers must still check each
// field.
std::optional<QJsonObject> chatBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Narrower than trimmed(): line breaks at either end stay. For a text of blanks only, begin
// reaches end, the second loop does not run and the result is empty.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == QLatin1Char(' ') || text[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(begin, end - begin);
}

// withTake decides whether the link to a recording goes out. The message list includes it, the
// separate pinned copy leaves it out.
QJsonObject messageJSON(const NotesChatMessage& m, bool withTake)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("authorName"), m.authorName);
    o.insert(QStringLiteral("authorRole"), m.authorRole);
    o.insert(QStringLiteral("department"), m.department);
    o.insert(QStringLiteral("body"), m.body);
    o.insert(QStringLiteral("needsAck"), m.needsAck);
    o.insert(QStringLiteral("pinned"), m.pinned);
    o.insert(QStringLiteral("acks"), QJsonArray::fromStringList(m.acks));
    o.insert(QStringLiteral("createdAtEpoch"), m.createdAtEpoch);
    if (withTake) {
        if (m.recordingId)
            o.insert(QStringLiteral("recordingId"), *m.recordingId);
        // JSON has no NaN or infinity, so such a time is left out like a missing one.
        if (m.videoT && std::isfinite(*m.videoT))
            o.insert(QStringLiteral("videoT"), *m.videoT);
    }
    return o;
}
}  // namespace

void NotesServer::handleChatGet(const Connection& connection)
{
    // One snapshot serves both the message list and the pinned lookup, so the two agree within a
    // reply. Without a provider the page gets a default NotesChat.
    const NotesChat chat = m_chatProvider ? m_chatProvider() : NotesChat{};
    QJsonObject o;
    o.insert(QStringLiteral("chatEnabled"), chat.enabled);
    o.insert(QStringLiteral("chatSeq"), chat.seq);
    QJsonArray messages;
    // Sends the newest 200 in stored order. With 250 messages the loop starts at 50; with 30 the
    // difference is -170, which the signed type can hold and max lifts to 0.
    for (qsizetype i = std::max<qsizetype>(0, chat.messages.size() - 200); i < chat.messages.size(); ++i)
        messages.append(messageJSON(chat.messages[i], true));
    o.insert(QStringLiteral("messages"), messages);
    QJsonArray reads;
    if (m_chatReadsProvider) {
        const auto map = m_chatReadsProvider();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            reads.append(QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("epoch"), it.value()}});
    }
    o.insert(QStringLiteral("reads"), reads);
    // The search covers the whole chat, not just the last 200, so an old pinned message still
    // reaches the page. If the id matches no message, the reply has no top-level pinned key.
    if (m_chatPinnedIdProvider)
        if (const auto pinned = m_chatPinnedIdProvider())
            for (const NotesChatMessage& m : chat.messages)
                if (m.id == *pinned) {
                    QJsonObject p = messageJSON(m, false);
                    // Overwrites the flag copied from the message, so this copy reads as pinned
                    // even if the stored flag differs.
                    p.insert(QStringLiteral("pinned"), true);
                    o.insert(QStringLiteral("pinned"), p);
                    break;
                }
    sendJson(connection, 200, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void NotesServer::handleChatPost(const Connection& connection, const QByteArray& body)
{
    const auto o = chatBody(body);
    // An undefined value stands in for an unreadable body, so one test below covers bad JSON, a
    // missing or non-string text and a blank one.
    const QJsonValue text = o ? o->value(QStringLiteral("body")) : QJsonValue();
    if (!o || !text.isString() || text.toString().trimmed().isEmpty()) {
        sendText(connection, 400, QByteArrayLiteral("Bad request"));
        return;
    }
    const QJsonValue name = o->value(QStringLiteral("authorName"));
    // Trimming comes before the cut, so leading blanks do not use up the 60 characters.
    const QString authorName = name.isString() ? trimSpacesAndTabs(name.toString()).left(60) : QStringLiteral("Crew");
    const QString authorRole = trimSpacesAndTabs(o->value(QStringLiteral("authorRole")).toString()).left(80);
    const QString department = o->value(QStringLiteral("department")).toString();
    // An id over 64 characters is dropped whole, since a shortened one would no longer equal the
    // sender's. The message is still posted, with an empty optional.
    std::optional<QString> id;
    if (const QJsonValue v = o->value(QStringLiteral("id")); v.isString() && v.toString().size() <= 64)
        id = v.toString();
    const bool needsAck = o->value(QStringLiteral("needsAck")).toBool(false);
    const QString message = text.toString().trimmed().left(2000);
    emit chatPosted(id, authorName, authorRole, department, message, needsAck);
    sendJson(connection, 200, kChatOk);
    scheduleSSEBroadcast();
}

// Only an unreadable body gets 400. A missing or mistyped required field, or an unknown kind,
// emits nothing yet still gets 200 and schedules a broadcast.
void NotesServer::handleChatAction(const Connection& connection, const QByteArray& body, const QString& kind)
{
    const auto o = chatBody(body);
    if (!o) {
        sendText(connection, 400, QByteArrayLiteral("Bad request"));
        return;
    }
    const QJsonValue id = o->value(QStringLiteral("id"));
    const QJsonValue name = o->value(QStringLiteral("name"));
    if (kind == QLatin1String("ack")) {
        if (id.isString() && name.isString())
            emit chatAcknowledged(id.toString(), name.toString().left(60));
    } else if (kind == QLatin1String("pin")) {
        const QJsonValue pinned = o->value(QStringLiteral("pinned"));
        // Unpinning needs an explicit false: {"id":"a"} pins, {"id":"a","pinned":false} unpins.
        if (id.isString())
            emit chatPinRequested(id.toString(), pinned.isBool() ? pinned.toBool() : true);
    } else if (kind == QLatin1String("read")) {
        const QJsonValue epoch = o->value(QStringLiteral("epoch"));
        // A missing or non-numeric epoch becomes 0.0, and the read mark is still emitted.
        const double at = epoch.isDouble() && std::isfinite(epoch.toDouble()) ? epoch.toDouble() : 0.0;
        if (name.isString())
            emit chatReadMarked(name.toString().left(60), at);
    }
    sendJson(connection, 200, kChatOk);
    scheduleSSEBroadcast();
}

// A beat without a usable name adds nobody, but it still clears stale entries and gets a success
// reply.
void NotesServer::handlePresence(const Connection& connection, const QByteArray& body)
{
    // One clock reading both stamps the new beat and ages the others.
    const QDateTime at = now();
    QString name;
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{'))
        if (const auto o = chatBody(trimmed))
            if (const QJsonValue v = o->value(QStringLiteral("name")); v.isString())
                name = v.toString().trimmed();
    if (!name.isEmpty()) {
        // Names sharing their first 40 characters share one entry. The size check below runs
        // before the sweep, so stale entries still count against a new name in this request.
        const QString key = name.left(40);
        // A full roster takes no new names until beats go stale.
        if (m_presence.contains(key) || m_presence.size() < m_options.limits.maxPresence)
            m_presence.insert(key, at);
    }
    for (auto it = m_presence.begin(); it != m_presence.end();) {
        // Milliseconds become seconds before the comparison, and an age exactly equal to the
        // window already counts as stale.
        if (double(it.value().msecsTo(at)) / 1000.0 >= kPresenceWindow)
            it = m_presence.erase(it);
        else
            ++it;
    }
    // Must follow the sweep, so that expired names are gone from m_presence by then.
    refreshActiveViewers();
    sendJson(connection, 200, kChatOk);
    scheduleSSEBroadcast();
}

// A 200 here means the request was raised, not that recording is already running.
void NotesServer::handleRecordStart(const Connection& connection)
{
    if (!m_allowRecord) {
        sendJson(connection, 403, QByteArrayLiteral("{\"ok\":false,\"reason\":\"remote recording disabled\"}"));
        return;
    }
    if (!m_appState) {
        sendText(connection, 503, QByteArrayLiteral("Not ready"));
        return;
    }
    if (m_appState->isRecording()) {
        sendJson(connection, 409, QByteArrayLiteral("{\"ok\":false,\"reason\":\"already recording\"}"));
        return;
    }
    // With no show open the computer refuses it (and says so on its
    // screen): the page is told so, never that recording started.
    const bool refused = m_recordRefusedWithoutShow && m_recordRefusedWithoutShow();
    // Raised even when refused, because the computer shows its own notice. The refusal was read
    // beforehand, so the reply reflects the state before this request.
    m_appState->raiseRequest(RaisedRequest::record, "NotesServer", __LINE__);
    if (refused) {
        sendJson(connection, 409,
                 QByteArrayLiteral("{\"ok\":false,\"reason\":\"no show is open\",\"message\":\"Not recording: no show "
                                   "is open on the computer\"}"));
        return;
    }
    sendJson(connection, 200, kChatOk);
}

void NotesServer::handleRecordStop(const Connection& connection)
{
    if (!m_allowRecord) {
        sendJson(connection, 403, QByteArrayLiteral("{\"ok\":false,\"reason\":\"remote recording disabled\"}"));
        return;
    }
    // Cancelling is tried only while nothing is recording. If no request was cancelled, control
    // falls through to the checks below and normally ends at the final 409.
    if (m_appState && !m_appState->isRecording() && m_appState->cancelRecordRequest()) {
        if (m_options.log)
            m_options.log->info(QStringLiteral("notes"),
                                QStringLiteral("Stop from the Live Notes page cancelled a Record that was still waiting to start"));
        sendJson(connection, 200, QByteArrayLiteral("{\"ok\":true,\"cancelled\":true}"));
        return;
    }
    if (m_appState && m_appState->isRecording()) {
        const StopDecision decision = m_appState->submitStopRequest(StopReason::remote(QStringLiteral("Live Notes page")),
                                                                    QString(), "NotesServer", __LINE__);
        // Any decision other than stop is reported as 423, and the page is told to use the
        // computer.
        if (decision == StopDecision::stop)
            sendJson(connection, 200, kChatOk);
        else
            sendJson(connection, 423,
                     QByteArrayLiteral("{\"ok\":false,\"reason\":\"show recording is locked, stop it on the Corvallet computer\"}"));
        return;
    }
    sendJson(connection, 409, QByteArrayLiteral("{\"ok\":false,\"reason\":\"not recording\"}"));
}

}  // namespace corvallet
