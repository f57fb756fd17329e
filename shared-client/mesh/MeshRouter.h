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

    void sendMessage(const ChatMessage& message);
    void sendNote(const QVariantMap& note);
    void sendStageMessage(const QVariantMap& message);
    void sendTried(const QString& peer);
    void askShare();
    void lendShare(int quanta, PeerId to);

    void receive(const QByteArray& frame, PeerId from);
    void peerConnected(PeerId peer);
    void forget();

    bool hasSeen(const QString& key) const { return m_seen.contains(key); }

private:
    void markSeen(const QString& key);
    // The frame to pass on: a note or stage message without its PIN.
    static QByteArray withoutPin(const QByteArray& frame, const MeshFrame::Decoded& decoded);
    void deliverObject(const QByteArray& frame, PeerId from, const QJsonObject& object, const QString& prefix,
                       const std::function<void(const QVariantMap&)>& callback);

    QSet<QString> m_seen;
    std::deque<QString> m_seenOrder;
};

}  // namespace CorvalletKit
