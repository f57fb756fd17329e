/*
 * Watches successive tracker snapshots and reports a cue once a movement has begun and then
 * settled. Each ingest first decides which trackers move, by reported speed or by the turn since
 * the previous snapshot, and then updates one shared moving or quiet state for all of them.
 * Trackers that move at overlapping times therefore end up in the same cue. The poses stored at
 * the start of the movement are what label later measures distance and rotation against.
 */
#include "tracking/PSNCueDetector.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvallet {

PSNCueDetector::PSNCueDetector(QObject* parent) : QObject(parent) {}

float PSNCueDetector::angleDifference(const PSNVec3& a, const PSNVec3& b)
{
    // Brings each difference into the range from -pi to pi, so a turn across the seam stays small:
    // 3.1 against -3.1 differs by 6.2, which wraps to about -0.08.
    const auto wrap = [](float d) { return std::atan2(std::sin(d), std::cos(d)); };
    const float x = wrap(a.x - b.x), y = wrap(a.y - b.y), z = wrap(a.z - b.z);
    return std::sqrt(x * x + y * y + z * z);
}

void PSNCueDetector::ingest(const PSNTrackerMap& trackers, double t)
{
    std::optional<double> dt;
    if (m_prevTs) {
        const double gap = t - *m_prevTs;
        // A repeated, backward or long-gapped time leaves dt empty, and rotation is then not
        // judged for this snapshot. This also keeps the division below away from zero.
        if (gap > 0.001 && gap < 1.0)
            dt = gap;
    }
    QList<int> movingIDs;
    for (const PSNTracker& tracker : trackers) {
        const float speed = tracker.speed ? tracker.speed->length() : 0.0f;
        bool moves = speed > speedThreshold;
        if (!moves && dt && tracker.ori) {
            const auto previous = m_prevOri.constFind(tracker.id);
            // A turn of 0.01 rad within 0.02 s counts as 0.5 rad/s.
            if (previous != m_prevOri.constEnd())
                moves = double(angleDifference(*tracker.ori, *previous)) / *dt > double(rotSpeedThreshold);
        }
        if (moves)
            movingIDs.append(tracker.id);
    }
    // Rebuilt only after the comparison above. Clearing it drops trackers that are gone, so one
    // that returns is not compared with an old orientation.
    m_prevOri.clear();
    for (const PSNTracker& tracker : trackers) {
        if (tracker.ori)
            m_prevOri.insert(tracker.id, *tracker.ori);
    }
    m_prevTs = t;

    if (!movingIDs.isEmpty()) {
        if (!m_moving) {
            m_moving = true;
            m_moveStartTs = t;
            m_movedIDs.clear();
            m_startPos.clear();
            m_startOri.clear();
            // Every tracker's pose is stored, not just the moving ones', because others may join
            // before the movement settles.
            for (const PSNTracker& tracker : trackers) {
                m_startPos.insert(tracker.id, tracker.pos);
                if (tracker.ori)
                    m_startOri.insert(tracker.id, *tracker.ori);
            }
        }
        for (int id : std::as_const(movingIDs))
            m_movedIDs.insert(id);
        // Any movement starts the quiet time over, so a stop shorter than settleTime does not
        // split the cue.
        m_quietSince.reset();
        return;
    }
    if (!m_moving)
        return;
    // The first quiet snapshot only notes its time; the cue comes with a later one.
    if (!m_quietSince) {
        m_quietSince = t;
        return;
    }
    if (t - *m_quietSince >= settleTime) {
        ++m_count;
        // The duration runs to the beginning of the quiet time and leaves out the settling: a
        // start at 10.0 and quiet since 12.5 give 2.5 s, never less than 0.1. label reads
        // m_movedIDs, so the set is cleared only afterwards.
        emit cueDetected(double(m_count), label(trackers), m_moveStartTs, std::max(*m_quietSince - m_moveStartTs, 0.1));
        m_moving = false;
        m_quietSince.reset();
        m_movedIDs.clear();
    }
}

QString PSNCueDetector::label(const PSNTrackerMap& trackers) const
{
    QList<int> ids = m_movedIDs.values();
    std::sort(ids.begin(), ids.end());
    if (ids.size() == 1) {
        const int id = ids.front();
        const auto tracker = trackers.constFind(id);
        // A tracker missing from the settling snapshot is named by its id and keeps distance 0, as
        // in "Tracker 7 moved 0.0 m".
        const QString name = tracker != trackers.constEnd() ? tracker->name : QStringLiteral("Tracker %1").arg(id);
        float distance = 0;
        const auto start = m_startPos.constFind(id);
        if (tracker != trackers.constEnd() && start != m_startPos.constEnd()) {
            const PSNVec3 d{tracker->pos.x - start->x, tracker->pos.y - start->y, tracker->pos.z - start->z};
            distance = d.length();
        }
        const auto startOri = m_startOri.constFind(id);
        // Rotation is named only when the tracker stayed within 5 cm of its start and turned by
        // more than 0.02 rad, about 1.1 degrees. A turn of 1.5708 rad reads "rotated 90°".
        if (startOri != m_startOri.constEnd() && tracker != trackers.constEnd() && tracker->ori && distance < 0.05f) {
            const float turned = angleDifference(*tracker->ori, *startOri);
            if (turned > 0.02f) {
                const float degrees = turned * 180.0f / 3.1415925f;
                return QStringLiteral("%1 rotated %2°").arg(name, QString::number(double(degrees), 'f', 0));
            }
        }
        // A distance that is not a finite number never reaches the label.
        if (!std::isfinite(distance))
            distance = 0;
        return QStringLiteral("%1 moved %2 m").arg(name, QString::number(double(distance), 'f', 1));
    }
    QStringList names;
    for (int id : std::as_const(ids)) {
        const auto tracker = trackers.constFind(id);
        if (tracker != trackers.constEnd())
            names.append(tracker->name);
    }
    // The count comes from the moved ids, the names only from trackers still present. Five present
    // trackers read "5 objects moved (A, B, C…)", with the ellipsis from four ids on.
    const QString joined = names.mid(0, 3).join(QStringLiteral(", "));
    QString text = QStringLiteral("%1 objects moved").arg(ids.size());
    if (!joined.isEmpty())
        text += QStringLiteral(" (") + joined + (ids.size() >= 4 ? QStringLiteral("…") : QString()) + QLatin1Char(')');
    return text;
}

void PSNCueDetector::reset()
{
    m_moving = false;
    m_quietSince.reset();
    m_movedIDs.clear();
    m_startPos.clear();
    m_startOri.clear();
    m_prevOri.clear();
    m_prevTs.reset();
    // Numbering starts over, so the next cue is number 1. m_moveStartTs needs no reset because the
    // next movement sets it before it is read.
    m_count = 0;
}

}  // namespace corvallet
