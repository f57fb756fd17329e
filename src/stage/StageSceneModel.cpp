/*
 * Works out the poses, labels, trails, highlights, colours, camera placement and picking results
 * of a stage view, leaving the drawing to the caller. setObjects comes first: it fills the rest
 * poses, current poses and bounds that the other calls read. applyTrackers then runs once per
 * refresh, rewriting current poses from tracker data and keeping the timing state (last positions,
 * last moves, tick count) that speed, highlights and throttled redraws depend on. Poses, trails
 * and floor points stay in the z-up stage frame, while the bounds centre, the camera and the
 * pointer rays are in the y-up world, with stageToWorld as the bridge.
 */
#include "stage/StageSceneModel.h"

#include "tracking/PSNBinding.h"
#include "tracking/SafeZoneMonitor.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace corvallet {

namespace {

// Copies the components in order, with no change of frame; the turn to the y-up world is left to
// stageToWorld.
QVector3D stageVector(const StageVector& v)
{
    return QVector3D(v[0], v[1], v[2]);
}

QVector3D stagePsn(const PSNVec3& v)
{
    return QVector3D(v.x, v.y, v.z);
}

// Directions from the scene centre towards the camera, in the y-up world and not of unit length,
// so camera() normalises them. World +z is stage -y, which puts the front camera on the negative y
// side of the stage.
QVector3D stagePresetDirection(StageCameraPreset preset)
{
    switch (preset) {
    case StageCameraPreset::front:
        return QVector3D(0.0f, 0.45f, 1.0f);
    case StageCameraPreset::plan:
        // The small z keeps the view from being exactly parallel to the world's up axis, where a
        // look-at has no defined roll.
        return QVector3D(0.0f, 1.0f, 0.001f);
    case StageCameraPreset::side:
        return QVector3D(1.0f, 0.35f, 0.001f);
    case StageCameraPreset::threeQuarter:
        return QVector3D(0.8f, 0.5f, 0.8f);
    }
    return QVector3D(0.8f, 0.5f, 0.8f);
}

}  // namespace

QString stageCameraPresetRaw(StageCameraPreset preset)
{
    switch (preset) {
    case StageCameraPreset::front:
        return QStringLiteral("front");
    case StageCameraPreset::plan:
        return QStringLiteral("plan");
    case StageCameraPreset::side:
        return QStringLiteral("side");
    case StageCameraPreset::threeQuarter:
        return QStringLiteral("threeQuarter");
    }
    return QString();
}

// Compares against the texts stageCameraPresetRaw gives, so the two directions cannot drift apart.
// The match is exact and case-sensitive. A new preset has to be added to this list as well as to
// the switch, or its text will not be read back.
std::optional<StageCameraPreset> stageCameraPresetFromRaw(const QString& raw)
{
    for (StageCameraPreset preset : {StageCameraPreset::front, StageCameraPreset::plan, StageCameraPreset::side,
                                     StageCameraPreset::threeQuarter}) {
        if (stageCameraPresetRaw(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

// ---- objects ----------------------------------------------------------------

std::size_t StageSceneModel::signatureOf(const std::vector<MVRSceneObject>& objects)
{
    std::size_t seed = objects.size();
    for (const MVRSceneObject& object : objects)
        seed = qHashMulti(seed, object.uuid);
    return seed;
}

// A rebuild is decided by the uuids alone, so an object that merely moved keeps its labels and
// trails.
bool StageSceneModel::setObjects(const std::vector<MVRSceneObject>& objects)
{
    const std::size_t signature = signatureOf(objects);
    const bool rebuild = !m_built || signature != m_signature;
    m_objects = objects;
    m_signature = signature;
    m_built = true;
    if (rebuild) {
        // Both pose maps are emptied before takeRestPoses refills them, so objects that left the
        // list are no longer known. With the last positions gone too, a tracker that sends no
        // speed counts as standing still on the next refresh.
        m_restPose.clear();
        m_pose.clear();
        m_labels.clear();
        m_trails.clear();
        m_lastPos.clear();
    }
    // Both calls read m_objects, so they have to follow its assignment.
    takeRestPoses();
    computeBounds();
    return rebuild;
}

// Normalising strips the scale from each axis, because a quaternion can hold only a rotation. A
// zero-length axis stays null after normalising, and the orientation is then left at identity.
StageSceneModel::Pose StageSceneModel::transformPose(const MVRTransform& transform)
{
    const QVector3D x = stageVector(transform.basisX).normalized();
    const QVector3D y = stageVector(transform.basisY).normalized();
    const QVector3D z = stageVector(transform.basisZ).normalized();
    QQuaternion orientation;
    if (!x.isNull() && !y.isNull() && !z.isNull()) {
        QMatrix3x3 rotation;
        for (int row = 0; row < 3; ++row) {
            // The axes go in as columns, so the rotation carries the object's own x axis onto
            // basisX, and likewise for y and z.
            rotation(row, 0) = x[row];
            rotation(row, 1) = y[row];
            rotation(row, 2) = z[row];
        }
        orientation = QQuaternion::fromRotationMatrix(rotation).normalized();
    }
    return {stageVector(transform.origin), orientation};
}

void StageSceneModel::takeRestPoses()
{
    for (const MVRSceneObject& object : m_objects) {
        // An object without a uuid cannot be named by a binding, so it gets no pose; it still
        // counts towards the bounds.
        if (object.uuid.isEmpty())
            continue;
        const Pose rest = transformPose(object.transform);
        m_restPose.insert(object.uuid, rest);
        // An existing pose is kept, so an object driven by a tracker does not jump to rest when
        // the list is taken again. An unbound one reaches its new rest pose at the next
        // applyTrackers.
        if (!m_pose.contains(object.uuid))
            m_pose.insert(object.uuid, rest);
        if (object.dimensions)
            m_dims.insert(object.uuid, stageVector(*object.dimensions));
    }
}

// Uses the origins of the objects as listed, not their sizes or tracked poses. Origins (0, 0, 0)
// and (6, 8, 0) have the stage midpoint (3, 4, 0), so the world centre is (3, 0, -4) and the
// radius is half the diagonal, 5.
void StageSceneModel::computeBounds()
{
    if (m_objects.empty()) {
        m_center = QVector3D();
        m_radius = 10.0f;
        return;
    }
    QVector3D low = stageVector(m_objects.front().transform.origin);
    QVector3D high = low;
    for (const MVRSceneObject& object : m_objects) {
        const QVector3D origin = stageVector(object.transform.origin);
        low = QVector3D(std::min(low.x(), origin.x()), std::min(low.y(), origin.y()), std::min(low.z(), origin.z()));
        high = QVector3D(std::max(high.x(), origin.x()), std::max(high.y(), origin.y()), std::max(high.z(), origin.z()));
    }
    m_center = stageToWorld((low + high) / 2.0f);
    const float half = (high - low).length() / 2.0f;
    // The floor of 2 keeps a single object, whose box has no extent, from pulling the camera onto
    // its origin.
    m_radius = half <= 2.0f ? 2.0f : half;
}

// The distance grows with the radius: a radius of 5 puts the camera 5 * 2.4 + 2 = 14 from the
// centre, and an orthographic view gets the scale 6.25. Without orthographic the scale stays
// unset.
StageSceneModel::Camera StageSceneModel::camera(StageCameraPreset preset, bool orthographic) const
{
    const float distance = m_radius * 2.4f + 2.0f;
    Camera camera;
    camera.position = m_center + distance * stagePresetDirection(preset).normalized();
    camera.target = m_center;
    if (orthographic)
        camera.orthographicScale = m_radius * 1.25f;
    return camera;
}

std::optional<StageSceneModel::Pose> StageSceneModel::pose(const QString& uuid) const
{
    const auto it = m_pose.constFind(uuid);
    return it == m_pose.constEnd() ? std::nullopt : std::optional<Pose>(*it);
}

std::optional<StageSceneModel::Pose> StageSceneModel::restPose(const QString& uuid) const
{
    const auto it = m_restPose.constFind(uuid);
    return it == m_restPose.constEnd() ? std::nullopt : std::optional<Pose>(*it);
}

// ---- trackers ---------------------------------------------------------------

QColor StageSceneModel::speedColor(float metresPerSecond)
{
    // The clamp holds the blend between the slow green and the fast red, which is reached at 3
    // m/s. At 1.5 m/s, k is 0.5 and the colour is (0.65, 0.575, 0.25).
    const float k = std::clamp(metresPerSecond / 3.0f, 0.0f, 1.0f);
    return QColor::fromRgbF(0.3f + 0.7f * k, 0.85f - 0.55f * k, 0.25f);
}

// The offset is from the box centre in the object's own axes. Corner 5 has bits 0 and 2 set, so a
// box of (2, 4, 6) gives (1, -2, 3).
QVector3D StageSceneModel::cornerOffset(const QVector3D& dims, int corner)
{
    return QVector3D((corner & 1) ? dims.x() / 2 : -dims.x() / 2, (corner & 2) ? dims.y() / 2 : -dims.y() / 2,
                     (corner & 4) ? dims.z() / 2 : -dims.z() / 2);
}

// Scales with the shortest side: 0.5 gives 0.06, while sides of 1 or more stay at 0.12 and very
// thin boxes at 0.04.
float StageSceneModel::attachPointRadius(const QVector3D& dims)
{
    return std::clamp(std::min({dims.x(), dims.y(), dims.z()}) * 0.12f, 0.04f, 0.12f);
}

StageSceneModel::Highlights StageSceneModel::applyTrackers(const PSNTrackerMap& trackers,
                                                           const QMap<qint64, QStringList>& bindings,
                                                           const QSet<qint64>& relativeIDs, double now,
                                                           bool showLabels, bool showTrails)
{
    // Objects no binding names go back to rest.
    QSet<QString> bound;
    // Targets are collected from the bindings whether or not their tracker is present, so an
    // object whose tracker drops out holds its last pose instead of returning to rest.
    for (const QStringList& targets : bindings) {
        for (const QString& target : targets)
            bound.insert(PSNBinding::parseTarget(target).first);
    }
    for (auto it = m_pose.begin(); it != m_pose.end(); ++it) {
        if (!bound.contains(it.key()) && m_restPose.contains(it.key()))
            it.value() = m_restPose.value(it.key());
    }

    // The lower limit keeps the speed division below finite when two refreshes carry the same
    // time; the first refresh has no earlier time and uses the limit itself.
    const float dt = float(std::max(m_lastApply < 0 ? 0.001 : now - m_lastApply, 0.001));
    m_lastApply = now;
    // Counted up before use, so the first refresh is tick 1. Labels take new text on multiples of
    // 5 and trails a new line on multiples of 3.
    ++m_tick;

    QSet<QString> movingNow;
    QSet<int> boundTrackers;
    for (const PSNTracker& tracker : trackers) {
        const QStringList targets = bindings.value(tracker.id);
        if (targets.isEmpty())
            continue;
        boundTrackers.insert(tracker.id);
        const QVector3D p = stagePsn(tracker.pos);
        const bool relative = relativeIDs.contains(tracker.id);
        QString first;
        QStringList moved;
        // Starts at the tracker's own position, which the trail uses if none of the targets is a
        // known object.
        QVector3D point = p;
        for (const QString& target : targets) {
            const auto [uuid, corner] = PSNBinding::parseTarget(target);
            if (uuid.isEmpty() || !m_pose.contains(uuid))
                continue;
            Pose& pose = m_pose[uuid];
            const std::optional<Pose> rest = restPose(uuid);
            // A relative tracker's position is an offset from rest: an object resting at (1, 0, 2)
            // with a tracker at (0.5, 0, 0) is placed at (1.5, 0, 2).
            point = (relative && rest) ? rest->position + p : p;
            if (!tracker.ori) {
                if (rest)
                    pose.orientation = rest->orientation;
            } else {
                // The angles arrive in radians and fromAxisAndAngle takes degrees. The product
                // applies the turn about x first, then y, then z, all about fixed axes; quaternion
                // products do not commute, so the order matters.
                const QQuaternion turn = QQuaternion::fromAxisAndAngle(0, 0, 1, qRadiansToDegrees(tracker.ori->z))
                    * QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(tracker.ori->y))
                    * QQuaternion::fromAxisAndAngle(1, 0, 0, qRadiansToDegrees(tracker.ori->x));
                // With rest on the left, the tracker's turn happens in the object's own axes
                // before the rest rotation is applied.
                pose.orientation = (relative && rest) ? rest->orientation * turn : turn;
            }
            // Places the box so that the chosen corner, not the centre, lands on the point, which
            // needs the orientation set above. For an unrotated (2, 2, 2) box hung by corner 7 at
            // (5, 0, 3), the position becomes (4, -1, 2). Without known dimensions the object is
            // placed by its origin.
            if (corner && m_dims.contains(uuid))
                pose.position = point - pose.orientation.rotatedVector(cornerOffset(m_dims.value(uuid), *corner));
            else
                pose.position = point;
            if (first.isEmpty())
                first = uuid;
            moved << uuid;
        }

        float speed = 0.0f;
        // A speed sent by the tracker wins over one derived from the last two positions. A tracker
        // seen for the first time without one counts as still.
        if (tracker.speed)
            speed = stagePsn(*tracker.speed).length();
        else if (m_lastPos.contains(tracker.id))
            speed = (p - m_lastPos.value(tracker.id)).length() / dt;
        m_lastPos.insert(tracker.id, p);
        const QColor color = speedColor(speed);

        bool turned = false;
        if (tracker.ori) {
            const QVector3D ori = stagePsn(*tracker.ori);
            // A turn is a change of more than 0.01 radians since the orientation last stored, so
            // an object rotating on the spot also counts as moving.
            if (m_lastOri.contains(tracker.id))
                turned = (ori - m_lastOri.value(tracker.id)).length() > 0.01f;
            m_lastOri.insert(tracker.id, ori);
        }
        if (speed > 0.08f || turned) {
            for (const QString& uuid : moved)
                m_lastMove.insert(uuid, now);
        }
        for (const QString& uuid : moved) {
            // The highlight outlasts the movement by half a second, so short pauses do not make it
            // flicker. An object that last moved at 10.0 still counts at 10.4 and no longer at
            // 10.5.
            if (m_lastMove.contains(uuid) && now - m_lastMove.value(uuid) < 0.5)
                movingNow.insert(uuid);
        }

        if (showLabels && !first.isEmpty()) {
            Label& label = m_labels[tracker.id];
            label.visible = true;
            label.hostUUID = first;
            // The text is refreshed on every fifth tick, so a new label can be visible with empty
            // text until then. The height shown is the tracker's own z, even for a relative
            // binding.
            if (m_tick % 5 == 0) {
                const QString text = tracker.name + QStringLiteral("   h ") + QString::number(p.z(), 'f', 1)
                    + QStringLiteral(" m   ") + QString::number(speed, 'f', 1) + QStringLiteral(" m/s");
                if (label.text != text) {
                    label.text = text;
                    label.color = color;
                }
            }
        } else if (m_labels.contains(tracker.id)) {
            m_labels[tracker.id].visible = false;
        }

        // The trail follows the last target placed (before a corner offset).
        if (!showTrails) {
            // A hidden trail keeps the points it has but collects no more.
            if (m_trails.contains(tracker.id))
                m_trails[tracker.id].visible = false;
            continue;
        }
        Trail& trail = m_trails[tracker.id];
        // Steps shorter than 0.01 are not stored, so a resting tracker does not push the path out
        // of the limited list.
        if (trail.points.isEmpty() || (trail.points.last() - point).length() >= 0.01f) {
            trail.points.append(point);
            while (trail.points.size() > maxTrail)
                trail.points.removeFirst();
        }
        trail.visible = trail.points.size() >= 2;
        // The drawn copy is renewed on every third tick, so it can lag behind the points and may
        // still be empty when the trail first becomes visible.
        if (trail.visible && m_tick % 3 == 0) {
            trail.line = trail.points;
            trail.color = color;
        }
    }

    Highlights highlights;
    // Highlights are reported as differences from the previous refresh. The pose check drops
    // objects that a rebuild has removed since then, which have nothing left to switch off.
    for (const QString& uuid : std::as_const(m_moving)) {
        if (!movingNow.contains(uuid) && m_pose.contains(uuid))
            highlights.end.insert(uuid);
    }
    for (const QString& uuid : std::as_const(movingNow)) {
        if (!m_moving.contains(uuid) && m_pose.contains(uuid))
            highlights.start.insert(uuid);
    }
    m_moving = movingNow;

    // Labels and trails go away when their tracker is unbound or absent from this refresh, so a
    // returning tracker starts a new trail. Taking the iterator from erase keeps the loop valid
    // while entries are removed.
    for (auto it = m_labels.begin(); it != m_labels.end();) {
        it = boundTrackers.contains(it.key()) ? std::next(it) : m_labels.erase(it);
    }
    for (auto it = m_trails.begin(); it != m_trails.end();) {
        it = boundTrackers.contains(it.key()) ? std::next(it) : m_trails.erase(it);
    }
    return highlights;
}

// ---- zones ------------------------------------------------------------------

QSet<QUuid> StageSceneModel::breachedZoneIDs(const QList<SafeZone>& zones, const QSet<QUuid>& activeIDs,
                                             const PSNTrackerMap& trackers)
{
    QSet<QUuid> ids;
    for (const SafeZone& zone : SafeZoneMonitor::breachedZones(zones, activeIDs, trackers))
        ids.insert(zone.id);
    return ids;
}

QColor StageSceneModel::zoneColor(bool breached)
{
    // Both colours are translucent, and the breached red is the more opaque of the two.
    return breached ? QColor::fromRgbF(0.95f, 0.20f, 0.20f, 0.28f) : QColor::fromRgbF(0.95f, 0.75f, 0.10f, 0.16f);
}

// ---- picking ----------------------------------------------------------------

std::optional<QString> StageSceneModel::hitTestTarget(const QStringList& namesNearestFirst) const
{
    for (const QString& name : namesNearestFirst) {
        if (name.isEmpty())
            continue;
        // The whole name is returned, corner included, so the caller can bind to that corner. With
        // object A known, the names "mesh", "A#c3", "A" give "A#c3". A name whose object is
        // unknown is passed over and the search goes on to the next.
        const qsizetype mark = name.indexOf(QLatin1String("#c"));
        if (mark >= 0 && m_restPose.contains(name.left(mark)))
            return name;
        if (m_restPose.contains(name))
            return name;
    }
    return std::nullopt;
}

std::optional<qint64> StageSceneModel::parseTrackerDrag(const QString& text)
{
    static const QString prefix = QStringLiteral("psn-tracker:");
    if (!text.startsWith(prefix))
        return std::nullopt;
    std::string digits = text.mid(prefix.size()).toStdString();
    // std::from_chars does not accept a leading plus sign, so one is removed first.
    if (!digits.empty() && digits.front() == '+')
        digits.erase(digits.begin());
    qint64 id = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // Requiring the parse to end at the last character refuses trailing text: "psn-tracker:12a"
    // gives nothing, "psn-tracker:+12" gives 12. A number too large for 64 bits is reported
    // through the status.
    if (digits.empty() || status != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

QString StageSceneModel::trackerDragText(qint64 id)
{
    return QStringLiteral("psn-tracker:") + QString::number(id);
}

// Solves for the height y = 0 along the ray. From (0, 4, 0) to (0, -4, 8), dy is -8 and t is 0.5,
// so the crossing is (0, 0, 4) in the world and (0, -4) on the stage. The crossing may lie beyond
// the far point.
std::optional<QPointF> StageSceneModel::floorPoint(const QVector3D& nearPoint, const QVector3D& farPoint,
                                                   float maxDistance) const
{
    const float dy = farPoint.y() - nearPoint.y();
    if (std::abs(dy) <= 0.000001f)
        return std::nullopt;
    const float t = -nearPoint.y() / dy;
    // A crossing behind the eye (the pointer above the horizon) is no point
    // on the floor.
    if (!(t >= 0.0f))
        return std::nullopt;
    const QVector3D world = nearPoint + (farPoint - nearPoint) * t;
    if (!std::isfinite(world.x()) || !std::isfinite(world.z())
        || QVector3D(world.x() - m_center.x(), 0, world.z() - m_center.z()).length() > maxDistance)
        return std::nullopt;
    // Undoes stageToWorld on the floor, where stage y is the negated world z.
    return QPointF(world.x(), -world.z());
}

// ---- looks and frames -------------------------------------------------------

StageSceneModel::ObjectLook StageSceneModel::lookOf(MVRObjectType type)
{
    const auto white = [](float level) { return QColor::fromRgbF(level, level, level); };
    switch (type) {
    case MVRObjectType::fixture:
        return {QVector3D(0.4f, 0.45f, 0.4f), QColor::fromRgbF(0.23f, 0.43f, 0.96f), 0.3f, 0.5f};
    case MVRObjectType::sceneObject:
        return {QVector3D(0.8f, 0.6f, 0.8f), QColor::fromRgbF(0.72f, 0.60f, 0.42f), 0.0f, 0.8f};
    case MVRObjectType::truss:
        return {QVector3D(3.0f, 0.18f, 0.18f), white(0.55f), 0.9f, 0.35f};
    case MVRObjectType::support:
        return {QVector3D(0.2f, 1.0f, 0.2f), white(0.45f), 0.9f, 0.35f};
    case MVRObjectType::videoScreen:
        return {QVector3D(2.0f, 1.2f, 0.1f), QColor::fromRgbF(0.30f, 0.70f, 0.85f), 0.0f, 0.8f};
    case MVRObjectType::projector:
        return {QVector3D(0.5f, 0.3f, 0.6f), QColor::fromRgbF(0.55f, 0.45f, 0.75f), 0.3f, 0.5f};
    // Named one by one rather than caught by a default, so compilers that check enum switches can
    // point out a newly added type.
    case MVRObjectType::group:
    case MVRObjectType::focusPoint:
    case MVRObjectType::other:
        break;
    }
    return {QVector3D(0.3f, 0.3f, 0.3f), white(0.6f), 0.0f, 0.8f};
}

// Unlike transformPose, this keeps any scale in the basis. The constructor takes its values row by
// row, which is why each basis vector is spread down a column.
QMatrix4x4 StageSceneModel::nodeTransform(const MVRTransform& t)
{
    // The basis vectors are the object's axes seen in the stage: columns.
    return QMatrix4x4(t.basisX[0], t.basisY[0], t.basisZ[0], t.origin[0],  //
                      t.basisX[1], t.basisY[1], t.basisZ[1], t.origin[1],  //
                      t.basisX[2], t.basisY[2], t.basisZ[2], t.origin[2],  //
                      0.0f, 0.0f, 0.0f, 1.0f);
}

// A quarter turn about x, not a mirroring, so handedness is kept: (1, 2, 3) becomes (1, 3, -2).
QVector3D StageSceneModel::stageToWorld(const QVector3D& stage)
{
    return QVector3D(stage.x(), stage.z(), -stage.y());
}

}  // namespace corvallet
