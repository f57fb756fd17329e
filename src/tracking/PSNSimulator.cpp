/*
 * Builds the fixed data of a simulated stage rig and places its trackers at the script's first
 * cue. The constructor takes rig() and script() into members, then derives the settled, start and
 * target poses from them, so all three agree and no move is under way.
 */
#include "tracking/PSNSimulator.h"

#include "foundation/SerialQueue.h"

namespace corvallet {

PSNSimulator::PSNSimulator(QObject* parent)
    : QObject(parent), m_trackers(rig()), m_cues(script()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.psnsim")))
{
    // Needs a script with at least one cue. The home cue lists no orientations, so value() falls
    // back to a zero vector for each tracker.
    const PSNSimCue& home = m_cues.front();
    for (const PSNSimTrackerInfo& tracker : std::as_const(m_trackers)) {
        m_settled.insert(tracker.id, home.targets.value(tracker.id));
        m_settledOri.insert(tracker.id, home.oriTargets.value(tracker.id));
    }
    m_from = m_target = m_settled;
    m_fromOri = m_targetOri = m_settledOri;
}

PSNSimulator::~PSNSimulator() = default;

QList<PSNSimTrackerInfo> PSNSimulator::rig()
{
    return {{1, QStringLiteral("US Truss")},
            {2, QStringLiteral("DS Bar")},
            {3, QStringLiteral("Lift SL")},
            {4, QStringLiteral("Lift SR")},
            {5, QStringLiteral("Mid Bar")}};
}

// A cue lists only the trackers it concerns. The last one resets orientation for 1 and 5 alone, as
// no other tracker is turned by the cues before it.
QList<PSNSimCue> PSNSimulator::script()
{
    const PSNVec3 zero{0, 0, 0};
    QHash<int, PSNVec3> allHome;
    for (int id = 1; id <= 5; ++id)
        allHome.insert(id, zero);
    // 30 and 90 degrees with pi taken as 3.1415925, as the cue detector's
    // degree figures take it.
    return {
        {QStringLiteral("Home, all at rest"), allHome, {}, 1.5},
        {QStringLiteral("Q10. DS Bar flies in 3 m"), {{2, PSNVec3{0, 0, -3}}}, {}, 4.0},
        {QStringLiteral("Q15. Lifts rise 2 m"), {{3, PSNVec3{0, 0, 2}}, {4, PSNVec3{0, 0, 2}}}, {}, 2.0},
        {QStringLiteral("Q20. US Truss + Mid Bar in"), {{1, PSNVec3{0, 0, -2}}, {5, PSNVec3{0, 0, -2.5f}}}, {}, 6.0},
        {QStringLiteral("Q25. DS Bar to deck"), {{2, PSNVec3{0, 0, -6}}}, {}, 3.0},
        {QStringLiteral("Q28. US Truss tilts 30°"), {}, {{1, PSNVec3{0.5235987f, 0, 0}}}, 3.0},
        {QStringLiteral("Q29. Mid Bar rotates 90°"), {}, {{5, PSNVec3{0, 0, 1.5707963f}}}, 4.0},
        {QStringLiteral("Q30, reset all"), allHome, {{1, zero}, {5, zero}}, 5.0},
    };
}

}  // namespace corvallet
