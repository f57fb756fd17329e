#pragma once

#include "tracking/PSNTracker.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace corvallet {

class SerialQueue;

// A tracker of the simulated rig.
struct PSNSimTrackerInfo {
    int id = 0;
    QString name;
};

// One scripted automation cue: where the named trackers go and how long the
// move takes.
struct PSNSimCue {
    QString label;
    QHash<int, PSNVec3> targets;
    QHash<int, PSNVec3> oriTargets;
    double duration = 0;
};

// One tracker's current pose, for display.
struct PSNSimPose {
    int id = 0;
    QString name;
    PSNVec3 pos;
    std::optional<PSNVec3> target;
};

// The built-in simulated PosiStageNet source: a five-tracker stage rig and an
// eight-cue script, at rest. It holds the state a sender would need but has
// no sending path: it opens no socket and starts no timer.
class PSNSimulator : public QObject {
    Q_OBJECT

public:
    explicit PSNSimulator(QObject* parent = nullptr);
    ~PSNSimulator() override;

    bool isRunning() const { return m_isRunning; }
    double rateHz() const { return m_rateHz; }
    QString systemName() const { return m_systemName; }
    const QList<PSNSimPose>& livePoses() const { return m_livePoses; }
    qint64 packetsSent() const { return m_packetsSent; }
    int cueIndex() const { return m_cueIndex; }
    bool isMoving() const { return m_isMoving; }
    const QList<PSNSimTrackerInfo>& trackers() const { return m_trackers; }
    const QList<PSNSimCue>& cues() const { return m_cues; }
    const QHash<int, PSNVec3>& settled() const { return m_settled; }
    const QHash<int, PSNVec3>& settledOri() const { return m_settledOri; }
    const QHash<int, PSNVec3>& from() const { return m_from; }
    const QHash<int, PSNVec3>& target() const { return m_target; }
    double moveDuration() const { return m_moveDuration; }
    int socket() const { return m_sock; }

    // The rig and the script as the simulator carries them.
    static QList<PSNSimTrackerInfo> rig();
    static QList<PSNSimCue> script();

private:
    bool m_isRunning = false;
    double m_rateHz = 30;
    QString m_systemName = QStringLiteral("Corvallet PSN Sim");
    QList<PSNSimPose> m_livePoses;
    qint64 m_packetsSent = 0;
    int m_cueIndex = 0;
    bool m_isMoving = false;
    QList<PSNSimTrackerInfo> m_trackers;
    QList<PSNSimCue> m_cues;
    QHash<int, PSNVec3> m_settled;
    QHash<int, PSNVec3> m_from;
    QHash<int, PSNVec3> m_target;
    QHash<int, PSNVec3> m_settledOri;
    QHash<int, PSNVec3> m_fromOri;
    QHash<int, PSNVec3> m_targetOri;
    double m_moveStart = 0;
    double m_moveDuration = 2.5;
    int m_sock = -1;
    int m_infoCounter = 0;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace corvallet
