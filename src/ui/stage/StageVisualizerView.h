#pragma once

#include "stage/MVRScene.h"
#include "stage/MVRSceneSource.h"
#include "stage/StageObject.h"
#include "stage/StageSceneModel.h"
#include "tracking/PSNBinding.h"
#include "tracking/PSNTracker.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"
#include "tracking/SafeZoneViolation.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class SegmentedControl;
class SettingBinding;
class StageBoxCanvas;
class StageSceneHost;
class StageZonesPane;
struct StageModelLoaderSet;
class UserDefaults;

// The stage visualiser window: the imported rig, the stage objects authored in
// the project, the trackers (live, or recorded with the take the player has
// loaded) and the safe zones, in a 3-D view, an isometric view and the plan
// and section box editors; inspectors for objects, trackers and their
// bindings, tracker data and zones; the MVR import. Everything it shows is read
// from its sources on each refresh; every edit is written back through them.
class StageVisualizerView : public QWidget {
    Q_OBJECT

public:
    enum class ViewportTab { threeD, iso, plan, section };
    enum class InspectorTab { objects, trackers, data, zones };
    static QString viewportTabRaw(ViewportTab tab);
    static QString inspectorTabRaw(InspectorTab tab);
    static QString windowID() { return QStringLiteral("stage-visualizer"); }

    struct Sources {
        std::function<const MVRSceneSource*()> scene;  // the imported scene and its archive
        std::function<QList<StageObject>()> stageObjects;
        std::function<void(QList<StageObject>)> setStageObjects;
        std::function<QList<SafeZone>()> zones;
        std::function<void(QList<SafeZone>)> setZones;
        std::function<QList<SafeZoneCueRule>()> zoneRules;
        std::function<void(QList<SafeZoneCueRule>)> setZoneRules;
        std::function<QList<PSNBinding>()> bindings;
        std::function<void(QList<PSNBinding>)> setBindings;
        std::function<QSet<QUuid>()> activeZoneIDs;  // at the cue standing now
        std::function<PSNTrackerMap()> trackers;     // live, or recorded at the player's time
        std::function<QList<PSNRosterEntry>()> roster;
        std::function<bool()> isPlayback;
        std::function<bool()> trackingLoaded;     // a take's tracking is loaded (playback)
        std::function<bool()> receiverListening;  // the live receiver runs
        std::function<std::optional<QString>()> mvrFilename;
        // A file read and parsed by the import: the wiring stores it in the
        // project and saves.
        std::function<void(MVRSceneSource::Parsed parsed, QString fileName, QString path)> imported;
        std::shared_ptr<StageModelLoaderSet> loaders;
        // The scene's build notes (the application log, "INFO" in "mvr").
        std::function<void(QString)> log;
        // Saves the show (off the main thread); after a model import.
        std::function<void()> save;
        // The violations recorded in the loaded take (scanned off the main
        // thread; the answer comes on the main thread); none outside playback.
        std::function<void(std::function<void(QList<SafeZoneViolation>)> done)> scanViolations;
        std::function<void(double seconds)> seek;
        // Shows the preferences at the tracking settings.
        std::function<void()> openTrackingSettings;
    };

    StageVisualizerView(Sources sources, UserDefaults& defaults, QWidget* parent = nullptr);
    ~StageVisualizerView() override;

    // The imported objects in order, then the authored ones (each a fresh id).
    std::vector<MVRSceneObject> sceneObjects() const;
    bool hasContent() const;

    // Reads the sources and redraws now; scheduleRefresh does it at most
    // every third of a second.
    void refresh();
    void scheduleRefresh();

    void setViewportTab(ViewportTab tab);
    ViewportTab viewportTab() const { return m_viewportTab; }
    void setInspectorTab(InspectorTab tab);
    InspectorTab inspectorTab() const { return m_inspectorTab; }

    // Reads and parses the file on a worker; the result is applied on the
    // main thread.
    void importMVRFile(const QString& path);
    bool isImporting() const { return m_importing; }
    // A 3-D model file (glb, gltf, obj or dae) as a new stage object named
    // after the file; read on a worker, then the show is saved. Returns false
    // for a format without a reader here.
    bool importModelFile(const QString& path);
    bool isImportingModel() const { return m_importingModel; }
    const QString& importError() const { return m_importError; }

    // What the scene view's callbacks do.
    void bindTracker(qint64 trackerID, const QString& target);
    void moveStageObject(const QString& uuid, float x, float y);
    void autoMatchTrackers();
    void clearBindings();
    void unbindBinding(const QUuid& id);
    // Removes every binding of the tracker (a double click on its chip).
    void unlinkTracker(qint64 trackerID);
    void setTrackerRelative(qint64 trackerID, bool relative);
    bool trackerRelative(qint64 trackerID) const;
    void addStageObject();
    void deleteStageObject(const QUuid& id);
    void addZone();
    void deleteZone(const QUuid& id);
    // The zone selection shared by the zones tab and the plan and section
    // canvases.
    void selectZone(const QUuid& id);
    // A new zone as "Add zone" and the plan canvas make it: a box 4 m by
    // 2 m by 2 m standing on the floor 2 m along y, or a cylinder of the
    // same footprint's radius (2 m) and height.
    static SafeZone newZone(SafeZone::Shape::Kind kind = SafeZone::Shape::Kind::box);
    // The shape the plan canvas draws new zones with.
    void setZoneDrawShape(SafeZone::Shape::Kind kind);
    SafeZone::Shape::Kind zoneDrawShape() const { return m_zoneDrawShape; }
    // Turns a zone into the other shape (same footprint, height).
    void setZoneShape(const QUuid& id, SafeZone::Shape::Kind kind);
    // Changes one zone of the show's list in place; the others keep theirs.
    void editZone(const QUuid& id, const std::function<void(SafeZone&)>& edit);
    // The cue at which a zone becomes active: that of its first activate
    // rule, 0 without one.
    static double zoneActivationCue(const QList<SafeZoneCueRule>& rules, const QUuid& zoneID);
    // The rules with the zone's activate rules replaced by one at `cue`, or by
    // none when `cue` is not above 0. A cue that is not finite changes nothing
    // (nullopt).
    static std::optional<QList<SafeZoneCueRule>> withActivationCue(QList<SafeZoneCueRule> rules, const QUuid& zoneID,
                                                                   double cue);
    void setZoneActivationCue(const QUuid& zoneID, double cue);
    void openTrackingSettings();

    // Scans the loaded take's tracking for violations again.
    void refreshViolations();
    const QList<SafeZoneViolation>& playbackViolations() const { return m_violations; }
    static QString violationText(const SafeZoneViolation& violation);

    // "PLAYBACK · synced to player", "LIVE · 3 trackers", ...
    QString statusLine() const;
    static QString statusLineText(bool playback, bool trackingLoaded, bool listening, int rosterCount);

    StageSceneHost* sceneHost() const { return m_host; }
    StageBoxCanvas* planCanvas() const;
    StageBoxCanvas* sectionCanvas() const;
    QLabel* bannerLabel() const { return m_banner; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* modeBadge() const { return m_badge; }
    QWidget* emptyState() const { return m_emptyPage; }
    std::optional<QUuid> selectedZoneID() const { return m_selectedZone; }
    std::optional<QUuid> selectedObjectID() const { return m_selectedObject; }

private:
    void buildHeader(QVBoxLayout* layout);
    QWidget* buildViewports();
    QWidget* buildInspector();
    QWidget* buildEmptyState();
    void makeCanvases();
    void refreshScene();
    void refreshInspector();
    void refreshObjectsPane();
    void refreshZonesPane();
    void refreshTrackersPane();
    void refreshDataPane();
    void refreshViolationsSection();
    void fillObjectEditor();
    void editSelectedObject(const std::function<void(StageObject&)>& edit);
    void applyImported(MVRSceneSource::Parsed parsed, const QString& fileName, const QString& path);

    Sources m_sources;
    UserDefaults& m_defaults;
    SettingBinding* m_showLabels;
    SettingBinding* m_showTrails;
    SettingBinding* m_showGeometry;
    SettingBinding* m_showAttachPoints;
    ViewportTab m_viewportTab = ViewportTab::threeD;
    InspectorTab m_inspectorTab = InspectorTab::objects;
    std::optional<StageCameraPreset> m_cameraPreset;
    std::optional<QUuid> m_selectedZone;
    std::optional<QUuid> m_selectedObject;
    QSet<QUuid> m_breachZones;
    bool m_importing = false;
    bool m_importingModel = false;
    QList<SafeZoneViolation> m_violations;
    quint64 m_violationScan = 0;
    QString m_importError;
    bool m_hideScene = false;  // after a failed import, until the window opens again
    QString m_importingName;
    std::optional<bool> m_badgeShowsPlayback;  // the state the badge's style shows
    std::optional<bool> m_captionShowsZones;   // the state the canvas captions show

    QLabel* m_badge = nullptr;
    QProgressBar* m_importProgress = nullptr;
    QPushButton* m_importButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_editorPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyError = nullptr;
    QWidget* m_emptyButtons = nullptr;
    SegmentedControl* m_viewportPicker = nullptr;
    QStackedWidget* m_viewports = nullptr;
    QWidget* m_hostPage = nullptr;
    StageSceneHost* m_host = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_banner = nullptr;
    QLabel* m_planCaption = nullptr;
    QLabel* m_sectionCaption = nullptr;
    QStackedWidget* m_planStack = nullptr;
    QStackedWidget* m_sectionStack = nullptr;
    StageBoxCanvas* m_planZones = nullptr;
    StageBoxCanvas* m_planObjects = nullptr;
    StageBoxCanvas* m_sectionZones = nullptr;
    StageBoxCanvas* m_sectionObjects = nullptr;
    SegmentedControl* m_inspectorPicker = nullptr;
    QStackedWidget* m_inspector = nullptr;
    QListWidget* m_objectList = nullptr;
    StageZonesPane* m_zonesPane = nullptr;
    QLineEdit* m_objectName = nullptr;
    QComboBox* m_objectType = nullptr;
    std::optional<QUuid> m_objectEditorID;  // the object the fields show
    QComboBox* m_drawShape = nullptr;
    SafeZone::Shape::Kind m_zoneDrawShape = SafeZone::Shape::Kind::box;
    QWidget* m_trackersPane = nullptr;
    QVBoxLayout* m_bindingRows = nullptr;
    QTableWidget* m_dataTable = nullptr;
    QTimer m_throttle;
    QTimer m_dataTimer;
};

}  // namespace corvallet
