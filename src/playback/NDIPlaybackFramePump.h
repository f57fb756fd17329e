#pragma once

#include "foundation/Clock.h"
#include "platform/media/VideoFrame.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class Timer;

// Hands the playback picture to the NDI sender 30 times a second while NDI
// output sends playback: each tick takes the player's new frame (none when
// the picture has not changed, so a paused player sends nothing further), or,
// with no recording loaded, the "Load a recording" placeholder. The pump runs
// on the playback clock queue; the player switches the video output on load
// and unload, the NDI wiring switches the pump. The player owns one and
// forwards to it.
class NDIPlaybackFramePump {
public:
    using FrameHandler = std::function<void(const VideoFrame& frame)>;
    // The player's video output: the picture for the media clock's current
    // time when it is new since the last call, else none. Called on the
    // playback clock queue.
    using VideoOutput = std::function<std::optional<VideoFrame>()>;

    static constexpr int kFramesPerSecond = 30;
    static constexpr int kPlaceholderWidth = 1280;
    static constexpr int kPlaceholderHeight = 720;
    static constexpr auto kPlaceholderText = "Load a recording";

    // `playbackClockQueue` runs the ticks and must outlive the pump.
    explicit NDIPlaybackFramePump(Scheduler& playbackClockQueue);
    ~NDIPlaybackFramePump();

    NDIPlaybackFramePump(const NDIPlaybackFramePump&) = delete;
    NDIPlaybackFramePump& operator=(const NDIPlaybackFramePump&) = delete;

    // Any thread; frames reach it on the playback clock queue.
    void setOnNDIPlaybackFrame(FrameHandler handler);
    // Load: the new item's output; unload: none (the placeholder follows).
    void setVideoOutput(VideoOutput output);
    bool hasItem() const;

    // Main thread. On: ticks from now on, every 1/30 s (switching on again
    // keeps the one timer). Off: no more ticks.
    void setNDIPlaybackPump(bool enabled);
    bool isPumping() const;

    // One tick; runs on the playback clock queue.
    void pumpNDIPlaybackFrame();

    // The grey 1280 × 720 BGRA "Load a recording" picture, drawn once per
    // process and kept; none when it cannot be made (tried again next time).
    static std::optional<VideoFrame> ndiPlaceholderFrame();

private:
    struct Shared;
    static void pump(Shared& shared);

    Scheduler& m_queue;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Timer> m_pumpTimer;
};

}  // namespace corvallet
