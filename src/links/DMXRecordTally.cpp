/*
 * Sends one DMX level on a repeating timer, over a UDP socket that exists only between
 * startSending and stopSending. Each tick works out the level from the recording and test flags,
 * publishes it as the current level, packs it into a full universe and sends it, then changes the
 * timer's pace if the flags or the mode now ask for another. Level 0 is sent while idle too.
 * Setters store the value before they act on it; source, universe and interface reopen the socket,
 * while channel, priority and mode are simply picked up by the next packet. A test borrows the
 * recording path and ends through a second, one-shot timer.
 */
#include "links/DMXRecordTally.h"

#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "platform/net/UdpSender.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvallet {

namespace {


}  // namespace

DMXRecordTally::DMXRecordTally(Environment environment, QObject* parent) : QObject(parent), m_env(std::move(environment))
{
    // Filled in before anything else because startSending, possibly called at the end of this
    // constructor, dereferences the scheduler for the socket and the timer.
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    if (!m_env.randomBytes)
        m_env.randomBytes = [] {
            QByteArray bytes(16, '\0');
            QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
            return bytes;
        };
    UserDefaults& defaults = *m_env.defaults;
    m_enabled = defaults.boolFor(LinksSettingsKeys::dmxTallyEnabled);
    // Only the exact text "Art-Net" selects Art-Net; a missing or unknown value falls back to
    // sACN.
    m_source = defaults.stringValue(LinksSettingsKeys::dmxTallySource).value_or(QString()) == QStringLiteral("Art-Net") ? Source::artnet
                                                                                                       : Source::sacn;
    // Stored values outside the setters' ranges are held to them: the
    // universe must fit the packets' fields and the group address, the
    // channel the 512 slots.
    const qint64 universe = defaults.integerFor(LinksSettingsKeys::dmxTallyUniverse);
    m_universe = universe == 0 ? 1 : int(std::clamp<qint64>(universe, 0, 63999));
    const qint64 channel = defaults.integerFor(LinksSettingsKeys::dmxTallyChannel);
    m_channel = channel == 0 ? 1 : int(std::clamp<qint64>(channel, 1, 512));
    const qint64 priority = defaults.integerFor(LinksSettingsKeys::dmxTallyPriority);
    // Zero is replaced before the clamp, so it gives 25 and not the lower bound 1; a stored 300
    // gives 200 and a stored -5 gives 1.
    m_priority = priority == 0 ? 25 : int(std::clamp<qint64>(priority, 1, 200));
    m_mode = modeFromText(defaults.stringValue(LinksSettingsKeys::dmxTallyMode).value_or(QString()));
    m_networkInterfaceIP = defaults.stringValue(LinksSettingsKeys::dmxTallyNic).value_or(QString());
    m_cid = loadOrCreateCID();
    // Nothing can be connected to this object's signals yet, so an owner reads sending() and
    // error() after construction to learn how this start went.
    if (m_enabled)
        startSending();
}

DMXRecordTally::~DMXRecordTally()
{
    m_testEnd.reset();
    m_timer.reset();
    m_sender.reset();
}

QString DMXRecordTally::modeText(Mode mode)
{
    return mode == Mode::steady ? QStringLiteral("Steady 255") : QStringLiteral("Slow pulse");
}

DMXRecordTally::Mode DMXRecordTally::modeFromText(const QString& text)
{
    // Must match the text modeText writes to the settings; anything else, an empty string
    // included, means pulse.
    return text == QStringLiteral("Steady 255") ? Mode::steady : Mode::pulse;
}

int DMXRecordTally::pulseLevel(double phase)
{
    // e^sin runs from 1/e to e; scaled to 26 … 255.
    const double level = (std::exp(std::sin(phase)) - 0.36787944117144233) / 2.3504023872876028 * 229.0 + 26.0;
    // The fraction is cut off, not rounded: phase 0 gives about 87.6 and so returns 87.
    return int(level);
}

QByteArray DMXRecordTally::loadOrCreateCID()
{
    const std::optional<QByteArray> stored = m_env.defaults->dataValue(LinksSettingsKeys::dmxTallyCid);
    // Only a stored identifier of exactly 16 bytes is kept. Otherwise a new one is made and
    // stored, so later launches send under the same identity.
    if (stored && stored->size() == 16)
        return *stored;
    // Holds the result to 16 bytes whatever the generator returns: 10 bytes gain six zeros, 20
    // lose their last four.
    QByteArray bytes = m_env.randomBytes().leftJustified(16, '\0', true);
    m_env.defaults->set(LinksSettingsKeys::dmxTallyCid, bytes);
    return bytes;
}

quint16 DMXRecordTally::localPort() const
{
    return m_sender ? m_sender->localPort() : 0;
}

void DMXRecordTally::setEnabled(bool value)
{
    m_enabled = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTallyEnabled, value);
    emit enabledChanged();
    if (value) {
        startSending();
        return;
    }
    // Three zeros in a row, since a single UDP datagram may be lost. They must go before
    // stopSending, which drops the socket; sendLevel does nothing without one.
    if (m_sender)
        for (int i = 0; i < 3; ++i)
            sendLevel(0);
    stopSending();
}

// An unchanged setting changes nothing: Return in an untouched field must
// not restart the sender (nor send level 0 on the way).
void DMXRecordTally::setSource(Source value)
{
    if (value == m_source)
        return;
    m_source = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTallySource, value == Source::artnet ? QStringLiteral("Art-Net") : QStringLiteral("sACN"));
    emit settingsChanged();
    if (m_enabled)
        restartSending();
}

void DMXRecordTally::setUniverse(int value)
{
    // Compares the clamped value, so asking for 70000 when the universe is already 63999 counts as
    // unchanged.
    if (std::clamp(value, 0, 63999) == m_universe)
        return;
    m_universe = std::clamp(value, 0, 63999);
    m_env.defaults->set(LinksSettingsKeys::dmxTallyUniverse, m_universe);
    emit settingsChanged();
    if (m_enabled)
        restartSending();
}

void DMXRecordTally::setChannel(int value)
{
    if (std::clamp(value, 1, 512) == m_channel)
        return;
    m_channel = std::clamp(value, 1, 512);
    m_env.defaults->set(LinksSettingsKeys::dmxTallyChannel, m_channel);
    // No restart is needed: every packet carries the whole universe with the other slots at 0, so
    // the next one fills the new slot and clears the old.
    emit settingsChanged();
}

void DMXRecordTally::setPriority(int value)
{
    if (std::clamp(value, 1, 200) == m_priority)
        return;
    m_priority = std::clamp(value, 1, 200);
    m_env.defaults->set(LinksSettingsKeys::dmxTallyPriority, m_priority);
    emit settingsChanged();
}

void DMXRecordTally::setMode(Mode value)
{
    if (value == m_mode)
        return;
    m_mode = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTallyMode, modeText(value));
    emit settingsChanged();
}

void DMXRecordTally::setNetworkInterfaceIP(const QString& value)
{
    if (value == m_networkInterfaceIP)
        return;
    m_networkInterfaceIP = value;
    m_env.defaults->set(LinksSettingsKeys::dmxTallyNic, value);
    emit settingsChanged();
    if (m_enabled)
        restartSending();
}

void DMXRecordTally::setRecording(bool value)
{
    // Only a real change restarts the pulse; writing the same flag again leaves its phase running.
    if (value != m_isRecording)
        m_levelPhase = 0;
    m_isRecording = value;
}

void DMXRecordTally::restartSending()
{
    if (m_sender)
        for (int i = 0; i < 3; ++i)
            sendLevel(0);
    stopSending();
    startSending();
}

void DMXRecordTally::stopSending()
{
    // Ends a running test as well, so a restart cuts it short. The recording flag and the pulse
    // phase are kept, and a restart during a take goes on showing it.
    m_testEnd.reset();
    setTesting(false);
    m_timer.reset();
    m_interval = std::chrono::milliseconds(0);
    m_sender.reset();
    if (m_sending) {
        m_sending = false;
        emit sendingChanged();
    }
    setCurrentLevel(0);
}

void DMXRecordTally::startSending()
{
    // Makes a second start harmless to the state: the old socket and timers go before new ones are
    // made.
    stopSending();
    if (!m_error.isEmpty()) {
        m_error.clear();
        emit errorChanged();
    }
    auto sender = std::make_unique<UdpSender>(*m_env.scheduler, UdpSender::Opening::explicitly);
    UdpSender::Setup setup;
    // Bound to a port of the system's choice at once, so the trigger can
    // tell our own Art-Net from a desk's.
    setup.localAddress = QStringLiteral("0.0.0.0");
    setup.broadcast = m_source == Source::artnet;
    if (m_source == Source::sacn)
        setup.multicastInterface = m_networkInterfaceIP;
    setup.nonBlocking = true;
    const Expected<void> opened = sender->open(setup);
    // An interface that cannot be chosen leaves the choice to the system.
    if (!sender->isOpen()) {
        // After a failed start m_enabled stays true while m_sending stays false; the next start
        // clears the message and tries again.
        m_error = opened ? QStringLiteral("socket() failed") : opened.error().message;
        emit errorChanged();
        return;
    }
    m_sender = std::move(sender);
    m_sending = true;
    emit sendingChanged();
    scheduleTimer();
    if (m_env.log)
        m_env.log(QStringLiteral("INFO"), QStringLiteral("dmx"),
                  QStringLiteral("Record tally sending, %1 universe %2 channel %3, %4")
                      .arg(m_source == Source::artnet ? QStringLiteral("Art-Net") : QStringLiteral("sACN"))
                      .arg(m_universe)
                      .arg(m_channel)
                      .arg(modeText(m_mode)));
}

std::chrono::milliseconds DMXRecordTally::wantedInterval() const
{
    return (m_isRecording || m_isTesting) && m_mode == Mode::pulse ? std::chrono::milliseconds(50)
                                                                  : std::chrono::milliseconds(500);
}

void DMXRecordTally::scheduleTimer()
{
    m_interval = wantedInterval();
    m_timer = std::make_unique<Timer>(*m_env.scheduler);
    QPointer<DMXRecordTally> self(this);
    m_timer->scheduleRepeating(m_interval, [self] {
        if (self)
            self->tick();
    });
}

void DMXRecordTally::tick()
{
    emitLevel();
    // The sender is checked again because a slot on currentLevelChanged may have stopped sending
    // during emitLevel; a new timer would then run without a socket.
    if (m_sender && wantedInterval() != m_interval)
        scheduleTimer();
}

void DMXRecordTally::emitLevel()
{
    if (!m_sender)
        return;
    int level = 0;
    if (m_isRecording || m_isTesting) {
        if (m_mode == Mode::steady) {
            level = 255;
        } else {
            // π/2 radians per second of interval: a 4-second cycle at 0.05 s.
            const double interval = m_interval.count() > 0 ? m_interval.count() / 1000.0 : 0.05;
            // The step follows the timer's current interval: 50 ms adds 0.025π, so 80 ticks make a
            // cycle. When a take starts from idle, the first tick still counts 500 ms, moves the
            // phase from 0 to π/4 and gives 187; tick then switches to 50 ms.
            m_levelPhase += 2.0 * interval * std::numbers::pi * 0.25;
            level = pulseLevel(m_levelPhase);
        }
    }
    setCurrentLevel(level);
    sendLevel(level);
}

void DMXRecordTally::sendLevel(int level)
{
    if (!m_sender)
        return;
    const std::uint8_t slot = std::uint8_t(std::clamp(level, 0, 255));
    // One 8-bit counter serves both transports and runs on across restarts, wrapping from 255 to
    // 0.
    ++m_sequence;
    if (m_source == Source::sacn) {
        const QByteArray packet = DMXPacket::sacnData(m_cid, m_sequence, m_universe, m_priority, m_channel, slot);
        (void)m_sender->sendTo(packet, DMXPacket::sacnMulticastGroup(m_universe), m_env.sacnPort);
    } else {
        const QByteArray packet = DMXPacket::artDmx(m_sequence, m_universe, m_channel, slot);
        (void)m_sender->sendTo(packet, m_env.artnetBroadcast, m_env.artnetPort);
    }
}

void DMXRecordTally::runTest(double seconds)
{
    // Rejects NaN, infinities and negative lengths; zero is accepted and ends the test as soon as
    // the one-shot timer fires.
    if (!m_sending || !std::isfinite(seconds) || seconds < 0)
        return;
    // Drops the end of an earlier test, which would otherwise cut this one short.
    m_testEnd.reset();
    setTesting(true);
    m_levelPhase = 0;
    // Takes up the 50 ms pace of a pulse now, without waiting for the next idle tick.
    scheduleTimer();
    if (m_env.log)
        m_env.log(QStringLiteral("INFO"), QStringLiteral("dmx"),
                  QStringLiteral("Tally test, %1s of %2").arg(qint64(seconds)).arg(modeText(m_mode)));
    m_testEnd = std::make_unique<Timer>(*m_env.scheduler);
    QPointer<DMXRecordTally> self(this);
    // The cap of one day keeps the nanosecond count at 8.64e13 or less, well within 64 bits.
    m_testEnd->scheduleOnce(std::chrono::nanoseconds(qint64(std::min(seconds, 86400.0) * 1e9)), [self] {
        if (!self)
            return;
        // Cleared first, because scheduleTimer below chooses its interval from this flag.
        self->setTesting(false);
        self->sendLevel(0);
        self->setCurrentLevel(0);
        self->scheduleTimer();
    });
}

void DMXRecordTally::setCurrentLevel(int level)
{
    if (m_currentLevel == level)
        return;
    m_currentLevel = level;
    emit currentLevelChanged();
}

void DMXRecordTally::setTesting(bool value)
{
    if (m_isTesting == value)
        return;
    m_isTesting = value;
    emit isTestingChanged();
}

}  // namespace corvallet
