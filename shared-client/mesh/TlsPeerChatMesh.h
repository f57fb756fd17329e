#pragma once

#include "MeshIdentity.h"
#include "MeshRouter.h"
#include "platform/dnssd/DnsServiceBrowser.h"
#include "shared-client/PeerChatMesh.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace corvallet {
class DnsServiceAdvertiser;
}

namespace CorvalletKit {

class MeshLinks;

// The crew stations' peer mesh over TLS on TCP: every station listens on a
// port of its own, advertises it over DNS-SD and browses for the others; of
// two stations the one whose name sorts first connects, and keeps connecting
// (with a back-off) for as long as both run. Frames go length-prefixed on
// the encrypted stream.
//
// Everything a link does before it is introduced runs on the mesh's own
// thread (MeshLinks): accepting, TLS handshakes, the share of room among
// strangers, the PIN exchange (MeshPinExchange, CPace bound to the TLS link).
// The main thread hears only the PIN questions of the exchanges that got so
// far (showPin, checkPeerPin) and the frames of introduced stations; the
// router, the identity's use and discovery live here.
//
// Links made under one PIN end when it changes (pinChanged()). Stations of
// a version that proved the PIN by a hello proof do not link with this one.
//
// PIN tries: a link's try is taken from the guard's budget before its
// exchange starts (checkPeerPin, reserve) and told back when it ended
// (right gives it back; wrong, or a link gone halfway, keeps it), so no
// number of links at once, names dialled or addresses gets more tries than
// the budget. A station whose certificate proved the PIN in force holds a
// session: its links are let in without the budget, whatever strangers try
// meanwhile, until a new PIN.
//
// The show has one budget of PIN tries, however many stations a guesser
// tries at: each station introduced is told to the guard (checkPeerPin,
// station; named by its identity, " at " and the address it links from, as
// it is when it asks for tries), which holds only its share of the budget for as many stations
// as proved the PIN to it (NotesPinGuard::stationProved), so stations that
// cannot reach each other check no more than the budget between them.
// Each wrong try a station sees is also counted by its own guard and told
// to the stations it links (a "tried" frame), which count it towards the
// guesser's lock and the news of guessing (checkPeerPin, told), never
// against their shares: the station that checked it paid for it. Only introduced stations are heard, and a
// tell is only ever a wrong try: it never counts as a right one. What
// peers tell is counted at most `toldTries` at once, one more every
// `toldTryEvery`, about what one station's guard lets a guesser try.
//
// Lending: a station whose guard is short of tries (pinShare, wanted:
// looked at every shareLookEvery) asks the stations it links, and each
// gives it what its own guard lends (pinShare, lend); only the stations
// asked, once each, are heard within shareAnswerWithin of the ask. So a
// wrong PIN at one station never leaves its phones waiting longer than at
// a station alone, however many stations share the budget. While a link
// stands its station is told to the guard again every stationTellEvery.
//
// Discovery: the browse's list of advertised names is the dial list. A
// name newly seen is resolved (on a few threads of the mesh's own, names
// never tried ahead of those tried again) and dialled when this station
// invites it; a name whose resolution failed is tried again at a later
// sight once its wait is over (Unresolved); a name no longer advertised is
// dialled no more (its back-off forgotten), while a link to it that stands
// stays until it ends. The addresses every advertised name resolved to
// (at most maxPeers * 4, taken in turn from each /64) have room of their
// own for the links they make here (MeshLinks::expect).
class TlsPeerChatMesh : public QObject, public PeerChatMesh {
    Q_OBJECT
public:
    // Names that failed to resolve remembered at most (the longest waiting
    // forgotten first), and their wait before a next try: the first, doubled
    // with each failure up to the longest.
    static constexpr int maxUnresolvedNames = 4096;
    static constexpr std::chrono::seconds firstResolveRetry{15};
    static constexpr std::chrono::seconds longestResolveRetry{240};
    static constexpr std::chrono::milliseconds shareLookEvery{500};
    static constexpr std::chrono::seconds shareAnswerWithin{10};
    static constexpr std::chrono::minutes stationTellEvery{10};
    // DNS-SD type both advertised and browsed.
    static QString serviceType() { return QStringLiteral("_qvshow-chat._tcp"); }

    struct Options {
        QString identityFile;  // this station's certificate and key (made at first use, 0600)
        QHostAddress listenAddress = QHostAddress::Any;
        bool discovery = true;  // advertise and browse over Avahi
        int maxPeers = 64;       // introduced (and known) stations, both directions
        int maxStrangers = 32;   // links that came in, not yet introduced
        // From the first bytes a link's peer sent to its introduction, both
        // ways (see MeshLinks for a link whose peer sent none).
        std::chrono::milliseconds introductionTimeout{5000};
        // Bytes waiting for a peer beyond which it is dropped as stalled.
        qint64 maxPendingBytes = 8 * 1024 * 1024;
        // Certificates remembered as known stations at most.
        int maxKnownStations = 1024;
        // A station this one links to is dialled again after each end of
        // its link, after this, doubling up to the longest.
        std::chrono::milliseconds retryFirst{250};
        std::chrono::milliseconds retryLongest{5000};
        // Told, on the thread it runs on, of each accept, TLS handshake and
        // judgement of a link ("accept", "handshake", "judge"): for tests.
        std::function<void(const char* step)> linkWork;
        // Wrong tries told by peers that are counted at most at once, and
        // the time after which one more is. NotesPinGuard lets a guesser try
        // 20, 10 more lent, and one more every 150 s.
        int toldTries = 32;
        std::chrono::milliseconds toldTryEvery{150000};
        // Resolves an advertised station to its address, on a pool thread
        // (DnsServiceBrowser::resolve unless set): for tests, with browsed().
        std::function<std::optional<corvallet::DnsServiceBrowser::Address>(const corvallet::DnsServiceBrowser::Service&)>
            resolve;
    };

    explicit TlsPeerChatMesh(Options options, QObject* parent = nullptr);

    // Where a station keeps its identity: <application support>/Corvallet/mesh-identity.pem.
    static QString defaultIdentityFile();
    // What a chat store's environment takes to make its mesh
    // (`ChatStore::Environment::makeMesh`); each call makes a new, stopped mesh.
    static std::function<std::shared_ptr<PeerChatMesh>()> factory(Options options);
    ~TlsPeerChatMesh() override;

    void start(const QString& displayName) override;
    void stop() override;
    void sendMessage(const ChatMessage& message) override;
    void sendNote(const QVariantMap& note) override;
    void sendStageMessage(const QVariantMap& message) override;
    int peerCount() const override { return int(m_peers.size()); }

    QString peerName() const { return m_peerName; }
    // The port this station listens on; 0 until `listening`.
    quint16 port() const { return m_port; }
    // A station found at `host`:`port` under `name`. Linked (and linked
    // again whenever its link ends) only when this station's name sorts first.
    void connectToPeer(const QString& name, const QString& host, quint16 port);
    // Of two peer names, whether the first one's station makes the link.
    static bool invites(const QString& own, const QString& found);
    // The show's PIN may have changed: every link made under another one ends.
    void pinChanged() override;
    // What the browse sees now: every instance advertised (the browser's
    // whole list, as it hands it over). A name not yet resolved in this run
    // is resolved, and linked when this station invites it; a name not
    // among them is dialled no more.
    void browsed(const QList<corvallet::DnsServiceBrowser::Service>& services);

signals:
    void listening(quint16 port);
    void peerCountChanged(int count);

private:
    using PeerId = MeshRouter::PeerId;
    struct Peer {
        QString identity;  // who it is for the PIN guard: its certificate, else its address
        QString pin;       // the PIN it proved
        // Its name as a station of the show for the guard's share and
        // lending: its identity " at " the address it links from.
        QString station;
    };
    void listen(const MeshIdentity& identity);
    void stopLinks(bool wait);
    // Runs `work` on the links' thread while this run lasts.
    void toLinks(std::function<void(MeshLinks&)> work);
    using PinTry = PeerChatMesh::PinTry;
    void answerAsk(PeerId id, const QString& identity, const std::optional<QString>& session);
    // A try's end as the links told it: its reservation settled.
    void settleTry(PeerId id, const QString& identity, bool right, bool guessed);
    // Every try still reserved stays taken (the run ends without their ends).
    void keepTries();
    // The addresses advertised stations resolved to, to the links.
    void expectFound();
    void introduced(PeerId id, const QString& identity, const QString& address, const QString& pin);
    void gone(PeerId id);
    QString peerIdentity(PeerId id) const;
    void transmit(const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except);
    void startDiscovery();
    void resolveFound(const corvallet::DnsServiceBrowser::Service& service);
    // `name` failed to resolve: its wait before the next try, then that try.
    void unresolved(const QString& name);
    // A wrong try a peer told of: counted while the allowance for them lasts.
    void toldTried(const QString& peer);
    // Asks the linked stations for tries when the guard wants them, and
    // tells it again of the stations linked when due.
    void lookAtShare();
    void shareAsked(PeerId from);
    void shareLent(int quanta, PeerId from);

    Options m_options;
    MeshRouter m_router;
    QString m_peerName;
    std::optional<MeshIdentity> m_identity;
    QThread* m_thread = nullptr;
    MeshLinks* m_links = nullptr;  // lives on m_thread
    QObject* m_anchor = nullptr;   // lives on m_thread for as long as this object
    quint16 m_port = 0;
    std::map<PeerId, Peer> m_peers;  // introduced stations
    PeerId m_receivingFrom = 0;
    quint64 m_generation = 0;  // bumped by stop(): late results of an old run are dropped
    QPointer<TlsPeerChatMesh> m_self;
    QSet<QString> m_resolved;  // advertised names resolved in this run (or being resolved)
    // Names whose resolution failed: tried again at a sight of them only
    // once their wait is over, and behind every name not yet tried, so that
    // names that never resolve hold a station's name up once at most.
    // Once the wait is over a name still advertised is tried again without
    // waiting for the browse to bring it.
    struct Unresolved {
        int failures = 0;
        std::chrono::steady_clock::time_point retryAt;
    };
    QHash<QString, Unresolved> m_unresolved;  // at most maxUnresolvedNames
    QHash<QString, corvallet::DnsServiceBrowser::Service> m_advertised;  // the browse's last list
    QHash<QString, QString> m_found;  // advertised names and the address they resolved to
    std::map<PeerId, QString> m_tries;  // links whose try is reserved, and the peer's identity
    std::shared_ptr<std::atomic<bool>> m_resolving;  // false once this run ended: queued resolutions are dropped
    double m_toldAllowance = 0;  // tries told by peers that may be counted now
    std::chrono::steady_clock::time_point m_toldAllowanceAt;
    QTimer* m_shareLook = nullptr;
    QSet<PeerId> m_shareAskedOf;  // asked for tries, not yet answered
    std::chrono::steady_clock::time_point m_shareAskedAt;
    std::chrono::steady_clock::time_point m_stationsToldAt;
    std::unique_ptr<corvallet::DnsServiceAdvertiser> m_advertiser;
    std::unique_ptr<corvallet::DnsServiceBrowser> m_browser;
};

}  // namespace CorvalletKit
