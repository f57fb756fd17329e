/*
 * Drives a capture session from a serial queue and turns its audio buffers into a level and a
 * timecode for the main thread. Configure, stop and monitoring wrap their session calls in
 * runProbeWork, which gives each a token and a later check for a hang. Buffers travel from the
 * audio output through the shared Tap, which measures and decodes on the queue and posts results
 * back to the probe's setters. When a call hangs, the next configure or stop sets the session,
 * queue and preview aside and builds new ones, while the Tap with its channel and decoder carries
 * over.
 */
#include "audio/WizardMediaProbe.h"

#include "foundation/Clock.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "log/AppLogByLevel.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/CaptureAudioPreviewOutput.h"
#include "platform/media/CaptureSession.h"
#include "recording/CaptureStallWatch.h"
#include "timecode/LTCDecoder.h"
#include "video/CameraManager.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace corvallet {

namespace {

const QString kWizardProbeCategory = QStringLiteral("wizard.probe");
const QString kWizardProbeQueue = QStringLiteral("qv.wizard.probe");
// The destructor tests for the same 4 seconds with a literal of its own, so a change here does not
// reach it.
constexpr std::chrono::seconds kWizardProbeStallDelay{4};

}  // namespace

// What the probe queue works with for every audio buffer: the channel and
// LTC choice (written on the main thread, hence atomics), the throttles and
// the decoder. Buffers of an abandoned queue may still be in flight while the
// fresh queue delivers, so the throttles are atomics and the decoder is fed
// under a lock.
struct WizardMediaProbe::Tap {
    // Borrowed from the probe's host clock and read on the queue, so the clock has to outlive
    // queued buffers.
    const Clock* clock = nullptr;
    // Copied on the queue but dereferenced only on the main thread, where the probe lives.
    QPointer<WizardMediaProbe> probe;
    std::shared_ptr<LTCDecoder> decoder;
    std::atomic<int> channel{0};
    std::atomic<bool> decodeLTC{false};
    // Between a configure and a stop (set on the main thread): readings
    // that reach the main thread after a stop are dropped there, so a
    // stopped probe stays at rest.
    std::atomic<bool> publishing{false};
    // The newest level, and whether a post of it waits on the main thread.
    std::atomic<float> latestLevel{0};
    std::atomic<bool> levelPosted{false};
    std::atomic<double> lastPublish{0};
    std::atomic<double> lastArrivalLog{0};
    // Held while the decoder takes samples, so two queues cannot feed it at once.
    std::mutex feedLock;

    // Queue work may outlast the probe (its queue is let go, not joined):
    // once closed, nothing more reaches the probe's log handler.
    std::mutex logLock;
    // Doubles as the closed flag: null means closed. It therefore has to be set before the first
    // buffer arrives, or handle would drop everything.
    LogHandler logHandler;

    void log(const QString& level, const QString& category, const QString& message, bool telemetry)
    {
        // The lock is held during the handler's call, so close waits for a message in progress. A
        // handler that logged through this tap again would lock the same mutex twice.
        std::lock_guard guard(logLock);
        if (logHandler)
            logHandler(level, category, message, telemetry);
    }
    void close()
    {
        std::lock_guard guard(logLock);
        logHandler = nullptr;
    }
    bool isClosed()
    {
        std::lock_guard guard(logLock);
        return !logHandler;
    }

    // Runs for each buffer on the probe queue: checks the format, notes arrival about once a
    // second, measures the chosen channel, posts the level if due and feeds the decoder.
    void handle(const AudioBuffer& buffer)
    {
        if (buffer.sampleRate() <= 0 || buffer.channelCount() <= 0 || isClosed())
            return;
        const double now = clock->nowSeconds();
        const int reading = channel.load();
        if (now - lastArrivalLog.load() > 1.0) {
            lastArrivalLog.store(now);
            log(QStringLiteral("INFO"), kWizardProbeCategory,
                QStringLiteral("audio arriving sr=%1 nCh=%2 readingCh=%3")
                    .arg(qlonglong(std::llround(buffer.sampleRate())))
                    .arg(buffer.channelCount())
                    .arg(reading),
                false);
        }
        // Without samples for the chosen channel the published level stays as it was and the
        // decoder is not fed.
        const std::optional<std::vector<float>> samples = CameraManager::channelSamples(buffer, reading);
        if (!samples || samples->empty())
            return;
        double sum = 0;
        for (float v : *samples)
            sum += double(v) * double(v);
        const double rms = std::sqrt(sum / double(samples->size()));
        // The tiny addend keeps the logarithm finite on silence: an rms of 0 gives about -759 dB,
        // which the clamp below turns into 0.
        const double dbfs = 20.0 * std::log10(rms + double(std::numeric_limits<float>::min()));
        // Maps -60 dBFS to 0 and full scale to 1; an rms of 0.1 is -20 dBFS and gives about 0.67.
        const float level = float(std::clamp((dbfs + 60.0) / 60.0, 0.0, 1.0));
        // One post in flight at most: a busy main thread takes the newest
        // reading when it gets there, never a backlog of old ones.
        latestLevel.store(level);
        // At most about 20 posts a second, except that a nearly silent level skips the wait so the
        // meter can drop at once. The exchange must stay last: if it ran while the throttle
        // refused, the flag would be set with no post to clear it, and no level would be posted
        // again.
        if ((now - lastPublish.load() >= 0.05 || level < 0.02f) && !levelPosted.exchange(true)) {
            lastPublish.store(now);
            runOnMain([probe = probe] {
                if (!probe)
                    return;
                Tap& tap = *probe->m_tap;
                // Cleared before the level is read. In the other order, a buffer arriving in
                // between would store its level, see a post still pending and send none, leaving
                // the older value shown.
                tap.levelPosted.store(false);
                if (tap.publishing.load())
                    probe->setLevel(tap.latestLevel.load());
            });
        }
        if (decodeLTC.load()) {
            std::lock_guard guard(feedLock);
            decoder->process(*samples, buffer.sampleRate());
        }
    }
};

// A wedged session left behind with its queue: never used again, and never
// waited for while its call may still hang.
struct WizardMediaProbe::Abandoned {
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<CaptureSession> session;
    std::shared_ptr<CaptureAudioPreviewOutput> preview;
    // Token of the call that hung; the destructor uses it to find out whether that call is still
    // pending.
    QUuid token;
};

WizardMediaProbe::WizardMediaProbe(Options options, QObject* parent)
    : QObject(parent),
      m_mainScheduler(options.mainScheduler ? *options.mainScheduler : mainThreadScheduler()),
      m_hostClock(options.hostClock ? *options.hostClock : SystemClock::shared()),
      m_stallWatch(options.stallWatch ? *options.stallWatch : CaptureStallWatch::shared()),
      m_log(std::move(options.log)),
      m_audioSystem(std::move(options.audioSystem)),
      m_session(std::make_shared<CaptureSession>())
{
    // Settled before the tap copies it, because an empty handler there would mean closed.
    if (!m_log)
        m_log = &applog::byLevel;
    m_tap = std::make_shared<Tap>();
    m_tap->clock = &m_hostClock;
    m_tap->logHandler = m_log;
    m_tap->probe = this;
    const UserDefaults& defaults = options.defaults ? *options.defaults : UserDefaults::standard();
    m_tap->decoder = LTCDecoder::create(LTCDecoder::Settings::read(defaults), nullptr);
    // The callback holds the probe weakly and not the tap: the tap owns the decoder, so a strong
    // reference back would keep both alive for good.
    m_tap->decoder->setOnTimecodeSync([probe = QPointer<WizardMediaProbe>(this)](const QString& text, LTCStatus status,
                                                                                std::optional<double>) {
        runOnMain([probe, text, status] {
            // Any status other than locked shows the resting timecode, so a stale time does not
            // linger.
            if (probe && probe->m_tap->publishing.load())
                probe->setTc(status == LTCStatus::locked ? text : QString::fromLatin1(kRestingTimecode));
        });
    });
    // Needs the tap to exist, since the new output's delegate takes a weak reference to it.
    makeQueueAndOutputs();
    // The warm-up enters the queue before any configure can, so the first configure runs after it.
    if (!options.audioAuthorised || options.audioAuthorised())
        queueWarmUp();
}

WizardMediaProbe::~WizardMediaProbe()
{
    // Comes first so that a configure still waiting in the queue finds the tap closed and returns
    // without opening devices.
    m_tap->close();
    // The output no longer holds the queue, so letting go of it ends it.
    m_audioOut->setSampleBufferDelegate(nullptr, nullptr);
    const auto release = [this](std::shared_ptr<SerialQueue> queue, std::shared_ptr<CaptureSession> session,
                                std::shared_ptr<CaptureAudioPreviewOutput> preview, std::optional<QUuid> token) {
        // No entry means the call has ended, and the ordinary stop below applies even to a session
        // that was once abandoned.
        const std::optional<CaptureStallWatch::Entry> pending = token ? m_stallWatch.entry(*token) : std::nullopt;
        if (pending && m_hostClock.nowSeconds() - pending->started >= 4.0) {
            // A call stuck on the device may never return: waiting for the
            // queue would wait for good, so it is left behind, the process
            // ending without its exit handlers until the queue is past it.
            queue->async([held = LeftBehindWork::leave(QStringLiteral("an audio setup capture call (%1)").arg(pending->label))] {});
            // These three holders are never deleted. Each keeps one reference for the life of the
            // process, so no destructor runs that could wait on the stuck call.
            new std::shared_ptr<SerialQueue>(std::move(queue));
            new std::shared_ptr<CaptureSession>(std::move(session));
            new std::shared_ptr<CaptureAudioPreviewOutput>(std::move(preview));
            return;
        }
        // The last stop and the wait for the queue happen on the pool, not here.
        QThreadPool::globalInstance()->start([queue = std::move(queue), session = std::move(session), preview = std::move(preview)]() mutable {
            queue->async([session] {
                if (session->isRunning())
                    session->stopRunning();
                session->removeAllOutputs();
            });
            // An empty task as a barrier: the queue is serial, so this returns once the stop above
            // has run. Only then are the session and preview let go, and the queue last.
            queue->sync([] {});
            session.reset();
            preview.reset();
            queue.reset();
        });
    };
    // Each abandoned session is judged by its own token, so one that has recovered is still
    // stopped properly.
    for (Abandoned& abandoned : m_abandoned)
        release(std::move(abandoned.queue), std::move(abandoned.session), std::move(abandoned.preview), abandoned.token);
    release(std::move(m_queue), std::move(m_session), std::move(m_previewOut), m_pendingToken);
}

void WizardMediaProbe::log(const QString& level, const QString& message, bool telemetry)
{
    m_log(level, kWizardProbeCategory, message, telemetry);
}

// Called at construction and again after a session is abandoned. Channel, decode choice and
// decoder live in the tap and so are not reset.
void WizardMediaProbe::makeQueueAndOutputs()
{
    m_queue = std::make_shared<SerialQueue>(kWizardProbeQueue);
    m_audioOut = std::make_shared<CaptureAudioDataOutput>();
    m_audioOut->setSampleBufferDelegate(
        [tap = std::weak_ptr<Tap>(m_tap)](const AudioBuffer& buffer) {
            if (const auto strong = tap.lock())
                strong->handle(buffer);
        },
        m_queue);
    m_previewOut = std::make_shared<CaptureAudioPreviewOutput>(m_audioSystem);
}

void WizardMediaProbe::setChannel(int channel) { m_tap->channel.store(channel); }
int WizardMediaProbe::channel() const { return m_tap->channel.load(); }
void WizardMediaProbe::setDecodeLTC(bool on) { m_tap->decodeLTC.store(on); }
bool WizardMediaProbe::decodeLTC() const { return m_tap->decodeLTC.load(); }

void WizardMediaProbe::setLevel(float level)
{
    // An exact comparison is enough here: silence clamps to exactly 0, so a quiet input sends no
    // repeated signals.
    if (m_level == level)
        return;
    m_level = level;
    emit levelChanged();
}

void WizardMediaProbe::setTc(const QString& tc)
{
    if (m_tc == tc)
        return;
    m_tc = tc;
    emit tcChanged();
}

void WizardMediaProbe::setDeviceNotResponding(bool on)
{
    if (m_deviceNotResponding == on)
        return;
    m_deviceNotResponding = on;
    emit deviceNotRespondingChanged();
}

// ---- probe work ----

void WizardMediaProbe::runProbeWork(const QString& label, std::function<void()> work)
{
    const QUuid token = QUuid::createUuid();
    // Registered when posted, not when run, so time spent waiting behind another call counts
    // towards the 4 seconds.
    m_stallWatch.registerCall(token, label, m_hostClock.nowSeconds());
    m_pendingToken = token;
    const QPointer<WizardMediaProbe> self(this);
    // Holds the probe weakly but the watch as a plain pointer, so the watch must outlive the
    // queue's work.
    m_queue->async([work = std::move(work), token, watch = &m_stallWatch, self] {
        work();
        watch->complete(token);
        runOnMain([self, token] {
            // Only the newest call may clear the flag. A slow device that answers after all clears
            // it this way, without a new session.
            if (self && self->m_pendingToken == token)
                self->setDeviceNotResponding(false);
        });
    });
    // A later call replaces the token, and with it this check.
    m_mainScheduler.schedule(kWizardProbeStallDelay, [self, token, label] {
        if (!self || self->m_pendingToken != token || !self->m_stallWatch.isPending(token))
            return;
        self->setDeviceNotResponding(true);
        self->log(QStringLiteral("ERROR"), label + QStringLiteral(" stuck on the device, it is not responding"), true);
    });
}

void WizardMediaProbe::abandonWedgedSession()
{
    if (!m_pendingToken)
        return;
    // Both tests are needed. A call may have just finished while the post that clears the flag
    // still waits on the main thread; such a session works again and is kept.
    if (!m_stallWatch.isPending(*m_pendingToken) || !m_deviceNotResponding)
        return;
    log(QStringLiteral("WARN"), QStringLiteral("abandoning a wedged probe session, starting a fresh one"), true);
    // The old output hands nothing more to the probe.
    m_audioOut->setSampleBufferDelegate(nullptr, nullptr);
    m_abandoned.push_back(Abandoned{std::move(m_queue), std::move(m_session), std::move(m_previewOut), *m_pendingToken});
    // With the token gone, a late return of the old call matches nothing and cannot touch the flag
    // of the new session.
    m_pendingToken.reset();
    setDeviceNotResponding(false);
    // Replaced before the signal, so listeners that ask for the session get the fresh one.
    m_session = std::make_shared<CaptureSession>();
    emit sessionChanged();
    makeQueueAndOutputs();
}

void WizardMediaProbe::configure(const CaptureDeviceRef& video, const CaptureDeviceRef& audio)
{
    m_tap->publishing.store(true);
    abandonWedgedSession();
    // The work captures the session and outputs themselves and not the probe, so it keeps acting
    // on the set it was queued for even if the probe has moved on to another.
    runProbeWork(QStringLiteral("wizard probe configure"),
                 [tap = std::weak_ptr<Tap>(m_tap), session = m_session, audioOut = m_audioOut,
                  preview = m_previewOut->dataOutput(), video, audio] {
                     const auto strong = tap.lock();
                     if (!strong || strong->isClosed())
                         return;
                     if (session->isRunning())
                         session->stopRunning();
                     session->beginConfiguration();
                     session->removeAllInputs();
                     // Each configure also ends monitoring; setMonitoring(true) has to follow it
                     // for the input to be heard.
                     if (session->hasOutput(preview))
                         session->removeOutput(preview);
                     // The audio output stays attached from one configure to the next and is added
                     // only when missing.
                     if (!session->hasOutput(audioOut) && session->canAddOutput(audioOut))
                         session->addOutput(audioOut);
                     // Making an input opens the device; one that cannot be
                     // opened or added is skipped.
                     for (const CaptureDeviceRef& device : {video, audio})
                         if (device && CaptureSession::probeInput(device) && session->canAddInput(device))
                             session->addInput(device);
                     session->commitConfiguration();
                     (void)session->startRunning();
                     strong->log(QStringLiteral("INFO"), kWizardProbeCategory,
                         QStringLiteral("configured inputs=%1 outputs=%2 running=%3")
                             .arg(session->inputs().size())
                             .arg(session->outputCount())
                             .arg(session->isRunning() ? QStringLiteral("true") : QStringLiteral("false")),
                         false);
                 });
}

void WizardMediaProbe::stop()
{
    m_tap->publishing.store(false);
    setTc(QString::fromLatin1(kRestingTimecode));
    setLevel(0);
    log(QStringLiteral("INFO"), QStringLiteral("stop"));
    // Done before queuing the stop, which would otherwise wait behind the hung call.
    abandonWedgedSession();
    // Removes the inputs but leaves the outputs, so the same session can be configured again.
    runProbeWork(QStringLiteral("wizard probe stop"), [session = m_session] {
        if (session->isRunning())
            session->stopRunning();
        session->beginConfiguration();
        session->removeAllInputs();
        session->commitConfiguration();
    });
}

void WizardMediaProbe::setMonitoring(bool on)
{
    runProbeWork(QStringLiteral("wizard probe monitor"),
                 [session = m_session, preview = m_previewOut, on] { setMonitoring(*session, on, *preview); });
}

void WizardMediaProbe::setMonitoring(CaptureSession& session, bool on, CaptureAudioPreviewOutput& preview)
{
    // Repeating a call with the same value changes nothing, and the volume is set only when the
    // output is newly added.
    session.beginConfiguration();
    if (on) {
        if (!session.hasOutput(preview.dataOutput()) && session.canAddOutput(preview.dataOutput())) {
            session.addOutput(preview.dataOutput());
            preview.setVolume(1.0f);
        }
    } else if (session.hasOutput(preview.dataOutput())) {
        session.removeOutput(preview.dataOutput());
    }
    session.commitConfiguration();
}

std::function<void(bool)> WizardMediaProbe::accessRequestCompletion(const CaptureDeviceRef& video, const CaptureDeviceRef& audio)
{
    return [self = QPointer<WizardMediaProbe>(this), video, audio](bool) {
        runOnMain([self, video, audio] {
            if (self)
                self->configure(video, audio);
        });
    };
}

void WizardMediaProbe::setMonitorOutputDevice(const QString& uid)
{
    // Goes to the queue directly, without a token, so it neither replaces the pending call nor
    // starts a stall check.
    m_queue->async([preview = m_previewOut, uid] {
        preview->setOutputDeviceUniqueID(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
    });
}

// ---- warm-up ----

// Opens the built-in microphone (else the default input) for a moment once,
// so the first real probe does not wait for the sound server to wake.
void WizardMediaProbe::queueWarmUp()
{
    if (!m_audioSystem)
        return;
    m_queue->async([system = m_audioSystem, watch = &m_stallWatch, clock = &m_hostClock, tap = m_tap] {
        const QList<AudioDeviceInfo> devices = system->devices();
        std::optional<AudioDeviceInfo> chosen;
        // The first match wins: once a device is chosen, later passes leave it alone, so the order
        // of the three calls below is the order of preference.
        const auto pick = [&](const std::function<bool(const AudioDeviceInfo&)>& test) {
            for (const AudioDeviceInfo& info : devices)
                if (!chosen && info.inputChannels > 0 && test(info))
                    chosen = info;
        };
        // The part after the first colon, or the whole string when there is none, since indexOf
        // then gives -1 and mid starts at 0.
        const auto localID = [](const QString& uid) { return uid.mid(uid.indexOf(QLatin1Char(':')) + 1); };
        pick([&](const AudioDeviceInfo& info) { return localID(info.uid) == QStringLiteral("BuiltInMicrophoneDevice"); });
        pick([&](const AudioDeviceInfo& info) { return localID(info.uid).startsWith(QStringLiteral("BuiltIn")); });
        pick([](const AudioDeviceInfo& info) { return info.isDefaultInput; });
        if (!chosen)
            return;
        const CaptureDeviceRef device = CaptureDevice::audioInput(chosen->uid, chosen->name);
        if (!device || !CaptureSession::probeInput(device))
            return;
        const QUuid token = QUuid::createUuid();
        // Listed in the stall watch but not stored as the pending token, so a hang here shows only
        // through the next probe call stuck behind it.
        watch->registerCall(token, QStringLiteral("wizard HAL warm-up"), clock->nowSeconds());
        {
            // The inner scope destroys the session before the call is marked complete, so its
            // teardown is watched too.
            CaptureSession session;
            session.beginConfiguration();
            if (session.canAddInput(device))
                session.addInput(device);
            session.addOutput(std::make_shared<CaptureAudioDataOutput>());
            session.commitConfiguration();
            (void)session.startRunning();
            // Blocks the probe queue, so a configure posted meanwhile starts after this pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            session.stopRunning();
        }
        watch->complete(token);
        tap->log(QStringLiteral("INFO"), kWizardProbeCategory, QStringLiteral("HAL warmed via ") + chosen->name, false);
    });
}

}  // namespace corvallet
