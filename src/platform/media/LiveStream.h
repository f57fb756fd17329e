#pragma once

// The live streaming clients' common face: what a streaming manager hands to
// the RTMP publisher and to the SRT listener, and the settings it hands over.

// Qt first: moc, reading the views' headers that include this one, parses
// the standard <compare> behind the media headers only after Qt's own.
#include <QString>

#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"

#include <cstdint>
#include <functional>

namespace corvallet {

// The video encoder settings of a stream.
struct StreamVideoSettings {
    enum class Codec { h264, hevc };

    int width = 0;
    int height = 0;
    std::int64_t averageBitRate = 0;
    Codec codec = Codec::h264;
    // The encoder's profile name ("high", "baseline", "main") and level
    // ("3.1"; empty: the encoder chooses).
    QString profile;
    QString level;
    int maxKeyFrameIntervalSeconds = 2;
    bool allowFrameReordering = false;
    // VA-API where this computer has a render node (in `renderNodeFolder`),
    // libx264 otherwise or when VA-API does not open.
    bool hardwareEncoder = false;
    QString renderNodeFolder = QStringLiteral("/dev/dri");
    int expectedFrameRate = 30;

    bool operator==(const StreamVideoSettings&) const = default;
};

// The audio encoder settings of a stream: AAC, two channels.
struct StreamAudioSettings {
    std::int64_t bitRate = 128'000;
    bool downmix = true;
    // 0: no fixed output rate.
    int sampleRate = 0;

    bool operator==(const StreamAudioSettings&) const = default;
};

// Where one audio buffer stands on a stream's audio timeline.
struct StreamAudioTime {
    std::int64_t sampleTime = 0;
    double sampleRate = 0;
    // The host-clock seconds the buffer stands at.
    double hostSeconds = 0;
};

// A stream a manager hands media to. Every call returns at once: the client
// encodes and sends on its own thread and never makes the caller wait for
// the network. A refused setting leaves the stream with what it had.
class LiveStreamSink {
public:
    virtual ~LiveStreamSink() = default;

    virtual bool setAudioSettings(const StreamAudioSettings& settings) = 0;
    virtual bool setVideoSettings(const StreamVideoSettings& settings) = 0;
    virtual void appendVideo(const VideoFrame& frame, MediaTime time) = 0;
    virtual void appendAudio(const AudioBuffer& buffer, StreamAudioTime time) = 0;
    // Called at most once per stream, on the client's thread, when hardware
    // encoding was asked for and the stream encodes in software instead,
    // with the reason.
    virtual void setOnSoftwareEncoding(std::function<void(const QString& reason)> handler) { (void)handler; }
};

}  // namespace corvallet
