/*
 * Decides for each frame whether it is delivered here, relayed or dropped. Frames from peers enter
 * through receive(), which decodes them, checks their key against the seen set and then calls the
 * callbacks and transmit; the station's own messages, notes and stage messages are marked seen as
 * they are sent, so echoes die here. Notes also leave a route behind, which answers follow back
 * hop by hop. That relies on peerConnected() and peerGone() being told of links, since a peer's
 * arrival number shows whether a note was passed to it.
 */
#include "MeshRouter.h"

#include "MeshFrame.h"

#include <QJsonObject>

namespace CorvalletKit {

// The set answers lookups and the deque gives the age, so both must hold the same keys. A key seen
// again is not pushed twice and does not become younger.
void MeshRouter::markSeen(const QString& key)
{
    if (m_seen.contains(key))
        return;
    m_seen.insert(key);
    m_seenOrder.push_back(key);
    while (qsizetype(m_seenOrder.size()) > maxSeen) {
        m_seen.remove(m_seenOrder.front());
        m_seenOrder.pop_front();
    }
}

// m_arrivals is left running, so a number given out before is not given to another peer later.
void MeshRouter::forget()
{
    m_seen.clear();
    m_seenOrder.clear();
    m_routes.clear();
    m_routeOrder.clear();
    m_arrived.clear();
    m_arrivedOrder.clear();
}

// Returns an empty string when neither field is a string, and remember() then stores nothing.
QString MeshRouter::noteKey(const QJsonObject& note)
{
    // What an answer names its note by: the id its author gave it.
    const QJsonValue clientId = note.value(QStringLiteral("clientId"));
    if (clientId.isString())
        return clientId.toString();
    const QJsonValue id = note.value(QStringLiteral("id"));
    return id.isString() ? id.toString() : QString();
}

void MeshRouter::remember(const QString& clientId, Route route)
{
    // The first way a note came is its way: another peer naming the same
    // note later takes nothing from it.
    if (clientId.isEmpty() || m_routes.contains(clientId))
        return;
    m_routes.insert(clientId, route);
    m_routeOrder[route.from].push_back(clientId);
    // With 4000 notes from one peer and 97 from another the total is 4097, one over, and the
    // oldest of the 4000 goes. On a tie the first in map order loses, and this station's own notes
    // sort before those of any peer.
    while (m_routes.size() > maxRoutes) {
        // The oldest of the peer holding the most.
        auto most = m_routeOrder.begin();
        for (auto it = m_routeOrder.begin(); it != m_routeOrder.end(); ++it) {
            if (it->second.size() > most->second.size())
                most = it;
        }
        m_routes.remove(most->second.front());
        most->second.pop_front();
        // Emptied queues are erased, so each queue in the map has a front to take.
        if (most->second.empty())
            m_routeOrder.erase(most);
    }
}

void MeshRouter::answer(const QByteArray& frame, PeerId from, const QJsonObject& object)
{
    const auto route = m_routes.constFind(object.value(QStringLiteral("answerTo")).toString());
    if (route == m_routes.cend())
        return;
    // Only a peer the note was passed to answers for it.
    const auto arrived = m_arrived.constFind(from);
    // A note passed on when the count stood at 5 can be answered by the peer that arrived as
    // number 3, but not by number 6, which linked later and was not sent it. The peer the note
    // came from cannot answer it either.
    if (arrived == m_arrived.cend() || *arrived > route->sentThrough || route->from == from)
        return;
    if (!route->from) {
        if (onNote)
            onNote(object.toVariantMap(), from);
        return;
    }
    if (transmit)
        transmit(frame, *route->from, std::nullopt);
}

void MeshRouter::sendMessage(const ChatMessage& message)
{
    // Marked before sending, so a copy that a neighbour relays back is neither delivered nor sent
    // again.
    markSeen(message.id);
    if (auto bytes = MeshFrame::encode(MeshFrame::messageFrame(message)); bytes && transmit)
        transmit(*bytes, std::nullopt, std::nullopt);
}

void MeshRouter::sendNote(const QVariantMap& note)
{
    const QJsonObject object = QJsonObject::fromVariantMap(note);
    if (const QJsonValue answered = object.value(QStringLiteral("answerTo")); answered.isString()) {
        // Answered to the peer the note came from; a note that came from no
        // peer (or one forgotten) has nobody to answer.
        const auto route = m_routes.constFind(answered.toString());
        if (route == m_routes.cend() || !route->from)
            return;
        if (auto bytes = MeshFrame::encode(MeshFrame::noteFrame(object)); bytes && transmit)
            transmit(*bytes, *route->from, std::nullopt);
        return;
    }
    // No peer as origin means that answers end here, in onNote. With no peer linked yet
    // sentThrough is 0, and since arrival numbers start at 1, no answer is accepted.
    remember(noteKey(object), Route{std::nullopt, m_arrivals});
    // The prefix keeps a note and a stage message with the same id from hiding each other.
    if (const QJsonValue id = object.value(QStringLiteral("id")); id.isString())
        markSeen(QStringLiteral("note-") + id.toString());
    if (auto bytes = MeshFrame::encode(MeshFrame::noteFrame(object)); bytes && transmit)
        transmit(*bytes, std::nullopt, std::nullopt);
}

void MeshRouter::sendStageMessage(const QVariantMap& message)
{
    const QJsonObject object = QJsonObject::fromVariantMap(message);
    if (const QJsonValue id = object.value(QStringLiteral("id")); id.isString())
        markSeen(QStringLiteral("stage-") + id.toString());
    if (auto bytes = MeshFrame::encode(MeshFrame::stageMessageFrame(object)); bytes && transmit)
        transmit(*bytes, std::nullopt, std::nullopt);
}

void MeshRouter::sendTried(const QString& peer)
{
    if (auto bytes = MeshFrame::encode(MeshFrame::triedFrame(peer)); bytes && transmit)
        transmit(*bytes, std::nullopt, std::nullopt);
}

void MeshRouter::askShare()
{
    if (auto bytes = MeshFrame::encode(MeshFrame::shareAskFrame()); bytes && transmit)
        transmit(*bytes, std::nullopt, std::nullopt);
}

void MeshRouter::lendShare(int quanta, PeerId to)
{
    if (auto bytes = MeshFrame::encode(MeshFrame::shareLentFrame(quanta)); bytes && transmit)
        transmit(*bytes, to, std::nullopt);
}

// Only the relayed copy loses the PIN; the caller still delivers the decoded object with it. If
// encoding the bare object fails the result is empty, and deliverObject() then relays nothing.
QByteArray MeshRouter::withoutPin(const QByteArray& frame, const MeshFrame::Decoded& decoded)
{
    // A note's or a stage message's PIN is for the station next to its
    // author only: it goes no further than one hop.
    if (!decoded.object.contains(QStringLiteral("pin")))
        return frame;
    QJsonObject bare = decoded.object;
    bare.remove(QStringLiteral("pin"));
    const QJsonObject passed =
        decoded.type == MeshFrame::Type::note ? MeshFrame::noteFrame(bare) : MeshFrame::stageMessageFrame(bare);
    return MeshFrame::encode(passed).value_or(QByteArray());
}

void MeshRouter::deliverObject(const QByteArray& frame, PeerId from, const QJsonObject& object, const QString& prefix,
                               const std::function<void(const QVariantMap&)>& callback)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString()) {
        // Nothing can recognise this object when it comes round again: it is
        // delivered here once and goes no further.
        if (callback)
            callback(object.toVariantMap());
        return;
    }
    const QString key = prefix + id.toString();
    if (m_seen.contains(key))
        return;
    // Marked before the callback runs, so the same object arriving during it is already known.
    markSeen(key);
    if (callback)
        callback(object.toVariantMap());
    if (transmit && !frame.isEmpty())
        transmit(frame, std::nullopt, from);
}

void MeshRouter::receive(const QByteArray& frame, PeerId from)
{
    const std::optional<MeshFrame::Decoded> decoded = MeshFrame::decode(frame);
    if (!decoded)
        return;
    switch (decoded->type) {
    case MeshFrame::Type::message: {
        const ChatMessage& message = *decoded->message;
        if (m_seen.contains(message.id))
            return;
        markSeen(message.id);
        if (onMessage)
            onMessage(message);
        // The bytes as received: a station relays what it got, not its reading of it.
        if (transmit)
            transmit(frame, std::nullopt, from);
        return;
    }
    case MeshFrame::Type::note:
        if (decoded->object.value(QStringLiteral("answerTo")).isString()) {
            answer(frame, from, decoded->object);
            return;
        }
        // Stored before deliverObject() calls onNote, so an answer sent from inside that callback
        // already finds its way. A note without an id gets no route, and neither does one already
        // seen.
        if (const QJsonValue id = decoded->object.value(QStringLiteral("id"));
            id.isString() && !m_seen.contains(QStringLiteral("note-") + id.toString()))
            remember(noteKey(decoded->object), Route{from, m_arrivals});
        deliverObject(withoutPin(frame, *decoded), from, decoded->object, QStringLiteral("note-"),
                      [this, from](const QVariantMap& note) {
                          if (onNote)
                              onNote(note, from);
                      });
        return;
    case MeshFrame::Type::stageMessage:
        deliverObject(withoutPin(frame, *decoded), from, decoded->object, QStringLiteral("stage-"), onStageMessage);
        return;
    case MeshFrame::Type::hello:
        return;  // the link's own business, done before the router hears from it
    case MeshFrame::Type::tried:
        if (onTried)
            onTried(decoded->peer, from);
        return;
    case MeshFrame::Type::shareAsked:
        if (onShareAsked)
            onShareAsked(from);
        return;
    case MeshFrame::Type::shareLent:
        if (onShareLent)
            onShareLent(decoded->quanta, from);
        return;
    case MeshFrame::Type::sync:
        // History is delivered and marked seen but not relayed. A message learned this way is
        // therefore not passed on if its own frame comes later.
        for (const ChatMessage& message : decoded->history) {
            if (m_seen.contains(message.id))
                continue;
            markSeen(message.id);
            if (onMessage)
                onMessage(message);
        }
        return;
    }
}

void MeshRouter::peerConnected(PeerId peer)
{
    // A peer announced twice keeps its first number, and with it the right to answer notes sent
    // since then.
    if (!m_arrived.contains(peer)) {
        m_arrived.insert(peer, ++m_arrivals);
        m_arrivedOrder.push_back(peer);
        while (qsizetype(m_arrivedOrder.size()) > maxPeersKnown) {
            m_arrived.remove(m_arrivedOrder.front());
            m_arrivedOrder.pop_front();
        }
    }
    if (!historyProvider)
        return;
    QList<ChatMessage> history = historyProvider();
    if (history.isEmpty())
        return;
    // Keeps the newest end: of 250 messages, the 150 oldest are cut and 100 remain.
    if (history.size() > historyCount)
        history = history.mid(history.size() - historyCount);
    // A history too large for one frame goes in its newest part that fits.
    while (!history.isEmpty()) {
        if (auto bytes = MeshFrame::encode(MeshFrame::syncFrame(history))) {
            if (transmit)
                transmit(*bytes, peer, std::nullopt);
            return;
        }
        // Drops one message, the oldest, and encodes again. If not even the last one fits, the
        // loop ends and nothing is sent.
        history.removeFirst();
    }
}

void MeshRouter::peerGone(PeerId peer)
{
    // Routes that lead to this peer stay in place. If it links again it gets a higher number, so
    // it can no longer answer notes passed to it before.
    if (m_arrived.remove(peer))
        std::erase(m_arrivedOrder, peer);
}

}  // namespace CorvalletKit
