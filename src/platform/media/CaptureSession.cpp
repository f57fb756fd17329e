#include "platform/media/CaptureSession.h"

#include "foundation/RealtimeThreadPriority.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/media/AlsaCaptureClient.h"
#include "platform/media/CapturedSoundBlock.h"
#include "platform/media/FFmpegErrorText.h"
#include "platform/media/GeneratedPictureGraph.h"
#include "platform/media/GeneratedStreamClock.h"
#include "platform/media/JackCaptureClient.h"
#include "platform/media/JackCapturePorts.h"
#include "platform/media/JackPortFollower.h"
#include "platform/media/JackProbeClient.h"
#include "platform/media/PulseCaptureClient.h"
#include "platform/media/SoundServerCalls.h"
#include "platform/media/SoundStormGuard.h"
#include "platform/media/VideoFramePool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <cstdio>
#include <cstring>
#include <thread>

namespace corvallet {

namespace {

const QString kCaptureSessionDomain = QStringLiteral("CaptureSession");
constexpr int kJackNameAttempts = 4;

// FFmpeg's capture inputs (V4L2, lavfi, ALSA, PulseAudio, JACK) live in
// libavdevice, which loads some seventy libraries of its own. It is loaded
// the first time a capture input opens, so that a process that never
// captures does not pay for them at its start. It stays loaded: its inputs
// are registered in libavformat.
Expected<void> registerCaptureDevicesOnce()
{
    static const QString failure = []() -> QString {
        const QByteArray name = "libavdevice.so." + QByteArray::number(LIBAVDEVICE_VERSION_MAJOR);
        void* library = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return QStringLiteral("FFmpeg's capture library could not be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
        using RegisterAll = decltype(&avdevice_register_all);
        const auto registerAll = reinterpret_cast<RegisterAll>(dlsym(library, "avdevice_register_all"));
        if (!registerAll)
            return QStringLiteral("FFmpeg's capture library %1 has no avdevice_register_all").arg(QString::fromLatin1(name));
        registerAll();
        return {};
    }();
    if (!failure.isEmpty())
        return makeError(kCaptureSessionDomain, 9, failure);
    return {};
}

// Mirror and half turn applied in place to a BGRA picture.
void captureTurnPicture(VideoFrame& frame, const CaptureConnection& connection)
{
    const bool halfTurn = connection.rotationAngle == 180;
    const bool reverseRows = connection.mirrored != halfTurn;
    if (!reverseRows && !halfTurn)
        return;
    const int width = frame.width();
    const int height = frame.height();
    const int stride = frame.bytesPerLine(0);
    std::uint8_t* base = frame.mutableData(0);
    if (!base)
        return;
    if (reverseRows) {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t(y) * stride);
            std::reverse(row, row + width);
        }
    }
    if (halfTurn) {
        std::vector<std::uint8_t> line(std::size_t(width) * 4);
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::uint8_t* a = base + std::ptrdiff_t(top) * stride;
            std::uint8_t* b = base + std::ptrdiff_t(bottom) * stride;
            std::memcpy(line.data(), a, line.size());
            std::memcpy(a, b, line.size());
            std::memcpy(b, line.data(), line.size());
        }
    }
}

}  // namespace

// ---- outputs ----

void CaptureVideoDataOutput::setSampleBufferDelegate(SampleHandler onSample, DropHandler onDrop,
                                                     std::shared_ptr<SerialQueue> queue)
{
    std::lock_guard guard(m_lock);
    m_onSample = std::move(onSample);
    m_onDrop = std::move(onDrop);
    m_queue = std::move(queue);
}

CaptureConnection CaptureVideoDataOutput::connection() const
{
    std::lock_guard guard(m_lock);
    return m_connection;
}

void CaptureVideoDataOutput::setConnection(const CaptureConnection& connection)
{
    std::lock_guard guard(m_lock);
    m_connection = connection;
}

void CaptureVideoDataOutput::deliver(VideoSample sample)
{
    SampleHandler onSample;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(m_lock);
        onSample = m_onSample;
        queue = m_queue;
    }
    if (!onSample || !queue)
        return;
    if (m_discardLate && m_inFlight->load() > 0) {
        reportDrop(QStringLiteral("FrameWasLate"));
        return;
    }
    m_inFlight->fetch_add(1);
    queue->async([onSample = std::move(onSample), sample = std::move(sample), inFlight = m_inFlight] {
        onSample(sample);
        inFlight->fetch_sub(1);
    });
}

void CaptureVideoDataOutput::setTimedDropHandler(TimedDropHandler onDrop)
{
    std::lock_guard guard(m_lock);
    m_onTimedDrop = std::move(onDrop);
}

void CaptureVideoDataOutput::reportDrop(const QString& reason)
{
    const auto droppedAt = std::chrono::steady_clock::now();
    m_dropped.fetch_add(1);
    DropHandler onDrop;
    TimedDropHandler onTimedDrop;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(m_lock);
        onDrop = m_onDrop;
        onTimedDrop = m_onTimedDrop;
        queue = m_queue;
    }
    if (onTimedDrop && queue)
        queue->async([onTimedDrop = std::move(onTimedDrop), reason, droppedAt] { onTimedDrop(reason, droppedAt); });
    else if (onDrop && queue)
        queue->async([onDrop = std::move(onDrop), reason] { onDrop(reason); });
}

void CaptureAudioDataOutput::setSampleBufferDelegate(SampleHandler onSample, std::shared_ptr<SerialQueue> queue)
{
    std::lock_guard guard(m_lock);
    m_onSample = std::move(onSample);
    m_queue = std::move(queue);
}

void CaptureAudioDataOutput::deliver(AudioBuffer buffer)
{
    SampleHandler onSample;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(m_lock);
        onSample = m_onSample;
        queue = m_queue;
    }
    if (onSample && queue)
        queue->async([onSample = std::move(onSample), buffer = std::move(buffer)] { onSample(buffer); });
}

// ---- one input being read ----

namespace {
std::atomic<CaptureSession::HandOverHold> g_handOverHold{nullptr};
}  // namespace

void CaptureSession::setHandOverHold(HandOverHold hold)
{
    g_handOverHold.store(hold, std::memory_order_release);
}

struct CaptureSession::Reader {
    enum class TimeBase { fromOpen, deviceStamp };

    CaptureDeviceRef device;
    std::shared_ptr<Outputs> outputs;
    // A JACK input: the device's client and the capture's own client.
    QString jackDevice;
    QString jackClient;
    // Reconnects the device's ports when it comes back; from the start on.
    std::unique_ptr<JackPortFollower> jackFollower;
    // A JACK input's own client (no demuxer, no decoder; `format` stays null).
    std::unique_ptr<JackCaptureClient> jackCapture;
    // A PulseAudio input's own client (no demuxer either).
    std::unique_ptr<PulseCaptureClient> pulseCapture;
    // An ALSA input's own capture (no demuxer either).
    std::unique_ptr<AlsaCaptureClient> alsaCapture;
    // Set where the reader is let go of on a sound server call's thread of
    // its own, its close marked under way there: its ALSA capture closes on
    // that thread, as the rest of it does.
    bool closesAlsaHere = false;
    // Why the read ended, where FFmpeg gave no code for it.
    QString readProblem;
    // The input ended on a failed read, not on a stop (reader thread, read
    // after the join).
    bool readFailed = false;
    // FFmpeg's code for the read that failed (reader thread).
    int readError = 0;
    // Why it could not be opened (a reader that never ran).
    QString openError;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // The generated picture, read from FFmpeg's filter graph (no demuxer,
    // no decoder); `format` stays null then.
    std::unique_ptr<GeneratedPictureGraph> generatedPictures;
    // The time base of what is read.
    AVRational streamTimeBase{1, 1};
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // The pictures handed on: each 1080p picture a fresh mapping of its own
    // would cost the reader a page fault per 4 KiB and every thread of the
    // process a change of its address space, 25 times a second.
    static constexpr int kIdlePictures = 3;
    VideoFramePool pictures{kIdlePictures};
    int stream = -1;
    TimeBase timeBase = TimeBase::deviceStamp;
    std::int64_t openMonotonicNs = 0;
    std::int64_t openRealtimeUs = 0;
    std::optional<double> firstStreamSeconds;
    MediaTime frameDuration;
    // A generated picture's or sound's times on the host clock (lavfi only).
    std::optional<GeneratedStreamClock> generatedClock;
    std::optional<GeneratedSoundClock> generatedSound;
    std::atomic<bool> stopping = false;
    std::thread thread;
    // Cut as the session lets the reader go (its stop, a reopen, its end):
    // nothing read after that reaches an output or a handler of the
    // session's, though the reader's thread, or its clients' closes, may end
    // later on a thread of their own. A hand-over under way is waited for
    // (each only posts to its queue).
    struct Gate {
        std::mutex lock;
        bool cut = false;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    template <class F>
    static void throughGate(Gate& through, F&& hand)
    {
        std::lock_guard guard(through.lock);
        if (!through.cut)
            hand();
    }
    void cutGate()
    {
        std::lock_guard guard(gate->lock);
        gate->cut = true;
    }

    ~Reader() { close(); }

    static int interrupt(void* opaque) { return static_cast<Reader*>(opaque)->stopping.load() ? 1 : 0; }

    Expected<void> open();
    // What open() sets once its input is open, whichever way it is read.
    void prepareTiming(bool isVideo);
    void run();
    // Reads until stopped; false when a read failed.
    bool readPackets(AVPacket* packet, AVFrame* frame, bool isVideo);
    bool readGeneratedPictures(AVFrame* frame);
    bool readJackCycles();
    bool readPulseFragments();
    bool readAlsaBlocks();
    // Hands one block of sound on to every audio output.
    // The sound input's read progress (none for a picture's reader), and
    // when its last read returned.
    std::shared_ptr<SoundReadProgress> progress;
    std::int64_t lastReadNs = 0;
    // A read returned, with sound (`fed`) or none: the time the reader ran
    // waiting since the sound before, which a block that came ends.
    std::int64_t noteRead(bool fed);
    // This thread reads for `progress` from now.
    void beginProgress();
    // What a device gives beyond its time (a silent callback storm) is left
    // out, counted as no sound (the silence watch says it), until its reads
    // wait for its sound again; its reader paces itself rather than spin,
    // and the queue its sound is handed on by, shared with every other
    // input, never fills with it (SoundStormGuard). True when the block of
    // `frames` stamped `stampNs` (0 when unknown) is left out.
    SoundStormGuard storm;
    bool leftOutInStorm(std::int64_t frames, int sampleRate, std::int64_t stampNs);
    void deliverSound(std::vector<float> interleaved, int channels, int sampleRate, std::int64_t hostNanoseconds,
                      std::int64_t lostBeforeNanoseconds);
    // Once the JACK client runs: connects the device's ports to it and
    // follows them from then on.
    void connectJackPorts();
    Expected<void> openJack();
    Expected<void> openPulse();
    Expected<void> openAlsa();
    void close();
    // The frame's time on the host clock; none for a generated picture that
    // is dropped to hold the rate.
    std::optional<std::int64_t> hostNanoseconds(const AVFrame* frame, const AVRational& tb);
    void handleVideo(AVFrame* frame);
    void handleAudio(AVFrame* frame);
};

Expected<void> CaptureSession::Reader::open()
{
    if (device->inputFormat() == QStringLiteral("jack") && device->mediaType() == CaptureDevice::MediaType::audio)
        return openJack();
    if (device->inputFormat() == QStringLiteral("pulse") && device->mediaType() == CaptureDevice::MediaType::audio)
        return openPulse();
    if (device->inputFormat() == QStringLiteral("alsa") && device->mediaType() == CaptureDevice::MediaType::audio)
        return openAlsa();
    if (auto registered = registerCaptureDevicesOnce(); !registered)
        return registered;
    const bool isVideo = device->mediaType() == CaptureDevice::MediaType::video;
    const QByteArray formatName = device->inputFormat().toUtf8();
    const AVInputFormat* input = av_find_input_format(formatName.constData());
    if (!input)
        return makeError(kCaptureSessionDomain, 1, QStringLiteral("No capture input \"%1\" in this FFmpeg").arg(device->inputFormat()));

    QString url = device->url();
    AVDictionary* options = nullptr;
    const std::optional<CaptureFormat> active = device->activeFormat();
    const std::optional<MediaTime> duration = device->activeFrameDuration();
    if (duration && duration->isValid() && duration->value > 0)
        frameDuration = *duration;
    if (device->inputFormat() == QStringLiteral("lavfi")) {
        timeBase = TimeBase::fromOpen;
        if (isVideo) {
            // The generated picture keeps its own 30 frames per second unless
            // a rate was set; "realtime" paces it like a camera.
            if (!frameDuration.isValid())
                frameDuration = MediaTime{1, 30};
            const int width = active ? active->width : 1280;
            const int height = active ? active->height : 720;
            url = QStringLiteral("%1=size=%2x%3:rate=%4/%5,realtime")
                      .arg(device->url())
                      .arg(width)
                      .arg(height)
                      .arg(frameDuration.scale)
                      .arg(frameDuration.value);
            openMonotonicNs = monotonicNow().count();
            openRealtimeUs = av_gettime();
            Expected<std::unique_ptr<GeneratedPictureGraph>> graph = GeneratedPictureGraph::open(url);
            if (!graph)
                return makeError(kCaptureSessionDomain, graph.error().code,
                                 QStringLiteral("Could not open %1: %2").arg(device->localizedName(), graph.error().message));
            generatedPictures = std::move(*graph);
            streamTimeBase = generatedPictures->timeBase();
            prepareTiming(isVideo);
            return {};
        } else {
            url += QStringLiteral(",arealtime");
        }
    } else if (isVideo && active) {
        av_dict_set(&options, "video_size", QStringLiteral("%1x%2").arg(active->width).arg(active->height).toUtf8().constData(), 0);
        av_dict_set(&options, "input_format", active->pixelFormat.toUtf8().constData(), 0);
        if (frameDuration.isValid())
            av_dict_set(&options, "framerate", QStringLiteral("%1/%2").arg(frameDuration.scale).arg(frameDuration.value).toUtf8().constData(), 0);
    }

    format = avformat_alloc_context();
    if (!format) {
        av_dict_free(&options);
        return makeError(kCaptureSessionDomain, 2, QStringLiteral("Out of memory"));
    }
    format->interrupt_callback.callback = &Reader::interrupt;
    format->interrupt_callback.opaque = this;
    openMonotonicNs = monotonicNow().count();
    openRealtimeUs = av_gettime();
    const QByteArray urlBytes = url.toUtf8();
    const int opened = avformat_open_input(&format, urlBytes.constData(), input, &options);
    if (opened < 0) {
        format = nullptr;  // freed by avformat_open_input
        av_dict_free(&options);
        return makeError(kCaptureSessionDomain, opened,
                         QStringLiteral("Could not open %1: %2").arg(device->localizedName(), ffmpegErrorText(opened)));
    }
    av_dict_free(&options);
    stream = av_find_best_stream(format, isVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return makeError(kCaptureSessionDomain, 3, device->localizedName() + QStringLiteral(" has no usable stream"));
    streamTimeBase = format->streams[stream]->time_base;
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!codec || avcodec_parameters_to_context(codec, parameters) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
        return makeError(kCaptureSessionDomain, 4, device->localizedName() + QStringLiteral(": no decoder for its stream"));
    if (!frameDuration.isValid()) {
        const AVRational rate = format->streams[stream]->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            frameDuration = MediaTime{rate.den, rate.num};
    }
    prepareTiming(isVideo);
    return {};
}

Expected<void> CaptureSession::Reader::openJack()
{
    // The device is a JACK client; its output ports are what it captures.
    const QString uid = device->uniqueID();
    jackDevice = uid.mid(uid.indexOf(QLatin1Char(':')) + 1);
    const qsizetype ports = JackCapturePorts::capturePorts(jackDevice).size();
    if (ports < 1)
        return makeError(kCaptureSessionDomain, 6, device->localizedName() + QStringLiteral(" has no capture ports"));
    // The name is asked for exactly: the routing finds the client's ports
    // by it. One another client takes meanwhile moves to the next free one.
    for (int attempt = 0;; ++attempt) {
        jackClient = JackCapturePorts::freeClientName(device->url());
        Expected<std::unique_ptr<JackCaptureClient>> opened = JackCaptureClient::open(jackClient, int(ports));
        if (opened) {
            jackCapture = std::move(*opened);
            return {};
        }
        if (!JackCaptureClient::isNameTaken(opened.error()) || attempt == kJackNameAttempts - 1)
            return makeError(kCaptureSessionDomain, 7,
                             QStringLiteral("Could not open %1: %2").arg(device->localizedName(), opened.error().message));
    }
}

Expected<void> CaptureSession::Reader::openPulse()
{
    // The device is named as the sound systems list it (its source's name or
    // description); the client finds the source by either.
    Expected<std::unique_ptr<PulseCaptureClient>> opened =
        PulseCaptureClient::open(device->url(), QStringLiteral("Corvallet"));
    if (!opened)
        return makeError(kCaptureSessionDomain, 7,
                         QStringLiteral("Could not open %1: %2").arg(device->localizedName(), opened.error().message));
    pulseCapture = std::move(*opened);
    return {};
}

namespace {

// The ALSA devices, by name, whose open overran its bound and has not
// returned yet: while one is under way no other open of that device is
// made, so a plugin whose server stands still holds one thread per device
// however often the device is asked for.
struct AlsaOpensUnderWay {
    std::mutex lock;
    std::set<QString> names;
};

AlsaOpensUnderWay& alsaOpensUnderWay()
{
    static auto* const opens = new AlsaOpensUnderWay;  // left to the process's end with its calls
    return *opens;
}

QString stoppedAnswering(const QString& name)
{
    return QStringLiteral("%1 stopped answering: its ALSA open has not returned for %2 s (its sound server may stand "
                          "still)")
        .arg(name)
        .arg(SoundServerCalls::kLimit.count());
}

}  // namespace

Expected<void> CaptureSession::Reader::openAlsa()
{
    // A plugin's open (PulseAudio's on a server that stands still) waits on
    // its server without a bound of its own: it is made as a sound server
    // call, waited for kLimit; one that overruns goes on on its own thread
    // and closes what it opens there, and the device reads as not answering
    // until it has returned.
    const QString name = device->url();
    // The main thread never waits on a sound server, so it opens none.
    if (isMainThread())
        return makeError(kCaptureSessionDomain, 9,
                         QStringLiteral("%1 is not opened on the main thread: its ALSA open may wait on its sound server")
                             .arg(device->localizedName()));
    // Its last close first, waited for as long as an open is.
    if (!SoundServerCalls::awaitClose(name, std::chrono::steady_clock::now() + SoundServerCalls::kLimit))
        return makeError(kCaptureSessionDomain, 9,
                         QStringLiteral("%1 is still closing: its last ALSA close has not returned for %2 s (its sound "
                                        "server may stand still)")
                             .arg(device->localizedName())
                             .arg(SoundServerCalls::kLimit.count()));
    AlsaOpensUnderWay& underWay = alsaOpensUnderWay();
    {
        std::lock_guard guard(underWay.lock);
        if (!underWay.names.insert(name).second)
            return makeError(kCaptureSessionDomain, 9, stoppedAnswering(device->localizedName()));
    }
    struct Open {
        std::mutex lock;
        std::optional<Expected<std::unique_ptr<AlsaCaptureClient>>> opened;
        bool abandoned = false;
    };
    auto open = std::make_shared<Open>();
    SoundServerCalls().run([open, name, &underWay] {
        Expected<std::unique_ptr<AlsaCaptureClient>> opened = AlsaCaptureClient::open(name);
        {
            std::lock_guard guard(open->lock);
            if (!open->abandoned) {
                {
                    std::lock_guard names(underWay.lock);
                    underWay.names.erase(name);
                }
                open->opened = std::move(opened);
                return;
            }
        }
        if (opened)
            opened->reset();
        std::lock_guard names(underWay.lock);
        underWay.names.erase(name);
    });
    std::lock_guard guard(open->lock);
    if (!open->opened) {
        open->abandoned = true;
        return makeError(kCaptureSessionDomain, 9, stoppedAnswering(device->localizedName()));
    }
    if (!*open->opened)
        return makeError(kCaptureSessionDomain, 7,
                         QStringLiteral("Could not open %1: %2").arg(device->localizedName(), open->opened->error().message));
    alsaCapture = std::move(**open->opened);
    return {};
}

void CaptureSession::Reader::prepareTiming(bool isVideo)
{
    // A generated picture is placed when it is read, give or take two frames.
    if (isVideo && timeBase == TimeBase::fromOpen && frameDuration.isValid()) {
        const std::chrono::nanoseconds frame(frameDuration.convertedTo(MediaTime::kNanosecondScale).value);
        generatedClock.emplace(frame, 2 * frame);
    }
    // Generated sound is timed from its first buffer; "arealtime" starts its
    // schedule again once it is 2 s behind.
    if (!isVideo && timeBase == TimeBase::fromOpen)
        generatedSound.emplace(std::chrono::seconds(2));
}

std::optional<std::int64_t> CaptureSession::Reader::hostNanoseconds(const AVFrame* frame, const AVRational& tb)
{
    const std::int64_t now = monotonicNow().count();
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return now;
    const double seconds = double(pts) * av_q2d(tb);
    if (timeBase == TimeBase::fromOpen) {
        if (!firstStreamSeconds)
            firstStreamSeconds = seconds;
        if (generatedClock) {
            const auto at = generatedClock->stamp(seconds - *firstStreamSeconds, std::chrono::nanoseconds(now));
            if (!at)
                return std::nullopt;
            return at->count();
        }
        if (generatedSound)
            return generatedSound->stamp(seconds - *firstStreamSeconds, std::chrono::nanoseconds(now)).count();
        return openMonotonicNs + std::int64_t((seconds - *firstStreamSeconds) * 1e9);
    }
    // Devices stamp either on the monotonic clock (V4L2 kernel times) or on
    // the wall clock (the audio inputs); whichever lies near now is theirs.
    constexpr std::int64_t kNear = 10'000'000'000;
    const std::int64_t asMonotonic = std::int64_t(seconds * 1e9);
    if (std::llabs(asMonotonic - now) < kNear)
        return asMonotonic;
    const std::int64_t fromWall = openMonotonicNs + (std::int64_t(seconds * 1e6) - openRealtimeUs) * 1000;
    if (std::llabs(fromWall - now) < kNear)
        return fromWall;
    return now;
}

void CaptureSession::Reader::handleVideo(AVFrame* frame)
{
    std::shared_ptr<CaptureVideoDataOutput> video;
    {
        std::lock_guard guard(outputs->lock);
        video = outputs->video;
    }
    if (!video || frame->width <= 0 || frame->height <= 0)
        return;
    const std::optional<std::int64_t> stamp = hostNanoseconds(frame, streamTimeBase);
    if (!stamp) {
        video->reportDrop(QStringLiteral("FrameWasLate"));
        return;
    }
    VideoFrame picture = pictures.take(VideoFrame::PixelFormat::bgra, frame->width, frame->height);
    if (picture.isNull()) {
        video->reportDrop(QStringLiteral("OutOfBuffers"));
        return;
    }
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                  frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return;
    std::uint8_t* planes[4] = {picture.mutableData(0), nullptr, nullptr, nullptr};
    int strides[4] = {picture.bytesPerLine(0), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    captureTurnPicture(picture, video->connection());

    const MediaTime time{*stamp, MediaTime::kNanosecondScale};
    picture.setPresentationTime(time);
    if (frame->interlaced_frame)
        picture.setFieldCount(2);
    VideoSample sample;
    sample.image = std::move(picture);
    sample.presentationTime = time;
    sample.duration = frameDuration;
    throughGate(*gate, [&] { video->deliver(std::move(sample)); });
}

void CaptureSession::Reader::handleAudio(AVFrame* frame)
{
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return;
    // A libavdevice read may answer at once again and again as a sound
    // library's callback does: its storm is left out as every reader's is.
    const std::optional<std::int64_t> stamp = hostNanoseconds(frame, streamTimeBase);
    if (leftOutInStorm(frame->nb_samples, frame->sample_rate, stamp.value_or(0)))
        return;
    std::vector<std::shared_ptr<CaptureAudioDataOutput>> audio;
    {
        std::lock_guard guard(outputs->lock);
        audio = outputs->audio;
    }
    if (audio.empty())
        return;
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0)
        return;
    if (!resampler) {
        if (swr_alloc_set_opts2(&resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0
            || swr_init(resampler) < 0) {
            swr_free(&resampler);
            return;
        }
    }
    std::vector<float> samples(std::size_t(frame->nb_samples) * std::size_t(channels));
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples.data())};
    const int converted = swr_convert(resampler, out, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
    if (converted <= 0)
        return;
    samples.resize(std::size_t(converted) * std::size_t(channels));
    const MediaTime time{stamp.value_or(monotonicNow().count()), MediaTime::kNanosecondScale};
    AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, channels, std::move(samples),
                                                 frame->sample_rate, time);
    const std::int64_t unfed = noteRead(true);
    if (progress)
        buffer.setUnfedBeforeNanoseconds(unfed);
    throughGate(*gate, [&] {
        for (const auto& output : audio)
            output->deliver(buffer);
    });
}

void CaptureSession::Reader::run()
{
    (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::capture);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const bool isVideo = device->mediaType() == CaptureDevice::MediaType::video;
    if (!isVideo) {
        std::lock_guard guard(outputs->lock);
        progress = outputs->soundProgress;
    }
    if (progress)
        beginProgress();
    if (packet && frame) {
        // The device went away or the session stops: frames just end.
        const bool read = jackCapture         ? readJackCycles()
                          : pulseCapture      ? readPulseFragments()
                          : alsaCapture       ? readAlsaBlocks()
                          : generatedPictures ? readGeneratedPictures(frame)
                                              : readPackets(packet, frame, isVideo);
        readFailed = !read && !stopping.load();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (progress)
        progress->reading.store(false);
    if (!readFailed)
        return;
    CaptureSession::InputEndedHandler handler;
    {
        std::lock_guard guard(outputs->lock);
        handler = outputs->onInputEnded;
    }
    if (handler)
        throughGate(*gate, [&] {
            handler(device, !readProblem.isEmpty() ? readProblem
                            : readError < 0        ? ffmpegErrorText(readError)
                                                   : QStringLiteral("its read ended"));
        });
}

bool CaptureSession::Reader::readGeneratedPictures(AVFrame* frame)
{
    while (!stopping.load()) {
        const int read = generatedPictures->read(frame);
        if (read == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (read < 0) {
            readError = read;
            return false;
        }
        handleVideo(frame);
        av_frame_unref(frame);
    }
    return true;
}

bool CaptureSession::Reader::readPackets(AVPacket* packet, AVFrame* frame, bool isVideo)
{
    while (!stopping.load()) {
        const int read = av_read_frame(format, packet);
        if (read == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (read < 0) {
            readError = read;
            return false;
        }
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                if (isVideo)
                    handleVideo(frame);
                else
                    handleAudio(frame);
                av_frame_unref(frame);
            }
        }
        av_packet_unref(packet);
    }
    return true;
}

void CaptureSession::Reader::connectJackPorts()
{
    (void)JackCapturePorts::connect(jackDevice, jackClient);
    jackFollower = JackPortFollower::start(jackDevice, jackClient, [outputs = outputs, device = device, gate = gate](bool present) {
        CaptureSession::SourcePresenceHandler handler;
        {
            std::lock_guard guard(outputs->lock);
            handler = outputs->onSourcePresence;
        }
        if (handler)
            throughGate(*gate, [&] { handler(device, present); });
    });
}

bool CaptureSession::Reader::readJackCycles()
{
    if (const Expected<void> started = jackCapture->start(); !started) {
        readProblem = started.error().message;
        return false;
    }
    connectJackPorts();
    JackCaptureClient::Block block;
    // What the client's ring had no room for, handed to the watch to say.
    std::int64_t droppedSeen = jackCapture->droppedFrames();
    const auto noteDropped = [&] {
        const std::int64_t dropped = jackCapture->droppedFrames();
        if (dropped <= droppedSeen || jackCapture->sampleRate() <= 0)
            return;
        if (progress)
            progress->droppedNs.fetch_add(std::llround(double(dropped - droppedSeen) * 1e9 / jackCapture->sampleRate()));
        droppedSeen = dropped;
    };
    const auto deliver = [&] {
        const std::int64_t unfed = noteRead(true);
        std::vector<std::shared_ptr<CaptureAudioDataOutput>> audio;
        {
            std::lock_guard guard(outputs->lock);
            audio = outputs->audio;
        }
        if (audio.empty())
            return;
        AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, block.channels,
                                                     std::move(block.interleaved), block.sampleRate,
                                                     MediaTime{block.hostNanoseconds, MediaTime::kNanosecondScale});
        buffer.setLostBeforeNanoseconds(block.lostBeforeNanoseconds);
        if (progress)
            buffer.setUnfedBeforeNanoseconds(unfed);
        block.interleaved = {};
        throughGate(*gate, [&] {
            for (const auto& output : audio)
                output->deliver(buffer);
        });
    };
    while (!stopping.load()) {
        // A server that stands still is waited for: its cycles carry their
        // own times when it goes on. One that went away ends the read.
        const JackCaptureClient::Read read = jackCapture->read(block, SoundReadProgress::kReadWait);
        if (read == JackCaptureClient::Read::serverGone) {
            readProblem = QStringLiteral("the JACK server went away");
            return false;
        }
        noteDropped();
        if (read == JackCaptureClient::Read::block && block.frames > 0)
            deliver();
        else
            (void)noteRead(false);
    }
    // The last cycles read, held for those after them.
    while (jackCapture->releaseHeld(block))
        if (block.frames > 0)
            deliver();
    return true;
}

bool CaptureSession::Reader::readPulseFragments()
{
    PulseCaptureClient::Block block;
    // What the hand-over had no room for, handed to the watch to say as its
    // reader falling behind (its place is laid as silence with the next
    // block); from its open on, since it may have been opened ahead of its
    // read.
    std::int64_t droppedSeen = 0;
    const auto noteDropped = [&] {
        const std::int64_t dropped = pulseCapture->droppedFrames();
        if (dropped <= droppedSeen || pulseCapture->sampleRate() <= 0)
            return;
        if (progress)
            progress->droppedNs.fetch_add(std::llround(double(dropped - droppedSeen) * 1e9 / pulseCapture->sampleRate()));
        droppedSeen = dropped;
    };
    while (!stopping.load()) {
        // A server that stands still is waited for (its source's sound comes
        // with its own times when it goes on); one that went away, or a
        // source that went, ends the read.
        const PulseCaptureClient::Read read = pulseCapture->read(block, SoundReadProgress::kReadWait);
        if (read == PulseCaptureClient::Read::serverGone) {
            readProblem = QStringLiteral("the PulseAudio server went away");
            return false;
        }
        if (read == PulseCaptureClient::Read::sourceGone) {
            readProblem = QStringLiteral("its PulseAudio source went away");
            return false;
        }
        noteDropped();
        if (read != PulseCaptureClient::Read::block || block.frames <= 0) {
            (void)noteRead(false);
            continue;
        }
        deliverSound(std::move(block.interleaved), block.channels, block.sampleRate, block.hostNanoseconds,
                     block.lostBeforeNanoseconds);
        block.interleaved = {};
    }
    return true;
}

bool CaptureSession::Reader::readAlsaBlocks()
{
    AlsaCaptureClient::Block block;
    while (!stopping.load()) {
        // A device that stands still (ALSA's PulseAudio plugin on a server
        // that stopped) is waited out; one that went away ends the read.
        const AlsaCaptureClient::Read read = alsaCapture->read(block, SoundReadProgress::kReadWait);
        if (read == AlsaCaptureClient::Read::deviceGone) {
            readProblem = QStringLiteral("its ALSA device went away (%1)").arg(alsaCapture->failure());
            return false;
        }
        if (read == AlsaCaptureClient::Read::held) {
            // Its sound came, and waits for its place: late, not silent.
            (void)noteRead(true);
            continue;
        }
        if (read != AlsaCaptureClient::Read::block || block.frames <= 0) {
            (void)noteRead(false);
            continue;
        }
        deliverSound(std::move(block.interleaved), block.channels, block.sampleRate, block.hostNanoseconds,
                     block.lostBeforeNanoseconds);
        block.interleaved = {};
    }
    // A backlog held for the block after it, placed.
    while (alsaCapture->releaseHeld(block))
        if (block.frames > 0)
            deliverSound(std::move(block.interleaved), block.channels, block.sampleRate, block.hostNanoseconds,
                         block.lostBeforeNanoseconds);
    return true;
}

void CaptureSession::Reader::beginProgress()
{
    progress->unfedNs.store(0);
    progress->readerThread.store(int(::gettid()));
    progress->lastReadNs.store(monotonicNow().count());
    progress->reading.store(true);
}

namespace {

using ThreadSchedule = CaptureSession::SoundReadProgress::Schedule;

// What the kernel says of `thread` of this process; none when it does not say.
std::optional<ThreadSchedule> threadSchedule(int thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", thread);
    FILE* file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    const int read = std::fscanf(file, "%llu %llu", &ran, &waited);
    std::fclose(file);
    if (read != 2)
        return std::nullopt;
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", thread);
    file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // "tid (name) S ...": the state follows the name's last parenthesis.
    const char* close = got ? std::strrchr(line, ')') : nullptr;
    if (!close || close[1] != ' ')
        return std::nullopt;
    return ThreadSchedule{std::int64_t(ran), std::int64_t(waited), close[2] == 'R'};
}

}  // namespace

std::int64_t CaptureSession::SoundReadProgress::unfedAt(std::int64_t now)
{
    std::lock_guard guard(m_lookLock);
    const std::int64_t read = lastReadNs.load();
    const std::int64_t unfed = unfedNs.load(std::memory_order_relaxed);
    const int watcher = int(::gettid());
    const std::optional<ThreadSchedule> reader = threadSchedule(readerThread.load());
    const std::optional<ThreadSchedule> watch = threadSchedule(watcher);
    if (read == m_seenRead && watcher == m_watcher) {
        // The same read still runs: the time since the last look, less the
        // longer of what its reader and this watch waited for a processor
        // (a machine starved of processors starves the threads its reader
        // waits on as well as this one). A reader runnable now that has not
        // run since is waiting for one still: none of it counts. All of it
        // counts when the kernel does not say.
        const std::int64_t passed = std::max<std::int64_t>(0, now - m_lookedNs);
        std::int64_t starved = 0;
        if (reader && m_lookedReader) {
            starved = reader->waitedNs - m_lookedReader->waitedNs;
            if (reader->runnable && reader->ranNs - m_lookedReader->ranNs < passed / 4)
                starved = passed;
        }
        if (watch && m_lookedWatch)
            starved = std::max(starved, watch->waitedNs - m_lookedWatch->waitedNs);
        m_stuckNs += passed - std::clamp<std::int64_t>(starved, 0, passed);
    } else {
        // A read returned since (the reader counts from there), or another
        // thread looks: counted from here.
        m_seenRead = read;
        m_watcher = watcher;
        m_stuckNs = 0;
    }
    m_lookedNs = std::max(now, read);
    m_lookedReader = reader;
    m_lookedWatch = watch;
    return unfed + m_stuckNs;
}

std::int64_t CaptureSession::Reader::noteRead(bool fed)
{
    // The session's watch may be handed a new count while this reads on.
    std::shared_ptr<SoundReadProgress> current;
    {
        std::lock_guard guard(outputs->lock);
        current = outputs->soundProgress;
    }
    if (current != progress) {
        if (progress)
            progress->reading.store(false);
        progress = std::move(current);
        if (progress)
            beginProgress();
    }
    if (!progress)
        return 0;
    const std::int64_t now = monotonicNow().count();
    const std::int64_t slice = std::chrono::nanoseconds(SoundReadProgress::kReadSlice).count();
    const std::int64_t ran = lastReadNs > 0 ? std::clamp<std::int64_t>(now - lastReadNs, 0, slice) : 0;
    lastReadNs = now;
    progress->lastReadNs.store(now);
    const std::int64_t unfed = progress->unfedNs.load(std::memory_order_relaxed) + ran;
    progress->unfedNs.store(fed ? 0 : unfed, std::memory_order_relaxed);
    return unfed;
}

bool CaptureSession::Reader::leftOutInStorm(std::int64_t frames, int sampleRate, std::int64_t stampNs)
{
    const std::int64_t length = framesToNanoseconds(frames, sampleRate);
    if (storm.admit(monotonicNow().count(), stampNs, length))
        return false;
    (void)noteRead(false);
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(
        std::chrono::nanoseconds(SoundStormGuard::pauseAfter(length)), SoundReadProgress::kReadWait));
    storm.handled(monotonicNow().count());
    return true;
}

void CaptureSession::Reader::deliverSound(std::vector<float> interleaved, int channels, int sampleRate,
                                          std::int64_t hostNanoseconds, std::int64_t lostBeforeNanoseconds)
{
    if (leftOutInStorm(std::int64_t(interleaved.size()) / std::max(channels, 1), sampleRate, hostNanoseconds))
        return;
    const std::int64_t unfed = noteRead(true);
    std::vector<std::shared_ptr<CaptureAudioDataOutput>> audio;
    {
        std::lock_guard guard(outputs->lock);
        audio = outputs->audio;
    }
    if (audio.empty())
        return;
    AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, channels, std::move(interleaved),
                                                 sampleRate, MediaTime{hostNanoseconds, MediaTime::kNanosecondScale});
    buffer.setLostBeforeNanoseconds(lostBeforeNanoseconds);
    if (progress)
        buffer.setUnfedBeforeNanoseconds(unfed);
    if (const CaptureSession::HandOverHold hold = g_handOverHold.load(std::memory_order_acquire))
        hold();
    throughGate(*gate, [&] {
        for (const auto& output : audio)
            output->deliver(buffer);
    });
}

void CaptureSession::Reader::close()
{
    stopping = true;
    cutGate();
    if (thread.joinable())
        thread.join();
    // Their clients' closes wait on the JACK server: made on a thread of
    // their own, which a stalled server holds up alone, and waited for only
    // while the server runs (an input opened and never read may be let go
    // of on the session queue).
    if (jackFollower || jackCapture)
        SoundServerCalls().run(
            [follower = std::shared_ptr<JackPortFollower>(std::move(jackFollower)),
             capture = std::shared_ptr<JackCaptureClient>(std::move(jackCapture))]() mutable {
                follower.reset();
                capture.reset();
            },
            [] { return JackProbeClient::serverStanding() == JackProbeClient::Standing::running; });
    // Its close waits on nothing of its server's.
    pulseCapture.reset();
    // An ALSA plugin's close may wait on its server (PulseAudio's plugin
    // stops its stream and waits for the answer): made on a thread of its
    // own, which a stalled server holds up alone.
    if (alsaCapture && closesAlsaHere) {
        alsaCapture.reset();
    } else if (alsaCapture) {
        std::shared_ptr<void> closing = SoundServerCalls::closeUnderWay(device ? device->url() : QString());
        SoundServerCalls().post(
            [capture = std::shared_ptr<AlsaCaptureClient>(std::move(alsaCapture)),
             closing = std::move(closing)]() mutable {
                capture.reset();
                closing.reset();
            },
            [] {});
    }
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    avcodec_free_context(&codec);
    generatedPictures.reset();
    if (format)
        avformat_close_input(&format);
}

// ---- session ----

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession()
{
    stopRunning();
}

void CaptureSession::beginConfiguration() {}

void CaptureSession::commitConfiguration() {}

bool CaptureSession::canAddInput(const CaptureDeviceRef& device) const
{
    if (!device || !device->isConnected())
        return false;
    return std::none_of(m_inputs.begin(), m_inputs.end(),
                        [&](const CaptureDeviceRef& input) { return input->mediaType() == device->mediaType(); });
}

void CaptureSession::setSourcePresenceHandler(SourcePresenceHandler handler)
{
    std::lock_guard guard(m_outputs->lock);
    m_outputs->onSourcePresence = std::move(handler);
}

void CaptureSession::setInputEndedHandler(InputEndedHandler handler)
{
    std::lock_guard guard(m_outputs->lock);
    m_outputs->onInputEnded = std::move(handler);
}

void CaptureSession::setSoundReadProgress(std::shared_ptr<SoundReadProgress> progress)
{
    std::lock_guard guard(m_outputs->lock);
    m_outputs->soundProgress = std::move(progress);
}

bool CaptureSession::addInput(const CaptureDeviceRef& device)
{
    if (!canAddInput(device))
        return false;
    m_inputs.push_back(device);
    return true;
}

void CaptureSession::removeAllInputs()
{
    m_inputs.clear();
    m_openedLater.clear();
    m_openedAhead.clear();
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) const
{
    std::lock_guard guard(m_outputs->lock);
    return output && !m_outputs->video;
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output)
{
    if (!canAddOutput(output))
        return false;
    std::lock_guard guard(m_outputs->lock);
    m_outputs->video = output;
    return true;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureAudioDataOutput>& output) const
{
    return output && !hasOutput(output);
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureAudioDataOutput>& output)
{
    if (!canAddOutput(output))
        return false;
    std::lock_guard guard(m_outputs->lock);
    m_outputs->audio.push_back(output);
    return true;
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureAudioDataOutput>& output)
{
    std::lock_guard guard(m_outputs->lock);
    std::erase(m_outputs->audio, output);
}

bool CaptureSession::hasOutput(const std::shared_ptr<CaptureAudioDataOutput>& output) const
{
    std::lock_guard guard(m_outputs->lock);
    return std::find(m_outputs->audio.begin(), m_outputs->audio.end(), output) != m_outputs->audio.end();
}

void CaptureSession::removeAllOutputs()
{
    std::lock_guard guard(m_outputs->lock);
    m_outputs->video.reset();
    m_outputs->audio.clear();
}

int CaptureSession::outputCount() const
{
    std::lock_guard guard(m_outputs->lock);
    return (m_outputs->video ? 1 : 0) + int(m_outputs->audio.size());
}

Expected<void> CaptureSession::probeInput(const CaptureDeviceRef& device)
{
    if (!device)
        return makeError(kCaptureSessionDomain, 7, QStringLiteral("No device"));
    Reader reader;
    reader.device = device;
    reader.outputs = std::make_shared<Outputs>();
    return reader.open();  // closed again when the reader goes
}

CaptureSession::OpenedInput::~OpenedInput()
{
    CaptureSession::release(std::move(m_reader));
}

const CaptureDeviceRef& CaptureSession::OpenedInput::device() const
{
    return m_reader->device;
}

Expected<std::shared_ptr<CaptureSession::OpenedInput>> CaptureSession::openInput(const CaptureDeviceRef& device)
{
    if (!device)
        return makeError(kCaptureSessionDomain, 7, QStringLiteral("No device"));
    std::shared_ptr<OpenedInput> opened(new OpenedInput);
    opened->m_reader = std::make_unique<Reader>();
    opened->m_reader->device = device;
    opened->m_reader->outputs = std::make_shared<Outputs>();
    if (Expected<void> open = opened->m_reader->open(); !open)
        return open.error();
    return opened;
}

bool CaptureSession::addInputOpenedLater(const CaptureDeviceRef& device)
{
    if (!addInput(device))
        return false;
    m_openedLater.push_back(device);
    return true;
}

void CaptureSession::openAtStart(const CaptureDeviceRef& device)
{
    std::erase(m_openedLater, device);
}

bool CaptureSession::openLater(const CaptureDeviceRef& device)
{
    if (std::find(m_inputs.begin(), m_inputs.end(), device) == m_inputs.end() || isReading(device))
        return false;
    // One opened ahead is read as it was opened.
    if (std::any_of(m_openedAhead.begin(), m_openedAhead.end(),
                    [&](const auto& ahead) { return ahead->m_reader->device == device; }))
        return false;
    if (std::find(m_openedLater.begin(), m_openedLater.end(), device) == m_openedLater.end())
        m_openedLater.push_back(device);
    return true;
}

bool CaptureSession::useOpenedInput(std::shared_ptr<OpenedInput> opened)
{
    if (!opened || !opened->m_reader)
        return false;
    const CaptureDeviceRef device = opened->m_reader->device;
    if (std::find(m_inputs.begin(), m_inputs.end(), device) == m_inputs.end())
        return false;
    std::erase(m_openedLater, device);
    std::erase_if(m_openedAhead, [&](const auto& ahead) { return ahead->m_reader->device == device; });
    if (!m_running) {
        m_openedAhead.push_back(std::move(opened));
        return true;
    }
    if (const auto it = std::find_if(m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->device == device; });
        it != m_readers.end()) {
        release(std::move(*it));
        m_readers.erase(it);
    }
    std::unique_ptr<Reader> reader = std::move(opened->m_reader);
    startOpened(std::move(reader));
    return true;
}

void CaptureSession::removeInput(const CaptureDeviceRef& device)
{
    std::erase(m_inputs, device);
    std::erase(m_openedLater, device);
    std::erase_if(m_openedAhead, [&](const auto& ahead) { return ahead->m_reader->device == device; });
    if (const auto it = std::find_if(m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->device == device; });
        it != m_readers.end()) {
        release(std::move(*it));
        m_readers.erase(it);
    }
}

void CaptureSession::startOpened(std::unique_ptr<Reader> reader)
{
    reader->outputs = m_outputs;
    Reader* raw = reader.get();
    reader->thread = std::thread([raw] { raw->run(); });
    m_readers.push_back(std::move(reader));
}

Expected<void> CaptureSession::startRunning()
{
    if (m_running)
        return {};
    QStringList problems;
    for (const CaptureDeviceRef& device : m_inputs) {
        const bool isVideo = device->mediaType() == CaptureDevice::MediaType::video;
        {
            std::lock_guard guard(m_outputs->lock);
            if ((isVideo && !m_outputs->video) || (!isVideo && m_outputs->audio.empty()))
                continue;  // nobody would receive what it delivers
        }
        // Opened elsewhere: read as it was opened, or left for its opener.
        if (const auto ahead = std::find_if(m_openedAhead.begin(), m_openedAhead.end(),
                                            [&](const auto& opened) { return opened->m_reader->device == device; });
            ahead != m_openedAhead.end()) {
            std::unique_ptr<Reader> reader = std::move((*ahead)->m_reader);
            m_openedAhead.erase(ahead);
            if (!m_leftBehind.load()) {
                startOpened(std::move(reader));
                continue;
            }
            release(std::move(reader));
        }
        if (std::find(m_openedLater.begin(), m_openedLater.end(), device) != m_openedLater.end())
            continue;
        std::unique_ptr<Reader> reader = startReader(device);
        if (!reader->thread.joinable()) {
            problems << reader->openError;
            continue;
        }
        m_readers.push_back(std::move(reader));
    }
    m_running = true;
    if (!problems.isEmpty())
        return makeError(kCaptureSessionDomain, 5, problems.join(QStringLiteral("; ")));
    return {};
}

std::unique_ptr<CaptureSession::Reader> CaptureSession::startReader(const CaptureDeviceRef& device)
{
    auto reader = std::make_unique<Reader>();
    reader->device = device;
    reader->outputs = m_outputs;
    if (m_leftBehind.load()) {
        reader->openError = QStringLiteral("%1 was not opened: its session was left behind").arg(device->localizedName());
        return reader;
    }
    if (const Expected<void> opened = reader->open(); !opened) {
        reader->openError = opened.error().message;
        return reader;
    }
    Reader* raw = reader.get();
    reader->thread = std::thread([raw] { raw->run(); });
    return reader;
}

bool CaptureSession::isReading(const CaptureDeviceRef& device) const
{
    return std::any_of(m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->device == device; });
}

Expected<void> CaptureSession::reopenInput(const CaptureDeviceRef& device)
{
    const auto it = std::find_if(m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->device == device; });
    // One whose last open failed is still an input of the running session:
    // it is opened again as often as asked.
    const bool input = std::find(m_inputs.begin(), m_inputs.end(), device) != m_inputs.end();
    if (it == m_readers.end() && !(m_running && input))
        return makeError(kCaptureSessionDomain, 8,
                         (device ? device->localizedName() : QStringLiteral("No device")) + QStringLiteral(" is not read"));
    if (it != m_readers.end()) {
        release(std::move(*it));  // its read stops and its thread is joined
        m_readers.erase(it);
    }
    std::unique_ptr<Reader> reader = startReader(device);
    if (!reader->thread.joinable())
        return makeError(kCaptureSessionDomain, 5, reader->openError);
    m_readers.push_back(std::move(reader));
    return {};
}

void CaptureSession::closeInputRead(const CaptureDeviceRef& device)
{
    const auto it = std::find_if(m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->device == device; });
    if (it == m_readers.end())
        return;
    release(std::move(*it));
    m_readers.erase(it);
}

void CaptureSession::release(std::unique_ptr<Reader> reader)
{
    if (!reader)
        return;
    // An ALSA plugin's read may wait on its server (PulseAudio's plugin
    // starts its stream again after an overrun and waits for the answer): its
    // reader is joined on a thread of its own, which a stalled server holds
    // up alone, and the session goes on.
    reader->stopping = true;
    reader->cutGate();
    // Neither is waited for by the caller (the session queue, a pool call)
    // while its server stands still. An ALSA reader is joined and closed on a
    // thread of its own, never waited for: the next open of its device (a
    // hardware card may not open again before its close is done) waits for
    // that close instead, on the opener's thread, up to its own bound.
    if (reader->alsaCapture) {
        std::shared_ptr<void> closing = SoundServerCalls::closeUnderWay(reader->device->url());
        reader->closesAlsaHere = true;
        SoundServerCalls().post(
            [held = std::shared_ptr<Reader>(std::move(reader)), closing = std::move(closing)]() mutable {
                held.reset();
                closing.reset();
            },
            [] {});
        return;
    }
    // A JACK reader's first calls (its client's activation, its ports'
    // connection, its port watch's open) and its clients' closes wait on the
    // server with no bound of their own: a reader started just as its server
    // stood still is in one of them till the server goes on. It is joined
    // and closed on a thread of its own, waited for (up to kLimit) only while
    // its server runs, so a device opened again right after finds its old
    // client gone; never while the server stands stopped or is gone.
    if (reader->jackCapture || reader->jackFollower) {
        SoundServerCalls().run([held = std::shared_ptr<Reader>(std::move(reader))]() mutable { held.reset(); },
                               [] { return JackProbeClient::serverStanding() == JackProbeClient::Standing::running; });
        return;
    }
    reader.reset();
}

void CaptureSession::stopRunning()
{
    for (std::unique_ptr<Reader>& reader : m_readers)
        release(std::move(reader));  // each reader stops its read and joins its thread
    m_readers.clear();
    m_openedAhead.clear();
    m_running = false;
}

}  // namespace corvallet
