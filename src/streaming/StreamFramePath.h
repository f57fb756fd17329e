#pragma once

#include "platform/media/LiveStream.h"
#include "streaming/RTMPVideoConfig.h"
#include "streaming/StreamFrameConverter.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

// A streaming manager's way from the recording engine's streaming tap to
// its current stream. Frames and audio buffers arrive on the engine's
// threads and are handed on without waiting; the main thread begins and
// ends streams and replaces the settings snapshot, each at once: a stream
// is one object swapped in and out atomically, so an entry point holds on
// to the stream it started with and never sees one half replaced.
class StreamFramePath {
public:
    StreamFramePath();
    ~StreamFramePath();

    // Main thread. From here frames go to `sink` with `snapshot`'s
    // settings; the sample counter starts at 0 and the converter is reset.
    void begin(std::shared_ptr<LiveStreamSink> sink, const RTMPVideoConfig& snapshot);
    // Main thread: frames stop at once; the converter is reset.
    void end();
    // Main thread: the snapshot the frame path reads; the next frame hands
    // the settings over again.
    void setSnapshot(const RTMPVideoConfig& snapshot);

    // The recording engine's video thread.
    void appendVideoFrame(const VideoFrame& frame, MediaTime time);
    // The recording engine's audio thread: the primary input's buffer.
    void appendAudio(const AudioBuffer& buffer);

    // The frame thread, when the stream refused a video setting (once per
    // stream).
    void setOnSettingsRefused(std::function<void()> handler) { m_onSettingsRefused = std::move(handler); }

    bool hasStream() const;
    QSize lastPixelBufferSize() const;
    std::int64_t audioSampleCounter() const;
    RTMPVideoConfig videoConfigSnapshot() const;
    const StreamFrameConverter& converter() const { return m_converter; }

private:
    struct Stream;
    std::shared_ptr<Stream> current() const;

    std::atomic<std::shared_ptr<Stream>> m_stream;
    StreamFrameConverter m_converter;
    RTMPVideoConfig m_idleSnapshot;
    std::function<void()> m_onSettingsRefused;
};

}  // namespace corvallet
