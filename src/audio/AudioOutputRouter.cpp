/*
 * Plays chunks of rows through one output engine per bus, mixed by a route and a send matrix. A
 * configure empties the published state, then stops the old engines and builds the new ones on one
 * serial queue; buses that fail to start are retried there with a delay. Feeder threads copy the
 * published state under the lock and mix outside it, so a chunk does not wait for a device to
 * open. A generation number, raised by each started configure and each stop, lets late builds and
 * retries notice that they are superseded. Scrub playback has its own engines and shares only the
 * send matrix.
 */
#include "audio/AudioOutputRouter.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/audio/AudioSystem.h"

#include <QStringList>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

namespace corvallet {

namespace {

const QString& routerLogCategory()
{
    static const QString category = QStringLiteral("audio.router");
    return category;
}

// Names a bus in log lines by device and channel: UID "abc" with channel index 2 gives "Bus 'abc'
// ch2".
QString routerBusLabel(const OutputBus& bus)
{
    return QStringLiteral("Bus '%1' ch%2").arg(bus.deviceUID).arg(bus.channelIndex);
}

}  // namespace

// The state behind the router, shared so that queued work and timers can hold weak pointers to it:
// a timer that fires after the router is gone finds nothing to lock and does nothing.
struct AudioOutputRouter::Impl : std::enable_shared_from_this<Impl> {
    struct Request {
        QList<OutputBus> buses;
        RouteMatrix routeMatrix;
        SendMatrix sendMatrix;
    };
    // A bus waiting for a retry. The position is its index in the request, kept because the list
    // of failed buses is shorter and numbered differently: when only the third of four buses
    // fails, it is retried with position 2, not 0.
    struct FailedBus {
        OutputBus bus;
        int position = 0;
    };

    // Without a main scheduler the main thread's own is used; without a retry scheduler the engine
    // queue does the waiting. Both are raw pointers that are not owned, so the schedulers must
    // outlive this object.
    explicit Impl(Options options)
        : audioSystem(std::move(options.audioSystem))
        , mainScheduler(options.mainScheduler ? options.mainScheduler : &mainThreadScheduler())
        , retryScheduler(options.retryScheduler)
        , scrub(audioSystem, [this] {
            // Takes the lock itself, so the scrub engines must not be called by code that already
            // holds it: the mutex is not recursive.
            std::lock_guard guard(lock);
            return sendMatrix;
        })
    {
    }

    void configure(Request request);
    void buildPass(std::uint64_t generation, const Request& request);
    std::optional<BusEngine> startBusEngine(const OutputBus& bus, int position, int attempt);
    void scheduleRetry(int attempt, QList<FailedBus> failed, std::uint64_t generation);
    void retry(int attempt, const QList<FailedBus>& failed, std::uint64_t generation);
    void stopAllEngines();
    static void stopEngines(const QList<BusEngine>& engines);

    const std::shared_ptr<AudioSystem> audioSystem;
    Scheduler* const mainScheduler;
    Scheduler* const retryScheduler;

    mutable std::mutex lock;  // guards the fields up to onBusLevels
    // Matrix columns whose delay silence has been queued already. Cleared by a configure and by a
    // seek flush, after which each delayed bus gets its silence again.
    QSet<int> primedBuses;
    QList<BusEngine> busEngines;
    RouteMatrix routeMatrix;
    SendMatrix sendMatrix;
    std::deque<float> callerQueue;
    // Compared under the lock by every build and retry. Work that carries another number than the
    // current one must not publish its engines.
    std::uint64_t configureGeneration = 0;
    QSet<int> playbackMutedRows;
    QSet<int> playbackSoloRows;
    // Shared so the feeder copies a pointer, not the handler, under the lock.
    std::shared_ptr<const BusLevelsHandler> onBusLevels;

    // Main thread only.
    bool isReconfiguring = false;
    // Holds one request at most: a later one replaces it, since only the newest setup matters.
    std::optional<Request> pendingReconfigure;

    ScrubOutputEngines scrub;
    // Last member: destroyed first, it lets the work already queued run
    // (stopping engines) while everything else still exists.
    SerialQueue engineQueue{QStringLiteral("com.corvallet.audio.router")};
};

// Static, so that a queued stop needs only its copy of the engine list and runs whether or not the
// Impl can still be locked.
void AudioOutputRouter::Impl::stopEngines(const QList<BusEngine>& engines)
{
    for (const BusEngine& engine : engines)
        engine.stop();
}

// Main thread only, as the flag and the pending request have no lock. Of three calls A, B and C
// inside one cooldown, A runs at once, C overwrites B, and C runs when the cooldown ends.
void AudioOutputRouter::Impl::configure(Request request)
{
    if (isReconfiguring) {
        pendingReconfigure = std::move(request);
        return;
    }
    isReconfiguring = true;
    QList<BusEngine> oldEngines;
    std::uint64_t generation = 0;
    {
        // One locked step takes the engines away and raises the generation, so a feeder sees
        // either the whole old setup or an empty one, and a build still under way can no longer
        // publish.
        std::lock_guard guard(lock);
        generation = ++configureGeneration;
        oldEngines.swap(busEngines);
        routeMatrix.clear();
        sendMatrix.clear();
        primedBuses.clear();
    }
    const std::weak_ptr<Impl> weak = weak_from_this();
    // The old engines are stopped before the new ones are built, in the same queue entry, so a
    // device used by both setups is let go before it is opened again.
    engineQueue.async([weak, oldEngines, generation, request] {
        if (!oldEngines.isEmpty()) {
            applog::info(routerLogCategory(),
                         QStringLiteral("Stopping %1 old bus engine(s) before reconfigure").arg(oldEngines.size()));
            stopEngines(oldEngines);
        }
        if (const auto self = weak.lock())
            self->buildPass(generation, request);
    });
    // The cooldown counts from the request, not from the end of the build. A build that takes
    // longer is not cut short; the next one queues behind it.
    mainScheduler->schedule(std::chrono::milliseconds(reconfigureCooldownMS), [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Must be cleared before the nested configure, which would otherwise park the request
        // again instead of running it.
        self->isReconfiguring = false;
        if (self->pendingReconfigure) {
            Request next = std::move(*self->pendingReconfigure);
            self->pendingReconfigure.reset();
            self->configure(std::move(next));
        }
    });
}

// Runs on the engine queue. Each bus ends in one of four lists: built, failed (retried), not
// connected or without any output (both only reported, and tried again only by another configure).
void AudioOutputRouter::Impl::buildPass(std::uint64_t generation, const Request& request)
{
    {
        std::lock_guard guard(lock);
        if (configureGeneration != generation)
            return;
    }
    QList<BusEngine> built;
    QList<FailedBus> failed;
    QStringList notConnected;
    QStringList withoutOutput;
    // A computer without any audio output (a headless show machine, a
    // container) plays nothing through the default device: said once, as a
    // missing device is, rather than failed and retried.
    std::optional<bool> anyOutput;
    // Asks for the device list at most once per pass, and only when a bus uses the default output.
    // The answer stays false when there is no audio system.
    const auto hasAnyOutput = [&] {
        if (!anyOutput) {
            anyOutput = false;
            if (audioSystem)
                for (const AudioDeviceInfo& device : audioSystem->devices())
                    anyOutput = *anyOutput || device.outputChannels > 0;
        }
        return *anyOutput;
    };
    for (qsizetype i = 0; i < request.buses.size(); ++i) {
        const OutputBus& bus = request.buses[i];
        const int position = static_cast<int>(i);
        // An empty UID means the default device, so only a named device can count as not
        // connected.
        if (!bus.deviceUID.isEmpty() && (!audioSystem || !deviceIDForUID(*audioSystem, bus.deviceUID))) {
            notConnected.append(QStringLiteral("%1 (%2)").arg(bus.name, bus.deviceUID));
            continue;
        }
        if (bus.deviceUID.isEmpty() && !hasAnyOutput()) {
            withoutOutput.append(bus.name);
            continue;
        }
        if (auto engine = startBusEngine(bus, position, 0))
            built.append(std::move(*engine));
        else
            failed.append({bus, position});
    }
    if (!notConnected.isEmpty())
        applog::warn(routerLogCategory(),
                     QStringLiteral("Not starting %1 output(s), device not connected: %2. They stay silent rather than "
                                    "falling back to the default device.")
                         .arg(notConnected.size())
                         .arg(notConnected.join(QStringLiteral(", "))),
                     true);
    if (!withoutOutput.isEmpty())
        applog::warn(routerLogCategory(),
                     QStringLiteral("Not starting %1 output(s), this computer has no audio output: %2. They stay "
                                    "silent until one is connected.")
                         .arg(withoutOutput.size())
                         .arg(withoutOutput.join(QStringLiteral(", "))),
                     true);
    applog::info(routerLogCategory(), QStringLiteral("Configured %1 bus engine(s)").arg(built.size()));
    if (!failed.isEmpty()) {
        QStringList uids;
        for (const FailedBus& f : failed)
            uids.append(f.bus.deviceUID);
        applog::error(routerLogCategory(),
                      QStringLiteral("%1 bus engine(s) failed to start, retrying: %2")
                          .arg(failed.size())
                          .arg(uids.join(QStringLiteral(", "))),
                      true);
        // The retry goes through this same serial queue, so it cannot append its engines before
        // this pass has published below.
        scheduleRetry(1, failed, generation);
    }
    bool stale = false;
    {
        // Check and publish share one lock. If a configure or stop came in while devices were
        // opening, it did not find these engines in the published list, so this pass has to stop
        // them itself.
        std::lock_guard guard(lock);
        if (configureGeneration == generation) {
            busEngines = built;
            routeMatrix = request.routeMatrix;
            sendMatrix = request.sendMatrix;
        } else {
            stale = true;
        }
    }
    if (stale)
        stopEngines(built);
}

// Builds one engine and returns it only when it really runs. Attempt 0 is the first build and 1 to
// 3 are retries; a success is logged only for a retry, as the build pass reports its own total.
std::optional<AudioOutputRouter::BusEngine> AudioOutputRouter::Impl::startBusEngine(const OutputBus& bus, int position,
                                                                                     int attempt)
{
    if (!audioSystem) {
        applog::error(routerLogCategory(),
                      QStringLiteral("%1 failed to start (attempt %2): %3")
                          .arg(routerBusLabel(bus))
                          .arg(attempt)
                          .arg(AudioSystem::unavailableText()),
                      true);
        return std::nullopt;
    }
    auto built = BusEngine::build(*audioSystem, bus, position, QStringLiteral("Corvallet Bus %1").arg(position + 1));
    if (!built) {
        applog::error(routerLogCategory(),
                      QStringLiteral("%1 failed to start (attempt %2): %3")
                          .arg(routerBusLabel(bus))
                          .arg(attempt)
                          .arg(built.error().message),
                      true);
        return std::nullopt;
    }
    if (built->isRunning()) {
        if (attempt > 0)
            applog::info(routerLogCategory(),
                         QStringLiteral("%1 connected on attempt %2").arg(routerBusLabel(bus)).arg(attempt));
        return std::move(built).value();
    }
    // Built but not running: stopped here because the caller gets no engine it could stop, and a
    // retry builds a new one.
    built->stop();
    applog::error(routerLogCategory(),
                  QStringLiteral("%1 started but is not running (attempt %2)").arg(routerBusLabel(bus)).arg(attempt),
                  true);
    return std::nullopt;
}

// Attempts count from 1 and pick the delay at index attempt - 1. A bus that keeps failing is
// started four times in all: attempt 0 in the build pass, then 1, 2 and 3; the call with 4 gives
// up.
void AudioOutputRouter::Impl::scheduleRetry(int attempt, QList<FailedBus> failed, std::uint64_t generation)
{
    if (attempt > 3) {
        applog::error(routerLogCategory(),
                      QStringLiteral("Giving up on %1 bus engine(s) after 3 retries, check the device is present and "
                                     "not in exclusive use")
                          .arg(failed.size()),
                      true);
        return;
    }
    const std::weak_ptr<Impl> weak = weak_from_this();
    auto run = [weak, attempt, failed, generation] {
        if (const auto self = weak.lock())
            self->retry(attempt, failed, generation);
    };
    const auto delay = kRetryDelays[attempt - 1];
    if (!retryScheduler) {
        engineQueue.asyncAfter(delay, std::move(run));
        return;
    }
    // The scheduler only does the waiting. The retry itself moves to the engine queue, which keeps
    // it in order with builds and stops.
    retryScheduler->schedule(delay, [weak, run = std::move(run)] {
        if (const auto self = weak.lock())
            self->engineQueue.async(run);
    });
}

// Tries the failed buses again and leaves the running ones alone. The generation is checked before
// any device is opened, and again afterwards because opening takes time.
void AudioOutputRouter::Impl::retry(int attempt, const QList<FailedBus>& failed, std::uint64_t generation)
{
    {
        std::lock_guard guard(lock);
        if (configureGeneration != generation) {
            applog::info(routerLogCategory(), QStringLiteral("Discarding stale bus retry (superseded by reconfigure)"));
            return;
        }
    }
    QList<BusEngine> recovered;
    QList<FailedBus> stillFailing;
    for (const FailedBus& f : failed) {
        if (auto engine = startBusEngine(f.bus, f.position, attempt))
            recovered.append(std::move(*engine));
        else
            stillFailing.append(f);
    }
    bool current = false;
    {
        std::lock_guard guard(lock);
        current = configureGeneration == generation;
        // Appended, so the order of the list may differ from the order of the buses; the feeder
        // finds each engine's column by its matrixIndex, not by its place here. The matrices are
        // there already, published by the build pass even for buses that failed.
        if (current)
            busEngines.append(recovered);
    }
    if (!current) {
        stopEngines(recovered);
        applog::info(routerLogCategory(),
                     QStringLiteral("Discarding %1 recovered engine(s), superseded mid-retry").arg(recovered.size()));
        return;
    }
    if (!recovered.isEmpty())
        applog::info(routerLogCategory(),
                     QStringLiteral("Recovered %1 bus engine(s) on retry %2").arg(recovered.size()).arg(attempt));
    if (!stillFailing.isEmpty())
        scheduleRetry(attempt + 1, stillFailing, generation);
}

// Returns without waiting: the engines leave the published list at once and are stopped later on
// the engine queue. The raised generation also ends queued builds and pending retries. Mute, solo
// and queued caller samples are kept.
void AudioOutputRouter::Impl::stopAllEngines()
{
    QList<BusEngine> oldEngines;
    {
        std::lock_guard guard(lock);
        ++configureGeneration;
        oldEngines.swap(busEngines);
        routeMatrix.clear();
        sendMatrix.clear();
    }
    if (!oldEngines.isEmpty())
        engineQueue.async([oldEngines] { stopEngines(oldEngines); });
}

// The Impl has to be made as a shared pointer, or weak_from_this would give its queued work an
// empty pointer.
AudioOutputRouter::AudioOutputRouter(Options options) : m_impl(std::make_shared<Impl>(std::move(options))) {}

AudioOutputRouter::~AudioOutputRouter()
{
    m_impl->scrub.stop();
    m_impl->stopAllEngines();
}

// Call on the main thread. Returns before any engine runs; inside a cooldown the request is only
// remembered.
void AudioOutputRouter::configure(const QList<OutputBus>& buses, const RouteMatrix& routeMatrix,
                                  const SendMatrix& sendMatrix)
{
    m_impl->configure({buses, routeMatrix, sendMatrix});
}

void AudioOutputRouter::stopAllEngines()
{
    m_impl->stopAllEngines();
}

// Mixes one chunk for every engine and hands it over. The first row's length sets the chunk length
// n. Everything needed is copied under one lock, so the chunk is mixed from one consistent setup
// even when a configure starts meanwhile.
void AudioOutputRouter::scheduleChunk(const Rows& rows)
{
    Impl& d = *m_impl;
    const std::size_t n = rows.empty() ? 0 : rows.front().size();
    // Per feeder thread, grown once: no allocation per chunk once warm.
    thread_local std::vector<float> callerSamples;
    thread_local std::vector<std::span<const float>> views;
    thread_local std::vector<float> left;
    thread_local std::vector<float> right;

    QList<BusEngine> engines;
    RouteMatrix routes;
    SendMatrix sends;
    QSet<int> muted;
    QSet<int> solo;
    std::shared_ptr<const BusLevelsHandler> onBusLevels;
    bool tookCallerSamples = false;
    {
        std::lock_guard guard(d.lock);
        engines = d.busEngines;
        routes = d.routeMatrix;
        sends = d.sendMatrix;
        muted = d.playbackMutedRows;
        solo = d.playbackSoloRows;
        onBusLevels = d.onBusLevels;
        // Taken before the check for engines below, so the queue drains at the pace of the chunks
        // even while nothing plays, and old samples are not heard late once engines are back.
        if (n > 0 && !d.callerQueue.empty()) {
            const std::size_t taken = std::min(n, d.callerQueue.size());
            callerSamples.assign(d.callerQueue.begin(), d.callerQueue.begin() + static_cast<std::ptrdiff_t>(taken));
            d.callerQueue.erase(d.callerQueue.begin(), d.callerQueue.begin() + static_cast<std::ptrdiff_t>(taken));
            tookCallerSamples = true;
        }
    }
    if (engines.isEmpty() || routes.isEmpty())
        return;

    views.clear();
    for (const std::vector<float>& row : rows)
        views.emplace_back(row);
    if (tookCallerSamples) {
        // Pads with empty rows so that the caller samples become row 4 whenever there are four
        // rows or fewer: with two rows, rows 2 and 3 are empty.
        while (views.size() < 4)
            views.emplace_back();
        // Fills a short take with silence: with n = 480 and 300 samples queued, 180 zeros follow.
        // Resized before the view is made, as growing the vector may move its data.
        callerSamples.resize(n, 0.0f);
        views.emplace_back(callerSamples);
    }

    // One level per matrix column, or per engine if there are more of those. Columns without an
    // engine, or whose mix yields nothing, report 0: with four columns and engines on 0 and 3,
    // entries 1 and 2 stay 0. The early return above makes front() valid.
    std::vector<float> levels(std::max<std::size_t>(static_cast<std::size_t>(routes.front().size()),
                                                    static_cast<std::size_t>(engines.size())),
                              0.0f);
    const OutputBusMix::Routing routing{&routes, &sends, &muted, &solo};
    for (const BusEngine& engine : engines) {
        const int column = engine.matrixIndex;
        const bool stereo = engine.rightChannel.has_value();
        if (!OutputBusMix::mix(views, routing, column, engine.volume, stereo, left, right))
            continue;
        if (column >= 0 && static_cast<std::size_t>(column) < levels.size())
            levels[static_cast<std::size_t>(column)] = OutputBusMix::level(left, right);
        // A delay is made by queuing silence once, ahead of the bus's first chunk; later chunks
        // follow it and so keep the offset. With delayFrames = 4800 the first chunk comes after
        // 4800 silent frames. The lock covers only the set, not the scheduling.
        if (engine.delayFrames > 0) {
            bool prime = false;
            {
                std::lock_guard guard(d.lock);
                prime = !d.primedBuses.contains(column);
                if (prime)
                    d.primedBuses.insert(column);
            }
            if (prime)
                engine.scheduleSilence(engine.delayFrames);
        }
        engine.schedule(left, right);
    }
    // Runs on the feeding thread with the lock released, so the handler may call the router's
    // locking methods.
    if (onBusLevels && *onBusLevels)
        (*onBusLevels)(levels);
}

// Drops what the players have queued and starts them again on the same engines. All engines are
// checked before the first is stopped, so a false from that check leaves playback untouched.
bool AudioOutputRouter::flushForSeek()
{
    const QList<BusEngine> engines = busEngines();
    if (engines.isEmpty())
        return false;
    for (const BusEngine& engine : engines)
        if (!engine.isRunning())
            return false;
    for (const BusEngine& engine : engines)
        engine.engine->stopPlayer();
    {
        // The silence that made the delays is gone with the flushed audio, so each delayed bus
        // must be primed again before its next chunk.
        std::lock_guard guard(m_impl->lock);
        m_impl->primedBuses.clear();
    }
    for (const BusEngine& engine : engines)
        if (!startPlayerNode(routerLogCategory(), engine.engine.get()))
            return false;
    return true;
}

// False when there are no engines at all, so it does not tell whether anything plays.
bool AudioOutputRouter::hasStoppedEngine() const
{
    const QList<BusEngine> engines = busEngines();
    return std::any_of(engines.cbegin(), engines.cend(), [](const BusEngine& e) { return !e.isRunning(); });
}

QString AudioOutputRouter::engineStatusText() const
{
    const QList<BusEngine> engines = busEngines();
    const auto running = std::count_if(engines.cbegin(), engines.cend(), [](const BusEngine& e) { return e.isRunning(); });
    return QStringLiteral("%1 of %2 output engines running").arg(running).arg(engines.size());
}

// Heard from the next chunk on, without a rebuild, and read by the scrub engines too. A build that
// publishes later puts the matrix of its own request in its place.
void AudioOutputRouter::setSendMatrix(const SendMatrix& sendMatrix)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->sendMatrix = sendMatrix;
}

// The muted and soloed rows are not part of a request: they outlast a configure and a stop until
// they are set again.
void AudioOutputRouter::setPlaybackMutedRows(const QSet<int>& rows)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->playbackMutedRows = rows;
}

void AudioOutputRouter::setPlaybackSoloRows(const QSet<int>& rows)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->playbackSoloRows = rows;
}

// An empty handler is stored as null. A chunk already being mixed holds its own share of the
// previous handler and may still call it after this returns.
void AudioOutputRouter::setOnBusLevels(BusLevelsHandler handler)
{
    auto shared = handler ? std::make_shared<const BusLevelsHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_impl->lock);
    m_impl->onBusLevels = std::move(shared);
}

bool AudioOutputRouter::hasOnBusLevels() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->onBusLevels != nullptr;
}

// Queues samples for the coming chunks; scheduleChunk takes at most one chunk's length each time,
// oldest first.
void AudioOutputRouter::appendCallerSamples(std::span<const float> samples)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->callerQueue.insert(m_impl->callerQueue.end(), samples.begin(), samples.end());
}

// Returns a copy, so callers query or stop engines without holding the lock; by then a configure
// may have replaced the published list.
QList<AudioOutputRouter::BusEngine> AudioOutputRouter::busEngines() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->busEngines;
}

AudioOutputRouter::RouteMatrix AudioOutputRouter::routeMatrix() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->routeMatrix;
}

AudioOutputRouter::SendMatrix AudioOutputRouter::sendMatrix() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->sendMatrix;
}

QSet<int> AudioOutputRouter::playbackMutedRows() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->playbackMutedRows;
}

QSet<int> AudioOutputRouter::playbackSoloRows() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->playbackSoloRows;
}

// Raised by stops as well as by configures. A request parked during a cooldown raises it only once
// it runs.
std::uint64_t AudioOutputRouter::configureGeneration() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->configureGeneration;
}

std::size_t AudioOutputRouter::callerQueueLength() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->callerQueue.size();
}

// Main thread only, read without the lock. It reports the cooldown, not the build: false does not
// mean that the new engines are running.
bool AudioOutputRouter::isReconfiguring() const
{
    return m_impl->isReconfiguring;
}

// Scrub engines get their own buses and routes and stay outside the generation count, so configure
// and stopAllEngines leave them running; the destructor stops them separately.
ScrubStartOutcome AudioOutputRouter::startScrubEngines(const QList<OutputBus>& buses,
                                                      const RouteMatrix& scrubRouteMatrix,
                                                      const QSet<QString>& conflictUIDs)
{
    return m_impl->scrub.start(buses, scrubRouteMatrix, conflictUIDs);
}

void AudioOutputRouter::scheduleScrubChunk(const Rows& rows)
{
    m_impl->scrub.scheduleChunk(rows);
}

void AudioOutputRouter::stopScrubEngines()
{
    m_impl->scrub.stop();
}

QList<AudioOutputRouter::BusEngine> AudioOutputRouter::scrubBusEngines() const
{
    return m_impl->scrub.engines();
}

}  // namespace corvallet
