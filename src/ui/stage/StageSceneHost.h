#pragma once

#include "stage/StageFileProvider.h"
#include "stage/StageModel.h"
#include "stage/StageModelLoaders.h"
#include "stage/StageSceneModel.h"
#include "ui/stage/StageSceneView.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QPointF>
#include <QQuaternion>
#include <QQuickWidget>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <QVector3D>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class StageSceneList;

// The 3-D stage: one QML scene (Qt Quick 3D) drawing what a
// `StageSceneModel` says, fed through small list models. Owns the scene
// logic for its view (object poses, trackers, zones) and turns pointer
// events into picks, tracker drops and floor drags for the host.
//
// Everything runs on the main thread. Units are metres throughout; the
// "stage" node turns the stage frame (z up) into the drawn world (y up).
class StageSceneHost : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QQuaternion stageRotation READ stageRotation CONSTANT)
    Q_PROPERTY(QVector3D cameraPosition READ cameraPosition NOTIFY cameraChanged)
    Q_PROPERTY(QQuaternion cameraRotation READ cameraRotation NOTIFY cameraChanged)
    Q_PROPERTY(bool orthographic READ orthographic NOTIFY cameraChanged)
    Q_PROPERTY(double orthographicScale READ orthographicScale NOTIFY cameraChanged)
    Q_PROPERTY(double moveSeconds READ moveSeconds NOTIFY animationChanged)
    Q_PROPERTY(double cameraSeconds READ cameraSeconds NOTIFY animationChanged)

public:
    // The bindings, zones and display switches of each update.
    using Inputs = StageSceneView;

    explicit StageSceneHost(QWidget* parent = nullptr);
    ~StageSceneHost() override;

    const StageSceneModel& scene() const { return m_scene; }

    // A new object list: rebuilt (placeholders again, camera to the
    // three-quarter view) when its uuids changed, otherwise moved in place.
    // Returns true on a rebuild.
    bool setObjects(const std::vector<MVRSceneObject>& objects);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // One refresh from the trackers now shown: places bound objects,
    // labels, trails, zone colours; returns the breached active zones.
    QSet<QUuid> refresh(const PSNTrackerMap& trackers);
    QSet<QUuid> refresh(const PSNTrackerMap& trackers, double monotonicSeconds);

    void applyCameraPreset(StageCameraPreset preset, bool orthographic);
    // Animation lengths of tracker moves and camera moves (0: none).
    void setAnimationSeconds(double moves, double camera);

    // What the loaded bodies of one build may hold: parts of one body, and
    // vertices and parts drawn over the whole scene (a body counted once
    // per object showing it). A body past a bound is not attached: its
    // object keeps what it has (the placeholder box at first).
    struct BodyLimits {
        std::size_t maxPartsPerBody = GDTFGeometryLoader::maxBodyParts;
        std::size_t maxSceneVertices = 4'000'000;
        std::size_t maxSceneParts = 20'000;
    };
    void setBodyLimits(BodyLimits limits) { m_bodyLimits = limits; }

    // A loaded body replaces the object's placeholder box. `yUp` wraps it
    // in a quarter turn about x (glTF content). A load started for another
    // build (`signature`) or for an object no longer shown is dropped.
    // `placement` puts it within the object (an MVR geometry file's own
    // matrix), applied after the turn. Bodies attached with the same
    // `shareKey` (the loader's key: one fixture type), turn and placement
    // are one body: its parts are worked out once and every object showing
    // it hands the scene that same list. Returns false when nothing was
    // attached.
    bool attachLoadedModel(std::size_t signature, const QString& uuid, const StageModel& model, bool yUp,
                           const QMatrix4x4& placement = QMatrix4x4(), const QString& shareKey = {});

    // Bodies for the objects of each build: user models always; with
    // `useGeometry`, MVR geometry files and GDTF fixture bodies read through
    // `provider` (a file of the loaded MVR archive; called on a worker).
    // `sourceKey` names the archive the provider reads (its files are cached
    // under it).
    void setGeometry(bool useGeometry, StageFileProvider provider, const QString& sourceKey = {});
    // The application's loaders (their caches shared by every view); a host
    // given none makes its own over Assimp's reader process at the first
    // build.
    void setLoaders(std::shared_ptr<StageModelLoaderSet> loaders);

    // One update of a view that redraws from its sources: the object list
    // (rebuilt or moved in place), the inputs, then one refresh from the
    // trackers. Returns the breached active zones.
    QSet<QUuid> updateScene(const std::vector<MVRSceneObject>& objects, Inputs inputs, const PSNTrackerMap& trackers);

    // What lies under a point of the view, as a binding target text.
    std::optional<QString> targetAt(const QPointF& point);
    // Where the pointer's ray meets the stage floor (stage x, y).
    std::optional<QPointF> floorPointAt(const QPointF& point);

    void setAuthoredUUIDs(QSet<QString> uuids) { m_authored = std::move(uuids); }
    // Where the scene's build notes go: the application log at level "INFO"
    // in category "mvr" (the message only; may be called from any thread's
    // completion, always on the main thread).
    void setLog(std::function<void(QString)> log) { m_log = std::move(log); }
    // The build note of a scene: objects, fixtures, the geometry switch and
    // the bounds' radius.
    static QString sceneLogText(const std::vector<MVRSceneObject>& objects, bool useGeometry, float radius);
    void setOnBind(std::function<void(qint64, QString)> onBind) { m_onBind = std::move(onBind); }
    void setOnMoveObject(std::function<void(QString, float, float)> onMove) { m_onMove = std::move(onMove); }

    // The drag-hover highlight (a point over the view, or none when the drag left).
    void updateDragHover(std::optional<QPointF> point);
    std::optional<QString> highlightedTarget() const { return m_highlighted; }
    std::optional<QString> movingUUID() const { return m_movingUUID; }

    QQuaternion stageRotation() const;
    QVector3D cameraPosition() const { return m_cameraPosition; }
    QQuaternion cameraRotation() const { return m_cameraRotation; }
    bool orthographic() const { return m_orthographic; }
    double orthographicScale() const { return m_orthographicScale; }
    double moveSeconds() const { return m_moveSeconds; }
    double cameraSeconds() const { return m_cameraSeconds; }

    // The QML scene's status (for the host's fallback text and tests).
    bool sceneReady() const;

signals:
    void cameraChanged();
    void animationChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool applyObjects(const std::vector<MVRSceneObject>& objects);
    void pushObjects();
    void startLoads();
    void pushTrackerDrawing();
    void pushZones(const QSet<QUuid>& breached);
    void placeCamera(const QVector3D& position, const QVector3D& target);
    QStringList pickNames(const QPointF& point);

    StageSceneModel m_scene;
    Inputs m_inputs;
    StageSceneList* m_objectList;
    StageSceneList* m_zoneList;
    StageSceneList* m_labelList;
    StageSceneList* m_trailList;
    // One placed body as the scene draws it: its parts, and the rows the
    // QML scene makes its nodes from.
    struct SharedBody {
        StageModel model;
        QVariantList rows;
        std::size_t vertices = 0;
    };
    // What an object shows: the bodies attached to it, and their rows
    // together (the one body's own list when there is one).
    struct ObjectBody {
        std::vector<std::shared_ptr<const SharedBody>> bodies;
        QVariantList rows;
    };
    static std::shared_ptr<const SharedBody> makeSharedBody(StageModel model);

    QHash<QString, ObjectBody> m_bodies;                            // by object uuid
    QHash<QString, std::shared_ptr<const SharedBody>> m_sharedBodies;  // by share key, turn and placement
    BodyLimits m_bodyLimits;
    std::size_t m_sceneVertices = 0;
    std::size_t m_sceneParts = 0;
    bool m_useGeometry = true;
    StageFileProvider m_provider;
    QString m_sourceKey;
    std::shared_ptr<StageModelLoaderSet> m_loaders;
    QSet<QUuid> m_breached;
    PSNTrackerMap m_lastTrackers;
    QElapsedTimer m_clock;

    QVector3D m_cameraPosition{0, 6, 16};
    QVector3D m_cameraTarget;
    QQuaternion m_cameraRotation;
    bool m_orthographic = false;
    double m_orthographicScale = 10;
    double m_moveSeconds = 0.34;
    double m_cameraSeconds = 0.5;

    QSet<QString> m_authored;
    std::function<void(qint64, QString)> m_onBind;
    std::function<void(QString, float, float)> m_onMove;
    std::function<void(QString)> m_log;
    std::optional<QString> m_highlighted;
    std::optional<QString> m_movingUUID;
    std::optional<QPointF> m_orbitFrom;
};

}  // namespace corvallet
