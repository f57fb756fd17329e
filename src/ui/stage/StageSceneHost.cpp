/*
 * Draws the stage in a Qt Quick scene and turns mouse, wheel and drag events into picks, moves and
 * camera changes. A scene model works out poses, labels and trails; the push functions turn its
 * state and the stored inputs into rows of four lists that the QML document reads as context
 * properties. A changed object set causes a rebuild, which drops the loaded bodies, resets the
 * camera and starts new loads, whose results arrive later and are matched to their build by
 * signature. Between rebuilds, refresh applies the trackers first and then pushes the rows,
 * because the rows are read from the poses just computed.
 */
#include "ui/stage/StageSceneHost.h"
#include "ui/kit/HandBackOf.h"

#include "foundation/MainThread.h"
#include "ui/stage/StageLineGeometry.h"
#include "ui/stage/StageMeshGeometry.h"
#include "ui/stage/StageSceneList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMatrix3x3>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

QVector3D stageSceneHostVector(const StageVector& v)
{
    return QVector3D(v[0], v[1], v[2]);
}

// Emissive tints for pushObjects: hover wins, because the moving tint is applied only while the
// emissive is still black.
const QColor kStageSceneHoverColour = QColor::fromRgbF(0.23f, 0.43f, 0.96f);
const QColor kStageSceneMovingColour = QColor::fromRgbF(0.2f, 0.85f, 1.0f);

}  // namespace

// The role names given to each list are the keys the push functions insert into their rows, so a
// role added or renamed here has to change there and in the QML as well.
StageSceneHost::StageSceneHost(QWidget* parent)
    : QQuickWidget(parent),
      m_objectList(new StageSceneList({"name", "position", "rotation", "size", "color", "metalness", "roughness",
                                       "emissive", "placeholder", "corners", "cornerRadius", "attachVisible",
                                       "popped", "parts"},
                                      this)),
      m_zoneList(new StageSceneList({"name", "position", "rotation", "scale", "cylinder", "color", "shown"}, this)),
      m_labelList(new StageSceneList({"tracker", "text", "color", "anchor", "shown"}, this)),
      m_trailList(new StageSceneList({"name", "points", "color", "shown"}, this))
{
    // A function-local static runs its initialiser once per process, however many hosts are made.
    // It stands ahead of setSource so that the types are known when the QML is loaded.
    static const bool registered = [] {
        qRegisterMetaType<std::shared_ptr<const StageMesh>>();
        qmlRegisterType<StageLineGeometry>("Corvallet.Stage", 1, 0, "StageLineGeometry");
        qmlRegisterType<StageMeshGeometry>("Corvallet.Stage", 1, 0, "StageMeshGeometry");
        return true;
    }();
    Q_UNUSED(registered);
    // Started before setObjects below, which may refresh and read the elapsed time.
    m_clock.start();
    setAcceptDrops(true);
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFocusPolicy(Qt::StrongFocus);
    placeCamera(m_cameraPosition, QVector3D());
    // The properties are set before setSource so that the document's bindings find them when they
    // are first evaluated.
    QQmlContext* context = rootContext();
    context->setContextProperty(QStringLiteral("host"), this);
    context->setContextProperty(QStringLiteral("objectList"), m_objectList);
    context->setContextProperty(QStringLiteral("zoneList"), m_zoneList);
    context->setContextProperty(QStringLiteral("labelList"), m_labelList);
    context->setContextProperty(QStringLiteral("trailList"), m_trailList);
    setSource(QUrl(QStringLiteral("qrc:/stage/StageScene.qml")));
    // An empty scene still has its floor, lights and camera.
    setObjects({});
}

StageSceneHost::~StageSceneHost() = default;

// False while the QML is loading or after it failed to load; the functions that call into the root
// object test this first.
bool StageSceneHost::sceneReady() const
{
    return status() == QQuickWidget::Ready && rootObject() != nullptr;
}

// Turns the stage's z-up axes into the view's y-up ones: stage (0, 0, 1) becomes (0, 1, 0) and
// stage (0, 1, 0) becomes (0, 0, -1).
QQuaternion StageSceneHost::stageRotation() const
{
    return QQuaternion::fromAxisAndAngle(1, 0, 0, -90);
}

// Returns true when the scene was rebuilt. In that case the zone, label and trail lists stay empty
// until the caller's next refresh.
bool StageSceneHost::setObjects(const std::vector<MVRSceneObject>& objects)
{
    const bool rebuilt = applyObjects(objects);
    if (!rebuilt) {
        // As every update of the view: objects not bound to a tracker take
        // their new rest poses, bound ones their trackers' again.
        refresh(m_lastTrackers);
    }
    return rebuilt;
}

// The scene model decides whether the objects differ enough for a rebuild; if not, this returns
// false and leaves bodies, camera and rows alone. After a rebuild all that was tied to the former
// objects is cleared before new rows are pushed.
bool StageSceneHost::applyObjects(const std::vector<MVRSceneObject>& objects)
{
    const bool rebuilt = m_scene.setObjects(objects);
    if (!rebuilt)
        return false;
    m_bodies.clear();
    m_sharedBodies.clear();
    // The totals count what is in m_bodies, so they go back to zero together with it; otherwise
    // the scene limits would be used up by bodies no longer shown.
    m_sceneVertices = 0;
    m_sceneParts = 0;
    // Both may name an object that the new scene lacks. Clearing the second also ends an object
    // move in progress.
    m_highlighted.reset();
    m_movingUUID.reset();
    m_zoneList->setRows({});  // made again by the next refresh
    m_labelList->setRows({});
    m_trailList->setRows({});
    pushObjects();
    // The view angle starts afresh with each build, but the chosen projection is kept.
    applyCameraPreset(StageCameraPreset::threeQuarter, m_orthographic);
    if (m_log)
        m_log(sceneLogText(m_scene.objects(), m_useGeometry, m_scene.sceneRadius()));
    // Comes after the clearing above, so that even a load completing at once adds its body to the
    // new tables instead of being wiped.
    startLoads();
    return true;
}

// For 12 objects of which 3 are fixtures, with geometry on and a radius of 8.27, the text is
// "scene: 12 objs, 3 fixtures, geometry=true, bounds r=8.3m".
QString StageSceneHost::sceneLogText(const std::vector<MVRSceneObject>& objects, bool useGeometry, float radius)
{
    const auto fixtures = std::count_if(objects.begin(), objects.end(), [](const MVRSceneObject& object) {
        return object.type == MVRObjectType::fixture;
    });
    return QStringLiteral("scene: %1 objs, %2 fixtures, geometry=%3, bounds r=%4m")
        .arg(objects.size())
        .arg(fixtures)
        .arg(useGeometry ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(double(radius), 0, 'f', 1);
}

// Stores the inputs first because a rebuild already pushes object rows that read them. It calls
// applyObjects rather than setObjects, which would add a refresh with the previous trackers before
// the one wanted here.
QSet<QUuid> StageSceneHost::updateScene(const std::vector<MVRSceneObject>& objects, Inputs inputs,
                                   const PSNTrackerMap& trackers)
{
    m_inputs = std::move(inputs);
    applyObjects(objects);
    return refresh(trackers);
}

void StageSceneHost::setGeometry(bool useGeometry, StageFileProvider provider, const QString& sourceKey)
{
    // Takes effect at the next build, as other changes of an object do.
    m_useGeometry = useGeometry;
    m_provider = std::move(provider);
    m_sourceKey = sourceKey;
}

// A null set is allowed: startLoads then makes a default one at the next build.
void StageSceneHost::setLoaders(std::shared_ptr<StageModelLoaderSet> loaders)
{
    m_loaders = std::move(loaders);
}

// Starts up to three loads per object: its geometry file, its fixture type and its custom model.
// Each that succeeds adds a body to the object, so one object can show several.
void StageSceneHost::startLoads()
{
    if (!m_loaders)
        m_loaders = StageModelLoaderSet::makeDefault();
    const std::size_t signature = m_scene.signature();
    // Loads can outlive the widget, so the completions hold a guarded pointer and do nothing once
    // it is null.
    const QPointer<StageSceneHost> self(this);
    // Each completion carries its build's signature: a load that ends after
    // a rebuild is dropped.
    // The loader's key shares the body among the objects of one file.
    const auto attach = [self, signature](const QString& uuid, bool yUp, QMatrix4x4 placement, QString shareKey) {
        // An empty result attaches nothing, which leaves the object's placeholder in view if no
        // other body arrives.
        return [self, signature, uuid, yUp, placement, shareKey](std::optional<StageModel> model) {
            if (self && model)
                self->attachLoadedModel(signature, uuid, *model, yUp, placement, shareKey);
        };
    };
    // A copy, because the closures below run later and setGeometry may have replaced the member by
    // then.
    const auto provider = m_provider;
    // Files of an archive are cached under the archive's key, so another
    // scene's file of the same name is read anew.
    const QString prefix = m_sourceKey + QLatin1Char('/');
    if (m_log && m_useGeometry && provider) {
        // The first fixture's type file, measured on a worker (the archive
        // is inflated off the main thread).
        const auto first = std::find_if(m_scene.objects().begin(), m_scene.objects().end(),
                                        [](const MVRSceneObject& object) { return object.type == MVRObjectType::fixture; });
        if (first != m_scene.objects().end()) {
            const QString name = first->name;
            const std::optional<QString> spec = first->gdtfSpec;
            // The hand-back is created here, before the worker starts. The worker itself touches
            // no member of the host; it only carries the guarded pointer along.
            QThreadPool::globalInstance()->start([self, back = handBackOf(*this), provider, name, spec] {
                // A fixture without a type file and a file the provider can't deliver both end up
                // as bytes=0 in the text; the dash in place of the name tells the first case.
                const std::optional<QByteArray> bytes = spec ? provider(*spec) : std::nullopt;
                const QString text = QStringLiteral("first fixture '%1' gdtf='%2' bytes=%3")
                                         .arg(name, spec ? *spec : QStringLiteral("\u2014"))
                                         .arg(bytes ? bytes->size() : 0);
                // The log is tested again on return, since the host or its log function may have
                // gone in the meantime.
                back.post([self, text] {
                    if (self && self->m_log)
                        self->m_log(text);
                });
            });
        }
    }
    for (const MVRSceneObject& object : m_scene.objects()) {
        // Bodies are stored by uuid and attachLoadedModel refuses an empty one, so a load would be
        // wasted.
        if (object.uuid.isEmpty())
            continue;
        if (m_useGeometry && provider) {
            // A file whose format is not recognised by its name is not requested at all.
            if (object.geometryFile && MVRGeometryLoader::formatOf(*object.geometryFile)) {
                const QString name = *object.geometryFile;
                // The file's own matrix places it within the object.
                const QMatrix4x4 placement = object.geometryTransform
                                                 ? StageSceneModel::nodeTransform(*object.geometryTransform)
                                                 : QMatrix4x4();
                // The cache key doubles as the share key, so objects using the same file with the
                // same placement end up with one body between them.
                m_loaders->geometry.load(prefix + name, [provider, name] { return provider(name); },
                                         attach(object.uuid, true, placement, prefix + name));
            }
            // Fixture types get neither the y-up turn nor a placement matrix, unlike the geometry
            // files above.
            if (object.type == MVRObjectType::fixture && object.gdtfSpec) {
                const QString spec = *object.gdtfSpec;
                // Opened inside the scene's archive: the type's own files
                // count against the load that extracted it.
                m_loaders->gdtf.load(prefix + spec,
                                     std::function<std::optional<MVRArchive>()>(
                                         [provider, spec] { return provider.archive(spec); }),
                                     attach(object.uuid, false, QMatrix4x4(), prefix + spec));
            }
        }
        // Needs neither the geometry switch nor an archive, since the bytes travel with the
        // object.
        if (object.customModelData && object.customModelExt) {
            // Keyed by the bytes too: a model the user replaces is loaded anew
            // at the next build instead of the first one coming back from
            // the cache for the object's whole life.
            const QString key = object.uuid + QLatin1Char('#') + QString::number(qHash(*object.customModelData), 16);
            // The empty share key keeps this body out of m_sharedBodies; it belongs to this object
            // alone.
            m_loaders->custom.load(*object.customModelData, *object.customModelExt, key,
                                   attach(object.uuid, true, QMatrix4x4(), QString()));
        }
    }
}

// Only stores: the picture changes with the next refresh or push.
void StageSceneHost::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
}

// Uses the host's own clock in seconds, so 1,500,000,000 ns is passed on as 1.5.
QSet<QUuid> StageSceneHost::refresh(const PSNTrackerMap& trackers)
{
    return refresh(trackers, double(m_clock.nsecsElapsed()) / 1e9);
}

// Takes the time from the caller and returns the breached zones. The time should not run backwards
// between calls, as the name says monotonic.
QSet<QUuid> StageSceneHost::refresh(const PSNTrackerMap& trackers, double monotonicSeconds)
{
    // Kept so that setObjects can refresh without being given trackers. It passes this same member
    // back in, so the assignment may be to itself.
    m_lastTrackers = trackers;
    // Must run before the pushes below, which read the poses, labels, trails and moving objects it
    // updates.
    m_scene.applyTrackers(trackers, m_inputs.bindings, m_inputs.relativeIDs, monotonicSeconds, m_inputs.showLabels,
                          m_inputs.showTrails);
    m_breached = StageSceneModel::breachedZoneIDs(m_inputs.zones, m_inputs.activeZoneIDs, trackers);
    pushObjects();
    pushTrackerDrawing();
    pushZones(m_breached);
    return m_breached;
}

// Builds the rows of all objects anew from the current state. It runs on refreshes, builds,
// attached bodies and hover changes, so it must stay cheap and must not alter the scene.
void StageSceneHost::pushObjects()
{
    QList<QVariantMap> rows;
    rows.reserve(qsizetype(m_scene.objects().size()));
    for (const MVRSceneObject& object : m_scene.objects()) {
        const StageSceneModel::ObjectLook look = StageSceneModel::lookOf(object.type);
        // The scene's poses are looked up by uuid; an object without one stands where its own
        // transform puts it.
        const auto pose = object.uuid.isEmpty() ? std::optional(StageSceneModel::transformPose(object.transform))
                                                : m_scene.pose(object.uuid);
        // An object's own dimensions replace the default size for its type.
        const QVector3D size = object.dimensions ? stageSceneHostVector(*object.dimensions) : look.size;
        QVariantMap row;
        row.insert(QStringLiteral("name"), object.uuid.isEmpty() ? object.name : object.uuid);
        row.insert(QStringLiteral("position"), pose ? pose->position : QVector3D());
        row.insert(QStringLiteral("rotation"), pose ? pose->orientation : QQuaternion());
        row.insert(QStringLiteral("size"), size);
        row.insert(QStringLiteral("color"), look.color);
        row.insert(QStringLiteral("metalness"), look.metalness);
        row.insert(QStringLiteral("roughness"), look.roughness);
        QColor emissive = Qt::black;
        QString popped;
        if (m_highlighted && !object.uuid.isEmpty()) {
            // The highlight is either a uuid or a corner name. With "A1#c3", object A1 pops that
            // corner and keeps its black emissive if it has dimensions; without dimensions it has
            // no corners, so the whole object is tinted instead.
            const qsizetype mark = m_highlighted->indexOf(QLatin1String("#c"));
            if (mark >= 0 && m_highlighted->left(mark) == object.uuid && object.dimensions)
                popped = *m_highlighted;
            else if (*m_highlighted == object.uuid || (mark >= 0 && m_highlighted->left(mark) == object.uuid))
                emissive = kStageSceneHoverColour;
        }
        if (emissive == Qt::black && m_scene.movingObjects().contains(object.uuid))
            emissive = kStageSceneMovingColour;
        row.insert(QStringLiteral("emissive"), emissive);
        // The end iterator stands for "no body" and also covers objects without a uuid. The
        // placeholder is therefore drawn until the first body is attached.
        const auto body = object.uuid.isEmpty() ? m_bodies.constEnd() : m_bodies.constFind(object.uuid);
        row.insert(QStringLiteral("placeholder"), body == m_bodies.constEnd());
        // The body's rows as made when it was attached: a refresh copies no
        // part, and equal lists compare at once.
        row.insert(QStringLiteral("parts"), body != m_bodies.constEnd() ? body->rows : QVariantList());
        QVariantList corners;
        if (object.dimensions && !object.uuid.isEmpty()) {
            // Names run from "#c0" to "#c7" after the uuid, the form the highlight test above
            // takes apart.
            for (int corner = 0; corner < 8; ++corner) {
                QVariantMap dot;
                dot.insert(QStringLiteral("name"), object.uuid + QStringLiteral("#c") + QString::number(corner));
                dot.insert(QStringLiteral("position"), StageSceneModel::cornerOffset(size, corner));
                corners.append(dot);
            }
        }
        row.insert(QStringLiteral("corners"), corners);
        row.insert(QStringLiteral("cornerRadius"), object.dimensions ? StageSceneModel::attachPointRadius(size) : 0.0f);
        row.insert(QStringLiteral("attachVisible"), m_inputs.showAttachPoints);
        row.insert(QStringLiteral("popped"), popped);
        rows.append(row);
    }
    m_objectList->setRows(std::move(rows));
}

void StageSceneHost::pushTrackerDrawing()
{
    // Sorted so that the rows keep a steady order by tracker id from one refresh to the next.
    QList<int> ids = m_scene.labels().keys();
    std::sort(ids.begin(), ids.end());
    QList<QVariantMap> labels;
    for (int id : ids) {
        const StageSceneModel::Label& label = m_scene.labels()[id];
        const auto pose = m_scene.pose(label.hostUUID);
        // A label whose host object has no pose has nowhere to stand and gets no row.
        if (!pose)
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("tracker"), id);
        row.insert(QStringLiteral("text"), label.text);
        row.insert(QStringLiteral("color"), label.color);
        // 0.6 m above the object's origin along the object's own z.
        row.insert(QStringLiteral("anchor"), pose->position + pose->orientation.rotatedVector(QVector3D(0, 0, 0.6f)));
        row.insert(QStringLiteral("shown"), label.visible && m_inputs.showLabels);
        labels.append(row);
    }
    m_labelList->setRows(std::move(labels));

    ids = m_scene.trails().keys();
    std::sort(ids.begin(), ids.end());
    QList<QVariantMap> trails;
    for (int id : ids) {
        const StageSceneModel::Trail& trail = m_scene.trails()[id];
        QVariantList points;
        for (const QVector3D& point : trail.line)
            points.append(point);
        QVariantMap row;
        row.insert(QStringLiteral("name"), QStringLiteral("trail-") + QString::number(id));
        row.insert(QStringLiteral("points"), points);
        row.insert(QStringLiteral("color"), trail.color);
        // A line needs two points, so a trail that has just begun keeps its row but stays hidden.
        row.insert(QStringLiteral("shown"), trail.visible && m_inputs.showTrails && trail.line.size() >= 2);
        trails.append(row);
    }
    m_trailList->setRows(std::move(trails));
}

// Each zone gets a row, active or not; switching one on or off changes its shown flag and not the
// number of rows.
void StageSceneHost::pushZones(const QSet<QUuid>& breached)
{
    QList<QVariantMap> rows;
    for (const SafeZone& zone : m_inputs.zones) {
        const bool cylinder = zone.shape.kind == SafeZone::Shape::Kind::cylinder;
        QVariantMap row;
        row.insert(QStringLiteral("name"), QStringLiteral("zone-") + zone.id.toString(QUuid::WithoutBraces).toUpper());
        row.insert(QStringLiteral("position"), QVector3D(zone.cx, zone.cy, zone.cz));
        // The built-in cylinder stands along its own y: a quarter turn about
        // x stands it along stage z.
        row.insert(QStringLiteral("rotation"),
                   cylinder ? QQuaternion::fromAxisAndAngle(1, 0, 0, 90) : QQuaternion());
        // The shape holds half sizes, hence the doubling. A cylinder of radius 1.5 and half height
        // 2 gives (3, 4, 3): the height goes into y because the scale applies before the turn
        // above.
        row.insert(QStringLiteral("scale"), cylinder ? QVector3D(2 * zone.shape.radius, 2 * zone.shape.halfHeight,
                                                                 2 * zone.shape.radius)
                                                     : QVector3D(2 * zone.shape.hx, 2 * zone.shape.hy, 2 * zone.shape.hz));
        row.insert(QStringLiteral("cylinder"), cylinder);
        row.insert(QStringLiteral("color"), StageSceneModel::zoneColor(breached.contains(zone.id)));
        row.insert(QStringLiteral("shown"), m_inputs.activeZoneIDs.contains(zone.id));
        rows.append(row);
    }
    m_zoneList->setRows(std::move(rows));
}

// The projection and scale are set before placeCamera, whose signal makes listeners read them. A
// preset without an orthographic scale leaves the earlier one standing.
void StageSceneHost::applyCameraPreset(StageCameraPreset preset, bool orthographic)
{
    const StageSceneModel::Camera camera = m_scene.camera(preset, orthographic);
    m_orthographic = orthographic;
    if (camera.orthographicScale)
        m_orthographicScale = *camera.orthographicScale;
    placeCamera(camera.position, camera.target);
}

void StageSceneHost::placeCamera(const QVector3D& position, const QVector3D& target)
{
    m_cameraPosition = position;
    m_cameraTarget = target;
    // Cameras look along their own -z: turn +z onto the way back from the target.
    QVector3D back = position - target;
    // With position and target equal there is no direction to take, so the camera looks along -z.
    if (back.isNull())
        back = QVector3D(0, 0, 1);
    // Looking straight down, the way back is parallel to y and can't define a sideways axis. The
    // view's -z then serves as up, which puts stage +y at the top of the picture.
    QVector3D up(0, 1, 0);
    if (QVector3D::crossProduct(back.normalized(), up).length() < 1e-4f)
        up = QVector3D(0, 0, -1);
    m_cameraRotation = QQuaternion::fromDirection(back.normalized(), up);
    emit cameraChanged();
}

// Negative durations count as zero.
void StageSceneHost::setAnimationSeconds(double moves, double camera)
{
    m_moveSeconds = std::max(0.0, moves);
    m_cameraSeconds = std::max(0.0, camera);
    emit animationChanged();
}

// Splits each part's matrix into the position, rotation and scale that a row carries. This is done
// once per body, so that objects sharing it reuse the same rows.
std::shared_ptr<const StageSceneHost::SharedBody> StageSceneHost::makeSharedBody(StageModel model)
{
    auto body = std::make_shared<SharedBody>();
    body->vertices = model.vertexCount();
    body->rows.reserve(qsizetype(model.parts.size()));
    for (const StageModel::Part& part : model.parts) {
        QVector3D translation(part.transform(0, 3), part.transform(1, 3), part.transform(2, 3));
        QVector3D axes[3];
        for (int c = 0; c < 3; ++c)
            axes[c] = QVector3D(part.transform(0, c), part.transform(1, c), part.transform(2, c));
        // Each of the first three columns is an axis multiplied by its scale, so its length is the
        // scale: a column (0, 2, 0) gives scale 2 and axis (0, 1, 0).
        const QVector3D scale(axes[0].length(), axes[1].length(), axes[2].length());
        QMatrix3x3 rotation;
        for (int c = 0; c < 3; ++c) {
            // A flattened axis has length zero and would otherwise be divided by zero.
            const QVector3D axis = scale[c] > 0 ? axes[c] / scale[c] : QVector3D();
            for (int r = 0; r < 3; ++r)
                rotation(r, c) = axis[r];
        }
        QVariantMap entry;
        entry.insert(QStringLiteral("mesh"), StageMeshGeometry::wrap(part.mesh));
        entry.insert(QStringLiteral("position"), translation);
        entry.insert(QStringLiteral("rotation"), QQuaternion::fromRotationMatrix(rotation).normalized());
        entry.insert(QStringLiteral("scale"), scale);
        entry.insert(QStringLiteral("color"), part.mesh ? part.mesh->color : QColor(Qt::gray));
        body->rows.append(entry);
    }
    // Moved last, because the loop above still reads the parts.
    body->model = std::move(model);
    return body;
}

// Adds a loaded model to an object and returns true, or returns false and changes nothing when it
// is stale, empty or over a limit.
bool StageSceneHost::attachLoadedModel(std::size_t signature, const QString& uuid, const StageModel& model, bool yUp,
                                       const QMatrix4x4& placement, const QString& shareKey)
{
    // The signature rejects loads begun for an earlier build, even if the same uuid exists again
    // in the new one.
    if (signature != m_scene.signature() || uuid.isEmpty() || !m_scene.hasObject(uuid) || model.vertexCount() == 0)
        return false;
    if (model.parts.size() > m_bodyLimits.maxPartsPerBody)
        return false;
    // Turns a y-up model to the stage's z-up: (0, 1, 0) becomes (0, 0, 1). The product below
    // applies this turn first and the placement after it.
    QMatrix4x4 turn;
    if (yUp)
        turn.rotate(90, 1, 0, 0);
    const QMatrix4x4 placed = placement * turn;
    std::shared_ptr<const SharedBody> body;
    QString key;
    if (!shareKey.isEmpty()) {
        // The placement is part of the key because it is worked into the body: one file placed in
        // two ways needs two bodies. Nine significant digits are enough to tell any two floats
        // apart.
        key = shareKey + QLatin1Char('\n');
        for (int i = 0; i < 16; ++i)
            key += QString::number(double(placed.constData()[i]), 'g', 9) + QLatin1Char(',');
        body = m_sharedBodies.value(key);
    }
    // A shared body counts again for each object showing it: two objects with one body of 10,000
    // vertices use 20,000 of the limit.
    const std::size_t vertices = body ? body->vertices : model.vertexCount();
    const std::size_t parts = body ? body->model.parts.size() : model.parts.size();
    // Tested before a body is made, so a refused model costs no conversion and leaves the totals
    // unchanged.
    if (m_sceneVertices + vertices > m_bodyLimits.maxSceneVertices ||
        m_sceneParts + parts > m_bodyLimits.maxSceneParts)
        return false;
    if (!body) {
        body = makeSharedBody(model.transformed(placed));
        if (!key.isEmpty())
            m_sharedBodies.insert(key, body);
    }
    m_sceneVertices += vertices;
    m_sceneParts += parts;
    // Creates the entry on the first body, and that ends the placeholder.
    ObjectBody& shown = m_bodies[uuid];
    shown.bodies.push_back(body);
    // A single body's list is taken over as it is, sharing its data; from the second on, the lists
    // are joined into a new one.
    if (shown.bodies.size() == 1) {
        shown.rows = body->rows;
    } else {
        shown.rows.clear();
        for (const std::shared_ptr<const SharedBody>& each : shown.bodies)
            shown.rows.append(each->rows);
    }
    pushObjects();
    return true;
}

// Asks the QML root for the names under a widget position and keeps their order, which
// hitTestTarget receives as given. Empty until the scene is ready.
QStringList StageSceneHost::pickNames(const QPointF& point)
{
    QStringList names;
    if (!sceneReady())
        return names;
    QVariant result;
    QMetaObject::invokeMethod(rootObject(), "pickNames", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, point.x()),
                              Q_ARG(QVariant, point.y()));
    for (const QVariant& name : result.toList())
        names.append(name.toString());
    return names;
}

std::optional<QString> StageSceneHost::targetAt(const QPointF& point)
{
    return m_scene.hitTestTarget(pickNames(point));
}

// Gives nothing when the scene isn't ready, when the QML side doesn't return exactly two values,
// or when floorPoint finds no point.
std::optional<QPointF> StageSceneHost::floorPointAt(const QPointF& point)
{
    if (!sceneReady())
        return std::nullopt;
    QVariant result;
    QMetaObject::invokeMethod(rootObject(), "pointerRay", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, point.x()),
                              Q_ARG(QVariant, point.y()));
    const QVariantList ray = result.toList();
    if (ray.size() != 2)
        return std::nullopt;
    return m_scene.floorPoint(ray[0].value<QVector3D>(), ray[1].value<QVector3D>());
}

// No point clears the highlight. Drag moves arrive in quick succession, so the rows are pushed
// only when the target changes.
void StageSceneHost::updateDragHover(std::optional<QPointF> point)
{
    const std::optional<QString> target = point ? targetAt(*point) : std::nullopt;
    if (target == m_highlighted)
        return;
    m_highlighted = target;
    pushObjects();
}

// Accepts whatever is dragged, since Qt sends moves and the drop only after an accepted enter; the
// text is examined in dropEvent.
void StageSceneHost::dragEnterEvent(QDragEnterEvent* event)
{
    updateDragHover(event->position());
    event->acceptProposedAction();
}

void StageSceneHost::dragMoveEvent(QDragMoveEvent* event)
{
    updateDragHover(event->position());
    event->acceptProposedAction();
}

void StageSceneHost::dragLeaveEvent(QDragLeaveEvent* event)
{
    updateDragHover(std::nullopt);
    event->accept();
}

void StageSceneHost::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const auto id = mime && mime->hasText() ? StageSceneModel::parseTrackerDrag(mime->text()) : std::nullopt;
    // Cleared before the text is judged, so a rejected drop leaves no highlight behind either.
    updateDragHover(std::nullopt);
    if (!id) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A drop on empty floor binds nothing.
    if (const auto target = targetAt(event->position()); target && m_onBind)
        m_onBind(*id, *target);
}

void StageSceneHost::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Only an object listed in m_authored can be grabbed; a press on anything else starts an
        // orbit.
        if (const auto target = targetAt(event->position()); target && m_authored.contains(*target)) {
            m_movingUUID = *target;
            event->accept();
            return;
        }
        m_orbitFrom = event->position();
    }
    // Reached by each press that grabs nothing, so pressing another button during a move ends the
    // move.
    m_movingUUID.reset();
    QQuickWidget::mousePressEvent(event);
}

void StageSceneHost::mouseMoveEvent(QMouseEvent* event)
{
    if (m_movingUUID) {
        // The move is only reported; the object is redrawn once its owner passes in changed
        // objects. Where the pointer misses the floor, nothing is reported and the last place
        // stands.
        if (const auto floor = floorPointAt(event->position()); floor && m_onMove)
            m_onMove(*m_movingUUID, float(floor->x()), float(floor->y()));
        event->accept();
        return;
    }
    if (m_orbitFrom && (event->buttons() & Qt::LeftButton)) {
        // Orbit about the target: sideways about the world's up, up and down
        // about the camera's right, kept off the poles.
        const QPointF delta = event->position() - *m_orbitFrom;
        // Moved up at each event, so delta is the step since the last event and not since the
        // press.
        m_orbitFrom = event->position();
        QVector3D offset = m_cameraPosition - m_cameraTarget;
        // At 0.4 degrees a pixel, dragging 100 pixels to the right turns the camera by -40 degrees
        // about the vertical.
        offset = QQuaternion::fromAxisAndAngle(0, 1, 0, float(-delta.x() * 0.4)).rotatedVector(offset);
        const QVector3D right = QVector3D::crossProduct(QVector3D(0, 1, 0), offset).normalized();
        const QVector3D tilted = QQuaternion::fromAxisAndAngle(right, float(-delta.y() * 0.4)).rotatedVector(offset);
        // A tilt that would come within about 5.7 degrees of the vertical is dropped, while the
        // sideways turn of the same event still counts.
        if (std::abs(QVector3D::dotProduct(tilted.normalized(), QVector3D(0, 1, 0))) < 0.995f)
            offset = tilted;
        placeCamera(m_cameraTarget + offset, m_cameraTarget);
        event->accept();
        return;
    }
    QQuickWidget::mouseMoveEvent(event);
}

void StageSceneHost::mouseReleaseEvent(QMouseEvent* event)
{
    // Done for any button, so releasing one ends the orbit even if the left one is still held.
    m_orbitFrom.reset();
    if (m_movingUUID) {
        m_movingUUID.reset();
        event->accept();
        return;
    }
    QQuickWidget::mouseReleaseEvent(event);
}

void StageSceneHost::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is normally 120 units. Three notches forward multiply the distance by 0.9
    // three times, to 0.729 of what it was.
    const double steps = event->angleDelta().y() / 120.0;
    // A purely horizontal scroll has no zoom step and goes to the base class.
    if (steps == 0) {
        QQuickWidget::wheelEvent(event);
        return;
    }
    const QVector3D offset = (m_cameraPosition - m_cameraTarget) * float(std::pow(0.9, steps));
    // A step that would leave this range is ignored rather than clamped, so the camera stays where
    // it was.
    if (offset.length() > 0.2f && offset.length() < 1000.0f)
        placeCamera(m_cameraTarget + offset, m_cameraTarget);
    // Distance doesn't change the size of things in an orthographic view, so the scale is zoomed
    // as well: one notch takes 10 to 9. The signal is sent again because placeCamera's came before
    // the new scale, or not at all.
    if (m_orthographic) {
        m_orthographicScale = std::clamp(m_orthographicScale * std::pow(0.9, steps), 0.1, 1000.0);
        emit cameraChanged();
    }
    event->accept();
}

}  // namespace corvallet
