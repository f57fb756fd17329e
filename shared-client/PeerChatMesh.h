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
    // a note). `reserve`: before an exchange would let `peer` tell whether
    // the PIN it used is right, whether it may try now; true takes the try
    // from the budget at once (so tries made at once are held to it as tries
    // one after another are), false closes its link with nothing taken (a
    // lock, or the budget spent). Each try reserved is then settled once:
    // `right` gives it back, `wrong` (a wrong PIN, or a link that ended
    // before the exchange did) keeps it. `told`: a wrong try that another
    // station of the show saw `peer` make and told this one of (paid for
    // from that station's share): counted towards `peer`'s lock and the
    // news of guessing, taking nothing of this one's. `station`:
    // `peer` proved the PIN in force, a station of the show whose own guard
    // holds a share of the show's one budget (NotesPinGuard::stationProved;
    // a mesh names it by its identity, " at " and the address it links from,
    // as in pinShare).
    // `unheard`: a try reserved whose link ended before `peer` could tell
    // anything of the PIN (it never had this station's answer to its share,
    // or never sent its own): given back, counted nowhere.
    // Only the answer to `reserve` is used. Unset: every peer may try and
    // nothing is counted.
    enum class PinTry { reserve, right, wrong, told, station, unheard };
    std::function<bool(const QString& peer, PinTry tried)> checkPeerPin;
    // The owner's side of the tries the stations' guards lend each other
    // (NotesPinGuard::lendShare), with the stations this one links:
    // `wanted`, whether this station asks them for tries now (1 or 0);
    // `lend`, the quanta it gives `peer`, which asked (taken at once);
    // `borrowed`, the `quanta` that `peer` gave it. A station's links also
    // tell its guard again, while they stand, that the peer proved the PIN
    // (checkPeerPin, station), so that it keeps its share. Unset: nothing
    // is lent.
    enum class PinShare { wanted, lend, borrowed };
    std::function<int(const QString& peer, PinShare what, int quanta)> pinShare;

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
