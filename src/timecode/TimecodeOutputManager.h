#pragma once

#include "foundation/Clock.h"
#include "timecode/ScrubSnapshot.h"
#include "model/Timecode.h"
#include "timecode/TimecodeOutputClock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class MidiMessageSink;
class OutputAuditLog;
class Scheduler;
class SerialQueue;
class Timer;
class UserDefaults;

// Sends the timecode of the recording under review to the rig as Art-Net
// TimeCode, sACN timecode (START code 0xD5) and MIDI Time Code on the virtual
// source "Corvallet Timecode". While the recording plays, an output clock of
// its own, anchored to the player's position, ticks four times a frame on the
// queue "com.corvallet.tc-out" (a strict fixed-rate Timer); while the playhead
// is dragged or a stopped player seeks, short bursts of the new position go
// out instead. Only the playback position is ever sent, at 24, 25, 29.97
// drop-frame or 30 fps.
//
// Main thread: settings, feed, hold, scrub, start, stop and the published
// state. The main thread decides everything from state of its own (whether
// the output runs, the clock's anchor, the last socket problem) and posts
// copies to the output queue, which owns the ticks, the socket, the MIDI
// source and every send; it never waits for the queue (only the destructor
// lets an own queue drain). What only the queue can find out (a socket that
// would not bind, a missing MIDI system, that the output now emits) comes
// back with runOnMain, in the order it happened.
class TimecodeOutputManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool artnetEnabled READ artnetEnabled WRITE setArtnetEnabled NOTIFY artnetEnabledChanged)
    Q_PROPERTY(bool sacnEnabled READ sacnEnabled WRITE setSacnEnabled NOTIFY sacnEnabledChanged)
    Q_PROPERTY(bool mtcEnabled READ mtcEnabled WRITE setMtcEnabled NOTIFY mtcEnabledChanged)
    Q_PROPERTY(DestinationMode destinationMode READ destinationMode WRITE setDestinationMode NOTIFY destinationModeChanged)
    Q_PROPERTY(QString unicastIP READ unicastIP WRITE setUnicastIP NOTIFY unicastIPChanged)
    Q_PROPERTY(int sacnUniverse READ sacnUniverse WRITE setSacnUniverse NOTIFY sacnUniverseChanged)
    Q_PROPERTY(int artnetStreamID READ artnetStreamID WRITE setArtnetStreamID NOTIFY artnetStreamIDChanged)
    Q_PROPERTY(QString networkInterfaceIP READ networkInterfaceIP WRITE setNetworkInterfaceIP NOTIFY networkInterfaceIPChanged)
    Q_PROPERTY(bool sendOnScrub READ sendOnScrub WRITE setSendOnScrub NOTIFY sendOnScrubChanged)
    Q_PROPERTY(int scrubFrameCount READ scrubFrameCount WRITE setScrubFrameCount NOTIFY scrubFrameCountChanged)
    Q_PROPERTY(bool isEmitting READ isEmitting NOTIFY isEmittingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    enum class DestinationMode { broadcast, unicast };
    Q_ENUM(DestinationMode)

    using LogHandler = std::function<void(const QString& level, const QString& category, const QString& message)>;
    using TelemetryHandler = std::function<void(const QString& kind, const QString& category, const QString& message)>;
    using ScrubProvider = std::function<std::optional<ScrubSnapshot>(double time)>;
    using MidiOutputFactory = std::function<std::unique_ptr<MidiMessageSink>()>;

    struct Options {
        // none: UserDefaults::standard().
        UserDefaults* defaults = nullptr;
        // Where ticks, sockets and sends run; none: a queue of the manager's
        // own labelled "com.corvallet.tc-out".
        std::shared_ptr<SerialQueue> outputQueue;
        // Whose clock times the ticks and the scrub repetitions; none: the
        // output queue's own timers. A test passes a ManualScheduler: each
        // tick still runs on the output queue, when the test's clock reaches
        // its deadline (the advancing thread waits for it).
        Scheduler* tickScheduler = nullptr;
        // Where delayed scrubs wait and whose clock limits their rate; none:
        // the Qt main loop.
        Scheduler* mainScheduler = nullptr;
        // none: AppLogManager::shared(), TelemetrySink::shared(), OutputAuditLog::shared().
        LogHandler log;
        TelemetryHandler telemetry;
        OutputAuditLog* audit = nullptr;
        // none: the virtual source "Corvallet Timecode" on the system's MIDI.
        MidiOutputFactory makeMidiOutput;
        // Destination ports; tests use ports of their own.
        quint16 artnetPort = 6454;
        quint16 sacnPort = 5568;
    };

    static constexpr quint16 kArtNetPort = 6454;
    static constexpr quint16 kSACNPort = 5568;

    explicit TimecodeOutputManager(QObject* parent = nullptr);
    explicit TimecodeOutputManager(Options options, QObject* parent = nullptr);
    ~TimecodeOutputManager() override;

    // ---- settings (stored under corvallet.tc.out.*) ----
    bool artnetEnabled() const { return m_artnetEnabled; }
    bool sacnEnabled() const { return m_sacnEnabled; }
    bool mtcEnabled() const { return m_mtcEnabled; }
    DestinationMode destinationMode() const { return m_destinationMode; }
    QString unicastIP() const { return m_unicastIP; }
    int sacnUniverse() const { return m_sacnUniverse; }
    int artnetStreamID() const { return m_artnetStreamID; }
    QString networkInterfaceIP() const { return m_networkInterfaceIP; }
    bool sendOnScrub() const { return m_sendOnScrub; }
    int scrubFrameCount() const { return m_scrubFrameCount; }

    void setArtnetEnabled(bool on);
    void setSacnEnabled(bool on);
    void setMtcEnabled(bool on);
    void setDestinationMode(DestinationMode mode);
    void setUnicastIP(const QString& address);
    void setSacnUniverse(int universe);
    void setArtnetStreamID(int streamID);
    void setNetworkInterfaceIP(const QString& address);
    void setSendOnScrub(bool on);
    void setScrubFrameCount(int count);

    static QString destinationModeRawValue(DestinationMode mode);

    // ---- published state ----
    bool isEmitting() const { return m_isEmitting; }
    QString statusMessage() const { return m_statusMessage; }
    // Whether the output runs, as the main thread last decided (the queue
    // follows in order).
    bool isRunning() const { return m_running; }

    // Set by the application wiring: true only while a recording plays in
    // playback mode and no time-shift scrub runs.
    void setPlaybackActive(bool active) { m_playbackActive = active; }
    bool playbackActive() const { return m_playbackActive; }

    // ---- the output ----
    // One published playback position (main thread).
    void feed(const QString& text, bool dropFrame, double fps);
    void followPlaybackTimecode(const QString& text, bool dropFrame, double fps) { feed(text, dropFrame, fps); }
    // Stops the output because the timecode at the playhead is not trustworthy.
    void hold(const QString& reason);
    void holdOutput(const QString& reason) { hold(reason); }
    void stop();
    // Closes the UDP socket, after every send asked for before this call;
    // nothing goes out until the next start or scrub burst opens it again.
    void closeSocket();

    // ---- scrub bursts ----
    void setScrubSnapshotProvider(ScrubProvider provider) { m_scrubSnapshot = std::move(provider); }
    // A drag position (final false) or a committed seek (final true).
    void scrub(bool final, double time);
    void scrubTo(bool final, double time) { scrub(final, time); }

    // ---- shared rules ----
    static bool isSupportedRate(bool dropFrame, double fps);
    static std::uint8_t rateCodeFor(bool dropFrame, double fps);
    // The "%.3g fps has no network-timecode rate, …" status text.
    static QString unsupportedRateMessage(double fps);
    // The shortest decimal form with at least one decimal: 25.0, 29.97.
    static QString rateText(double fps);

    // The component identifier of the sACN packets, drawn once per launch.
    std::array<std::uint8_t, 16> cid() const { return m_cid; }
    // Whether the MIDI source exists (created on the output queue at the
    // first MTC need, reported back to the main thread).
    bool hasMidiSource() const { return m_hasMidiSource; }

signals:
    void artnetEnabledChanged(bool on);
    void sacnEnabledChanged(bool on);
    void mtcEnabledChanged(bool on);
    void destinationModeChanged(corvallet::TimecodeOutputManager::DestinationMode mode);
    void unicastIPChanged(const QString& address);
    void sacnUniverseChanged(int universe);
    void artnetStreamIDChanged(int streamID);
    void networkInterfaceIPChanged(const QString& address);
    void sendOnScrubChanged(bool on);
    void scrubFrameCountChanged(int count);
    void isEmittingChanged(bool emitting);
    void statusMessageChanged(const QString& message);

private:
    struct Output;
    class QueueTimedBy;

    void readSettings();
    void storeSetting(const QString& key, const QVariant& value);
    void restartIfRunning();
    void setStatusMessage(const QString& message);
    void publishEmittingLater();
    void log(const QString& level, const QString& message);
    bool anyProtocolEnabled() const { return m_artnetEnabled || m_sacnEnabled || m_mtcEnabled; }
    // Queues work for the output state; runs after everything queued before.
    void post(std::function<void(Output&)> work);
    // Runs on the main thread later, in the order queued, while the manager lives.
    static void backOnMain(const QPointer<TimecodeOutputManager>& self, std::function<void(TimecodeOutputManager&)> work);

    void start();
    void setOutputRunning(bool running);
    void applySettingsAndOpenSocket(bool starting);
    void ensureMIDISource();
    void anchor(std::int64_t frames, bool dropFrame, double fps);
    void sendFullFrame();
    void sendScrubBurst(const QString& text, bool dropFrame, double fps);
    void socketOpened(const QString& problem, quint64 socketGeneration, quint64 statusSerial);

    UserDefaults& m_defaults;
    std::shared_ptr<SerialQueue> m_queue;
    std::unique_ptr<QueueTimedBy> m_queueTimedByTicks;
    Scheduler& m_tickScheduler;
    Scheduler& m_mainScheduler;
    LogHandler m_log;
    TelemetryHandler m_telemetry;
    OutputAuditLog* m_audit = nullptr;

    bool m_artnetEnabled = false;
    bool m_sacnEnabled = false;
    bool m_mtcEnabled = false;
    DestinationMode m_destinationMode = DestinationMode::broadcast;
    QString m_unicastIP;
    int m_sacnUniverse = 1;
    int m_artnetStreamID = 0;
    QString m_networkInterfaceIP;
    bool m_sendOnScrub = false;
    int m_scrubFrameCount = 3;

    bool m_isEmitting = false;
    QString m_statusMessage;
    // Counts status decisions, so a problem the queue reports late never
    // replaces a status the main thread set after it.
    quint64 m_statusSerial = 0;
    bool m_playbackActive = false;
    bool m_running = false;
    bool m_hasMidiSource = false;
    // The clock as last anchored; the queue ticks on a copy of it.
    TimecodeOutputClock m_clock;
    // What went wrong when the open socket was opened; counts closes, so a
    // report about a socket closed since is ignored.
    QString m_socketProblem;
    quint64 m_socketGeneration = 0;
    int m_blankFrames = 0;
    // The rate of the last refused start: while playback stays on such a
    // rate every position tries again, and logs only the first refusal.
    std::optional<std::pair<double, bool>> m_refusedRate;
    std::array<std::uint8_t, 16> m_cid{};

    std::optional<double> m_lastScrubBurst;
    DelayedWork m_trailingScrub;
    ScrubProvider m_scrubSnapshot;

    // Confined to the output queue; shared so that queued work holds it
    // weakly and outlives nothing.
    std::shared_ptr<Output> m_output;
    std::unique_ptr<Timer> m_timer;
};

}  // namespace corvallet
