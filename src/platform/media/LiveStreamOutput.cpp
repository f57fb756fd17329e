/*
 * Encodes queued pictures and sound as H.264 or HEVC and AAC, and muxes them as FLV or MPEG-TS
 * into an I/O that the caller's opener supplies. Calling threads append to one bounded queue, and
 * a single worker thread in run() opens the connection, takes items off, encodes and writes. The
 * encoders and the container header wait for the first picture, and sound that comes before it is
 * dropped. m_lock guards the queue, the settings and the handlers, while the cancel flag and the
 * deadline are read without it so that interruptCallback can cut a blocked call. open() starts the
 * worker, close() ends it, and after a failure the worker discards items until close() comes.
 */
#include "platform/media/LiveStreamOutput.h"

#include "platform/media/FFmpegErrorText.h"
#include "platform/media/PixelTransferSession.h"
#include "platform/media/VideoFramePool.h"
#include "platform/diagnostics/MachineCapability.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Ticks per second of every video timestamp before muxing: at 30 frames a second, neighbouring
// pictures stand 3000 ticks apart.
constexpr int kVideoTimeScale = 90'000;
// The audio encoder's rate when the settings leave sampleRate at 0.
constexpr int kAudioRate = 48'000;

// Deadlines are compared on the steady clock, so a change of the computer's wall clock neither
// fires nor delays them.
std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// All that the worker owns for one stream. run() holds it in a local variable and the worker alone
// touches it, so its fields need no lock. It may be destroyed half built, after an opening that
// failed midway: the destructor copes with every pointer still being null.
struct LiveStreamOutput::Encoder {
    Opened opened;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    PixelTransferSession transfer;
    VideoFramePool pool;
    // Built for one input rate, kept in resamplerRate, and rebuilt when a buffer arrives with
    // another.
    SwrContext* resampler = nullptr;
    int resamplerRate = 0;
    // Collects converted samples until there are enough for a whole encoder frame, since incoming
    // buffers have any length.
    AVAudioFifo* fifo = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // The VA-API device and its picture pool while the video encodes there.
    AVBufferRef* hwDevice = nullptr;
    // Null while encoding in software: encodeVideo() goes by this pointer to decide whether a
    // picture must be uploaded first.
    AVBufferRef* hwFrames = nullptr;
    // Set once the container header is out. Until then a picture opens the encoders and sound is
    // dropped.
    bool headerWritten = false;
    std::optional<MediaTime> firstVideoTime;
    // Starts at -1 so that the lowest time allowed for the first picture, one more than this, is
    // 0.
    std::int64_t lastVideoPts = -1;
    // The last key frame's time and the longest gap allowed (encoder ticks):
    // with frames dropped, a count of frames would stretch it.
    std::optional<std::int64_t> lastKeyPts;
    // In 90,000ths of a second, as lastKeyPts is: two seconds are 180,000.
    std::int64_t keyInterval = 0;
    // Samples handed to the audio encoder (the next one's time), and where
    // the first of them stands on the stream's audio timeline (output rate).
    std::int64_t audioSamples = 0;
    std::optional<std::int64_t> audioOrigin;

    // The order matters: the trailer needs the muxer and its I/O, so it comes first, and the I/O
    // is closed last, when nothing can write to it any more.
    ~Encoder()
    {
        if (format && headerWritten && format->pb)
            av_write_trailer(format);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_buffer_unref(&hwFrames);
        av_buffer_unref(&hwDevice);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        av_frame_free(&sound);
        av_packet_free(&packet);
        if (format) {
            // The I/O belongs to whoever opened it and is released through opened.close below, so
            // the muxer lets go of it before it is freed.
            format->pb = nullptr;
            avformat_free_context(format);
        }
        if (opened.io && opened.close)
            opened.close(opened.io);
    }
};

LiveStreamOutput::LiveStreamOutput(Container container)
    : m_container(container), m_interrupt(std::make_unique<AVIOInterruptCB>())
{
    // The callback gets this object's address, so the object must stay where it was built for as
    // long as any I/O polls it.
    m_interrupt->callback = &LiveStreamOutput::interruptCallback;
    m_interrupt->opaque = this;
}

LiveStreamOutput::~LiveStreamOutput()
{
    // Comes before the join: it wakes the worker if it waits for media and makes the interrupt
    // callback cut the I/O it may be blocked in. Without it the join could wait for ever.
    close();
    if (!m_worker.joinable())
        return;
    if (m_worker.get_id() == std::this_thread::get_id())
        m_worker.detach();
    else
        m_worker.join();
}

// Polled by blocking I/O while it waits; 1 makes it give up. A stop wins over the deadline, and a
// deadline of 0 means that no limit is running. It takes no lock, so it can be polled whatever the
// other threads hold.
int LiveStreamOutput::interruptCallback(void* opaque)
{
    auto* self = static_cast<LiveStreamOutput*>(opaque);
    if (self->m_cancelled.load())
        return 1;
    const std::int64_t deadline = self->m_deadlineNs.load();
    return deadline != 0 && monotonicNs() > deadline ? 1 : 0;
}

// Call it once per object: assigning a new thread over one that is still joinable ends the
// program. `done` runs on the worker thread, with no value on success and the reason otherwise.
void LiveStreamOutput::open(Opener opener, std::optional<std::chrono::milliseconds> limit,
                            std::function<void(std::optional<QString>)> done)
{
    {
        // Set before the thread exists, so a close() that follows knows that a worker will call
        // its handler.
        std::lock_guard guard(m_lock);
        m_started = true;
    }
    m_worker = std::thread([this, opener = std::move(opener), limit, done = std::move(done)]() mutable {
        run(std::move(opener), limit, std::move(done));
    });
}

// The handler is looked up when a failure happens, so it may be set or replaced while the stream
// runs. It is called on the worker thread.
void LiveStreamOutput::setOnFailure(std::function<void(const QString&)> onFailure)
{
    std::lock_guard guard(m_lock);
    m_onFailure = std::move(onFailure);
}

// No limit is kept as 0. The worker copies the value once, after the opener returns, so a later
// change does not reach a stream that is already running.
void LiveStreamOutput::setWriteStallLimit(std::optional<std::chrono::milliseconds> limit)
{
    std::lock_guard guard(m_lock);
    m_writeStallLimitNs = limit ? std::chrono::duration_cast<std::chrono::nanoseconds>(*limit).count() : 0;
}

// Fractions are kept: 2500 ms reads "2.5 seconds".
QString LiveStreamOutput::stalledReason(std::chrono::milliseconds limit)
{
    return QStringLiteral("The stream stalled: nothing left this computer for %1 seconds.")
        .arg(QString::number(double(limit.count()) / 1000.0));
}

void LiveStreamOutput::setOnSoftwareEncoding(std::function<void(const QString&)> handler)
{
    std::lock_guard guard(m_lock);
    m_onSoftwareEncoding = std::move(handler);
}

// While off, appended media is dropped at the door, though what is already queued is still sent.
// Switching on asks for a key frame, because the pictures missed in between are not there for the
// next one to build on.
void LiveStreamOutput::setPublishing(bool publishing)
{
    std::lock_guard guard(m_lock);
    m_publishing = publishing;
    if (publishing)
        m_forceKeyFrame = true;
}

bool LiveStreamOutput::setAudioSettings(const StreamAudioSettings& settings)
{
    std::lock_guard guard(m_lock);
    if (m_encoder && m_encoder->audio)
        return settings == m_audioSettings;
    m_audioSettings = settings;
    return true;
}

bool LiveStreamOutput::setVideoSettings(const StreamVideoSettings& settings)
{
    std::lock_guard guard(m_lock);
    // FLV (RTMP) carries H.264 only with this FFmpeg: HEVC is refused and
    // the stream goes on in H.264 High with the rest of the settings.
    bool accepted = true;
    StreamVideoSettings taken = settings;
    if (m_container == Container::flv && settings.codec == StreamVideoSettings::Codec::hevc) {
        taken.codec = StreamVideoSettings::Codec::h264;
        taken.profile = QStringLiteral("high");
        taken.level.clear();
        accepted = false;
    }
    // Set by the worker once the encoders are open. With a stream opened at 1280x720, asking for
    // 1920x1080 and nothing else new returns true and pictures go on being scaled to 1280x720;
    // asking for another bit rate returns false and changes nothing.
    if (m_openedVideo) {
        // An open stream keeps its encoder: a new picture size is scaled to
        // the size it opened with, anything else waits for the next stream.
        StreamVideoSettings sameSize = taken;
        sameSize.width = m_openedVideo->width;
        sameSize.height = m_openedVideo->height;
        return accepted && sameSize == *m_openedVideo;
    }
    m_videoSettings = taken;
    return accepted;
}

// Never waits for the encoder or the network: when the worker falls behind, pictures are dropped
// instead. After a failure they are refused before the lock is taken.
void LiveStreamOutput::appendVideo(const VideoFrame& frame, MediaTime time)
{
    if (frame.isNull() || m_failed.load())
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_closing || !m_publishing)
            return;
        if (m_videoQueued >= kVideoQueueLimit) {
            // Full: this frame goes, and the encoder starts afresh on a key
            // frame once it has caught up.
            m_forceKeyFrame = true;
            return;
        }
        // Pictures and sound share one queue, so the worker handles them in the order they came.
        // They are counted apart so that a backlog of one kind does not use up the other's limit.
        m_queue.push_back(VideoItem{frame, time});
        ++m_videoQueued;
    }
    // Notified after the lock is released, so the worker does not wake only to wait for it.
    m_wake.notify_one();
}

void LiveStreamOutput::appendAudio(const AudioBuffer& buffer, StreamAudioTime time)
{
    if (buffer.isEmpty() || m_failed.load())
        return;
    {
        std::lock_guard guard(m_lock);
        // A full queue needs no flag here, unlike video: the worker sees the hole from the next
        // buffer's sampleTime and fills it with silence.
        if (m_closing || !m_publishing || m_audioQueued >= kAudioQueueLimit)
            return;
        m_queue.push_back(AudioItem{buffer, time});
        ++m_audioQueued;
    }
    m_wake.notify_one();
}

// Drops what is queued and cuts the I/O instead of sending the rest. `done` runs right here if no
// worker was started or it has finished; otherwise the worker calls it after the connection has
// been released.
void LiveStreamOutput::close(std::function<void()> done)
{
    bool runNow = false;
    {
        std::lock_guard guard(m_lock);
        m_closing = true;
        m_queue.clear();
        m_videoQueued = m_audioQueued = 0;
        if (done) {
            // Decided under the lock in which run() sets m_finished and takes m_closed. Either the
            // worker still finds the handler or it is called here, so it cannot fall between the
            // two.
            if (!m_started || m_finished)
                runNow = true;
            else
                m_closed = std::move(done);
        }
    }
    // From here interruptCallback returns 1, which ends a blocked open or write.
    m_cancelled = true;
    m_wake.notify_all();
    if (runNow)
        done();
}

// The worker's whole life: open the I/O, report the result, encode until close(), release
// everything, then tell the closer. The lambdas below share `encoder` and run on this thread
// alone.
void LiveStreamOutput::run(Opener opener, std::optional<std::chrono::milliseconds> limit,
                           std::function<void(std::optional<QString>)> done)
{
    auto encoder = std::make_unique<Encoder>();
    // The opener polls the interrupt it is handed, so this deadline bounds connecting as well.
    if (limit)
        m_deadlineNs = monotonicNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(*limit).count();
    auto opened = opener(m_interrupt.get());
    // Must be read before the deadline is cleared on the next line. It tells an opener cut by the
    // limit from one that failed by itself, whose own reason is then reported.
    const bool timedOut = m_deadlineNs.load() != 0 && monotonicNs() > m_deadlineNs.load();
    m_deadlineNs = 0;
    std::optional<QString> error;
    if (auto* reason = std::get_if<QString>(&opened))
        error = timedOut && !m_cancelled.load() ? QStringLiteral("The server did not answer within %1 seconds.")
                                                      .arg(limit ? limit->count() / 1000 : 0)
                                                : *reason;
    else
        encoder->opened = std::get<Opened>(opened);
    // The opener may succeed just as a stop arrives. The stream then counts as not opened, and the
    // I/O it returned is still closed with `encoder`.
    if (!error && m_cancelled.load())
        error = QStringLiteral("Stopped.");
    if (done)
        done(error);

    // Ends the stream's work for good. The exchange lets the first reason through and swallows
    // later ones, and after a stop nothing is reported. The handler is copied and called outside
    // the lock, so it can call methods that take m_lock.
    const auto fail = [this](const QString& reason) {
        if (m_failed.exchange(true))
            return;
        std::function<void(const QString&)> onFailure;
        {
            std::lock_guard guard(m_lock);
            onFailure = m_onFailure;
        }
        if (onFailure && !m_cancelled.load())
            onFailure(reason);
    };

    std::int64_t stallLimitNs = 0;
    {
        std::lock_guard guard(m_lock);
        stallLimitNs = m_writeStallLimitNs;
    }
    // A write that waits past the stall limit is cut by the interrupt
    // callback (the byte stream's waits poll it); then it fails as stalled.
    // A stop cuts it too, and then nothing is reported.
    const auto guardedWrite = [&](const auto& write) -> std::optional<QString> {
        if (stallLimitNs > 0)
            m_deadlineNs = monotonicNs() + stallLimitNs;
        const int written = write();
        // Must come before the deadline is cleared: compared with 0, every write would seem to
        // have stalled.
        const bool stalled = stallLimitNs > 0 && monotonicNs() > m_deadlineNs.load() && !m_cancelled.load();
        m_deadlineNs = 0;
        if (written >= 0)
            return std::nullopt;
        if (stalled)
            return stalledReason(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(stallLimitNs)));
        return QStringLiteral("The stream's connection was lost: ") + ffmpegErrorText(written);
    };

    // Drains the packets the encoder has ready. "Again" and "end" are the normal ways out, since
    // an encoder may take several frames before it gives a packet. On false the failure has
    // already been reported.
    const auto writePackets = [&](AVCodecContext* codec, AVStream* stream) -> bool {
        for (;;) {
            const int received = avcodec_receive_packet(codec, encoder->packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                fail(QStringLiteral("The stream's encoder failed: ") + ffmpegErrorText(received));
                return false;
            }
            // Taken before the rescale, while the time is still in encoder ticks, because
            // encodeVideo() compares it with its own.
            if (codec == encoder->video && (encoder->packet->flags & AV_PKT_FLAG_KEY))
                encoder->lastKeyPts = encoder->packet->pts;
            // The muxer may choose its own time base when it writes the header. FLV counts
            // milliseconds, so 90,000 encoder ticks become 1000 there.
            av_packet_rescale_ts(encoder->packet, codec->time_base, stream->time_base);
            encoder->packet->stream_index = stream->index;
            const std::optional<QString> problem =
                guardedWrite([&] { return av_write_frame(encoder->format, encoder->packet); });
            // av_write_frame leaves the packet with the caller, and the next round receives into
            // it again.
            av_packet_unref(encoder->packet);
            if (problem) {
                fail(*problem);
                return false;
            }
        }
    };

    // Builds muxer, video encoder, audio encoder and header in that order: the encoders' flags
    // depend on the muxer's format, and the header needs the parameters of both opened encoders.
    // It returns a reason without reporting it. Anything already made stays in `encoder` for the
    // destructor.
    const auto openEncoders = [&](const StreamVideoSettings& settings, const StreamAudioSettings& audioSettings)
        -> std::optional<QString> {
        const char* formatName = m_container == Container::flv ? "flv" : "mpegts";
        if (avformat_alloc_output_context2(&encoder->format, nullptr, formatName, nullptr) < 0 || !encoder->format)
            return QStringLiteral("No %1 muxer").arg(QString::fromLatin1(formatName));
        encoder->format->pb = encoder->opened.io;
        // Passes each packet on to the I/O at once instead of letting it wait until the buffer
        // fills.
        encoder->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        encoder->format->interrupt_callback = *m_interrupt;
        const bool hevc = settings.codec == StreamVideoSettings::Codec::hevc;
        encoder->keyInterval = std::int64_t(std::max(1, settings.maxKeyFrameIntervalSeconds)) * kVideoTimeScale;
        // The settings common to hardware and software encoders. They must be in place before
        // avcodec_open2.
        const auto configure = [&](AVCodecContext* video) {
            video->width = settings.width;
            video->height = settings.height;
            video->time_base = AVRational{1, kVideoTimeScale};
            video->framerate = AVRational{std::max(1, settings.expectedFrameRate), 1};
            video->pix_fmt = AV_PIX_FMT_NV12;
            video->color_primaries = AVCOL_PRI_BT709;
            video->color_trc = AVCOL_TRC_BT709;
            video->colorspace = AVCOL_SPC_BT709;
            // Full range, 0 to 255. encodeVideo() marks the frames the same way.
            video->color_range = AVCOL_RANGE_JPEG;
            video->bit_rate = settings.averageBitRate > 0 ? settings.averageBitRate : 4'000'000;
            video->rc_max_rate = 0;
            video->max_b_frames = settings.allowFrameReordering ? 2 : 0;
            // The encoder's own limit counts frames: 2 seconds at 30 a second are 60.
            // encodeVideo() also forces key frames by time, which holds when frames are dropped
            // and 60 of them last longer.
            video->gop_size = std::max(1, settings.maxKeyFrameIntervalSeconds * std::max(1, settings.expectedFrameRate));
            // Such a container stores the codec's parameter sets once in its header, so the
            // encoder must supply them apart from the pictures.
            if (encoder->format->oformat->flags & AVFMT_GLOBALHEADER)
                video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        };
        // VA-API on the first render node: the pictures are uploaded into
        // the device's pool and encoded there.
        const auto openHardware = [&](const QString& node) -> std::optional<QString> {
            const char* name = hevc ? "hevc_vaapi" : "h264_vaapi";
            const AVCodec* codec = avcodec_find_encoder_by_name(name);
            if (!codec)
                return QStringLiteral("this FFmpeg has no %1 encoder").arg(QString::fromLatin1(name));
            const QByteArray path = QFile::encodeName(node);
            int made = av_hwdevice_ctx_create(&encoder->hwDevice, AV_HWDEVICE_TYPE_VAAPI, path.constData(), nullptr, 0);
            if (made < 0)
                return QStringLiteral("VA-API did not open %1 (%2)").arg(node, ffmpegErrorText(made));
            encoder->hwFrames = av_hwframe_ctx_alloc(encoder->hwDevice);
            if (!encoder->hwFrames)
                return QStringLiteral("VA-API gave no picture pool on %1").arg(node);
            auto* frames = reinterpret_cast<AVHWFramesContext*>(encoder->hwFrames->data);
            frames->format = AV_PIX_FMT_VAAPI;
            frames->sw_format = AV_PIX_FMT_NV12;
            frames->width = settings.width;
            frames->height = settings.height;
            frames->initial_pool_size = 16;
            made = av_hwframe_ctx_init(encoder->hwFrames);
            if (made < 0)
                return QStringLiteral("VA-API gave no picture pool on %1 (%2)").arg(node, ffmpegErrorText(made));
            encoder->video = avcodec_alloc_context3(codec);
            configure(encoder->video);
            encoder->video->pix_fmt = AV_PIX_FMT_VAAPI;
            // The codec context gets a reference of its own, released with it, so hwFrames is
            // still ours to use and to free. It has to be set before the encoder opens.
            encoder->video->hw_frames_ctx = av_buffer_ref(encoder->hwFrames);
            AVDictionary* options = nullptr;
            if (!settings.profile.isEmpty()) {
                // The VA-API encoder knows this profile under another name, while libx264 takes
                // "baseline" as it stands.
                const QString profile = settings.profile == QLatin1String("baseline") ? QStringLiteral("constrained_baseline")
                                                                                      : settings.profile;
                av_dict_set(&options, "profile", profile.toLatin1().constData(), 0);
            }
            made = avcodec_open2(encoder->video, codec, &options);
            av_dict_free(&options);
            if (made < 0)
                return QStringLiteral("the VA-API encoder did not open on %1 (%2)").arg(node, ffmpegErrorText(made));
            return std::nullopt;
        };
        if (settings.hardwareEncoder) {
            const QStringList nodes = MachineCapability::renderNodes(settings.renderNodeFolder);
            std::optional<QString> softwareReason;
            if (nodes.isEmpty())
                softwareReason = QStringLiteral("this computer has no VA-API render node");
            else
                softwareReason = openHardware(settings.renderNodeFolder + QLatin1Char('/') + nodes.first());
            // All three must be null again before software takes over: a leftover `video` would
            // skip the software encoder below, and a leftover `hwFrames` would make encodeVideo()
            // upload pictures to a device that is not encoding.
            if (softwareReason) {
                avcodec_free_context(&encoder->video);
                av_buffer_unref(&encoder->hwFrames);
                av_buffer_unref(&encoder->hwDevice);
                std::function<void(const QString&)> report;
                {
                    std::lock_guard guard(m_lock);
                    report = m_onSoftwareEncoding;
                }
                // Called on the worker thread and outside the lock, before the software encoder
                // opens.
                if (report)
                    report(*softwareReason);
            }
        }
        if (!encoder->video) {
            const AVCodec* videoCodec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
            if (!videoCodec)
                return QStringLiteral("No video encoder for the stream");
            encoder->video = avcodec_alloc_context3(videoCodec);
            configure(encoder->video);
            AVDictionary* options = nullptr;
            av_dict_set(&options, "preset", "veryfast", 0);
            // Keeps the encoder from holding pictures back to look ahead, which would delay the
            // live stream.
            av_dict_set(&options, "tune", "zerolatency", 0);
            if (!settings.profile.isEmpty())
                av_dict_set(&options, "profile", settings.profile.toLatin1().constData(), 0);
            if (hevc) {
                av_dict_set(&options, "x265-params", "bframes=0:log-level=error", 0);
            } else {
                av_dict_set(&options, "bf", settings.allowFrameReordering ? "2" : "0", 0);
                av_dict_set(&options, "x264-params", "log=-1", 0);
                // A forced key frame is an IDR picture a joining viewer can start on.
                av_dict_set(&options, "forced-idr", "1", 0);
                if (!settings.level.isEmpty())
                    av_dict_set(&options, "level", settings.level.toLatin1().constData(), 0);
            }
            const int videoOpened = avcodec_open2(encoder->video, videoCodec, &options);
            // The encoder takes the options it knows out of the dictionary; what remains is freed
            // here, whether it opened or not.
            av_dict_free(&options);
            if (videoOpened < 0)
                return QStringLiteral("Could not open the stream's video encoder: ") + ffmpegErrorText(videoOpened);
        }
        encoder->videoStream = avformat_new_stream(encoder->format, nullptr);
        encoder->videoStream->time_base = encoder->video->time_base;
        avcodec_parameters_from_context(encoder->videoStream->codecpar, encoder->video);

        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!audioCodec)
            return QStringLiteral("No AAC encoder for the stream");
        encoder->audio = avcodec_alloc_context3(audioCodec);
        AVCodecContext* audio = encoder->audio;
        audio->sample_rate = audioSettings.sampleRate > 0 ? audioSettings.sampleRate : kAudioRate;
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&audio->ch_layout, 2);
        audio->bit_rate = audioSettings.bitRate;
        audio->time_base = AVRational{1, audio->sample_rate};
        if (encoder->format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int audioOpened = avcodec_open2(audio, audioCodec, nullptr);
        if (audioOpened < 0)
            return QStringLiteral("Could not open the stream's audio encoder: ") + ffmpegErrorText(audioOpened);
        encoder->audioStream = avformat_new_stream(encoder->format, nullptr);
        encoder->audioStream->time_base = audio->time_base;
        avcodec_parameters_from_context(encoder->audioStream->codecpar, audio);

        encoder->packet = av_packet_alloc();
        encoder->sound = av_frame_alloc();
        // Room for four frames to start with, 4096 samples when a frame has 1024. The buffer grows
        // by itself when a write needs more.
        encoder->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, audio->frame_size > 0 ? audio->frame_size * 4 : 4096);
        // The header goes out over the connection, so it gets the same stall limit as a packet.
        if (const std::optional<QString> problem =
                guardedWrite([&] { return avformat_write_header(encoder->format, nullptr); }))
            return problem;
        encoder->headerWritten = true;
        return std::nullopt;
    };

    // Handles one picture: opens the stream if it is the first, fits the picture to the encoder,
    // gives it a time and a kind, and writes what comes out. A picture that cannot be scaled is
    // skipped, while an encoder or device error ends the stream.
    const auto encodeVideo = [&](const VideoItem& item) {
        if (!encoder->headerWritten) {
            StreamVideoSettings settings;
            StreamAudioSettings audioSettings;
            {
                std::lock_guard guard(m_lock);
                settings = m_videoSettings.value_or(StreamVideoSettings{});
                audioSettings = m_audioSettings;
            }
            // With no size set, the stream takes that of its first picture and keeps it; later
            // pictures of another size are scaled to it.
            if (settings.width <= 0 || settings.height <= 0) {
                settings.width = item.frame.width();
                settings.height = item.frame.height();
            }
            if (settings.maxKeyFrameIntervalSeconds <= 0)
                settings.maxKeyFrameIntervalSeconds = 2;
            // A failed opening is not tried again: fail() makes the loop discard everything that
            // follows.
            if (const auto problem = openEncoders(settings, audioSettings)) {
                fail(*problem);
                return;
            }
            std::lock_guard guard(m_lock);
            // From here setVideoSettings() compares with these values instead of storing new ones.
            // They include the size and interval filled in above.
            m_openedVideo = settings;
        }
        AVCodecContext* video = encoder->video;
        const AVFrame* source = item.frame.avFrame();
        if (!source)
            return;
        // A picture that already has the encoder's size and format is passed on without a copy of
        // its pixels.
        const bool direct = source->width == video->width && source->height == video->height &&
                            source->format == AV_PIX_FMT_NV12;
        VideoFrame scaled;
        const AVFrame* input = source;
        if (!direct) {
            scaled = encoder->pool.take(VideoFrame::PixelFormat::nv12, video->width, video->height);
            if (scaled.isNull() || !encoder->transfer.transfer(item.frame, scaled))
                return;
            input = scaled.avFrame();
        }
        // The clone shares the pixels but has its own time and kind, so the caller's frame, which
        // others may hold, is not altered.
        AVFrame* frame = av_frame_clone(input);
        if (!frame)
            return;
        if (!encoder->firstVideoTime)
            encoder->firstVideoTime = item.time;
        // Times must rise from picture to picture, so each is at least one tick past the last. A
        // picture 0.5 seconds after the first gets 45,000; if the next carries the same time it
        // gets 45,001. A picture without a valid time also takes the next tick.
        std::int64_t pts = encoder->lastVideoPts + 1;
        if (item.time.isValid() && encoder->firstVideoTime->isValid()) {
            const double seconds = item.time.seconds() - encoder->firstVideoTime->seconds();
            pts = std::max(pts, static_cast<std::int64_t>(std::llround(seconds * kVideoTimeScale)));
        }
        encoder->lastVideoPts = pts;
        frame->pts = pts;
        frame->color_range = AVCOL_RANGE_JPEG;
        frame->colorspace = AVCOL_SPC_BT709;
        {
            std::lock_guard guard(m_lock);
            // Due a sixtieth of a second early, so that a slightly early picture does not push the
            // key frame back by one more. For two seconds the threshold is 180,000 - 1500 =
            // 178,500 ticks, and a picture at 179,990 qualifies.
            const bool due = encoder->lastKeyPts && pts - *encoder->lastKeyPts >= encoder->keyInterval - kVideoTimeScale / 60;
            if (m_forceKeyFrame || due) {
                frame->pict_type = AV_PICTURE_TYPE_I;
                m_forceKeyFrame = false;
            } else {
                // The clone carries the kind its source had, so it is reset to let the encoder
                // choose.
                frame->pict_type = AV_PICTURE_TYPE_NONE;
            }
        }
        if (encoder->hwFrames) {
            // Into the device's pool, with the picture's time and kind.
            AVFrame* uploaded = av_frame_alloc();
            const bool moved = uploaded && av_hwframe_get_buffer(encoder->hwFrames, uploaded, 0) >= 0 &&
                               av_hwframe_transfer_data(uploaded, frame, 0) >= 0 && av_frame_copy_props(uploaded, frame) >= 0;
            // The picture in main memory is finished with either way; `uploaded` takes its place
            // on success.
            av_frame_free(&frame);
            if (!moved) {
                av_frame_free(&uploaded);
                fail(QStringLiteral("The stream's pictures could not reach the VA-API encoder"));
                return;
            }
            frame = uploaded;
        }
        const int sent = avcodec_send_frame(video, frame);
        // The encoder keeps its own reference to what it needs.
        av_frame_free(&frame);
        if (sent < 0) {
            fail(QStringLiteral("The stream's encoder failed: ") + ffmpegErrorText(sent));
            return;
        }
        // Drained after every frame, so the encoder has room for the next one when it is sent.
        writePackets(video, encoder->videoStream);
    };

    // Handles one buffer: converts it to the encoder's rate and sample format, compares its place
    // with what was handed on, fills or cuts the difference, and sends whole frames. A remainder
    // shorter than a frame waits in the fifo for the next buffer.
    const auto encodeAudio = [&](const AudioItem& item) {
        // Sound waits for the first picture, so both start together.
        if (!encoder->headerWritten)
            return;
        AVCodecContext* audio = encoder->audio;
        const AudioBuffer planar = item.buffer.convertedTo(AudioBuffer::Layout::planar);
        const int rate = static_cast<int>(std::lround(planar.sampleRate()));
        if (rate <= 0)
            return;
        if (!encoder->resampler || encoder->resamplerRate != rate) {
            swr_free(&encoder->resampler);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&encoder->resampler, &stereo, AV_SAMPLE_FMT_FLTP, audio->sample_rate, &stereo,
                                    AV_SAMPLE_FMT_FLTP, rate, 0, nullptr) < 0 ||
                swr_init(encoder->resampler) < 0) {
                swr_free(&encoder->resampler);
                return;
            }
            encoder->resamplerRate = rate;
        }
        const auto left = planar.planarChannel(0);
        // A mono buffer has channel 0 alone, and min(1, 0) picks it again, so both sides carry the
        // same sound.
        const auto right = planar.planarChannel(std::min(1, planar.channelCount() - 1));
        const std::uint8_t* in[2] = {reinterpret_cast<const std::uint8_t*>(left.data()),
                                     reinterpret_cast<const std::uint8_t*>(right.data())};
        // An upper bound that includes samples the resampler still holds from earlier buffers;
        // `converted` is the real number.
        const int capacity = swr_get_out_samples(encoder->resampler, static_cast<int>(planar.frameCount()));
        if (capacity <= 0)
            return;
        std::vector<float> outLeft(static_cast<std::size_t>(capacity)), outRight(static_cast<std::size_t>(capacity));
        std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(outLeft.data()),
                                reinterpret_cast<std::uint8_t*>(outRight.data())};
        const int converted =
            swr_convert(encoder->resampler, out, capacity, in, static_cast<int>(planar.frameCount()));
        if (converted <= 0)
            return;
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        // Into the encoder's frames; false once the stream failed.
        const auto push = [&](std::uint8_t** data, int count) -> bool {
            av_audio_fifo_write(encoder->fifo, reinterpret_cast<void**>(data), count);
            while (av_audio_fifo_size(encoder->fifo) >= frameSize) {
                // The encoder may still hold the previous frame's samples, so each frame gets a
                // fresh buffer instead of overwriting the old one.
                av_frame_unref(encoder->sound);
                encoder->sound->nb_samples = frameSize;
                encoder->sound->format = AV_SAMPLE_FMT_FLTP;
                encoder->sound->sample_rate = audio->sample_rate;
                av_channel_layout_copy(&encoder->sound->ch_layout, &audio->ch_layout);
                if (av_frame_get_buffer(encoder->sound, 0) < 0)
                    return false;
                av_audio_fifo_read(encoder->fifo, reinterpret_cast<void**>(encoder->sound->data), frameSize);
                // The encoder's priming samples stand before zero: the first
                // sound is shifted past them so no timestamp is negative.
                encoder->sound->pts = encoder->audioSamples + audio->initial_padding;
                // Counted even before the send, and in output samples, silence included: `placed`
                // below relies on it. With 1024 samples of padding and frames of 1024, the first
                // three times are 1024, 2048 and 3072.
                encoder->audioSamples += frameSize;
                const int sent = avcodec_send_frame(audio, encoder->sound);
                if (sent < 0) {
                    fail(QStringLiteral("The stream's encoder failed: ") + ffmpegErrorText(sent));
                    return false;
                }
                if (!writePackets(audio, encoder->audioStream))
                    return false;
            }
            return true;
        };
        int skip = 0;
        if (item.time.sampleRate > 0 && std::isfinite(item.time.sampleRate)) {
            // Where this buffer stands, against what was handed on so far:
            // buffers the queue dropped are made up with silence, an overlap
            // is cut, so the sound stays on the picture's clock.
            const auto position = static_cast<std::int64_t>(
                std::llround(double(item.time.sampleTime) * audio->sample_rate / item.time.sampleRate));
            // The first sound after the header defines zero, so the source's count may begin
            // anywhere.
            if (!encoder->audioOrigin)
                encoder->audioOrigin = position;
            // What the encoder has taken plus what waits in the fifo, which is where the next
            // sample would land.
            const std::int64_t placed = encoder->audioSamples + av_audio_fifo_size(encoder->fifo);
            std::int64_t gap = position - *encoder->audioOrigin - placed;
            // A fiftieth of a second, 960 samples at 48,000. Smaller differences, such as rounding
            // or samples held in the resampler, are left alone; correcting them would put audible
            // breaks into steady sound.
            const std::int64_t tolerance = audio->sample_rate / 50;
            if (gap > std::int64_t(audio->sample_rate) * 60) {
                // A jump no queue explains (the source restarted its count):
                // the timeline starts again here.
                encoder->audioOrigin = position - placed;
                gap = 0;
            }
            // Two lost buffers of 1024 samples leave a gap of 2048, more than 960 at 48,000, so
            // 2048 samples of silence go in before this buffer.
            if (gap > tolerance) {
                // One block of at most 4096 samples is used over and over, and for both channels,
                // so a gap of up to a minute needs little memory.
                std::vector<float> silence(static_cast<std::size_t>(std::min<std::int64_t>(gap, 4096)), 0.0f);
                std::uint8_t* quiet[2] = {reinterpret_cast<std::uint8_t*>(silence.data()),
                                          reinterpret_cast<std::uint8_t*>(silence.data())};
                while (gap > 0) {
                    const int count = static_cast<int>(std::min<std::int64_t>(gap, std::int64_t(silence.size())));
                    if (!push(quiet, count))
                        return;
                    gap -= count;
                }
            } else if (-gap > tolerance) {
                // An overlap longer than the buffer drops all of it: with a gap of -2000 and 1024
                // samples converted, skip is 1024. The next buffer is then measured afresh.
                skip = static_cast<int>(std::min<std::int64_t>(-gap, converted));
            }
        }
        if (skip >= converted)
            return;
        // Both channels move on by the same number of samples, in bytes because the pointers are
        // to bytes.
        std::uint8_t* rest[2] = {out[0] + std::size_t(skip) * sizeof(float), out[1] + std::size_t(skip) * sizeof(float)};
        push(rest, converted - skip);
    };

    if (!error) {
        for (;;) {
            Item item;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return m_closing || !m_queue.empty(); });
                // Checked before the queue is looked at, so a stop is not held up by waiting
                // items.
                if (m_closing)
                    break;
                item = std::move(m_queue.front());
                m_queue.pop_front();
                if (std::holds_alternative<VideoItem>(item))
                    --m_videoQueued;
                else
                    --m_audioQueued;
            }
            // After a failure the thread stays and empties the queue, because close() still has to
            // find it and have its handler called.
            if (m_failed.load())
                continue;
            if (const auto* video = std::get_if<VideoItem>(&item))
                encodeVideo(*video);
            else
                encodeAudio(std::get<AudioItem>(item));
        }
    }
    // The trailer is only written while the I/O still runs (a stop cuts it).
    if (m_cancelled.load() || m_failed.load())
        encoder->headerWritten = false;
    // Releases the encoders and closes the I/O before m_finished is set, so whoever is told of the
    // close finds the connection already gone.
    encoder.reset();
    std::function<void()> closed;
    {
        std::lock_guard guard(m_lock);
        m_finished = true;
        closed = std::move(m_closed);
    }
    // Outside the lock and last of all: run() uses no member after this call.
    if (closed)
        closed();
}

}  // namespace corvallet
