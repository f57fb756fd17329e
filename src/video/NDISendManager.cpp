/*
 * Sends pictures and sound to an NDI sender that lives in a shared core, apart from the manager
 * that controls it. Start and stop queue the creation and destruction of the sender on one serial
 * queue, and the outcome of a create returns to the main thread, which then opens the sending
 * path. Producers pass an atomic flag first, then look at the sender again under the video or
 * audio lock, because it may have gone in between. Frames may pass through a scratch copy that
 * carries the message, and sound is rearranged into one planar block before it is sent.
 */
#include "video/NDISendManager.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/diagnostics/TracerGate.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/VideoFrame.h"
#include "platform/ndi/NDIRuntime.h"
#include "video/NDIMessageBanner.h"
#include "video/VideoSettingsKeys.h"

#include <QByteArray>
#include <QPointer>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <span>
#include <limits>
#include <mutex>

namespace corvallet {

namespace {

constexpr std::int64_t kNDISendInt32Max = std::numeric_limits<std::int32_t>::max();

// Negative values are refused too, so a value that passes can be cast to the runtime's 32-bit
// fields unchanged.
bool ndiSendFitsInt32(std::int64_t value)
{
    return value >= 0 && value <= kNDISendInt32Max;
}

}  // namespace

// Everything the queue and the producers touch; they hold it, not the manager.
struct NDISendManager::Core {
    const Clock* clock = nullptr;

    // Bound once on the send queue before the manager publishes isAvailable;
    // read-only afterwards.
    std::shared_ptr<const NDIRuntime> runtime;
    // True only after the runtime's initialize succeeded; the teardown calls the matching destroy
    // on this condition alone.
    bool initialized = false;

    // Set and cleared on the main thread; the producers' first test.
    std::atomic<bool> sendActive{false};
    std::atomic<bool> audioOn{true};
    std::atomic<bool> wantsLiveComposite{false};
    std::atomic<bool> wantsLiveAudio{false};
    std::atomic<bool> wantsPlaybackAudio{false};

    // The sender: written on the send queue holding both locks, read by the
    // producers under theirs.
    std::mutex videoLock;
    // Separate from videoLock so that sound need not wait while a picture is being drawn on or
    // sent.
    std::mutex audioLock;
    void* sender = nullptr;

    // Guards showMessagesOn and currentMessage only; never held while
    // drawing or sending.
    std::mutex messageLock;
    bool showMessagesOn = false;
    std::optional<Message> currentMessage;

    // Under videoLock.
    VideoFrame messageScratch;
    NDIMessageBanner banner;

    // The frame to send: the caller's, or the scratch copy with the message.
    // Called holding videoLock.
    const VideoFrame& frameWithMessage(const VideoFrame& frame);
    void sendAudio(const std::vector<float>& planar, int channels, std::int64_t samples, double sampleRate);
    void destroySender();
};

// The result refers either to the argument or to messageScratch, so it must be used before
// videoLock is released. Whenever the copy cannot be made, the plain frame goes out without the
// message rather than no frame at all.
const VideoFrame& NDISendManager::Core::frameWithMessage(const VideoFrame& frame)
{
    bool show = false;
    std::optional<Message> message;
    {
        // Both values are copied out so that the drawing below runs without messageLock, and a
        // thread setting a new message does not wait for it.
        std::lock_guard guard(messageLock);
        show = showMessagesOn;
        message = currentMessage;
    }
    if (!show || !message)
        return frame;
    if (message->flashes) {
        // Shown for half a second, hidden for half a second, in step with the clock.
        const auto halfSeconds = static_cast<std::int64_t>(std::floor(clock->nowSeconds() * 2));
        // At 10.3 s the count is 20, even, and the message is drawn; at 10.7 s it is 21 and the
        // plain frame is sent.
        if (halfSeconds % 2 != 0)
            return frame;
    }
    const int width = frame.width();
    const int height = frame.height();
    // The scratch frame is kept from one call to the next and allocated again only when the
    // picture size changes.
    if (messageScratch.isNull() || messageScratch.width() != width || messageScratch.height() != height) {
        messageScratch = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
        if (messageScratch.isNull())
            return frame;
    }
    std::uint8_t* to = messageScratch.mutableData(0);
    const std::uint8_t* from = frame.constData(0);
    if (!to || !from)
        return frame;
    const int toStride = messageScratch.bytesPerLine(0);
    const int fromStride = frame.bytesPerLine(0);
    // The two frames may pad their rows differently. Copying the shorter stride row by row keeps
    // each copy within both buffers.
    const std::size_t rowBytes = std::size_t(std::min(toStride, fromStride));
    for (int y = 0; y < height; ++y)
        std::memcpy(to + std::size_t(y) * toStride, from + std::size_t(y) * fromStride, rowBytes);
    // Drawn after the full copy, which has overwritten the previous picture and its message.
    banner.draw(message->text, message->colorHex, messageScratch);
    return messageScratch;
}

void NDISendManager::Core::sendAudio(const std::vector<float>& planar, int channels, std::int64_t samples,
                                     double sampleRate)
{
    const NDIRuntime& rt = *runtime;
    // NaN would slip through both comparisons, since each is false for it, and converting it to an
    // integer is undefined; hence the separate finite test.
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > double(kNDISendInt32Max))
        return;
    // The second test is the stricter one: the stride counts four bytes a sample, so 536870911
    // samples is the longest block accepted.
    if (!ndiSendFitsInt32(samples) || !ndiSendFitsInt32(samples * 4))
        return;
    ndi::NDIlib_audio_frame_v2_t audio{};
    audio.sample_rate = static_cast<std::int32_t>(sampleRate);
    audio.no_channels = channels;
    audio.no_samples = static_cast<std::int32_t>(samples);
    audio.timecode = ndi::kSendTimecodeSynthesize;
    audio.p_data = const_cast<float*>(planar.data());
    // The distance from one channel's first sample to the next one's: 480 samples give 1920 bytes.
    audio.channel_stride_in_bytes = static_cast<std::int32_t>(samples * 4);
    audio.p_metadata = nullptr;
    audio.timestamp = 0;
    // The lock is held through the send, so destroySender cannot take the sender away during the
    // call. The null test catches a stop that came after the caller read sendActive.
    std::lock_guard guard(audioLock);
    if (sender)
        rt.sendAudioV2(sender, &audio);
}

// Runs on the send queue. Holding both locks means no send is under way when the pointer is
// cleared, and later sends find null. The handle is then destroyed outside the locks, so producers
// are not held up by the runtime. A second call finds null and destroys nothing.
void NDISendManager::Core::destroySender()
{
    void* handle = nullptr;
    {
        std::scoped_lock guard(videoLock, audioLock);
        handle = sender;
        sender = nullptr;
        messageScratch = VideoFrame();
    }
    if (handle && runtime && runtime->sendDestroy)
        runtime->sendDestroy(handle);
}

NDISendManager::NDISendManager(Options options, QObject* parent)
    : QObject(parent), m_core(std::make_shared<Core>()), m_defaults(options.defaults)
{
    // Static, because the core may outlive the manager and keeps only a plain pointer to its
    // clock.
    static SystemClock systemClock;
    m_core->clock = options.clock ? options.clock : &systemClock;
    if (m_defaults) {
        m_source = ndiOutputSourceFromStoredText(m_defaults->stringValue(QLatin1String(VideoSettingsKeys::ndiSendSource)).value_or(QString()));
        m_audioEnabled = m_defaults->boolValue(QLatin1String(VideoSettingsKeys::ndiSendAudio)).value_or(true);
        m_showMessages = m_defaults->boolValue(QLatin1String(VideoSettingsKeys::ndiSendShowMessages)).value_or(false);
    }
    m_core->audioOn.store(m_audioEnabled);
    // Written without messageLock: no feed and no queued job holds the core yet.
    m_core->showMessagesOn = m_showMessages;

    m_queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.ndi.send"));
    const QStringList candidates = options.libraryCandidates ? *options.libraryCandidates : NDIRuntime::candidatePaths();
    QPointer<NDISendManager> self(this);
    // The job holds the core but only a guarded pointer to the manager, which may be deleted while
    // the runtime loads. That pointer is tested on the main thread, where the manager lives. If
    // loading or initialising fails, nothing is published and isAvailable stays false.
    m_queue->async([core = m_core, candidates, self] {
        std::shared_ptr<const NDIRuntime> runtime = NDIRuntime::load(candidates);
        if (!runtime || !runtime->initialize || !runtime->initialize())
            return;
        core->runtime = std::move(runtime);
        core->initialized = true;
        runOnMain([self] {
            if (self && !self->m_isAvailable) {
                self->m_isAvailable = true;
                emit self->isAvailableChanged();
            }
        });
    });
}

NDISendManager::~NDISendManager()
{
    // Feeds may outlive the manager, and this flag turns them back before they reach the runtime.
    m_core->sendActive.store(false);
    // Lowered directly rather than through setSending, which would emit a signal from a manager
    // being destroyed.
    if (m_isSending)
        TracerGate::setBusy(TracerGate::Reason::ndiOutput, false);
    // The queue ends the sender and the runtime's use, then lets go of itself
    // on its own thread: this thread waits for neither.
    std::shared_ptr<SerialQueue> queue = std::move(m_queue);
    queue->async([core = m_core, self = queue]() mutable {
        // The sender goes before the runtime is shut down. If initialisation failed, the runtime
        // pointer is null, and testing initialized first keeps it from being followed.
        core->destroySender();
        if (core->initialized && core->runtime->destroy)
            core->runtime->destroy();
        self.reset();
    });
}

QString NDISendManager::announcedName(const QString& field)
{
    const QString trimmed = field.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(kDefaultSourceName) : trimmed;
}

void NDISendManager::start(const QString& name)
{
    // The runtime is bound before isAvailable is published, so reading it
    // here is safe.
    if (!m_isAvailable || m_isSending || m_starting || !m_core->runtime->sendCreate)
        return;
    setSendError(std::nullopt);
    m_starting = true;
    // Tells an old create from the current one. After start, stop, start, the first answer arrives
    // with token 1 while m_starting is true again for token 2, and only the token shows that it is
    // out of date.
    const std::uint64_t token = ++m_startToken;
    QPointer<NDISendManager> self(this);
    // The name is converted into the job's own byte array, so the pointer handed to sendCreate
    // stays valid throughout the call.
    m_queue->async([core = m_core, name = name.toUtf8(), self, token] {
        ndi::NDIlib_send_create_t settings{};
        settings.p_ndi_name = name.constData();
        settings.p_groups = nullptr;
        // With both clocks off the runtime does not pace the calls, so a producer is not held back
        // to the declared frame rate.
        settings.clock_video = false;
        settings.clock_audio = false;
        void* handle = core->runtime->sendCreate(&settings);
        if (handle) {
            std::scoped_lock guard(core->videoLock, core->audioLock);
            core->sender = handle;
        }
        runOnMain([self, token, created = handle != nullptr] {
            if (!self || !self->m_starting || token != self->m_startToken)
                return;  // stopped meanwhile: the destroy queued after this create ends it
            self->m_starting = false;
            if (!created) {
                self->setSendError(QString::fromLatin1(kCreateFailedText));
                return;
            }
            // Opened before the signal goes out, so a slot that reacts by sending a frame is
            // already let through.
            self->m_core->sendActive.store(true);
            self->setSending(true);
        });
    });
}

// Clearing m_starting makes the answer of a create still on its way do nothing. The queue runs in
// order, so the destroy queued here follows that create and finds its sender. Without an available
// runtime there can be no sender, and nothing is queued.
void NDISendManager::stop()
{
    m_core->sendActive.store(false);
    m_starting = false;
    setSending(false);
    if (!m_isAvailable)
        return;
    m_queue->async([core = m_core] { core->destroySender(); });
}

void NDISendManager::setSource(NDIOutputSource source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
}

void NDISendManager::saveSource()
{
    if (m_defaults)
        m_defaults->set(QLatin1String(VideoSettingsKeys::ndiSendSource), caseName(m_source));
}

// The value is stored and passed to the producers even when it is unchanged; only the signal
// depends on a change.
void NDISendManager::setAudioEnabled(bool enabled)
{
    if (m_defaults)
        m_defaults->set(QLatin1String(VideoSettingsKeys::ndiSendAudio), enabled);
    m_core->audioOn.store(enabled);
    if (m_audioEnabled == enabled)
        return;
    m_audioEnabled = enabled;
    emit audioEnabledChanged();
}

void NDISendManager::setShowMessages(bool show)
{
    if (m_defaults)
        m_defaults->set(QLatin1String(VideoSettingsKeys::ndiSendShowMessages), show);
    {
        // Released before the signal below, since a slot that set the message on this thread would
        // otherwise block on the same mutex.
        std::lock_guard guard(m_core->messageLock);
        m_core->showMessagesOn = show;
    }
    if (m_showMessages == show)
        return;
    m_showMessages = show;
    emit showMessagesChanged();
}

void NDISendManager::setCurrentMessage(std::optional<Message> message)
{
    std::lock_guard guard(m_core->messageLock);
    m_core->currentMessage = std::move(message);
}

// Three separate stores, so a producer may briefly see a mixture of old and new. The send methods
// do not consult these flags; producers ask for them through their Feed.
void NDISendManager::setWants(bool liveComposite, bool liveAudio, bool playbackAudio)
{
    m_core->wantsLiveComposite.store(liveComposite);
    m_core->wantsLiveAudio.store(liveAudio);
    m_core->wantsPlaybackAudio.store(playbackAudio);
}

bool NDISendManager::Feed::wantsLiveComposite() const
{
    return m_core->wantsLiveComposite.load();
}

bool NDISendManager::Feed::wantsLiveAudio() const
{
    return m_core->wantsLiveAudio.load();
}

bool NDISendManager::Feed::wantsPlaybackAudio() const
{
    return m_core->wantsPlaybackAudio.load();
}

void NDISendManager::Feed::sendVideo(const VideoFrame& frame) const
{
    Core& core = *m_core;
    // sendActive has to be tested first: the runtime pointer is null until the runtime is bound,
    // and the flag is raised only after that.
    if (!core.sendActive.load() || !core.runtime->sendVideoV2)
        return;
    // Held until the send returns, which protects both the sender and the scratch frame that the
    // picture may refer to.
    std::lock_guard guard(core.videoLock);
    if (!core.sender || frame.isNull() || frame.pixelFormat() != VideoFrame::PixelFormat::bgra)
        return;
    const VideoFrame& picture = core.frameWithMessage(frame);
    const std::uint8_t* data = picture.constData(0);
    if (!data || picture.width() <= 0 || picture.height() <= 0)
        return;
    ndi::NDIlib_video_frame_v2_t video{};
    video.xres = picture.width();
    video.yres = picture.height();
    video.FourCC = ndi::kFourCCBGRA;
    // The runtime is told 30 frames a second whatever the producer's rate:
    // frames go out as they come.
    video.frame_rate_N = 30;
    video.frame_rate_D = 1;
    video.picture_aspect_ratio = float(picture.width()) / float(picture.height());
    video.frame_format_type = ndi::frameFormatProgressive;
    video.timecode = ndi::kSendTimecodeSynthesize;
    video.p_data = const_cast<std::uint8_t*>(data);
    video.line_stride_in_bytes = picture.bytesPerLine(0);
    video.p_metadata = nullptr;
    video.timestamp = 0;
    core.runtime->sendVideoV2(core.sender, &video);
}

void NDISendManager::Feed::sendLiveAudio(const AudioBuffer& buffer) const
{
    Core& core = *m_core;
    if (!core.sendActive.load() || !core.audioOn.load() || !core.runtime->sendAudioV2)
        return;
    const int channels = buffer.channelCount();
    const std::int64_t samples = buffer.frameCount();
    // Bounds the whole block, not just one channel, before memory is taken for it.
    if (channels <= 0 || samples <= 0 || !ndiSendFitsInt32(std::int64_t(channels) * samples))
        return;
    // Channels lie one after another. Zero filling leaves silence where a planar channel is
    // shorter than the frame count.
    std::vector<float> planar(std::size_t(channels) * std::size_t(samples), 0.0f);
    const std::vector<float>& source = buffer.samples();
    if (buffer.layout() == AudioBuffer::Layout::planar) {
        for (int c = 0; c < channels; ++c) {
            const std::span<const float> channel = buffer.planarChannel(c);
            std::copy_n(channel.begin(), std::min<std::size_t>(channel.size(), std::size_t(samples)),
                        planar.begin() + std::ptrdiff_t(c) * samples);
        }
    } else {
        // A buffer with too few samples is dropped whole, as the loop below would read past its
        // end.
        if (source.size() < std::size_t(channels) * std::size_t(samples))
            return;
        // With two channels of 480 samples, source[7] is sample 3 of channel 1 and lands in
        // planar[483].
        for (std::int64_t i = 0; i < samples; ++i)
            for (int c = 0; c < channels; ++c)
                planar[std::size_t(c) * std::size_t(samples) + std::size_t(i)] = source[std::size_t(i) * channels + c];
    }
    core.sendAudio(planar, channels, samples, buffer.sampleRate());
}

void NDISendManager::Feed::sendPlaybackAudio(const std::vector<std::vector<float>>& channels, double sampleRate) const
{
    Core& core = *m_core;
    if (!core.sendActive.load() || !core.audioOn.load() || !core.runtime->sendAudioV2)
        return;
    std::vector<const std::vector<float>*> kept;
    // Empty channels are skipped, so an empty first and a filled second channel go out as mono. A
    // third channel does not take the place of an empty one.
    for (std::size_t i = 0; i < channels.size() && i < 2; ++i)
        if (!channels[i].empty())
            kept.push_back(&channels[i]);
    if (kept.empty())
        return;
    // The first kept channel sets the length: against 512 samples, a second channel of 500 ends in
    // 12 zeros, and a longer one is cut.
    const std::int64_t samples = std::int64_t(kept.front()->size());
    if (!ndiSendFitsInt32(std::int64_t(kept.size()) * samples))
        return;
    std::vector<float> planar(kept.size() * std::size_t(samples), 0.0f);
    for (std::size_t c = 0; c < kept.size(); ++c)
        std::copy_n(kept[c]->begin(), std::min<std::size_t>(kept[c]->size(), std::size_t(samples)),
                    planar.begin() + std::ptrdiff_t(c) * samples);
    core.sendAudio(planar, int(kept.size()), samples, sampleRate);
}

void NDISendManager::setSending(bool sending)
{
    // Repeated calls end here, so a stop while idle neither touches the gate nor emits a signal.
    if (m_isSending == sending)
        return;
    m_isSending = sending;
    // No tool may stop this process' threads while frames go out.
    TracerGate::setBusy(TracerGate::Reason::ndiOutput, sending);
    emit isSendingChanged();
}

void NDISendManager::setSendError(std::optional<QString> error)
{
    if (m_sendError == error)
        return;
    m_sendError = std::move(error);
    emit sendErrorChanged();
}

}  // namespace corvallet
