#pragma once

// The encoder and muxer behind both live streaming clients (platform code
// only: FFmpeg types). One worker thread per stream takes media from a
// bounded queue, converts, encodes (VA-API where asked for and a render
// node opens, else x264 veryfast, zero latency; no B-frames; AAC) and muxes into one container with one clock: video rebased
// to its first frame, audio placed by its time on the stream's audio
// timeline from the first buffer that follows the first picture, so
// buffers the queue dropped leave silence and never shift what follows.

#include "platform/media/LiveStream.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

struct AVIOContext;
struct AVIOInterruptCB;

namespace corvallet {

class LiveStreamOutput final : public LiveStreamSink {
public:
    enum class Container { flv, mpegts };

    // What an opener gives: the output's byte stream and how to end it.
    struct Opened {
        AVIOContext* io = nullptr;
        std::function<void(AVIOContext*)> close;
    };
    // Runs on the worker; its I/O must honour `interrupt` (stop and the
    // connect limit cut it). Gives the byte stream or the reason it failed.
    using Opener = std::function<std::variant<Opened, QString>(const AVIOInterruptCB* interrupt)>;

    explicit LiveStreamOutput(Container container);
    ~LiveStreamOutput() override;

    // Opens on the worker with a limit (none: no limit); `done` runs on the
    // worker with none or the reason.
    void open(Opener opener, std::optional<std::chrono::milliseconds> limit,
              std::function<void(std::optional<QString> error)> done);
    // Called once, on the worker, for the first write that fails after the
    // stream was open; media is dropped from then on.
    void setOnFailure(std::function<void(const QString& reason)> onFailure);
    // Before open: a write that has not gone out after `limit` is cut and
    // fails the stream as stalled (none: a write may wait for ever).
    void setWriteStallLimit(std::optional<std::chrono::milliseconds> limit);
    // The reason a stalled stream fails with.
    static QString stalledReason(std::chrono::milliseconds limit);
    // Frames queued before this are dropped; from here each frame is encoded
    // (the SRT stream starts when a caller is in).
    void setPublishing(bool publishing);
    void setOnSoftwareEncoding(std::function<void(const QString& reason)> handler) override;

    bool setAudioSettings(const StreamAudioSettings& settings) override;
    bool setVideoSettings(const StreamVideoSettings& settings) override;
    void appendVideo(const VideoFrame& frame, MediaTime time) override;
    void appendAudio(const AudioBuffer& buffer, StreamAudioTime time) override;

    // Ends the stream: its I/O is cut at once and `done` runs on the worker
    // once the muxer and the byte stream are closed. Never waits.
    void close(std::function<void()> done = {});

    static constexpr std::size_t kVideoQueueLimit = 8;
    static constexpr std::size_t kAudioQueueLimit = 64;

private:
    struct Encoder;
    struct VideoItem {
        VideoFrame frame;
        MediaTime time;
    };
    struct AudioItem {
        AudioBuffer buffer;
        StreamAudioTime time;
    };
    using Item = std::variant<VideoItem, AudioItem>;

    void run(Opener opener, std::optional<std::chrono::milliseconds> limit,
             std::function<void(std::optional<QString>)> done);
    static int interruptCallback(void* opaque);

    const Container m_container;
    std::unique_ptr<AVIOInterruptCB> m_interrupt;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_failed{false};
    std::atomic<std::int64_t> m_deadlineNs{0};
    std::int64_t m_writeStallLimitNs = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::size_t m_videoQueued = 0;
    std::size_t m_audioQueued = 0;
    bool m_publishing = true;
    bool m_closing = false;
    bool m_started = false;
    bool m_finished = false;
    bool m_forceKeyFrame = false;
    std::optional<StreamVideoSettings> m_videoSettings;
    std::optional<StreamVideoSettings> m_openedVideo;
    StreamAudioSettings m_audioSettings;
    std::function<void(const QString&)> m_onFailure;
    std::function<void(const QString&)> m_onSoftwareEncoding;
    std::function<void()> m_closed;

    std::unique_ptr<Encoder> m_encoder;
    std::thread m_worker;
};

}  // namespace corvallet
