/*
 * Runs a camera's capture session on a serial queue while the state the interface sees stays on
 * the main thread. Changes of camera or quality are collected by a debouncer into one rebuild,
 * which copies the settings it needs and goes to the session queue through runSessionWork, as do
 * starts, stops, restarts and sound work. Results come back through runOnMain behind a QPointer,
 * so a late answer finds either a live manager or nothing. Frames bypass the main thread and go
 * from the outputs to the shared CameraFrameDelivery on the video queue. Starts wait for a pending
 * rebuild, previews borrow the same session until a capture or a take claims it, and destruction
 * waits a bounded time for device calls before it leaves the session behind.
 */
#include "video/CameraManager.h"

#include "foundation/RealtimeThreadPriority.h"
#include "foundation/Clock.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Tasks.h"
#include "foundation/Timer.h"
#include "foundation/TrailingDebouncer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "log/AppLogByLevel.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/CaptureDeviceDiscovery.h"
#include "platform/media/CaptureSession.h"
#include "recording/CaptureStallWatch.h"
#include "recording/Deinterlacer.h"
#include "recording/RecordingSettingsKeys.h"
#include "video/CameraAudioDeviceList.h"
#include "video/CameraFormatChoice.h"

#include <QPointer>

#include <cmath>
#include <coroutine>
#include <mutex>

namespace corvallet {

// A one-shot resumption handed from the session queue back to the main
// thread: whoever comes second (the awaiting coroutine or the resume) goes on.
struct CameraResumePoint {
    std::mutex lock;
    // Remembers a resume that came before anyone waited. Without it a coroutine that reaches its
    // co_await after the resume would suspend with nobody left to wake it.
    bool done = false;
    // Set on the main thread by the restart's answer before it resumes; a
    // resume without it is its waiter's bound.
    bool restarted = false;
    // Empty until a coroutine suspends, and emptied again by the resume that takes it, so one
    // suspension is resumed at most once even when both the restart and the time bound call
    // resume().
    std::coroutine_handle<> waiter;

    // The handle is taken out under the lock but resumed after the lock is released. The coroutine
    // runs on inside handle.resume() and may drop its reference to this point, so a guard still
    // held there could unlock a mutex that has been destroyed. A second call finds the handle
    // empty and does nothing.
    void resume()
    {
        std::coroutine_handle<> handle;
        {
            std::lock_guard guard(lock);
            done = true;
            handle = std::exchange(waiter, {});
        }
        if (handle)
            handle.resume();
    }
};

namespace {

// The oldest of `tokens` still on the stall watch.
template <typename Tokens>
std::optional<CaptureStallWatch::Entry> oldestPending(const CaptureStallWatch& watch, const Tokens& tokens)
{
    // Tokens without an entry on the watch are skipped, so a set that still lists finished calls
    // gives the right answer. The result is empty when none is pending. With entries started at
    // 12.0 and 9.5 the second replaces the first, and of two equal starts the one met first stays.
    std::optional<CaptureStallWatch::Entry> oldest;
    for (const QUuid& token : tokens) {
        const auto entry = watch.entry(token);
        if (entry && (!oldest || entry->started < oldest->started))
            oldest = entry;
    }
    return oldest;
}

const QString kCameraCategory = QStringLiteral("camera");
const QString kCameraCaptureCategory = QStringLiteral("audio.capture");
const QString kCameraFlipHorizontalKey = QStringLiteral("camera.flipHorizontal");
const QString kCameraFlipVerticalKey = QStringLiteral("camera.flipVertical");
// How long a session call may go unfinished before it is published as not responding. The time
// counts from when the call was queued, so waiting behind another call is included.
constexpr std::chrono::seconds kCameraStallCheckDelay{4};
constexpr std::chrono::milliseconds kCameraRebuildDelay{250};
constexpr std::chrono::milliseconds kCameraFreshPoll{100};

// Built by its constructor and awaited as a named object: g++ 12 destroys an
// aggregate-initialised temporary of a co_await expression twice, which here
// released the resume point's reference twice and freed it while the main
// thread's resume call still held it (heap corruption on a session restart).
struct CameraResumeAwaiter {
    explicit CameraResumeAwaiter(std::shared_ptr<CameraResumePoint> resumePoint) : point(std::move(resumePoint)) {}
    std::shared_ptr<CameraResumePoint> point;
    bool await_ready() const
    {
        std::lock_guard guard(point->lock);
        return point->done;
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        // done is checked again under the same lock that stores the handle, because the resume can
        // come between await_ready and this call. Returning false then lets the coroutine go
        // straight on; otherwise the handle is stored before resume() can look for it.
        std::lock_guard guard(point->lock);
        if (point->done)
            return false;
        point->waiter = handle;
        return true;
    }
    void await_resume() const {}
};

// Waits on the manager's main scheduler (a test's manual one included);
// cancelling the calling task does not end it early.
struct CameraSchedulerSleep {
    // Holds the scheduler by reference, so the scheduler has to outlive the wait. The coroutine's
    // frame must also still exist when the delay ends, since the scheduled work resumes the bare
    // handle without a check.
    CameraSchedulerSleep(Scheduler& on, std::chrono::nanoseconds wait) : scheduler(on), delay(wait) {}
    Scheduler& scheduler;
    std::chrono::nanoseconds delay;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        scheduler.schedule(delay, [handle] { handle.resume(); });
    }
    void await_resume() const {}
};

}  // namespace

// Builds both flips from a mirror and a half turn. A vertical flip equals a horizontal mirror
// turned by 180 degrees, so vertical alone sets mirrored and 180, horizontal alone sets mirrored
// and 0, and both together set 180 without mirroring, as the two mirrors cancel out. The
// connection is a local value here, so it has to be handed back with setConnection for the changes
// to count.
void CameraManager::applyFlips(CaptureVideoDataOutput& output, bool flipHorizontal, bool flipVertical)
{
    CaptureConnection connection = output.connection();
    if (CaptureConnection::isVideoMirroringSupported()) {
        connection.automaticallyAdjustsVideoMirroring = false;
        connection.mirrored = flipHorizontal != flipVertical;
    }
    const int angle = flipVertical ? 180 : 0;
    if (CaptureConnection::isVideoRotationAngleSupported(angle))
        connection.rotationAngle = angle;
    output.setConnection(connection);
}

// What the session queue owns: the session, its current outputs and the
// devices' providers. Queue work holds it weakly.
struct CameraManager::SessionSide {
    // Stays the same object through every rebuild; configureSession replaces its inputs and
    // outputs. Its address also serves as the session's identity for the delivery and the
    // programme audio.
    CaptureSession session;
    std::shared_ptr<CaptureVideoDataOutput> videoOutput = std::make_shared<CaptureVideoDataOutput>();
    std::shared_ptr<CaptureAudioDataOutput> audioOutput = std::make_shared<CaptureAudioDataOutput>();
    DefaultDeviceProvider defaultVideoDevice;
    // Weak, so that the session side does not keep the delivery alive; callbacks lock it for each
    // sample and drop the sample once the delivery is gone.
    std::weak_ptr<CameraFrameDelivery> delivery;
    std::shared_ptr<SerialQueue> videoQueue;
    std::shared_ptr<SerialQueue> audioQueue;
    LogHandler log;
    // Programme and auxiliary sound; made with the side, lives on its queue.
    std::shared_ptr<CameraAudioCapture> audio;
    // Hands a configuration's outcome to the main thread (the manager held
    // weakly): accepted inputs, default-camera flag, rate set, source size,
    // and whether a 4K request found no such format.
    std::function<void(CaptureDeviceRef video, CaptureDeviceRef audio, bool isDefault, std::optional<double> rate,
                       std::optional<QSize> size, bool downgradeQuality)>
        onConfigured;
};

// A snapshot taken on the main thread when the rebuild begins. The session queue works from this
// copy and does not read the manager's fields, which may change meanwhile; a later change brings
// its own request.
struct CameraManager::ConfigureArguments {
    CaptureDeviceRef camera;
    // True when neither the request nor the selection named a camera. The result then shows the
    // default camera as selected without storing it as the expected one.
    bool isDefaultCamera = false;
    VideoQuality quality = VideoQuality::hd1080p;
    CaptureDeviceRef pgmAudioDevice;
    std::optional<QString> pgmAudioUID;
    bool flipHorizontal = false;
    bool flipVertical = false;
};

QString CameraManager::rawValue(VideoQuality quality)
{
    return quality == VideoQuality::uhd4K ? QStringLiteral("4K") : QStringLiteral("1080p");
}

// The inverse of rawValue. The match is exact, so "4k" in lower case gives none, and the caller
// decides what an unknown text means.
std::optional<CameraManager::VideoQuality> CameraManager::videoQualityFromRawValue(const QString& text)
{
    if (text == QStringLiteral("1080p"))
        return VideoQuality::hd1080p;
    if (text == QStringLiteral("4K"))
        return VideoQuality::uhd4K;
    return std::nullopt;
}

// An upper bound for the format choice, not a promise: the size really used comes back from
// applyBestFormat and is published as the active source size.
QSize CameraManager::maximumSize(VideoQuality quality)
{
    return quality == VideoQuality::uhd4K ? QSize(3840, 2160) : QSize(1920, 1080);
}

CameraManager::CameraManager() : CameraManager(Options()) {}

CameraManager::CameraManager(Options options, QObject* parent)
    : QObject(parent),
      m_defaults(options.defaults ? *options.defaults : UserDefaults::standard()),
      m_mainScheduler(options.mainScheduler ? *options.mainScheduler : mainThreadScheduler()),
      m_hostClock(options.hostClock ? *options.hostClock : SystemClock::shared()),
      m_log(std::move(options.log)),
      m_stallWatch(options.stallWatch ? *options.stallWatch : CaptureStallWatch::shared()),
      m_lateCallSeconds(options.lateCallSeconds.value_or(CaptureStallWatch::lateSeconds)),
      m_discoverVideoDevices(std::move(options.discoverVideoDevices)),
      m_audioCaptureDevice(std::move(options.audioCaptureDevice))
{
    // Each option left empty gets its working default here, before anything below copies it. m_log
    // in particular has to be filled first, because the delivery, the session side and the audio
    // environment each take their own copy of it.
    if (!m_log)
        m_log = &applog::byLevel;
    if (!m_discoverVideoDevices)
        m_discoverVideoDevices = [] { return CaptureDeviceDiscovery::videoDevices(); };
    DefaultDeviceProvider defaultVideoDevice = std::move(options.defaultVideoDevice);
    if (!defaultVideoDevice)
        defaultVideoDevice = [] { return CaptureDeviceDiscovery::defaultVideoDevice(); };

    // Read straight into the fields. The setters would write the values back to the defaults and
    // queue work on a session queue that has not been made yet; the first configureSession applies
    // them through its arguments.
    m_flipHorizontal = m_defaults.boolFor(kCameraFlipHorizontalKey);
    m_flipVertical = m_defaults.boolFor(kCameraFlipVerticalKey);

    m_videoQueue = std::make_shared<SerialQueue>(QStringLiteral("vq.cam.video"));
    // Frames are delivered here on their way to the take: ahead of other work.
    m_videoQueue->async(
        [] { (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::capture); });
    m_audioQueue = std::make_shared<SerialQueue>(QStringLiteral("vq.cam.audio"));
    // So is the session's sound: the take's tracks and the LTC input read
    // it here, and a busy machine would otherwise hold it back for seconds.
    m_audioQueue->async(
        [] { (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::capture); });
    m_sessionQueue = std::make_shared<SerialQueue>(QStringLiteral("vq.cam.session"));
    // Discovery opens device nodes; it stays off the session queue so a wedged
    // session call never hides a newly plugged camera.
    m_discoveryQueue = std::make_shared<SerialQueue>(QStringLiteral("vq.cam.discovery"));
    m_rebuildDebouncer = std::make_unique<TrailingDebouncer>(kCameraRebuildDelay, m_mainScheduler);

    // The reports below are called on other queues, so they carry this guarded pointer and test it
    // only inside runOnMain, on the thread where the manager lives. Testing it on the calling
    // queue would leave room for the manager to go between the test and the use.
    const QPointer<CameraManager> self(this);
    CameraFrameDelivery::Reports reports;
    reports.measuredRate = [self](double rate) {
        runOnMain([self, rate] {
            if (!self)
                return;
            // Rounded to one decimal so that small jitter does not notify the interface each
            // second: 29.97 becomes 30.0 and 59.94 becomes 59.9. The comparison is needed here
            // because setCurrentCameraFPS emits on every call.
            const double rounded = std::round(rate * 10) / 10;
            if (!self->m_currentCameraFPS || *self->m_currentCameraFPS != rounded)
                self->setCurrentCameraFPS(rounded);
        });
    };
    reports.dropped = [self](int count, const QString& reason, double start, double end) {
        runOnMain([self, count, reason, start, end] {
            if (!self)
                return;
            // Adds a whole run, not one frame: runs of 3 and 5 drops move the total from 0 to 8
            // with two signals. The total goes back to 0 at each rebuild.
            self->m_droppedFrameCount += count;
            emit self->droppedFrameCountChanged();
            self->m_lastDropReason = reason;
            emit self->lastDropReasonChanged();
            // Passes the run's length and then its age at this moment, both in seconds. A run from
            // 100.0 to 100.4, reported when the host clock reads 101.0, gives 0.4 and 1.0,
            // followed by its start.
            emit self->dropRunSaid(count, reason, end - start, self->m_hostClock.nowSeconds() - start, start);
        });
    };
    LogHandler log = m_log;
    m_delivery = std::make_shared<CameraFrameDelivery>(
        m_hostClock, options.deinterlacer ? options.deinterlacer : &Deinterlacer::shared(),
        [log](const QString& level, const QString& message) { log(level, kCameraCategory, message, false); }, std::move(reports));

    m_sessionSide = std::make_shared<SessionSide>();
    m_sessionSide->defaultVideoDevice = std::move(defaultVideoDevice);
    m_sessionSide->delivery = m_delivery;
    m_sessionSide->videoQueue = m_videoQueue;
    m_sessionSide->audioQueue = m_audioQueue;
    m_sessionSide->log = m_log;

    m_audioDevices = std::make_shared<CameraAudioDeviceList>();
    CameraAudioCapture::Environment audio;
    // The sound system is made when the audio capture asks for it and not while the manager is
    // constructed. One supplied in the options is shared by every call of this function.
    audio.makeAudioSystem = [system = std::move(options.audioSystem)]() -> std::shared_ptr<AudioSystem> {
        if (system)
            return system;
        return std::shared_ptr<AudioSystem>(RtAudioSystem::create());
    };
    audio.devices = m_audioDevices;
    // Captures copies of the provider and the shared device list instead of the manager, so it can
    // be called away from the main thread and after the manager has gone. A supplied provider wins
    // over the list.
    audio.captureDevice = [provider = m_audioCaptureDevice, devices = m_audioDevices](const QString& uid) {
        return provider ? provider(uid) : devices->captureDevice(uid);
    };
    audio.defaultDevice = options.defaultAudioDevice;
    if (!audio.defaultDevice)
        audio.defaultDevice = [devices = m_audioDevices] {
            const std::optional<AudioDeviceInfo> input = devices->defaultInput();
            return input ? devices->captureDevice(input->uid) : nullptr;
        };
    audio.delivery = m_delivery;
    audio.audioQueue = m_audioQueue;
    audio.sessionQueue = m_sessionQueue;
    audio.leftBehind = m_sessionLeftBehind;
    audio.stallWatch = &m_stallWatch;
    audio.hostClock = &m_hostClock;
    audio.retryScheduler = &m_mainScheduler;
    audio.log = [log](const QString& level, const QString& message, bool telemetry) {
        log(level, kCameraCaptureCategory, message, telemetry);
    };
    audio.sourcePresenceChanged = [self](const QString& uid, bool present) {
        runOnMain([self, uid, present] {
            if (self)
                emit self->audioSourcePresenceChanged(uid, present);
        });
    };
    m_sessionSide->audio = std::make_shared<CameraAudioCapture>(std::move(audio));
    // Kept by the manager itself so that the destructor can ask which probes are under way without
    // going through the session queue, which may be the very thing that is blocked.
    m_audioProbeCalls = m_sessionSide->audio->probeCalls();
    m_sessionSide->onConfigured = [self](CaptureDeviceRef video, CaptureDeviceRef audio, bool isDefault, std::optional<double> rate,
                                         std::optional<QSize> size, bool downgradeQuality) {
        runOnMain([self, video, audio, isDefault, rate, size, downgradeQuality] {
            if (!self)
                return;
            // No size means no camera was accepted or no format reported one; the last published
            // size then stays in place.
            if (size)
                self->setActiveSourceSize(QSizeF(*size));
            if (downgradeQuality) {
                // Published without another rebuild.
                self->m_videoQuality = VideoQuality::hd1080p;
                emit self->videoQualityChanged();
            }
            // Set even when null, so a rebuild whose camera was refused clears the input. The
            // selection below changes only for an accepted camera, which means a refused one
            // leaves the previous selection standing.
            self->m_videoInput = video;
            self->m_audioInput = audio;
            if (video) {
                // Raised only around setSelectedCamera, which looks at it to decide whether to
                // store the camera as the expected one. It has to drop again at once, or the next
                // real choice would not be remembered.
                self->m_selectingFallbackCamera = isDefault;
                self->setSelectedCamera(video);
                self->m_selectingFallbackCamera = false;
            }
            if (rate)
                self->setCurrentCameraFPS(rate);
        });
    };

    // The discovery runs on its own queue and publishes through the main thread, so the camera
    // list and the selection are still empty when the constructor returns.
    refreshCameras();
}

CameraManager::~CameraManager()
{
    // Goes first so that a rebuild still waiting for its delay cannot fire into a manager that is
    // being taken apart.
    m_rebuildDebouncer.reset();
    // A call under way (a slow device open, a sound server's slow listing)
    // is waited for until it has run m_lateCallSeconds from its start, so
    // that its queue does not outlive the process's shared objects it still
    // touches; one still pending then counts as stuck.
    const std::vector<QUuid> pending(m_pendingSessionTokens.begin(), m_pendingSessionTokens.end());
    // The token set is cleaned on the main thread after a call has ended, so it can still name
    // finished calls. Asking the watch leaves only those really under way.
    const std::optional<CaptureStallWatch::Entry> oldest = oldestPending(m_stallWatch, pending);
    // The sound inputs' probes and the auxiliary sessions' pool calls touch
    // the watch as they end: waited for with the session's calls, to the
    // same bound; one still under way then is said and left behind (the
    // process ends without its exit handlers while it runs), and the session
    // stops as usual.
    const std::vector<QUuid> probes = m_audioProbeCalls->tokens();
    if (const std::optional<CaptureStallWatch::Entry> oldestProbe = oldestPending(m_stallWatch, probes)) {
        // What is left of the bound, counted from the call's start and not from now. If the bound
        // were 10 s and the probe had started 4 s ago, 6 s would remain; a probe already past its
        // bound gives zero or less and is not waited for.
        const double left = oldestProbe->started + m_lateCallSeconds - m_hostClock.nowSeconds();
        if (left > 0)
            log(QStringLiteral("INFO"), kCameraCategory,
                QStringLiteral("Waiting up to %1 s for %2, still under way, before the capture session stops.")
                    .arg(left, 0, 'f', 1)
                    .arg(oldestProbe->label));
        const bool ended = left > 0
                           && m_stallWatch.waitForCompletion(
                               probes, std::chrono::steady_clock::now()
                                           + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(left)));
        if (!ended) {
            // Asked again because the probe may have ended between the failed wait and this line;
            // then there is nothing to warn about and nothing to leave behind.
            const std::optional<CaptureStallWatch::Entry> still = oldestPending(m_stallWatch, probes);
            if (still) {
                log(QStringLiteral("WARN"), kCameraCategory,
                    QStringLiteral("%1 is still under way on its own worker; the capture session stops without it.")
                        .arg(still->label));
                m_audioProbeCalls->leaveBehind();
            }
        }
    }
    bool stuck = false;
    if (oldest) {
        const double left = oldest->started + m_lateCallSeconds - m_hostClock.nowSeconds();
        if (left > 0) {
            log(QStringLiteral("INFO"), kCameraCategory,
                QStringLiteral("Waiting up to %1 s for %2, still under way, before the capture session stops.")
                    .arg(left, 0, 'f', 1)
                    .arg(oldest->label));
            // The remaining time was worked out on the host clock, while the wait takes a
            // steady_clock deadline, so it is converted to a point on that clock. The wait covers
            // every pending token and not only the oldest, though the oldest sets the bound.
            const auto deadline = std::chrono::steady_clock::now()
                + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(left));
            stuck = !m_stallWatch.waitForCompletion(pending, deadline);
        } else {
            stuck = true;
        }
    }
    if (stuck) {
        // Joining the session queue would wait on the device for good: leave
        // the queue and its session behind, as the quit path skips teardown.
        log(QStringLiteral("WARN"), kCameraCategory, QStringLiteral("A capture session call is still stuck; leaving the capture session behind."));
        // Nobody will end it: the process may be ending under it.
        m_sessionLeftBehind->store(true);
        // Must come after the flag is stored: work queued behind the stuck call reads the flag as
        // it begins and returns without touching the session.
        m_sessionSide->session.leaveBehind();
        // Held until the queue is past the stuck call: till then the process
        // ends without its exit handlers.
        m_sessionQueue->async([held = LeftBehindWork::leave(QStringLiteral("a capture session call (%1)").arg(oldest->label))] {});
        // Moved into heap objects that are deliberately not deleted, so the last reference is
        // never released here and no destructor joins the stuck queue or closes the session under
        // the call.
        new std::shared_ptr<SerialQueue>(std::move(m_sessionQueue));
        new std::shared_ptr<SessionSide>(std::move(m_sessionSide));
    } else {
        // The side is moved into the queued work so that the session is stopped and released on
        // its own queue, after all work queued earlier. That earlier work holds it weakly and
        // still finds it alive when its turn comes.
        m_sessionQueue->async([side = std::move(m_sessionSide)]() mutable {
            side->session.stopRunning();
            side.reset();
        });
        m_sessionQueue.reset();
    }
    // Reset after the session has been dealt with, since its outputs deliver to the video and
    // audio queues. When the session was left behind, its side still holds its own references to
    // those two, so these lines do not end them.
    m_discoveryQueue.reset();
    m_videoQueue.reset();
    m_audioQueue.reset();
}

void CameraManager::log(const QString& level, const QString& category, const QString& message, bool telemetry)
{
    m_log(level, category, message, telemetry);
}

// ---- devices and selection ----

void CameraManager::refreshCameras()
{
    // Each refresh takes a new number and only the newest one's answer is published. If refresh 1
    // is slow and refresh 2 is asked for meanwhile, the counter stands at 2 when the first list
    // arrives and that list is dropped, whichever order they finish in.
    const std::uint64_t generation = ++m_discoveryGeneration;
    m_discoveryQueue->async([discover = m_discoverVideoDevices, self = QPointer<CameraManager>(this), generation] {
        std::vector<CaptureDeviceRef> devices = discover();
        runOnMain([self, generation, devices = std::move(devices)]() mutable {
            if (self && generation == self->m_discoveryGeneration)
                self->publishDiscovery(std::move(devices));
        });
    });
}

// Fills an empty selection and nothing more. The stored expected camera is looked for by its
// unique ID first; without a match the first camera found is taken, and an empty list publishes a
// null selection.
void CameraManager::publishDiscovery(std::vector<CaptureDeviceRef> devices)
{
    m_availableCameras = std::move(devices);
    emit availableCamerasChanged();
    // A refresh never changes a selection that exists, even one just unplugged.
    if (m_selectedCamera)
        return;
    if (const std::optional<QString> expected = m_defaults.stringValue(RecordingSettingsKeys::cameraExpectedUID)) {
        for (const CaptureDeviceRef& device : m_availableCameras) {
            if (device->uniqueID() == *expected) {
                setSelectedCamera(device);
                return;
            }
        }
    }
    setSelectedCamera(m_availableCameras.empty() ? nullptr : m_availableCameras.front());
}

void CameraManager::setSelectedCamera(const CaptureDeviceRef& device)
{
    // Changes the published choice without touching the session. Callers that want the camera
    // opened go through selectCamera and its rebuild, whose result comes back here once the camera
    // has been accepted.
    m_selectedCamera = device;
    emit selectedCameraChanged();
    if (device && !m_selectingFallbackCamera) {
        m_defaults.set(RecordingSettingsKeys::cameraExpectedUID, device->uniqueID());
        m_defaults.set(RecordingSettingsKeys::cameraExpectedName, device->localizedName());
    }
}

void CameraManager::selectCamera(const CaptureDeviceRef& device)
{
    // The selection is not changed yet: it follows when the rebuild reports the camera as
    // accepted. Until then selectedCamera still names the old one.
    requestRebuild(QStringLiteral("camera switched"), device);
}

void CameraManager::setVideoQuality(VideoQuality quality)
{
    // Asks for a rebuild on every call, even with the same value. That is why a downgrade from 4K
    // found during a rebuild writes the field directly: through this setter each such rebuild
    // would request another.
    m_videoQuality = quality;
    emit videoQualityChanged();
    requestRebuild(QStringLiteral("quality changed"));
}

bool CameraManager::supports4K() const
{
    return m_selectedCamera && CameraFormatChoice::hasFormatAbove1080p(*m_selectedCamera);
}

void CameraManager::setFlipHorizontal(bool on)
{
    m_flipHorizontal = on;
    emit flipHorizontalChanged();
    m_defaults.set(kCameraFlipHorizontalKey, on);
    applyFlipsLater();
}

void CameraManager::setFlipVertical(bool on)
{
    m_flipVertical = on;
    emit flipVerticalChanged();
    m_defaults.set(kCameraFlipVerticalKey, on);
    applyFlipsLater();
}

void CameraManager::applyFlipsLater()
{
    // Sent to the session queue because configureSession replaces videoOutput there; the output is
    // looked up when the work runs, so it is the current one. The flags are copied now, and as the
    // queue is serial the last change made is the last applied.
    m_sessionQueue->async([side = std::weak_ptr<SessionSide>(m_sessionSide), h = m_flipHorizontal, v = m_flipVertical] {
        if (const auto strong = side.lock())
            applyFlips(*strong->videoOutput, h, v);
    });
}

std::optional<QString> CameraManager::expectedCameraName() const
{
    return m_defaults.stringValue(RecordingSettingsKeys::cameraExpectedName);
}

std::optional<QString> CameraManager::expectedCameraUID() const
{
    return m_defaults.stringValue(RecordingSettingsKeys::cameraExpectedUID);
}

CaptureDeviceRef CameraManager::audioCaptureDevice(const QString& uid) const
{
    if (m_audioCaptureDevice)
        return m_audioCaptureDevice(uid);
    return m_audioDevices->captureDevice(uid);
}

void CameraManager::setAudioInputDevices(const QList<AudioDeviceInfo>& devices)
{
    // The list is replaced before the check is queued, so closeUnlistedDevices compares the open
    // devices with the new list.
    m_audioDevices->setDevices(devices);
    runSessionWork(QStringLiteral("aux audio device check"), [side = std::weak_ptr<SessionSide>(m_sessionSide)] {
        if (const auto strong = side.lock())
            strong->audio->closeUnlistedDevices();
    });
}

void CameraManager::configureAuxAudioCapture(const QStringList& deviceUIDs)
{
    // A set, so a device named twice in the list is requested once.
    const std::set<QString> requested(deviceUIDs.begin(), deviceUIDs.end());
    runSessionWork(QStringLiteral("aux audio configure"), [side = std::weak_ptr<SessionSide>(m_sessionSide), requested] {
        if (const auto strong = side.lock())
            strong->audio->configureAuxAudio(requested);
    });
}

void CameraManager::restartAuxAudio(const QString& uid)
{
    runSessionWork(QStringLiteral("aux audio restart"), [side = std::weak_ptr<SessionSide>(m_sessionSide), uid] {
        if (const auto strong = side.lock())
            strong->audio->restartAuxAudio(uid);
    });
}

void CameraManager::reopenSilentAudioCaptures()
{
    runSessionWork(QStringLiteral("audio silence check"), [side = std::weak_ptr<SessionSide>(m_sessionSide)] {
        if (const auto strong = side.lock())
            strong->audio->reopenSilentCaptures();
    });
}

CameraAudioCapture::Status CameraManager::audioCaptureStatus() const
{
    // The side is moved away during destruction; a call that comes after that gets an empty
    // status.
    return m_sessionSide ? m_sessionSide->audio->status() : CameraAudioCapture::Status{};
}

// ---- consumers ----

void CameraManager::setOnVideoFrame(CameraFrameDelivery::VideoFrameHandler handler) { m_delivery->setOnVideoFrame(std::move(handler)); }
void CameraManager::setOnVideoFrameAux(CameraFrameDelivery::VideoFrameHandler handler) { m_delivery->setOnVideoFrameAux(std::move(handler)); }
void CameraManager::setOnVideoFramePiP(CameraFrameDelivery::VideoFrameHandler handler) { m_delivery->setOnVideoFramePiP(std::move(handler)); }
void CameraManager::setOnAudioBuffer(CameraFrameDelivery::AudioBufferHandler handler) { m_delivery->setOnAudioBuffer(std::move(handler)); }
void CameraManager::setOnAudioBufferTap(CameraFrameDelivery::AudioTapHandler handler) { m_delivery->setOnAudioBufferTap(std::move(handler)); }
void CameraManager::setOnAllChannelBuffers(CameraFrameDelivery::AllChannelsHandler handler) { m_delivery->setOnAllChannelBuffers(std::move(handler)); }
void CameraManager::addPreviewTap(const void* owner, CameraFrameDelivery::VideoFrameHandler handler) { m_delivery->addPreviewTap(owner, std::move(handler)); }
void CameraManager::removePreviewTap(const void* owner) { m_delivery->removePreviewTap(owner); }

// ---- published setters ----

void CameraManager::setIsRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

void CameraManager::setCurrentCameraFPS(std::optional<double> fps)
{
    // Emits on every call, unlike the setters for the running state and the source size, so
    // callers that repeat a value compare first.
    m_currentCameraFPS = fps;
    emit currentCameraFPSChanged();
}

void CameraManager::setActiveSourceSize(QSizeF size)
{
    if (m_activeSourceSize == size)
        return;
    m_activeSourceSize = size;
    emit activeSourceSizeChanged();
}

void CameraManager::setDeviceNotResponding(std::optional<QString> label)
{
    m_deviceNotResponding = std::move(label);
    emit deviceNotRespondingChanged();
}

void CameraManager::clearDeviceNotResponding()
{
    if (!m_deviceNotResponding)
        return;
    setDeviceNotResponding(std::nullopt);
}

// ---- session work ----

void CameraManager::runSessionWork(const QString& label, std::function<void()> work)
{
    // The one way session work is queued with a stall check. The token is registered before the
    // work is queued, so time spent waiting behind a stuck call counts too. The token is then
    // completed on the session queue itself, which keeps the watch correct while the main thread
    // is busy, whereas m_pendingSessionTokens is touched only on the main thread.
    const QUuid token = QUuid::createUuid();
    m_stallWatch.registerCall(token, label, m_hostClock.nowSeconds());
    m_pendingSessionTokens.insert(token);
    m_sessionQueue->async([work = std::move(work), token, watch = &m_stallWatch, self = QPointer<CameraManager>(this),
                           leftBehind = m_sessionLeftBehind] {
        // Work queued behind a stuck call must not reach a session that was left behind. Its token
        // is still completed, so nothing goes on waiting for a call that will not be made.
        if (leftBehind->load()) {
            watch->complete(token);
            return;
        }
        work();
        watch->complete(token);
        // Its manager went while it ran: nothing of it is left to tell.
        if (leftBehind->load())
            return;
        runOnMain([self, token] {
            if (!self)
                return;
            self->m_pendingSessionTokens.erase(token);
            // The notice goes away only when no call is pending. If a rebuild and the stop queued
            // behind it are both late, the end of the rebuild alone leaves the notice up until the
            // stop has ended too.
            if (self->m_deviceNotResponding && self->m_pendingSessionTokens.empty()) {
                self->setDeviceNotResponding(std::nullopt);
                self->log(QStringLiteral("INFO"), kCameraCaptureCategory, QStringLiteral("Capture device answered again."));
            }
        });
    });
    // Each check looks only at its own token: several stuck operations publish
    // their labels in turn.
    m_mainScheduler.schedule(kCameraStallCheckDelay, [self = QPointer<CameraManager>(this), token, label] {
        // A call that ended in time is no longer on the watch, so for ordinary work this check
        // passes without effect.
        if (!self || !self->m_stallWatch.isPending(token))
            return;
        self->setDeviceNotResponding(label);
        self->log(QStringLiteral("ERROR"), kCameraCaptureCategory,
                  QStringLiteral("%1 has been waiting on a device for %2 s. The audio device is not responding; the rest of the app stays usable.")
                      .arg(label)
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(kCameraStallCheckDelay).count()),
                  true);
    });
}

bool CameraManager::isRebuildPending() const
{
    return m_rebuildDebouncer->isPending();
}

void CameraManager::requestRebuild(const QString& reason, const CaptureDeviceRef& camera)
{
    // Requests add up until the debouncer fires: the last camera named wins, and a request without
    // one leaves an earlier choice in place. Choosing camera A and then changing the quality
    // within the delay gives one rebuild, with camera A and both reasons.
    if (camera)
        m_pendingRebuild.camera = camera;
    m_pendingRebuild.reasons << reason;
    m_hasConfigured = true;
    m_rebuildDebouncer->schedule(this, [this] { rebuildSession(); });
}

void CameraManager::rebuildSession()
{
    // Takes the collected request and leaves an empty one, so a request made from here on, for
    // instance by a slot of rebuildStarted, begins a new batch instead of changing this one.
    CaptureRebuildRequest<CaptureDeviceRef> request = std::exchange(m_pendingRebuild, {});
    const QString joined = request.reasons.join(QStringLiteral(", "));
    if (request.reasons.size() < 2)
        log(QStringLiteral("INFO"), kCameraCategory, QStringLiteral("Rebuilding capture session, reason: ") + joined);
    else
        log(QStringLiteral("INFO"), kCameraCategory,
            QStringLiteral("Rebuilding capture session once for %1 requests: %2").arg(request.reasons.size()).arg(joined));
    emit rebuildStarted(request.reasons);

    // The published figures are cleared before the work is queued, so values measured with the old
    // configuration do not stand beside the new one while the device opens.
    setCurrentCameraFPS(std::nullopt);
    m_delivery->resetStatistics();
    m_droppedFrameCount = 0;
    emit droppedFrameCountChanged();
    m_lastDropReason.reset();
    emit lastDropReasonChanged();

    ConfigureArguments arguments;
    // The camera asked for comes first, then the one already selected. With neither, the device
    // stays null and the session queue looks up the default camera, which may mean a slow device
    // call.
    arguments.camera = request.camera ? request.camera : m_selectedCamera;
    arguments.isDefaultCamera = !request.camera && !m_selectedCamera;
    arguments.quality = m_videoQuality;
    if (m_pgmAudio) {
        arguments.pgmAudioDevice = m_pgmAudio->device;
        arguments.pgmAudioUID = m_pgmAudio->uid;
    }
    arguments.flipHorizontal = m_flipHorizontal;
    arguments.flipVertical = m_flipVertical;
    runSessionWork(QStringLiteral("capture session rebuild (") + joined + QLatin1Char(')'),
                   [side = std::weak_ptr<SessionSide>(m_sessionSide), arguments] {
                       if (const auto strong = side.lock())
                           configureSession(strong, arguments);
                   });
    // The start is queued behind the rebuild on the same serial queue, so it finds the session
    // configured. Clearing the flag first makes one startSession lead to one start.
    if (m_startAfterRebuild) {
        m_startAfterRebuild = false;
        queueStart();
    }
}

// Runs on the session queue and rebuilds the session from nothing: all inputs and outputs are
// removed and added again between begin and commit. A session that was running is stopped before
// and started again after the commit; one that was stopped stays stopped. A missing or refused
// camera does not end the work, so the sound is still configured and the outcome still reported.
void CameraManager::configureSession(const std::shared_ptr<SessionSide>& side, const ConfigureArguments& arguments)
{
    CaptureSession& session = side->session;
    const LogHandler log = side->log;
    const CameraFormatChoice::LogHandler formatLog = [log](const QString& level, const QString& message, bool telemetry) {
        log(level, kCameraCategory, message, telemetry);
    };
    const bool wasRunning = session.isRunning();
    if (wasRunning)
        session.stopRunning();
    session.beginConfiguration();
    session.removeAllInputs();
    session.removeAllOutputs();

    CaptureDeviceRef device = arguments.camera;
    if (!device && side->defaultVideoDevice)
        device = side->defaultVideoDevice();
    CaptureDeviceRef acceptedVideo;
    std::optional<double> rate;
    std::optional<QSize> sourceSize;
    bool downgradeQuality = false;
    if (device && session.addInput(device)) {
        acceptedVideo = device;
        // The format is applied before the frame rate is chosen and set on the same device. For
        // 1080p the ceiling is 1920 by 1080, for 4K it is 3840 by 2160.
        const QSize ceiling = maximumSize(arguments.quality);
        sourceSize = CameraFormatChoice::applyBestFormat(*device, ceiling.width(), ceiling.height(), formatLog);
        // Reported only when 4K was asked for and the camera has no format above 1080p; the
        // published quality then goes back to 1080p.
        downgradeQuality = arguments.quality == VideoQuality::uhd4K && !CameraFormatChoice::hasFormatAbove1080p(*device);
        rate = CameraFormatChoice::chooseFrameRate(*device, formatLog);
        if (rate)
            CameraFormatChoice::setFrameRate(*device, *rate, formatLog);
    }

    // A new output for each configuration, because its callbacks carry the clock offset read from
    // this configuration. The callbacks hold the delivery weakly and use the session's address
    // only as an identity, without reading through it.
    auto videoOutput = std::make_shared<CaptureVideoDataOutput>();
    const std::optional<std::chrono::nanoseconds> clockOffset = session.hostClockOffset();
    const void* sessionIdentity = &session;
    const std::weak_ptr<CameraFrameDelivery> delivery = side->delivery;
    videoOutput->setSampleBufferDelegate(
        [delivery, sessionIdentity, clockOffset](const VideoSample& sample) {
            if (const auto strong = delivery.lock())
                strong->deliverVideo(sample, sessionIdentity, clockOffset);
        },
        [delivery](const QString& reason) {
            if (const auto strong = delivery.lock())
                strong->dropVideo(reason);
        },
        side->videoQueue);
    // A drop is placed where it happened, not where its report got through
    // a delivery queue held up by the pictures before it.
    videoOutput->setTimedDropHandler([delivery](const QString& reason, std::chrono::steady_clock::time_point at) {
        if (const auto strong = delivery.lock())
            strong->dropVideo(reason, at);
    });
    videoOutput->setAlwaysDiscardsLateVideoFrames(true);
    if (session.canAddOutput(videoOutput))
        session.addOutput(videoOutput);
    // Stored before the flips are applied; flips changed later reach this output through the side.
    side->videoOutput = videoOutput;
    applyFlips(*videoOutput, arguments.flipHorizontal, arguments.flipVertical);

    // Programme audio, then the auxiliary inputs, inside the same configuration.
    const CameraAudioCapture::ProgrammeInput programme =
        side->audio->configureProgrammeInput(session, arguments.pgmAudioDevice, arguments.pgmAudioUID, sessionIdentity, clockOffset);
    const CaptureDeviceRef acceptedAudio = programme.accepted;
    side->audioOutput = programme.output;

    if (side->onConfigured)
        side->onConfigured(acceptedVideo, acceptedAudio, arguments.isDefaultCamera, rate, sourceSize, downgradeQuality);

    session.commitConfiguration();
    if (wasRunning)
        startWithSound(*side, QStringLiteral("Capture session restart after rebuild: "));
}

void CameraManager::startWithSound(SessionSide& side, const QString& what)
{
    // The audio capture is told before and after the start, and the second call is made whether or
    // not the start succeeded, so the two calls stay paired. A failed start is logged with the
    // text the caller gave, which tells a start from a restart.
    side.audio->programmeSessionStarting(side.session);
    if (Expected<void> started = side.session.startRunning(); !started)
        side.log(QStringLiteral("WARN"), kCameraCategory, what + started.error().message, true);
    side.audio->programmeSessionStarted();
}

void CameraManager::queueStart()
{
    runSessionWork(QStringLiteral("capture session start"),
                   [side = std::weak_ptr<SessionSide>(m_sessionSide), self = QPointer<CameraManager>(this)] {
                       const auto strong = side.lock();
                       // A session already running is left alone, so two starts in a row open the
                       // device once. The check belongs here and not on the main thread, where
                       // earlier queued work would not yet show.
                       if (!strong || strong->session.isRunning())
                           return;
                       startWithSound(*strong, QStringLiteral("Capture session start: "));
                       runOnMain([self] {
                           if (self)
                               self->setIsRunning(true);
                       });
                   });
}

void CameraManager::startSession()
{
    // A capture that starts while a preview holds the session takes it over first, so closing the
    // preview later does not stop the capture.
    handOverPreviewSession(QStringLiteral("the capture"));
    // The first start has no configuration to run, so it asks for one. That request makes the
    // debouncer pending, and the branch below leaves the start to rebuildSession; starting at once
    // would run the session with its old or empty configuration.
    if (!m_hasConfigured)
        requestRebuild(QStringLiteral("unspecified"));
    if (m_rebuildDebouncer->isPending()) {
        m_startAfterRebuild = true;
        return;
    }
    queueStart();
}

void CameraManager::stopSession()
{
    if (m_previewSession) {
        // Stopped from outside: the preview has no picture any more.
        m_previewSession = false;
        emit previewSessionChanged();
    }
    // Withdraws a start that still waits for a rebuild. The rebuild itself goes on, and it
    // restarts only a session that was running when it began.
    m_startAfterRebuild = false;
    runSessionWork(QStringLiteral("capture session stop"),
                   [side = std::weak_ptr<SessionSide>(m_sessionSide), self = QPointer<CameraManager>(this)] {
                       const auto strong = side.lock();
                       if (!strong || !strong->session.isRunning())
                           return;
                       strong->session.stopRunning();
                       runOnMain([self] {
                           if (!self)
                               return;
                           self->setIsRunning(false);
                           self->setCurrentCameraFPS(std::nullopt);
                       });
                   });
}

// ---- preview session ----

CameraManager::PreviewGrant CameraManager::beginPreviewSession(const void* owner)
{
    // Each refusal stores its text and emits before it returns, so the view can show the reason.
    // The owner is not recorded, so a refused preview has nothing to end.
    const auto refuse = [this](const QString& why) {
        m_previewRefusal = why;
        emit previewSessionChanged();
        return PreviewGrant::refused;
    };
    if (!m_selectedCamera)
        return refuse(QStringLiteral("Choose a camera to see its picture here."));
    if (m_restartingForTake)
        return refuse(QStringLiteral("The camera is starting for the take; its picture shows here once it runs."));
    m_previewRefusal.clear();
    m_previewOwners.insert(owner);
    // The session is already open for another preview, so this owner just joins it; the session
    // closes when the last owner has gone.
    if (m_previewSession) {
        emit previewSessionChanged();
        return PreviewGrant::openedForPreview;
    }
    // The capture owns the session, or will once its rebuild is done. The preview watches it, and
    // as m_previewSession stays false the end of the preview does not stop the capture.
    if (m_isRunning || m_startAfterRebuild) {
        emit previewSessionChanged();
        return PreviewGrant::sharesCapture;
    }
    log(QStringLiteral("INFO"), kCameraCategory,
        QStringLiteral("Preview session opens ") + m_selectedCamera->localizedName());
    // The flag has to be set after startSession, which hands an open preview session over to the
    // capture. Set before, it would be cleared at once and the session would keep running after
    // its preview closed.
    startSession();
    m_previewSession = true;
    emit previewSessionChanged();
    return PreviewGrant::openedForPreview;
}

void CameraManager::endPreviewSession(const void* owner)
{
    // An owner that was never recorded, or has already ended, changes nothing, so ending twice is
    // harmless. With owners A and B, the end of A returns here and the end of B goes on to close
    // the session.
    if (m_previewOwners.erase(owner) == 0 || !m_previewOwners.empty())
        return;
    if (m_previewSession) {
        log(QStringLiteral("INFO"), kCameraCategory, QStringLiteral("Preview session closes"));
        stopSession();
    }
    emit previewSessionChanged();
}

void CameraManager::handOverPreviewSession(const QString& whom)
{
    if (!m_previewSession)
        return;
    // Only the claim is given up; the session runs on without a break. Owners stay recorded, and
    // their end finds the flag false and leaves the session running.
    m_previewSession = false;
    log(QStringLiteral("INFO"), kCameraCategory, QStringLiteral("Preview session handed over to ") + whom);
    emit previewSessionChanged();
}

// ---- before and during a take ----

double CameraManager::lastVideoFrameWallTime() const
{
    return m_delivery->lastVideoFrameWallTime();
}

bool CameraManager::isVideoFresh() const
{
    // Both values are seconds on the host clock. A frame that came at 499.2 is fresh at 500.0,
    // being 0.8 s old, and stale at 500.3. The 0 that means no frame has come yet reads as stale
    // once the clock is past 1 s.
    return m_isRunning && m_hostClock.nowSeconds() - lastVideoFrameWallTime() <= 1.0;
}

void CameraManager::queueRestartForTake(const std::shared_ptr<CameraResumePoint>& point)
{
    // The take takes the camera as the preview holds it.
    handOverPreviewSession(QStringLiteral("the take"));
    // One restart under way at a time: a second ask waits on the same one.
    if (m_restartForTake) {
        m_restartForTake->push_back(point);
        return;
    }
    m_restartingForTake = true;
    // Shared between the manager and the queued work, and touched only on the main thread, so a
    // caller that joins later is added to the same list the restart will answer.
    auto waiters = std::make_shared<std::vector<std::shared_ptr<CameraResumePoint>>>();
    waiters->push_back(point);
    m_restartForTake = waiters;
    runSessionWork(QStringLiteral("capture session restart"),
                   [side = std::weak_ptr<SessionSide>(m_sessionSide), self = QPointer<CameraManager>(this), waiters] {
                       if (const auto strong = side.lock()) {
                           if (strong->session.isRunning())
                               strong->session.stopRunning();
                           startWithSound(*strong, QStringLiteral("Capture session restart: "));
                       }
                       // Resumed also when the manager is gone, so its callers go on.
                       runOnMain([self, waiters] {
                           if (self) {
                               self->m_restartingForTake = false;
                               // The list is detached before anyone is resumed. A resumed
                               // coroutine runs inside this loop and may ask for another restart;
                               // it then gets a new one instead of joining a list that has already
                               // been answered.
                               if (self->m_restartForTake == waiters)
                                   self->m_restartForTake.reset();
                               self->setIsRunning(true);
                           }
                           for (const std::shared_ptr<CameraResumePoint>& point : std::exchange(*waiters, {})) {
                               // Set before resume(), since the waiter runs on inside that call
                               // and reads the flag first thing to tell a finished restart from
                               // its own time bound.
                               point->restarted = true;
                               point->resume();
                           }
                       });
                   });
}

QCoro::Task<void> CameraManager::restartSessionForRecording()
{
    // Has no time bound of its own: the caller goes on when the restart answers. ensureFreshVideo
    // queues the restart itself because it needs a bound.
    auto point = std::make_shared<CameraResumePoint>();
    queueRestartForTake(point);
    CameraResumeAwaiter resumed(point);
    co_await resumed;
}

std::optional<QString> CameraManager::oldestSessionCallLabel() const
{
    const std::optional<CaptureStallWatch::Entry> oldest = oldestPending(m_stallWatch, m_pendingSessionTokens);
    if (!oldest)
        return std::nullopt;
    return oldest->label;
}

QCoro::Task<bool> CameraManager::ensureFreshVideo(double timeout)
{
    // The manager can be destroyed while this coroutine is suspended, so the pointer is tested
    // after each co_await before any member is used.
    const QPointer<CameraManager> self(this);
    if (isVideoFresh())
        co_return true;
    Scheduler& scheduler = m_mainScheduler;
    const Clock& clock = m_hostClock;
    // The bound runs from the check's start: a restart that waits behind
    // other session work (a device's open, a sound server's listing) spends
    // it too, and Record is answered once it is spent.
    const double start = clock.nowSeconds();
    log(QStringLiteral("WARN"), kCameraCategory,
        QStringLiteral("Video capture looked stale before recording; restarting session and waiting for a fresh frame."), true);
    const auto point = std::make_shared<CameraResumePoint>();
    queueRestartForTake(point);
    // The bound and the restart resume the same point, and the first one wins. A restart that
    // answers later still sets its flag, but it finds no waiter and resumes nothing.
    const DelayedWork bound = scheduler.schedule(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout)), [point] { point->resume(); });
    CameraResumeAwaiter resumed(point);
    co_await resumed;
    (void)bound.cancel();
    if (!self)
        co_return false;
    if (!point->restarted) {
        const std::optional<QString> waitingOn = oldestSessionCallLabel();
        log(QStringLiteral("ERROR"), kCameraCategory,
            QStringLiteral("Camera preflight failed: the capture session did not restart within %1 seconds (its queue "
                           "is waiting on %2); the restart goes on and the camera's picture shows once it runs.")
                .arg(QString::number(timeout, 'f', 1), waitingOn.value_or(QStringLiteral("a call under way"))),
            true);
        co_return false;
    }
    // Polls for what is left of the same bound. With a timeout of 5 s and a restart that took 3 s,
    // about 2 s remain, or some 20 looks at 100 ms each. A restart that used up the whole bound
    // gets no look.
    while (clock.nowSeconds() < start + timeout) {
        if (isVideoFresh())
            co_return true;
        CameraSchedulerSleep poll(scheduler, kCameraFreshPoll);
        co_await poll;
        if (!self)
            co_return false;
    }
    log(QStringLiteral("ERROR"), kCameraCategory,
        QStringLiteral("Camera preflight failed: no fresh video frames arrived within %1 seconds.").arg(QString::number(timeout, 'f', 1)),
        true);
    co_return false;
}

namespace {

// A free function with its arguments by value, so that both are copied into the coroutine's frame.
// A lambda that was itself the coroutine would keep its captures in the lambda object, which can
// be gone by the time the restart answers.
QCoro::Task<void> cameraRecoverTask(QPointer<CameraManager> self, std::function<void()> finished)
{
    if (!self)
        co_return;
    co_await self->restartSessionForRecording();
    if (self)
        finished();
}

}  // namespace

void CameraManager::sayPendingDrops()
{
    if (!m_videoQueue)
        return;
    // Queued on the video queue, so pictures and drops already waiting there are counted before
    // the last run is said.
    m_videoQueue->async([delivery = std::weak_ptr<CameraFrameDelivery>(m_delivery)] {
        if (const auto strong = delivery.lock())
            strong->sayPendingDrops();
    });
}

void CameraManager::recoverStalledFeed()
{
    // One recovery at a time: a stall reported again while the restart is under way is ignored, as
    // another restart would only interrupt the feed once more. The flag falls when the restart has
    // answered, not when a fresh frame has arrived.
    if (m_isRecoveringSession)
        return;
    m_isRecoveringSession = true;
    log(QStringLiteral("WARN"), kCameraCategory,
        QStringLiteral("Video feed stalled during recording, restarting the capture session to recover."), true);
    const QPointer<CameraManager> self(this);
    spawnOnMain(std::function<QCoro::Task<void>()>([self] {
        return cameraRecoverTask(self, [self] {
            if (self)
                self->m_isRecoveringSession = false;
        });
    }));
}

}  // namespace corvallet
