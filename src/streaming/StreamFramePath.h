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
    // Main thread, before the first stream: called once in the path's life,
    // on a client's thread, when a stream asked for hardware encoding and
    // encodes in software, with the reason.
    void setOnSoftwareEncoding(std::function<void(const QString& reason)> handler) { m_onSoftwareEncoding = std::move(handler); }
    // Main thread: where streams begun from here look for VA-API render
    // nodes ("/dev/dri"; tests point it at a folder of their own).
    void setRenderNodeFolder(const QString& folder) { m_renderNodeFolder = folder; }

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
    std::function<void(const QString&)> m_onSoftwareEncoding;
    std::shared_ptr<std::atomic<bool>> m_softwareEncodingReported = std::make_shared<std::atomic<bool>>(false);
    QString m_renderNodeFolder = QStringLiteral("/dev/dri");
};

// The handler a manager gives setOnSoftwareEncoding: one INFO line in
// `category` saying why the stream encodes with libx264.
std::function<void(const QString& reason)> softwareEncodingLogger(const QString& category);

}  // namespace corvallet
