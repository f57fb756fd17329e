/*
 * Carries frames and audio to the current stream's sink. Each entry point loads the stream once
 * and works on that reference to its end; without a stream it drops its input. A video frame first
 * hands over the settings if its size is new, then is converted, wrapped and sent, while audio is
 * stamped from the stream's own counter. Per-stream state sits in the swapped object, so a new
 * stream starts fresh.
 */
#include "streaming/StreamFramePath.h"

#include "log/AppLog.h"
#include "streaming/StreamBuffers.h"

namespace corvallet {

struct StreamFramePath::Stream {
    std::shared_ptr<LiveStreamSink> sink;
    mutable std::mutex lock;  // snapshot and lastSize; held for a copy only
    RTMPVideoConfig snapshot;
    QString renderNodeFolder;
    // A default QSize is invalid and equals no real frame's size, so the first frame hands the
    // settings over.
    QSize lastSize;
    std::atomic<std::int64_t> sampleCounter{0};
    std::atomic<bool> refusalReported{false};
};

StreamFramePath::StreamFramePath() = default;
StreamFramePath::~StreamFramePath() = default;

std::shared_ptr<StreamFramePath::Stream> StreamFramePath::current() const
{
    return m_stream.load();
}

void StreamFramePath::begin(std::shared_ptr<LiveStreamSink> sink, const RTMPVideoConfig& snapshot)
{
    auto stream = std::make_shared<Stream>();
    stream->sink = std::move(sink);
    stream->snapshot = snapshot;
    stream->renderNodeFolder = m_renderNodeFolder;
    // Once for the path's whole life, whichever stream found it.
    stream->sink->setOnSoftwareEncoding([reported = m_softwareEncodingReported, report = m_onSoftwareEncoding](const QString& reason) {
        // Works on captured copies and a shared flag, not on the path itself, as it may run on
        // another thread. The handler is tested first, so a missing one does not use up the single
        // report.
        if (report && !reported->exchange(true))
            report(reason);
    });
    m_idleSnapshot = snapshot;
    m_converter.reset();
    // Stored last: a frame thread that sees the new stream finds it filled in and the converter's
    // reset already requested.
    m_stream.store(std::move(stream));
}

void StreamFramePath::end()
{
    // A call under way keeps its own reference, so the stream object lives until that call lets
    // go.
    m_stream.store(nullptr);
    m_converter.reset();
}

void StreamFramePath::setSnapshot(const RTMPVideoConfig& snapshot)
{
    m_idleSnapshot = snapshot;
    if (const auto stream = current()) {
        std::lock_guard guard(stream->lock);
        stream->snapshot = snapshot;
        // Forgetting the size makes the next frame count as changed, so new settings reach the
        // sink even when the picture stays 1920 x 1080.
        stream->lastSize = QSize();
    }
}

void StreamFramePath::appendVideoFrame(const VideoFrame& frame, MediaTime time)
{
    const auto stream = current();
    if (!stream || frame.isNull())
        return;
    const QSize size(frame.width(), frame.height());
    std::optional<RTMPVideoConfig> changed;
    {
        std::lock_guard guard(stream->lock);
        if (stream->lastSize != size) {
            stream->lastSize = size;
            // Copied under the lock and used after it, so setSnapshot on the main thread never
            // waits for the sink to take its settings.
            changed = stream->snapshot;
        }
    }
    if (changed) {
        StreamVideoSettings settings = streamVideoSettings(*changed, size.width(), size.height());
        settings.renderNodeFolder = stream->renderNodeFolder;
        // A refusal is reported but does not hold the frame back: it is still converted and sent.
        if (!stream->sink->setVideoSettings(settings) && !stream->refusalReported.exchange(true) && m_onSettingsRefused)
            m_onSettingsRefused();
    }
    const std::optional<VideoFrame> converted = m_converter.convert(frame);
    const std::optional<VideoSample> sample = makeStreamVideoSampleBuffer(converted.value_or(frame), time);
    if (!sample || !sample->image)
        return;
    stream->sink->appendVideo(*sample->image, sample->presentationTime);
}

void StreamFramePath::appendAudio(const AudioBuffer& buffer)
{
    const auto stream = current();
    if (!stream)
        return;
    // A separate load and store suffice because one audio thread advances the counter; two callers
    // at once could stamp the same samples twice.
    std::int64_t counter = stream->sampleCounter.load();
    const std::optional<StreamAudioPacket> packet = makeStreamAudioBuffer(buffer, counter);
    if (!packet)
        return;
    stream->sampleCounter.store(counter);
    stream->sink->appendAudio(packet->buffer, packet->time);
}

bool StreamFramePath::hasStream() const
{
    return current() != nullptr;
}

QSize StreamFramePath::lastPixelBufferSize() const
{
    const auto stream = current();
    if (!stream)
        return {};
    std::lock_guard guard(stream->lock);
    return stream->lastSize;
}

std::int64_t StreamFramePath::audioSampleCounter() const
{
    const auto stream = current();
    return stream ? stream->sampleCounter.load() : 0;
}

RTMPVideoConfig StreamFramePath::videoConfigSnapshot() const
{
    const auto stream = current();
    if (!stream)
        return m_idleSnapshot;
    std::lock_guard guard(stream->lock);
    return stream->snapshot;
}

std::function<void(const QString&)> softwareEncodingLogger(const QString& category)
{
    return [category](const QString& reason) {
        applog::info(category, QStringLiteral("Hardware encoding is not used: %1; the stream encodes with libx264").arg(reason));
    };
}

}  // namespace corvallet
