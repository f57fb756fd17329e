#include "recorder/RecordingManager.h"

#include "platform/diagnostics/TracerGate.h"
#include "foundation/HeapPolicy.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "recorder/TakeFinishing.h"
#include "platform/media/MovieReader.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "recording/TakeMarks.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <utility>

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
      m_mirrorSpaceQueue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer.mirror-space"))),
      m_encoderRecovery(makeEncoderRecovery()),
      m_takeClock(std::make_shared<TakeClock>(clock)),
      m_self(this),
      m_writerQueue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer")))
{
    m_audioPath = makeAudioPath();
    m_mirror = makeMirror();
    // Every frame of a take passes this queue on its way to the writer.
    m_writerQueue->async(
        [] { (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::writer); });
}

std::unique_ptr<TakeAudioPath> RecordingManager::makeAudioPath()
{
    auto path = std::make_unique<TakeAudioPath>(m_clock);
    // The path lets go of the writer before it reports, so the fault
    // handling may end the take from inside the call.
    path->setOnTrackWriteFailed([this](const QString& reason) { handleWriterFault(reason); });
    path->setOnUnheard([this](const QString& label, double start, double seconds) {
        publish([take = m_pendingURL.value_or(QString()), label, start, seconds](RecordingManager& self) {
            emit self.soundUnheard(take, label, start, seconds);
        });
    });
    // Mirror: the same sound blocks, whatever becomes of them there.
    path->setMirror([this](int trackIndex, const AudioBuffer& block) {
        if (trackIndex < 0)
            m_mirror->appendLTC(block);
        else
            m_mirror->appendAudio(trackIndex, block);
    });
    return path;
}

std::unique_ptr<MirrorWriter> RecordingManager::makeMirror()
{
    // Reports come from the writer queue, a stopped take's finish, the
    // mirror's disk queue and its watch, which may outlive the recorder.
    auto mirror = std::make_unique<MirrorWriter>(
        [this, way = m_handBack.way()](MirrorStatus status, const QString& path, std::uint64_t take) {
            way.post([this, status, path, take] {
                if (take == m_mirrorTake)
                    setPublishedMirror(status, path);
            });
        });
    if (m_mirrorFaultInjector)
        mirror->setFaultInjector(m_mirrorFaultInjector);
    return mirror;
}

RecordingManager::RecordingManager(QObject* parent)
    : RecordingManager(UserDefaults::standard(), SystemClock::shared(), parent)
{
}

RecordingManager::~RecordingManager()
{
    m_watchdogGeneration.fetch_add(1);
    m_recordingActive = false;
    if (m_isRecording || m_isFinalizing)
        TracerGate::setBusy(TracerGate::Reason::take, false);
    keepMainThreadAboveTheEncoder(false);
    // A take still open keeps its fragments: the next launch recovers it.
    const auto deadline = std::chrono::steady_clock::now() + kFinishBound + lateSoundWait + std::chrono::seconds(3);
    m_writerQueue.reset();
    {
        // The stopped takes' finishes, each within its bound: a take stopped
        // just before the quit still gets its file finished.
        std::unique_lock guard(m_finishes->lock);
        m_finishes->ended.wait_until(guard, deadline, [&] { return m_finishes->running == 0; });
    }
    // After the writer queue, whose frames ask it for canvases.
    m_overlaySnapshots.reset();
    // Its encoder thread ends here, on a thread of its own and waited for at
    // most the bound: a recording folder that takes no writes never holds
    // the quit (the process may end with that thread still waiting).
    if (m_writer.writer) {
        m_writer.writer->setOnFragmentWritten({});
        const MovieWriter::WrittenExtent written = m_writer.writer->writtenExtent();
        const QString takeName = QFileInfo(m_writer.writer->path()).fileName();
        const QString folder = m_takePictureLoss.summary().folder;
        if (!TakeFinishing::releaseWithin(std::move(m_writer.writer), kFinishBound, {}))
            applog::error(recorderCategory(),
                          QStringLiteral("Quit while the recording folder %1 took no writes for %2 s: %3 holds its "
                                         "picture up to %4 s (the next launch recovers it); the picture still in "
                                         "memory is lost")
                              .arg(folder, QString::number(kFinishBound.count()), takeName,
                                   QString::number(written.seconds, 'f', 2)),
                          true);
    }
    m_writer = {};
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
    const QString folder = m_mirrorConfiguration.folder;
    const bool another = m_mirrorSpaceWaiting && folder != m_mirrorSpaceFolder;
    if (!m_mirrorConfiguration.enabled || MirrorWriter::folderStillHung(folder)
        || (m_mirrorSpaceWaiting && !another)) {
        runOnMain(this, [done = std::move(done)] {
            if (done)
                done(std::nullopt);
        });
        return;
    }
    // A reading of another folder still waits on its own: this one gets a
    // queue of its own, and that one ends on its thread once it returns.
    if (another || !m_mirrorSpaceQueue)
        m_mirrorSpaceQueue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer.mirror-space"));
    m_mirrorSpaceWaiting = true;
    m_mirrorSpaceFolder = folder;
    const std::uint64_t reading = ++m_mirrorSpaceReading;
    // Answered once: by the reading, or as none once the folder has not
    // answered for the mirror's bound.
    const auto answer = std::make_shared<std::function<void(std::optional<qint64>)>>(std::move(done));
    const auto tell = [answer](std::optional<qint64> free) {
        if (auto once = std::exchange(*answer, {}))
            once(free);
    };
    m_mirrorSpaceQueue->async([self = m_self, queue = m_mirrorSpaceQueue, folder, reading, tell]() mutable {
        const std::optional<qint64> free = MirrorWriter::freeBytes(folder);
        runOnMain([self, reading, tell, free] {
            if (!self)
                return;
            if (self->m_mirrorSpaceReading == reading)
                self->m_mirrorSpaceWaiting = false;
            tell(free);
        });
        // Last, on this thread: a queue its recorder let go of ends here.
        queue.reset();
    });
    runOnMainAfter(this, MirrorWriter::kStoppedAnswering, [tell] { tell(std::nullopt); });
}

void RecordingManager::setMirrorFaultInjector(MovieWriter::FaultInjector injector)
{
    m_writerQueue->sync([&] {
        m_mirrorFaultInjector = injector;
        m_mirror->setFaultInjector(std::move(injector));
    });
}

void RecordingManager::setPublishedRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    if (!recording)
        m_takeClock->end(m_clock.now());
    m_isRecording = recording;
    // No tool may stop this process' threads while a take records or is
    // being finished.
    TracerGate::setBusy(TracerGate::Reason::take, m_isRecording || m_isFinalizing);
    keepMainThreadAboveTheEncoder(m_isRecording || m_isFinalizing);
    emit isRecordingChanged(recording);
}

void RecordingManager::setPublishedFinalizing(bool finalizing)
{
    if (m_isFinalizing == finalizing)
        return;
    m_isFinalizing = finalizing;
    TracerGate::setBusy(TracerGate::Reason::take, m_isRecording || m_isFinalizing);
    keepMainThreadAboveTheEncoder(m_isRecording || m_isFinalizing);
    emit isFinalizingChanged(finalizing);
}

void RecordingManager::keepMainThreadAboveTheEncoder(bool take)
{
    // The take's encoder runs at real-time priority on all processors but
    // one; on a computer whose other programs keep that one busy, a main
    // thread at normal scheduling would wait for it hundreds of
    // milliseconds at a time.
    if (!isMainThread())
        return;
    if (take && !m_mainThreadPutBack)
        m_mainThreadPutBack =
            RealtimeThreadPriority::shared().raiseCurrentThread(RealtimeThreadPriority::Role::mainThread);
    else if (!take && m_mainThreadPutBack)
        std::exchange(m_mainThreadPutBack, {})();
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

ImageAdjustment RecordingManager::imageAdjustment() const
{
    std::lock_guard guard(m_imageLock);
    return m_imageAdjustment;
}

void RecordingManager::setOverlay(std::shared_ptr<RecordingOverlay> overlay)
{
    std::lock_guard guard(m_overlayStateLock);
    m_overlay = std::move(overlay);
}

std::shared_ptr<RecordingOverlay> RecordingManager::overlay() const
{
    std::lock_guard guard(m_overlayStateLock);
    return m_overlay;
}

void RecordingManager::setWriterFaultInjector(MovieWriter::FaultInjector injector)
{
    // Queued ahead of any take started after this call.
    m_writerQueue->async([this, injector = std::move(injector)] { m_faultInjector = injector; });
}

void RecordingManager::setFileSyncer(FinishedTakeCheck::Syncer syncer)
{
    m_writerQueue->async([this, syncer = std::move(syncer)] { m_fileSyncer = syncer; });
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
    ++m_takeGeneration;
    TakeSettings take = settings;
    take.audioDelayMs = std::clamp(settings.audioDelayMs, 0, 2000);
    take.ltcChannelIndex = std::max(0, settings.ltcChannelIndex);
    take.codec = m_encoderFallbackStage == 1   ? VideoCodec::h264
                 : m_encoderFallbackStage == 2 ? VideoCodec::proResLT
                                               : settings.codec;
    {
        std::lock_guard guard(m_tapLock);
        m_tapDeviceUID = settings.primaryDeviceUID;
    }
    m_outputURL = settings.outputPath;
    // A take writing into a path a fault's take kept nothing of (the
    // encoder's restart) has a loss of its own from now on.
    std::erase_if(m_notKeptTakes, [this](const auto& kept) { return kept.first == m_outputURL; });
    emit outputURLChanged(m_outputURL);
    m_duration = 0;
    emit durationChanged(0);
    // The marker must be on disk before the movie is: a crash between the
    // two would otherwise leave a take nobody recovers. It is set here and
    // flushed on the writer queue, ahead of the take's first frame.
    TakeMarks::mark(m_defaults, settings.outputPath);
    // Mirror: a new take starts with none; its folder is looked at (and an
    // old file of the take's name removed) on the mirror's own disk queue.
    ++m_mirrorTake;
    setPublishedMirror(MirrorStatus::off, {});

    const double now = hostNow();
    const std::uint64_t generation = m_watchdogGeneration.fetch_add(1) + 1;
    // Cue times read from now on are this take's: 0 until its first frame.
    const std::uint64_t clockTake = m_takeClock->arm();
    m_armedClockTake = clockTake;
    // The take's settings belong to the writer queue: they are set there,
    // after whatever an earlier take still has queued (its finishing step
    // included), so the main thread never waits for that.
    m_writerQueue->async([this, take, now, generation, clockTake, mirror = m_mirrorConfiguration,
                          mirrorTake = m_mirrorTake, takeNumber = m_takeGeneration] {
        // A take a fault ended is no longer written: its refused frames go.
        if (m_queueTake != 0)
            (void)m_refusedPictures->close(m_queueTake);
        m_queueTake = takeNumber;
        m_pendingURL = take.outputPath;
        m_clockTake = clockTake;
        m_pendingFPS = take.frameRate;
        m_pendingAudioTracks = take.tracks;
        m_audioDelayMs = take.audioDelayMs;
        m_primaryDeviceUID = take.primaryDeviceUID;
        m_pendingLTCDeviceUID = take.ltcDeviceUID;
        m_pendingLTCChannelIdx = take.ltcChannelIndex;
        m_pendingCodec = take.codec;
        m_pendingQuality = take.quality;
        m_pendingCustomBitrateMbps = take.customBitrateMbps;
        TakeAudioPath::Configuration audio;
        audio.tracks = take.tracks;
        audio.primaryDeviceUID = take.primaryDeviceUID;
        audio.ltcDeviceUID = take.ltcDeviceUID;
        audio.ltcChannelIndex = take.ltcChannelIndex;
        audio.audioDelayMs = take.audioDelayMs;
        m_audioPath->configure(std::move(audio));
        m_isFinishingWriter = false;
        m_defaults.synchronize();
        QFile::remove(take.outputPath);
        m_mirror->prepare(mirror, take.outputPath, mirrorTake);
        m_recordingArmedWallTime = now;
        m_lastVideoWallTime = now;
        m_hasReceivedFirstVideoFrame = false;
        m_videoStalledFlag = false;
        m_lastRecoveryRequestWall = 0;
        scheduleWatchdog(generation);
    });
    {
        std::lock_guard guard(m_zoomLock);
        m_latchedZoom = m_zoom;
    }
    // Set after the settings were queued: frames and sound the capture
    // threads queue from now on run after them, and so do the steps that
    // take the take's refused frames.
    m_refusedPictures->open(m_takeGeneration, m_clock.now().count());
    m_stopCaptureCutoffNs = std::numeric_limits<std::int64_t>::min();
    {
        // The sound captured before the press goes first: the take keeps what
        // its first picture needs of it.
        std::lock_guard guard(m_soundBeforeTake.lock);
        m_recordingActive = true;
        m_writerQueue->async([this, before = std::exchange(m_soundBeforeTake.buffers, {})] {
            for (const auto& [uid, buffers] : before)
                for (const AudioBuffer& buffer : buffers)
                    m_audioPath->write(buffer, uid);
        });
    }
    setPublishedRecording(true);
    if (m_videoStalled) {
        m_videoStalled = false;
        emit videoStalledChanged(false);
    }
    applog::info(recorderCategory(), QStringLiteral("Armed: ") + settings.outputPath);
}

void RecordingManager::scheduleWatchdog(std::uint64_t generation)
{
    // A recorder going away moves the generation on before it lets go of
    // the writer queue, whose last work may still be running here.
    if (m_watchdogGeneration.load() != generation)
        return;
    m_writerQueue->asyncAfter(std::chrono::seconds(1), [this, generation] {
        if (m_watchdogGeneration.load() != generation)
            return;
        watchdogTick();
        scheduleWatchdog(generation);
    });
}

bool RecordingManager::capturedBeforeStop(const MediaTime& time) const
{
    return time.isValid() && time.convertedTo(MediaTime::kNanosecondScale).value <= m_stopCaptureCutoffNs.load();
}

void RecordingManager::appendVideo(const VideoSample& sample, OverlayStateRef overlay)
{
    feedReached(sample.presentationTime);
    if (!m_recordingActive && !m_rtmpStreamingActive && !capturedBeforeStop(sample.presentationTime))
        return;
    // A writer queue behind the pictures holds no more of them than its
    // bound: the others are lost to the take, and said to be.
    const std::int64_t bytes = sample.image ? sample.image->byteCount() : 0;
    if (!m_videoBacklog.admit(bytes)) {
        if (const std::optional<std::uint64_t> take = m_refusedPictures->refused(sample.presentationTime))
            m_writerQueue->async([this, take = *take] { takeRefusedBacklog(take); });
        return;
    }
    // The take's first frame is its movie time 0 from the moment it arrives,
    // however long the writer then takes to open the movie.
    // A picture captured at or before the last Stop is the stopped take's:
    // it never begins the next take's clock.
    if (m_recordingActive && sample.image && sample.presentationTime.isValid()
        && !inStopSeam(sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value, m_lastStopNs.load()))
        m_takeClock->begin(
            m_armedClockTake.load(),
            std::chrono::nanoseconds(sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value));
    m_writerQueue->async([this, sample, overlay = std::move(overlay), bytes] {
        if (!handleVideo(sample, overlay, bytes))
            m_videoBacklog.left(bytes);
    });
}

void RecordingManager::takeRefusedBacklog(std::uint64_t take)
{
    // A take handed to its finish counts its own there; the next take's
    // are taken once its settings are on this queue.
    if (take != m_queueTake)
        return;
    const std::vector<MediaTime> refused = m_refusedPictures->take(take);
    // Frames before the take's first picture are not its.
    if (!m_writer.writer || !m_timing.startPTS())
        return;
    const double start = m_timing.startPTS()->seconds();
    const double now = hostNow();
    for (const MediaTime& capture : refused)
        if (capture.isValid() && capture.seconds() >= start)
            pictureRefused(capture.seconds() - start, now, false);
}

void RecordingManager::RefusedPictures::open(std::uint64_t take, std::int64_t armedNs)
{
    std::lock_guard guard(m_lock);
    for (Window& window : m_windows)
        if (window.cutoffNs == std::numeric_limits<std::int64_t>::max()) {
            window.cutoffNs = std::max(window.afterNs, armedNs);
            m_lastCutoffNs = std::max(m_lastCutoffNs, window.cutoffNs);
        }
    // What was captured since the last take's cut-off may be this take's
    // first picture and after (a camera hands its frames over late).
    Window opened;
    opened.take = take;
    opened.afterNs = m_lastCutoffNs;
    m_windows.push_back(std::move(opened));
}

void RecordingManager::RefusedPictures::cut(std::uint64_t take, std::int64_t cutoffNs)
{
    std::lock_guard guard(m_lock);
    for (Window& window : m_windows)
        if (window.take == take)
            window.cutoffNs = std::max(window.afterNs, cutoffNs);
    m_lastCutoffNs = std::max(m_lastCutoffNs, cutoffNs);
}

std::optional<std::uint64_t> RecordingManager::RefusedPictures::refused(const MediaTime& capture)
{
    if (!capture.isValid())
        return std::nullopt;
    const std::int64_t captured = capture.convertedTo(MediaTime::kNanosecondScale).value;
    std::lock_guard guard(m_lock);
    for (Window& window : m_windows) {
        if (captured <= window.afterNs || captured > window.cutoffNs)
            continue;
        window.captures.push_back(capture);
        if (std::exchange(window.stepQueued, true))
            return std::nullopt;
        return window.take;
    }
    return std::nullopt;
}

std::vector<MediaTime> RecordingManager::RefusedPictures::take(std::uint64_t take)
{
    std::lock_guard guard(m_lock);
    for (Window& window : m_windows)
        if (window.take == take) {
            window.stepQueued = false;
            return std::exchange(window.captures, {});
        }
    return {};
}

std::vector<MediaTime> RecordingManager::RefusedPictures::close(std::uint64_t take)
{
    std::lock_guard guard(m_lock);
    std::vector<MediaTime> left;
    std::erase_if(m_windows, [&](Window& window) {
        if (window.take != take)
            return false;
        left = std::move(window.captures);
        return true;
    });
    return left;
}

void RecordingManager::onWriterQueue(std::function<void()> work)
{
    // The queue lives exactly as long as the recorder.
    std::weak_ptr<SerialQueue> queue = m_writerQueue;
    if (const auto strong = queue.lock())
        strong->async(std::move(work));
}

void RecordingManager::appendAudio(const AudioBuffer& buffer, const QString& deviceUID)
{
    if (m_rtmpStreamingActive && m_onRTMPAudioBuffer) {
        bool programme = false;
        {
            std::lock_guard guard(m_tapLock);
            programme = m_tapDeviceUID.isEmpty() || m_tapDeviceUID == deviceUID;
        }
        if (programme)
            m_onRTMPAudioBuffer(buffer);
    }
    // Captured before a stop, or within its last picture after it: that
    // take's finish may be waiting for it, even once the next take records.
    // What of it is after the stop (the block the stop fell in, those of its
    // last picture) is the next take's too, never the stopped take's twice.
    const LateSound::Kept kept = m_lateSound->keep(buffer, deviceUID);
    if (!kept.goesOn)
        return;
    if (!m_recordingActive && (kept.stoppedTake != 0 || !capturedBeforeStop(buffer.presentationTime()))
        && keepSoundBeforeTake(buffer, deviceUID))
        return;
    const std::uint64_t stoppedTake = kept.stoppedTake;
    m_writerQueue->async([this, buffer, deviceUID, stoppedTake] {
        if ((m_recordingActive || capturedBeforeStop(buffer.presentationTime()))
            && (stoppedTake == 0 || m_queueTake > stoppedTake))
            m_audioPath->write(buffer, deviceUID);
    });
}

bool RecordingManager::keepSoundBeforeTake(const AudioBuffer& buffer, const QString& deviceUID)
{
    std::lock_guard guard(m_soundBeforeTake.lock);
    if (m_recordingActive)
        return false;
    if (!buffer.presentationTime().isValid())
        return true;
    auto& kept = m_soundBeforeTake.buffers[deviceUID];
    kept.push_back(buffer);
    const double newest = buffer.presentationTime().seconds();
    while (!kept.empty()
           && (kept.size() > kSoundBeforeTakeBuffers
               || newest - kept.front().presentationTime().seconds() > kSoundBeforeTakeSeconds))
        kept.pop_front();
    return true;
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
    // The writer may outlive the recorder (a stopped take's finish that a
    // folder holds past the quit writes its fragments once the folder comes
    // back): the report reaches the recorder only while it lives.
    m_writer.writer->setOnFragmentWritten(
        [this, way = m_handBack.way(), take = m_clockTake](const MovieWriter::WrittenExtent& extent) {
            way.post([this, take, extent] {
                if (take == m_armedClockTake.load())
                    emit fragmentWritten(extent.seconds, extent.pictures);
            });
        });
    publish([take = QFileInfo(request.path).completeBaseName()](RecordingManager& self) {
        self.m_encoderRecovery->writerConfigured(take);
    });
    applog::info(recorderCategory(), QStringLiteral("Writer ready: %1x%2 @ %3fps, %4 audio tracks + LTC input")
                                         .arg(width)
                                         .arg(height)
                                         .arg(QString::number(m_pendingFPS, 'f', 1))
                                         .arg(m_writer.trackInputs.size()));
    m_timing.reset();
    m_newestCaptureNs.reset();
    m_previousCaptureNs.reset();
    m_lastVideoSecs = 0;
    m_lastDurationPublishTime = 0;
    m_lastClockLogSecs = 0;
    m_takePictureLoss.reset(request.path);
    m_lastPictureEnd.reset();
    publishPictureLoss();
    // Mirror: last, with the master writing; its failure is its own.
    m_mirror->create(request);
    return true;
}

bool RecordingManager::handleVideo(const VideoSample& sample, const OverlayStateRef& givenOverlay, std::int64_t bytes)
{
    bool append = false;
    // Captured before the stop of a take already handed to its finish: that
    // take's, whatever take records now.
    if (const std::shared_ptr<LatePictures> late = lateTakeOf(sample.presentationTime)) {
        takeLatePicture(late, sample, givenOverlay);
        return false;
    }
    // Captured just before the stop of a take already handed over, and not
    // in its window (older than its newest picture, or no window kept): it
    // is no later take's.
    if (sample.presentationTime.isValid()
        && inStopSeam(sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value, m_handedOverStopNs)) {
        if (!std::exchange(m_handedOverSeamSaid, true))
            applog::warn(recorderCategory(),
                         QStringLiteral("A picture of %1 captured before its stop reached the recorder once the take "
                                        "was handed to its finish, outside the pictures its finish waits for: "
                                        "it is in neither that take (in %2) nor the next; so is any other "
                                        "such picture of it")
                             .arg(QFileInfo(m_handedOverStopPath).fileName(),
                                  QFileInfo(m_handedOverStopPath).absolutePath()),
                         true);
        return false;
    }
    // After a stop, what was captured before it still goes into the take,
    // which is finished after it on this queue.
    const bool recording = m_recordingActive.load()
                           || ((m_writer.writer || m_pendingURL) && !m_isFinishingWriter
                               && capturedBeforeStop(sample.presentationTime));
    if (recording) {
        if (!m_writer.writer) {
            if (!m_pendingURL || !sample.image)
                return false;
            const QRect crop = recordingCropRect(sample.image->width(), sample.image->height());
            applog::info(recorderCategory(),
                         QStringLiteral("First frame %1x%2, initialising writer").arg(crop.width()).arg(crop.height()));
            if (!setupWriter(crop.width(), crop.height(), sample.presentationTime.scale))
                return false;
        }
        // A failure on the encoder thread shows here first: the input is
        // then never ready again, so it must end the take, not drop frames.
        if (m_writer.writer->status() == MovieWriter::Status::failed) {
            const std::optional<Error> error = m_writer.writer->error();
            handleWriterFault(error ? QStringLiteral("Video write failed: ") + error->message
                                    : QStringLiteral("Video write failed (no error detail)."));
            return false;
        }
    } else if (!m_rtmpStreamingActive) {
        return false;
    }
    if (!sample.image || !sample.presentationTime.isValid())
        return false;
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
        return false;
    }
    if (m_videoStalledFlag) {
        m_videoStalledFlag = false;
        applog::info(recorderCategory(), QStringLiteral("Program video feed restored, recording continues."));
        publish([](RecordingManager& self) {
            self.m_videoStalled = false;
            emit self.videoStalledChanged(false);
            emit self.videoFeedStallChanged(false);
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
    const std::int64_t refusedBefore = m_videoPath.refused();
    VideoFrame picture = m_videoPath.compose(source, crop, adjustment);
    if (picture.isNull()) {
        // The composed pictures out hold their bound: the take loses this
        // one, said with its loss (and the bound once as it is reached).
        if (m_videoPath.refused() != refusedBefore) {
            if (refusedBefore != m_composedRefusalsSaid)
                applog::error(recorderCategory(),
                              QStringLiteral("The recorder's composed pictures still held hold their bound (%1 "
                                             "pictures, %2 MB): no picture is composed until some are let go")
                                  .arg(ProgrammeVideoPath::kMaxPicturesOut)
                                  .arg(ProgrammeVideoPath::kMaxBytesOut >> 20),
                              true);
            m_composedRefusalsSaid = m_videoPath.refused();
            if (recording && m_writer.writer)
                pictureRefused(stamp->seconds, now, false);
            return false;
        }
        applog::error(recorderCategory(), QStringLiteral("appendVideo: could not allocate pixel buffer"), true);
        return false;
    }
    // Composed again: a later refusal is said again.
    m_composedRefusalsSaid = -1;
    OverlayStateRef overlayState = givenOverlay;
    std::shared_ptr<RecordingOverlay> overlay;
    std::uint64_t overlayGeneration = 0;
    {
        std::lock_guard guard(m_overlayStateLock);
        if (!overlayState)
            overlayState = m_latestOverlayState;
        overlay = m_overlay;
        overlayGeneration = m_overlaySnapshots->generation();
    }
    // A canvas of this size is asked for, never waited for: until it is
    // ready, frames are drawn with what the renderer has.
    if ((!m_hasReceivedFirstVideoFrame || canvasChanged) && overlayState && overlay && !crop.isEmpty())
        m_overlaySnapshots->request({overlay, overlayState, crop.size(), false, overlayGeneration});
    // Mirror: a clean mirror takes the picture before the overlay.
    const VideoFrame* mirrorPicture = recording ? m_mirror->cleanCopy(picture) : nullptr;
    if (overlayState && overlay)
        overlay->composite(*overlayState, picture);
    if (m_onCompositedPixelBuffer)
        m_onCompositedPixelBuffer(picture, stamp->output);
    if (!m_hasReceivedFirstVideoFrame) {
        m_hasReceivedFirstVideoFrame = true;
        m_lastVideoWallTime = now;
    }
    captureNextFrame.deliver(picture);
    captureNextNoteFrame.deliver(picture);
    if (m_onRTMPPixelBuffer && m_rtmpStreamingActive)
        m_onRTMPPixelBuffer(picture, sample.presentationTime);
    bool held = false;
    if (recording && m_writer.writer) {
        m_previousCaptureNs = std::exchange(
            m_newestCaptureNs, sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value);
        // The pictures held before this one go first.
        if (!drainHeldPictures())
            return false;
        append = m_heldPictures.empty() && m_writer.writer->isReadyForMoreMediaData(m_writer.videoInput);
    }
    if (append) {
        auto appended = m_writer.writer->appendVideo(m_writer.videoInput, picture, stamp->output);
        if (!appended) {
            const std::optional<Error> error = m_writer.writer->error();
            handleWriterFault(error ? QStringLiteral("Video write failed: ") + error->message
                                    : QStringLiteral("Video write failed (no error detail)."));
            return false;
        }
        m_lastPictureEnd = stamp->seconds + pictureDuration();
        pictureWrittenAfterLoss();
    } else if (recording && m_writer.writer && !m_writer.writer->isWaitingForWrites()) {
        // The encoder is behind the pictures (starting up on the burst
        // captured while the writer opened, a busy computer): the picture
        // waits for it within the recorder's picture bound.
        m_heldPictures.hold({picture, stamp->output, stamp->seconds, bytes});
        held = true;
        pictureWrittenAfterLoss();
        scheduleHeldPicturesRetry();
    } else if (recording && m_writer.writer) {
        // The writer holds all it may (its folder has taken no writes for
        // that long): this picture is lost, and said to be at once.
        pictureRefused(stamp->seconds, now, true);
    }
    // Mirror: whatever it does with the frame never reaches the master.
    if (recording)
        m_mirror->appendVideo(mirrorPicture ? *mirrorPicture : picture, stamp->output);
    // The take's first frame sets take time 0: the sound starts from there,
    // its first blocks queued behind the first picture.
    if (m_writer.writer && !m_audioPath->hasBegun() && m_timing.startPTS())
        m_audioPath->begin({m_writer.writer.get(), m_writer.trackInputs, m_writer.ltcInput}, *m_timing.startPTS());
    // The take's clock follows the frames it writes.
    if (recording && m_writer.writer)
        m_takeClock->frameWritten(
            m_clockTake,
            std::chrono::nanoseconds(sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value),
            stamp->seconds, m_timing.clockMapper().changes > 0 ? m_timing.clockMapper().scale : 1.0);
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
        emit self.timestampAccepted(seconds);
    });
    if (stamp->seconds - m_lastClockLogSecs >= 60.0 && m_timing.hostStartSecs() > 0) {
        m_lastClockLogSecs = stamp->seconds;
        const double elapsed = now - m_timing.hostStartSecs();
        const double d = elapsed <= 1 ? 1 : elapsed;
        applog::info(recorderCategory(),
                     printed("Clock check at %.0f s: video/host %.4f (scale %.4f), audio/host %.4f", elapsed,
                             stamp->seconds / d, m_timing.clockMapper().scale,
                             double(m_audioPath->audioSamplesWritten()) / 48000.0 / d));
    }
    return held;
}

bool RecordingManager::drainHeldPictures()
{
    if (m_heldPictures.empty())
        return true;
    if (!m_writer.writer) {
        dropHeldPictures();
        return true;
    }
    const Expected<void> drained =
        m_heldPictures.drain(*m_writer.writer, m_writer.videoInput, [this](const HeldPictures::Picture& picture) {
            m_videoBacklog.left(picture.bytes);
            m_lastPictureEnd = picture.seconds + pictureDuration();
        });
    if (!drained) {
        dropHeldPictures();
        const std::optional<Error> error = m_writer.writer->error();
        handleWriterFault(error ? QStringLiteral("Video write failed: ") + error->message
                                : QStringLiteral("Video write failed (no error detail)."));
        return false;
    }
    return true;
}

void RecordingManager::scheduleHeldPicturesRetry()
{
    if (m_heldRetryQueued || m_heldPictures.empty())
        return;
    m_heldRetryQueued = true;
    // A recorder going away moves the generation on before it lets go of
    // the writer queue.
    const std::uint64_t generation = m_watchdogGeneration.load();
    m_writerQueue->asyncAfter(std::chrono::milliseconds(5), [this, generation] {
        if (m_watchdogGeneration.load() != generation)
            return;
        m_heldRetryQueued = false;
        if (drainHeldPictures())
            scheduleHeldPicturesRetry();
    });
}

void RecordingManager::dropHeldPictures()
{
    m_heldRetryQueued = false;
    m_heldPictures.clear([this](const HeldPictures::Picture& picture) { m_videoBacklog.left(picture.bytes); });
}

double RecordingManager::pictureDuration() const
{
    return 1.0 / (m_pendingFPS > 0 ? m_pendingFPS : 25.0);
}

void RecordingManager::pictureRefused(double seconds, double now, bool folderStalled)
{
    const bool opened = m_takePictureLoss.refused(seconds, pictureDuration(), now, folderStalled);
    const TakePictureLoss::Summary& loss = m_takePictureLoss.summary();
    if (opened) {
        const QString cause =
            folderStalled
                ? QStringLiteral("the recording folder %1 has taken no writes for longer than the writer holds in memory")
                      .arg(loss.folder)
                : QStringLiteral("the encoder falls behind the pictures (recording folder %1)").arg(loss.folder);
        applog::warn(recorderCategory(),
                     QStringLiteral("Picture is being lost from %1 s of %2: %3")
                         .arg(QString::number(seconds, 'f', 2), QFileInfo(loss.take).fileName(), cause),
                     true);
    } else if (m_takePictureLoss.reportDue(now, 5.0)) {
        applog::warn(recorderCategory(), QStringLiteral("%1 (%2)").arg(loss.statusText(), QFileInfo(loss.take).fileName()));
    }
    if (opened || now - m_lastLossPublishHost >= 1.0) {
        m_lastLossPublishHost = now;
        publishPictureLoss();
    }
}

void RecordingManager::pictureWrittenAfterLoss()
{
    if (!m_takePictureLoss.accepted())
        return;
    const TakePictureLoss::Summary& loss = m_takePictureLoss.summary();
    QString recovered = loss.recoveredText();
    recovered[0] = recovered[0].toUpper();
    applog::warn(recorderCategory(),
                 QStringLiteral("%1; %2 lost its picture %3")
                     .arg(recovered, QFileInfo(loss.take).fileName(),
                          loss.holes.isEmpty() ? QString() : TakePictureLoss::Summary::holeText(loss.holes.last())));
    publishPictureLoss();
}

void RecordingManager::publishPictureLoss()
{
    publish([loss = m_takePictureLoss.summary()](RecordingManager& self) {
        if (self.m_pictureLoss == loss)
            return;
        self.m_pictureLoss = loss;
        emit self.pictureLossChanged(loss);
    });
}

RecordingManager::OverlayStateRef RecordingManager::latestOverlayState() const
{
    std::lock_guard guard(m_overlayStateLock);
    return m_latestOverlayState;
}

void RecordingManager::refreshOverlaySnapshot(OverlayStateRef state)
{
    QSize canvas;
    std::shared_ptr<RecordingOverlay> overlay;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(m_overlayStateLock);
        m_latestOverlayState = state;
        // A state to draw makes the caches again: a take's end lets them go.
        if (state)
            m_overlayCachesReleased = false;
        canvas = m_recordingCanvasSize;
        overlay = m_overlay;
        if (!state)
            m_overlaySnapshots->clear();
        generation = m_overlaySnapshots->generation();
    }
    if (!state || canvas.isEmpty() || !overlay)
        return;
    if (m_overlaySnapshotMinInterval > 0) {
        const double now = hostNow();
        if (now - m_lastOverlaySnapshotTime < m_overlaySnapshotMinInterval)
            return;
        m_lastOverlaySnapshotTime = now;
    }
    m_overlaySnapshots->request({std::move(overlay), std::move(state), canvas, true, generation});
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
                emit self.videoFeedStallChanged(true);
            });
        }
        if (now - m_lastRecoveryRequestWall > 5.0) {
            m_lastRecoveryRequestWall = now;
            publish([](RecordingManager& self) {
                emit self.videoRecoveryRequested();
            });
        }
    }
}


}  // namespace corvallet
