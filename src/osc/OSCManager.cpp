#include "osc/OSCManager.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/NumberText.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "osc/KnownTargetsStore.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCSettingsKeys.h"
#include "platform/net/HostDatagramSender.h"
#include "platform/net/HostKey.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {


QString key(const char* k)
{
    return QString::fromLatin1(k);
}

// A stored port: below 1 (or absent) and above the port range select the
// default, since neither can name a port to listen on.
std::uint16_t storedPort(const UserDefaults& d, const char* k, std::uint16_t fallback)
{
    const qint64 v = d.integerFor(key(k));
    return (v < 1 || v > 65535) ? fallback : std::uint16_t(v);
}

int storedAtLeastOne(const UserDefaults& d, const char* k)
{
    const qint64 v = d.integerFor(key(k));
    return (v < 2 || v > std::numeric_limits<int>::max()) ? 1 : int(v);
}

// Digits with an optional "+", within the int range; a "-" is refused.
std::optional<int> wholeNumber(QStringView text)
{
    if (text.startsWith(QLatin1Char('-')))
        return std::nullopt;
    const auto value = parseInteger(text);
    if (!value || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

}  // namespace

QString OSCManager::text(ListenerKind kind)
{
    return kind == ListenerKind::cue ? QStringLiteral("cue") : QStringLiteral("control");
}

OSCManager::OSCManager(QObject* parent) : OSCManager(Options{}, parent) {}

OSCManager::OSCManager(Options options, QObject* parent)
    : QObject(parent)
    , m_scheduler(options.scheduler ? *options.scheduler : mainThreadScheduler())
    , m_defaults(options.defaults ? *options.defaults : UserDefaults::standard())
    , m_ports(options.ports ? *options.ports : PortRegistry::shared())
    , m_analytics(std::move(options.analytics))
    , m_cueShownWithin(options.cueShownWithin)
    , m_knownTargets(options.knownTargets ? options.knownTargets : &KnownTargetsStore::shared())
    , m_controlLogLimiter(m_scheduler, {controlLogLinesPerSecond, std::chrono::seconds(1)},
                          LogRateLimiter::defaultLineLimit,
                          [](const QString&, int suppressed) {
                              return QStringLiteral("control: ") + QString::number(suppressed)
                                     + QStringLiteral(" more messages in the last second were not logged (limit ")
                                     + QString::number(controlLogLinesPerSecond) + QStringLiteral(" a second)");
                          })
    , m_incomingLog(m_scheduler, incomingLogLimit)
    , m_dropLog(m_scheduler, dropLogLimit)
{
    m_cueQueue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.osc.cue"));
    m_cueQueue->async([] { (void)RealtimeThreadPriority::shared().raiseCurrentInputThread(); });
    m_controlQueue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.osc.control"));
    m_cue = makeInput(ListenerKind::cue, *m_cueQueue);
    m_control = makeInput(ListenerKind::control, *m_controlQueue);
    HostDatagramSender::Options sending;
    sending.lookup = std::move(options.lookupHost);
    m_sender = std::make_unique<HostDatagramSender>(*m_cueQueue, QStringLiteral("com.corvallet.osc.resolve"),
                                                    std::move(sending));
    ConsoleCueReader::Hooks reading;
    reading.isListIgnored = [this](std::optional<int> list) { return isListIgnored(list); };
    reading.effectiveEosCueList = [this] { return effectiveEosCueList(); };
    reading.askEosCueListName = [this](int list) { return m_consoleOut->askEosCueListName(list); };
    reading.cue = [this](const LXCue& cue) { emit cueReceived(cue); };
    reading.unreadableCueNumber = [this] { emit cueNumberUnreadable(); };
    reading.changed = [this] { emit detectedConsoleChanged(); };
    m_cueReader = std::make_unique<ConsoleCueReader>(m_scheduler, cueReaderLogLimit, std::move(reading));
    m_consoleOut = std::make_unique<ConsoleOutput>(
        *m_cueReader,
        [this] {
            return ConsoleOutput::Target{m_consoleOutEnabled, m_consoleOutHost, m_consoleOutPort,
                                         m_consoleOutType, effectiveEosCueList(), effectiveMA3Sequence()};
        },
        [this] { return !m_canSendConsoleCommands || m_canSendConsoleCommands(); },
        [this](const QByteArray& datagram, const QString& host, std::uint16_t port) {
            sendDatagram(datagram, host, port);
        },
        options.audit ? *options.audit : OutputAuditLog::shared());
    m_feedback = std::make_unique<CompanionFeedback>(
        [this] {
            return CompanionFeedback::Target{m_companionFeedbackEnabled, m_companionFeedbackHost,
                                             m_companionFeedbackPort};
        },
        [this](const QByteArray& datagram, const QString& host, std::uint16_t port) {
            sendDatagram(datagram, host, port);
        });
    loadSettings();
    updateKnownSenders();
}

OSCManager::~OSCManager()
{
    *m_alive = false;
    m_alive.reset();
    if (m_portWatchdog)
        m_portWatchdog->cancel();
    m_cue.reset();
    m_control.reset();
    // The queues drain (sends in flight go out) and join here; a name lookup
    // in progress is not waited for.
    m_sender.reset();
    m_cueQueue.reset();
    m_controlQueue.reset();
}

std::unique_ptr<OSCInput> OSCManager::makeInput(ListenerKind kind, SerialQueue& queue)
{
    const bool cue = kind == ListenerKind::cue;
    OSCInput::Options o;
    o.name = text(kind);
    o.owner = cue ? PortRegistry::Owner::oscCueInput : PortRegistry::Owner::oscRemoteControl;
    o.connectionLogLimit = connectionLogLimit;
    o.dropLogLimit = dropLogLimit;
    o.isEnabled = [this, cue] { return cue ? m_cueInputEnabled : m_remoteControlEnabled; };
    o.consoleCues = cue;
    o.notes = &m_notes;
    o.desks = &m_takeCues;
    o.transportRead = [this](OSCControlCommand::Case kind, const QString& host, std::chrono::nanoseconds at) {
        readTransport(kind, host, at);
    };
    o.configuredPort = [this, cue] { return cue ? m_cueInputPort : m_remoteControlPort; };
    if (cue)
        o.heard = [this](const QString& host) { noteSender(host); };
    o.received = [this, kind](const QByteArray& payload, const std::optional<OSCRoutedMessage>& message,
                              const QString& host, std::chrono::nanoseconds arrivedAt, const std::any& early) {
        handleReadMessage(kind, payload, message, host,
                          arrivedAt > std::chrono::nanoseconds(0) ? std::optional(arrivedAt) : std::nullopt, early);
    };
    // The queue outlives the input, and the input this manager's reader.
    if (cue)
    {
        o.readEarly = [this](const OSCMessageView& message, const QString& host, std::chrono::nanoseconds arrivedAt,
                             std::any& answer) { return readEarly(message, host, arrivedAt, answer); };
        o.answerTaken = [this](std::any& answer) { earlyAnswerTaken(answer); };
        o.lookAgainAfter = m_cueShownWithin;
        o.readerBatchEnded = [this] {
            const Taker* taker = m_cueTaker.load(std::memory_order_acquire);
            if (taker && taker->batchEnded)
                taker->batchEnded();
        };
    }
    o.failed = [this, kind](std::uint16_t port, const Error& error) {
        if (m_analytics) {
            m_analytics(QStringLiteral("listener_failed"),
                        QVariantMap{{QStringLiteral("kind"), text(kind)},
                                    {QStringLiteral("port"), int(port)},
                                    {QStringLiteral("in_use"), isAddressInUse(error)}});
        }
    };
    if (cue)
        o.listeningChanged = [this] { emit cueInputListeningChanged(); };
    else
        o.listeningChanged = [this] { emit remoteControlListeningChanged(); };
    o.statusMessageChanged = [this] { emit statusMessagesChanged(); };
    o.droppedChanged = [this] { emit droppedDatagramsChanged(); };
    // The texts the reader used up for the batch's cues are made again
    // once for the whole batch.
    if (cue)
        o.batchEnded = [this] {
            topUpTextRoom();
            sayTakeCueNotices();
            emit cueBatchEnded();
        };
    return std::make_unique<OSCInput>(queue, m_scheduler, m_ports, std::move(o));
}

void OSCManager::start()
{
    m_cue->open();
    m_control->open();
    if (!m_portWatchdog)
        m_portWatchdog = std::make_unique<Timer>(m_scheduler);
    m_portWatchdog->scheduleRepeating(watchdogInterval, [weak = std::weak_ptr<bool>(m_alive), this] {
        if (weak.lock())
            portWatchdogTick();
    });
}

void OSCManager::restartCueListener(bool resetAttempts)
{
    m_cue->restart(resetAttempts);
}

void OSCManager::restartControlListener(bool resetAttempts)
{
    m_control->restart(resetAttempts);
}

void OSCManager::stopCueInput()
{
    m_cue->stop();
}

void OSCManager::stopControlInput()
{
    m_control->stop();
}

void OSCManager::portWatchdogTick()
{
    // What the take's cue judging had to say, should no datagram have
    // reached the main thread since.
    sayTakeCueNotices();
    if (m_cueInputEnabled && !m_cue->isListening() && !m_cue->isRebindPending()) {
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("Cue input not listening on ") + QString::number(m_cueInputPort)
                         + QStringLiteral(", watchdog rebinding"),
                     true);
        restartCueListener(true);
        m_cue->setStatusMessage(QStringLiteral("OSC-in port ") + QString::number(m_cueInputPort)
                                + QStringLiteral(" unavailable, retrying\u2026"));
    }
    if (m_remoteControlEnabled && !m_control->isListening() && !m_control->isRebindPending()) {
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("Remote control not listening on ") + QString::number(m_remoteControlPort)
                         + QStringLiteral(", watchdog rebinding"),
                     true);
        restartControlListener(true);
        m_control->setStatusMessage(QStringLiteral("OSC control port ") + QString::number(m_remoteControlPort)
                                    + QStringLiteral(" unavailable, retrying\u2026"));
    }
}

void OSCManager::noteSender(const QString& host)
{
    if (host.isEmpty() || host == QStringLiteral("::1") || host == QStringLiteral("127.0.0.1"))
        return;
    m_lastSenderHost = host;
    if (m_detectedConsoleHost != host) {
        m_detectedConsoleHost = host;
        emit detectedConsoleHostChanged();
    }
}

void OSCManager::sendDatagram(const QByteArray& datagram, const QString& host, std::uint16_t port)
{
    // Port 0 names no receiver; refused before anything is made.
    if (port == 0 || datagram.isEmpty())
        return;
    m_sender->send(datagram, host, port);
}

void OSCManager::loadSettings()
{
    const UserDefaults& d = m_defaults;
    m_cueInputEnabled = d.boolValue(key(OSCSettingsKeys::cueEnabled)).value_or(true);
    m_remoteControlEnabled = d.boolValue(key(OSCSettingsKeys::controlEnabled)).value_or(true);
    m_cueInputPort = storedPort(d, OSCSettingsKeys::cuePort, defaultCueInputPort);
    m_remoteControlPort = storedPort(d, OSCSettingsKeys::controlPort, defaultRemoteControlPort);
    m_consoleOutEnabled = d.boolValue(key(OSCSettingsKeys::consoleOutEnabled)).value_or(false);
    m_blockConsoleOutDuringShowRecording = d.boolValue(key(OSCSettingsKeys::consoleOutBlockDuringShowRecording)).value_or(true);
    const std::optional<QString> consoleHost = d.stringValue(key(OSCSettingsKeys::consoleOutHost));
    m_consoleOutHost = consoleHost.value_or(QStringLiteral("192.168.1.100"));
    m_consoleOutHostSet = consoleHost.has_value();
    m_consoleOutPort = storedPort(d, OSCSettingsKeys::consoleOutPort, 8000);
    m_consoleOutType = d.stringValue(key(OSCSettingsKeys::consoleOutType)).value_or(QString()) == QStringLiteral("ETC Eos")
                           ? ConsoleType::eos
                           : ConsoleType::ma3;
    m_eosDefaultCueList = storedAtLeastOne(d, OSCSettingsKeys::consoleOutEosCueList);
    m_eosUseDetectedCueList = d.boolValue(key(OSCSettingsKeys::consoleOutEosUseDetectedCueList)).value_or(true);
    m_ma3SequenceNumber = storedAtLeastOne(d, OSCSettingsKeys::consoleOutMa3Sequence);
    m_ma3UseDetectedSequence = d.boolValue(key(OSCSettingsKeys::consoleOutMa3UseDetectedSequence)).value_or(true);
    m_companionFeedbackEnabled = d.boolValue(key(OSCSettingsKeys::companionEnabled)).value_or(false);
    m_companionFeedbackHost = d.stringValue(key(OSCSettingsKeys::companionHost)).value_or(QStringLiteral("127.0.0.1"));
    m_companionFeedbackPort = storedPort(d, OSCSettingsKeys::companionPort, 8002);
}

void OSCManager::writeSetting(const char* k, const QVariant& value)
{
    m_defaults.set(key(k), value);
    emit settingsChanged();
}

void OSCManager::setCueInputEnabled(bool enabled)
{
    m_cueInputEnabled = enabled;
    writeSetting(OSCSettingsKeys::cueEnabled, enabled);
}

void OSCManager::setRemoteControlEnabled(bool enabled)
{
    m_remoteControlEnabled = enabled;
    writeSetting(OSCSettingsKeys::controlEnabled, enabled);
}

void OSCManager::setCueInputPort(std::uint16_t port)
{
    m_cueInputPort = port;
    writeSetting(OSCSettingsKeys::cuePort, qint64(port));
}

void OSCManager::setRemoteControlPort(std::uint16_t port)
{
    m_remoteControlPort = port;
    writeSetting(OSCSettingsKeys::controlPort, qint64(port));
}

void OSCManager::setConsoleOutEnabled(bool enabled)
{
    m_consoleOutEnabled = enabled;
    writeSetting(OSCSettingsKeys::consoleOutEnabled, enabled);
}

void OSCManager::setBlockConsoleOutDuringShowRecording(bool block)
{
    m_blockConsoleOutDuringShowRecording = block;
    writeSetting(OSCSettingsKeys::consoleOutBlockDuringShowRecording, block);
}

void OSCManager::setConsoleOutHost(const QString& host)
{
    m_consoleOutHost = host;
    m_consoleOutHostSet = true;
    m_sender->forget();
    writeSetting(OSCSettingsKeys::consoleOutHost, host);
    updateKnownSenders();
}

void OSCManager::updateKnownSenders()
{
    // The console's address as set: the only host configured as a desk (the
    // hosts seen on the network, KnownTargetsStore, are a list to choose
    // from, never a desk's place; a host earns one by what it sends, see
    // UdpHostBudget, and never keeps it across a relaunch). This computer's
    // own programs (the network cannot send from there: the kernel drops a
    // loopback source arriving from outside), whose cues are taken without
    // bound.
    const QStringList local{shareHostKey(QHostAddress(QHostAddress::LocalHost)),
                            shareHostKey(QHostAddress(QHostAddress::LocalHostIPv6))};
    QStringList hosts;
    if (m_consoleOutHostSet && !m_consoleOutHost.trimmed().isEmpty())
        hosts.append(shareHostKey(m_consoleOutHost.trimmed()));
    hosts.removeDuplicates();
    for (const QString& host : local)
        hosts.removeAll(host);
    // On the cue input's queue: the budgets' locks are the readers', which
    // the main thread never waits for (who is listed meanwhile is read from
    // what they publish).
    m_cueQueue->async([this, hosts, local] {
        m_takeCues.setKnown(hosts, local);
        m_notes.setKnown(hosts + local);
    });
}

void OSCManager::readTransport(OSCControlCommand::Case kind, const QString& host, std::chrono::nanoseconds at)
{
    // The sender of a Record read while no take is under way is lent its
    // place here, as the reader reads it, so its GO sequence right behind it
    // is judged as its desk's: the main thread's routing of the Record then
    // keeps that lend (or moves or ends it, see noteTransport).
    if (kind == OSCControlCommand::Case::record && !m_readerTakeUnderWay.load(std::memory_order_acquire))
        (void)m_takeCues.lendPlaceToRecord(host, at);
}

void OSCManager::startTakeCueShare()
{
    m_takeUnderWay = true;
    m_stopInTake = false;
    // The Record was taken up: its lend is its take's, and every host's
    // Record may be lent a place again.
    m_takeUpWatch.cancel();
    m_recordActedOn = false;
    m_actedOnCarriedOut = false;
    m_takeDeskTakenUp = true;
    m_spentDesks.clear();
    m_readerTakeUnderWay.store(true, std::memory_order_release);
    // On the cue input's queue, after what was asked of the budget before:
    // its lock is the reader's, which the main thread never waits for.
    m_cueQueue->async([this, now = monotonicNow()] { m_takeCues.restart(now); });
}

void OSCManager::endTakeCueShare()
{
    m_takeUnderWay = false;
    m_stopInTake = false;
    // A Record that waited for this take's Stop is one the product acts on:
    // its sender keeps the lend until its take starts (or its bound ends).
    const QString next = std::exchange(m_nextTakeDesk, QString());
    lendTakeDesk(next);
    m_recordActedOn = !next.isEmpty();
    m_actedOnCarriedOut = false;
    if (m_recordActedOn)
        m_creditedRecord = ++m_recordSerials;
    // Else the readers lend again once the lend this end made (or ended) is
    // in.
    if (!m_recordActedOn)
        m_cueQueue->async([this] { m_readerTakeUnderWay.store(false, std::memory_order_release); });
}

void OSCManager::noteTransport(OSCControlCommand::Case kind, const QString& senderHost)
{
    const QString host = senderShareKey(senderHost);
    if (kind == OSCControlCommand::Case::record) {
        // The Record that starts the take, or one that waits for the take's
        // Stop; one during the take is ignored, and lends nothing. Before
        // the take, another host's Record moves the lend of one the product
        // does not act on yet, and a host whose lend so ended, or whose
        // Record started no take within kRecordTakeUpBound, is lent nothing
        // again until a take starts.
        if (!m_takeUnderWay) {
            if (!m_recordActedOn && !host.isEmpty() && host != m_takeDesk && !m_spentDesks.contains(host)) {
                spendTakeDesk();
                lendTakeDesk(host);
            }
        } else if (m_stopInTake && m_nextTakeDesk.isEmpty()) {
            m_nextTakeDesk = host;
        }
        return;
    }
    // A Stop calls off a Record still waiting (to start, or for the Stop
    // before it), but for one the product acts on already (its take starts,
    // or its bound ends it); in a take, it is the take's.
    if (!m_takeUnderWay) {
        if (!m_recordActedOn)
            lendTakeDesk(QString());
    }
    else if (!m_nextTakeDesk.isEmpty())
        m_nextTakeDesk.clear();
    else
        m_stopInTake = true;
}

void OSCManager::spendTakeDesk()
{
    if (m_takeDesk.isEmpty() || m_takeDeskTakenUp || m_spentDesks.contains(m_takeDesk))
        return;
    if (m_spentDesks.size() >= qsizetype(UdpHostBudget::kSpentLendsKept))
        m_spentDesks.removeFirst();
    m_spentDesks.append(m_takeDesk);
}

quint64 OSCManager::recordActedOn(const QString& senderHost, bool startOnItsWay)
{
    // The first Record the product acts on starts the take; one after it,
    // before the take starts, is the same take's and moves nothing while
    // the first is still to be carried out or its start on its way. Once
    // that start ended with no take (no show, the folder refused, the
    // request dropped), this Record is the one that starts the take.
    if (m_takeUnderWay || (m_recordActedOn && (!m_actedOnCarriedOut || startOnItsWay)))
        return 0;
    const QString host = senderShareKey(senderHost);
    if (m_recordActedOn && host != m_takeDesk)
        applog::info(QStringLiteral("osc"),
                     QStringLiteral("cue input: the Record %1 sent started no take: the take %2's Record starts is "
                                    "its desk's")
                         .arg(m_takeDesk, host));
    m_recordActedOn = false;
    m_actedOnCarriedOut = false;
    m_spentDesks.removeAll(host);
    if (host != m_takeDesk)
        spendTakeDesk();
    lendTakeDesk(host);
    m_recordActedOn = !host.isEmpty();
    // The reader may have moved its lend meanwhile (it reads ahead of this
    // thread): the budget lends this sender its place whatever it did.
    if (m_recordActedOn)
        m_cueQueue->async([this, host, now = monotonicNow()] { (void)m_takeCues.lendPlace(host, now); });
    // The readers lend no other Record's sender until this take starts (or
    // this Record's bound ends).
    if (!m_recordActedOn)
        return 0;
    m_readerTakeUnderWay.store(true, std::memory_order_release);
    m_creditedRecord = ++m_recordSerials;
    return m_creditedRecord;
}

void OSCManager::recordCarriedOut(quint64 serial)
{
    if (serial != 0 && serial == m_creditedRecord && m_recordActedOn && !m_takeUnderWay)
        m_actedOnCarriedOut = true;
}

void OSCManager::lendTakeDesk(const QString& host)
{
    if (m_takeDesk == host)
        return;
    m_takeDesk = host;
    m_takeDeskTakenUp = m_takeUnderWay;
    // A Record that starts no take within kRecordTakeUpBound (the product
    // refused it, or dropped it untaken) lends nothing from then on.
    m_takeUpWatch.cancel();
    if (!host.isEmpty() && !m_takeUnderWay)
        m_takeUpWatch = m_scheduler.schedule(kRecordTakeUpBound, [weak = std::weak_ptr<bool>(m_alive), this, host] {
            if (!weak.lock() || m_takeUnderWay || m_takeDesk != host)
                return;
            applog::info(QStringLiteral("osc"),
                         QStringLiteral("cue input: the Record %1 sent started no take within %2 s: its cues are "
                                        "taken in as a stranger's again")
                             .arg(host)
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(kRecordTakeUpBound).count()));
            spendTakeDesk();
            m_takeDesk.clear();
            m_actedOnCarriedOut = false;
            if (std::exchange(m_recordActedOn, false))
                m_cueQueue->async([this] { m_readerTakeUnderWay.store(false, std::memory_order_release); });
            m_cueQueue->async([this, now = monotonicNow()] { (void)m_takeCues.lendPlace(QString(), now, true); });
        });
    // With no console set, the Record's sender is lent a place for its
    // take, whatever places others earned by their pace; the place lent
    // before ends (its take did). Said by the notices once lent. On the cue
    // input's queue: the budget's lock is the reader's.
    m_cueQueue->async([this, host, now = monotonicNow()] { (void)m_takeCues.lendPlace(host, now); });
}

void OSCManager::sayTakeCueNotices()
{
    const UdpHostBudget::Notices told = m_takeCues.takeNotices();
    if (!told.lent.isEmpty())
        applog::info(QStringLiteral("osc"),
                     told.lentBeside
                         ? QStringLiteral("cue input: %1 sent the Record with no console set: its cues are taken in "
                                          "as a console's for this take, beside the senders that earned a "
                                          "console's place (set its address as the Console IP to name it the "
                                          "console)")
                               .arg(told.lent)
                         : QStringLiteral("cue input: %1 sent the Record with no console known: its cues are taken "
                                          "in as a console's for this take (set its address as the Console IP to "
                                          "name it the console)")
                               .arg(told.lent));
    if (told.paceRoomSpent)
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("cue input: senders of console cues at a console's pace used the %1 cues of "
                                    "this take kept for all of them; their further cues are dropped until the "
                                    "next take (set a console's address as the Console IP to keep its own share)")
                         .arg(takeCueBudget.paceTotal));
    if (!told.waiting.isEmpty())
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("cue input: %1 sends console cues at a console's pace but waits for a "
                                    "console's place: all %2 are held by other senders (%3 waiting); its cues past "
                                    "a stranger's share are dropped meanwhile (set its address as the Console IP "
                                    "to give it a place of its own)")
                         .arg(told.waiting)
                         .arg(UdpHostBudget::kRegulars)
                         .arg(told.waitingHosts));
    if (!told.earnedRoomSpent.isEmpty())
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("cue input: the senders that earned a console's place (%1 of them) used the "
                                    "%2 cues of this take kept for all of them; %3's cue and their further cues "
                                    "are dropped until the next take (set the console's address as the Console "
                                    "IP to keep its own share)")
                         .arg(told.earnedHosts)
                         .arg(takeCueBudget.earnedTotal)
                         .arg(told.earnedRoomSpent));
}

void OSCManager::setConsoleOutPort(std::uint16_t port)
{
    m_consoleOutPort = port;
    writeSetting(OSCSettingsKeys::consoleOutPort, qint64(port));
}

void OSCManager::setConsoleOutType(ConsoleType type)
{
    m_consoleOutType = type;
    writeSetting(OSCSettingsKeys::consoleOutType, rawValue(type));
}

void OSCManager::setEosDefaultCueList(int list)
{
    m_eosDefaultCueList = list;
    writeSetting(OSCSettingsKeys::consoleOutEosCueList, qint64(list));
}

void OSCManager::setEosUseDetectedCueList(bool use)
{
    m_eosUseDetectedCueList = use;
    writeSetting(OSCSettingsKeys::consoleOutEosUseDetectedCueList, use);
}

void OSCManager::setMa3SequenceNumber(int sequence)
{
    m_ma3SequenceNumber = sequence;
    writeSetting(OSCSettingsKeys::consoleOutMa3Sequence, qint64(sequence));
}

void OSCManager::setMa3UseDetectedSequence(bool use)
{
    m_ma3UseDetectedSequence = use;
    writeSetting(OSCSettingsKeys::consoleOutMa3UseDetectedSequence, use);
}

void OSCManager::setCompanionFeedbackEnabled(bool enabled)
{
    m_companionFeedbackEnabled = enabled;
    writeSetting(OSCSettingsKeys::companionEnabled, enabled);
}

void OSCManager::setCompanionFeedbackHost(const QString& host)
{
    m_companionFeedbackHost = host;
    m_sender->forget();
    writeSetting(OSCSettingsKeys::companionHost, host);
}

void OSCManager::setCompanionFeedbackPort(std::uint16_t port)
{
    m_companionFeedbackPort = port;
    writeSetting(OSCSettingsKeys::companionPort, qint64(port));
}

void OSCManager::setIgnoredLists(const QString& text)
{
    m_ignoredLists = text;
    {
        const std::lock_guard hold(m_sharedLock);
        m_ignoredRanges = parseIgnoredLists(text);
        m_anyIgnoredRanges.store(!m_ignoredRanges.isEmpty());
    }
    emit ignoredListsChanged();
}

QList<OSCManager::Range> OSCManager::ignoredRanges() const
{
    const std::lock_guard hold(m_sharedLock);
    return m_ignoredRanges;
}

void OSCManager::setCueTaker(CueTaker taker, CueAnswerTaken answerTaken, CueBatchEnded batchEnded)
{
    if (taker) {
        m_takers.push_back(
            std::make_unique<const Taker>(Taker{std::move(taker), std::move(answerTaken), std::move(batchEnded)}));
        m_cueTaker.store(m_takers.back().get(), std::memory_order_release);
    } else {
        m_cueTaker.store(nullptr, std::memory_order_release);
    }
    // The first cues' texts ready.
    topUpTextRoom();
}

QList<OSCManager::Range> OSCManager::parseIgnoredLists(const QString& text)
{
    static const QRegularExpression pieceSeparators(QStringLiteral("[,; \\t\\n]"));
    static const QRegularExpression rangeSeparators(QStringLiteral("[-\u2013]"));
    QList<Range> ranges;
    for (const QString& piece : text.split(pieceSeparators, Qt::SkipEmptyParts)) {
        const QStringList parts = piece.split(rangeSeparators, Qt::SkipEmptyParts);
        if (parts.size() == 1) {
            if (const auto n = wholeNumber(parts.at(0)))
                ranges.append(Range{*n, *n});
        } else if (parts.size() == 2) {
            const auto a = wholeNumber(parts.at(0));
            const auto b = wholeNumber(parts.at(1));
            if (a && b)
                ranges.append(Range{std::min(*a, *b), std::max(*a, *b)});
        }
    }
    return ranges;
}

bool OSCManager::isListIgnored(std::optional<int> list) const
{
    if (!list || !m_anyIgnoredRanges.load())
        return false;
    const std::lock_guard hold(m_sharedLock);
    return std::any_of(m_ignoredRanges.begin(), m_ignoredRanges.end(),
                       [&](const Range& r) { return *list >= r.lower && *list <= r.upper; });
}

int OSCManager::effectiveEosCueList() const
{
    if (const auto detected = m_cueReader->detectedEosCueList(); m_eosUseDetectedCueList && detected)
        return *detected;
    return m_eosDefaultCueList;
}

int OSCManager::effectiveMA3Sequence() const
{
    if (const auto detected = m_cueReader->detectedMA3SequenceNumber(); m_ma3UseDetectedSequence && detected)
        return *detected;
    return m_ma3SequenceNumber;
}

}  // namespace corvallet
