/*
 * Decodes single pictures of a movie's video stream into QImages. open sets up the demuxer, the
 * decoder and the display rotation once, in Impl; copyImage then seeks to a key frame, decodes
 * forwards until a frame fits the requested time and hands it to picture, which scales and turns
 * it. The read position and the decoder's state carry over from call to call, so copyImage seeks
 * and flushes before it decodes. cancel touches nothing but an atomic counter that the decode loop
 * compares.
 */
#include "platform/media/MovieImageGenerator.h"

#include "foundation/HeapPolicy.h"
#include "platform/media/FFmpegErrorText.h"
#include "platform/media/MovieDemux.h"
#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <QFile>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvallet {

namespace {

Error imageGeneratorError(MovieImageGenerator::ErrorCode code, const QString& message)
{
    return makeError(QString::fromLatin1(MovieImageGenerator::kErrorDomain), code, message);
}

struct ImageGeneratorFrameDeleter {
    // av_frame_free wants the address of the pointer and nulls it; here that is the parameter, the
    // deleter's own copy.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using ImageGeneratorFramePtr = std::unique_ptr<AVFrame, ImageGeneratorFrameDeleter>;

}  // namespace

// Owns the FFmpeg objects from the first step of open on, so an early return there frees whatever
// was set up by then.
struct MovieImageGenerator::Impl {
    QString path;
    Options options;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    int streamIndex = -1;
    // Times here are the movie's own (MovieTimeOrigin), as every reader's.
    MovieTimeOrigin origin;
    double rotationDegrees = 0;  // clockwise, for display
    // Counts the cancel calls. copyImage stops when the count differs from the one it started
    // with, so a cancel leaves later calls alone and nothing has to be reset.
    std::atomic<quint64> cancelGeneration{0};

    ~Impl()
    {
        // Both calls accept a pointer that is still null, which is the case after an open that
        // stopped early.
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    // Takes a stamp already counted from the movie's start: 900 in a track of 1/600 s units is 1.5
    // s.
    double secondsOf(int64_t pts) const
    {
        const AVRational base = format->streams[streamIndex]->time_base;
        return static_cast<double>(pts) * base.num / base.den;
    }

    QImage picture(const AVFrame* frame) const
    {
        const VideoFrame video = VideoFrame::fromAVFrame(frame);
        // A quarter turn swaps the sides, and the limits apply to the picture as shown: a
        // 1920x1080 frame turned by 90 degrees is 1080 wide and 1920 high.
        const bool sideways = std::fmod(std::abs(rotationDegrees), 180.0) == 90.0;
        const double shownWidth = sideways ? frame->height : frame->width;
        const double shownHeight = sideways ? frame->width : frame->height;
        // Starting at 1 keeps small pictures from being enlarged. For an unturned 1920x1080 frame
        // with limits of 960 and 270 the factors are 0.5 and 0.25; the smaller one wins, so both
        // limits hold.
        double scale = 1.0;
        if (options.maximumWidth > 0) {
            scale = std::min(scale, options.maximumWidth / shownWidth);
        }
        if (options.maximumHeight > 0) {
            scale = std::min(scale, options.maximumHeight / shownHeight);
        }
        // Scaling comes before the turn, so this is the height of the frame as decoded. The lower
        // bound of 1 keeps a very flat picture from rounding to no rows at all.
        const int targetHeight = std::max(1, static_cast<int>(std::lround(frame->height * scale)));
        QImage image = StillImageEncoder::toImage(video, scale < 1.0 ? targetHeight : 0);
        if (image.isNull() || rotationDegrees == 0) {
            return image;
        }
        return image.transformed(QTransform().rotate(rotationDegrees));
    }
};

MovieImageGenerator::MovieImageGenerator(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

MovieImageGenerator::~MovieImageGenerator()
{
    // Destroyed here by hand, since members are otherwise destroyed after the destructor's body
    // and the call below would come too early to return their memory.
    m_impl.reset();
    // Its decoder's pictures and pools: their pages go back to the system.
    HeapPolicy::releaseFreedMemory();
}

Expected<std::unique_ptr<MovieImageGenerator>> MovieImageGenerator::open(const QString& path, const Options& options)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->options = options;
    const QByteArray encoded = QFile::encodeName(path);
    int result = avformat_open_input(&impl->format, encoded.constData(), nullptr, nullptr);
    if (result < 0) {
        return imageGeneratorError(openFailed, QStringLiteral("Could not open %1: %2").arg(path, ffmpegErrorText(result)));
    }
    result = avformat_find_stream_info(impl->format, nullptr);
    if (result < 0) {
        return imageGeneratorError(openFailed,
                                   QStringLiteral("Could not read the tracks of %1: %2").arg(path, ffmpegErrorText(result)));
    }
    const AVCodec* codec = nullptr;
    impl->streamIndex = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // A negative index covers both a file without a video stream and a stream FFmpeg has no
    // decoder for.
    if (impl->streamIndex < 0 || !codec) {
        return imageGeneratorError(noVideo, QStringLiteral("%1 has no picture track").arg(path));
    }
    AVStream* stream = impl->format->streams[impl->streamIndex];
    impl->origin = MovieTimeOrigin(impl->format);
    // Only the picture track is read; the demuxer skips the others' packets.
    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        if (static_cast<int>(i) != impl->streamIndex) {
            impl->format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    impl->decoder = avcodec_alloc_context3(codec);
    if (!impl->decoder || avcodec_parameters_to_context(impl->decoder, stream->codecpar) < 0) {
        return imageGeneratorError(decoderFailed, QStringLiteral("Could not set up the decoder of %1").arg(path));
    }
    impl->decoder->pkt_timebase = stream->time_base;
    // Slice threads only: frame threads would hold frames back after each seek.
    impl->decoder->thread_type = FF_THREAD_SLICE;
    // 0 lets FFmpeg choose the number of threads.
    impl->decoder->thread_count = 0;
    result = avcodec_open2(impl->decoder, codec, nullptr);
    if (result < 0) {
        return imageGeneratorError(decoderFailed,
                                   QStringLiteral("Could not open the decoder of %1: %2").arg(path, ffmpegErrorText(result)));
    }
    if (options.appliesPreferredTransform) {
        size_t size = 0;
        const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        // The matrix is nine 32-bit integers; shorter side data would be read past its end.
        if (matrix && size >= 9 * sizeof(int32_t)) {
            const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
            if (std::isfinite(counterClockwise)) {
                // FFmpeg gives the angle counter-clockwise. It is snapped to quarter turns and
                // brought into 0 to 270 clockwise: 90 becomes -90 and then 270, while -90 becomes
                // 90.
                double clockwise = std::fmod(-std::round(counterClockwise / 90.0) * 90.0, 360.0);
                if (clockwise < 0) {
                    clockwise += 360.0;
                }
                impl->rotationDegrees = clockwise;
            }
        }
    }
    return std::unique_ptr<MovieImageGenerator>(new MovieImageGenerator(std::move(impl)));
}

MediaTime MovieImageGenerator::duration() const
{
    if (!m_impl->format || m_impl->format->duration == AV_NOPTS_VALUE || m_impl->format->duration < 0) {
        return MediaTime::invalid();
    }
    return MediaTime{m_impl->origin.durationOf(m_impl->format->duration), AV_TIME_BASE};
}

const MovieImageGenerator::Options& MovieImageGenerator::options() const
{
    return m_impl->options;
}

void MovieImageGenerator::cancel()
{
    m_impl->cancelGeneration.fetch_add(1);
}

Expected<QImage> MovieImageGenerator::copyImage(MediaTime time, MediaTime* actualTime)
{
    Impl& d = *m_impl;
    const quint64 generation = d.cancelGeneration.load();
    // An invalid or negative time asks for the movie's start. A target of 10 s with tolerances of
    // 0.5 before and 0.2 after accepts 9.5 to 10.2 s.
    const double target = time.isValid() ? std::max(0.0, time.seconds()) : 0.0;
    const double earliest = target - std::max(0.0, d.options.toleranceBefore);
    const double latest = target + std::max(0.0, d.options.toleranceAfter);
    AVStream* stream = d.format->streams[d.streamIndex];

    // The key frame at or before the requested time: when it lies within the
    // tolerance it is the answer at once, else decoding goes on from it. A
    // failed seek (a file without an index) reads from the start.
    // Times here are the movie's own; the stream's are the file's.
    const int64_t startTime = d.origin.unitsOf(d.streamIndex);
    // From seconds by way of microseconds to the stream's units, then onto the file's time: 2 s in
    // a 1/600 s track whose origin is at 20 units gives 1200 + 20 = 1220.
    const int64_t seekTarget = startTime
                               + av_rescale_q(static_cast<int64_t>(std::floor(target * AV_TIME_BASE)),
                                              AVRational{1, AV_TIME_BASE}, stream->time_base);
    if (av_seek_frame(d.format, d.streamIndex, seekTarget, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(d.format, d.streamIndex, startTime, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    // Drops frames and references left from the previous request, and ends the draining state a
    // call that reached the end of the file leaves behind.
    avcodec_flush_buffers(d.decoder);

    ImageGeneratorFramePtr decoded(av_frame_alloc());
    ImageGeneratorFramePtr best(av_frame_alloc());
    AVPacket* packet = av_packet_alloc();
    if (!decoded || !best || !packet) {
        av_packet_free(&packet);
        return imageGeneratorError(decoderFailed, QStringLiteral("Out of memory"));
    }
    bool haveBest = false;
    double bestSeconds = 0;
    bool draining = false;
    const AVFrame* chosen = nullptr;
    double chosenSeconds = 0;

    while (!chosen) {
        if (d.cancelGeneration.load() != generation) {
            av_packet_free(&packet);
            return imageGeneratorError(cancelled, QStringLiteral("Cancelled"));
        }
        int result = avcodec_receive_frame(d.decoder, decoded.get());
        // The decoder wants more input. While draining there is none left to give, so the loop
        // ends.
        if (result == AVERROR(EAGAIN)) {
            if (draining) {
                break;
            }
            result = av_read_frame(d.format, packet);
            if (result < 0) {
                // An empty packet starts draining: the decoder now hands out the frames it still
                // holds back for reordering.
                avcodec_send_packet(d.decoder, nullptr);
                draining = true;
                continue;
            }
            if (packet->stream_index == d.streamIndex) {
                avcodec_send_packet(d.decoder, packet);
            }
            av_packet_unref(packet);
            continue;
        }
        if (result < 0) {
            break;  // end of stream or a decoder failure: the best so far stands
        }
        const int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        // A frame without a time stamp counts as being at the time of the last kept frame, or at 0
        // before there is one.
        const double seconds = pts == AV_NOPTS_VALUE ? bestSeconds : d.secondsOf(pts - startTime);
        if (seconds <= target) {
            if (seconds >= earliest) {
                // Acceptable already: a tolerant request stops at the first frame in range.
                chosen = decoded.get();
                chosenSeconds = seconds;
                break;
            }
            // av_frame_move_ref overwrites its destination without freeing it, so the older frame
            // is released first. The move leaves `decoded` empty for the next receive.
            av_frame_unref(best.get());
            av_frame_move_ref(best.get(), decoded.get());
            haveBest = true;
            bestSeconds = seconds;
            continue;
        }
        // Past the time: the frame shown at it is the one before, unless this
        // one lies within the tolerance after (or there was none before).
        if ((seconds <= latest && latest > target) || !haveBest) {
            chosen = decoded.get();
            chosenSeconds = seconds;
        } else {
            chosen = best.get();
            chosenSeconds = bestSeconds;
        }
    }
    av_packet_free(&packet);
    // The stream ended without a frame past the target, as for a time after the last picture: the
    // last frame kept is the one on show.
    if (!chosen && haveBest) {
        chosen = best.get();
        chosenSeconds = bestSeconds;
    }
    if (!chosen) {
        return imageGeneratorError(noFrame, QStringLiteral("No picture at %1 s in %2").arg(target).arg(d.path));
    }
    QImage image = d.picture(chosen);
    if (image.isNull()) {
        return imageGeneratorError(decoderFailed, QStringLiteral("Could not convert the picture of %1").arg(d.path));
    }
    if (actualTime) {
        *actualTime = MediaTime::fromSeconds(chosenSeconds, 600);
    }
    return image;
}

}  // namespace corvallet
