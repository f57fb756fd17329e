#pragma once

#include "audio/OutputBus.h"
#include "audio/OutputBusEngine.h"
#include "audio/OutputBusMix.h"
#include "audio/ScrubOutputEngines.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace corvallet {

class AudioSystem;
class Scheduler;

// Plays a recording under review on the project's output buses: one output
// engine per bus (a stream on the bus's device), fed chunk by chunk with the
// source rows mixed by a route matrix (on/off) and a send matrix (gain, pan),
// placed on the bus's channel or channel pair, delayed by the bus's delay,
// with a level per bus after every chunk. A bus whose device is not
// connected stays silent: it never falls back to the default output. Engines
// that fail to start are retried three times (250 ms, 750 ms, 1.5 s).
// Also runs the scrub-back engines (ScrubOutputEngines) beside them.
//
// Threads: configure on the main thread (one build pass per 100 ms; requests
// in between collapse into the newest). Engines are built, retried and
// stopped on the serial queue "com.corvallet.audio.router". scheduleChunk on
// the playback feeder's thread: the lock is held only to take a snapshot,
// never while mixing; the device threads only pop lock-free queues. The other
// calls from any thread. Every configure pass and stop bumps a generation;
// work of an older one throws its engines away instead of storing them.
class AudioOutputRouter {
public:
    using BusEngine = OutputBusEngine;
    using Send = OutputSend;
    using RouteMatrix = OutputRouteMatrix;
    using SendMatrix = OutputSendMatrix;
    using Rows = std::vector<std::vector<float>>;
    // One level (0...1) per bus column.
    using BusLevelsHandler = std::function<void(const std::vector<float>& levels)>;

    static constexpr int reconfigureCooldownMS = 100;
    // Delays before retries 1, 2 and 3.
    static constexpr std::chrono::milliseconds kRetryDelays[] = {std::chrono::milliseconds(250),
                                                                 std::chrono::milliseconds(750),
                                                                 std::chrono::milliseconds(1500)};

    struct Options {
        std::shared_ptr<AudioSystem> audioSystem;
        // Where the configure cooldown runs; the main thread when null.
        Scheduler* mainScheduler = nullptr;
        // Where retry delays count down before the retry goes to the engine
        // queue; the engine queue itself when null.
        Scheduler* retryScheduler = nullptr;
    };

    explicit AudioOutputRouter(Options options);
    // Stops every engine and waits for the engine queue.
    ~AudioOutputRouter();

    AudioOutputRouter(const AudioOutputRouter&) = delete;
    AudioOutputRouter& operator=(const AudioOutputRouter&) = delete;

    // Main thread. Replaces the whole configuration; the engines appear later.
    void configure(const QList<OutputBus>& buses, const RouteMatrix& routeMatrix, const SendMatrix& sendMatrix);
    // Any thread: drops every bus engine and both matrices; the engines stop
    // on the engine queue.
    void stopAllEngines();

    // Playback feeder thread: one list of samples per source row.
    void scheduleChunk(const Rows& rows);
    // On a seek: drops what every bus has queued and plays the delay lead-in
    // again. False when there is no engine or one does not run (the caller
    // then stops and configures again).
    bool flushForSeek();

    bool hasStoppedEngine() const;
    // "<k> of <n> output engines running".
    QString engineStatusText() const;

    // Written by the audio setup; each takes the lock briefly. The next chunk
    // uses them, no engine is rebuilt.
    void setSendMatrix(const SendMatrix& sendMatrix);
    void setPlaybackMutedRows(const QSet<int>& rows);
    void setPlaybackSoloRows(const QSet<int>& rows);
    void setOnBusLevels(BusLevelsHandler handler);
    bool hasOnBusLevels() const;
    // The cue-point caller's rendered speech, mixed in as the row after the
    // chunk's (at least row 4) from the next chunks.
    void appendCallerSamples(std::span<const float> samples);

    // Snapshots, any thread.
    QList<BusEngine> busEngines() const;
    RouteMatrix routeMatrix() const;
    SendMatrix sendMatrix() const;
    QSet<int> playbackMutedRows() const;
    QSet<int> playbackSoloRows() const;
    std::uint64_t configureGeneration() const;
    std::size_t callerQueueLength() const;
    // Main thread.
    bool isReconfiguring() const;

    // Scrub-back engines (ScrubOutputEngines): the send matrix is shared with
    // playback.
    ScrubStartOutcome startScrubEngines(const QList<OutputBus>& buses, const RouteMatrix& scrubRouteMatrix,
                                       const QSet<QString>& conflictUIDs);
    void scheduleScrubChunk(const Rows& rows);
    void stopScrubEngines();
    QList<BusEngine> scrubBusEngines() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
