#include "timecode/TimecodeOutputManager.h"

#include "timecode/ArtNetDestination.h"

#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "platform/midi/MidiOutput.h"
#include "platform/net/UdpSender.h"
#include "shared-client/TelemetrySink.h"
#include "timecode/ArtNetTimeCode.h"
#include "timecode/MTCMessages.h"
#include "timecode/NetworkTimecodeLabel.h"
#include "timecode/SACNTimecode.h"
#include "timecode/TimecodeOutputClock.h"
#include "timecode/TimecodeSettingsKeys.h"

#include <QRandomGenerator>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvallet {

namespace {

const QString kOutputCategory = QStringLiteral("tc.out");

// How often an unavailable MIDI system is asked again for the MTC source.
constexpr std::chrono::seconds kMidiRetryInterval{5};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The send-side copies of the settings, handed to the queue at each start
// and scrub burst.
struct SendSettings {
    bool artnetEnabled = false;
    bool sacnEnabled = false;
    bool mtcEnabled = false;
    bool unicastMode = false;
    QString unicastIP;
    std::uint16_t sacnUniverse = 1;
    std::uint8_t artnetStreamID = 0;
    QString boundNIC;
};

}  // namespace

// Everything the ticks and sends touch. Confined to the output queue: only
// work posted there reads or writes it.
struct TimecodeOutputManager::Output {
    const Clock* clock = nullptr;
    bool running = false;
    TimecodeOutputClock outputClock;
    std::int64_t lastNetFrames = -1;
    int mtcPiece = 0;
    NetworkTimecodeLabel mtcLatch;
    bool mtcLatched = false;

    // Opened explicitly, so nothing goes out between closeSocket() and the
    // next start or scrub burst.
    std::unique_ptr<UdpSender> socket;
    std::unique_ptr<MidiMessageSink> midi;
    MidiOutputFactory makeMidiOutput;
    quint16 artnetPort = kArtNetPort;
    quint16 sacnPort = kSACNPort;
    std::optional<std::chrono::nanoseconds> midiTriedAt;
    std::uint8_t sacnSeq = 0;
    std::array<std::uint8_t, 16> cid{};
    SendSettings settings;
    // Where Art-Net broadcasts go: the chosen interface's broadcast address,
    // found at each start. A failed send is said once a start.
    QString artnetBroadcast = kLimitedBroadcast;
    bool sendFailureSaid = false;
    std::function<void(const QString&)> sayProblem;

    void tick();
    void send(const QByteArray& packet, const QString& address, quint16 port);
    void sendArtNet(const Timecode& label);
    void sendSACN(const Timecode& label);
    void sendQuarterFrame();
    void sendFullFrame(const Timecode& label, std::uint8_t rateCode);
    void sendScrubFrame(const Timecode& label, std::uint8_t rateCode);
    Timecode labelOf(std::int64_t frames) const
    {
        return Timecode::fromFrameCount(frames, outputClock.dropFrame, outputClock.fps);
    }
};

void TimecodeOutputManager::Output::tick()
{
    if (!running)
        return;
    const std::int64_t current = outputClock.currentFrames(true, clock->now());
    if (const auto next = TimecodeOutputClock::nextNetworkFrame(current, lastNetFrames, outputClock.halfSecondFrames())) {
        lastNetFrames = *next;
        const Timecode label = labelOf(*next);
        if (settings.artnetEnabled)
            sendArtNet(label);
        if (settings.sacnEnabled)
            sendSACN(label);
    }
    if (settings.mtcEnabled && lastNetFrames >= 0) {
        if (mtcPiece == 0) {
            const auto latched = NetworkTimecodeLabel::fromTimecode(labelOf(lastNetFrames));
            mtcLatched = latched.has_value();
            if (latched)
                mtcLatch = *latched;
        }
        sendQuarterFrame();
        mtcPiece = (mtcPiece + 1) % 8;
    }
}

void TimecodeOutputManager::Output::send(const QByteArray& packet, const QString& address, quint16 port)
{
    // An address that is not plain dotted IPv4 was reported as invalid: it
    // gets nothing, even if it would parse leniently. A lost timecode frame
    // is replaced by the next, so a failed send is said once a start, not
    // for every frame.
    if (!UdpSender::isIPv4Address(address))
        return;
    const auto sent = socket->sendTo(packet, address, port);
    if (!sent && !sendFailureSaid && sayProblem) {
        sendFailureSaid = true;
        sayProblem(QStringLiteral("timecode could not be sent to ") + address + QLatin1Char(':')
                   + QString::number(port) + QStringLiteral(": ") + sent.error().message
                   + QStringLiteral(" (said once until the output starts again)"));
    }
}

void TimecodeOutputManager::Output::sendArtNet(const Timecode& label)
{
    const auto packet = ArtNetTimeCode::build(label, settings.artnetStreamID, outputClock.rateCode);
    if (!packet)
        return;
    const bool toUnicast = settings.unicastMode && !settings.unicastIP.isEmpty();
    send(*packet, toUnicast ? settings.unicastIP : artnetBroadcast, artnetPort);
    // A broadcast from a socket bound to one interface may leave by another
    // route; a copy to the interface itself reaches listeners on that machine.
    if (!settings.unicastMode && !settings.boundNIC.isEmpty())
        send(*packet, settings.boundNIC, artnetPort);
}

void TimecodeOutputManager::Output::sendSACN(const Timecode& label)
{
    const auto packet = SACNTimecode::makePacket(label.hours, label.minutes, label.seconds, label.frames,
                                                 settings.sacnUniverse, cid, sacnSeq);
    if (!packet)
        return;
    sacnSeq = static_cast<std::uint8_t>(sacnSeq + 1);
    const bool toUnicast = settings.unicastMode && !settings.unicastIP.isEmpty();
    send(*packet, toUnicast ? settings.unicastIP : SACNTimecode::multicastGroup(settings.sacnUniverse), sacnPort);
}

void TimecodeOutputManager::Output::sendQuarterFrame()
{
    if (!midi || !mtcLatched)
        return;
    if (const auto message = MTCMessages::quarterFrame(mtcPiece, mtcLatch, outputClock.rateCode))
        midi->send(*message);
}

void TimecodeOutputManager::Output::sendFullFrame(const Timecode& label, std::uint8_t rateCode)
{
    if (!midi)
        return;
    const auto fields = NetworkTimecodeLabel::fromTimecode(label);
    if (!fields)
        return;
    if (const auto message = MTCMessages::fullFrame(*fields, rateCode))
        midi->send(*message);
}

void TimecodeOutputManager::Output::sendScrubFrame(const Timecode& label, std::uint8_t rateCode)
{
    // The running output owns the wire; a repetition that finds it on yields.
    if (running)
        return;
    outputClock.rateCode = rateCode;
    if (settings.artnetEnabled)
        sendArtNet(label);
    if (settings.sacnEnabled)
        sendSACN(label);
    if (settings.mtcEnabled)
        sendFullFrame(label, rateCode);
}

// Delayed work timed by another scheduler's clock (a test's ManualScheduler)
// and run on the output queue: the scheduler's thread hands each due item to
// the queue and waits for it, so a test's clock step covers the work it made due.
class TimecodeOutputManager::QueueTimedBy final : public Scheduler {
public:
    QueueTimedBy(Scheduler& deadlines, const std::shared_ptr<SerialQueue>& queue) : m_deadlines(deadlines), m_queue(queue) {}

    const Clock& clock() const override { return m_deadlines.clock(); }

    DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) override
    {
        return m_deadlines.scheduleAt(deadline, [queue = m_queue, work = std::move(work)] {
            if (const auto strong = queue.lock())
                strong->sync(work);
        });
    }

private:
    Scheduler& m_deadlines;
    std::weak_ptr<SerialQueue> m_queue;
};

// ---------------------------------------------------------------------------

TimecodeOutputManager::TimecodeOutputManager(QObject* parent) : TimecodeOutputManager(Options{}, parent) {}

TimecodeOutputManager::TimecodeOutputManager(Options options, QObject* parent)
    : QObject(parent),
      m_defaults(options.defaults ? *options.defaults : UserDefaults::standard()),
      m_queue(options.outputQueue ? std::move(options.outputQueue)
                                  : std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.tc-out"))),
      m_queueTimedByTicks(options.tickScheduler ? std::make_unique<QueueTimedBy>(*options.tickScheduler, m_queue) : nullptr),
      m_tickScheduler(m_queueTimedByTicks ? static_cast<Scheduler&>(*m_queueTimedByTicks) : static_cast<Scheduler&>(*m_queue)),
      m_mainScheduler(options.mainScheduler ? *options.mainScheduler : mainThreadScheduler()),
      m_log(std::move(options.log)),
      m_telemetry(std::move(options.telemetry)),
      m_audit(options.audit),
      m_output(std::make_shared<Output>())
{
    if (!m_log) {
        m_log = [](const QString& level, const QString& category, const QString& message) {
            AppLogManager::shared().log(level, category, message);
        };
    }
    if (!m_telemetry) {
        m_telemetry = [](const QString& kind, const QString& category, const QString& message) {
            CorvalletKit::TelemetrySink::shared().record(kind, category, message);
        };
    }
    if (!options.makeMidiOutput) {
        options.makeMidiOutput = [] {
            return std::make_unique<MidiOutput>(MidiOutput::timecodeClientName(), MidiOutput::timecodePortName());
        };
    }
    // The sACN component identifier: new at every launch, fixed while it runs.
    for (std::size_t i = 0; i < m_cid.size(); i += 4) {
        const quint32 word = QRandomGenerator::system()->generate();
        for (std::size_t b = 0; b < 4; ++b)
            m_cid[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    // Filled in before the queue first sees it.
    m_output->clock = &m_tickScheduler.clock();
    m_output->cid = m_cid;
    m_output->artnetPort = options.artnetPort;
    m_output->sacnPort = options.sacnPort;
    m_output->makeMidiOutput = std::move(options.makeMidiOutput);
    m_clock.anchor(0, false, 25.0, m_tickScheduler.clock().now());
    m_output->outputClock = m_clock;
    m_timer = std::make_unique<Timer>(m_tickScheduler, /*strict=*/true);
    post([queue = m_queue.get()](Output& output) {
        output.socket = std::make_unique<UdpSender>(*queue, UdpSender::Opening::explicitly);
    });
    readSettings();
}

TimecodeOutputManager::~TimecodeOutputManager()
{
    if (m_trailingScrub.isValid())
        m_trailingScrub.cancel();
    m_timer.reset();
    // The socket and the MIDI source are the queue's: released there, after
    // every send already queued and behind an opening of the MIDI source,
    // which may wait on a stalled JACK server for as long as it stays so:
    // nothing here waits for the queue. The release takes the manager's hold
    // on the queue with it, so an own queue ends by itself after that work.
    m_queueTimedByTicks.reset();
    SerialQueue& queue = *m_queue;
    queue.async([output = std::move(m_output), own = std::move(m_queue)]() mutable {
        output->running = false;
        output->socket.reset();
        output->midi.reset();
        output.reset();
        own.reset();
    });
}

void TimecodeOutputManager::post(std::function<void(Output&)> work)
{
    m_queue->async([output = m_output, work = std::move(work)] { work(*output); });
}

void TimecodeOutputManager::backOnMain(const QPointer<TimecodeOutputManager>& self,
                                       std::function<void(TimecodeOutputManager&)> work)
{
    // Made on the queue; the guard is only read on the main thread, where
    // the manager is destroyed.
    runOnMain([self, work = std::move(work)] {
        if (self)
            work(*self);
    });
}

// ---- settings ----------------------------------------------------------------

void TimecodeOutputManager::readSettings()
{
    m_artnetEnabled = m_defaults.boolValue(TimecodeSettingsKeys::tcOutArtnetEnabled).value_or(false);
    m_sacnEnabled = m_defaults.boolValue(TimecodeSettingsKeys::tcOutSacnEnabled).value_or(false);
    m_mtcEnabled = m_defaults.boolValue(TimecodeSettingsKeys::tcOutMtcEnabled).value_or(false);
    m_destinationMode = m_defaults.stringValue(TimecodeSettingsKeys::tcOutDestMode).value_or(QString()) == QLatin1String("unicast")
                            ? DestinationMode::unicast
                            : DestinationMode::broadcast;
    m_unicastIP = m_defaults.stringValue(TimecodeSettingsKeys::tcOutUnicastIP).value_or(QString());
    const auto universe = m_defaults.integerValue(TimecodeSettingsKeys::tcOutSacnUniverse);
    m_sacnUniverse = universe && *universe >= 1 && *universe <= 63999 ? static_cast<int>(*universe) : 1;
    const auto stream = m_defaults.integerValue(TimecodeSettingsKeys::tcOutArtnetStreamID);
    m_artnetStreamID = stream && *stream >= 0 && *stream <= 16 ? static_cast<int>(*stream) : 0;
    m_networkInterfaceIP = m_defaults.stringValue(TimecodeSettingsKeys::tcOutNic).value_or(QString());
    m_sendOnScrub = m_defaults.boolValue(TimecodeSettingsKeys::tcOutSendOnScrub).value_or(false);
    const auto frames = m_defaults.integerValue(TimecodeSettingsKeys::tcOutScrubFrames);
    m_scrubFrameCount = !frames || *frames == 0 ? 3 : static_cast<int>(std::clamp<qint64>(*frames, 1, 30));
}

void TimecodeOutputManager::storeSetting(const QString& key, const QVariant& value)
{
    m_defaults.set(key, value);
}

void TimecodeOutputManager::restartIfRunning()
{
    if (!m_running)
        return;
    stop();
    start();
}

QString TimecodeOutputManager::destinationModeRawValue(DestinationMode mode)
{
    return mode == DestinationMode::unicast ? QStringLiteral("unicast") : QStringLiteral("broadcast");
}

void TimecodeOutputManager::setArtnetEnabled(bool on)
{
    const bool changed = on != m_artnetEnabled;
    m_artnetEnabled = on;
    storeSetting(TimecodeSettingsKeys::tcOutArtnetEnabled, on);
    if (changed)
        emit artnetEnabledChanged(on);
    restartIfRunning();
}

void TimecodeOutputManager::setSacnEnabled(bool on)
{
    const bool changed = on != m_sacnEnabled;
    m_sacnEnabled = on;
    storeSetting(TimecodeSettingsKeys::tcOutSacnEnabled, on);
    if (changed)
        emit sacnEnabledChanged(on);
    restartIfRunning();
}

void TimecodeOutputManager::setMtcEnabled(bool on)
{
    const bool changed = on != m_mtcEnabled;
    m_mtcEnabled = on;
    storeSetting(TimecodeSettingsKeys::tcOutMtcEnabled, on);
    if (changed)
        emit mtcEnabledChanged(on);
    restartIfRunning();
}

void TimecodeOutputManager::setDestinationMode(DestinationMode mode)
{
    const bool changed = mode != m_destinationMode;
    m_destinationMode = mode;
    storeSetting(TimecodeSettingsKeys::tcOutDestMode, destinationModeRawValue(mode));
    if (changed)
        emit destinationModeChanged(mode);
    restartIfRunning();
}

void TimecodeOutputManager::setUnicastIP(const QString& address)
{
    const bool changed = address != m_unicastIP;
    m_unicastIP = address;
    storeSetting(TimecodeSettingsKeys::tcOutUnicastIP, address);
    if (changed)
        emit unicastIPChanged(address);
    restartIfRunning();
}

void TimecodeOutputManager::setSacnUniverse(int universe)
{
    const int clamped = std::clamp(universe, 1, 63999);
    const bool changed = clamped != m_sacnUniverse;
    m_sacnUniverse = clamped;
    storeSetting(TimecodeSettingsKeys::tcOutSacnUniverse, clamped);
    if (changed)
        emit sacnUniverseChanged(clamped);
    restartIfRunning();
}

void TimecodeOutputManager::setArtnetStreamID(int streamID)
{
    const int clamped = std::clamp(streamID, 0, 16);
    const bool changed = clamped != m_artnetStreamID;
    m_artnetStreamID = clamped;
    storeSetting(TimecodeSettingsKeys::tcOutArtnetStreamID, clamped);
    if (changed)
        emit artnetStreamIDChanged(clamped);
    restartIfRunning();
}

void TimecodeOutputManager::setNetworkInterfaceIP(const QString& address)
{
    const bool changed = address != m_networkInterfaceIP;
    m_networkInterfaceIP = address;
    storeSetting(TimecodeSettingsKeys::tcOutNic, address);
    if (changed)
        emit networkInterfaceIPChanged(address);
    // An open socket is never bound again: a new interface needs a new socket.
    closeSocket();
    restartIfRunning();
}

void TimecodeOutputManager::setSendOnScrub(bool on)
{
    const bool changed = on != m_sendOnScrub;
    m_sendOnScrub = on;
    storeSetting(TimecodeSettingsKeys::tcOutSendOnScrub, on);
    if (changed)
        emit sendOnScrubChanged(on);
}

void TimecodeOutputManager::setScrubFrameCount(int count)
{
    const int clamped = std::clamp(count, 1, 30);
    const bool changed = clamped != m_scrubFrameCount;
    m_scrubFrameCount = clamped;
    storeSetting(TimecodeSettingsKeys::tcOutScrubFrames, clamped);
    if (changed)
        emit scrubFrameCountChanged(clamped);
}

// ---- shared rules ---------------------------------------------------------

bool TimecodeOutputManager::isSupportedRate(bool dropFrame, double fps)
{
    if (dropFrame)
        return std::fabs(fps - 29.97) < 0.1;
    double n = std::isfinite(fps) ? std::clamp(fps, 1.0, 240.0) : 25.0;
    n = std::round(n);
    if (n != 24 && n != 25 && n != 30)
        return false;
    return std::isfinite(fps) && std::fabs(fps - std::round(fps)) < 0.01;
}

std::uint8_t TimecodeOutputManager::rateCodeFor(bool dropFrame, double fps)
{
    return timecodeRateCodeFor(dropFrame, fps);
}

QString TimecodeOutputManager::unsupportedRateMessage(double fps)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, fps, std::chars_format::general, 3);
    const QString rate = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    return rate + QStringLiteral(" fps has no network-timecode rate, output paused (24/25/29.97/30 only).");
}

QString TimecodeOutputManager::rateText(double fps)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, fps);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    if (std::isfinite(fps) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// ---- published state --------------------------------------------------------

void TimecodeOutputManager::setStatusMessage(const QString& message)
{
    ++m_statusSerial;
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    emit statusMessageChanged(message);
}

void TimecodeOutputManager::publishEmittingLater()
{
    // Published once the queue has taken every change made so far, so the
    // flag says the output really sends. The hop publishes what the main
    // thread decided when it runs, so a stop followed at once by a start (a
    // setting change) never flickers the flag, and with it the network
    // input's listeners.
    post([self = QPointer<TimecodeOutputManager>(this)](Output&) {
        backOnMain(self, [](TimecodeOutputManager& manager) {
            if (manager.m_isEmitting == manager.m_running)
                return;
            manager.m_isEmitting = manager.m_running;
            emit manager.isEmittingChanged(manager.m_isEmitting);
        });
    });
}

void TimecodeOutputManager::log(const QString& level, const QString& message)
{
    m_log(level, kOutputCategory, message);
}

// ---- the running output ---------------------------------------------------

void TimecodeOutputManager::anchor(std::int64_t frames, bool dropFrame, double fps)
{
    // Anchored here on the clock the ticks read, so both sides hold the same
    // clock and the main thread measures drift without asking the queue.
    m_clock.anchor(frames, dropFrame, fps, m_tickScheduler.clock().now());
    post([clock = m_clock](Output& output) { output.outputClock = clock; });
}

void TimecodeOutputManager::sendFullFrame()
{
    if (!m_mtcEnabled)
        return;
    post([](Output& output) {
        const auto frames = output.outputClock.currentFrames(output.running, output.clock->now());
        output.sendFullFrame(output.labelOf(frames), output.outputClock.rateCode);
    });
}

void TimecodeOutputManager::setOutputRunning(bool running)
{
    m_running = running;
    post([running](Output& output) {
        output.running = running;
        if (running) {
            output.lastNetFrames = -1;
            output.mtcPiece = 0;
        }
    });
}

void TimecodeOutputManager::feed(const QString& text, bool dropFrame, double fps)
{
    if (!m_playbackActive || !anyProtocolEnabled())
        return;
    const auto label = Timecode::parse(text, dropFrame, fps);
    if (!label) {
        ++m_blankFrames;
        if (m_running && m_blankFrames >= 2) {
            log(QStringLiteral("INFO"), QStringLiteral("playhead left recorded timecode, output stopped"));
            stop();
        }
        return;
    }
    m_blankFrames = 0;
    const std::int64_t frames = label->totalFrames();

    if (!m_running) {
        anchor(frames, dropFrame, fps);
        if (m_refusedRate != std::make_pair(fps, dropFrame))
            log(QStringLiteral("INFO"), QStringLiteral("feed → start at ") + text + QStringLiteral(" fps=") + rateText(fps));
        start();
        return;
    }

    if (fps == m_clock.fps && dropFrame == m_clock.dropFrame) {
        const std::int64_t current = m_clock.currentFrames(true, m_tickScheduler.clock().now());
        const std::int64_t distance = std::llabs(frames - current);
        if (distance < 3)
            return;  // within the clock's own jitter: let it run free
        anchor(frames, dropFrame, fps);
        if (distance > static_cast<std::int64_t>(std::round(fps)) / 2)
            sendFullFrame();
        return;
    }

    // The recording's rate changed under a running output: the tick period,
    // the rate check and the frame numbering all depend on it, so the output
    // is restarted on the new rate (without toggling the published state).
    anchor(frames, dropFrame, fps);
    m_timer->cancel();
    setOutputRunning(false);
    start();
    publishEmittingLater();
}

void TimecodeOutputManager::start()
{
    if (!anyProtocolEnabled()) {
        log(QStringLiteral("INFO"), QStringLiteral("start: nothing enabled"));
        stop();
        return;
    }
    const double fps = m_clock.fps;
    const bool dropFrame = m_clock.dropFrame;
    if (!isSupportedRate(dropFrame, fps)) {
        setStatusMessage(unsupportedRateMessage(fps));
        if (m_refusedRate != std::make_pair(fps, dropFrame)) {
            log(QStringLiteral("INFO"),
                QStringLiteral("start: unsupported rate ") + rateText(fps) + QStringLiteral(" df=") + boolText(dropFrame));
        }
        m_refusedRate = std::make_pair(fps, dropFrame);
        stop();
        return;
    }
    m_refusedRate.reset();
    log(QStringLiteral("INFO"), QStringLiteral("start EMITTING fps=") + rateText(fps) + QStringLiteral(" code=") +
                                    QString::number(m_clock.rateCode) + QStringLiteral(" artnet=") +
                                    boolText(m_artnetEnabled) + QStringLiteral(" sacn=") + boolText(m_sacnEnabled) +
                                    QStringLiteral(" mtc=") + boolText(m_mtcEnabled));
    applySettingsAndOpenSocket(/*starting=*/true);
    if (m_mtcEnabled)
        ensureMIDISource();

    setOutputRunning(true);
    sendFullFrame();

    std::weak_ptr<Output> weak = m_output;
    m_timer->scheduleRepeating(std::chrono::nanoseconds(0), TimecodeOutputClock::tickPeriod(fps), [weak] {
        if (const auto output = weak.lock())
            output->tick();
    });
    publishEmittingLater();
}

void TimecodeOutputManager::stop()
{
    m_blankFrames = 0;
    if (!m_running)
        return;
    m_timer->cancel();
    setOutputRunning(false);
    publishEmittingLater();
}

void TimecodeOutputManager::hold(const QString& reason)
{
    if (!m_playbackActive || !anyProtocolEnabled())
        return;
    if (reason != m_statusMessage) {
        setStatusMessage(reason);
        log(QStringLiteral("WARN"), reason);
        m_telemetry(QStringLiteral("warning"), kOutputCategory, reason);
        AppNotifications::shared().postTimecodeOutputHeld(reason);
    }
    stop();
}

void TimecodeOutputManager::closeSocket()
{
    ++m_socketGeneration;
    m_socketProblem.clear();
    post([](Output& output) { output.socket->close(); });
}

void TimecodeOutputManager::applySettingsAndOpenSocket(bool starting)
{
    // A bind that failed leaves the socket open, unbound: its problem stays
    // on show at every start until the socket is closed. One status per
    // start, so a restart never blinks a standing problem away.
    const bool unicastMode = m_destinationMode == DestinationMode::unicast;
    QString status = m_socketProblem;
    if (status.isEmpty() && unicastMode && !m_unicastIP.isEmpty() && !UdpSender::isIPv4Address(m_unicastIP))
        status = QStringLiteral("“") + m_unicastIP + QStringLiteral("” isn't a valid IPv4 address, nothing will be sent.");
    if (starting || !status.isEmpty())
        setStatusMessage(status);

    SendSettings settings;
    settings.artnetEnabled = m_artnetEnabled;
    settings.sacnEnabled = m_sacnEnabled;
    settings.mtcEnabled = m_mtcEnabled;
    settings.artnetStreamID = static_cast<std::uint8_t>(std::clamp(m_artnetStreamID, 0, 16));
    settings.unicastMode = unicastMode;
    settings.unicastIP = m_unicastIP;
    settings.sacnUniverse = static_cast<std::uint16_t>(std::clamp(m_sacnUniverse, 1, 63999));
    settings.boundNIC = UdpSender::isIPv4Address(m_networkInterfaceIP) ? m_networkInterfaceIP : QString();
    post([settings, self = QPointer<TimecodeOutputManager>(this), socketGeneration = m_socketGeneration,
          statusSerial = m_statusSerial](Output& output) {
        output.settings = settings;
        output.artnetBroadcast = artnetBroadcastAddress(settings.boundNIC, upIPv4Interfaces());
        output.sendFailureSaid = false;
        output.sayProblem = [self](const QString& problem) {
            backOnMain(self, [problem](TimecodeOutputManager& manager) { manager.log(QStringLiteral("WARN"), problem); });
        };
        if (output.socket->isOpen())
            return;
        // Broadcast allowed, multicast looped back (a listener on this
        // machine hears it) and sent out through the chosen interface.
        UdpSender::Setup setup;
        setup.localAddress = settings.boundNIC;
        setup.multicastInterface = settings.boundNIC;
        setup.nonBlocking = true;
        // Never taken for another's timecode by this application's input.
        setup.ownOutput = true;
        const auto opened = output.socket->open(setup);
        const QString problem = opened ? QString() : opened.error().message;
        backOnMain(self, [problem, socketGeneration, statusSerial](TimecodeOutputManager& manager) {
            manager.socketOpened(problem, socketGeneration, statusSerial);
        });
    });
}

void TimecodeOutputManager::socketOpened(const QString& problem, quint64 socketGeneration, quint64 statusSerial)
{
    if (socketGeneration != m_socketGeneration)
        return;  // that socket has been closed since
    m_socketProblem = problem;
    // Shown unless a later status replaced the one this open belongs to.
    if (!problem.isEmpty() && statusSerial == m_statusSerial)
        setStatusMessage(problem);
}

void TimecodeOutputManager::ensureMIDISource()
{
    post([self = QPointer<TimecodeOutputManager>(this)](Output& output) {
        if (output.midi)
            return;
        const auto now = output.clock->now();
        if (output.midiTriedAt && now - *output.midiTriedAt < kMidiRetryInterval)
            return;
        const bool firstTry = !output.midiTriedAt;
        output.midiTriedAt = now;
        auto midi = output.makeMidiOutput();
        QString problem;
        if (midi && midi->isAvailable())
            output.midi = std::move(midi);
        else if (firstTry)
            problem = midi ? midi->problem() : QStringLiteral("no MIDI system");
        const bool available = output.midi != nullptr;
        backOnMain(self, [problem, available](TimecodeOutputManager& manager) {
            manager.m_hasMidiSource = available;
            if (!problem.isEmpty())
                manager.log(QStringLiteral("INFO"), QStringLiteral("MTC output unavailable: ") + problem);
        });
    });
}

// ---- scrub bursts -----------------------------------------------------------

void TimecodeOutputManager::scrub(bool final, double time)
{
    if (m_trailingScrub.isValid()) {
        m_trailingScrub.cancel();
        m_trailingScrub = DelayedWork();
    }
    if (!m_sendOnScrub || !m_scrubSnapshot)
        return;
    const auto snapshot = m_scrubSnapshot(time);
    if (!snapshot)
        return;
    const double now = m_mainScheduler.clock().nowSeconds();
    const auto label = Timecode::parse(snapshot->timecode, snapshot->dropFrame, snapshot->fps);

    if (snapshot->gateReason || !anyProtocolEnabled() || snapshot->playing || m_running) {
        if (final && snapshot->gateReason && anyProtocolEnabled()) {
            OutputAuditLog& audit = m_audit ? *m_audit : OutputAuditLog::shared();
            audit.recordBlocked(QStringLiteral("Timecode out (scrub)"), *snapshot->gateReason);
        }
        return;
    }
    if (snapshot->held || !label)
        return;
    if (!final && m_lastScrubBurst) {
        const double wait = *m_lastScrubBurst + 0.1 - now;
        if (wait > 0) {
            const auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(wait * 1e9)));
            m_trailingScrub = m_mainScheduler.schedule(
                delay, bindWeak(this, [time](TimecodeOutputManager& self) { self.scrub(false, time); }));
            return;
        }
    }
    m_lastScrubBurst = now;
    sendScrubBurst(snapshot->timecode, snapshot->dropFrame, snapshot->fps);
}

void TimecodeOutputManager::sendScrubBurst(const QString& text, bool dropFrame, double fps)
{
    if (!isSupportedRate(dropFrame, fps))
        return;
    const auto label = Timecode::parse(text, dropFrame, fps);
    if (!label)
        return;
    applySettingsAndOpenSocket(/*starting=*/false);
    if (m_mtcEnabled)
        ensureMIDISource();
    const std::uint8_t code = rateCodeFor(dropFrame, fps);
    std::weak_ptr<Output> weak = m_output;
    for (int i = 0; i < m_scrubFrameCount; ++i) {
        const auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(i * 1e9 / fps));
        m_tickScheduler.schedule(delay, [weak, label = *label, code] {
            if (const auto output = weak.lock())
                output->sendScrubFrame(label, code);
        });
    }
}

}  // namespace corvallet
