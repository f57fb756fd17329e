#pragma once

#include "tracking/PSNTracker.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Turns tracked scenery that moves or turns and then settles into cues of the
// take: an episode opens when any tracker's received speed exceeds 0.2 m/s or
// its orientation turns faster than 0.35 rad/s, gathers every tracker that
// moves, and ends with one cue once nothing has moved for 0.4 s. Main thread.
class PSNCueDetector : public QObject {
    Q_OBJECT

public:
    explicit PSNCueDetector(QObject* parent = nullptr);

    float speedThreshold = 0.2f;
    float rotSpeedThreshold = 0.35f;
    double settleTime = 0.4;

    // One frame's trackers at recording time `t`.
    void ingest(const PSNTrackerMap& trackers, double t);
    // Forgets the open episode, the previous frame and the cue count.
    void reset();

    int count() const { return m_count; }
    bool isMoving() const { return m_moving; }

    // Each axis wrapped into -pi..pi, then the length of the three.
    static float angleDifference(const PSNVec3& a, const PSNVec3& b);

signals:
    // A movement settled: (cue number, label, start seconds, duration seconds).
    void cueDetected(double number, const QString& label, double start, double duration);

private:
    QString label(const PSNTrackerMap& trackers) const;

    bool m_moving = false;
    double m_moveStartTs = 0;
    QHash<int, PSNVec3> m_startPos;
    QHash<int, PSNVec3> m_startOri;
    QSet<int> m_movedIDs;
    std::optional<double> m_quietSince;
    int m_count = 0;
    QHash<int, PSNVec3> m_prevOri;
    std::optional<double> m_prevTs;
};

}  // namespace corvallet
