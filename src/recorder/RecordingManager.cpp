#include "recorder/RecordingManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <condition_variable>
#include <cstdio>

namespace corvallet {

namespace {

QString recorderCategory()
{
    return QString::fromLatin1(RecordingManager::kLogCategory);
}

QString printed(const char* format, double a, double b, double c = 0, double d = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return QString::fromLatin1(text);
}

}  // namespace

RecordingManager::RecordingManager(UserDefaults& defaults, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_clock(clock),
      m_encoderRecovery(makeEncoderRecovery()),
      m_writerQueue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer")))
{
    // Mirror: reports come from the writer queue and the mirror's disk queue.
    m_mirror = std::make_unique<MirrorWriter>([this](MirrorStatus status, const QString& path, std::uint64_t take) {
        publish([status, path, take](RecordingManager& self) {
            if (take == self.m_mirrorTake)
                self.setPublishedMirror(status, path);
        });
    });
}

RecordingManager::RecordingManager(QObject* parent)
    : RecordingManager(UserDefaults::standard(), SystemClock::shared(), parent)
{
}

RecordingManager::~RecordingManager()
{
    m_watchdogGeneration.fetch_add(1);
    m_recordingActive = false;
    // A take still open keeps its fragments: the next launch recovers it.
    m_writerQueue.reset();
    // Mirror: after the writer queue, whose work may still use it.
    m_mirror.reset();
}

void RecordingManager::publish(std::function<void(RecordingManager&)> change)
{
    runOnMain(this, [this, change = std::move(change)] { change(*this); });
}

// Mirror: published state, free space and the tests' fault hook.
void RecordingManager::setPublishedMirror(MirrorStatus status, const QString& activePath)
{
    if (m_mirrorStatus != status) {
        m_mirrorStatus = status;
        emit mirrorStatusChanged(status);
    }
    if (m_mirrorActivePath != activePath) {
        m_mirrorActivePath = activePath;
        emit mirrorActivePathChanged(activePath);
    }
}

void RecordingManager::mirrorFreeBytes(std::function<void(std::optional<qint64>)> done)
{
    if (!m_mirrorConfiguration.enabled) {
        runOnMain(this, [done = std::move(done)] {
            if (done)
                done(std::nullopt);
        });
        return;
    }
    m_mirror->requestFreeBytes(m_mirrorConfiguration.folder, [this, done = std::move(done)](std::optional<qint64> free) {
        publish([done, free](RecordingManager&) {
            if (done)
                done(free);
        });
    });
}

void RecordingManager::setMirrorFaultInjector(MovieWriter::FaultInjector injector)
{
    m_writerQueue->sync([&] { m_mirror->setFaultInjector(std::move(injector)); });
}

void RecordingManager::setPublishedRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged(recording);
}

QString RecordingManager::activeCodecLabel() const
{
    std::lock_guard guard(m_labelLock);
    return m_activeCodecLabel;
}

QString RecordingManager::activeVideoSize() const
{
    std::lock_guard guard(m_labelLock);
    return m_activeVideoSize;
}

void RecordingManager::setZoom(double factor, QPointF center)
{
    std::lock_guard guard(m_zoomLock);
    m_zoom.factor = std::isfinite(factor) ? std::clamp(factor, 1.0, 8.0) : 1.0;
    m_zoom.center = QPointF(std::clamp(center.x(), 0.0, 1.0), std::clamp(center.y(), 0.0, 1.0));
}

void RecordingManager::setImageAdjustment(double brightness, double contrast, double saturation)
{
    std::lock_guard guard(m_imageLock);
    m_imageAdjustment = ImageAdjustment::clamped(brightness, contrast, saturation);
}

void RecordingManager::setOverlay(std::shared_ptr<RecordingOverlay> overlay)
{
    std::lock_guard guard(m_overlayStateLock);
    m_overlay = std::move(overlay);
}

void RecordingManager::setWriterFaultInjector(MovieWriter::FaultInjector injector)
{
    m_writerQueue->sync([&] { m_faultInjector = std::move(injector); });
}

QRect RecordingManager::recordingCropRect(int width, int height) const
{
    Zoom zoom;
    {
        std::lock_guard guard(m_zoomLock);
        zoom = m_latchedZoom.value_or(m_zoom);
    }
    return ProgrammeVideoPath::cropRect(width, height, zoom.factor, zoom.center);
}

void RecordingManager::start(const TakeSettings& settings)
{
    if (m_isRecording)
        return;
    m_encoderRecovery->takeStarting();
    m_pendingURL = settings.outputPath;
    m_pendingFPS = settings.frameRate;
    m_pendingAudioTracks = settings.tracks;
    m_audioDelayMs = std::clamp(settings.audioDelayMs, 0, 2000);
    m_trackDSP.clear();
    for (qsizetype i = 0; i < settings.tracks.size(); ++i)
        m_trackDSP.push_back(std::make_unique<AudioDSPProcessor>());
    m_primaryDeviceUID = settings.primaryDeviceUID;
    m_pendingLTCDeviceUID = settings.ltcDeviceUID;
    m_pendingLTCChannelIdx = std::max(0, settings.ltcChannelIndex);
    m_pendingCodec = m_encoderFallbackStage == 1   ? VideoCodec::h264
                     : m_encoderFallbackStage == 2 ? VideoCodec::proResLT
                                                   : settings.codec;
    m_pendingQuality = settings.quality;
    m_pendingCustomBitrateMbps = settings.customBitrateMbps;
    m_outputURL = settings.outputPath;
    emit outputURLChanged(m_outputURL);
    m_duration = 0;
    emit durationChanged(0);
    // The marker must be on disk before the movie is: a crash between the
    // two would otherwise leave a take nobody recovers.
    m_defaults.set(QString::fromLatin1(kInProgressPathKey), settings.outputPath);
    // Work still queued from the previous take finishes first; the marker's
    // write joins the queue so the main thread never waits on the disk for it.
    m_writerQueue->sync([] {});
    // Disk work stays off the main thread; the queue runs it before the
    // take's first frame can create the movie.
    m_writerQueue->async([this, path = settings.outputPath] {
        m_defaults.synchronize();
        QFile::remove(path);
    });
    // Mirror: a new take starts with none; the folder is looked at (and an
    // old file of the take's name removed) on the writer queue.
    ++m_mirrorTake;
    setPublishedMirror(MirrorStatus::off, {});
    m_writerQueue->async([this, mirror = m_mirrorConfiguration, path = settings.outputPath, take = m_mirrorTake] {
        m_mirror->prepare(mirror, path, take);
    });
    {
        std::lock_guard guard(m_zoomLock);
        m_latchedZoom = m_zoom;
    }
    m_recordingActive = true;
    setPublishedRecording(true);
    if (m_videoStalled) {
        m_videoStalled = false;
        emit videoStalledChanged(false);
    }
    const double now = hostNow();
    const std::uint64_t generation = m_watchdogGeneration.fetch_add(1) + 1;
    m_writerQueue->async([this, now, generation] {
        m_recordingArmedWallTime = now;
        m_lastVideoWallTime = now;
        m_hasReceivedFirstVideoFrame = false;
        m_videoStalledFlag = false;
        m_lastRecoveryRequestWall = 0;
        scheduleWatchdog(generation);
    });
    applog::info(recorderCategory(), QStringLiteral("Armed: ") + settings.outputPath);
}

void RecordingManager::scheduleWatchdog(std::uint64_t generation)
{
    m_writerQueue->asyncAfter(std::chrono::seconds(1), [this, generation] {
        if (m_watchdogGeneration.load() != generation)
            return;
        watchdogTick();
        scheduleWatchdog(generation);
    });
}

void RecordingManager::appendVideo(const VideoSample& sample, OverlayStateRef overlay)
{
    if (!m_recordingActive && !m_rtmpStreamingActive)
        return;
    m_writerQueue->async([this, sample, overlay = std::move(overlay)] { handleVideo(sample, overlay); });
}

bool RecordingManager::setupWriter(int width, int height, std::int32_t captureScale)
{
    const VideoCodec codec = m_pendingCodec;
    {
        std::lock_guard guard(m_labelLock);
        m_activeCodecLabel = TakeWriterConfiguration::codecLabel(codec);
        m_activeVideoSize = QStringLiteral("%1x%2").arg(width).arg(height);
    }
    TakeWriterConfiguration::Request request;
    request.path = *m_pendingURL;
    request.width = width;
    request.height = height;
    request.tracks = m_pendingAudioTracks;
    request.codec = codec;
    request.bitrateMbps =
        TakeWriterConfiguration::bitrateMbps(m_pendingQuality, m_pendingCustomBitrateMbps, width, height);
    request.frameRate = m_pendingFPS;
    request.timeScale = TakeWriterConfiguration::videoTimeScale(captureScale);
    auto made = TakeWriterConfiguration::makeWriter(request);
    if (!made) {
        const QString message = QStringLiteral("Writer init failed: ") + made.error().message;
        applog::error(recorderCategory(), message, true);
        m_recordingActive = false;
        {
            std::lock_guard guard(m_zoomLock);
            m_latchedZoom.reset();
        }
        publish([](RecordingManager& self) { self.setPublishedRecording(false); });
        return false;
    }
    m_writer = std::move(*made);
    if (m_faultInjector)
        m_writer.writer->setFaultInjector(m_faultInjector);
    publish([take = QFileInfo(request.path).completeBaseName()](RecordingManager& self) {
        self.m_encoderRecovery->writerConfigured(take);
    });
    applog::info(recorderCategory(), QStringLiteral("Writer ready: %1x%2 @ %3fps, %4 audio tracks + LTC input")
                                         .arg(width)
                                         .arg(height)
                                         .arg(QString::number(m_pendingFPS, 'f', 1))
                                         .arg(m_writer.trackInputs.size()));
    m_timing.reset();
    m_audioSamplesWritten = 0;
    m_lastVideoSecs = 0;
    m_lastDurationPublishTime = 0;
    m_lastClockLogSecs = 0;
    // Mirror: last, with the master writing; its failure is its own.
    m_mirror->create(request);
    return true;
}

void RecordingManager::handleVideo(const VideoSample& sample, const OverlayStateRef& givenOverlay)
{
    bool append = false;
    if (m_recordingActive) {
        if (!m_writer.writer) {
            if (!m_pendingURL || !sample.image)
                return;
            const QRect crop = recordingCropRect(sample.image->width(), sample.image->height());
            applog::info(recorderCategory(),
                         QStringLiteral("First frame %1x%2, initialising writer").arg(crop.width()).arg(crop.height()));
            if (!setupWriter(crop.width(), crop.height(), sample.presentationTime.scale))
                return;
        }
        // A failure on the encoder thread shows here first: the input is
        // then never ready again, so it must end the take, not drop frames.
        if (m_writer.writer->status() == MovieWriter::Status::failed) {
            const std::optional<Error> error = m_writer.writer->error();
            handleWriterFault(error ? QStringLiteral("Video write failed: ") + error->message
                                    : QStringLiteral("Video write failed (no error detail)."));
            return;
        }
        append = m_writer.writer->isReadyForMoreMediaData(m_writer.videoInput);
    } else if (!m_rtmpStreamingActive) {
        return;
    }
    if (!sample.image || !sample.presentationTime.isValid())
        return;
    const double now = hostNow();
    const auto stamp = m_timing.stamp(sample.presentationTime, now);
    if (stamp && stamp->changedRate) {
        applog::warn(recorderCategory(),
                     printed("Camera clock runs %+.2f%% against this computer's, scaling video timestamps by %.4f",
                             (*stamp->changedRate - 1.0) * 100.0, m_timing.clockMapper().scale),
                     true);
    }
    if (!stamp) {
        if (auto count = m_timing.takeDropReport(now))
            applog::warn(recorderCategory(),
                         QStringLiteral("dropped %1 video frames with non-increasing timestamps").arg(*count), true);
        return;
    }
    if (m_videoStalledFlag) {
        m_videoStalledFlag = false;
        applog::info(recorderCategory(), QStringLiteral("Program video feed restored, recording continues."));
        publish([](RecordingManager& self) {
            self.m_videoStalled = false;
            emit self.videoStalledChanged(false);
            if (self.onVideoStallChanged)
                self.onVideoStallChanged(false);
        });
    }
    const VideoFrame& source = *sample.image;
    const QRect crop = recordingCropRect(source.width(), source.height());
    bool canvasChanged = false;
    {
        std::lock_guard guard(m_overlayStateLock);
        if (crop.size() != m_recordingCanvasSize) {
            m_recordingCanvasSize = crop.size();
            canvasChanged = true;
        }
    }
    ImageAdjustment adjustment;
    {
        std::lock_guard guard(m_imageLock);
        adjustment = m_imageAdjustment;
    }
    VideoFrame picture = m_videoPath.compose(source, crop, adjustment);
    if (picture.isNull()) {
        applog::error(recorderCategory(), QStringLiteral("appendVideo: could not allocate pixel buffer"), true);
        return;
    }
    OverlayStateRef overlayState = givenOverlay;
    std::shared_ptr<RecordingOverlay> overlay;
    {
        std::lock_guard guard(m_overlayStateLock);
        if (!overlayState)
            overlayState = m_latestOverlayState;
        overlay = m_overlay;
    }
    if ((!m_hasReceivedFirstVideoFrame || canvasChanged) && overlayState && overlay && !crop.isEmpty())
        prepareOverlaySnapshot(overlayState, crop.size());
    // Mirror: a clean mirror takes the picture before the overlay.
    const VideoFrame* mirrorPicture = m_recordingActive ? m_mirror->cleanCopy(picture) : nullptr;
    if (overlayState && overlay)
        overlay->composite(*overlayState, picture);
    if (onCompositedPixelBuffer)
        onCompositedPixelBuffer(picture, stamp->output);
    if (!m_hasReceivedFirstVideoFrame) {
        m_hasReceivedFirstVideoFrame = true;
        m_lastVideoWallTime = now;
    }
    captureNextFrame.deliver(picture);
    captureNextNoteFrame.deliver(picture);
    if (onRTMPPixelBuffer && m_rtmpStreamingActive)
        onRTMPPixelBuffer(picture, sample.presentationTime);
    if (append) {
        auto appended = m_writer.writer->appendVideo(m_writer.videoInput, picture, stamp->output);
        if (!appended) {
            const std::optional<Error> error = m_writer.writer->error();
            handleWriterFault(error ? QStringLiteral("Video write failed: ") + error->message
                                    : QStringLiteral("Video write failed (no error detail)."));
            return;
        }
    }
    // Mirror: whatever it does with the frame never reaches the master.
    if (m_recordingActive)
        m_mirror->appendVideo(mirrorPicture ? *mirrorPicture : picture, stamp->output);
    m_lastVideoSecs = stamp->seconds;
    m_lastVideoWallTime = now;
    if (stamp->seconds < 0.05 || stamp->seconds - m_lastDurationPublishTime >= 0.25) {
        m_lastDurationPublishTime = stamp->seconds;
        publish([seconds = stamp->seconds](RecordingManager& self) {
            self.m_duration = seconds;
            emit self.durationChanged(seconds);
        });
    }
    publish([seconds = stamp->seconds](RecordingManager& self) {
        if (self.onTimestamp)
            self.onTimestamp(seconds);
    });
    if (stamp->seconds - m_lastClockLogSecs >= 60.0 && m_timing.hostStartSecs() > 0) {
        m_lastClockLogSecs = stamp->seconds;
        const double elapsed = now - m_timing.hostStartSecs();
        const double d = elapsed <= 1 ? 1 : elapsed;
        applog::info(recorderCategory(),
                     printed("Clock check at %.0f s: video/host %.4f (scale %.4f), audio/host %.4f", elapsed,
                             stamp->seconds / d, m_timing.clockMapper().scale,
                             double(m_audioSamplesWritten) / 48000.0 / d));
    }
}

bool RecordingManager::prepareOverlaySnapshot(const OverlayStateRef& state, QSize size)
{
    struct Box {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool prepared = false;
    };
    auto box = std::make_shared<Box>();
    std::shared_ptr<RecordingOverlay> overlay;
    {
        std::lock_guard guard(m_overlayStateLock);
        overlay = m_overlay;
    }
    if (!overlay || !state)
        return false;
    runOnMain([box, overlay, state, size] {
        const bool made = overlay->renderCanvasSnapshot(*state, size);
        std::lock_guard guard(box->lock);
        box->prepared = made;
        box->finished = true;
        box->done.notify_all();
    });
    std::unique_lock guard(box->lock);
    if (!box->done.wait_for(guard, std::chrono::milliseconds(400), [&] { return box->finished; })) {
        applog::warn(recorderCategory(),
                     QStringLiteral(
                         "Overlay snapshot not ready after 0.4 s (main thread busy); recording without it for now"),
                     true);
        return false;
    }
    return box->prepared;
}

void RecordingManager::refreshOverlaySnapshot(OverlayStateRef state)
{
    QSize canvas;
    std::shared_ptr<RecordingOverlay> overlay;
    {
        std::lock_guard guard(m_overlayStateLock);
        m_latestOverlayState = state;
        canvas = m_recordingCanvasSize;
        overlay = m_overlay;
    }
    if (!state || canvas.isEmpty() || !overlay)
        return;
    if (m_overlaySnapshotMinInterval > 0) {
        const double now = hostNow();
        if (now - m_lastOverlaySnapshotTime < m_overlaySnapshotMinInterval)
            return;
        m_lastOverlaySnapshotTime = now;
    }
    overlay->renderCanvasSnapshot(*state, canvas);
    overlay->refreshWidgetSnapshots(*state, canvas);
}

void RecordingManager::watchdogTick()
{
    if (!m_recordingActive)
        return;
    const double now = hostNow();
    if (!m_hasReceivedFirstVideoFrame) {
        if (now - m_recordingArmedWallTime > 8.0)
            handleWriterFault(
                QStringLiteral("No video frames were received within 8 seconds of starting the recording."));
        return;
    }
    const double gap = now - m_lastVideoWallTime;
    if (gap > 600.0) {
        handleWriterFault(QStringLiteral("Video source was lost for over 10 minutes and did not return."));
        return;
    }
    if (gap > 3.0) {
        if (!m_videoStalledFlag) {
            m_videoStalledFlag = true;
            applog::warn(recorderCategory(),
                         QStringLiteral("Program video stalled mid-record, holding the recording, waiting for the "
                                        "feed to return."),
                         true);
            publish([](RecordingManager& self) {
                self.m_videoStalled = true;
                emit self.videoStalledChanged(true);
                if (self.onVideoStallChanged)
                    self.onVideoStallChanged(true);
            });
        }
        if (now - m_lastRecoveryRequestWall > 5.0) {
            m_lastRecoveryRequestWall = now;
            publish([](RecordingManager& self) {
                if (self.onRequestVideoRecovery)
                    self.onRequestVideoRecovery();
            });
        }
    }
}

void RecordingManager::finishWriterOnQueue()
{
    if (!m_writer.writer)
        return;
    auto finished = m_writer.writer->finishWriting();
    if (!finished)
        applog::error(recorderCategory(), QStringLiteral("Finishing the take failed: ") + finished.error().message,
                      true);
    m_writer = {};
    m_timing.reset();
}

void RecordingManager::stop(std::function<void(std::optional<QString>)> done)
{
    if (!m_isRecording) {
        if (done)
            done(std::nullopt);
        return;
    }
    m_recordingActive = false;
    m_watchdogGeneration.fetch_add(1);
    m_writerQueue->async([this, done = std::move(done)] {
        const bool hadWriter = static_cast<bool>(m_writer.writer);
        std::optional<QString> path;
        if (hadWriter) {
            path = m_writer.writer->path();
            finishWriterOnQueue();
        }
        // Mirror: finished after the master, on its own disk's time.
        m_mirror->finish();
        m_defaults.removeObject(QString::fromLatin1(kInProgressPathKey));
        m_defaults.synchronize();
        m_pendingURL.reset();
        {
            std::lock_guard guard(m_zoomLock);
            m_latchedZoom.reset();
        }
        publish([done, path](RecordingManager& self) {
            self.setPublishedRecording(false);
            if (self.m_videoStalled) {
                self.m_videoStalled = false;
                emit self.videoStalledChanged(false);
            }
            if (done)
                done(path && QFileInfo::exists(*path) ? path : std::nullopt);
        });
    });
}

}  // namespace corvallet
