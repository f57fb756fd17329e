#pragma once

#include "shared-client/ChatMessage.h"
#include "shared-client/mesh/MeshFrame.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace CorvalletKit {

// The mesh's flooding rules, apart from any transport: what a station
// delivers, what it passes on and to whom, and the history it sends a new
// peer. Runs on one thread (the main one); the transport hands it frames and
// peer changes and sends what it asks.
class MeshRouter {
public:
    using PeerId = quint64;

    // Sends one encoded frame to every connected peer but `except`, or only
    // to `only`.
    std::function<void(const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except)> transmit;

    std::function<void(const ChatMessage&)> onMessage;
    // A note and the peer it came from (the last hop, not its author).
    // A note's answer (an object naming the note it answers under
    // "answerTo") is no note: it goes back the way its note came, to the
    // peer this station had the note from, and is heard (onNote) only at
    // the station that sent the note, only from a peer it passed it to.
    std::function<void(const QVariantMap&, PeerId from)> onNote;
    std::function<void(const QVariantMap&)> onStageMessage;
    std::function<QList<ChatMessage>()> historyProvider;
    // A wrong PIN the peer `from` saw `peer` try. Told by the station that
    // saw it to its own peers only, never relayed: every station tells those
    // it links of what it saw itself.
    std::function<void(const QString& peer, PeerId from)> onTried;
    // The peer `from` asks for PIN tries; the peer `from` gave `quanta` of
    // them (MeshFrame::shareAskFrame). Never relayed.
    std::function<void(PeerId from)> onShareAsked;
    std::function<void(int quanta, PeerId from)> onShareLent;

    // Seen keys kept at most; the oldest are forgotten first (a peer sending
    // endless fresh ids must not grow the station without bound).
    static constexpr qsizetype maxSeen = 50000;
    // Messages sent to a peer that has just connected.
    static constexpr qsizetype historyCount = 100;
    // Notes whose way is remembered for their answers, and peers whose
    // order of arrival is, at most (an answer for a note or from a peer
    // forgotten is not believed). The notes of the peer that passed the
    // most (this station's own counted as one peer's) are forgotten first,
    // oldest first: one peer's flood forgets only its own notes' ways.
    // A peer is forgotten when its link goes (no answer comes from it
    // after), so a peer linking again and again forgets no other's place.
    static constexpr qsizetype maxRoutes = 4096;
    static constexpr qsizetype maxPeersKnown = 1024;

    void sendMessage(const ChatMessage& message);
    void sendNote(const QVariantMap& note);
    void sendStageMessage(const QVariantMap& message);
    void sendTried(const QString& peer);
    void askShare();
    void lendShare(int quanta, PeerId to);

    void receive(const QByteArray& frame, PeerId from);
    void peerConnected(PeerId peer);
    void peerGone(PeerId peer);
    void forget();

    bool hasSeen(const QString& key) const { return m_seen.contains(key); }
    // Whether the way of the note `clientId` is remembered.
    bool remembersRoute(const QString& clientId) const { return m_routes.contains(clientId); }

private:
    // The way a note went through this station, for its answer: the peer it
    // came from (none: this station's own) and the peers it was passed to,
    // those introduced up to `sentThrough` but the one it came from.
    struct Route {
        std::optional<PeerId> from;
        quint64 sentThrough = 0;
    };
    void remember(const QString& clientId, Route route);
    void answer(const QByteArray& frame, PeerId from, const QJsonObject& object);
    static QString noteKey(const QJsonObject& note);
    void markSeen(const QString& key);
    // The frame to pass on: a note or stage message without its PIN.
    static QByteArray withoutPin(const QByteArray& frame, const MeshFrame::Decoded& decoded);
    void deliverObject(const QByteArray& frame, PeerId from, const QJsonObject& object, const QString& prefix,
                       const std::function<void(const QVariantMap&)>& callback);

    QSet<QString> m_seen;
    std::deque<QString> m_seenOrder;
    QHash<QString, Route> m_routes;
    // Each passing peer's remembered notes, oldest first (this station's
    // own under none).
    std::map<std::optional<PeerId>, std::deque<QString>> m_routeOrder;
    // Each linked peer's place in the order they came.
    QHash<PeerId, quint64> m_arrived;
    std::deque<PeerId> m_arrivedOrder;
    quint64 m_arrivals = 0;
};

}  // namespace CorvalletKit
