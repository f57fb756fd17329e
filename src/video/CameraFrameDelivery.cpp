/*
 * Passes captured pictures and sound on to replaceable handlers, moving their timestamps to the
 * host clock first. A picture updates the statistics, is rebased, optionally deinterlaced, then
 * offered to the main, auxiliary and picture-in-picture handlers in turn on the calling thread;
 * preview taps get theirs later on a separate serial queue. Each of these consumers draws on its
 * own share of pictures, so a slow one misses pictures without using up another's share. Separate
 * locks cover handlers, statistics, the preview slot and the rebase log, and handlers, log and
 * reports are called with none of them held.
 */
#include "video/CameraFrameDelivery.h"

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "recording/Deinterlacer.h"

#include <cmath>
#include <utility>

namespace corvallet {

namespace {

// An empty handler is stored as a null pointer, so callers test the pointer alone. The allocation
// is done before the lock is taken to keep the locked part short.
template <typename H>
void frameDeliverySwap(std::mutex& lock, std::shared_ptr<const H>& slot, H handler)
{
    auto made = handler ? std::make_shared<const H>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock);
    slot = std::move(made);
}

// Hands back a shared reference, so the handler can run without the lock and may itself replace
// handlers. A handler swapped out meanwhile stays alive until the call in progress returns, so it
// can still be running after its setter has finished.
template <typename H>
std::shared_ptr<const H> frameDeliveryRead(std::mutex& lock, const std::shared_ptr<const H>& slot)
{
    std::lock_guard guard(lock);
    return slot;
}

// An invalid time is returned untouched. Others are converted to nanoseconds before adding:
// 40/1000 s with an offset of 2 ms becomes 40000000 + 2000000 = 42000000 ns.
MediaTime frameDeliveryShift(MediaTime time, std::chrono::nanoseconds offset)
{
    if (!time.isValid())
        return time;
    const MediaTime ns = time.convertedTo(MediaTime::kNanosecondScale);
    return MediaTime{ns.value + offset.count(), MediaTime::kNanosecondScale};
}

// "%+.3f" written locale-independently.
QString frameDeliveryOffsetText(double seconds)
{
    QString text = QString::number(std::abs(seconds), 'f', 3);
    return (seconds < 0 ? QStringLiteral("-") : QStringLiteral("+")) + text;
}

}  // namespace

// The deinterlacer may be null, in which case deliverVideo passes pictures on as they came.
CameraFrameDelivery::CameraFrameDelivery(const Clock& hostClock, Deinterlacer* deinterlacer, LogHandler log, Reports reports)
    : m_hostClock(hostClock), m_deinterlacer(deinterlacer), m_log(std::move(log)), m_reports(std::move(reports)),
      m_previewQueue(std::make_unique<SerialQueue>(QStringLiteral("vq.cam.preview")))
{
}

// Defaulted here, where SerialQueue.h is included, because destroying the preview queue needs the
// complete type.
CameraFrameDelivery::~CameraFrameDelivery() = default;

void CameraFrameDelivery::setOnVideoFrame(VideoFrameHandler handler) { frameDeliverySwap(m_handlerLock, m_onVideoFrame, std::move(handler)); }
void CameraFrameDelivery::setOnVideoFrameAux(VideoFrameHandler handler) { frameDeliverySwap(m_handlerLock, m_onVideoFrameAux, std::move(handler)); }
void CameraFrameDelivery::setOnVideoFramePiP(VideoFrameHandler handler) { frameDeliverySwap(m_handlerLock, m_onVideoFramePiP, std::move(handler)); }
void CameraFrameDelivery::setOnAudioBuffer(AudioBufferHandler handler) { frameDeliverySwap(m_handlerLock, m_onAudioBuffer, std::move(handler)); }
void CameraFrameDelivery::setOnAudioBufferTap(AudioTapHandler handler) { frameDeliverySwap(m_handlerLock, m_onAudioBufferTap, std::move(handler)); }
void CameraFrameDelivery::setOnAllChannelBuffers(AllChannelsHandler handler) { frameDeliverySwap(m_handlerLock, m_onAllChannelBuffers, std::move(handler)); }

// One tap is kept per owner: adding again replaces the earlier one, and an empty handler removes
// it. The owner pointer is just a key and is not dereferenced.
void CameraFrameDelivery::addPreviewTap(const void* owner, VideoFrameHandler handler)
{
    auto made = handler ? std::make_shared<const VideoFrameHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_handlerLock);
    if (made)
        m_previewTaps[owner] = std::move(made);
    else
        m_previewTaps.erase(owner);
}

// A drain that has already copied the taps may still call this one for the picture it has in hand.
void CameraFrameDelivery::removePreviewTap(const void* owner)
{
    std::lock_guard guard(m_handlerLock);
    m_previewTaps.erase(owner);
}

void CameraFrameDelivery::deliverVideo(const VideoSample& sample, const void* session, std::optional<std::chrono::nanoseconds> clockOffset)
{
    const double now = m_hostClock.nowSeconds();
    std::optional<double> measured;
    std::optional<DropRun> dropRun;
    {
        std::lock_guard guard(m_statsLock);
        m_lastVideoFrameWallTime = now;
        // A picture ends a run of drops: it is said now, or with the next
        // line once a line a second allows it.
        dropRun = takeDropRunLocked(now);
        // Each window opens with a frame it does not count and counts the
        // frames that follow.
        if (m_fpsWindowStart == 0) {
            // Zero means that no window is open, which is also the state resetStatistics restores.
            m_fpsWindowStart = now;
        } else {
            ++m_fpsWindowFrames;
            const double elapsed = now - m_fpsWindowStart;
            if (elapsed >= 1.0) {
                // A window opened at 10.0 s with 25 more frames up to 11.0 s gives 25 / 1.0 = 25
                // fps. The frame closing it opens the next one and is not counted again there.
                measured = m_fpsWindowFrames / elapsed;
                m_fpsWindowStart = now;
                m_fpsWindowFrames = 0;
            }
        }
    }
    // Called after the statistics lock is released, so a callback may read lastVideoFrameWallTime
    // without deadlocking.
    if (measured && m_reports.measuredRate)
        m_reports.measuredRate(*measured);
    sayDropRun(dropRun);

    // Rebasing comes before deinterlacing and the handlers, so they all work with the same
    // host-clock time.
    VideoSample frame = rebaseToHostClock(sample, session, clockOffset);
    if (m_deinterlacer)
        frame = m_deinterlacer->processFrame(frame);

    const auto main = frameDeliveryRead(m_handlerLock, m_onVideoFrame);
    const auto aux = frameDeliveryRead(m_handlerLock, m_onVideoFrameAux);
    const auto pip = frameDeliveryRead(m_handlerLock, m_onVideoFramePiP);
    if (main)
        if (const std::optional<VideoSample> handed = handOver(frame, m_recorderShare))
            (*main)(*handed);
    if (aux)
        if (const std::optional<VideoSample> handed = handOver(frame, m_auxShare))
            (*aux)(*handed);
    if (pip)
        if (const std::optional<VideoSample> handed = handOver(frame, m_pipShare))
            (*pip)(*handed);

    bool tapped = false;
    {
        // With no taps, the preview share is left alone and no work is queued.
        std::lock_guard guard(m_handlerLock);
        tapped = !m_previewTaps.empty();
    }
    if (tapped)
        offerPreview(frame);
}

// Takes a picture from the consumer's share and returns none when the share is used up, telling
// the caller to skip that consumer. Misses are logged at the turn only: with three pictures
// refused, the first logs the warning, the next two just count, and the next one accepted logs
// that 3 were missed. A sample without an image passes straight through and leaves the count
// alone.
std::optional<VideoSample> CameraFrameDelivery::handOver(const VideoSample& sample, ConsumerShare& consumer)
{
    if (!sample.image)
        return sample;
    VideoSample handed = sample;
    handed.image = consumer.share.take(*sample.image);
    std::int64_t missed = 0;
    bool first = false;
    {
        std::lock_guard guard(consumer.lock);
        if (handed.image->isNull()) {
            // The post-increment makes first true only for the miss that raises the count from
            // zero.
            first = consumer.missed++ == 0;
        } else {
            missed = std::exchange(consumer.missed, 0);
        }
    }
    // The name opens the log sentence, hence the capital. As a lambda it is built only when a line
    // is written.
    const auto consumerName = [&consumer] {
        QString name = QString::fromUtf8(consumer.share.name());
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        return name;
    };
    if (first)
        m_log(QStringLiteral("WARN"),
              QStringLiteral("%1 holds its whole share of the camera's pictures (%2): it misses the pictures that "
                             "come until it lets one go")
                  .arg(consumerName())
                  .arg(consumer.share.maxPictures()));
    else if (missed > 0)
        m_log(QStringLiteral("INFO"),
              QStringLiteral("%1 takes the camera's pictures again: it missed %2 of them")
                  .arg(consumerName())
                  .arg(missed));
    if (handed.image->isNull())
        return std::nullopt;
    return handed;
}

// Keeps at most one picture waiting for the preview, so slow taps skip pictures and do not build
// up a backlog. If B and then C arrive while the taps are busy with A, C replaces B and is shown
// next. If the share refuses the new picture, nothing is left waiting.
void CameraFrameDelivery::offerPreview(const VideoSample& frame)
{
    // The waiting one goes first: the newest takes its place in the share.
    {
        std::lock_guard guard(m_previewLock);
        m_previewWaiting.reset();
    }
    std::optional<VideoSample> handed = handOver(frame, m_previewShare);
    if (!handed)
        return;
    {
        std::lock_guard guard(m_previewLock);
        m_previewWaiting = std::move(handed);
        // A drain already queued or running will find the new picture, so a second one is not
        // needed. The flag and the slot must change under the same lock for this to hold.
        if (m_previewTurnComing)
            return;
        m_previewTurnComing = true;
    }
    m_previewQueue->async([this] { drainPreview(); });
}

void CameraFrameDelivery::drainPreview()
{
    for (;;) {
        // Declared inside the loop so that this picture is let go before the next one is taken.
        std::optional<VideoSample> frame;
        {
            std::lock_guard guard(m_previewLock);
            frame = std::exchange(m_previewWaiting, std::nullopt);
            if (!frame) {
                // Cleared in the same locked section that found the slot empty. If the lock were
                // released in between, a picture could arrive, see the flag still set and wait
                // with no drain coming.
                m_previewTurnComing = false;
                return;
            }
        }
        // The taps are copied so they run without the handler lock and may add or remove taps
        // themselves. Copying again for each picture picks up such changes.
        std::vector<std::shared_ptr<const VideoFrameHandler>> taps;
        {
            std::lock_guard guard(m_handlerLock);
            for (const auto& entry : m_previewTaps)
                taps.push_back(entry.second);
        }
        for (const auto& tap : taps)
            (*tap)(*frame);
    }
}

void CameraFrameDelivery::dropVideo(const QString& reason,
                                    std::optional<std::chrono::steady_clock::time_point> droppedAt)
{
    const QString why = reason.isEmpty() ? QStringLiteral("Unknown") : reason;
    const double now = m_hostClock.nowSeconds();
    // When it was dropped, on the host clock: its report waited behind the
    // pictures before it on this queue.
    const double late =
        droppedAt ? std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - *droppedAt).count())
                  : 0.0;
    // The steady clock supplies only the age of the drop, which is taken off the host time. A
    // report handled at 100.0 s for a drop 0.3 s earlier is dated 99.7 s.
    const double at = now - late;
    std::optional<DropRun> run;
    {
        std::lock_guard guard(m_statsLock);
        // The first drop fixes the start of the run, and the end only moves forward. The reason
        // kept is that of the latest drop reported.
        if (m_dropRun.count == 0)
            m_dropRun.start = at;
        ++m_dropRun.count;
        m_dropRun.end = std::max(m_dropRun.end, at);
        m_dropRun.reason = why;
        run = takeDropRunLocked(now);
    }
    sayDropRun(run);
}

// Reports what is pending without waiting for the line interval, yet still restarts that interval
// for later runs.
void CameraFrameDelivery::sayPendingDrops()
{
    std::optional<DropRun> run;
    {
        std::lock_guard guard(m_statsLock);
        if (m_dropRun.count > 0) {
            m_dropRunSaid = m_hostClock.nowSeconds();
            run = std::exchange(m_dropRun, {});
        }
    }
    sayDropRun(run);
}

// The caller must hold the statistics lock. With an interval of one second after a reset, drops at
// 10.0, 10.2 and 10.5 s followed by a picture at 11.1 s give two reports: one drop at once, then
// the other two with the picture, as a run of 0.30 s. Taking a run leaves an empty one behind.
std::optional<CameraFrameDelivery::DropRun> CameraFrameDelivery::takeDropRunLocked(double now)
{
    if (m_dropRun.count == 0 || now - m_dropRunSaid < kDropLineInterval)
        return std::nullopt;
    m_dropRunSaid = now;
    return std::exchange(m_dropRun, {});
}

// Call it with the statistics lock released, since it runs the log and report callbacks.
void CameraFrameDelivery::sayDropRun(const std::optional<DropRun>& run)
{
    if (!run)
        return;
    m_log(QStringLiteral("WARN"),
          QStringLiteral("The camera dropped %1 picture(s) over %2 s from %3 s (this computer's clock), reason: %4")
              .arg(run->count)
              .arg(QString::number(run->end - run->start, 'f', 2), QString::number(run->start, 'f', 2), run->reason));
    if (m_reports.dropped)
        m_reports.dropped(run->count, run->reason, run->start, run->end);
}

// The main handler gets each buffer, the tap only programme buffers. The split into channels costs
// a copy of the samples, so it is skipped when no handler wants it.
void CameraFrameDelivery::deliverAudio(const AudioBuffer& buffer, const QString& uid, bool programme, const void* session,
                                       std::optional<std::chrono::nanoseconds> clockOffset)
{
    const AudioBuffer rebased = rebaseToHostClock(buffer, session, clockOffset);
    if (const auto handler = frameDeliveryRead(m_handlerLock, m_onAudioBuffer))
        (*handler)(rebased, uid);
    if (programme)
        if (const auto tap = frameDeliveryRead(m_handlerLock, m_onAudioBufferTap))
            (*tap)(rebased);
    const auto all = frameDeliveryRead(m_handlerLock, m_onAllChannelBuffers);
    if (!all)
        return;
    std::vector<std::vector<float>> channels;
    channels.reserve(std::size_t(rebased.channelCount()));
    // The index is in range here, so channelSamples refuses only for a sample rate of zero or
    // less, and then for all channels. Positions in the list therefore match channel numbers.
    for (int c = 0; c < rebased.channelCount(); ++c)
        if (std::optional<std::vector<float>> samples = channelSamples(rebased, c))
            channels.push_back(std::move(*samples));
    if (!channels.empty())
        (*all)(channels, rebased.sampleRate(), uid, rebased.presentationTime());
}

// For sound already split into channels; the time is passed on as given, with no rebasing.
void CameraFrameDelivery::deliverChannels(const std::vector<std::vector<float>>& channels, double sampleRate, const QString& uid,
                                          MediaTime time)
{
    if (const auto all = frameDeliveryRead(m_handlerLock, m_onAllChannelBuffers))
        (*all)(channels, sampleRate, uid, time);
}

// Neither rebases the buffer nor calls the all-channels handler, unlike deliverAudio.
void CameraFrameDelivery::deliverBuffer(const AudioBuffer& buffer, const QString& uid, bool programme)
{
    if (const auto handler = frameDeliveryRead(m_handlerLock, m_onAudioBuffer))
        (*handler)(buffer, uid);
    if (programme)
        if (const auto tap = frameDeliveryRead(m_handlerLock, m_onAudioBufferTap))
            (*tap)(buffer);
}

std::optional<std::vector<float>> CameraFrameDelivery::channelSamples(const AudioBuffer& buffer, int channel)
{
    // This also rejects a buffer with no channels, which keeps the division and the loop step
    // below from being zero.
    if (channel < 0 || channel >= buffer.channelCount() || buffer.sampleRate() <= 0)
        return std::nullopt;
    if (buffer.layout() == AudioBuffer::Layout::planar) {
        const std::span<const float> plane = buffer.planarChannel(channel);
        return std::vector<float>(plane.begin(), plane.end());
    }
    // Interleaved: every channel-count-th sample from the channel's index,
    // to the end of the data.
    const std::vector<float>& samples = buffer.samples();
    std::vector<float> out;
    // The extra one covers an incomplete last group: 5 samples in 2 channels give channel 0 the
    // indices 0, 2 and 4, and 5 / 2 + 1 = 3.
    out.reserve(samples.size() / std::size_t(buffer.channelCount()) + 1);
    for (std::size_t i = std::size_t(channel); i < samples.size(); i += std::size_t(buffer.channelCount()))
        out.push_back(samples[i]);
    return out;
}

// A pending run of drops is discarded unreported, so sayPendingDrops has to come first if it
// should be heard. The time of the last picture is kept.
void CameraFrameDelivery::resetStatistics()
{
    std::lock_guard guard(m_statsLock);
    m_fpsWindowStart = 0;
    m_fpsWindowFrames = 0;
    m_dropRun = {};
    // Minus infinity makes the interval count as elapsed, so the first drop afterwards is reported
    // at once.
    m_dropRunSaid = -std::numeric_limits<double>::infinity();
}

double CameraFrameDelivery::lastVideoFrameWallTime() const
{
    std::lock_guard guard(m_statsLock);
    return m_lastVideoFrameWallTime;
}

// Offsets under 500 microseconds either way count as the same clock: 0.4 ms gives none, -2 ms is
// returned. The session pointer serves only as a key for logging the shift once per session.
std::optional<std::chrono::nanoseconds> CameraFrameDelivery::rebaseOffset(const void* session,
                                                                          std::optional<std::chrono::nanoseconds> clockOffset)
{
    if (!clockOffset || std::chrono::abs(*clockOffset) < std::chrono::microseconds(500))
        return std::nullopt;
    bool first = false;
    {
        std::lock_guard guard(m_rebaseLock);
        first = m_clockRebaseLogged.insert(session).second;
    }
    if (first)
        m_log(QStringLiteral("INFO"),
              QStringLiteral("Capture session clock is %1 s from the host clock, rebasing its buffers.")
                  .arg(frameDeliveryOffsetText(Clock::toSeconds(*clockOffset))));
    return clockOffset;
}

VideoSample CameraFrameDelivery::rebaseToHostClock(const VideoSample& sample, const void* session,
                                                   std::optional<std::chrono::nanoseconds> clockOffset)
{
    // Checked before rebaseOffset, so a sample without a valid time does not use up the session's
    // one log line.
    if (!sample.presentationTime.isValid())
        return sample;
    const auto offset = rebaseOffset(session, clockOffset);
    if (!offset)
        return sample;
    VideoSample copy = sample;
    copy.presentationTime = frameDeliveryShift(sample.presentationTime, *offset);
    if (copy.image) {
        // The pixels stay shared; the picture gets a time record of its own.
        copy.image->setPresentationTime(copy.presentationTime);
    }
    return copy;
}

AudioBuffer CameraFrameDelivery::rebaseToHostClock(const AudioBuffer& buffer, const void* session,
                                                   std::optional<std::chrono::nanoseconds> clockOffset)
{
    if (!buffer.presentationTime().isValid())
        return buffer;
    const auto offset = rebaseOffset(session, clockOffset);
    if (!offset)
        return buffer;
    // The time is changed on a copy; the caller's buffer keeps its own.
    AudioBuffer copy = buffer;
    copy.setPresentationTime(frameDeliveryShift(buffer.presentationTime(), *offset));
    return copy;
}

}  // namespace corvallet
