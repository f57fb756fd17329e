/*
 * Encodes one blank picture on a detached helper thread while the calling thread waits on a
 * condition variable, so an encoder that stops answering after its set-up holds the caller no
 * longer than the time-out. The two threads share one reference-counted record: the helper first
 * marks the set-up as done, then stores the outcome. The caller waits in two steps to match,
 * untimed for the set-up and timed for the packet. The FFmpeg objects live inside the helper's run
 * and are freed there on each return path.
 */
#include "platform/media/EncoderProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvallet {

namespace {

// What the helper thread reports: first that the encoder is ready for the
// picture (or a failure before that), then the outcome.
struct EncoderProbeShared {
    // Guards `prepared` and `result`, which both threads touch; `changed` is signalled after
    // either is set.
    std::mutex lock;
    std::condition_variable changed;
    // Stays false when set-up fails; the waiting side then wakes on `result` instead.
    bool prepared = false;
    std::optional<EncoderProbe::Result> result;
};

// Every FFmpeg object of one probe, freed together on the helper thread.
struct EncoderProbeObjects {
    AVCodecContext* encoder = nullptr;
    AVFrame* source = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;

    // Each of these calls accepts a null pointer, so a probe that returned half-way frees just
    // what it had made.
    ~EncoderProbeObjects()
    {
        av_packet_free(&packet);
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_frame_free(&source);
        avcodec_free_context(&encoder);
    }
};

EncoderProbe::Result encoderProbeFailure(EncoderProbe::Stage stage, int code)
{
    return EncoderProbe::Result{false, stage, static_cast<std::int32_t>(code)};
}

// Returns at the first failing stage. `prepared` is called at most once, when nothing is left to
// do but encode; a failure before that is reported by the return value alone.
EncoderProbe::Result encoderProbeRun(int width, int height, const EncoderProbe::Options& options,
                                     const std::function<void()>& prepared)
{
    using Stage = EncoderProbe::Stage;
    EncoderProbeObjects o;
    const QByteArray name = options.encoderName.toLatin1();
    const AVCodec* codec = avcodec_find_encoder_by_name(name.constData());
    if (!codec)
        return encoderProbeFailure(Stage::create, AVERROR_ENCODER_NOT_FOUND);
    o.encoder = avcodec_alloc_context3(codec);
    if (!o.encoder)
        return encoderProbeFailure(Stage::create, 0);
    o.encoder->width = width;
    o.encoder->height = height;
    o.encoder->time_base = AVRational{1, 25};
    o.encoder->framerate = AVRational{25, 1};
    // ProRes takes are 10-bit 4:2:2; the other encoders take 8-bit 4:2:0.
    const bool prores = options.encoderName == QLatin1String("prores_ks");
    const AVPixelFormat format = prores ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
    o.encoder->pix_fmt = format;
    o.encoder->color_primaries = AVCOL_PRI_BT709;
    o.encoder->color_trc = AVCOL_TRC_BT709;
    o.encoder->colorspace = AVCOL_SPC_BT709;
    o.encoder->color_range = AVCOL_RANGE_MPEG;
    // Without B-frames the encoder needs no later picture to place this one.
    o.encoder->max_b_frames = 0;
    o.encoder->gop_size = 25;
    o.encoder->bit_rate = 12'000'000;
    // The takes' own settings, plus real-time operation (no look-ahead).
    AVDictionary* settings = nullptr;
    if (prores) {
        av_dict_set(&settings, "profile", "lt", 0);
        av_dict_set(&settings, "vendor", "apl0", 0);
        // The flag makes the encoder work to a fixed quality instead of the bit rate above. The
        // quality counts in lambda units: quantiser 9 is stored as 9 × 118 = 1062.
        o.encoder->flags |= AV_CODEC_FLAG_QSCALE;
        o.encoder->global_quality = FF_QP2LAMBDA * 9;
    } else if (options.encoderName == QLatin1String("libx265")) {
        av_dict_set(&settings, "preset", "veryfast", 0);
        av_dict_set(&settings, "tune", "zerolatency", 0);
        av_dict_set(&settings, "x265-params", "bframes=0:log-level=none", 0);
    } else {
        av_dict_set(&settings, "preset", "veryfast", 0);
        av_dict_set(&settings, "tune", "zerolatency", 0);
        av_dict_set(&settings, "bf", "0", 0);
        av_dict_set(&settings, "x264-params", "log=-1", 0);
    }
    const int opened = avcodec_open2(o.encoder, codec, &settings);
    // Opening leaves the options it did not recognise in the dictionary, so it is freed whether or
    // not opening worked; leftovers are not treated as an error.
    av_dict_free(&settings);
    if (opened < 0)
        return encoderProbeFailure(Stage::prepare, opened);

    o.source = av_frame_alloc();
    o.picture = av_frame_alloc();
    if (!o.source || !o.picture)
        return encoderProbeFailure(Stage::pixelbuf, -1);
    // The format and size must be set before the buffer is requested, because FFmpeg computes the
    // planes from them.
    o.source->format = AV_PIX_FMT_BGRA;
    o.source->width = width;
    o.source->height = height;
    // Alignment 0 lets FFmpeg choose the row padding, so a row may be longer than width × 4 bytes;
    // the clearing below goes by linesize for that reason.
    if (av_frame_get_buffer(o.source, 0) < 0)
        return encoderProbeFailure(Stage::pixelbuf, -1);
    // Black with zero alpha.
    std::memset(o.source->data[0], 0, static_cast<std::size_t>(o.source->linesize[0]) * static_cast<std::size_t>(height));
    o.picture->format = format;
    o.picture->width = width;
    o.picture->height = height;
    if (av_frame_get_buffer(o.picture, 0) < 0)
        return encoderProbeFailure(Stage::pixelbuf, -1);
    o.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, format, SWS_BICUBIC,
                              nullptr, nullptr, nullptr);
    if (!o.scaler)
        return encoderProbeFailure(Stage::pixelbuf, -1);
    sws_scale(o.scaler, o.source->data, o.source->linesize, 0, height, o.picture->data, o.picture->linesize);
    o.picture->pts = 0;
    o.packet = av_packet_alloc();
    if (!o.packet)
        return encoderProbeFailure(Stage::pixelbuf, -1);
    prepared();

    // Runs after prepared(), so time spent in the hook counts against the time-out.
    if (options.beforeEncode)
        options.beforeEncode();
    if (const int sent = avcodec_send_frame(o.encoder, o.picture); sent < 0)
        return encoderProbeFailure(Stage::encode, sent);
    // A null frame starts the drain. Without it an encoder that holds pictures back would ask for
    // more input instead of giving its packet.
    if (const int flushed = avcodec_send_frame(o.encoder, nullptr); flushed < 0)
        return encoderProbeFailure(Stage::encode, flushed);
    // After the flush the encoder answers with a packet, its end (it dropped
    // the picture) or an error; it never asks for more input.
    const int received = avcodec_receive_packet(o.encoder, o.packet);
    if (received == 0)
        return EncoderProbe::Result{true, Stage::create, 0};
    // An encoder that ended without a packet arrives here with AVERROR_EOF.
    return encoderProbeFailure(Stage::callback, received);
}

}  // namespace

namespace {

// Atomic because probes on several threads may read it while it is being set. It is read when a
// probe's timed wait begins, so a change made during set-up still counts.
std::atomic<std::int64_t> encoderProbeDefaultTimeoutMs{3000};

}  // namespace

std::chrono::milliseconds EncoderProbe::defaultTimeout()
{
    return std::chrono::milliseconds(encoderProbeDefaultTimeoutMs.load());
}

void EncoderProbe::setDefaultTimeout(std::chrono::milliseconds timeout)
{
    encoderProbeDefaultTimeoutMs.store(timeout.count());
}

EncoderProbe::Result EncoderProbe::encodeOneFrame(int width, int height, const Options& options)
{
    auto shared = std::make_shared<EncoderProbeShared>();
    // The captures are copies because after a time-out the caller is gone while this thread still
    // runs; the shared pointer keeps the mutex and condition alive for it. Whatever `beforeEncode`
    // refers to must outlive the thread too, not just this call.
    std::thread([shared, width, height, options] {
        const Result result = encoderProbeRun(width, height, options, [&shared] {
            std::lock_guard guard(shared->lock);
            shared->prepared = true;
            shared->changed.notify_all();
        });
        // encoderProbeRun has returned by now, so its FFmpeg objects are freed before the caller
        // can see a result.
        std::lock_guard guard(shared->lock);
        shared->result = result;
        shared->changed.notify_all();
    }).detach();

    std::unique_lock guard(shared->lock);
    // Creating and opening the encoder is not timed; only the wait for its output is.
    shared->changed.wait(guard, [&] { return shared->prepared || shared->result.has_value(); });
    // A failed set-up has already stored its result, so this returns at once. With the limit at
    // 3000 ms, an encoder that takes 5 s to open and 1 s to answer still passes, after about 6 s
    // in all.
    if (!shared->changed.wait_for(guard, options.timeout.value_or(defaultTimeout()),
                                  [&] { return shared->result.has_value(); }))
        return Result{false, Stage::timeout, -2};
    return *shared->result;
}

}  // namespace corvallet
