#include "TlsPeerChatMesh.h"

#include "MeshFrame.h"
#include "MeshLinks.h"
#include "MeshPeerName.h"
#include "MeshWireReader.h"
#include "foundation/AppPaths.h"
#include "foundation/FutureOnMain.h"
#include "foundation/MainThread.h"
#include "shared-client/KitLog.h"
#include "platform/dnssd/DnsServiceAdvertiser.h"
#include "platform/dnssd/DnsServiceBrowser.h"
#include "platform/net/HostKey.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>

namespace CorvalletKit {

namespace {

const QString kCategory = QStringLiteral("mesh");

// The threads that resolve advertised names: a few, the mesh's own, so that
// a crowd of names that never resolve holds up no other work of the
// process. Gone with the application, which waits for a resolution under
// way (at most its time-out) as it does for its global pool's work.
QThreadPool& resolvePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(4);
        pool->setObjectName(QStringLiteral("crew mesh resolve"));
    }
    return *pool;
}

}  // namespace

TlsPeerChatMesh::TlsPeerChatMesh(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_self(this)
{
    m_router.transmit = [this](const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except) {
        transmit(frame, only, except);
    };
    // The owner's callbacks are read when a frame comes, so it may set them
    // after construction.
    m_router.onMessage = [this](const ChatMessage& message) {
        if (onMessage)
            onMessage(message);
    };
    // A note names the peer it came from by its identity (its certificate),
    // as a stage message does: each peer's PIN attempts and session are its
    // own, whatever address it shares with others.
    m_router.onNote = [this](const QVariantMap& note, PeerId from) {
        if (onNote)
            onNote(note, peerIdentity(from));
    };
    // Told while the router handles a frame from `m_receivingFrom`: the
    // message names the peer it came from (the last hop), whatever the
    // frame itself claims.
    m_router.onStageMessage = [this](const QVariantMap& message) {
        if (!onStageMessage)
            return;
        QVariantMap named = message;
        named.insert(QString::fromLatin1(PeerChatMesh::stagePeerKey), peerIdentity(m_receivingFrom));
        onStageMessage(named);
    };
    m_router.historyProvider = [this] { return historyProvider ? historyProvider() : QList<ChatMessage>(); };
    m_router.onTried = [this](const QString& peer, PeerId) { toldTried(peer); };
    m_router.onShareAsked = [this](PeerId from) { shareAsked(from); };
    m_router.onShareLent = [this](int quanta, PeerId from) { shareLent(quanta, from); };
    m_shareLook = new QTimer(this);
    m_shareLook->setInterval(shareLookEvery);
    connect(m_shareLook, &QTimer::timeout, this, [this] { lookAtShare(); });
    m_toldAllowance = std::max(0, m_options.toldTries);
    m_toldAllowanceAt = std::chrono::steady_clock::now();
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("crew mesh"));
    m_anchor = new QObject();
    m_anchor->moveToThread(m_thread);
    m_thread->start();
}

QString TlsPeerChatMesh::peerIdentity(PeerId id) const
{
    const auto peer = m_peers.find(id);
    return peer == m_peers.end() ? QStringLiteral("mesh peer %1").arg(id) : peer->second.identity;
}

QString TlsPeerChatMesh::defaultIdentityFile()
{
    return corvallet::AppPaths::applicationSupport() + QStringLiteral("/Corvallet/mesh-identity.pem");
}

std::function<std::shared_ptr<PeerChatMesh>()> TlsPeerChatMesh::factory(Options options)
{
    return [options] { return std::shared_ptr<PeerChatMesh>(std::make_shared<TlsPeerChatMesh>(options)); };
}

TlsPeerChatMesh::~TlsPeerChatMesh()
{
    ++m_generation;
    m_advertiser.reset();
    if (m_browser) {
        m_browser->stop();
        m_browser.reset();
    }
    stopLinks(true);
    m_thread->quit();
    m_thread->wait();
    delete m_anchor;
    delete m_thread;
}

bool TlsPeerChatMesh::invites(const QString& own, const QString& found)
{
    const QList<uint> a = own.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> b = found.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void TlsPeerChatMesh::start(const QString& displayName)
{
    stop();
    m_peerName = MeshPeerName::make(displayName);
    m_resolving = std::make_shared<std::atomic<bool>>(true);
    const quint64 generation = m_generation;
    if (m_identity) {
        listen(*m_identity);
        return;
    }
    // Key generation and the identity file stay off the main thread.
    QPointer<TlsPeerChatMesh> self(this);
    const QString file = m_options.identityFile;
    auto loading = QtConcurrent::run([file] { return file.isEmpty() ? MeshIdentity::generate() : MeshIdentity::loadOrCreate(file); });
    corvallet::thenOnMain(std::move(loading), this, [self, generation](const std::optional<MeshIdentity>& identity) {
        if (!self || self->m_generation != generation || !identity)
            return;  // stopped meanwhile, or no identity: the mesh has no peers
        self->m_identity = identity;
        self->listen(*identity);
    });
}

void TlsPeerChatMesh::stop()
{
    ++m_generation;
    m_advertiser.reset();
    if (m_browser) {
        m_browser->stop();
        m_browser.reset();
    }
    stopLinks(false);
    keepTries();
    if (m_resolving)
        m_resolving->store(false);
    m_port = 0;
    m_resolved.clear();
    m_found.clear();
    m_unresolved.clear();
    m_advertised.clear();
    m_peerName.clear();
    m_router.forget();
    m_shareLook->stop();
    m_shareAskedOf.clear();
    if (!m_peers.empty()) {
        m_peers.clear();
        emit peerCountChanged(0);
    }
}

void TlsPeerChatMesh::stopLinks(bool wait)
{
    MeshLinks* links = std::exchange(m_links, nullptr);
    if (!links)
        return;
    if (wait) {
        // Deleted on its own thread (its sockets' timers live there).
        QMetaObject::invokeMethod(
            m_anchor,
            [links] {
                links->stop();
                delete links;
            },
            Qt::BlockingQueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        links,
        [links] {
            links->stop();
            links->deleteLater();
        },
        Qt::QueuedConnection);
}

void TlsPeerChatMesh::toLinks(std::function<void(MeshLinks&)> work)
{
    if (!m_links)
        return;
    MeshLinks* links = m_links;
    QMetaObject::invokeMethod(links, [links, work = std::move(work)] { work(*links); }, Qt::QueuedConnection);
}

void TlsPeerChatMesh::listen(const MeshIdentity& identity)
{
    m_identity = identity;
    // What the links' thread tells reaches this object on the main thread,
    // and only while this run lasts.
    const QPointer<TlsPeerChatMesh> self = m_self;
    const quint64 generation = m_generation;
    const auto onMain = [self, generation](std::function<void(TlsPeerChatMesh&)> work) {
        corvallet::runOnMain([self, generation, work = std::move(work)] {
            if (self && self->m_generation == generation)
                work(*self);
        });
    };
    MeshLinks::Sink sink;
    sink.listening = [onMain](quint16 port) {
        onMain([port](TlsPeerChatMesh& mesh) {
            mesh.m_port = port;
            emit mesh.listening(port);
            if (mesh.m_options.discovery)
                mesh.startDiscovery();
        });
    };
    sink.asks = [onMain](MeshLinks::LinkId id, const QString& identity, const std::optional<QString>& session) {
        onMain([id, identity, session](TlsPeerChatMesh& mesh) { mesh.answerAsk(id, identity, session); });
    };
    sink.tried = [onMain](MeshLinks::LinkId id, const QString& identity, bool right, bool guessed) {
        onMain([id, identity, right, guessed](TlsPeerChatMesh& mesh) { mesh.settleTry(id, identity, right, guessed); });
    };
    sink.notDialled = [onMain](const QString& name) {
        // Resolved again, and offered again, at a later sight of it.
        onMain([name](TlsPeerChatMesh& mesh) { mesh.m_resolved.remove(name); });
    };
    sink.introduced = [onMain](MeshLinks::LinkId id, const QString& identity, const QString& address, const QString& pin) {
        onMain([id, identity, address, pin](TlsPeerChatMesh& mesh) { mesh.introduced(id, identity, address, pin); });
    };
    sink.frames = [onMain](MeshLinks::LinkId id, const QList<QByteArray>& frames) {
        onMain([id, frames](TlsPeerChatMesh& mesh) {
            const quint64 generation = mesh.m_generation;
            for (const QByteArray& frame : frames) {
                // A callback may stop the mesh or the link may go while relaying.
                if (mesh.m_generation != generation || !mesh.m_peers.count(id))
                    return;
                mesh.m_receivingFrom = id;
                mesh.m_router.receive(frame, id);
            }
        });
    };
    sink.gone = [onMain](MeshLinks::LinkId id) { onMain([id](TlsPeerChatMesh& mesh) { mesh.gone(id); }); };
    sink.refused = [onMain](const QString&, const QString& line) {
        onMain([line](TlsPeerChatMesh&) { KitLog::warning(kCategory, line); });
    };
    sink.work = m_options.linkWork;
    MeshLinks::Limits limits;
    limits.maxPeers = m_options.maxPeers;
    limits.maxStrangers = m_options.maxStrangers;
    limits.introductionTimeout = m_options.introductionTimeout;
    limits.maxPendingBytes = m_options.maxPendingBytes;
    limits.maxKnownStations = m_options.maxKnownStations;
    limits.retryFirst = m_options.retryFirst;
    limits.retryLongest = m_options.retryLongest;
    m_links = new MeshLinks(limits, std::move(sink));
    m_links->moveToThread(m_thread);
    const QHostAddress address = m_options.listenAddress;
    toLinks([address, identity](MeshLinks& links) { links.start(address, identity); });
}

void TlsPeerChatMesh::answerAsk(PeerId id, const QString& identity, const std::optional<QString>& session)
{
    // The PIN to prove, once the guard lets this peer try (its try then
    // taken from the budget until told back); none refuses it. A station in
    // session (its certificate proved this very PIN) is let in without the
    // budget, whatever strangers are trying meanwhile.
    std::optional<QString> pin = showPin ? showPin() : std::optional<QString>(QString());
    bool counted = false;
    if (pin && !pin->isEmpty() && checkPeerPin && !(session && *session == *pin)) {
        if (checkPeerPin(identity, PinTry::reserve)) {
            counted = true;
            m_tries[id] = identity;
        } else {
            pin.reset();
        }
    }
    toLinks([id, pin, counted](MeshLinks& links) { links.answer(id, pin, counted); });
}

void TlsPeerChatMesh::settleTry(PeerId id, const QString& identity, bool right, bool guessed)
{
    if (const auto reserved = m_tries.find(id); reserved != m_tries.end()) {
        const QString peer = reserved->second;
        m_tries.erase(reserved);
        // A link that ended before the peer could tell whether the PIN is
        // right (the other end's guard refused it, or it went halfway)
        // was no guess: its try is given back.
        if (checkPeerPin)
            checkPeerPin(peer, right ? PinTry::right : guessed ? PinTry::wrong : PinTry::unheard);
    } else if (!right && guessed && checkPeerPin) {
        // A station in session whose proof failed: counted as a try seen
        // elsewhere would be.
        checkPeerPin(identity, PinTry::told);
    }
    // The stations linked now count a wrong guess too.
    if (!right && guessed)
        m_router.sendTried(identity);
}

void TlsPeerChatMesh::keepTries()
{
    // The links of this run are gone with their tries' ends: each stays taken.
    auto tries = std::exchange(m_tries, {});
    if (!checkPeerPin)
        return;
    for (const auto& [id, peer] : tries)
        checkPeerPin(peer, PinTry::wrong);
}

void TlsPeerChatMesh::introduced(PeerId id, const QString& identity, const QString& address, const QString& pin)
{
    // Proved under a PIN that is no longer the show's: not taken.
    const std::optional<QString> current = showPin ? showPin() : std::optional<QString>(QString());
    if (!current || *current != pin) {
        toLinks([id](MeshLinks& links) { links.drop(id); });
        return;
    }
    // A station of the show, named with the address it links from: its
    // guard holds a share of the one budget, and one address's
    // certificates are lent to as one station.
    m_peers[id] = Peer{identity, pin, identity + QLatin1String(" at ") + address};
    if (checkPeerPin && !pin.isEmpty())
        checkPeerPin(m_peers[id].station, PinTry::station);
    if (!m_shareLook->isActive()) {
        m_stationsToldAt = std::chrono::steady_clock::now();
        m_shareLook->start();
    }
    emit peerCountChanged(peerCount());
    m_router.peerConnected(id);
}

void TlsPeerChatMesh::gone(PeerId id)
{
    m_shareAskedOf.remove(id);
    m_router.peerGone(id);
    if (m_peers.erase(id))
        emit peerCountChanged(peerCount());
    if (m_peers.empty())
        m_shareLook->stop();
}

void TlsPeerChatMesh::pinChanged()
{
    // No certificate holds a session under the new PIN.
    toLinks([](MeshLinks& links) { links.forgetSessions(); });
    const std::optional<QString> current = showPin ? showPin() : std::optional<QString>(QString());
    QList<PeerId> ended;
    for (const auto& [id, peer] : m_peers) {
        if (!current || peer.pin != *current)
            ended.append(id);
    }
    if (ended.isEmpty())
        return;
    for (PeerId id : ended) {
        m_peers.erase(id);
        m_router.peerGone(id);
    }
    toLinks([ended](MeshLinks& links) {
        for (MeshLinks::LinkId id : ended)
            links.drop(id);
    });
    emit peerCountChanged(peerCount());
}

void TlsPeerChatMesh::toldTried(const QString& peer)
{
    // A station that proved the PIN here is no guesser, whoever says so.
    for (const auto& [id, linked] : m_peers) {
        if (linked.identity == peer)
            return;
    }
    const auto now = std::chrono::steady_clock::now();
    const double every = double(std::max<qint64>(1, m_options.toldTryEvery.count()));
    const double burst = std::max(0, m_options.toldTries);
    m_toldAllowance = std::min(
        burst, m_toldAllowance + double(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_toldAllowanceAt).count()) / every);
    m_toldAllowanceAt = now;
    if (m_toldAllowance < 1.0)
        return;
    m_toldAllowance -= 1.0;
    if (checkPeerPin)
        checkPeerPin(peer, PinTry::told);
}

void TlsPeerChatMesh::lookAtShare()
{
    if (m_peers.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (checkPeerPin && now - m_stationsToldAt >= stationTellEvery) {
        m_stationsToldAt = now;
        for (const auto& [id, peer] : m_peers) {
            if (!peer.pin.isEmpty())
                checkPeerPin(peer.station, PinTry::station);
        }
    }
    if (!pinShare || pinShare(QString(), PinShare::wanted, 0) <= 0)
        return;
    m_shareAskedOf.clear();
    for (const auto& [id, peer] : m_peers)
        m_shareAskedOf.insert(id);
    m_shareAskedAt = now;
    m_router.askShare();
}

void TlsPeerChatMesh::shareAsked(PeerId from)
{
    const auto peer = m_peers.find(from);
    if (!pinShare || peer == m_peers.end() || peer->second.pin.isEmpty())
        return;
    if (const int quanta = pinShare(peer->second.station, PinShare::lend, 0); quanta > 0)
        m_router.lendShare(quanta, from);
}

void TlsPeerChatMesh::shareLent(int quanta, PeerId from)
{
    // Only a station asked, once, and soon after the ask.
    const auto peer = m_peers.find(from);
    if (!pinShare || peer == m_peers.end() || !m_shareAskedOf.remove(from)
        || std::chrono::steady_clock::now() - m_shareAskedAt > shareAnswerWithin)
        return;
    pinShare(peer->second.station, PinShare::borrowed, quanta);
}

void TlsPeerChatMesh::connectToPeer(const QString& name, const QString& host, quint16 port)
{
    if (!m_links || m_peerName.isEmpty() || name == m_peerName || !invites(m_peerName, name))
        return;
    toLinks([name, host, port](MeshLinks& links) { links.linkTo(name, host, port); });
}

void TlsPeerChatMesh::transmit(const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except)
{
    const QByteArray bytes = MeshWireReader::wrap(frame, MeshFrame::maxBytes);
    if (bytes.isEmpty())
        return;
    toLinks([bytes, only, except](MeshLinks& links) { links.send(bytes, only, except); });
}

void TlsPeerChatMesh::sendMessage(const ChatMessage& message)
{
    m_router.sendMessage(message);
}

void TlsPeerChatMesh::sendNote(const QVariantMap& note)
{
    m_router.sendNote(note);
}

void TlsPeerChatMesh::sendStageMessage(const QVariantMap& message)
{
    m_router.sendStageMessage(message);
}

void TlsPeerChatMesh::startDiscovery()
{
    m_advertiser = std::make_unique<corvallet::DnsServiceAdvertiser>();
    m_advertiser->advertise({m_peerName, serviceType(), port(), {}});
    m_browser = std::make_unique<corvallet::DnsServiceBrowser>();
    QPointer<TlsPeerChatMesh> self(this);
    const quint64 generation = m_generation;
    m_browser->setOnResults([self, generation](const QList<corvallet::DnsServiceBrowser::Service>& services) {
        corvallet::runOnMain([self, generation, services] {
            if (self && self->m_generation == generation)
                self->browsed(services);
        });
    });
    m_browser->start(serviceType());
}

void TlsPeerChatMesh::browsed(const QList<corvallet::DnsServiceBrowser::Service>& services)
{
    QSet<QString> advertised;
    m_advertised.clear();
    for (const auto& service : services) {
        advertised.insert(service.name);
        m_advertised.insert(service.name, service);
    }
    // Names gone are resolved anew should they come back.
    for (auto it = m_resolved.begin(); it != m_resolved.end();) {
        if (advertised.contains(*it))
            ++it;
        else
            it = m_resolved.erase(it);
    }
    bool lost = false;
    for (auto it = m_found.begin(); it != m_found.end();) {
        if (advertised.contains(it.key())) {
            ++it;
        } else {
            it = m_found.erase(it);
            lost = true;
        }
    }
    if (lost)
        expectFound();
    toLinks([advertised](MeshLinks& links) { links.keepOnly(advertised); });
    for (const auto& service : services)
        resolveFound(service);
}

void TlsPeerChatMesh::resolveFound(const corvallet::DnsServiceBrowser::Service& service)
{
    // Every advertised station is resolved: those this station links to are
    // dialled (and kept dialled by the links' thread while advertised), and
    // the addresses of all of them have room of their own for the links they
    // make here.
    const QString name = service.name;
    if (!m_links || name == m_peerName || m_resolved.contains(name))
        return;
    // A name that failed waits its turn, and then goes behind the new ones.
    const auto failed = m_unresolved.constFind(name);
    const bool retry = failed != m_unresolved.cend();
    if (retry && std::chrono::steady_clock::now() < failed->retryAt)
        return;
    QPointer<TlsPeerChatMesh> self(this);
    const quint64 generation = m_generation;
    m_resolved.insert(name);
    const auto resolve = m_options.resolve;
    const std::shared_ptr<std::atomic<bool>> running = m_resolving;
    auto resolving = QtConcurrent::task([service, resolve, running]() -> std::optional<corvallet::DnsServiceBrowser::Address> {
                         if (running && !running->load())
                             return std::nullopt;  // the run ended while this waited
                         return resolve ? resolve(service)
                                        : corvallet::DnsServiceBrowser::resolve(service, false, std::chrono::seconds(5));
                     })
                         .onThreadPool(resolvePool())
                         .withPriority(retry ? 0 : 1)
                         .spawn();
    corvallet::thenOnMain(std::move(resolving), this, [self, generation, name](const std::optional<corvallet::DnsServiceBrowser::Address>& address) {
        // Gone meanwhile: not dialled.
        if (!self || self->m_generation != generation || !self->m_resolved.contains(name))
            return;
        if (!address) {
            self->m_resolved.remove(name);  // tried again at a sight of it once its wait is over
            self->unresolved(name);
            return;
        }
        self->m_unresolved.remove(name);
        if (self->m_found.value(name) != address->host) {
            // The room the links keep changes only for an address not yet found.
            const bool newAddress = std::find(self->m_found.cbegin(), self->m_found.cend(), address->host) == self->m_found.cend();
            self->m_found.insert(name, address->host);
            if (newAddress)
                self->expectFound();
        }
        self->connectToPeer(name, address->host, address->port);
    });
}

void TlsPeerChatMesh::unresolved(const QString& name)
{
    const auto now = std::chrono::steady_clock::now();
    auto it = m_unresolved.find(name);
    if (it == m_unresolved.end()) {
        if (m_unresolved.size() >= maxUnresolvedNames) {
            // The one that may be tried again soonest makes room: the least
            // tried (a name forgotten is merely tried as a new one).
            auto soonest = m_unresolved.begin();
            for (auto candidate = m_unresolved.begin(); candidate != m_unresolved.end(); ++candidate)
                if (candidate->retryAt < soonest->retryAt)
                    soonest = candidate;
            m_unresolved.erase(soonest);
        }
        it = m_unresolved.insert(name, Unresolved{});
    }
    ++it->failures;
    const auto wait = std::min<std::chrono::seconds>(firstResolveRetry * (qint64(1) << std::min(it->failures - 1, 8)),
                                                     longestResolveRetry);
    it->retryAt = now + wait;
    QPointer<TlsPeerChatMesh> self(this);
    const quint64 generation = m_generation;
    QTimer::singleShot(wait, this, [self, generation, name] {
        if (!self || self->m_generation != generation)
            return;
        const auto service = self->m_advertised.constFind(name);
        const auto failed = self->m_unresolved.find(name);
        if (service == self->m_advertised.cend() || failed == self->m_unresolved.end())
            return;
        failed->retryAt = std::min(failed->retryAt, std::chrono::steady_clock::now());  // a timer may come a little early
        self->resolveFound(*service);
    });
}

void TlsPeerChatMesh::expectFound()
{
    // At most maxPeers * 4 addresses, taken in turn from each /64 (or IPv4
    // address), so that names from one host cannot crowd out another's.
    QMap<QString, QStringList> byHost;
    QSet<QString> seen;
    for (auto it = m_found.cbegin(); it != m_found.cend(); ++it) {
        QHostAddress parsed;
        if (!parsed.setAddress(it.value()))
            continue;
        const QString address = corvallet::exactHostKey(parsed);
        if (seen.contains(address))
            continue;
        seen.insert(address);
        byHost[corvallet::shareHostKey(parsed)].append(address);
    }
    const qsizetype cap = qsizetype(std::max(1, m_options.maxPeers)) * 4;
    QSet<QString> expected;
    for (qsizetype round = 0; qsizetype(expected.size()) < cap; ++round) {
        bool more = false;
        for (const QStringList& addresses : std::as_const(byHost)) {
            if (round < addresses.size() && qsizetype(expected.size()) < cap) {
                expected.insert(addresses[round]);
                more = true;
            }
        }
        if (!more)
            break;
    }
    toLinks([expected](MeshLinks& links) { links.expect(expected); });
}

}  // namespace CorvalletKit
