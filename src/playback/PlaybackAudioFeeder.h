#pragma once

#include "audio/PlaybackAudioSource.h"
#include "foundation/Clock.h"
#include "model/AudioChannelRoute.h"
#include "platform/media/MovieTrack.h"
#include "playback/PlaybackDriftWatch.h"
#include "recording/StreamingLinearResampler.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

class AudioBuffer;
class MovieReader;
class SerialQueue;
class Timer;

// Plays the sound of one take while its picture plays muted: reads every audio
// track of the file through one reader on the queue
// "com.corvallet.playback-audio-feeder", converts each to 48 kHz mono float
// (or keeps every channel when channel routes are set), starts at the exact
// sample of the requested time and hands one chunk of at most 960 frames
// (20 ms) per tick to its owner, one list per logical output (the four
// playback rows by default). It compares the audio handed out with the
// playback clock it is given and restarts the reader when the two drift
// apart (PlaybackDriftWatch).
//
// The owner (the player) creates one per loaded take, sets the callbacks once
// before the first start, and calls start when playback starts and stop on
// pause, seek, load and unload. None of the calls waits for the disk: start
// is queued, and stop waits at most for a chunk being handed over, after
// which no chunk of the old position arrives. Failures only reach
// onDiagnostic; the picture plays on silently.
class PlaybackAudioFeeder : public std::enable_shared_from_this<PlaybackAudioFeeder> {
public:
    using Chunk = PlaybackAudioSource::Chunk;
    // The chunk and the time (seconds in the take) of its first frame.
    using ChunkHandler = std::function<void(const Chunk& chunk, double startSeconds)>;

    static constexpr int kSampleRate = 48000;
    static constexpr int kChunkFrames = 960;
    static constexpr int kDefaultOutputCount = 4;
    static constexpr std::chrono::milliseconds kTickPeriod{20};
    static constexpr std::chrono::milliseconds kResyncRetryDelay{500};
    // Attempts 0 to 3: at most four reader starts per resync.
    static constexpr int kResyncLastAttempt = 3;

    // Lists the file's audio tracks on the feeder's queue in the background.
    static std::shared_ptr<PlaybackAudioFeeder> create(const QString& path);
    ~PlaybackAudioFeeder();

    PlaybackAudioFeeder(const PlaybackAudioFeeder&) = delete;
    PlaybackAudioFeeder& operator=(const PlaybackAudioFeeder&) = delete;

    // Set once, before the first start. All four are called on the feeder's
    // queue and must never wait for the thread that calls start or stop; the
    // providers read the playback clock (position in seconds, rate) without
    // waiting for it either.
    void setOnChunk(ChunkHandler handler);
    void setOnDiagnostic(std::function<void(const QString& text)> handler);
    void setPositionProvider(std::function<double()> provider);
    void setRateProvider(std::function<float()> provider);

    // Stops whatever plays and starts reading at `seconds` (a negative time
    // reads from 0). Queued: returns at once; a later start or stop
    // supersedes a start that has not begun yet.
    void start(double seconds);
    // Stops reading and drops pending audio. When it returns no further chunk
    // is handed out until the next start.
    void stop();

    // Plain mode: the take's audio track at reader position j feeds logical
    // output map[j] (output j without an entry); the outputs are
    // max(outputCount, largest entry + 1). Queued; read on every tick.
    void setLogicalTrackMap(QList<int> map, int outputCount);
    // Routed mode when at least one route is given: each route takes one
    // channel of one track to a row. Whether channels are kept is fixed when
    // the reader starts, so restart after changing routes while playing.
    void setChannelRoutes(std::optional<QList<AudioChannelRoute>> routes);

    const QString& path() const { return m_path; }
    // Reading at the moment (timer and reader present); any thread.
    bool isRunning() const { return m_running.load(); }

private:
    explicit PlaybackAudioFeeder(QString path);

    struct ReaderOutput;

    // Queue only.
    bool startReader(double seconds);
    void stopReader();
    void pumpTick();
    void fillOutputs(bool routed);
    bool hasPendingAudio() const;
    std::uint64_t nextGeneration();
    void appendBuffer(ReaderOutput& output, const AudioBuffer& buffer, bool routed);
    void resync(int attempt, double target, std::uint64_t generation);
    void diagnostic(const QString& text);
    std::optional<double> videoPosition() const;

    const QString m_path;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<MovieReader> m_reader;
    std::vector<ReaderOutput> m_outputs;
    bool m_routedReader = false;

    ChunkHandler m_onChunk;
    std::function<void(const QString&)> m_onDiagnostic;
    std::function<double()> m_positionProvider;
    std::function<float()> m_rateProvider;

    QList<int> m_logicalTrackMap;
    int m_logicalOutputCount = kDefaultOutputCount;
    std::optional<QList<AudioChannelRoute>> m_channelRoutes;
    QList<MovieTrack> m_cachedTracks;
    bool m_loggedFirstChunk = false;

    double m_startSeconds = 0;
    std::int64_t m_framesEmitted = 0;
    std::int64_t m_pumpTicks = 0;
    PlaybackDriftWatch m_drift;
    DelayedWork m_resyncRetry;

    // Every start and stop of the owner takes a new generation; a reader
    // runs for the generation it was started in and hands out chunks only
    // while that is current. The mutex makes the check and the hand-over one
    // step, so stop() can wait for a chunk in flight.
    std::atomic<std::uint64_t> m_generation{0};
    std::uint64_t m_readerGeneration = 0;
    // Recursive: a chunk handler may itself call stop or start.
    std::recursive_mutex m_deliveryMutex;
    std::atomic<bool> m_running{false};
};

}  // namespace corvallet
