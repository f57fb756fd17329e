/*
 * Runs one output engine per bus and mixes each chunk of scrub audio into them. A start checks the
 * buses for capture conflicts, swaps the old set out under the lock, stops it, builds the new set
 * unlocked and then publishes engines and route matrix together. scheduleChunk copies that pair
 * under the same lock and works on its copies, so engines and matrix match within a chunk. List
 * position ties the parts together: engine i is built from bus i and mixed as output i.
 */
#include "audio/ScrubOutputEngines.h"

#include "log/AppLog.h"
#include "platform/audio/AudioSystem.h"

namespace corvallet {

namespace {

const QString& scrubLogCategory()
{
    static const QString category = QStringLiteral("audio.router.scrub");
    return category;
}

}  // namespace

ScrubOutputEngines::ScrubOutputEngines(std::shared_ptr<AudioSystem> audioSystem, SendsProvider sends)
    : m_audioSystem(std::move(audioSystem))
    , m_sends(std::move(sends))
{
}

ScrubOutputEngines::~ScrubOutputEngines()
{
    stop();
}

QSet<QString> ScrubOutputEngines::captureDeviceUIDs(const std::optional<QString>& programmeUID,
                                                    const std::optional<QString>& ltcUID,
                                                    const QList<AudioTrack>& tracks)
{
    QSet<QString> uids;
    if (programmeUID && !programmeUID->isEmpty())
        uids.insert(*programmeUID);
    // Only an unset LTC UID falls back to the programme device. With programme "A", an unset LTC
    // gives A again and the set stays {A}; an LTC that is set but empty adds nothing.
    const std::optional<QString>& ltc = ltcUID ? ltcUID : programmeUID;
    if (ltc && !ltc->isEmpty())
        uids.insert(*ltc);
    for (const AudioTrack& track : tracks)
        if (track.deviceUID && !track.deviceUID->isEmpty())
            uids.insert(*track.deviceUID);
    return uids;
}

QStringList ScrubOutputEngines::conflictingUIDs(AudioSystem& system, const QList<OutputBus>& buses,
                                                const QSet<QString>& conflictUIDs)
{
    QStringList out;
    if (conflictUIDs.isEmpty())
        return out;
    for (const OutputBus& bus : buses) {
        const QString& uid = bus.deviceUID;
        // The system is asked about sharing only for a UID that is already in the conflict set.
        if (!uid.isEmpty() && conflictUIDs.contains(uid) && !outputDeviceIsShared(system, uid))
            out.append(uid);
    }
    return out;
}

void ScrubOutputEngines::stopEngines(const QList<OutputBusEngine>& engines)
{
    for (const OutputBusEngine& engine : engines)
        engine.stop();
}

ScrubStartOutcome ScrubOutputEngines::start(const QList<OutputBus>& buses, const OutputRouteMatrix& routeMatrix,
                                           const QSet<QString>& conflictUIDs)
{
    if (!m_audioSystem)
        return ScrubStartOutcome::failed(makeError(QString::fromLatin1(AudioSystem::kErrorDomain),
                                                  AudioSystem::unavailable, AudioSystem::unavailableText()));
    // Checked before the running set is touched, so a refusal leaves earlier engines playing.
    const QStringList conflicts = conflictingUIDs(*m_audioSystem, buses, conflictUIDs);
    if (!conflicts.isEmpty()) {
        applog::info(scrubLogCategory(),
                     QStringLiteral("Refusing scrub start. HAL conflict on UIDs: ") + conflicts.join(QLatin1Char(',')));
        // Two buses on one device yield its UID twice: A, B, A is logged as it stands, but the
        // outcome carries A, B.
        QStringList distinct = conflicts;
        distinct.removeDuplicates();
        return ScrubStartOutcome::conflict(distinct);
    }

    QList<OutputBusEngine> old;
    {
        std::lock_guard lock(m_scrubLock);
        old.swap(m_scrubBusEngines);
        m_scrubRouteMatrix.clear();
    }
    // A chunk that arrives from here until the new set is published finds no engines and returns
    // at once.
    stopEngines(old);

    QList<OutputBusEngine> built;
    for (qsizetype i = 0; i < buses.size(); ++i) {
        const int position = static_cast<int>(i);
        auto engine = OutputBusEngine::build(*m_audioSystem, buses[i], position,
                                             QStringLiteral("Corvallet Scrub %1").arg(position + 1));
        if (!engine) {
            // Nothing is published yet, so the engines built so far are known only to this list.
            // If the third of three buses fails, engines 0 and 1 are stopped here.
            stopEngines(built);
            return ScrubStartOutcome::failed(engine.error());
        }
        built.append(std::move(engine).value());
    }
    {
        std::lock_guard lock(m_scrubLock);
        m_scrubBusEngines = built;
        m_scrubRouteMatrix = routeMatrix;
    }
    applog::info(scrubLogCategory(), QStringLiteral("Started %1 scrub engine(s)").arg(built.size()));
    return ScrubStartOutcome::started();
}

void ScrubOutputEngines::stop()
{
    QList<OutputBusEngine> old;
    {
        std::lock_guard lock(m_scrubLock);
        old.swap(m_scrubBusEngines);
        m_scrubRouteMatrix.clear();
    }
    // Makes a repeated stop silent, such as the destructor's after an explicit one.
    if (old.isEmpty())
        return;
    stopEngines(old);
    applog::info(scrubLogCategory(), QStringLiteral("Stopped %1 scrub engine(s)").arg(old.size()));
}

QList<OutputBusEngine> ScrubOutputEngines::engines() const
{
    std::lock_guard lock(m_scrubLock);
    return m_scrubBusEngines;
}

void ScrubOutputEngines::scheduleChunk(const std::vector<std::vector<float>>& rows)
{
    QList<OutputBusEngine> engines;
    OutputRouteMatrix routes;
    {
        std::lock_guard lock(m_scrubLock);
        engines = m_scrubBusEngines;
        routes = m_scrubRouteMatrix;
    }
    if (engines.isEmpty() || routes.isEmpty())
        return;
    // Taken after scrubLock is released: the two locks are never held together.
    const OutputSendMatrix sends = m_sends ? m_sends() : OutputSendMatrix();

    // Per feeder thread, grown once: no allocation per chunk once warm.
    thread_local std::vector<std::span<const float>> views;
    thread_local std::vector<float> left;
    thread_local std::vector<float> right;
    // The spans point into the caller's rows and are valid for this call only, so those of the
    // previous chunk must go first. Clearing keeps the capacity.
    views.clear();
    for (const std::vector<float>& row : rows)
        views.emplace_back(row);

    const OutputBusMix::Routing routing{&routes, &sends, nullptr, nullptr};
    for (qsizetype i = 0; i < engines.size(); ++i) {
        const OutputBusEngine& engine = engines[i];
        const bool stereo = engine.rightChannel.has_value();
        // The index passed is the engine's list position, which selects its routing. When mix
        // returns false, nothing is scheduled on that engine for this chunk.
        if (OutputBusMix::mix(views, routing, static_cast<int>(i), engine.volume, stereo, left, right))
            engine.schedule(left, right);
    }
}

}  // namespace corvallet
