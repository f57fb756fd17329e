#pragma once

#include "audio/AudioTrack.h"
#include "audio/OutputBus.h"
#include "audio/OutputBusEngine.h"
#include "audio/OutputBusMix.h"
#include "foundation/Expected.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

class AudioSystem;

// The outcome of starting the scrub engines.
struct ScrubStartOutcome {
    enum class Kind { conflict, failed, started };

    Kind kind = Kind::started;
    QStringList conflictUIDs;    // conflict: the output devices in use for capture, each once
    std::optional<Error> error;  // failed: why an engine could not be built

    static ScrubStartOutcome conflict(QStringList uids) { return {Kind::conflict, std::move(uids), std::nullopt}; }
    static ScrubStartOutcome failed(Error error) { return {Kind::failed, {}, std::move(error)}; }
    static ScrubStartOutcome started() { return {}; }
};

// The second set of bus engines, which plays the recent audio of the take
// being recorded while the operator scrubs back through it. Built when
// scrubbing starts (refused while a bus plays on a device that is being
// captured from, unless that device is shared: outputDeviceIsShared) and
// dropped when it ends, apart from the playback engines: no retry, no
// generation, no queue. The mix is the playback mix without mute, solo,
// caller row, levels or bus delay; the send matrix is the playback one.
//
// start and stop block on the devices, on the caller's thread; scheduleChunk
// from the time-shift feeder. `scrubLock` guards the engines and matrix and is
// never held while engines are built or stopped, nor together with the
// router's lock (the sends are read after it is released).
class ScrubOutputEngines {
public:
    using SendsProvider = std::function<OutputSendMatrix()>;

    ScrubOutputEngines(std::shared_ptr<AudioSystem> audioSystem, SendsProvider sends);
    ~ScrubOutputEngines();

    ScrubOutputEngines(const ScrubOutputEngines&) = delete;
    ScrubOutputEngines& operator=(const ScrubOutputEngines&) = delete;

    // Engine i plays column i of `routeMatrix`. A start while running
    // replaces the engines; a refused start changes nothing; a failed start
    // leaves none.
    ScrubStartOutcome start(const QList<OutputBus>& buses, const OutputRouteMatrix& routeMatrix,
                           const QSet<QString>& conflictUIDs);
    void scheduleChunk(const std::vector<std::vector<float>>& rows);
    void stop();

    QList<OutputBusEngine> engines() const;

    // The capture devices in use, which scrub engines must not play on: the
    // programme device's UID, the LTC device's (the programme device standing
    // in when no LTC device is set) and every track's own device, enabled or
    // not; empty UIDs are left out. None: no such device is set.
    static QSet<QString> captureDeviceUIDs(const std::optional<QString>& programmeUID,
                                           const std::optional<QString>& ltcUID, const QList<AudioTrack>& tracks);

    // The buses' device UIDs, in bus order and repeated per bus, that are in
    // `conflictUIDs` and not shared. The default output (empty UID) never is.
    static QStringList conflictingUIDs(AudioSystem& system, const QList<OutputBus>& buses,
                                       const QSet<QString>& conflictUIDs);

private:
    static void stopEngines(const QList<OutputBusEngine>& engines);

    std::shared_ptr<AudioSystem> m_audioSystem;
    SendsProvider m_sends;
    mutable std::mutex m_scrubLock;
    QList<OutputBusEngine> m_scrubBusEngines;
    OutputRouteMatrix m_scrubRouteMatrix;
};

}  // namespace corvallet
