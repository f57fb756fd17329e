#include "osc/OSCInput.h"

#include "foundation/MainThread.h"
#include "foundation/PriorityInheritingMutex.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "osc/OSCMessageView.h"
#include "platform/net/HostKey.h"
#include "platform/net/UdpHandOver.h"
#include "platform/net/UdpHostBudget.h"
#include "platform/net/UdpPortHub.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace corvallet {

namespace {

constexpr int kRebindBackoffMS[] = {350, 1000, 2000, 5000};


void warnOSC(const QString& line)
{
    applog::warn(QStringLiteral("osc"), line);
}

// `from` into `into`, whose payload's room is used again where it is its
// own and large enough (the main thread kept no copy of it).
void copyDatagram(const UdpDatagram& from, UdpDatagram& into)
{
    const qsizetype size = from.payload.size();
    if (size > 0 && into.payload.isDetached() && into.payload.capacity() >= size) {
        into.payload.resize(size);
        std::memcpy(into.payload.data(), from.payload.constData(), std::size_t(size));
    } else {
        into.payload = QByteArray(from.payload.constData(), size);
    }
    // The hub keeps one text per sender and per destination: mostly the
    // arrival holds it already, and its count (which the main thread's
    // copies share) is left alone.
    if (!into.senderAddress.isSharedWith(from.senderAddress))
        into.senderAddress = from.senderAddress;
    into.senderPort = from.senderPort;
    if (!into.destinationAddress.isSharedWith(from.destinationAddress))
        into.destinationAddress = from.destinationAddress;
    into.truncated = from.truncated;
    into.arrivedAt = from.arrivedAt;
}

}  // namespace

struct OSCInput::Arrival {
    UdpDatagram datagram;
    std::optional<OSCRoutedMessage> message;
    // readEarly answered into `early` for this datagram (else `early` holds
    // an earlier datagram's answer, kept for its room).
    bool answered = false;
    std::any early;
};

struct OSCInput::Judged {
    UdpLane lane = UdpLane::rest;
    DatagramKind kind = DatagramKind::message;
    bool drop = false;
};

namespace {

// The limits of an OSC input's hand-over: a desk's burst of cues waits whole
// in the first lane while it is the only host there.
UdpHandOverLimits handOverLimits()
{
    UdpHandOverLimits limits;
    limits.firstShare = 4096;
    limits.hostFirstFloor = 16;
    limits.hostRest = 32;
    limits.restTotal = 512;
    limits.firstPerTurn = 1024;
    limits.restPerTurn = 32;
    // A desk's burst of long datagrams (show files, grandMA3's long
    // labels) waits whole while it is the only host sending much.
    limits.hostBytes = std::size_t(16) << 20;
    limits.totalBytes = std::size_t(32) << 20;
    return limits;
}

// What a slot keeps of a payload's room once the main thread is done with
// it: a cue's, not a stranger's 64 KB.
constexpr qsizetype kKeptPayloadRoom = 2048;
// Each datagram is charged its length and its record.
constexpr std::size_t kDatagramCharge = 256;

// Whether a datagram's OSC address ends in the word "record" or "stop" (in
// any case): how a desk's Record and Stop are sent, told without reading
// the message.
bool namesTransport(const QByteArray& payload)
{
    const char* data = payload.constData();
    const std::size_t size = std::size_t(std::min<qsizetype>(payload.size(), 256));
    if (size < 2 || data[0] != '/')
        return false;
    const void* end = std::memchr(data, 0, size);
    if (!end)
        return false;
    const std::size_t length = std::size_t(static_cast<const char*>(end) - data);
    const auto endsWith = [&](std::string_view word) {
        if (length < word.size() + 1 || data[length - word.size() - 1] != '/')
            return false;
        const char* tail = data + length - word.size();
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((tail[i] | 0x20) != word[i])
                return false;
        return true;
    };
    return endsWith("record") || endsWith("stop");
}

}  // namespace

struct OSCInput::Inbox {
    // Its slots made (some megabytes) on the main thread as the input first
    // binds, before its reader is given a datagram: an input never enabled
    // holds none.
    std::unique_ptr<UdpHandOver<Arrival>> handOver;
    // Cues readEarly took into the take that found no place of their host's
    // in the first lane (or no slot at all), in the order they came: never
    // dropped, taken whole at the main thread's next look. While any wait,
    // every cue taken joins them, so none overtakes another. Bounded by what
    // enters a take (each host's share of it, readEarly's judging); the
    // reader takes from the heap only here, past the hand-over's room.
    PriorityInheritingMutex parkedLock;
    std::vector<Arrival> parked;
    std::atomic<bool> anyParked{false};
    // The main thread's, its room kept.
    std::vector<Arrival> parkedTaken;
    // The main thread's turn, its lists' room kept.
    UdpHandOver<Arrival>::Turn turn;
    // An eventfd the main thread watches (OSCInput::m_wakeWatch): the
    // port's reader wakes it with a write, taking nothing from the heap
    // and no lock of the main thread's event queue. -1: woken through
    // runOnMain.
    int wake = -1;
    ~Inbox()
    {
        if (wake >= 0)
            ::close(wake);
    }
};

QString OSCInput::Connection::endpointText() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

OSCInput::OSCInput(SerialQueue& queue, Scheduler& scheduler, PortRegistry& ports, Options options)
    : m_queue(queue)
    , m_scheduler(scheduler)
    , m_ports(ports)
    , m_options(std::move(options))
    , m_connectionLog(scheduler, m_options.connectionLogLimit)
    , m_dropLog(scheduler, m_options.dropLogLimit)
    , m_inbox(std::make_shared<Inbox>())
    , m_flood(scheduler, m_options.name + QStringLiteral(" input"),
              {QStringLiteral("console messages"), QStringLiteral("Record and Stop commands"), QStringLiteral("notes"),
               QStringLiteral("other commands"), QStringLiteral("other messages"),
               QStringLiteral("datagrams that are no OSC message"),
               QStringLiteral("console cues past their sender's share of the take (a console's own share is "
                              "kept for it once its address is set as the Console IP)")},
              warnOSC)
    , m_timeAllowance(kMainBurst)
    , m_restAllowance(kRestBurst)
    , m_allowanceAt(monotonicNow())
{
    // A flood whose drops wait in the hand-over for a look (the main thread
    // kept from its looks, or drops judged on the reader after the last
    // look, which wake none) goes on, and a look is asked for to report
    // them: it is said over only once they were reported and none came for
    // the quiet time. The hand-over is made at the first bind and kept, on
    // the thread the log runs on.
    m_flood.setUnreportedDrops([this, alive = std::weak_ptr<bool>(m_alive), inbox = std::weak_ptr<Inbox>(m_inbox)] {
        const auto held = inbox.lock();
        if (!held || !held->handOver || !held->handOver->holdsDrops())
            return false;
        runOnMain([this, alive, held] {
            if (alive.lock())
                takeArrivals(alive, held);
        });
        return true;
    });
    // Made on the main thread, whose event loop watches it.
    if (!isMainThread())
        return;
    m_inbox->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_inbox->wake < 0)
        return;
    m_wakeWatch = std::make_unique<QSocketNotifier>(m_inbox->wake, QSocketNotifier::Read);
    QObject::connect(m_wakeWatch.get(), &QSocketNotifier::activated, m_wakeWatch.get(),
                     [this, weak = std::weak_ptr<bool>(m_alive), inbox = m_inbox] {
                         quint64 rings = 0;
                         (void)!::read(inbox->wake, &rings, sizeof rings);
                         if (weak.lock())
                             takeArrivals(weak, inbox);
                     });
}

OSCInput::~OSCInput()
{
    m_wakeWatch.reset();
    *m_alive = false;
    m_alive.reset();
    m_rebindWork.cancel();
    m_lossLogWork.cancel();
    m_connections.clear();
    if (m_listener) {
        m_listener->cancel();
        m_listener.reset();
        m_ports.release(m_options.owner);
    }
    m_ports.clearHeldElsewhere(m_options.owner);
}

bool OSCInput::isEnabled() const
{
    return m_options.isEnabled && m_options.isEnabled();
}

void OSCInput::open()
{
    if (!prepareBind(true))
        return;
    bind(m_options.configuredPort ? m_options.configuredPort() : 0);
}

bool OSCInput::prepareBind(bool resetAttempts)
{
    m_rebindWork.cancel();
    m_rebindWork = DelayedWork();
    if (resetAttempts)
        m_rebindAttempt = 0;
    stop();
    if (!isEnabled()) {
        m_ports.clearHeldElsewhere(m_options.owner);
        return false;
    }
    return true;
}

void OSCInput::restart(bool resetAttempts)
{
    if (!prepareBind(resetAttempts))
        return;
    const int delay = kRebindBackoffMS[std::min(3, m_rebindAttempt)];
    m_rebindWork = m_scheduler.schedule(std::chrono::milliseconds(delay), [weak = std::weak_ptr<bool>(m_alive), this] {
        if (!weak.lock())
            return;
        m_rebindWork = DelayedWork();
        if (isEnabled())
            bind(m_options.configuredPort ? m_options.configuredPort() : 0);
    });
}

void OSCInput::stop()
{
    const auto connections = std::exchange(m_connections, {});
    for (const auto& c : connections)
        logConnection(m_options.name + QStringLiteral(" connection from ") + c->endpointText()
                      + QStringLiteral(" closed"));
    if (m_listener) {
        m_listener->cancel();
        m_listener.reset();
    }
    setListening(false);
    setStatusMessage(QString());
    m_boundPort = 0;
    m_ports.release(m_options.owner);
}

void OSCInput::bind(std::uint16_t port)
{
    UdpSubscriptionRequest request;
    request.port = port;
    // Cues and commands go to one process: a port another one holds (a
    // second instance, another show tool) is a conflict, never shared.
    request.exclusive = true;
    const auto wakeMain = [this](const std::weak_ptr<bool>& weak, const std::shared_ptr<Inbox>& inbox) {
        if (inbox->wake >= 0) {
            const quint64 one = 1;
            (void)!::write(inbox->wake, &one, sizeof one);
        } else {
            runOnMain([weak, this, inbox] {
                if (weak.lock())
                    takeArrivals(weak, inbox);
            });
        }
    };
    if (!m_inbox->handOver)
        m_inbox->handOver = std::make_unique<UdpHandOver<Arrival>>(handOverLimits());
    auto handler = [weak = std::weak_ptr<bool>(m_alive), inbox = m_inbox, readEarly = m_options.readEarly, wakeMain,
                    consoleCues = m_options.consoleCues, notes = m_options.notes,
                    desks = m_options.desks, transportRead = m_options.transportRead](const UdpDatagram& datagram) {
        // Where the input reads (its queue, or the port's reader for an
        // input that works early): into a slot of the hand-over, judged
        // here, and the main thread woken once for all that arrive before
        // its next look.
        const QString host = senderShareKey(datagram.senderAddress);
        UdpHandOver<Arrival>::Place place = inbox->handOver->reserve(host);
        if (!place && !readEarly) {
            inbox->handOver->drop(place, int(DatagramKind::message));
            return;
        }
        // No slot free: a cue readEarly takes into the take still goes
        // there, and waits outside the hand-over.
        Arrival spare;
        Arrival& arrival = place ? inbox->handOver->item(place) : spare;
        // The payload copied into the slot's room (the reader's lies in
        // its buffer).
        copyDatagram(datagram, arrival.datagram);
        arrival.answered = false;
        EarlyRead read = EarlyRead::none;
        std::optional<OSCMessageView> view;
        if (!datagram.truncated && !datagram.payload.isEmpty())
            view = OSCMessageView::decode(arrival.datagram.payload);
        // Read early whatever the room: what readEarly takes into the take
        // reaches the main thread, through the first lane or past it.
        if (readEarly && view) {
            read = readEarly(*view, host, datagram.arrivedAt, arrival.early);
            arrival.answered = read == EarlyRead::read || read == EarlyRead::taken;
        }
        if (read == EarlyRead::refused) {
            inbox->handOver->drop(place, int(DatagramKind::refusedCue));
            return;
        }
        if (read == EarlyRead::taken && (!place.firstRoom || inbox->anyParked.load(std::memory_order_acquire))) {
            Arrival waiting;
            copyDatagram(arrival.datagram, waiting.datagram);
            waiting.answered = true;
            waiting.early = std::move(arrival.early);
            arrival.early.reset();
            arrival.answered = false;
            if (place)
                inbox->handOver->release(place);
            {
                const std::lock_guard hold(inbox->parkedLock);
                inbox->parked.push_back(std::move(waiting));
                inbox->anyParked.store(true, std::memory_order_release);
            }
            wakeMain(weak, inbox);
            return;
        }
        if (!place) {
            inbox->handOver->drop(place, int(read == EarlyRead::none ? DatagramKind::message : DatagramKind::cue));
            return;
        }
        // A cue readEarly took into the take goes first, and is kept; one it
        // only read (a list's name, a console's chatter) waits with the rest.
        Judged judged{read == EarlyRead::taken ? UdpLane::first : UdpLane::rest,
                      read == EarlyRead::taken ? DatagramKind::cue : DatagramKind::message, false};
        // The slot carries only this datagram's message: one a commit found
        // no room for stays in its slot, and must never be handed over in
        // place of the next datagram's (a desk's cue routed as a stranger's
        // note, out of the take it is journaled in).
        if (!arrival.answered && view)
            arrival.message.emplace(view->toPacket());
        else
            arrival.message.reset();
        if (!arrival.answered)
            judged = judge(arrival, host, consoleCues, notes, desks, transportRead);
        if (judged.drop) {
            arrival.message.reset();
            inbox->handOver->drop(place, int(judged.kind));
            return;
        }
        const std::size_t charge = std::size_t(datagram.payload.size()) + kDatagramCharge;
        const UdpHandOver<Arrival>::Commit commit =
            inbox->handOver->commit(place, judged.lane, int(judged.kind), charge, read == EarlyRead::taken);
        if (commit.wake)
            wakeMain(weak, inbox);
    };
    // On the input's queue, after the datagrams read before the loss was seen.
    // A flooding sender's key is judged here, not on the main thread (the
    // desks' budget is locked by the readers).
    // The losses told meanwhile are joined by their line's key (the
    // system's, the crowd's, each desk's: a few), one piece of main-thread
    // work waiting for them at a time however many senders lose datagrams.
    struct PendingLosses {
        struct Loss {
            UdpReceiveLoss loss;
            QString key;
            bool othersJoined = false;
        };
        std::mutex lock;
        std::vector<Loss> losses;  // under lock
        bool posted = false;  // under lock
    };
    request.lost = [weak = std::weak_ptr<bool>(m_alive), this, name = m_options.name, desks = m_options.desks,
                    deskKeys = std::make_shared<QSet<QString>>(),
                    pending = std::make_shared<PendingLosses>()](const UdpReceiveLoss& loss) {
        QString key = loss.host.isEmpty() ? QString() : floodDropKey(name, loss.host, desks, *deskKeys);
        {
            const std::lock_guard hold(pending->lock);
            const auto same = std::find_if(pending->losses.begin(), pending->losses.end(),
                                           [&](const PendingLosses::Loss& each) {
                                               return each.key == key && each.loss.host.isEmpty() == loss.host.isEmpty();
                                           });
            if (same == pending->losses.end())
                pending->losses.push_back({loss, std::move(key), false});
            else {
                same->loss.newlyDropped += loss.newlyDropped;
                if (same->loss.host != loss.host && !same->othersJoined) {
                    same->othersJoined = true;
                    same->loss.host += QStringLiteral(" and other senders");
                }
            }
            if (std::exchange(pending->posted, true))
                return;
        }
        runOnMain([weak, this, pending] {
            std::vector<PendingLosses::Loss> losses;
            {
                const std::lock_guard hold(pending->lock);
                losses.swap(pending->losses);
                pending->posted = false;
            }
            for (const PendingLosses::Loss& each : losses)
                if (weak.lock())
                    lost(each.loss.newlyDropped, each.loss.port, each.loss.host, each.key);
        });
    };
    // An input that works as each datagram arrives (the cue input stamps
    // and journals its cues) reads on the port's reader thread itself: no
    // hop through a queue between the socket and the take.
    request.onReader = bool(m_options.readEarly);
    if (request.onReader) {
        request.readerBatchEnded = m_options.readerBatchEnded;
        // A desk (the console's address as set, or a host that earned a
        // desk's place) has the reader's time of its own, however many
        // strangers crowded the port before it came.
        // Asked again of a host only once who is known changed.
        if (UdpHostBudget* desks = m_options.desks) {
            request.expected = [desks](const UdpDatagram& datagram) {
                return desks->isKnown(senderShareKey(datagram.senderAddress));
            };
            request.expectedGeneration = [desks] { return desks->knownGeneration(); };
        }
        // A Record or Stop is read whoever sends it, a few a moment past a
        // crowd's spent share: a desk nobody set starts its take however
        // full the port is.
        request.urgent = [](const UdpDatagram& datagram) { return namesTransport(datagram.payload); };
    }
    auto subscription = UdpPortHub::shared().subscribe(request, m_queue, std::move(handler));
    if (!subscription) {
        // The socket could not even be made: the creation failed. A socket
        // that cannot bind is the listener's failed state.
        if (subscription.error().message.startsWith(QStringLiteral("socket()")))
            creationFailed(port, subscription.error());
        else
            bindFailed(port, subscription.error());
        return;
    }
    m_listener = std::make_unique<UdpSubscription>(std::move(*subscription));
    const UdpReceiveBuffer buffer = m_listener->receiveBuffer();
    if (buffer.granted > 0 && buffer.granted < buffer.asked)
        warnOSC(m_options.name + QStringLiteral(" input: the system gave port %1 a receive queue of %2 KB of the %3 KB "
                                                "asked (its limit net.core.rmem_max); the input reads it at once, "
                                                "but should the system still drop cues, raise the limit: sudo sysctl "
                                                "-w net.core.rmem_max=4194304")
                                     .arg(m_listener->port())
                                     .arg(buffer.granted / 1024)
                                     .arg(buffer.asked / 1024));
    ready(m_listener->port());
}

OSCInput::Judged OSCInput::judge(const Arrival& arrival, const QString& host, bool consoleCues, UdpHostBudget* notes,
                                 UdpHostBudget* desks, const Options::TransportRead& transportRead)
{
    if (arrival.datagram.truncated || arrival.datagram.payload.isEmpty() || !arrival.message)
        return {UdpLane::rest, DatagramKind::unread, false};
    const OSCRoutedMessage& message = *arrival.message;
    if (message.faderChatter)
        return {UdpLane::rest, DatagramKind::message, false};
    if (message.command) {
        using Case = OSCControlCommand::Case;
        switch (message.command->kind) {
        case Case::record:
        case Case::stop: {
            // What a desk sends: towards its sender's place as one.
            const std::chrono::nanoseconds at =
                arrival.datagram.arrivedAt > std::chrono::nanoseconds(0) ? arrival.datagram.arrivedAt : monotonicNow();
            if (desks)
                desks->hear(host, at);
            if (transportRead)
                transportRead(message.command->kind, host, at);
            return {UdpLane::first, DatagramKind::transport, false};
        }
        case Case::recordNote:
        case Case::dropFlag: {
            // A note makes a still and lands in the take: within the notes'
            // budget only, charged by its datagram's size (a 64 KB note
            // takes what 64 small ones would).
            const std::chrono::nanoseconds at =
                arrival.datagram.arrivedAt > std::chrono::nanoseconds(0) ? arrival.datagram.arrivedAt : monotonicNow();
            const bool taken =
                !notes
                || notes->judge(host, at, datagramCost(arrival.datagram.payload.size())) != UdpHostBudget::Verdict::refused;
            return {UdpLane::rest, DatagramKind::note, !taken};
        }
        default:
            return {UdpLane::rest, DatagramKind::command, false};
        }
    }
    if (consoleCues && !message.noteAddress)
        return {UdpLane::first, DatagramKind::cue, false};
    return {UdpLane::rest, DatagramKind::message, false};
}

std::size_t OSCInput::waitingDatagrams() const
{
    return m_inbox->handOver ? m_inbox->handOver->waiting() : 0;
}

void OSCInput::lookAgain(const std::shared_ptr<Inbox>& inbox, std::chrono::nanoseconds after)
{
    if (std::exchange(m_lookPending, true))
        return;
    auto again = [alive = std::weak_ptr<bool>(m_alive), this, inbox] {
        if (!alive.lock())
            return;
        m_lookPending = false;
        takeArrivals(alive, inbox);
    };
    if (m_options.lookAgainAfter)
        (void)m_scheduler.schedule(std::max(after, *m_options.lookAgainAfter), std::move(again));
    else
        (void)runOnMainAfter(std::max<std::chrono::nanoseconds>(after, kLinger), std::move(again));
}

void OSCInput::takeArrivals(const std::weak_ptr<bool>& alive, const std::shared_ptr<Inbox>& inbox)
{
    // The allowances grow with the time since the last look: the main
    // thread's time for this input's datagrams (kMainShare of it, up to
    // kMainBurst at once), and the count of the rest lane's.
    const std::chrono::nanoseconds start = monotonicNow();
    const std::chrono::nanoseconds since = start - m_allowanceAt;
    m_allowanceAt = start;
    m_timeAllowance = std::min<std::chrono::nanoseconds>(kMainBurst, m_timeAllowance + since / kMainShareDivisor);
    m_restAllowance =
        std::min(double(kRestBurst), m_restAllowance + std::chrono::duration<double>(since).count() * kRestPerSecond);
    // Only what the reader handed over wakes this look, and it reads into
    // the hand-over its bind made.
    if (!inbox->handOver)
        return;
    UdpHandOver<Arrival>::Turn& turn = inbox->turn;
    static const std::any kNoAnswer;
    bool took = false;
    bool waiting = false;
    std::chrono::nanoseconds spent{0};
    std::size_t firstTaken = 0;
    // A share at a time, host by host: the first lane's whole (what waits
    // there is a desk's, or in the take already: a lone desk's burst is
    // never held back into drops), the rest for as long as the allowance
    // lasts.
    do {
        const bool restRoom = spent < m_timeAllowance;
        inbox->handOver->take(turn, kTakenAtOnce, restRoom ? std::size_t(std::max(0.0, m_restAllowance)) : 0);
        for (const UdpHandOverDrops& drops : turn.drops)
            m_floodDropped += drops.total();
        m_flood.note(turn.drops);
        waiting = turn.firstWaiting > 0 || turn.restWaiting > 0;
        if (turn.taken.empty())
            break;
        took = true;
        for (const int slot : turn.taken) {
            if (!alive.lock())
                return;
            Arrival& each = inbox->handOver->at(slot);
            // What readEarly took is worked out here (the reader only read
            // it in place); every other message was worked out where it was
            // read.
            if (each.answered && !each.message)
                if (const auto view = OSCMessageView::decode(each.datagram.payload))
                    each.message.emplace(view->toPacket());
            receive(each.datagram, each.message, each.answered ? each.early : kNoAnswer);
            // What the main thread made goes here; the payload's room and
            // the answer stay for the reader.
            each.message.reset();
            if (each.answered && m_options.answerTaken)
                m_options.answerTaken(each.early);
            if (each.datagram.payload.capacity() > kKeptPayloadRoom)
                each.datagram.payload = QByteArray();
        }
        m_restAllowance = std::max(0.0, m_restAllowance - double(turn.restTaken));
        inbox->handOver->giveBack(turn);
        spent = monotonicNow() - start;
        firstTaken += turn.firstTaken;
    } while ((turn.firstWaiting > 0 && firstTaken < kFirstPerLook)
             || (turn.restWaiting > 0 && spent < m_timeAllowance));
    // The cues in the take that waited past the hand-over: all of them.
    if (inbox->anyParked.load(std::memory_order_acquire)) {
        {
            const std::lock_guard hold(inbox->parkedLock);
            std::swap(inbox->parked, inbox->parkedTaken);
            inbox->anyParked.store(false, std::memory_order_release);
        }
        took = true;
        for (Arrival& each : inbox->parkedTaken) {
            if (!alive.lock())
                return;
            if (const auto view = OSCMessageView::decode(each.datagram.payload))
                each.message.emplace(view->toPacket());
            receive(each.datagram, each.message, each.early);
            if (m_options.answerTaken)
                m_options.answerTaken(each.early);
        }
        inbox->parkedTaken.clear();
    }
    m_timeAllowance -= spent;
    if (!took && !waiting)
        return;
    // Looks again shortly (kLinger, or the input's own lookAgainAfter), or
    // once the allowances have grown again for what waits: what arrives
    // meanwhile waits for that look instead of waking this thread for each
    // datagram.
    std::chrono::nanoseconds after{0};
    if (m_timeAllowance < std::chrono::nanoseconds(0))
        after = -m_timeAllowance * kMainShareDivisor;
    if (turn.restWaiting > 0 && m_restAllowance < 1)
        after = std::max(after, std::chrono::nanoseconds(1'000'000'000 / kRestPerSecond));
    lookAgain(inbox, after);
    if (took && m_options.batchEnded)
        m_options.batchEnded();
}

QString OSCInput::floodDropKey(const QString& name, const QString& sender, const UdpHostBudget* desks,
                              QSet<QString>& deskKeys)
{
    if (!desks || sender.isEmpty())
        return name + QStringLiteral(" input: datagrams of a sender that floods the port");
    const QString host = senderShareKey(sender);
    if (!desks->isKnown(host))
        return name + QStringLiteral(" input: datagrams of a sender that floods the port");
    // A desk's own key: its drops are said whatever a crowd's spent. The
    // desks set or earned one after another are kept to kDeskDropKeys; later
    // ones share the desks' key (never the crowd's).
    if (deskKeys.contains(host) || deskKeys.size() < kDeskDropKeys) {
        deskKeys.insert(host);
        return name + QStringLiteral(" input: datagrams of the desk ") + host + QStringLiteral(" that floods the port");
    }
    return name + QStringLiteral(" input: datagrams of a desk that floods the port");
}

void OSCInput::lost(quint64 count, std::uint16_t port, const QString& host, const QString& dropKey)
{
    if (count == 0)
        return;
    if (!host.isEmpty()) {
        // One sender outran this input: its own share overflowed, said per
        // host at the drop limiter's pace.
        m_floodDropped += count;
        m_dropLog.log(dropKey,
                      m_options.name + QStringLiteral(" input: dropped %1 datagrams from %2 at port %3: that sender "
                                                      "sends faster than they can be read; other senders' "
                                                      "datagrams are kept")
                          .arg(count)
                          .arg(host)
                          .arg(port),
                      warnOSC);
        return;
    }
    m_dropped += count;
    m_droppedUnsaid += count;
    m_lossPort = port;
    if (m_options.droppedChanged)
        m_options.droppedChanged();
    // The first loss is said at once; later ones gather for the interval.
    if (m_lossLogWork.isPending())
        return;
    logLoss();
}

void OSCInput::logLoss()
{
    m_lossLogWork = DelayedWork();
    if (m_droppedUnsaid == 0)
        return;
    warnOSC(m_options.name + QStringLiteral(" input: the system dropped %1 datagrams at port %2 before they could be "
                                            "read (its receive queue was full, this computer is too busy); %3 lost "
                                            "since launch")
                                 .arg(m_droppedUnsaid)
                                 .arg(m_lossPort)
                                 .arg(m_dropped));
    m_droppedUnsaid = 0;
    m_lossLogWork = m_scheduler.schedule(lossLogInterval, [weak = std::weak_ptr<bool>(m_alive), this] {
        if (weak.lock())
            logLoss();
    });
}

void OSCInput::ready(std::uint16_t port)
{
    m_boundPort = port;
    setListening(true);
    setStatusMessage(QString());
    m_rebindAttempt = 0;
    if (std::exchange(m_failureSaid, QString()).size() > 0)
        applog::info(QStringLiteral("osc"), m_options.name + QStringLiteral(" listener: port ") + QString::number(port)
                                                + QStringLiteral(" is free again"));
    applog::info(QStringLiteral("osc"), m_options.name + QStringLiteral(" listener ready on ") + QString::number(port));
    m_ports.claim(m_options.owner, PortRegistry::Proto::udp, port);
}

void OSCInput::bindFailed(std::uint16_t port, const Error& error)
{
    // Said once while the same failure lasts (the rebinds go on every few
    // seconds), and once more when it changes or the port is free again.
    const QString line = m_options.name + QStringLiteral(" listener FAILED on ") + QString::number(port)
                         + QStringLiteral(": ") + error.message + QStringLiteral(", cancelling and rebinding");
    if (line != m_failureSaid) {
        applog::error(QStringLiteral("osc"), line, true);
        m_failureSaid = line;
    }
    if (m_options.failed)
        m_options.failed(port, error);
    setListening(false);
    m_ports.release(m_options.owner);
    // Another process has the port (whether or not it allows sharing): a
    // conflict to show, not a port to share.
    if (isAddressInUse(error))
        m_ports.markHeldElsewhere(m_options.owner, PortRegistry::Proto::udp, port);
    else
        m_ports.clearHeldElsewhere(m_options.owner);
    if (m_listener) {
        m_listener->cancel();
        m_listener.reset();
    }
    m_rebindAttempt += 1;
    restart(false);
    setStatusMessage(statusText(port, error));
}

void OSCInput::creationFailed(std::uint16_t port, const Error& error)
{
    setListening(false);
    const QString line = m_options.name + QStringLiteral(" listener error on ") + QString::number(port)
                         + QStringLiteral(": ") + error.message;
    if (line != m_failureSaid) {
        applog::error(QStringLiteral("osc"), line, true);
        m_failureSaid = line;
    }
    m_rebindAttempt += 1;
    restart(false);
    setStatusMessage(statusText(port, error));
}

bool OSCInput::isAddressInUse(const Error& error)
{
    return error.code == EADDRINUSE;
}

QString OSCInput::statusText(std::uint16_t port, const Error& error)
{
    if (isAddressInUse(error))
        return QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is already in use.");
    return QStringLiteral("Couldn't listen on port ") + QString::number(port) + QLatin1Char('.');
}

void OSCInput::setListening(bool listening)
{
    if (m_listening == listening)
        return;
    m_listening = listening;
    if (m_options.listeningChanged)
        m_options.listeningChanged();
}

void OSCInput::setStatusMessage(const QString& text)
{
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    if (m_options.statusMessageChanged)
        m_options.statusMessageChanged();
}

void OSCInput::receive(const UdpDatagram& datagram, const std::optional<OSCRoutedMessage>& message,
                       const std::any& early)
{
    // A datagram that was already on its way when the input stopped: only
    // what the queue made of it already (a cue in the take) is handed on.
    if (!m_listener) {
        if (early.has_value() && m_options.received)
            m_options.received(datagram.payload, message, datagram.senderAddress, datagram.arrivedAt, early);
        return;
    }
    const auto now = m_scheduler.clock().now();
    auto it = std::find_if(m_connections.begin(), m_connections.end(), [&](const auto& c) {
        return c->host == datagram.senderAddress && c->port == datagram.senderPort;
    });
    std::shared_ptr<Connection> connection;
    if (it == m_connections.end()) {
        // A new sender: accepted as a connection of its own.
        connection = std::make_shared<Connection>();
        connection->host = datagram.senderAddress;
        connection->port = datagram.senderPort;
        connection->lastSeen = now;
        m_connections.append(connection);
        reapConnections();
    } else {
        connection = *it;
    }
    if (m_options.heard)
        m_options.heard(datagram.senderAddress);
    connection->lastSeen = now;

    if (datagram.truncated) {
        const QString limit = QString::number(UdpPortHub::receiveBufferSize);
        m_dropLog.log(m_options.name + QStringLiteral(" input: datagrams longer than ") + limit
                          + QStringLiteral(" bytes"),
                      m_options.name + QStringLiteral(" datagram from ") + connection->endpointText()
                          + QStringLiteral(" is longer than ") + limit + QStringLiteral(" bytes, dropped"),
                      warnOSC);
        return;
    }
    if (!datagram.payload.isEmpty() && m_options.received)
        m_options.received(datagram.payload, message, datagram.senderAddress, datagram.arrivedAt, early);
}

void OSCInput::reapConnections()
{
    const auto now = m_scheduler.clock().now();
    QList<std::shared_ptr<Connection>> marked;
    QList<std::shared_ptr<Connection>> unmarked;
    for (const auto& c : m_connections) {
        if (now - c->lastSeen > connectionIdleLimit)
            marked.append(c);
        else
            unmarked.append(c);
    }
    if (unmarked.size() > maxConnections) {
        std::stable_sort(unmarked.begin(), unmarked.end(),
                         [](const auto& a, const auto& b) { return a->lastSeen < b->lastSeen; });
        for (qsizetype i = 0; i < unmarked.size() - maxConnections; ++i)
            marked.append(unmarked.at(i));
    }
    if (marked.isEmpty())
        return;
    // The count first, so a window that cuts the list short still says it;
    // then each sender in list order, as they arrived.
    QList<std::shared_ptr<Connection>> closing;
    for (const auto& c : m_connections) {
        if (marked.contains(c))
            closing.append(c);
    }
    logConnection(QStringLiteral("Reaped ") + QString::number(closing.size()) + QStringLiteral(" idle ")
                  + m_options.name + QStringLiteral(" connection(s); ")
                  + QString::number(m_connections.size() - closing.size()) + QStringLiteral(" open"));
    for (const auto& c : closing)
        closeConnection(c);
}

void OSCInput::closeConnection(const std::shared_ptr<Connection>& connection)
{
    if (m_connections.removeAll(connection) > 0)
        logConnection(m_options.name + QStringLiteral(" connection from ") + connection->endpointText()
                      + QStringLiteral(" closed"));
}

void OSCInput::logConnection(const QString& line)
{
    m_connectionLog.log(m_options.name + QStringLiteral(" input: connection lines"), line,
                        [](const QString& l) { applog::info(QStringLiteral("osc"), l); });
}

}  // namespace corvallet
