#pragma once

#include "foundation/Clock.h"
#include "foundation/Expected.h"
#include "foundation/LogRateLimiter.h"
#include "osc/OSCRoutedMessage.h"
#include "osc/PortRegistry.h"
#include "platform/net/UdpFloodLog.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <any>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace corvallet {

class OSCMessageView;
class SerialQueue;
class UdpHostBudget;
class UdpSubscription;
struct UdpDatagram;

// One OSC input: a UDP port subscribed through the port hub and claimed in
// the port registry while bound, rebound after a failure with back-off (350
// ms, 1 s, 2 s, then 5 s between attempts), and the senders heard on it.
//
// UDP has no connections; a sender (address and port) counts as one from its
// first datagram until it has been idle for connectionIdleLimit while others
// arrive, the maxConnections limit pushes it out, or the input stops. Its
// "connection ... closed" and "Reaped ..." lines, and those of datagrams too
// long to read, run through LogRateLimiters, so a sender that changes its
// source port with every datagram cannot flood the log.
//
// The port's socket asks the system for a receive queue that holds a second
// of the fastest desk (UdpPortHub); a smaller one granted is said once when
// the port opens. Datagrams the system dropped all the same (its queue full
// while this process fell behind) are counted and said on the log as a
// warning: at once for the first, then at most once per lossLogInterval for
// the rest, each line with the count since the last and in all. A sender
// that floods the port loses only its own datagrams (the hub keeps one share
// per sender host), said through the drop limiter: a desk's (known to the
// desks' budget) under a key of its own, so a crowd's drops never hide a
// desk's, the crowd's under one key.
//
// Threads: datagrams arrive on the given queue, which reads the OSC message
// of each there (with what its routing needs, OSCRoutedMessage), judges it
// and hands it to the main thread (the scheduler's); an input with readEarly
// reads them on its port's reader thread instead
// (UdpSubscriptionRequest::onReader), as each arrives, the queue then only
// hearing of losses. The hand-over (UdpHandOver) is bounded and shared
// fairly by the sending hosts (shareHostKey): console cues (those readEarly
// took into the take; on an input of consoleCues without it, every message
// that asks for no command), Record and Stop go in its first lane, which the
// main thread takes first at each look, host by host in turn, and never
// behind a stranger's other datagrams; every other command, note and
// datagram goes in the rest lane, of which the main thread takes at most
// kRestPerSecond, host by host in turn, within a share of the main thread's
// time (kMainShareDivisor); a host's own datagrams keep their order. Notes (which make a still and land
// in the take) are taken in within the notes budget (Options::notes) or
// dropped there. What a host loses is said once (UdpFloodLog). Each
// datagram goes into a slot the main thread handed back after its last use
// (its payload's room and readEarly's answer kept), so in steady state the
// reader takes nothing from the heap for a cue and frees nothing the main
// thread made. A cue readEarly took into the take whose host's share of
// the first lane has no room (or no slot is free) is never dropped: it
// waits outside the hand-over (Inbox::parked), in order, for the main
// thread's next look, which takes all that wait there; only its showing
// waits, and what enters a take is bounded where readEarly judges it.
// Everything else runs there. The queue must outlive the
// input. Destroying the input stops it without log lines and releases its
// port.
class OSCInput {
public:
    // Desks whose drops each have a key of their own; later desks share one.
    static constexpr qsizetype kDeskDropKeys = 32;
    // The drop limiter's key for the drops of `sender` (its address, read
    // as its shareHostKey) at the input `name`: a desk's own when `desks`
    // knows it (configured or earned), kept in `deskKeys` (at most
    // kDeskDropKeys), else the crowd's.
    static QString floodDropKey(const QString& name, const QString& sender, const UdpHostBudget* desks,
                                QSet<QString>& deskKeys);

    static constexpr int maxConnections = 64;
    static constexpr std::chrono::seconds connectionIdleLimit{120};
    // What a datagram takes of a budget that charges by cost (the notes',
    // the console cues'): one for each 1,024 bytes begun, so a share bounds
    // its host's bytes as well as its datagrams.
    static constexpr int datagramCost(qsizetype bytes) { return bytes <= 1024 ? 1 : int((bytes + 1023) / 1024); }
    static constexpr std::chrono::seconds lossLogInterval{2};
    // After the main thread took a batch it looks again this much later;
    // datagrams read meanwhile wait for that look (a burst wakes it once per
    // kLinger, and each datagram waits at most that long once read). An
    // input may wait longer (Options::lookAgainAfter).
    static constexpr std::chrono::milliseconds kLinger{1};
    // The main thread's time for the rest lane: a fifth of each second, up
    // to kMainBurst at one look (taken kTakenAtOnce at a time), so its work
    // for what senders send is bounded however many send and whatever each
    // costs; of it at most kRestPerSecond, up to kRestBurst at once. The
    // first lane (cues in the take, Record, Stop) is taken whole at each
    // look, up to kFirstPerLook (what is left waits for the next, a linger
    // later, the main thread's events between).
    static constexpr std::size_t kFirstPerLook = 4096;
    static constexpr int kMainShareDivisor = 5;
    static constexpr std::chrono::milliseconds kMainBurst{40};
    static constexpr std::size_t kTakenAtOnce = 64;
    static constexpr int kRestPerSecond = 1000;
    static constexpr int kRestBurst = 64;
    // readEarly's answer: none (not read), read, taken (what it read is in
    // the take), refused (past its host's share of the take: dropped).
    enum class EarlyRead { none, read, taken, refused };
    // What the hand-over drops is counted by these kinds.
    enum class DatagramKind : int { cue = 0, transport, note, command, message, unread, refusedCue };

    struct Options {
        // "cue", "control": the input's name in its log lines.
        QString name;
        PortRegistry::Owner owner = PortRegistry::Owner::oscCueInput;
        LogRateLimiter::Limit connectionLogLimit;
        LogRateLimiter::Limit dropLogLimit;
        // Read at each (re)bind: an input that is not enabled stays stopped.
        std::function<bool()> isEnabled;
        // A message that asks for no command is a console's (a cue, its
        // list names): the cue input. It goes in the first lane.
        bool consoleCues = false;
        // The budget of notes (and flags) every input shares; none: no
        // bound.
        UdpHostBudget* notes = nullptr;
        // The budget whose hosts earn a desk's place by what they send: each
        // Record and Stop counts towards its sender's pace there
        // (UdpHostBudget::hear). Optional.
        UdpHostBudget* desks = nullptr;
        // Where each datagram is judged (the port's reader, or the input's
        // queue), each Record and Stop as it is read there, before the main
        // thread sees it: its kind, its sender's key (shareHostKey) and its
        // arrival. Optional.
        using TransportRead =
            std::function<void(OSCControlCommand::Case kind, const QString& host, std::chrono::nanoseconds arrivedAt)>;
        TransportRead transportRead;
        std::function<std::uint16_t()> configuredPort;
        // Each datagram's sender address, as it arrives.
        std::function<void(const QString& senderHost)> heard;
        // Each complete, non-empty datagram, with the OSC message and what
        // its routing reads from it, worked out on the input's queue (none:
        // it is no OSC message), and its arrival on the host's monotonic
        // clock (zero when unknown).
        // `early`: what readEarly made of it on the queue (empty without).
        std::function<void(const QByteArray& payload, const std::optional<OSCRoutedMessage>& message,
                           const QString& senderHost, std::chrono::nanoseconds arrivedAt, const std::any& early)>
            received;
        // On the port's reader thread, as each datagram that reads as an OSC
        // message arrives: work that must not wait for the main thread (the
        // cue input stamps and journals its cues here). It reads the message
        // in place and answers into `answer` (read: it answered; taken: and
        // what it answered is in the take), which holds its answer for an
        // earlier datagram, to be filled again in place: a reader that
        // reuses what it finds there takes nothing from the heap. The answer
        // reaches `received` with the datagram, also should the input stop
        // before the main thread gets to it (one that is taken is never
        // dropped on the way); the message itself is worked out
        // (OSCRoutedMessage) on the main thread.
        // `host`: the sender's key (shareHostKey).
        std::function<EarlyRead(const OSCMessageView& message, const QString& host, std::chrono::nanoseconds arrivedAt,
                                std::any& answer)>
            readEarly;
        // Main thread, after `received` had a datagram's answer: lets go of
        // what the answer holds that the main thread made or kept, keeping
        // its room for the reader to fill again (so nothing of the main
        // thread's is freed on the reader, nor the reader's here). Optional.
        std::function<void(std::any& answer)> answerTaken;
        // On the port's reader thread, after each batch of datagrams it
        // read there (with readEarly). Optional.
        std::function<void()> readerBatchEnded;
        // A bind that failed (after its log line, before the rebind).
        std::function<void(std::uint16_t port, const Error& error)> failed;
        std::function<void()> listeningChanged;
        std::function<void()> statusMessageChanged;
        // The count of datagrams the system dropped went up.
        std::function<void()> droppedChanged;
        // After the datagrams the main thread took in one call (each through
        // `received`): what gathers them may take them on at once.
        std::function<void()> batchEnded;
        // How long the main thread leaves what arrives after it took a batch
        // before it looks again (each datagram waits at most that long once
        // read; a burst wakes it once per that long), timed by the
        // scheduler's clock; none: kLinger, by the main thread's own timer.
        // An input whose reader already did what cannot wait (readEarly)
        // leaves the main thread only the showing: a display frame will do.
        std::optional<std::chrono::nanoseconds> lookAgainAfter;
    };

    OSCInput(SerialQueue& queue, Scheduler& scheduler, PortRegistry& ports, Options options);
    ~OSCInput();
    OSCInput(const OSCInput&) = delete;
    OSCInput& operator=(const OSCInput&) = delete;

    // Stops, then binds the configured port at once (the attempts counted
    // afresh): the bind is done when this returns, listening or failed.
    void open();
    // Stops, then binds the configured port after the back-off step of the
    // attempt count (from the first step when resetAttempts).
    void restart(bool resetAttempts);
    // Closes every sender and the port.
    void stop();

    bool isListening() const { return m_listening; }
    // Empty, or why the input does not listen.
    QString statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString& text);
    // The bound port while listening (the setting, or the system's pick for 0).
    std::uint16_t boundPort() const { return m_listening ? m_boundPort : 0; }
    int connectionCount() const { return int(m_connections.size()); }
    bool isRebindPending() const { return m_rebindWork.isPending(); }
    int rebindAttempt() const { return m_rebindAttempt; }
    // Datagrams the system dropped at this input's port before they could be
    // read, since the input was made (over every bind).
    quint64 droppedDatagrams() const { return m_dropped; }
    // Datagrams of senders that sent faster than this input reads them,
    // dropped from their own share of what waits (at the port's reader or
    // at the hand-over to the main thread, notes past their budget too).
    quint64 floodDroppedDatagrams() const { return m_floodDropped; }
    // Datagrams waiting for the main thread now.
    std::size_t waitingDatagrams() const;

    // "Port <p> is already in use." or "Couldn't listen on port <p>.".
    static QString statusText(std::uint16_t port, const Error& error);
    static bool isAddressInUse(const Error& error);

private:
    struct Connection {
        QString host;
        std::uint16_t port = 0;
        std::chrono::nanoseconds lastSeen{0};
        QString endpointText() const;
    };

    // Cancels a pending bind and stops; false when the input is not enabled.
    bool prepareBind(bool resetAttempts);
    void bind(std::uint16_t port);
    void ready(std::uint16_t port);
    void bindFailed(std::uint16_t port, const Error& error);
    void creationFailed(std::uint16_t port, const Error& error);
    void setListening(bool listening);
    // A datagram as the queue read it.
    struct Arrival;
    // What the queue read and the main thread has not taken yet.
    struct Inbox;
    // Where a datagram goes, judged where it was read.
    struct Judged;
    static Judged judge(const Arrival& arrival, const QString& host, bool consoleCues, UdpHostBudget* notes,
                        UdpHostBudget* desks, const Options::TransportRead& transportRead);
    // Main thread: what the input read, handed on (see kLinger).
    void takeArrivals(const std::weak_ptr<bool>& alive, const std::shared_ptr<Inbox>& inbox);
    void lookAgain(const std::shared_ptr<Inbox>& inbox, std::chrono::nanoseconds after);
    void receive(const UdpDatagram& datagram, const std::optional<OSCRoutedMessage>& message, const std::any& early);
    void reapConnections();
    void closeConnection(const std::shared_ptr<Connection>& connection);
    void logConnection(const QString& line);
    bool isEnabled() const;
    // `host`: the sender whose share overflowed, its lines under `dropKey`
    // (floodDropKey); empty: the system dropped them.
    void lost(quint64 count, std::uint16_t port, const QString& host, const QString& dropKey);
    void logLoss();

    SerialQueue& m_queue;
    Scheduler& m_scheduler;
    PortRegistry& m_ports;
    Options m_options;
    std::unique_ptr<UdpSubscription> m_listener;
    QList<std::shared_ptr<Connection>> m_connections;
    DelayedWork m_rebindWork;
    int m_rebindAttempt = 0;
    bool m_listening = false;
    QString m_statusMessage;
    // The failure last logged, until the port binds again.
    QString m_failureSaid;
    std::uint16_t m_boundPort = 0;
    LogRateLimiter m_connectionLog;
    LogRateLimiter m_dropLog;
    std::shared_ptr<Inbox> m_inbox;
    UdpFloodLog m_flood;
    // The main thread's allowances (kMainShareDivisor, kRestPerSecond), on
    // the host's monotonic clock.
    std::chrono::nanoseconds m_timeAllowance{0};
    double m_restAllowance = 0;
    std::chrono::nanoseconds m_allowanceAt{0};
    bool m_lookPending = false;
    quint64 m_dropped = 0;
    quint64 m_floodDropped = 0;
    quint64 m_droppedUnsaid = 0;
    std::uint16_t m_lossPort = 0;
    DelayedWork m_lossLogWork;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Watches the inbox's eventfd on the main thread (see Inbox::wake).
    std::unique_ptr<QSocketNotifier> m_wakeWatch;
};

}  // namespace corvallet
