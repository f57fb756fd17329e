#pragma once

#include "foundation/Clock.h"
#include "foundation/Expected.h"
#include "foundation/LogRateLimiter.h"
#include "foundation/PriorityInheritingMutex.h"
#include "osc/CompanionFeedback.h"
#include "osc/ConsoleCueReader.h"
#include "osc/ConsoleOutput.h"
#include "osc/ConsoleType.h"
#include "osc/OSCControlCommand.h"
#include "osc/OSCControlParser.h"
#include "osc/OSCInput.h"
#include "model/CueEvent.h"
#include "model/LXCue.h"
#include "osc/OSCPacket.h"
#include "osc/OSCRoutedMessage.h"
#include "osc/PortRegistry.h"
#include "platform/net/UdpHostBudget.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

class HostDatagramSender;
class KnownTargetsStore;
class OSCMessageView;
class OutputAuditLog;
class SerialQueue;
class Timer;
class UserDefaults;

// The OSC hub: the cue input for lighting consoles (UDP 8000 by default) and
// the remote-control input (UDP 8001), their settings and those of the console
// output and the control-surface feedback, and one-datagram sending. It owns
// the parts that do the work (two OSCInputs, the ConsoleCueReader, the
// ConsoleOutput, the CompanionFeedback), routes received messages between
// them, and publishes their state.
//
// Each input has its own serial queue ("com.corvallet.osc.cue",
// "com.corvallet.osc.control") that reads each received datagram's message and
// its routing (OSCRoutedMessage) and hands them to the main thread. The cue
// queue also reads each console cue there (the ConsoleCueReader) and hands it
// to the cue taker (setCueTaker: stamped and journalled into the take before
// the main thread runs); the main thread then gets the cue to show it
// (cueReceived). Everything else (fields, published values, rebind back-off,
// the watchdog, the port registry) lives on the main thread; the settings the
// reader asks (ignored lists, the Eos list and grandMA3 sequence in use) are
// read there under a lock. Datagrams sent leave
// from the cue queue; host names are looked up on "com.corvallet.osc.resolve",
// so a slow name server never holds up received cues.
//
// Each input (OSCInput) counts a sender (address and port) as a connection
// from its first datagram until it has been idle for 120 s while others
// arrive, the 64-sender limit pushes it out, or the input stops.
//
// Whatever a sender on the network can make this hub log or keep is bounded:
// every log line it causes is one line of at most 1000 characters and runs
// through a LogRateLimiter (limits below, with a "(n more suppressed)"
// summary); list and sequence names are cut to 128 characters, and at most
// 256 lists are named (see keptListNamesLimit).
class OSCManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCueInputListening READ isCueInputListening NOTIFY cueInputListeningChanged)
    Q_PROPERTY(bool isRemoteControlListening READ isRemoteControlListening NOTIFY remoteControlListeningChanged)
    Q_PROPERTY(bool cueInputEnabled READ cueInputEnabled WRITE setCueInputEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool remoteControlEnabled READ remoteControlEnabled WRITE setRemoteControlEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QString cueInputStatusMessage READ cueInputStatusMessage NOTIFY statusMessagesChanged)
    Q_PROPERTY(QString remoteControlStatusMessage READ remoteControlStatusMessage NOTIFY statusMessagesChanged)
    Q_PROPERTY(QString ignoredLists READ ignoredLists WRITE setIgnoredLists NOTIFY ignoredListsChanged)
    Q_PROPERTY(QString lastCueMessage READ lastCueMessage NOTIFY lastMessagesChanged)
    Q_PROPERTY(QString lastControlMessage READ lastControlMessage NOTIFY lastMessagesChanged)

public:
    enum class ListenerKind { cue, control };
    static QString text(ListenerKind kind);  // "cue", "control"

    struct Range {
        int lower = 0;
        int upper = 0;
        bool operator==(const Range&) const = default;
    };

    struct Options {
        // Where bind delays and the watchdog run; none: the main thread. The
        // scheduler's clock also times sender idleness.
        Scheduler* scheduler = nullptr;
        // none: UserDefaults::standard().
        UserDefaults* defaults = nullptr;
        // none: PortRegistry::shared().
        PortRegistry* ports = nullptr;
        // Where usage events go ("listener_failed"); installed by the wiring.
        std::function<void(const QString& event, const QVariantMap& properties)> analytics;
        // none: OutputAuditLog::shared().
        OutputAuditLog* audit = nullptr;
        // none: KnownTargetsStore::shared().
        KnownTargetsStore* knownTargets = nullptr;
        // Blocking: the IPv4 address of a host name, run on the lookup queue;
        // none: the system's resolver. Tests pass a slow one.
        std::function<std::optional<QString>(const QString& host)> lookupHost;
        // How long a cue the cue input's reader stamped and handed to the
        // take's journal may wait to reach the main thread (cueReceived):
        // the cues that come meanwhile go over together, once per this
        // long, timed by the scheduler's clock (OSCInput's
        // lookAgainAfter). None: OSCInput::kLinger.
        std::optional<std::chrono::nanoseconds> cueShownWithin;
    };

    static constexpr std::uint16_t defaultCueInputPort = 8000;
    static constexpr std::uint16_t defaultRemoteControlPort = 8001;
    static constexpr int maxConnectionsPerKind = OSCInput::maxConnections;
    static constexpr std::chrono::seconds connectionIdleLimit = OSCInput::connectionIdleLimit;
    static constexpr std::chrono::seconds watchdogInterval{10};
    // The notes and flags both inputs take in (each makes a still and lands
    // in the take), judged where they are read: each host (an IPv4 address
    // or an IPv6 /64) 5 in 10 s, all hosts 20, and past that one more for
    // each of up to 20 hosts that had none, a note taking one for each
    // 1,024 bytes of its datagram begun (OSCInput::datagramCost); the rest
    // are dropped and said. A host expected (the console's, or one whose
    // notes come at a desk's pace, see UdpHostBudget) has its own 5,
    // outside the others' 20.
    static constexpr UdpHostBudget::Limits noteBudget{.perHost = 5,
                                                      .total = 20,
                                                      .newcomers = 20,
                                                      .window = std::chrono::seconds(10),
                                                      .knownPerHost = 5,
                                                      .paceBurst = 4};
    // The console cues a take takes in, judged where they are read, before
    // they are stamped: each desk's (the console's address, or a host that
    // earned a desk's place by sending its Record, Stop and cues at a desk's
    // pace) on its own, far more than a desk sends (a few a second, some
    // thousands a show): 1,000 at once, 10 a second after that, 20,000 a take
    // (this computer's own programs without bound); each other host (an
    // IPv4 address or an IPv6 /64) 8 a take, all of them 64, and past that
    // one more for each of up to 64 hosts that had none, and its own 8 for
    // a host whose cues come at a desk's pace (its Record and a sequence's
    // worth at once, then one a second; kept for 10 s, a desk's place)
    // while the 128 a take of all those at the pace last (said once when
    // spent), so a crowd that floods never spends a desk's room before it
    // has earned its place, and one at a desk's pace adds at most 128; the
    // hosts that earned places have one desk's share a take among them all
    // (a crowd at the pace holding every place in turn never takes a desk's
    // share for each place); the sender of the take's Record (takeDesk),
    // while no console is set, is lent such a place for that take. The rest are
    // dropped and said. Started afresh with each take (a desk's pace goes
    // on across takes).
    // What a datagram of console cues takes of its desk's share: one cue for
    // each 1,024 bytes begun, so the share bounds a desk's bytes as well
    // (what waits for the main thread while it is held).
    static constexpr int takeCueCost(qsizetype bytes) { return OSCInput::datagramCost(bytes); }
    static constexpr UdpHostBudget::Limits takeCueBudget{.perHost = 8,
                                                         .total = 64,
                                                         .newcomers = 64,
                                                         .window = std::chrono::hours(24 * 365),
                                                         .knownPerHost = 20000,
                                                         .knownBurst = 1000,
                                                         .knownPerSecond = 10.0,
                                                         .paceBurst = 10,
                                                         .earnAfter = std::chrono::seconds(10),
                                                         .paceRoom = true,
                                                         .paceTotal = 128,
                                                         .earnedTotal = 20000,
                                                         .earnedReserve = 625};

    // Reads the settings; opens nothing until start().
    explicit OSCManager(QObject* parent = nullptr);
    explicit OSCManager(Options options, QObject* parent = nullptr);
    ~OSCManager() override;

    // Binds both inputs at once (each that its settings enable: listening
    // or failed, and then rebinding, when this returns) and starts the
    // 10-second watchdog. Called once by the wiring, before the local
    // servers start, so a sender that waits for them finds the inputs open.
    void start();
    void restartCueListener(bool resetAttempts);
    void restartControlListener(bool resetAttempts);
    void stopCueInput();
    void stopControlInput();

    // One UDP datagram to a host name or address, sent from the cue queue
    // once the name is looked up (answers kept a short while, dropped when a
    // host setting changes); datagrams to one host leave in the order given.
    // The outcome is not reported (a port of 0 or a host that does not
    // resolve to IPv4 sends nothing).
    void sendDatagram(const QByteArray& datagram, const QString& host, std::uint16_t port);

    // Every non-empty datagram received on either input is decoded as one
    // message (on its input's queue) and routed on the main thread
    // (dispatchMessage); the handler,
    // when set, sees each decoded message first (diagnostics and tests).
    // Datagrams that are no OSC message are dropped here with a WARN line (at
    // most one per input every 10 seconds, then a summary).
    using MessageHandler = std::function<void(ListenerKind kind, const OSCPacket& message, const QString& senderHost)>;
    void setMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }
    // `arrivedAt`: when the datagram arrived, on the host's monotonic clock.
    void handleMessage(ListenerKind kind, const QByteArray& data, const QString& senderHost,
                       std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);
    // The same for a datagram whose message (and its routing) the input's
    // queue already read (none: it is no OSC message).
    void handleReadMessage(ListenerKind kind, const QByteArray& data, const std::optional<OSCPacket>& message,
                           const QString& senderHost, std::optional<std::chrono::nanoseconds> arrivedAt);
    void handleReadMessage(ListenerKind kind, const QByteArray& data, const std::optional<OSCRoutedMessage>& message,
                           const QString& senderHost, std::optional<std::chrono::nanoseconds> arrivedAt,
                           const std::any& early = {});
    // While a received message is routed (cueReceived, commandReceived and the message
    // handler run inside): when its datagram arrived, on the host's monotonic
    // clock; none outside, or for a message handed in without one. Takers
    // stamp the take's time of that instant, not of the moment they run.
    std::optional<std::chrono::nanoseconds> messageArrival() const { return m_messageArrival; }

    // Published state of the inputs.
    bool isCueInputListening() const { return m_cue->isListening(); }
    bool isRemoteControlListening() const { return m_control->isListening(); }
    QString cueInputStatusMessage() const { return m_cue->statusMessage(); }
    QString remoteControlStatusMessage() const { return m_control->statusMessage(); }
    std::optional<QString> detectedConsoleHost() const { return m_detectedConsoleHost; }
    std::optional<QString> lastSenderHost() const { return m_lastSenderHost; }
    // The bound port while listening (the setting, or the system's pick for 0).
    std::uint16_t boundPort(ListenerKind kind) const { return input(kind).boundPort(); }
    int connectionCount(ListenerKind kind) const { return input(kind).connectionCount(); }
    bool isRebindPending(ListenerKind kind) const { return input(kind).isRebindPending(); }
    int rebindAttempt(ListenerKind kind) const { return input(kind).rebindAttempt(); }
    // Datagrams the system dropped at the input's port since launch (its
    // receive queue full while this process fell behind).
    quint64 droppedDatagrams(ListenerKind kind) const { return input(kind).droppedDatagrams(); }
    // Datagrams of a sender over its share of the input's reading, dropped
    // unread (not counted above).
    quint64 floodDroppedDatagrams(ListenerKind kind) const { return input(kind).floodDroppedDatagrams(); }
    // Datagrams the input read that wait for the main thread now.
    std::size_t waitingDatagrams(ListenerKind kind) const { return input(kind).waitingDatagrams(); }

    // Settings, each stored under its "corvallet.osc.*" key when set.
    bool cueInputEnabled() const { return m_cueInputEnabled; }
    void setCueInputEnabled(bool enabled);
    bool remoteControlEnabled() const { return m_remoteControlEnabled; }
    void setRemoteControlEnabled(bool enabled);
    std::uint16_t cueInputPort() const { return m_cueInputPort; }
    void setCueInputPort(std::uint16_t port);
    std::uint16_t remoteControlPort() const { return m_remoteControlPort; }
    void setRemoteControlPort(std::uint16_t port);
    bool consoleOutEnabled() const { return m_consoleOutEnabled; }
    void setConsoleOutEnabled(bool enabled);
    bool blockConsoleOutDuringShowRecording() const { return m_blockConsoleOutDuringShowRecording; }
    void setBlockConsoleOutDuringShowRecording(bool block);
    QString consoleOutHost() const { return m_consoleOutHost; }
    void setConsoleOutHost(const QString& host);
    std::uint16_t consoleOutPort() const { return m_consoleOutPort; }
    void setConsoleOutPort(std::uint16_t port);
    ConsoleType consoleOutType() const { return m_consoleOutType; }
    void setConsoleOutType(ConsoleType type);
    int eosDefaultCueList() const { return m_eosDefaultCueList.load(); }
    void setEosDefaultCueList(int list);
    bool eosUseDetectedCueList() const { return m_eosUseDetectedCueList.load(); }
    void setEosUseDetectedCueList(bool use);
    int ma3SequenceNumber() const { return m_ma3SequenceNumber.load(); }
    void setMa3SequenceNumber(int sequence);
    bool ma3UseDetectedSequence() const { return m_ma3UseDetectedSequence.load(); }
    void setMa3UseDetectedSequence(bool use);
    bool companionFeedbackEnabled() const { return m_companionFeedbackEnabled; }
    void setCompanionFeedbackEnabled(bool enabled);
    QString companionFeedbackHost() const { return m_companionFeedbackHost; }
    void setCompanionFeedbackHost(const QString& host);
    std::uint16_t companionFeedbackPort() const { return m_companionFeedbackPort; }
    void setCompanionFeedbackPort(std::uint16_t port);

    // Cue lists the cue input ignores ("1, 3-5; 9–7"), set by the wiring from
    // the open project; not stored.
    QString ignoredLists() const { return m_ignoredLists; }
    void setIgnoredLists(const QString& text);
    QList<Range> ignoredRanges() const;
    static QList<Range> parseIgnoredLists(const QString& text);
    bool isListIgnored(std::optional<int> list) const;

    // Detected by the cue input; the console output falls back to the settings.
    std::optional<int> detectedEosCueList() const { return m_cueReader->detectedEosCueList(); }
    void setDetectedEosCueList(std::optional<int> list) { m_cueReader->setDetectedEosCueList(list); }
    std::optional<int> detectedMA3SequenceNumber() const { return m_cueReader->detectedMA3SequenceNumber(); }
    void setDetectedMA3SequenceNumber(std::optional<int> sequence) { m_cueReader->setDetectedMA3SequenceNumber(sequence); }
    int effectiveEosCueList() const;
    int effectiveMA3Sequence() const;

    // The console cue reader (ConsoleCueReader): grandMA3 and page/cue
    // forms, then the Eos forms under "/eos/out/". Accepted cues, normalised,
    // go out as cueReceived.
    void handleConsoleCueMessage(const QString& address, const QList<OSCArgument>& arguments)
    {
        m_cueReader->read(address, arguments);
    }
    using ConsoleCueKind = ConsoleCueReader::CueKind;
    LXCue completeConsoleCue(LXCue cue, ConsoleCueKind kind) const { return m_cueReader->complete(std::move(cue), kind); }
    void reportEosActiveCue(int list, double cue) { m_cueReader->reportEosActiveCue(list, cue); }
    // Asks Eos once per list for the list's name (console output on and the
    // gate open; a refused query is tried again with the next cue).
    void queryEosCueListName(int list) { m_cueReader->queryEosCueListName(list); }

    // Whether the console output gate lets a command to the desk go now
    // (installed by the wiring; unset, it always does).
    void setCanSendConsoleCommands(std::function<bool()> gate) { m_canSendConsoleCommands = std::move(gate); }
    // Whether anything takes the decoded cues (cueReceived is connected).
    bool hasCueReceiver() const { return isSignalConnected(QMetaMethod::fromSignal(&OSCManager::cueReceived)); }
    // Called on the cue input's thread (its port's real-time reader) for
    // each console cue as it reads it (its datagram's arrival on the host's
    // monotonic clock, none when unknown), before the main thread gets the
    // cue; what it answers into `answer` is messageCueTaken while
    // cueReceived runs for that cue. `answer` holds its answer for an
    // earlier cue, to be filled again in place (nothing taken from the
    // heap). `answerTaken` (optional) runs on the main thread once the
    // answer was used there: it lets go of what the answer holds, keeping
    // its room. The getters of what the input learned about the console
    // (detectedConsole, the effective list and sequence) may be read
    // inside. Installed by the wiring; none: the cues reach the main thread
    // only.
    using CueTaker =
        std::function<void(const LXCue& cue, std::optional<std::chrono::nanoseconds> arrivedAt, std::any& answer)>;
    using CueAnswerTaken = std::function<void(std::any& answer)>;
    // `batchEnded` (optional) runs on the input's thread after each batch
    // of datagrams it read there (what the taker handed on may be woken
    // once for all of them).
    using CueBatchEnded = std::function<void()>;
    void setCueTaker(CueTaker taker, CueAnswerTaken answerTaken = {}, CueBatchEnded batchEnded = {});
    // A take starts: every host's share of the console cues a take takes in
    // (takeCueBudget) is whole again.
    void startTakeCueShare();
    // The take ended: its desk is none (or the sender of a Record that
    // waited for the Stop, for the take it starts).
    void endTakeCueShare();
    // The host (shareHostKey) whose Record the product acts on (one sent
    // while no take is under way, the first of them, or one that waits for
    // the take's Stop), until the take it starts ends or a Stop calls it
    // off, or it starts no take within kRecordTakeUpBound. While no console
    // is set it is lent a place for that take, whatever places others earned
    // by their pace, which ends with the take: as the reader reads the
    // Record (UdpHostBudget::lendPlaceToRecord), and as the main thread
    // routes it (UdpHostBudget::lendPlace, on the cue input's queue); else
    // its Record lends it nothing. Until the product acts on a Record
    // (recordActedOn), another host's Record moves the lend, and a host
    // whose lend so ended, or whose Record started no take within the bound,
    // is lent nothing again until a take starts. Empty: none.
    QString takeDesk() const { return m_takeDesk; }
    // The take's desk's Record is lent its place as the reader reads it
    // (before the main thread routes it), and a Record that starts no take
    // within this long (refused, or dropped untaken) lends nothing after.
    static constexpr std::chrono::seconds kRecordTakeUpBound{20};
    // The product acts on the Record `senderHost` sent (it starts the take):
    // its sender is the take's desk, lent its place, and no other Record
    // moves it until the take starts or kRecordTakeUpBound passes; nor does
    // a later call (a Record after it that joins the take it starts) while
    // that Record is still to be carried out or its start on its way
    // (`startOnItsWay`: a record request raised, prepared, or held for the
    // show). One whose start ended with no take is no take's: the next
    // Record the product acts on is credited, whoever sent it. Answers the
    // credited Record's serial (never 0), or 0 when this Record is not the
    // one credited (the credit stays where it was).
    quint64 recordActedOn(const QString& senderHost, bool startOnItsWay = false);
    // The handler carried out the Record credited as `serial`: its start is
    // on its way, or over. Any other Record (one routed before it, or one
    // that moved nothing) leaves the credited one still to be carried out.
    void recordCarriedOut(quint64 serial);
    // The serial of the Record credited now (0: none), and whether the
    // handler has carried it out.
    quint64 creditedRecord() const { return m_recordActedOn ? m_creditedRecord : 0; }
    bool creditedRecordCarriedOut() const { return m_recordActedOn && m_actedOnCarriedOut; }
    // While commandReceived runs: the sender of the message it came in
    // (empty: none, as for a command not read from the network).
    QString messageSender() const { return m_messageSender; }
    // The budgets the inputs judge by (the take's console cues, the notes),
    // for a look from outside: their locks are the readers'.
    const UdpHostBudget& takeCueBudgetState() const { return m_takeCues; }
    const UdpHostBudget& noteBudgetState() const { return m_notes; }
    // While cueReceived runs for a cue the cue taker took on the input's
    // queue: its answer; none otherwise (a cue read on the main thread).
    const std::any* messageCueTaken() const { return m_cueTaken; }

    // ---- Routing of received messages ----
    // The address, a space, and the description of each argument joined by
    // single spaces ("/go " without arguments).
    static QString messageText(const OSCPacket& message) { return OSCRoutedMessage::textOf(message); }
    // Note and quick-note addresses, compared lower-cased.
    static bool isNoteAddress(const QString& lowerAddress) { return OSCRoutedMessage::isNoteAddress(lowerAddress); }
    // Console fader chatter ("FaderMaster...", "FaderCrossFade..." strings).
    static bool isFaderChatter(const QList<OSCArgument>& arguments) { return OSCRoutedMessage::isFaderChatter(arguments); }
    static bool isFaderChatter(const OSCMessageView& message) { return OSCRoutedMessage::isFaderChatter(message); }
    void dispatchMessage(ListenerKind kind, const OSCPacket& message) { dispatchMessage(kind, OSCRoutedMessage(message)); }
    // The same for a message whose routing was read already (on the input's
    // queue).
    void dispatchMessage(ListenerKind kind, const OSCRoutedMessage& message);
    QString lastCueMessage() const { return m_lastCueMessage; }
    std::optional<QDateTime> lastCueMessageTime() const { return m_lastCueMessageTime; }
    QString lastControlMessage() const { return m_lastControlMessage; }
    std::optional<QDateTime> lastControlMessageTime() const { return m_lastControlMessageTime; }

    // ---- Remote control ----
    // The command parser (OSCControlParser).
    static std::optional<OSCControlCommand> parseControlCommand(const QString& address,
                                                                const QList<OSCArgument>& arguments)
    {
        return OSCControlParser::parse(address, arguments);
    }
    // Parses; a command is logged and announced as commandReceived (true). Otherwise
    // the refusal line is written when asked for (false).
    bool handleControlMessage(const QString& address, const QList<OSCArgument>& arguments,
                              const QString& messageText, bool logUnrecognised);
    // The same for a command already parsed (none: the message spells none).
    bool handleControlCommand(const std::optional<OSCControlCommand>& command, const QString& messageText,
                              bool logUnrecognised);
    // The remote-control log: at most 25 lines a second, each cut to 300
    // characters, with a summary of the dropped lines when a later line opens
    // the next one-second window.
    void logControl(const QString& text);
    // On/off/toggle of the safety switches: "/on", "/off", "/toggle" at the
    // end of the address, else the first text or number argument; nothing
    // means toggle.
    static std::optional<bool> switchValue(const QString& lowerAddress, const QList<OSCArgument>& arguments)
    {
        return OSCControlParser::switchValue(lowerAddress, arguments);
    }
    static constexpr int controlLogLinesPerSecond = 25;
    static constexpr int controlLogLineLimit = 300;
    // Where the remote-control lines go (unset: INFO "osc" on the
    // application log); their window runs on the scheduler's clock.
    void setControlLog(std::function<void(const QString&)> log) { m_controlLog = std::move(log); }

    // ---- Log limits for what senders cause, per input ----
    // "IN" lines of received messages.
    static constexpr LogRateLimiter::Limit incomingLogLimit{50, std::chrono::seconds(10)};
    // "connection from … closed" and "Reaped …" lines: the remote control's
    // own rate.
    static constexpr LogRateLimiter::Limit connectionLogLimit{controlLogLinesPerSecond, std::chrono::seconds(1)};
    // Datagrams dropped as too long or not OSC: one line per kind.
    static constexpr LogRateLimiter::Limit dropLogLimit{1, std::chrono::seconds(10)};
    // Cue list names and the grandMA3 shape lines of the cue reader.
    static constexpr LogRateLimiter::Limit cueReaderLogLimit{20, std::chrono::seconds(10)};

    // ---- Console output (ConsoleOutput) ----
    // Go To Cue for a recorded cue, to the console of the cue's family (else
    // consoleOutType), behind console output being on and the safety gate;
    // whether the command went out.
    bool goToCue(const CueEvent& cue) { return m_consoleOut->goToCue(cue); }
    // GO for a cue number, to prove the console listens: needs console output
    // on, but not the safety gate.
    void sendTestGo(double cueNumber) { m_consoleOut->sendTestGo(cueNumber); }
    // "List 2", "Seq 4 “Main”", or nothing when nothing was detected.
    std::optional<QString> detectedListText() const { return m_consoleOut->detectedListText(); }
    QHash<QString, int> ma3SequenceNumbersByName() const { return m_cueReader->sequenceNumbersByName(); }

    // ---- State feedback to control surfaces (CompanionFeedback) ----
    // "/corvallet/state/<key>" with the value as one string, when feedback is
    // on and the value differs from the one last sent for the key.
    void sendCompanionState(const QString& key, const QString& value) { m_feedback->sendState(key, value); }
    // Sends every remembered value once more, through sendCompanionState.
    void resendCompanionState() { m_feedback->resend(); }
    // Sends every remembered value again without comparing (the refresh).
    void repeatCompanionState() { m_feedback->repeat(); }
    const QMap<QString, QString>& lastCompanionState() const { return m_feedback->lastState(); }
    // Keys become part of an OSC address: lower-case letters, digits and "_"
    // only, so no key can carry a wildcard or another path.
    static bool isValidStateKey(const QString& key) { return CompanionFeedback::isValidStateKey(key); }

    // What the cue input learned about the console.
    std::optional<ConsoleType> detectedConsole() const { return m_cueReader->detectedConsole(); }
    std::optional<QString> detectedMA3SequenceName() const { return m_cueReader->detectedMA3SequenceName(); }
    QStringList seenSequences() const { return m_cueReader->seenSequences(); }
    QMap<QString, QString> lxTrackNames() const { return m_cueReader->trackNames(); }
    std::optional<QDateTime> lastLXCueTime() const { return m_cueReader->lastLXCueTime(); }
    std::optional<QDateTime> lastEosCueTime() const { return m_cueReader->lastEosCueTime(); }
    QString activeSequence() const { return m_cueReader->activeSequence(); }
    void setActiveSequence(const QString& sequence) { m_cueReader->setActiveSequence(sequence); }
    void clearSeenSequences() { m_cueReader->clearSeenSequences(); }
    // How many lists the input keeps a name for (see ConsoleCueReader).
    static constexpr qsizetype keptListNamesLimit = ConsoleCueReader::keptListNamesLimit;

    // "Port <p> is already in use." or "Couldn't listen on port <p>.".
    static QString listenerStatusText(std::uint16_t port, const Error& error)
    {
        return OSCInput::statusText(port, error);
    }
    static bool isAddressInUse(const Error& error) { return OSCInput::isAddressInUse(error); }

    // The watchdog's check, also callable by tests.
    void portWatchdogTick();

signals:
    void cueInputListeningChanged();
    void remoteControlListeningChanged();
    void statusMessagesChanged();
    void droppedDatagramsChanged();
    void settingsChanged();
    void ignoredListsChanged();
    void detectedConsoleHostChanged();
    void detectedConsoleChanged();
    void lastMessagesChanged();
    // Each decoded console cue, on the main thread.
    void cueReceived(const corvallet::LXCue& cue);
    // After the cue input's datagrams read in one turn of the main thread
    // were routed: the cues received in that turn may be taken in at once.
    void cueBatchEnded();
    // A console cue whose number could not be read (kept as cue 0).
    void cueNumberUnreadable();
    // Every recognised remote-control command, after its log line.
    void commandReceived(const corvallet::OSCControlCommand& command);

private:
    OSCInput& input(ListenerKind kind) { return kind == ListenerKind::cue ? *m_cue : *m_control; }
    const OSCInput& input(ListenerKind kind) const { return kind == ListenerKind::cue ? *m_cue : *m_control; }
    std::unique_ptr<OSCInput> makeInput(ListenerKind kind, SerialQueue& queue);

    void loadSettings();
    void noteSender(const QString& host);
    void writeSetting(const char* key, const QVariant& value);
    // "IN <message text>", made one line of at most 1000 characters.
    void logIncoming(ListenerKind kind, const QString& message);
    // lastMessagesChanged once per turn of the main thread, however many
    // messages the turn routed: the strip that shows them redraws once.
    void announceLastMessages();
    bool m_lastMessagesAnnouncePending = false;

    Scheduler& m_scheduler;
    UserDefaults& m_defaults;
    PortRegistry& m_ports;
    std::function<void(const QString&, const QVariantMap&)> m_analytics;
    std::optional<std::chrono::nanoseconds> m_cueShownWithin;
    std::function<bool()> m_canSendConsoleCommands;
    std::function<void(const QString&)> m_controlLog;
    MessageHandler m_messageHandler;
    std::optional<std::chrono::nanoseconds> m_messageArrival;
    // What the cue queue read of a console cue message: the reader's
    // collection and the taker's answer for each of its cues.
    struct EarlyCues {
        ConsoleCueReader::Collected collected;
        // The taker's answer for each cue collected (those beyond kept
        // for their room).
        std::vector<std::any> taken;
        // Its sender was known to the take's budget (a desk; but for a
        // place lent beside earned ones, Standing::listed) as it was read,
        // so the main thread need not ask the budget again.
        bool fromDesk = false;
    };
    // On the cue input's reader: whether the routing reads the message as a
    // console cue message, and then what it makes of it, into `answer`.
    static bool readsAsConsoleCue(const OSCRoutedMessage& message);
    OSCInput::EarlyRead readEarly(const OSCMessageView& message, const QString& host, std::chrono::nanoseconds arrivedAt,
                                  std::any& answer);
    // The hosts whose cues and notes are expected (the console's address as
    // set, the remembered targets), to both budgets.
    void updateKnownSenders();
    // Main thread: lets go of what an early answer holds, keeping its room.
    void earlyAnswerTaken(std::any& answer);
    // Main thread: m_textRoom full again.
    void topUpTextRoom();
    // Main thread: a Record or Stop routed from `senderHost`, towards the
    // take's desk (takeDesk).
    void noteTransport(OSCControlCommand::Case kind, const QString& senderHost);
    void lendTakeDesk(const QString& host);
    // Where a Record or Stop is read (OSCInput::Options::transportRead).
    void readTransport(OSCControlCommand::Case kind, const QString& host, std::chrono::nanoseconds at);
    // Main thread: what the take's cue judging has to say, once each
    // (UdpHostBudget::Notices).
    void sayTakeCueNotices();
    // Main thread: the cue queue's reading handed on.
    void deliverEarly(const EarlyCues& early);
    // While a message the cue queue read is routed.
    const EarlyCues* m_early = nullptr;
    const std::any* m_cueTaken = nullptr;
    // What the cue queue reads of the main thread's settings (on the port's
    // real-time reader: priority inheriting).
    mutable PriorityInheritingMutex m_sharedLock;
    struct Taker {
        CueTaker take;
        CueAnswerTaken taken;
        CueBatchEnded batchEnded;
    };
    // Every taker installed, each kept until the manager goes (after its
    // inputs): the cue input's reader reads the one installed last through
    // m_cueTaker, with no lock and no count to share with the main thread,
    // and may still be using one replaced meanwhile.
    std::vector<std::unique_ptr<const Taker>> m_takers;
    std::atomic<const Taker*> m_cueTaker{nullptr};
    // The cue input's reader only: a message's address and arguments as the
    // console cue reader reads them.
    mutable PriorityInheritingMutex m_earlyLock;
    QString m_earlyAddress;
    QList<OSCArgument> m_earlyArguments;
    // Texts made ready by the main thread for the text arguments the reader
    // keeps (a cue's label goes on into the take): filled there in place,
    // so the reader neither allocates them nor frees them later elsewhere.
    // Topped up by the main thread once per batch of answers it takes in
    // (a batch holds the cues of up to cueShownWithin: room for a fast
    // desk's).
    static constexpr std::size_t kTextRoom = 256;
    static constexpr qsizetype kTextRoomCharacters = 64;
    std::vector<QString> m_textRoom;

    // Shared by both inputs, which it outlives.
    UdpHostBudget m_notes{noteBudget};
    // The cue input's reader judges each message's cues against it before
    // they are stamped into the take.
    UdpHostBudget m_takeCues{takeCueBudget};
    // The console's address was set (not the default).
    bool m_consoleOutHostSet = false;
    // Between startTakeCueShare and endTakeCueShare; whether a Stop was
    // routed meanwhile; the sender of a Record routed after it (it waits for
    // that Stop to end the take, then starts the next).
    bool m_takeUnderWay = false;
    bool m_stopInTake = false;
    QString m_nextTakeDesk;
    // The sender of the Record the take under way (or the next) answers.
    QString m_takeDesk;
    // Whether a take started since m_takeDesk was lent; whether the product
    // acts on its Record; the hosts whose lend ended before any take
    // started, lent nothing until one does (at most
    // UdpHostBudget::kSpentLendsKept, the oldest forgotten).
    bool m_takeDeskTakenUp = false;
    bool m_recordActedOn = false;
    // Whether the handler carried out the Record credited as acted on, and
    // that Record's serial (counted up at each credit).
    bool m_actedOnCarriedOut = false;
    quint64 m_creditedRecord = 0;
    quint64 m_recordSerials = 0;
    QStringList m_spentDesks;
    void spendTakeDesk();
    QString m_messageSender;
    // Ends the lend of a Record whose take never started.
    DelayedWork m_takeUpWatch;
    // A take is under way as the readers lend (readTransport): set as it
    // starts, cleared on the cue input's queue once its end's lend is in.
    std::atomic<bool> m_readerTakeUnderWay{false};
    // The cue queue also sends (m_sender): both outlive the inputs.
    std::unique_ptr<SerialQueue> m_cueQueue;
    std::unique_ptr<SerialQueue> m_controlQueue;
    std::unique_ptr<OSCInput> m_cue;
    std::unique_ptr<OSCInput> m_control;
    std::unique_ptr<HostDatagramSender> m_sender;
    std::unique_ptr<Timer> m_portWatchdog;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_cueInputEnabled = true;
    bool m_remoteControlEnabled = true;
    std::uint16_t m_cueInputPort = defaultCueInputPort;
    std::uint16_t m_remoteControlPort = defaultRemoteControlPort;
    bool m_consoleOutEnabled = false;
    bool m_blockConsoleOutDuringShowRecording = true;
    QString m_consoleOutHost;
    std::uint16_t m_consoleOutPort = 8000;
    ConsoleType m_consoleOutType = ConsoleType::ma3;
    std::atomic<int> m_eosDefaultCueList = 1;
    std::atomic<bool> m_eosUseDetectedCueList = true;
    std::atomic<int> m_ma3SequenceNumber = 1;
    std::atomic<bool> m_ma3UseDetectedSequence = true;
    bool m_companionFeedbackEnabled = false;
    QString m_companionFeedbackHost;
    std::uint16_t m_companionFeedbackPort = 8002;

    std::optional<QString> m_detectedConsoleHost;
    std::optional<QString> m_lastSenderHost;
    QString m_ignoredLists;
    QList<Range> m_ignoredRanges;  // under m_sharedLock
    // Whether m_ignoredRanges holds any: the cue input's reader asks for
    // every cue, and mostly none are.
    std::atomic<bool> m_anyIgnoredRanges{false};

    std::unique_ptr<ConsoleCueReader> m_cueReader;
    std::unique_ptr<ConsoleOutput> m_consoleOut;
    std::unique_ptr<CompanionFeedback> m_feedback;

    KnownTargetsStore* m_knownTargets = nullptr;
    QString m_lastCueMessage;
    std::optional<QDateTime> m_lastCueMessageTime;
    QString m_lastControlMessage;
    std::optional<QDateTime> m_lastControlMessageTime;
    LogRateLimiter m_controlLogLimiter;
    LogRateLimiter m_incomingLog;
    LogRateLimiter m_dropLog;
};

}  // namespace corvallet
