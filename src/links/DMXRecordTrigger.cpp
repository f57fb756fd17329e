#include "links/DMXRecordTrigger.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpReaderLosses.h"

#include <algorithm>

namespace corvallet {

namespace {


}  // namespace

DMXRecordTrigger::DMXRecordTrigger(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.dmxtrigger")))
{
    if (!m_env.hub)
        m_env.hub = &UdpPortHub::shared();
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    UserDefaults& defaults = *m_env.defaults;
    m_enabled = defaults.boolFor(LinksSettingsKeys::dmxTriggerEnabled);
    m_source = sourceFromText(defaults.stringValue(LinksSettingsKeys::dmxTriggerSource).value_or(QString()));
    // A stored 0 reads back as 1; a stored universe past the 16-bit field
    // would name another multicast group, so it is held to the range too.
    const qint64 universe = defaults.integerFor(LinksSettingsKeys::dmxTriggerUniverse);
    m_universe = universe == 0 ? 1 : int(std::clamp<qint64>(universe, 0, 63999));
    const qint64 channel = defaults.integerFor(LinksSettingsKeys::dmxTriggerChannel);
    m_channel = channel == 0 ? 1 : int(std::clamp<qint64>(channel, 1, 512));
    m_networkInterfaceIP = defaults.stringValue(LinksSettingsKeys::dmxTriggerNic).value_or(QString());
    if (m_enabled)
        startListening();
}

DMXRecordTrigger::~DMXRecordTrigger()
{
    m_hold.cancel();
    m_subscription.reset();
    if (m_handOver)
        m_handOver->stop();
    // A datagram being read now finishes before the queue goes.
    m_queue->sync([] {});
}

DMXRecordTrigger::Command DMXRecordTrigger::commandFor(std::uint8_t level)
{
    if (level == 255)
        return Command::record;
    if (level >= 126 && level <= 128)
        return Command::stop;
    return Command::none;
}

QString DMXRecordTrigger::sourceText(Source source)
{
    return source == Source::artnet ? QStringLiteral("Art-Net") : QStringLiteral("sACN");
}

DMXRecordTrigger::Source DMXRecordTrigger::sourceFromText(const QString& text)
{
    return text == QStringLiteral("Art-Net") ? Source::artnet : Source::sacn;
}

void DMXRecordTrigger::setEnabled(bool value)
{
    m_enabled = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTriggerEnabled, value);
    emit enabledChanged();
    if (value)
        startListening();
    else
        stopListening();
}

// An unchanged setting changes nothing: Return in an untouched field must
// not restart the listener (and drop a held command level).
void DMXRecordTrigger::setSource(Source value)
{
    if (value == m_source)
        return;
    m_source = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTriggerSource, sourceText(value));
    emit settingsChanged();
    restartIfEnabled();
}

void DMXRecordTrigger::setUniverse(int value)
{
    if (std::clamp(value, 0, 63999) == m_universe)
        return;
    m_universe = std::clamp(value, 0, 63999);
    m_env.defaults->set(LinksSettingsKeys::dmxTriggerUniverse, m_universe);
    emit settingsChanged();
    restartIfEnabled();
}

void DMXRecordTrigger::setChannel(int value)
{
    if (std::clamp(value, 1, 512) == m_channel)
        return;
    m_channel = std::clamp(value, 1, 512);
    m_env.defaults->set(LinksSettingsKeys::dmxTriggerChannel, m_channel);
    m_channelMirror.store(m_channel);
    emit settingsChanged();
}

void DMXRecordTrigger::setNetworkInterfaceIP(const QString& value)
{
    if (value == m_networkInterfaceIP)
        return;
    m_networkInterfaceIP = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTriggerNic, value);
    emit settingsChanged();
    restartIfEnabled();
}

void DMXRecordTrigger::setOwnOutput(const QByteArray& sacnCID, quint16 artnetSenderPort)
{
    m_ownCID = sacnCID;
    m_ownArtnetPort = artnetSenderPort;
    m_localAddresses.clear();
    for (const NetworkInterfaceOption& option : localIPv4Addresses())
        m_localAddresses.insert(option.address);
}

DMXRecordTrigger::Counters DMXRecordTrigger::counters() const
{
    std::lock_guard lock(m_countersMutex);
    return m_counters;
}

void DMXRecordTrigger::count(quint64 Counters::*field)
{
    std::lock_guard lock(m_countersMutex);
    ++(m_counters.*field);
}

void DMXRecordTrigger::stopListening()
{
    ++m_generation;
    m_subscription.reset();
    if (m_losses)
        m_losses->stop();
    if (m_handOver)
        m_handOver->stop();
    m_handOver.reset();
    m_boundPort = 0;
    m_sacnSources.clear();
    setListening(false);
}

void DMXRecordTrigger::startListening()
{
    stopListening();
    setError(QString());

    UdpSubscriptionRequest request;
    request.port = m_source == Source::sacn ? m_env.sacnPort : m_env.artnetPort;
    if (m_source == Source::sacn) {
        request.multicastGroups = {DMXPacket::sacnMulticastGroup(m_universe)};
        request.multicastInterface = m_networkInterfaceIP;
    }
    const quint64 generation = m_generation;
    const Source source = m_source;
    const int universe = m_universe;
    m_channelMirror.store(m_channel);
    HandOver::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(8, 256, 64);
    handing.what = QStringLiteral("DMX record trigger");
    handing.kinds[0] = QStringLiteral("readings");
    QPointer<DMXRecordTrigger> owner(this);
    handing.write = [owner](const QString& line) {
        if (owner && owner->m_env.log)
            owner->m_env.log(QStringLiteral("WARN"), QStringLiteral("dmx"), line);
    };
    m_handOver = HandOver::make(std::move(handing), [owner](HandedReading& handed) {
        if (owner)
            owner->acceptReading(handed.reading, handed.sender, handed.port, handed.generation, handed.source);
    });
    // Each datagram is read and judged on the port's reader as it comes off
    // the socket (the reader's time shared among the sending hosts while it
    // is behind), so the desk's reading waits behind no round of a crowd's
    // in a queue between; what the reader lets go unread, or the system
    // drops, is said with the sender.
    UdpReaderLosses::renew(
        m_losses, QStringLiteral("DMX record trigger"),
        [owner](const QString& line) {
            if (owner && owner->m_env.log)
                owner->m_env.log(QStringLiteral("WARN"), QStringLiteral("dmx"), line);
        },
        *m_env.scheduler);
    m_losses->readOnReader(request);
    // A Record or Stop level on the control channel is read whoever sends
    // it, a few a moment past a crowd's spent share: a desk nobody named
    // starts and stops its take however full the port is.
    // The reading made for that question is the one the handler takes, so
    // a datagram asked about is read once.
    auto asked = std::make_shared<AskedReading>();
    request.urgent = [this, source, universe, asked](const UdpDatagram& datagram) {
        if (datagram.truncated)
            return false;
        asked->reading = DMXPacket::read(source, datagram.payload, universe, m_channelMirror.load());
        asked->of = AskedReading::Of::datagram(datagram);
        return asked->reading.drop == DMXPacket::Drop::none && commandFor(asked->reading.level) != Command::none;
    };
    auto subscription = m_env.hub->subscribe(
        request, *m_queue,
        [this, generation, source, universe, handOver = m_handOver, asked](const UdpDatagram& datagram) {
            receive(datagram, generation, source, universe, *handOver, *asked);
        });
    if (!subscription) {
        setError(subscription.error().message);
        return;
    }
    m_boundPort = subscription->port();
    m_subscription = std::make_unique<UdpSubscription>(std::move(*subscription));
    setListening(true);
    log(QStringLiteral("Record trigger listening, %1 universe %2 control channel %3")
            .arg(sourceText(m_source))
            .arg(m_universe)
            .arg(m_channel));
}

void DMXRecordTrigger::restartIfEnabled()
{
    if (!m_enabled)
        return;
    stopListening();
    startListening();
}

DMXRecordTrigger::AskedReading::Of DMXRecordTrigger::AskedReading::Of::datagram(const UdpDatagram& datagram)
{
    return {datagram.payload.constData(), datagram.payload.size(), datagram.arrivedAt, datagram.senderPort};
}

// On the port's reader.
void DMXRecordTrigger::receive(const UdpDatagram& datagram, quint64 generation, Source source, int universe,
                               HandOver& handOver, AskedReading& asked)
{
    if (datagram.truncated) {
        count(&Counters::malformed);
        return;
    }
    const bool wasAsked = asked.of == AskedReading::Of::datagram(datagram);
    asked.of = {};
    const DMXPacket::Reading reading =
        wasAsked ? std::move(asked.reading) : DMXPacket::read(source, datagram.payload, universe, m_channelMirror.load());
    switch (reading.drop) {
    case DMXPacket::Drop::none:
    case DMXPacket::Drop::terminated:  // the main thread forgets the source
        break;
    case DMXPacket::Drop::malformed:
        count(&Counters::malformed);
        return;
    case DMXPacket::Drop::otherUniverse:
        count(&Counters::otherUniverse);
        return;
    case DMXPacket::Drop::otherStartCode:
        count(&Counters::otherStartCode);
        return;
    case DMXPacket::Drop::preview:
        count(&Counters::preview);
        return;
    }
    // Judged here; what the main thread acts on waits in its sender's share.
    handOver.put(datagram.senderAddress, UdpLane::rest, 0,
                 HandedReading{reading, datagram.senderAddress, datagram.senderPort, generation, source});
}

void DMXRecordTrigger::acceptReading(const DMXPacket::Reading& reading, const QString& sender, quint16 senderPort,
                                     quint64 generation, Source source)
{
    if (generation != m_generation)
        return;
    // Our own tally on the same universe would otherwise read as a desk
    // holding the control channel (at 0, cancelling a hold, or at 255).
    if (source == Source::sacn && !m_ownCID.isEmpty() && reading.cid == m_ownCID) {
        count(&Counters::ownOutput);
        return;
    }
    if (source == Source::artnet && m_ownArtnetPort != 0 && senderPort == m_ownArtnetPort
        && (sender == QStringLiteral("0.0.0.0") || sender.startsWith(QStringLiteral("127.")) || m_localAddresses.contains(sender))) {
        count(&Counters::ownOutput);
        return;
    }
    if (source == Source::sacn) {
        if (reading.terminated) {
            m_sacnSources.remove(reading.cid);
            count(&Counters::terminated);
            return;
        }
        const std::chrono::nanoseconds now = m_env.scheduler->clock().now();
        m_sacnSources.insert(reading.cid, SacnSource{reading.priority, now});
        int highest = 0;
        for (auto it = m_sacnSources.begin(); it != m_sacnSources.end();) {
            if (now - it->lastSeen > sourceLossTime) {
                it = m_sacnSources.erase(it);
                continue;
            }
            highest = std::max(highest, it->priority);
            ++it;
        }
        if (reading.priority < highest) {
            count(&Counters::lowerPriority);
            return;
        }
    }
    count(&Counters::accepted);
    handleLevel(reading.level);
}

void DMXRecordTrigger::handleLevel(std::uint8_t level)
{
    const Command command = commandFor(level);
    m_lastLevel = level;
    m_lastPacketAt = QDateTime::currentDateTimeUtc();
    m_currentCommand = command;
    emit levelChanged();
    // The same command held on: its hold keeps running.
    if (command == m_observedCommand)
        return;
    m_observedCommand = command;
    m_hold.cancel();
    m_hold = DelayedWork();
    if (command == Command::none)
        return;
    QPointer<DMXRecordTrigger> self(this);
    m_hold = m_env.scheduler->schedule(std::chrono::seconds(1), [self, command] {
        if (self && self->m_observedCommand == command)
            self->fire(command);
    });
}

void DMXRecordTrigger::fire(Command command)
{
    if (command == Command::record) {
        log(QStringLiteral("Control channel held at 255, starting recording"));
        emit startRequested();
        return;
    }
    log(QStringLiteral("Control channel held at %1, stopping recording").arg(m_lastLevel));
    emit stopRequested();
}

void DMXRecordTrigger::log(const QString& message) const
{
    if (m_env.log)
        m_env.log(QStringLiteral("INFO"), QStringLiteral("dmx"), message);
}

void DMXRecordTrigger::setListening(bool value)
{
    if (m_listening == value)
        return;
    m_listening = value;
    emit listeningChanged();
}

void DMXRecordTrigger::setError(const QString& value)
{
    if (m_error == value)
        return;
    m_error = value;
    emit errorChanged();
}

}  // namespace corvallet
