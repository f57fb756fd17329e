/*
 * Collects timecode from LTC, MTC, disguise, NDI, sACN and Art-Net, and follows the live source
 * that stands highest in the priority order. Inputs store their label and state, then
 * selectSource() picks a winner and emits its label; the watchdog lowers the flags of silent
 * sources and picks again. sACN and Art-Net take a longer path: the port's reader parses each
 * datagram and m_handOver brings the label to the main thread, where a generation number weeds out
 * labels from an ended subscription. Reader and main thread also share the counters, under a
 * mutex, and the Art-Net stream filter.
 */
#include "timecode/NetworkTimecodeManager.h"

#include "platform/net/UdpSender.h"

#include "log/AppLogManager.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpReaderLosses.h"
#include "timecode/ArtNetTimeCode.h"
#include "timecode/MTCMessages.h"
#include "timecode/SACNTimecode.h"
#include "timecode/TimecodeSettingsKeys.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvallet {

namespace {
const QString kInputCategory = QStringLiteral("timecode");

// Far enough back that "now minus it" never overflows.
constexpr std::chrono::nanoseconds kDistantPast{-(std::int64_t{1} << 62)};

// The longest silence before a source stops being live. The comparisons let exactly one second
// pass as live; disguise gets half a second more.
constexpr std::chrono::nanoseconds kLiveWindow = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds kDisguiseLiveWindow = std::chrono::milliseconds(1500);
// Measured from the last NDI frame of any kind, not from the last new timecode.
constexpr std::chrono::nanoseconds kNdiNoteWindow = std::chrono::seconds(2);

quint16 correctedUniverse(qint64 value)
{
    // An unusable value is replaced and not clamped to the nearest end: 0, which readSettings()
    // passes for a missing setting, also gives the highest universe.
    if (value <= 0 || value > SACNTimecode::kMaxUniverse)
        return SACNTimecode::kMaxUniverse;
    return static_cast<quint16>(value);
}

int correctedStreamID(qint64 value)
{
    // -1 means every stream. A value such as 256 becomes -1 and so opens the filter, it is not cut
    // to 255.
    return value >= -1 && value <= 255 ? static_cast<int>(value) : -1;
}

QStringList rawTexts(const QList<TimecodeSource>& sources)
{
    QStringList texts;
    for (TimecodeSource source : sources)
        texts.append(rawValue(source));
    return texts;
}

bool isTrimmedSpace(QChar c)
{
    // Line breaks are control characters and not space separators, so they are not trimmed, and a
    // label with one at its end is refused as not numeric.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}
}  // namespace

NetworkTimecodeManager::NetworkTimecodeManager(QObject* parent) : NetworkTimecodeManager(Environment{}, parent) {}

NetworkTimecodeManager::NetworkTimecodeManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_mtcPieces(std::make_unique<MTCQuarterFrameAssembler>())
{
    // Unset dependencies are filled in before anything else, because reading the settings, the
    // timer and the listeners all dereference them.
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.hub)
        m_env.hub = &UdpPortHub::shared();
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    if (!m_env.log) {
        m_env.log = [](const QString& level, const QString& category, const QString& message) {
            AppLogManager::shared().log(level, category, message);
        };
    }
    // With no input yet, every elapsed time is longer than its window. A first NDI frame without
    // timecode is therefore not taken as live.
    m_mtcLastRx = m_sacnLastRx = m_artnetLastRx = m_disguiseLastRx = m_ndiLastTCAt = m_ndiLastFrameAt = kDistantPast;

    // Loads straight into the members, without the setters, so no signal goes out and no listener
    // starts before the queues below exist.
    readSettings();
    // The reader judges streams by this copy, so it must be right before Art-Net starts listening.
    m_artnetStreamFilter.store(m_artnetStreamID);
    m_sacnQueue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.sacn"));
    m_artnetQueue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.artnet"));
    m_watchdog = std::make_unique<Timer>(*m_env.scheduler);
    startWatchdog();
    // Listening comes last: subscribing needs the queues, and a datagram may arrive as soon as the
    // port is open.
    if (m_sacnEnabled)
        startSACN();
    if (m_artnetEnabled)
        startArtNet();
}

NetworkTimecodeManager::~NetworkTimecodeManager()
{
    // Teardown runs from the main-thread end back to the sources: hand-over, watchdog,
    // subscriptions, then the queues those subscriptions were given.
    m_handOver->stop();
    m_watchdog.reset();
    // No handler starts once the subscriptions are gone; the queues then let
    // a running one finish before they go.
    m_sacnSubscription.reset();
    m_artnetSubscription.reset();
    m_sacnQueue.reset();
    m_artnetQueue.reset();
}

void NetworkTimecodeManager::readSettings()
{
    UserDefaults& defaults = *m_env.defaults;
    // Missing switches read as off, so a fresh installation opens no port.
    m_mtcEnabled = defaults.boolValue(TimecodeSettingsKeys::tcMtcEnabled).value_or(false);
    m_sacnEnabled = defaults.boolValue(TimecodeSettingsKeys::tcSacnEnabled).value_or(false);
    m_sacnUniverse = correctedUniverse(defaults.integerValue(TimecodeSettingsKeys::tcSacnUniverse).value_or(0));
    m_artnetEnabled = defaults.boolValue(TimecodeSettingsKeys::tcArtnetEnabled).value_or(false);
    m_disguiseEnabled = defaults.boolValue(TimecodeSettingsKeys::tcDisguiseEnabled).value_or(false);
    m_ndiEnabled = defaults.boolValue(TimecodeSettingsKeys::tcNdiEnabled).value_or(false);
    m_artnetStreamID = correctedStreamID(defaults.integerValue(TimecodeSettingsKeys::tcArtnetStreamID).value_or(-1));
    QStringList stored;
    // Entries that are not strings are skipped, and normalizedPriority() turns what is left into
    // the order in use.
    for (const QVariant& item : defaults.arrayValue(TimecodeSettingsKeys::tcPriorityOrder).value_or(QVariantList{})) {
        if (item.typeId() == QMetaType::QString)
            stored.append(item.toString());
    }
    m_priorityOrder = normalizedPriority(stored);
    m_networkInterfaceIP = defaults.stringValue(TimecodeSettingsKeys::tcNetworkInterfaceIP).value_or(QString());
}

std::chrono::nanoseconds NetworkTimecodeManager::now() const
{
    // Arrival times and watchdog checks use the scheduler's own clock, so they can be subtracted
    // from one another and follow a scheduler passed in through the environment.
    return m_env.scheduler->clock().now();
}

void NetworkTimecodeManager::log(const QString& level, const QString& message) const
{
    m_env.log(level, kInputCategory, message);
}

// MARK: - Selection

void NetworkTimecodeManager::selectSource()
{
    // Filled in priority order, so the first entry is the winner and the others are on standby. A
    // source with a switch needs both the switch and its receiving flag; LTC has no switch and
    // needs a lock. With the order sACN, Art-Net, LTC and sACN silent, Art-Net wins and LTC stands
    // by.
    QList<TimecodeSource> live;
    for (TimecodeSource source : std::as_const(m_priorityOrder)) {
        bool isLive = false;
        switch (source) {
        case TimecodeSource::ltcAudio: isLive = m_ltcStatus == LTCStatus::locked; break;
        case TimecodeSource::sacn: isLive = m_sacnEnabled && m_sacnReceiving; break;
        case TimecodeSource::artnet: isLive = m_artnetEnabled && m_artnetReceiving; break;
        case TimecodeSource::mtc: isLive = m_mtcEnabled && m_mtcReceiving; break;
        case TimecodeSource::disguise: isLive = m_disguiseEnabled && m_disguiseReceiving; break;
        case TimecodeSource::ndi: isLive = m_ndiEnabled && m_ndiReceiving; break;
        }
        if (isLive)
            live.append(source);
    }
    // With nothing live LTC wins by default, so its label still goes out, with whatever status it
    // has. The summary stays empty in that case, which tells it from a locked LTC.
    const TimecodeSource winner = live.isEmpty() ? TimecodeSource::ltcAudio : live.first();
    assignActiveSource(winner);

    QStringList standby;
    for (TimecodeSource source : std::as_const(live)) {
        if (source != winner)
            standby.append(rawValue(source));
    }
    QString summary;
    if (!live.isEmpty()) {
        summary = QStringLiteral("Following ") + rawValue(winner);
        if (!standby.isEmpty())
            summary += QStringLiteral(" \u00B7 ") + standby.join(QStringLiteral(", ")) + QStringLiteral(" standby");
    }
    // Compared separately from the winner, because a standby source can come or go while the
    // winner stays.
    if (summary != m_failoverSummary) {
        m_failoverSummary = summary;
        emit failoverSummaryChanged();
    }

    // The first pass only records its winner, and a fall back to LTC with nothing live is recorded
    // without a message. When sACN drops out and returns with no other source live, only its
    // return is announced.
    if (!m_lastWinner || *m_lastWinner != winner) {
        if (!live.isEmpty() && m_lastWinner) {
            QString message = QStringLiteral("Timecode source \u2192 ") + rawValue(winner);
            if (!standby.isEmpty())
                message += QStringLiteral(" (") + standby.join(QStringLiteral(", ")) + QStringLiteral(" standby)");
            emit followedSourceChanged(message);
        }
        m_lastWinner = winner;
    }

    // Emitted on every pass, changed or not, so followers get each new label. A source other than
    // LTC can only win while it is receiving, so it is reported as locked; of those, MTC alone
    // supplies a rate, read from its rate bits.
    switch (winner) {
    case TimecodeSource::ltcAudio: emit timecodeFollowed(m_ltcTimecode, m_ltcStatus, m_ltcFPS); break;
    case TimecodeSource::sacn: emit timecodeFollowed(m_sacnTimecode, LTCStatus::locked, std::nullopt); break;
    case TimecodeSource::artnet: emit timecodeFollowed(m_artnetTimecode, LTCStatus::locked, std::nullopt); break;
    case TimecodeSource::mtc: emit timecodeFollowed(m_mtcTimecode, LTCStatus::locked, m_mtcPieces->lastRate()); break;
    case TimecodeSource::disguise: emit timecodeFollowed(m_disguiseTimecode, LTCStatus::locked, std::nullopt); break;
    case TimecodeSource::ndi: emit timecodeFollowed(m_ndiTimecode, LTCStatus::locked, std::nullopt); break;
    }
}

// MARK: - Watchdog

void NetworkTimecodeManager::startWatchdog()
{
    m_watchdog->cancel();
    // Runs for the manager's whole life, whichever sources are enabled; a tick that finds no
    // receiving flag and no note changes nothing.
    m_watchdog->scheduleRepeating(watchdogPeriod, bindWeak(this, [](NetworkTimecodeManager& self) { self.watchdogTick(); }));
}

void NetworkTimecodeManager::watchdogTick()
{
    // One time serves all the checks, and selection waits until every stale flag is down. Two
    // sources that fall silent together thus cause one switch, without a stop at the second. LTC
    // is absent because ingestLTC() brings its status with each label.
    const auto t = now();
    bool cleared = false;
    if (m_mtcReceiving && t - m_mtcLastRx > kLiveWindow) {
        assignMtcReceiving(false);
        cleared = true;
    }
    if (m_sacnReceiving && t - m_sacnLastRx > kLiveWindow) {
        assignSacnReceiving(false);
        cleared = true;
    }
    if (m_artnetReceiving && t - m_artnetLastRx > kLiveWindow) {
        assignArtnetReceiving(false);
        cleared = true;
    }
    if (m_disguiseReceiving && t - m_disguiseLastRx > kDisguiseLiveWindow) {
        assignDisguiseReceiving(false);
        cleared = true;
    }
    // Counted from the last timecode that differed, so frozen timecode stops being live even while
    // frames keep coming.
    if (m_ndiReceiving && t - m_ndiLastTCAt > kLiveWindow) {
        assignNdiReceiving(false);
        cleared = true;
    }
    // The note plays no part in the selection, so clearing it does not set `cleared`.
    if (!m_ndiNote.isEmpty() && t - m_ndiLastFrameAt > kNdiNoteWindow)
        assignNdiNote(QString());
    if (cleared)
        selectSource();
}

// MARK: - LTC, MTC, disguise, NDI

void NetworkTimecodeManager::ingestLTC(const QString& label, LTCStatus status, std::optional<double> fps)
{
    // All three values are stored before selecting, since selectSource() emits them together. Any
    // status is accepted: a lost lock is what lets another source take over.
    setLtcTimecode(label);
    setLtcStatus(status);
    setLtcFPS(fps);
    selectSource();
}

void NetworkTimecodeManager::ingestMTCQuarterFrame(int piece, int value)
{
    if (!m_mtcEnabled || piece < 0 || piece > 7)
        return;
    // A piece in range proves that the sender is alive, whether or not it completes a label, so
    // the arrival time and the flag are updated before the label is looked at.
    const std::optional<NetworkTimecodeLabel> label = m_mtcPieces->ingest(piece, value & 0x0F);
    m_mtcLastRx = now();
    assignMtcReceiving(true);
    // With pieces arriving in order, seven calls out of eight end here.
    if (!label)
        return;
    assignMtcTimecode(label->text());
    selectSource();
}

std::optional<QString> NetworkTimecodeManager::normalizeTimecodeText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    // Blank text has been trimmed to an empty view by now and fails the field count below.
    const QList<QStringView> pieces = splitTimecodeFields(QStringView(text).sliced(begin, end - begin));
    // Colons and full stops both separate, so "1:2:3.4" has four fields and becomes "01:02:03:04",
    // while "1:2:3" is refused.
    if (pieces.size() != 4)
        return std::nullopt;
    QString label;
    for (const QStringView piece : pieces) {
        if (!isAllNumeric(piece))
            return std::nullopt;
        bool ok = false;
        const qint64 number = QLocale::c().toLongLong(piece, &ok);
        if (!label.isEmpty())
            label += QLatin1Char(':');
        // isAllNumeric() also passes characters such as "½" that are no plain digits; what cannot
        // be read as a 64-bit number counts as 0. Padding only lengthens: 7 becomes 07 and 123
        // stays 123, as the range is not checked here.
        label += QString::number(ok ? number : 0).rightJustified(2, QLatin1Char('0'));
    }
    return label;
}

QList<QStringView> NetworkTimecodeManager::splitTimecodeFields(QStringView text, qsizetype maxSplits, bool omitEmpty)
{
    QList<QStringView> fields;
    // Tells whether a field was added, because an omitted empty field must not use up one of the
    // allowed splits.
    const auto append = [&](qsizetype from, qsizetype to) {
        if (to == from && omitEmpty)
            return false;
        fields.append(text.sliced(from, to - from));
        return true;
    };
    // Nothing to split: the whole text is the only field, or there is none when it is empty and
    // empty fields are omitted.
    if (maxSplits == 0 || text.isEmpty()) {
        append(0, text.size());
        return fields;
    }
    // Whole user-perceived characters: ":" followed by a combining mark is
    // one character that is not a separator.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData(), text.size());
    qsizetype fieldStart = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        graphemes.setPosition(at);
        qsizetype next = graphemes.toNextBoundary();
        // The finder gives -1 when no boundary is left. Jumping to the end then keeps the loop
        // moving forward.
        if (next <= at)
            next = text.size();
        const QStringView character = text.sliced(at, next - at);
        if (character == u":" || character == u".") {
            const bool appended = append(fieldStart, at);
            fieldStart = next;
            // Once the allowed splits are used, the rest stays whole: "1:2:3" with one split gives
            // "1" and "2:3".
            if (appended && fields.size() == maxSplits)
                break;
        }
        at = next;
    }
    // A separator at the very end leaves an empty last field, kept unless empty ones are omitted:
    // "1:" gives "1" and "".
    if (fieldStart != text.size() || !omitEmpty)
        fields.append(text.sliced(fieldStart));
    return fields;
}

bool NetworkTimecodeManager::isAllNumeric(QStringView field)
{
    // A character counts by its first code point, as Unicode's numeric
    // property is a property of code points.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, field.constData(), field.size());
    qsizetype at = 0;
    while (at < field.size()) {
        char32_t first = field.at(at).unicode();
        // Characters above U+FFFF take two UTF-16 units and must be joined before they are judged.
        // A lone surrogate is judged as it is and is no number.
        if (field.at(at).isHighSurrogate() && at + 1 < field.size() && field.at(at + 1).isLowSurrogate())
            first = QChar::surrogateToUcs4(field.at(at), field.at(at + 1));
        if (!QChar::isNumber(first))
            return false;
        // Moves on by a whole character, so a combining mark after a digit is not tested by
        // itself.
        graphemes.setPosition(at);
        const qsizetype next = graphemes.toNextBoundary();
        at = next > at ? next : field.size();
    }
    // An empty field has no character to fail on and counts as numeric.
    return true;
}

void NetworkTimecodeManager::ingestDisguiseText(const QString& text)
{
    // The enabled switch is not consulted: label and flag stay current while disguise is off, and
    // selectSource() passes them over. Unreadable text changes nothing, not even the arrival time,
    // so a run of it lets the source go stale after 1.5 seconds.
    const std::optional<QString> label = normalizeTimecodeText(text);
    if (!label)
        return;
    assignDisguiseTimecode(*label);
    m_disguiseLastRx = now();
    assignDisguiseReceiving(true);
    selectSource();
}

void NetworkTimecodeManager::ingestNDIReading(const NDITimecode::Reading& reading)
{
    if (!m_ndiEnabled)
        return;
    const auto t = now();
    // Set for every kind of reading, since it keeps the note alive and not the source.
    m_ndiLastFrameAt = t;
    QString note;
    if (std::holds_alternative<NDITimecode::NoTimecode>(reading)) {
        note = QStringLiteral("Frames arriving, no embedded timecode");
    } else if (std::holds_alternative<NDITimecode::UnsupportedRate>(reading)) {
        note = QStringLiteral("Frame rate not supported yet (whole-number rates only)");
    } else {
        const QString& text = std::get<NDITimecode::Timecode>(reading).text;
        // Repeated text does not move m_ndiLastTCAt on. That is how a paused sender is told from a
        // running one although its frames still arrive.
        if (m_ndiLastTC && *m_ndiLastTC == text) {
            note = QStringLiteral("Timecode is not advancing");
        } else {
            m_ndiLastTC = text;
            m_ndiLastTCAt = t;
            assignNdiTimecode(text);
        }
    }
    assignNdiNote(note);
    // Worked out afresh on each frame. If the text last changed at 10.0 s, a repeat at 10.8 s is
    // still live and one at 11.2 s is not.
    assignNdiReceiving(t - m_ndiLastTCAt <= kLiveWindow);
    selectSource();
}

// MARK: - sACN and Art-Net listeners

void NetworkTimecodeManager::startSACN()
{
    // Each start begins with a full stop, which also moves the generation on, so a second call
    // replaces the listener.
    stopSACN();
    // Nothing is opened while output is sending; setSuspendedForOutput() calls again once the
    // pause ends.
    if (m_suspendedForOutput)
        return;
    assignSacnError(QString());
    assignSacnListening(false);
    assignSacnReceiving(false);

    UdpSubscriptionRequest request;
    request.port = m_env.sacnPort;
    request.multicastGroups = {SACNTimecode::multicastGroup(m_sacnUniverse)};
    request.multicastInterface = m_networkInterfaceIP;
    // Must come before subscribe(), because it adds the reader handling to the request.
    listenOnReader(request, m_sacnLosses, QStringLiteral("sACN timecode input"));
    // Copied into the handler after stopSACN() has raised it. The handler runs on the reader, so
    // it carries its own copy and does not read a member the main thread changes.
    const quint64 generation = m_sacnGeneration;
    auto subscription = m_env.hub->subscribe(request, *m_sacnQueue, [this, generation](const UdpDatagram& datagram) {
        receiveSACN(datagram, generation);
    });
    // A failed subscription leaves the listening flag down and the port at 0, with the error text
    // to show why. No retry is scheduled here.
    if (!subscription) {
        assignSacnError(subscription.error().message);
        return;
    }
    // A failed group join is only logged: the subscription is kept and still counts as listening.
    if (!subscription->joinError().isEmpty())
        log(QStringLiteral("WARN"), QStringLiteral("sACN timecode: ") + subscription->joinError());
    // Read before the subscription is moved from on the next line.
    m_sacnBoundPort = subscription->port();
    m_sacnSubscription = std::make_unique<UdpSubscription>(std::move(*subscription));
    assignSacnListening(true);
}

void NetworkTimecodeManager::listenOnReader(UdpSubscriptionRequest& request, std::shared_ptr<UdpReaderLosses>& losses,
                                            const QString& what)
{
    // Each datagram is read and judged on the port's reader as it comes off
    // the socket, the reader's time shared among the sending hosts while it
    // is behind, and what it makes of it goes straight into its sender's
    // share for the main thread: the source's label waits behind no round of
    // a crowd's in a queue between. What the reader lets go unread, or the
    // system drops, is said with the sender.
    QPointer<NetworkTimecodeManager> owner(this);
    // The losses object is held by shared pointer and need not end with the manager, so its log
    // callback goes through a guarded pointer and falls silent once the manager is gone.
    UdpReaderLosses::renew(
        losses, what,
        [owner](const QString& line) {
            if (owner)
                owner->log(QStringLiteral("WARN"), line);
        },
        *m_env.scheduler);
    losses->readOnReader(request);
}

void NetworkTimecodeManager::stopSACN()
{
    m_sacnSubscription.reset();
    if (m_sacnLosses)
        m_sacnLosses->stop();
    // Labels already handed over may still wait for the main thread. Under the new generation
    // applySACN() drops them, so none can raise the receiving flag again after it is lowered
    // below.
    ++m_sacnGeneration;
    m_sacnBoundPort = 0;
    assignSacnListening(false);
    assignSacnReceiving(false);
}

void NetworkTimecodeManager::startArtNet()
{
    stopArtNet();
    if (m_suspendedForOutput)
        return;
    assignArtnetError(QString());
    assignArtnetListening(false);
    assignArtnetReceiving(false);

    UdpSubscriptionRequest request;
    // There is no multicast group as there is for sACN, so the request names a port alone and no
    // join error is looked for afterwards.
    request.port = m_env.artnetPort;
    listenOnReader(request, m_artnetLosses, QStringLiteral("Art-Net timecode input"));
    // As for sACN, taken after the stop has raised it, so that applyArtNet() can tell this
    // listener's labels from an earlier one's.
    const quint64 generation = m_artnetGeneration;
    auto subscription = m_env.hub->subscribe(request, *m_artnetQueue, [this, generation](const UdpDatagram& datagram) {
        receiveArtNet(datagram, generation);
    });
    if (!subscription) {
        assignArtnetError(subscription.error().message);
        return;
    }
    m_artnetBoundPort = subscription->port();
    m_artnetSubscription = std::make_unique<UdpSubscription>(std::move(*subscription));
    assignArtnetListening(true);
}

void NetworkTimecodeManager::stopArtNet()
{
    m_artnetSubscription.reset();
    if (m_artnetLosses)
        m_artnetLosses->stop();
    ++m_artnetGeneration;
    m_artnetBoundPort = 0;
    assignArtnetListening(false);
    assignArtnetReceiving(false);
    // The sender and the stream list describe one listening period, so they go with it; the next
    // one starts with an empty list.
    assignArtnetSenderIP(QString());
    assignArtnetStreamsSeen({});
}

std::shared_ptr<UdpMainHandOver<NetworkTimecodeManager::HandedLabel>> NetworkTimecodeManager::makeHandOver()
{
    UdpMainHandOver<HandedLabel>::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(16, 512, 64);
    handing.what = QStringLiteral("Network timecode input");
    // Indexes 0 and 1 are the kinds that receiveSACN() and receiveArtNet() pass to put(), so the
    // two places must change together.
    handing.kinds[0] = QStringLiteral("sACN labels");
    handing.kinds[1] = QStringLiteral("Art-Net labels");
    QPointer<NetworkTimecodeManager> owner(this);
    handing.write = [owner](const QString& line) {
        if (owner)
            owner->log(QStringLiteral("WARN"), line);
    };
    // One hand-over serves both protocols, and the `artnet` mark on each label chooses the method
    // that applies it. The guarded pointer covers a delivery after the manager is gone.
    return UdpMainHandOver<HandedLabel>::make(std::move(handing), [owner](HandedLabel& handed) {
        if (!owner)
            return;
        if (handed.artnet)
            owner->applyArtNet(handed.label, handed.streamId, handed.accepted, handed.sender, handed.generation);
        else
            owner->applySACN(handed.label, handed.generation);
    });
}

// Runs on the sACN port's reader.
void NetworkTimecodeManager::receiveSACN(const UdpDatagram& datagram, quint64 generation)
{
    // The application's own timecode output is never an input, whether or
    // not the pause for it has begun yet.
    if (UdpSender::isOwnSender(datagram.senderAddress, datagram.senderPort)) {
        std::lock_guard lock(m_countersMutex);
        m_sacnCounters.count(PacketRejection::ownOutput);
        return;
    }
    // A cut-off datagram is not parsed at all, since its remaining bytes do not show what the
    // sender meant. It is counted as oversized.
    const PacketParse<SACNTimecode> parsed = datagram.truncated
        ? PacketParse<SACNTimecode>::rejected(PacketRejection::oversized)
        : SACNTimecode::parse(QByteArrayView(datagram.payload));
    {
        // Accepted datagrams are counted here too: their reason is `none`, the slot that
        // accepted() reads. The lock covers the count alone, so a status view reading the counters
        // never waits for parsing or the hand-over.
        std::lock_guard lock(m_countersMutex);
        m_sacnCounters.count(parsed.rejection);
    }
    if (!parsed)
        return;
    // The reader changes no published state. It passes on text and the generation, and the signals
    // are emitted when the main thread applies them.
    m_handOver->put(datagram.senderAddress, UdpLane::rest, 0,
                    HandedLabel{parsed.value->label.text(), 0, true, datagram.senderAddress, generation, false});
}

// Runs on the Art-Net port's reader.
void NetworkTimecodeManager::receiveArtNet(const UdpDatagram& datagram, quint64 generation)
{
    // The application's own timecode output is never an input, whether or
    // not the pause for it has begun yet.
    if (UdpSender::isOwnSender(datagram.senderAddress, datagram.senderPort)) {
        std::lock_guard lock(m_countersMutex);
        m_artnetCounters.count(PacketRejection::ownOutput);
        return;
    }
    const PacketParse<ArtNetTimeCode> parsed = datagram.truncated
        ? PacketParse<ArtNetTimeCode>::rejected(PacketRejection::oversized)
        : ArtNetTimeCode::parse(QByteArrayView(datagram.payload));
    {
        std::lock_guard lock(m_countersMutex);
        m_artnetCounters.count(parsed.rejection);
    }
    if (!parsed)
        return;
    const int streamId = parsed.value->streamId;
    const int filter = m_artnetStreamFilter.load();
    // A negative filter takes every stream. A stream that fails the filter is marked and still
    // handed over, so it can be listed as seen: with filter 3, a label of stream 5 travels with
    // `accepted` false.
    const bool accepted = filter < 0 || streamId == filter;
    m_handOver->put(datagram.senderAddress, UdpLane::rest, 1,
                    HandedLabel{parsed.value->label.text(), streamId, accepted, datagram.senderAddress, generation, true});
}

void NetworkTimecodeManager::applySACN(const QString& label, quint64 generation)
{
    // The listener was stopped or restarted after this label was read, so the label no longer
    // counts.
    if (generation != m_sacnGeneration)
        return;
    assignSacnTimecode(label);
    assignSacnReceiving(true);
    // The time at which the main thread applies the label, not that of its arrival at the socket.
    m_sacnLastRx = now();
    selectSource();
}

void NetworkTimecodeManager::applyArtNet(const QString& label, int streamId, bool accepted, const QString& sender, quint64 generation)
{
    if (generation != m_artnetGeneration)
        return;
    // Done before the filter result is looked at, so the list also offers streams that are not
    // being followed. It is replaced only for a new stream, which spares a signal per packet: 2
    // added to 0 and 4 gives 0, 2, 4.
    if (!m_artnetStreamsSeen.contains(streamId)) {
        QList<int> seen = m_artnetStreamsSeen;
        seen.append(streamId);
        std::sort(seen.begin(), seen.end());
        assignArtnetStreamsSeen(seen);
    }
    // A filtered label leaves the arrival time alone, so traffic on other streams does not keep
    // Art-Net live.
    if (!accepted)
        return;
    assignArtnetTimecode(label);
    assignArtnetReceiving(true);
    m_artnetLastRx = now();
    if (!sender.isEmpty()) {
        assignArtnetSenderIP(sender);
        emit artNetSenderAccepted(sender);
    }
    selectSource();
}

PacketCounters NetworkTimecodeManager::sacnCounters() const
{
    // Copied under the lock, so the caller gets counts from one moment and may read them without
    // it.
    std::lock_guard lock(m_countersMutex);
    return m_sacnCounters;
}

PacketCounters NetworkTimecodeManager::artnetCounters() const
{
    std::lock_guard lock(m_countersMutex);
    return m_artnetCounters;
}

// MARK: - Settings

void NetworkTimecodeManager::setMtcEnabled(bool value)
{
    // No selection is made here. Once off, further pieces are ignored, so the watchdog lowers the
    // receiving flag after a second and selects again.
    m_mtcEnabled = value;
    m_env.defaults->set(TimecodeSettingsKeys::tcMtcEnabled, value);
    emit mtcEnabledChanged();
}

void NetworkTimecodeManager::setSacnEnabled(bool value)
{
    m_sacnEnabled = value;
    m_env.defaults->set(TimecodeSettingsKeys::tcSacnEnabled, value);
    emit sacnEnabledChanged();
    // The old value is not compared, so setting true once more restarts the listener.
    if (value)
        startSACN();
    else
        stopSACN();
}

void NetworkTimecodeManager::setSacnUniverse(quint16 value)
{
    m_sacnUniverse = correctedUniverse(value);
    // The corrected value is what gets stored: a setting of 0 is saved as the highest universe.
    m_env.defaults->set(TimecodeSettingsKeys::tcSacnUniverse, static_cast<qint64>(m_sacnUniverse));
    emit sacnUniverseChanged();
    // The universe decides the multicast group, so a running listener has to subscribe anew. When
    // sACN is off, the next start picks the value up.
    if (m_sacnEnabled) {
        stopSACN();
        startSACN();
    }
}

void NetworkTimecodeManager::setArtnetEnabled(bool value)
{
    m_artnetEnabled = value;
    m_env.defaults->set(TimecodeSettingsKeys::tcArtnetEnabled, value);
    emit artnetEnabledChanged();
    if (value)
        startArtNet();
    else
        stopArtNet();
}

void NetworkTimecodeManager::setArtnetStreamID(int value)
{
    m_artnetStreamID = correctedStreamID(value);
    m_env.defaults->set(TimecodeSettingsKeys::tcArtnetStreamID, static_cast<qint64>(m_artnetStreamID));
    emit artnetStreamIDChanged();
    // Datagrams read from here on are judged by the new stream. The flag drops with it, so Art-Net
    // counts as live again only after an accepted label.
    m_artnetStreamFilter.store(m_artnetStreamID);
    assignArtnetReceiving(false);
}

void NetworkTimecodeManager::setDisguiseEnabled(bool value)
{
    m_disguiseEnabled = value;
    m_env.defaults->set(TimecodeSettingsKeys::tcDisguiseEnabled, value);
    emit disguiseEnabledChanged();
    // Texts are taken in even while disguise is off, so switching it on can make it the winner at
    // once.
    selectSource();
}

void NetworkTimecodeManager::setNdiEnabled(bool value)
{
    m_ndiEnabled = value;
    m_env.defaults->set(TimecodeSettingsKeys::tcNdiEnabled, value);
    emit ndiEnabledChanged();
    // Readings are ignored while NDI is off. Clearing here removes the flag and the note at once,
    // without waiting for the watchdog.
    if (!value) {
        assignNdiReceiving(false);
        assignNdiNote(QString());
    }
    selectSource();
}

void NetworkTimecodeManager::setPriorityOrder(const QList<TimecodeSource>& value)
{
    // Member and stored setting both get the normalised order, so the next start reads back what
    // is in use now.
    m_priorityOrder = normalizedPriority(rawTexts(value));
    m_env.defaults->set(TimecodeSettingsKeys::tcPriorityOrder, rawTexts(m_priorityOrder));
    emit priorityOrderChanged();
    selectSource();
}

void NetworkTimecodeManager::setNetworkInterfaceIP(const QString& value)
{
    m_networkInterfaceIP = value;
    m_env.defaults->set(TimecodeSettingsKeys::tcNetworkInterfaceIP, value);
    emit networkInterfaceIPChanged();
    // The interface is part of the subscription request, so an open listener keeps the old one
    // until it is restarted.
    if (m_sacnEnabled) {
        stopSACN();
        startSACN();
    }
    if (m_artnetEnabled) {
        stopArtNet();
        startArtNet();
    }
}

void NetworkTimecodeManager::setSuspendedForOutput(bool value)
{
    const bool previous = m_suspendedForOutput;
    // Set before the listeners are touched, because the start methods refuse while it is true.
    m_suspendedForOutput = value;
    emit suspendedForOutputChanged();
    // The signal goes out on every call, but ports are closed and opened only on a real change.
    if (value == previous)
        return;
    log(QStringLiteral("INFO"), value ? QStringLiteral("Network timecode input paused while timecode output is sending")
                                      : QStringLiteral("Network timecode input resumed"));
    // The enabled switches are not altered by the pause, so the resume below knows which listeners
    // to bring back. LTC, MTC, disguise and NDI carry on throughout.
    if (value) {
        stopArtNet();
        stopSACN();
    } else {
        if (m_artnetEnabled)
            startArtNet();
        if (m_sacnEnabled)
            startSACN();
    }
}

void NetworkTimecodeManager::setLtcTimecode(const QString& value)
{
    // This setter and the assign methods below store first and signal second, so a slot that reads
    // the value back gets the new one. Equal values are not filtered out, so a signal does not
    // prove a change.
    m_ltcTimecode = value;
    emit ltcTimecodeChanged();
}

void NetworkTimecodeManager::setLtcStatus(LTCStatus value)
{
    m_ltcStatus = value;
    emit ltcStatusChanged();
}

void NetworkTimecodeManager::setLtcFPS(std::optional<double> value)
{
    m_ltcFPS = value;
    emit ltcFPSChanged();
}

// MARK: - Published assignments

void NetworkTimecodeManager::assignActiveSource(TimecodeSource value)
{
    // Signalled on each selection, even with the same winner; followedSourceChanged is the one
    // that marks a switch.
    m_activeSource = value;
    emit activeSourceChanged();
}

void NetworkTimecodeManager::assignMtcTimecode(const QString& value)
{
    m_mtcTimecode = value;
    emit mtcTimecodeChanged();
}

void NetworkTimecodeManager::assignMtcReceiving(bool value)
{
    // Raised again by every piece in range, and lowered by the watchdog alone.
    m_mtcReceiving = value;
    emit mtcReceivingChanged();
}

void NetworkTimecodeManager::assignSacnTimecode(const QString& value)
{
    m_sacnTimecode = value;
    emit sacnTimecodeChanged();
}

void NetworkTimecodeManager::assignSacnReceiving(bool value)
{
    m_sacnReceiving = value;
    emit sacnReceivingChanged();
}

void NetworkTimecodeManager::assignSacnListening(bool value)
{
    m_sacnListening = value;
    emit sacnListeningChanged();
}

void NetworkTimecodeManager::assignSacnError(const QString& value)
{
    m_sacnError = value;
    emit sacnErrorChanged();
}

void NetworkTimecodeManager::assignArtnetStreamsSeen(const QList<int>& value)
{
    // Takes the whole list: a sorted one with the new stream added, or an empty one when listening
    // stops.
    m_artnetStreamsSeen = value;
    emit artnetStreamsSeenChanged();
}

void NetworkTimecodeManager::assignArtnetTimecode(const QString& value)
{
    m_artnetTimecode = value;
    emit artnetTimecodeChanged();
}

void NetworkTimecodeManager::assignArtnetReceiving(bool value)
{
    m_artnetReceiving = value;
    emit artnetReceivingChanged();
}

void NetworkTimecodeManager::assignArtnetListening(bool value)
{
    m_artnetListening = value;
    emit artnetListeningChanged();
}

void NetworkTimecodeManager::assignArtnetError(const QString& value)
{
    m_artnetError = value;
    emit artnetErrorChanged();
}

void NetworkTimecodeManager::assignArtnetSenderIP(const QString& value)
{
    // Empty while not listening; a label without a sender address leaves the previous one
    // standing.
    m_artnetSenderIP = value;
    emit artnetSenderIPChanged();
}

void NetworkTimecodeManager::assignDisguiseTimecode(const QString& value)
{
    m_disguiseTimecode = value;
    emit disguiseTimecodeChanged();
}

void NetworkTimecodeManager::assignDisguiseReceiving(bool value)
{
    m_disguiseReceiving = value;
    emit disguiseReceivingChanged();
}

void NetworkTimecodeManager::assignNdiTimecode(const QString& value)
{
    m_ndiTimecode = value;
    emit ndiTimecodeChanged();
}

void NetworkTimecodeManager::assignNdiReceiving(bool value)
{
    m_ndiReceiving = value;
    emit ndiReceivingChanged();
}

void NetworkTimecodeManager::assignNdiNote(const QString& value)
{
    // An empty note means there is nothing to report, which is also what a frame with advancing
    // timecode gives.
    m_ndiNote = value;
    emit ndiNoteChanged();
}

}  // namespace corvallet
