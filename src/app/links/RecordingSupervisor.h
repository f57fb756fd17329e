#pragma once

#include "foundation/Timer.h"
#include "recording/RecordingGrowthCheck.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace corvallet {

class AppState;
class CameraManager;
class CueManager;
class NDIManager;
class OSCManager;
class RecordingManager;
class Scheduler;
class Subscriptions;

// The application's watch over the running take, on the main thread: the
// recorder's take clock becomes the application's recording time (the video
// time of every cue and event stamped into the take), the file of the live take
// reaches the cue manager, a recovered encoder is counted, the movie file is
// checked every 30 seconds for growth, picture stalls and returns become show
// events of the take and reach Companion, and the recorder's recovery request
// restarts the programme source. Holds every manager weakly and skips what
// needs one that is gone.
class RecordingSupervisor : public QObject {
    Q_OBJECT
public:
    struct Managers {
        QPointer<AppState> appState;
        QPointer<RecordingManager> recorder;
        QPointer<CueManager> cues;
        QPointer<OSCManager> osc;
        QPointer<CameraManager> camera;
        QPointer<NDIManager> ndi;
    };

    static constexpr std::chrono::seconds kGrowthCheckInterval{30};

    // `scheduler` carries the growth timer and the recording-time hop.
    RecordingSupervisor(Managers managers, Scheduler& scheduler, QObject* parent = nullptr);
    ~RecordingSupervisor() override;

    // Follows the recorder's stalls and recovery requests (while this
    // supervisor lives), subscribes to its live file and starts the growth
    // timer.
    void install(Subscriptions& subscriptions);

    void videoStallChanged(bool stalled);
    void requestVideoRecovery();
    // One growth check: the file is measured off the main thread and judged
    // back on it; `done` runs on the main thread after (also when the check
    // was skipped).
    void runGrowthCheck(std::function<void()> done = {});

    const RecordingGrowthCheck& growth() const { return m_growth; }

private:
    void applyGrowth(std::int64_t size);
    void recordShowEvent(const QString& title, const QString& detail);

    Managers m_managers;
    Scheduler& m_scheduler;
    Timer m_growthTimer;
    RecordingGrowthCheck m_growth;
    bool m_growthMeasuring = false;
};

}  // namespace corvallet
