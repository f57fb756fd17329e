#pragma once

#include "ChatMessage.h"

#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace CorvalletKit {

// A peer-to-peer mesh of crew stations that passes chat messages, notes and
// stage messages between them beside the show's server. This is the seam the
// chat store talks to; a platform supplies the transport. Callbacks run on
// the main thread.
class PeerChatMesh {
public:
    virtual ~PeerChatMesh() = default;

    std::function<void(const ChatMessage&)> onMessage;
    // A note and the peer that passed it on (its identity, as for a stage
    // message: what its PIN attempts and session are counted under).
    std::function<void(const QVariantMap& note, const QString& peerHost)> onNote;
    // A stage message, with the peer it came from (its identity, for
    // counting its PIN attempts) under `stagePeerKey`.
    std::function<void(const QVariantMap&)> onStageMessage;
    static constexpr const char* stagePeerKey = "meshPeer";
    std::function<QList<ChatMessage>()> historyProvider;

    // The show's PIN as this station holds it: a link carries nothing until
    // the station at its other end has proved it knows the PIN (and this
    // station has proved it back), by an exchange that shows a peer nothing
    // it could test PINs against offline. Empty: the show has no PIN (an
    // empty one is proved). None: the PIN cannot be read, and no peer is
    // taken. Unset: no PIN.
    std::function<std::optional<QString>()> showPin;
    // The owner's PIN guard for peer stations (`peer`: its identity, as for
    // a note), asked in two steps. With no try (none): before an exchange
    // would let `peer` tell whether the PIN it used is right: true lets it
    // try, false closes its link with nothing counted (a lock, or the budget
    // spent). With a try (right or wrong): once such an exchange ended, to
    // be counted as any other PIN attempt (the answer is not used); a wrong
    // one may also be a try that another station of the show saw `peer`
    // make and told this one of, so that the show has one budget whatever
    // the number of its stations. Unset: every peer may try and nothing is
    // counted.
    using PinTry = std::optional<bool>;
    std::function<bool(const QString& peer, PinTry tried)> checkPeerPin;

    virtual void start(const QString& displayName) = 0;
    virtual void stop() = 0;
    virtual void sendMessage(const ChatMessage& message) = 0;
    virtual void sendNote(const QVariantMap& note) = 0;
    virtual void sendStageMessage(const QVariantMap& message) = 0;
    virtual int peerCount() const = 0;
    // The show's PIN may have changed (showPin answers anew): the links
    // made under another one end.
    virtual void pinChanged() {}
};

// Process-wide hooks that carry crew notes over whichever mesh exists.
namespace PeerNoteRelay {
// Set by the chat store whenever it builds a mesh; sends a note over it.
std::function<void(const QVariantMap&)>& send();
// Set by the application; called for every note a peer sends, with the
// address of that peer. A station relaying its own note puts the PIN it
// uses with the show's host under "pin": the receiver passes a note on to
// the host only with that PIN.
std::function<void(const QVariantMap& note, const QString& peerHost)>& onNote();
}  // namespace PeerNoteRelay

}  // namespace CorvalletKit
