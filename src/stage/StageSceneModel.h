#pragma once

#include "stage/MVRScene.h"
#include "tracking/PSNTracker.h"
#include "tracking/SafeZone.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMatrix4x4>
#include <QPointF>
#include <QQuaternion>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <optional>
#include <vector>

namespace corvallet {

enum class StageCameraPreset { front, plan, side, threeQuarter };
QString stageCameraPresetRaw(StageCameraPreset preset);
std::optional<StageCameraPreset> stageCameraPresetFromRaw(const QString& raw);

// What the stage scene shows, worked out without a GPU: object poses at rest
// and as trackers drive them, tracker labels and trails, the moving
// highlight, breached zones, bounds and camera placement, and the picking
// rules. The drawing host (Qt Quick 3D) turns this into nodes.
//
// Frames: the stage frame is metres with z up; the drawn world is y up, a
// stage point (x, y, z) showing at (x, z, -y).
class StageSceneModel {
public:
    struct Pose {
        QVector3D position;
        QQuaternion orientation;
    };
    struct Label {
        QString text;
        QColor color;
        QString hostUUID;  // the tracker's first bound object
        bool visible = true;
    };
    struct Trail {
        QList<QVector3D> points;  // stage frame, oldest first
        QList<QVector3D> line;    // what is drawn: the points as of the last rebuild
        QColor color;             // of the last rebuild
        bool visible = true;
    };
    struct ObjectLook {
        QVector3D size;  // placeholder box: width (x), height (y), length (z)
        QColor color;
        float metalness = 0;
        float roughness = 0;
    };
    struct Camera {
        QVector3D position;  // world (y up)
        QVector3D target;
        std::optional<float> orthographicScale;
    };

    static constexpr int maxTrail = 80;

    // Takes a new object list. Returns true when the list of uuids changed
    // (order included): the scene is built anew, tracker labels and trails
    // start afresh. Otherwise objects keep their nodes and only their
    // transforms (and rest poses) are taken again.
    bool setObjects(const std::vector<MVRSceneObject>& objects);
    const std::vector<MVRSceneObject>& objects() const { return m_objects; }
    std::size_t signature() const { return m_signature; }
    static std::size_t signatureOf(const std::vector<MVRSceneObject>& objects);

    // Centre (world) and radius of the objects' origins.
    QVector3D sceneCenter() const { return m_center; }
    float sceneRadius() const { return m_radius; }
    Camera camera(StageCameraPreset preset, bool orthographic) const;

    // Object `uuid`'s pose now, and at rest.
    std::optional<Pose> pose(const QString& uuid) const;
    std::optional<Pose> restPose(const QString& uuid) const;
    // The pose an object's own transform gives: its origin, and the rotation
    // of its basis without the scale the basis may carry (none when an axis
    // is null).
    static Pose transformPose(const MVRTransform& transform);
    bool hasObject(const QString& uuid) const { return m_restPose.contains(uuid); }

    // One refresh: bound objects follow their trackers (absolute, relative
    // to rest, or hanging from a corner), unbound ones return to rest;
    // labels and trails of bound trackers are updated. `now` is monotonic
    // seconds. Returns the uuids whose moving highlight starts and ends.
    struct Highlights {
        QSet<QString> start;
        QSet<QString> end;
    };
    Highlights applyTrackers(const PSNTrackerMap& trackers, const QMap<qint64, QStringList>& bindings,
                             const QSet<qint64>& relativeIDs, double now, bool showLabels, bool showTrails);
    const QHash<int, Label>& labels() const { return m_labels; }
    const QHash<int, Trail>& trails() const { return m_trails; }
    const QSet<QString>& movingObjects() const { return m_moving; }

    // The active zones holding at least one tracker (boundary inside, no margin).
    static QSet<QUuid> breachedZoneIDs(const QList<SafeZone>& zones, const QSet<QUuid>& activeIDs,
                                       const PSNTrackerMap& trackers);
    static QColor zoneColor(bool breached);

    // The target text picked from the names of the nodes under a point:
    // each hit nearest first, followed by its ancestors' names (unnamed
    // nodes as empty texts). The first name that is an attach point
    // ("uuid#cN" of a known object) or a known object wins.
    std::optional<QString> hitTestTarget(const QStringList& namesNearestFirst) const;
    // "psn-tracker:" followed by a decimal id that fits 64 bits.
    static std::optional<qint64> parseTrackerDrag(const QString& text);
    static QString trackerDragText(qint64 id);
    // Where a pointer ray (world, near to far) meets the floor, in stage
    // (x, y). None for a ray parallel to the floor, a crossing behind the
    // eye, or one further than `maxDistance` from the stage centre.
    std::optional<QPointF> floorPoint(const QVector3D& nearPoint, const QVector3D& farPoint,
                                      float maxDistance = 500.0f) const;

    static ObjectLook lookOf(MVRObjectType type);
    // Maps the object's own frame into the stage frame.
    static QMatrix4x4 nodeTransform(const MVRTransform& transform);
    static QVector3D stageToWorld(const QVector3D& stage);
    // Corner n of a box of size `dims` (bit 0 +x, bit 1 +y, bit 2 +z).
    static QVector3D cornerOffset(const QVector3D& dims, int corner);
    static float attachPointRadius(const QVector3D& dims);
    static QColor speedColor(float metresPerSecond);

private:
    void computeBounds();
    void takeRestPoses();

    std::vector<MVRSceneObject> m_objects;
    std::size_t m_signature = 0;
    bool m_built = false;
    QVector3D m_center;
    float m_radius = 10.0f;
    QHash<QString, Pose> m_restPose;
    QHash<QString, Pose> m_pose;
    QHash<QString, QVector3D> m_dims;
    QHash<int, Label> m_labels;
    QHash<int, Trail> m_trails;
    QHash<int, QVector3D> m_lastPos;
    QHash<int, QVector3D> m_lastOri;
    QHash<QString, double> m_lastMove;
    QSet<QString> m_moving;
    double m_lastApply = -1.0;
    int m_tick = 0;
};

}  // namespace corvallet
