/*
 * Discovers NDI sources, receives a programme and a picture-in-picture stream, and delivers their
 * frames to callbacks and to main-thread properties. The constructor loads the runtime on the
 * control queue; success starts the finder, whose polls publish sources and may trigger an
 * automatic reconnect. Connecting happens on the control queue and starts a session, whose thread
 * captures, converts and hands out frames. These contexts share one Core, and results reach the
 * manager through toMain(). The control queue's order matters: loading precedes connects, and
 * teardown comes last.
 */
#include "video/NDIManager.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "platform/media/VideoFramePool.h"
#include "platform/ndi/NDIRuntime.h"
#include "recording/Deinterlacer.h"
#include "video/NDIFrameConverter.h"
#include "video/NDIReconnectState.h"
#include "video/NDIReceiveSession.h"
#include "video/VideoSettingsKeys.h"

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace corvallet {

namespace {

// Stands for "no moment stored". Zero could be a real clock reading, so it can't serve as the
// marker.
constexpr std::int64_t kNDINoTime = std::numeric_limits<std::int64_t>::min();
// While a receiver is younger than this, a repeated request for its source leaves it alone and
// publishSources() starts no automatic reconnect.
constexpr std::chrono::nanoseconds kNDIReceiverSettleTime = std::chrono::seconds(6);
constexpr std::chrono::nanoseconds kNDIFrameTimeout = std::chrono::seconds(3);
// About 66.7 ms. The test against it is strict, so a 25 fps stream with frames 40 ms apart updates
// on every second frame, 12.5 times a second.
constexpr std::chrono::nanoseconds kNDIUIVideoInterval = std::chrono::nanoseconds(1'000'000'000 / 15);
// Also bounds how long a quiet capture loop takes to notice that it should end.
constexpr std::uint32_t kNDICaptureTimeoutMs = 100;
constexpr auto kNDIReceiveExitWait = std::chrono::milliseconds(500);

}  // namespace

// State shared by the main thread, both queues and the receive threads. Queued work holds it by
// shared_ptr, so it can outlive the manager; each group of fields below has its own lock or its
// own thread, and new fields must follow one of these rules.
struct NDIManager::Core {
    std::shared_ptr<const NDIRuntime> runtime;
    // The clock and the deinterlacer are not owned. Both must outlive this Core, which queued
    // teardown can keep alive after the manager is gone.
    const Clock* clock = nullptr;
    Deinterlacer* deinterlacer = nullptr;
    LogFn log;

    // The main-thread hand-off: cleared first thing by the manager's destructor.
    std::mutex ownerLock;
    NDIManager* owner = nullptr;
    // Set with it: capture loops end at their next step instead of handing
    // frames on while the process winds down.
    std::atomic<bool> closing{false};

    // Written by the receive thread and the control queue, read by the main
    // thread without waiting for either.
    std::atomic<std::int64_t> lastFrameAt{kNDINoTime};
    std::atomic<std::int64_t> receiverCreatedAt{kNDINoTime};

    // Whether the moment stored in `at` (if any) lies less than `span` before `now`.
    static bool isRecent(const std::atomic<std::int64_t>& at, std::chrono::nanoseconds now, std::chrono::nanoseconds span)
    {
        const std::int64_t value = at.load();
        // The marker has to be tested before the subtraction, which would overflow with the
        // smallest 64-bit value.
        return value != kNDINoTime && now - std::chrono::nanoseconds(value) < span;
    }

    // The receive thread's and the control queue's shared bookkeeping.
    std::mutex stateLock;
    NDIReconnectState reconnect;
    QString connectedSourceName;

    // Guards the three callback holders below. Frame delivery copies them under this lock and
    // calls them after releasing it.
    std::mutex callbackLock;
    FrameCallback onVideoFrame;
    FrameCallback onPiPFrame;
    std::map<const void*, FrameCallback> previewTaps;

    // Finder queue only (after creation).
    void* finder = nullptr;

    // Control queue only.
    std::shared_ptr<NDIReceiveSession> session;
    std::shared_ptr<NDIReceiveSession> pipSession;
    std::optional<QString> pipSourceName;
    // Kept here so that a receiver created later can be told the current tally.
    bool tallyRecording = false;
    // Receivers whose thread was still inside the runtime when torn down.
    std::shared_ptr<std::atomic<int>> strandedReceivers = std::make_shared<std::atomic<int>>(0);

    std::chrono::nanoseconds now() const { return clock->now(); }

    void info(const QString& message) const { log(QStringLiteral("INFO"), message, false); }
    void error(const QString& message) const { log(QStringLiteral("ERROR"), message, true); }

    template <typename Fn>
    void toMain(Fn fn)
    {
        // The lock is held from the null check through the posting, so the destructor, which takes
        // it to clear owner, can't slip in between the two.
        std::lock_guard guard(ownerLock);
        if (!owner)
            return;
        NDIManager* target = owner;
        runOnMain(target, [target, fn = std::move(fn)]() mutable { fn(*target); });
    }

    bool loadRuntime(const QStringList& candidates);
    void pollSources();
    void connectOnQueue(const QString& name, bool automatic, const std::weak_ptr<Core>& self);
    void teardownProgramme();
    void connectPiPOnQueue(const QString& name, const std::weak_ptr<Core>& self);
    void teardownPiP();
    void sendTally();
    ndi::ReceiverHandle createReceiver(const QString& name, ndi::RecvBandwidth bandwidth);
    std::shared_ptr<NDIReceiveSession> startSession(ndi::ReceiverHandle receiver, const QString& name, bool pip,
                                                    const std::weak_ptr<Core>& self);
    void stopSession(std::shared_ptr<NDIReceiveSession> session);
    NDIReceiveSession::StepResult captureProgramme(NDIReceiveSession& session);
    NDIReceiveSession::StepResult capturePiP(NDIReceiveSession& session);
    void handleProgrammeVideo(NDIReceiveSession& session, const ndi::NDIlib_video_frame_v2_t& video, std::chrono::nanoseconds now);
};

// ---- finder -----------------------------------------------------------------

void NDIManager::Core::pollSources()
{
    // Until the finder has been created, and after its creation has failed, a poll has nothing to
    // ask.
    if (!finder || !runtime->findGetCurrentSources)
        return;
    // May block this queue for up to a second, which is why polling does not share the control
    // queue.
    if (runtime->findWaitForSources)
        runtime->findWaitForSources(finder, 1000);
    std::uint32_t count = 0;
    const ndi::NDIlib_source_t* list = runtime->findGetCurrentSources(finder, &count);
    if (!list || count == 0) {
        // An empty result goes straight to setSources(), without the log line and the reconnect
        // check in publishSources().
        toMain([](NDIManager& manager) { manager.setSources({}); });
        return;
    }
    // Names are copied into QStrings here, so the lambda posted to the main thread doesn't touch
    // the runtime's list.
    QStringList names;
    for (std::uint32_t i = 0; i < count; ++i)
        if (list[i].p_ndi_name)
            names << QString::fromUtf8(list[i].p_ndi_name);
    toMain([names](NDIManager& manager) { manager.publishSources(names); });
}

// ---- receivers (control queue) -------------------------------------------------

std::shared_ptr<NDIReceiveSession> NDIManager::Core::startSession(ndi::ReceiverHandle receiver, const QString& name,
                                                              bool pip, const std::weak_ptr<Core>& self)
{
    NDIReceiveSession::Options options;
    options.runtime = runtime;
    options.receiver = receiver;
    options.sourceName = name;
    options.threadLabel = pip ? QStringLiteral("corvallet.ndi.pip") : QStringLiteral("corvallet.ndi.receive");
    options.logLifecycle = !pip;
    options.log = [log = log](const QString& level, const QString& message) { log(level, message, false); };
    options.strandedReceivers = strandedReceivers;
    // The thread holds the manager's state weakly: once it is gone, the loop ends.
    return NDIReceiveSession::start(std::move(options), [self, pip](NDIReceiveSession& session) {
        // The strong reference lasts for one step: Core can't disappear in the middle of a
        // capture, yet the loop doesn't keep it alive between steps.
        const std::shared_ptr<Core> core = self.lock();
        if (!core || core->closing.load())
            return NDIReceiveSession::StepResult::finish;
        return pip ? core->capturePiP(session) : core->captureProgramme(session);
    });
}

void NDIManager::Core::stopSession(std::shared_ptr<NDIReceiveSession> stopping)
{
    if (stopping)
        stopping->stop(kNDIReceiveExitWait);
}

void NDIManager::Core::teardownProgramme()
{
    lastFrameAt.store(kNDINoTime);
    receiverCreatedAt.store(kNDINoTime);
    {
        std::lock_guard guard(stateLock);
        connectedSourceName.clear();
    }
    stopSession(std::move(session));
    session.reset();
    // connectOnQueue() posts startWatchdog() after this. In the opposite order a new connection
    // would lose its watchdog at once.
    toMain([](NDIManager& manager) {
        manager.stopWatchdog();
        manager.setConnected(false);
    });
}

void NDIManager::Core::connectOnQueue(const QString& name, bool automatic, const std::weak_ptr<Core>& self)
{
    const std::chrono::nanoseconds start = now();
    {
        std::lock_guard guard(stateLock);
        // The reconnect state can refuse an automatic attempt. A manual request isn't subject to
        // that refusal and is reported to the state instead.
        if (automatic) {
            if (!reconnect.automaticAllowed(start))
                return;
        } else {
            reconnect.manualRequest();
        }
        // Applies to manual requests too. With a receiver created at 10 s, a repeat for the same
        // source at 15 s changes nothing; at 16 s it tears the receiver down and builds a new one.
        if (session && connectedSourceName == name && isRecent(receiverCreatedAt, start, kNDIReceiverSettleTime))
            return;
    }
    if (automatic)
        info(QStringLiteral("Auto-reconnecting to ") + name);
    teardownProgramme();
    if (!runtime->recvCreateV3)
        return;

    ndi::ReceiverHandle receiver = createReceiver(name, ndi::recvBandwidthHighest);
    if (!receiver) {
        error(QStringLiteral("NDIlib_recv_create_v3 returned NULL for ") + name);
        return;
    }
    // The selection is stored only once a receiver exists, so a failed creation leaves the earlier
    // choice in place.
    toMain([name](NDIManager& manager) {
        manager.setSelectedSourceName(name);
        manager.startWatchdog();
    });
    // The clock is read again because the teardown above may have waited for the old thread; the
    // settle time should count from the creation, not from the request.
    const std::chrono::nanoseconds createdAt = now();
    receiverCreatedAt.store(createdAt.count());
    {
        std::lock_guard guard(stateLock);
        connectedSourceName = name;
        if (automatic)
            reconnect.automaticReceiverCreated(createdAt);
    }
    info(QStringLiteral("Receiver created for %1, waiting for frames").arg(name));
    session = startSession(receiver, name, false, self);
    // Must follow the assignment to session, since sendTally() does nothing without one. It gives
    // the new receiver the state set earlier through setTally().
    sendTally();
}

ndi::ReceiverHandle NDIManager::Core::createReceiver(const QString& name, ndi::RecvBandwidth bandwidth)
{
    // The settings hold only a pointer to these bytes, so the array needs a name that lives until
    // the create call has returned. A temporary would leave the pointer dangling.
    const QByteArray utf8 = name.toUtf8();
    ndi::NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to.p_ndi_name = utf8.constData();
    settings.color_format = ndi::recvColorFormatBGRXBGRA;
    settings.bandwidth = bandwidth;
    settings.allow_video_fields = false;
    return runtime->recvCreateV3(&settings);
}

void NDIManager::Core::sendTally()
{
    // With no receiver this is a silent no-op; the wanted state stays in tallyRecording for the
    // next connect.
    if (!session || !session->receiver() || !runtime->recvSetTally)
        return;
    // Exactly one flag is set: on programme while recording, on preview otherwise.
    const ndi::NDIlib_tally_t tally{tallyRecording, !tallyRecording};
    runtime->recvSetTally(session->receiver(), &tally);
}

void NDIManager::Core::teardownPiP()
{
    stopSession(std::move(pipSession));
    pipSession.reset();
    pipSourceName.reset();
}

void NDIManager::Core::connectPiPOnQueue(const QString& name, const std::weak_ptr<Core>& self)
{
    // A repeated request for the running source keeps its session. There is no settle time and no
    // reconnect state for this stream.
    if (pipSourceName == name && pipSession)
        return;
    teardownPiP();
    if (!runtime->recvCreateV3)
        return;
    ndi::ReceiverHandle receiver = createReceiver(name, ndi::recvBandwidthLowest);
    if (!receiver) {
        error(QStringLiteral("PiP recv_create returned NULL for ") + name);
        return;
    }
    // Set only after the receiver exists. After a failure the name stays empty from teardownPiP(),
    // so the same request can be tried again.
    pipSourceName = name;
    info(QStringLiteral("PiP connected to ") + name);
    pipSession = startSession(receiver, name, true, self);
}

// ---- capture (receive threads) --------------------------------------------------

NDIReceiveSession::StepResult NDIManager::Core::captureProgramme(NDIReceiveSession& s)
{
    // The free function is required as well as the capture function, because captured frames could
    // otherwise not be given back to the runtime.
    if (!runtime->recvCaptureV3 || !runtime->recvFreeVideoV2) {
        // Nothing to capture with: wait as long as a capture would, instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(kNDICaptureTimeoutMs));
        return NDIReceiveSession::StepResult::handled;
    }
    ndi::NDIlib_video_frame_v2_t video{};
    ndi::NDIlib_audio_frame_v3_t audio{};
    const std::int32_t type = runtime->recvCaptureV3(s.receiver(), &video, &audio, nullptr, kNDICaptureTimeoutMs);
    const std::chrono::nanoseconds at = now();
    std::optional<QString> line;
    {
        // connectedSourceName is changed on the control queue, so it is read under the same lock
        // as the reconnect state. The log line is written after the lock is released.
        std::lock_guard guard(stateLock);
        line = reconnect.recordCapture(type, at, connectedSourceName);
    }
    if (line)
        info(*line);
    // Audio isn't used here; the frame is taken only to be handed back.
    if (type == ndi::frameTypeAudio) {
        if (runtime->recvFreeAudioV3)
            runtime->recvFreeAudioV3(s.receiver(), &audio);
    } else if (type == ndi::frameTypeVideo) {
        // The frame is freed after the handler returns, which covers the handler's early return as
        // well. The pixels have been copied by then, so samples held by callbacks stay valid.
        handleProgrammeVideo(s, video, at);
        runtime->recvFreeVideoV2(s.receiver(), &video);
    }
    return NDIReceiveSession::StepResult::handled;
}

void NDIManager::Core::handleProgrammeVideo(NDIReceiveSession& s, const ndi::NDIlib_video_frame_v2_t& video, std::chrono::nanoseconds at)
{
    const NDITimecode::Reading reading = NDITimecode::reading(video.timecode, video.frame_rate_N, video.frame_rate_D);
    // The timecode and the arrival time are recorded before conversion, so a frame that can't be
    // converted still counts as video arriving.
    toMain([reading](NDIManager& manager) { emit manager.timecodeReadingArrived(reading); });
    lastFrameAt.store(at.count());
    {
        std::lock_guard guard(stateLock);
        // Spares the call for ordinary frames; it is made only when the state holds a reconnect
        // count or a logged notice.
        if (reconnect.noVideoReconnects() != 0 || reconnect.noVideoLogged())
            reconnect.videoArrived();
    }

    // The presentation time comes from the monotonic clock, not from the injected clock behind
    // `at`, which serves the timeouts and the UI interval.
    const MediaTime hostTime = MediaTime::fromSeconds(monotonicSeconds(), 90000);
    std::optional<VideoSample> sample = NDIFrameConverter::makeSample(video, s.pool, hostTime);
    if (!sample)
        return;
    // The frame callback, the preview taps and the UI share this one processed result, so
    // deinterlacing runs once per frame.
    const VideoSample frame = deinterlacer ? deinterlacer->processFrame(*sample) : *std::move(sample);

    // Copies are called outside the lock, so a callback may add or remove taps without
    // deadlocking, and a slow one doesn't block the setters.
    FrameCallback onFrame;
    std::vector<FrameCallback> taps;
    {
        std::lock_guard guard(callbackLock);
        onFrame = onVideoFrame;
        for (const auto& [owner, tap] : previewTaps)
            taps.push_back(tap);
    }
    if (onFrame)
        onFrame(frame);
    for (const FrameCallback& tap : taps)
        tap(frame);

    // The first frame of a session passes at once, as no earlier update is stored. Callbacks and
    // taps above get the full frame rate; only the main-thread copy is thinned out.
    if (!s.lastUIVideoUpdate || at - *s.lastUIVideoUpdate > kNDIUIVideoInterval) {
        s.lastUIVideoUpdate = at;
        const QSize size(video.xres, video.yres);
        toMain([frame, size](NDIManager& manager) { manager.publishFrame(frame, size); });
    }
}

NDIReceiveSession::StepResult NDIManager::Core::capturePiP(NDIReceiveSession& s)
{
    using Result = NDIReceiveSession::StepResult;
    if (!runtime->recvCaptureV3 || !runtime->recvFreeVideoV2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kNDICaptureTimeoutMs));
        return Result::idle;
    }
    ndi::NDIlib_video_frame_v2_t video{};
    ndi::NDIlib_audio_frame_v3_t audio{};
    const std::int32_t type = runtime->recvCaptureV3(s.receiver(), &video, &audio, nullptr, kNDICaptureTimeoutMs);
    if (type == ndi::frameTypeAudio) {
        if (runtime->recvFreeAudioV3)
            runtime->recvFreeAudioV3(s.receiver(), &audio);
        return Result::handled;
    }
    if (type != ndi::frameTypeVideo)
        return Result::idle;
    const MediaTime hostTime = MediaTime::fromSeconds(monotonicSeconds(), 90000);
    // The 1 overrides the frame's own field information. These frames skip the deinterlacer and go
    // to their callback alone, without a main-thread copy.
    if (std::optional<VideoSample> sample = NDIFrameConverter::makeSample(video, s.pool, hostTime, 1)) {
        FrameCallback onFrame;
        {
            std::lock_guard guard(callbackLock);
            onFrame = onPiPFrame;
        }
        if (onFrame)
            onFrame(*sample);
    }
    // Also reached when no sample could be made, so the runtime gets its frame back either way.
    runtime->recvFreeVideoV2(s.receiver(), &video);
    return Result::handled;
}

// ---- the manager (main thread) ------------------------------------------------------

NDIManager::NDIManager(Options options, QObject* parent)
    : QObject(parent), m_core(std::make_shared<Core>()), m_defaults(options.defaults),
      m_mainScheduler(options.mainScheduler ? options.mainScheduler : &mainThreadScheduler())
{
    m_core->owner = this;
    m_core->clock = options.clock ? options.clock : &SystemClock::shared();
    m_core->deinterlacer = options.deinterlacer ? options.deinterlacer : &Deinterlacer::shared();
    m_core->log = options.log ? std::move(options.log)
                              : LogFn([](const QString& level, const QString& message, bool telemetry) {
                                    const QString category = QStringLiteral("ndi");
                                    if (level == QLatin1String("ERROR"))
                                        applog::error(category, message, telemetry);
                                    else if (level == QLatin1String("WARN"))
                                        applog::warn(category, message, telemetry);
                                    else
                                        applog::info(category, message);
                                });
    // Two queues, so that a finder poll waiting for sources doesn't delay connects or tally
    // changes.
    m_queue = std::make_shared<SerialQueue>(QStringLiteral("corvallet.ndi.control"));
    m_finderQueue = std::make_shared<SerialQueue>(QStringLiteral("corvallet.ndi.finder"));

    if (m_defaults) {
        const std::optional<QString> stored = m_defaults->stringValue(QLatin1String(VideoSettingsKeys::selectedNDISourceName));
        m_selectedSourceName = stored;
        if (stored)
            m_defaults->set(QLatin1String(VideoSettingsKeys::selectedNDISourceName), *stored);
        else
            m_defaults->removeObject(QLatin1String(VideoSettingsKeys::selectedNDISourceName));
    }
    // dlopen walks several paths on disk: the control queue does it, and every
    // control operation queued after this one sees its outcome.
    const QStringList candidates = options.libraryCandidates ? *options.libraryCandidates : NDIRuntime::candidatePaths();
    m_queue->async([core = m_core, candidates] {
        const bool available = core->loadRuntime(candidates);
        core->toMain([available](NDIManager& manager) { manager.applyRuntime(available); });
    });
}

NDIManager::~NDIManager()
{
    {
        // From here on toMain() drops its work, and receive loops end at their next step. Both are
        // set under the lock so that no hand-off is under way while owner is cleared.
        std::lock_guard guard(m_core->ownerLock);
        m_core->owner = nullptr;
        m_core->closing.store(true);
    }
    m_frameWatchdog.reset();
    m_finderTimer.reset();

    // The runtime goes last, once the finder and every receiver are gone; a
    // receiver still stuck in a capture keeps it (the process is ending).
    struct RuntimeRelease {
        std::shared_ptr<Core> core;
        ~RuntimeRelease()
        {
            if (core->runtime && core->runtime->destroy && core->strandedReceivers->load() == 0)
                core->runtime->destroy();
        }
    };
    // Held by this function and by one task on each queue. Whichever lets go last runs the
    // destructor above, so the order in which the queues finish doesn't matter.
    auto release = std::make_shared<RuntimeRelease>();
    release->core = m_core;

    // Each queue finishes its last work and then lets go of itself on its own
    // thread, so this thread waits neither for a poll nor for a teardown.
    std::shared_ptr<SerialQueue> finderQueue = std::move(m_finderQueue);
    finderQueue->async([core = m_core, release, queue = finderQueue]() mutable {
        // The queue is serial, so a poll that was already running has finished with the finder
        // before it is destroyed here.
        if (core->finder && core->runtime && core->runtime->findDestroy)
            core->runtime->findDestroy(core->finder);
        core->finder = nullptr;
        release.reset();
        queue.reset();
    });
    std::shared_ptr<SerialQueue> queue = std::move(m_queue);
    queue->async([core = m_core, release, self = queue]() mutable {
        // The hand-off inside teardownProgramme() finds no owner by now and does nothing.
        if (core->runtime) {
            core->teardownPiP();
            core->teardownProgramme();
        }
        release.reset();
        self.reset();
    });
}

bool NDIManager::Core::loadRuntime(const QStringList& candidates)
{
    std::shared_ptr<const NDIRuntime> loaded = NDIRuntime::load(candidates);
    if (loaded) {
        info(QStringLiteral("Loaded NDI from ") + loaded->path());
        const QStringList missing = loaded->missingReportedFunctions();
        // Missing functions are logged but don't stop the load; callers test the individual
        // pointers before use. Only initialize is indispensable.
        if (!missing.isEmpty())
            error(QStringLiteral("NDI symbols MISSING: ") + missing.join(QStringLiteral(", ")));
        else
            info(QStringLiteral("All NDI symbols bound"));
    }
    if (!loaded || !loaded->initialize) {
        info(QStringLiteral("NDI SDK not found. NDI source unavailable"));
        return false;
    }
    if (!loaded->initialize()) {
        error(QStringLiteral("NDIlib_initialize() returned false"));
        return false;
    }
    // Assigned before the result is posted to the main thread. Finder work and receive threads
    // start only after this, which is why they read the pointer without a lock.
    runtime = std::move(loaded);
    return true;
}

void NDIManager::applyRuntime(bool available)
{
    m_hasCheckedRuntime = true;
    // The second condition keeps a repeated call from starting another finder.
    if (available && !m_isAvailable) {
        m_isAvailable = true;
        emit isAvailableChanged();
        startFinder();
    }
    // Sent after a failed load too, and after availability has been settled, so a listener reads
    // the final value.
    emit runtimeChecked();
}

void NDIManager::startFinder()
{
    // The finder is created on its queue ahead of the first poll, which the
    // timer puts a second later; a poll without a finder does nothing.
    m_finderQueue->async([core = m_core] {
        // Safe to dereference because startFinder() runs only after a successful load.
        const NDIRuntime& runtime = *core->runtime;
        core->finder = runtime.findCreateV2 ? runtime.findCreateV2(nullptr) : nullptr;
        if (!core->finder) {
            core->error(QStringLiteral("NDIlib_find_create_v2 returned NULL"));
            // Without a finder the polls would be pointless, so the timer is dropped, on the main
            // thread where it is otherwise set and cleared.
            core->toMain([](NDIManager& manager) { manager.m_finderTimer.reset(); });
        }
    });
    m_finderTimer = std::make_unique<Timer>(*m_finderQueue);
    m_finderTimer->scheduleRepeating(std::chrono::seconds(1), std::chrono::seconds(2),
                                     bindWeak(m_core, [](Core& core) { core.pollSources(); }));
}

void NDIManager::setSources(QList<NDISource> sources)
{
    if (sources == m_sources)
        return;
    m_sources = std::move(sources);
    emit sourcesChanged();
}

void NDIManager::publishSources(const QStringList& names)
{
    QStringList current;
    for (const NDISource& source : std::as_const(m_sources))
        current << source.name;
    // The comparison includes the order, so the same names in another order count as a change.
    if (current != names) {
        QList<NDISource> sources;
        for (const QString& name : names)
            sources.append(NDISource{name});
        setSources(std::move(sources));
        m_core->info(QStringLiteral("Sources: ") + names.join(QStringLiteral(", ")));
    }

    const std::chrono::nanoseconds now = m_core->now();
    const bool videoArriving = Core::isRecent(m_core->lastFrameAt, now, kNDIFrameTimeout);
    const bool settling = Core::isRecent(m_core->receiverCreatedAt, now, kNDIReceiverSettleTime);
    // Checked on each poll that found sources, not only when the list changed. If the selected
    // source is listed, no frame came for three seconds, the watchdog has reported the loss and
    // the receiver is at least six seconds old, an automatic connect is queued.
    if (!videoArriving && !m_isConnected && !settling && m_selectedSourceName && names.contains(*m_selectedSourceName))
        connect(*m_selectedSourceName, true);
}

void NDIManager::setSelectedSourceName(std::optional<QString> name)
{
    // Written before the equality check, so the stored value is refreshed even when the selection
    // is unchanged.
    if (m_defaults) {
        if (name)
            m_defaults->set(QLatin1String(VideoSettingsKeys::selectedNDISourceName), *name);
        else
            m_defaults->removeObject(QLatin1String(VideoSettingsKeys::selectedNDISourceName));
    }
    if (name == m_selectedSourceName)
        return;
    m_selectedSourceName = std::move(name);
    emit selectedSourceNameChanged();
}

void NDIManager::startWatchdog()
{
    // An active watchdog is kept, so starting twice doesn't restart its one-second interval.
    if (m_frameWatchdog && m_frameWatchdog->isActive())
        return;
    m_frameWatchdog = std::make_unique<Timer>(*m_mainScheduler);
    m_frameWatchdog->scheduleRepeating(std::chrono::seconds(1), bindWeak(this, [this] {
        // Being connected means frames are arriving, not that a receiver exists. With a tick each
        // second, the loss shows between three and four seconds after the last frame.
        setConnected(Core::isRecent(m_core->lastFrameAt, m_core->now(), kNDIFrameTimeout));
    }));
}

void NDIManager::stopWatchdog()
{
    m_frameWatchdog.reset();
}

void NDIManager::setConnected(bool connected)
{
    if (connected == m_isConnected)
        return;
    m_isConnected = connected;
    emit isConnectedChanged();
}

void NDIManager::publishFrame(const VideoSample& frame, QSize size)
{
    m_latestSampleBuffer = frame;
    emit latestSampleBufferChanged();
    // The sample signal goes out for each published frame, the size signal only for the first size
    // and for changes.
    if (!m_frameSize || *m_frameSize != size) {
        m_frameSize = size;
        emit frameSizeChanged();
    }
}

void NDIManager::connect(const QString& name, bool automatic)
{
    // A request made before the runtime has loaded waits behind the loading task. If loading
    // failed, it is dropped without a message.
    m_queue->async([core = m_core, name, automatic] {
        if (core->runtime)
            core->connectOnQueue(name, automatic, core);
    });
}

void NDIManager::setTally(bool recording)
{
    m_queue->async([core = m_core, recording] {
        if (!core->runtime)
            return;
        // Stored even when nothing is connected, so connectOnQueue() can send it later.
        core->tallyRecording = recording;
        core->sendTally();
    });
}

void NDIManager::connectPiP(const QString& name)
{
    m_queue->async([core = m_core, name] {
        if (core->runtime)
            core->connectPiPOnQueue(name, core);
    });
}

void NDIManager::disconnectPiP()
{
    m_queue->async([core = m_core] {
        if (core->runtime)
            core->teardownPiP();
    });
}

void NDIManager::setOnVideoFrame(FrameCallback callback)
{
    std::lock_guard guard(m_core->callbackLock);
    m_core->onVideoFrame = std::move(callback);
}

void NDIManager::setOnPiPFrame(FrameCallback callback)
{
    std::lock_guard guard(m_core->callbackLock);
    m_core->onPiPFrame = std::move(callback);
}

void NDIManager::addPreviewTap(const void* owner, FrameCallback callback)
{
    std::lock_guard guard(m_core->callbackLock);
    // One tap per owner: adding again under the same pointer replaces the earlier callback.
    m_core->previewTaps[owner] = std::move(callback);
}

void NDIManager::removePreviewTap(const void* owner)
{
    std::lock_guard guard(m_core->callbackLock);
    // A delivery that has already copied the taps may still call this one once after the removal,
    // so what the callback uses must stay valid until then.
    m_core->previewTaps.erase(owner);
}

}  // namespace corvallet
