#pragma once

#include "audio/PlaybackAudioSource.h"

#include <atomic>
#include <functional>
#include <memory>
#include <span>

namespace corvallet {

class AudioOutputRouter;
class Clock;
class LTCOutputPlayer;

// The playback feeder thread's side of the audio setup: every chunk goes to
// the output router while playback mode is on, and its LTC row to the LTC
// output while LTC output is on too. It reads only its two flags (written on
// the main thread with the settings they copy; each chunk reads them once, so
// a chunk that meets a mode change is routed or dropped whole) and reaches
// the main thread only through its handlers, which must post, never run work
// there and then. Shared by the audio setup and the player's chunk handler,
// so a chunk in flight keeps the router and LTC output alive.
class PlaybackOutputFeed {
public:
    using Chunk = PlaybackAudioSource::Chunk;

    // Called on the feeder thread.
    struct Handlers {
        // The LTC output should run but does not: start it on the main
        // thread, then call ltcOutputRequestHandled. Asked once until then.
        std::function<void()> ltcOutputNeeded;
        // The level (0 ... 1) of the LTC sent out, at most every 50 ms.
        std::function<void(float level)> ltcOutLevel;
    };

    static constexpr double kLTCLevelPublishInterval = 0.05;

    // `clock` (the media clock) outlives the feed.
    PlaybackOutputFeed(std::shared_ptr<AudioOutputRouter> router, std::shared_ptr<LTCOutputPlayer> ltcOutput,
                       const Clock& clock, Handlers handlers);

    PlaybackOutputFeed(const PlaybackOutputFeed&) = delete;
    PlaybackOutputFeed& operator=(const PlaybackOutputFeed&) = delete;

    // Main thread.
    void setPlaybackMode(bool on) { m_playbackMode.store(on); }
    void setLTCOut(bool on) { m_ltcOut.store(on); }
    void ltcOutputRequestHandled() { m_ltcStartRequested.store(false); }
    // Any thread.
    bool playbackMode() const { return m_playbackMode.load(); }
    bool ltcOut() const { return m_ltcOut.load(); }

    // Feeder thread.
    void handleChunk(const Chunk& chunk);
    void feedLTCOutput(const Chunk& chunk);

    // (dBFS of the RMS + 60) / 60 within 0 ... 1.
    static float ltcLevel(std::span<const float> samples);

private:
    void feedLTCOutput(const Chunk& chunk, bool playbackMode, bool ltcOut);

    const std::shared_ptr<AudioOutputRouter> m_router;
    const std::shared_ptr<LTCOutputPlayer> m_ltcOutput;
    const Clock& m_clock;
    const Handlers m_handlers;
    std::atomic<bool> m_playbackMode{false};
    std::atomic<bool> m_ltcOut{false};
    std::atomic<bool> m_ltcStartRequested{false};
    // Feeder thread (atomic: a player may move its feeder to another thread).
    std::atomic<double> m_lastLTCOutLevelPublish{-1e300};
};

}  // namespace corvallet
