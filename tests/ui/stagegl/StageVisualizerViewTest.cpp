// The stage visualiser window over a project held by the test (under Xvfb):
// building from scratch, tracker drops and the binding rules, authored
// objects moved by the 3-D view, the canvases editing zones or objects, the
// status line, badge and banner, and the MVR import.
#include "ui/stage/StageVisualizerView.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "tracking/SafeZoneMonitor.h"
#include "ui/stage/StageBoxCanvas.h"
#include "ui/stage/StageSceneHost.h"

#include "stage/StageMVRFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace StageVisualizerViewTest_cpp {

using namespace corvallet;

namespace {

// The project and receivers as the window's sources see them.
struct Show {
    QList<StageObject> objects;
    QList<SafeZone> zones;
    QList<SafeZoneCueRule> rules;
    int settingsOpened = 0;
    QList<PSNBinding> bindings;
    QSet<QUuid> active;
    PSNTrackerMap trackers;
    QList<PSNRosterEntry> roster;
    bool playback = false;
    bool loaded = false;
    bool listening = true;
    MVRSceneSource scene;
    int objectWrites = 0;
    int bindingWrites = 0;
    int saves = 0;
    std::vector<std::function<void(QList<SafeZoneViolation>)>> scans;
    std::vector<double> seeks;
    std::vector<QString> importedFiles;

    StageVisualizerView::Sources sources()
    {
        StageVisualizerView::Sources s;
        s.scene = [this]() -> const MVRSceneSource* { return &scene; };
        s.stageObjects = [this] { return objects; };
        s.setStageObjects = [this](QList<StageObject> list) {
            objects = std::move(list);
            ++objectWrites;
        };
        s.zones = [this] { return zones; };
        s.setZones = [this](QList<SafeZone> list) { zones = std::move(list); };
        s.zoneRules = [this] { return rules; };
        s.setZoneRules = [this](QList<SafeZoneCueRule> list) { rules = std::move(list); };
        s.openTrackingSettings = [this] { ++settingsOpened; };
        s.bindings = [this] { return bindings; };
        s.setBindings = [this](QList<PSNBinding> list) {
            bindings = std::move(list);
            ++bindingWrites;
        };
        s.activeZoneIDs = [this] { return active; };
        s.trackers = [this] { return trackers; };
        s.roster = [this] { return roster; };
        s.isPlayback = [this] { return playback; };
        s.trackingLoaded = [this] { return loaded; };
        s.receiverListening = [this] { return listening; };
        s.mvrFilename = [] { return std::optional<QString>(); };
        s.save = [this] { ++saves; };
        s.scanViolations = [this](std::function<void(QList<SafeZoneViolation>)> done) { scans.push_back(done); };
        s.seek = [this](double seconds) { seeks.push_back(seconds); };
        s.imported = [this](MVRSceneSource::Parsed parsed, QString fileName, QString) {
            importedFiles.push_back(fileName);
            scene.adopt(std::move(parsed));
        };
        return s;
    }
};

class StageVisualizerGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        view = std::make_unique<StageVisualizerView>(show.sources(), *defaults);
        view->resize(900, 640);
        view->show();
    }

    bool drop(const QString& text, const QPointF& at)
    {
        StageSceneHost* host = view->sceneHost();
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &event);
        return event.isAccepted();
    }

    // The zones tab's row of a zone, or null when it has none.
    QWidget* rowOf(const QUuid& id) const
    {
        return view->findChild<QWidget*>(QStringLiteral("zoneRow") + id.toString(QUuid::WithoutBraces));
    }

    QTemporaryDir dir;
    Show show;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StageVisualizerView> view;
};

}  // namespace

TEST_F(StageVisualizerGL, BuildFromScratchThenBindTrackersByDropAndTheBindingRules)
{
    ASSERT_FALSE(view->hasContent());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("No stage yet"));
    EXPECT_EQ(view->sceneHost(), nullptr);

    view->findChild<QPushButton*>(QStringLiteral("buildFromScratch"))->click();
    ASSERT_EQ(show.objects.size(), 1);
    const StageObject object = show.objects.first();
    EXPECT_EQ(object.name, QStringLiteral("Object"));
    EXPECT_EQ(view->selectedObjectID(), std::optional<QUuid>(object.id));
    EXPECT_FALSE(view->emptyState()->isVisible());
    StageSceneHost* host = view->sceneHost();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->sceneReady());
    const QString uuid = object.id.toString(QUuid::WithoutBraces).toUpper();

    // Without trackers the pane says where they come from, as a link to the
    // tracking settings.
    view->setInspectorTab(StageVisualizerView::InspectorTab::trackers);
    QPushButton* settingsLink = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        settingsLink = view->findChild<QPushButton*>(QStringLiteral("noTrackers"));
        return settingsLink && settingsLink->isVisible() &&
               settingsLink->text() ==
                   QStringLiteral("Turn on the PSN receiver in Settings > Lighting > Tracking to map trackers.");
    }));
    QTest::mouseClick(settingsLink, Qt::LeftButton);
    EXPECT_EQ(show.settingsOpened, 1);

    // A tracker chip dropped on the object in the 3-D view binds it, named
    // from the roster; dropped again it replaces its binding.
    show.roster = {{4, QStringLiteral("Alice")}};
    view->setInspectorTab(StageVisualizerView::InspectorTab::trackers);
    EXPECT_NE(view->findChild<QPushButton*>(QStringLiteral("trackerChip4")), nullptr);
    // Laid out at its place in the window, then seen from above.
    ASSERT_TRUE(test::waitUntil([&] { return host->width() > 100 && host->height() > 100; }));
    host->setAnimationSeconds(0, 0);
    host->applyCameraPreset(StageCameraPreset::plan, false);
    host->grabFramebuffer();
    const QPointF centre = QRectF(host->rect()).center();
    ASSERT_TRUE(drop(StageSceneModel::trackerDragText(4), centre));
    ASSERT_EQ(show.bindings.size(), 1);
    EXPECT_EQ(show.bindings[0].psnTrackerID, 4);
    EXPECT_EQ(show.bindings[0].psnTrackerName, QStringLiteral("Alice"));
    EXPECT_EQ(show.bindings[0].mvrObjectUUID, uuid);
    EXPECT_TRUE(show.bindings[0].relative);
    EXPECT_EQ(show.bindings[0].cornerIndex, std::nullopt);
    ASSERT_TRUE(drop(StageSceneModel::trackerDragText(4), centre));
    EXPECT_EQ(show.bindings.size(), 1);

    // The rule's table: a corner moves the binding, a tracker not in the
    // roster binds with no name, an empty object part binds nothing.
    struct Row {
        qint64 tracker;
        QString target;
        int count;
        std::optional<int> corner;
        QString name;
    };
    const QList<Row> rows{
        {4, uuid + QStringLiteral("#c2"), 1, 2, QStringLiteral("Alice")},
        {4, uuid + QStringLiteral("#cx"), 1, std::nullopt, QStringLiteral("Alice")},
        {9, uuid, 2, std::nullopt, QString()},
        {9, QStringLiteral("#c1"), 2, std::nullopt, QString()},
        {9, QString(), 2, std::nullopt, QString()},
    };
    for (const Row& row : rows) {
        view->bindTracker(row.tracker, row.target);
        ASSERT_EQ(show.bindings.size(), row.count) << row.target.toStdString();
        EXPECT_EQ(show.bindings.last().psnTrackerID, row.tracker);
        EXPECT_EQ(show.bindings.last().cornerIndex, row.corner);
        EXPECT_EQ(show.bindings.last().psnTrackerName, row.name);
    }
    view->bindTracker(4, uuid + QStringLiteral("#c2"));
    view->refresh();
    // The tracker pane lists the corner as people count it.
    EXPECT_TRUE(test::waitUntil([&] {
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QStringLiteral("corner 3"))
                return true;
        }
        return false;
    }));

    // The relative switch covers every binding of the tracker.
    view->setTrackerRelative(9, false);
    EXPECT_FALSE(view->trackerRelative(9));
    EXPECT_TRUE(view->trackerRelative(4));

    // The scene's inputs carry the bindings; deleting the object takes its
    // bindings, corner bindings included.
    EXPECT_EQ(host->inputs().bindings.value(4), QStringList{uuid + QStringLiteral("#c2")});
    view->deleteStageObject(object.id);
    EXPECT_TRUE(show.bindings.isEmpty());
    EXPECT_EQ(view->selectedObjectID(), std::nullopt);
    EXPECT_TRUE(view->emptyState()->isVisible());
}

TEST_F(StageVisualizerGL, TheThreeDViewMovesOnlyAuthoredObjects)
{
    StageObject object;
    object.cz = 0.5f;
    show.objects = {object};
    MVRSceneSource::Parsed rig = MVRSceneSource::parse(test::rigMVR());
    ASSERT_TRUE(rig.scene);
    show.scene.adopt(std::move(rig));
    view->refresh();
    StageSceneHost* host = view->sceneHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->scene().objects().size(), 4u);  // three imported, then the authored one

    // The view's drag reports stage x and y of the object it moves.
    host->setAnimationSeconds(0, 0);
    host->applyCameraPreset(StageCameraPreset::plan, false);
    host->grabFramebuffer();
    const int writes = show.objectWrites;
    view->moveStageObject(object.id.toString(QUuid::WithoutBraces).toLower(), 3, -2);
    ASSERT_EQ(show.objectWrites, writes + 1);
    EXPECT_FLOAT_EQ(show.objects[0].cx, 3);
    EXPECT_FLOAT_EQ(show.objects[0].cy, -2);
    EXPECT_FLOAT_EQ(show.objects[0].cz, 0.5f);
    // An imported object is not the project's to move.
    view->moveStageObject(QStringLiteral("0B8C2E44-7F31-4D2A-8E1B-2C3D4E5F6A7B"), 1, 1);
    EXPECT_EQ(show.objectWrites, writes + 1);

    // Auto-match: the roster name "riser " finds the imported riser.
    show.roster = {{2, QStringLiteral("RISER ")}, {3, QStringLiteral("nobody")}};
    view->autoMatchTrackers();
    ASSERT_EQ(show.bindings.size(), 1);
    EXPECT_EQ(show.bindings[0].mvrObjectUUID, QStringLiteral("0B8C2E44-7F31-4D2A-8E1B-2C3D4E5F6A7B"));
    view->clearBindings();
    EXPECT_TRUE(show.bindings.isEmpty());
}

TEST_F(StageVisualizerGL, StatusLineBadgeAndBanner)
{
    struct Row {
        bool playback, loaded, listening;
        int roster;
        QString text;
    };
    const QList<Row> rows{
        {true, true, false, 0, QStringLiteral("PLAYBACK \u00B7 synced to player")},
        {true, false, true, 3, QStringLiteral("PLAYBACK \u00B7 no PSN recorded for this take")},
        {false, true, false, 5, QStringLiteral("LIVE \u00B7 receiver off")},
        {false, false, true, 0, QStringLiteral("LIVE \u00B7 0 trackers")},
        {false, false, true, 1, QStringLiteral("LIVE \u00B7 1 trackers")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StageVisualizerView::statusLineText(row.playback, row.loaded, row.listening, row.roster), row.text);

    // Two zones, both active, a tracker inside each: the banner names them in
    // the project's order, as plain text.
    show.objects = {StageObject{}};
    SafeZone trap;
    trap.name = QStringLiteral("Trap <b>");
    trap.cx = -3;
    trap.cz = 1;
    SafeZone pit;
    pit.name = QStringLiteral("Pit");
    pit.cx = 3;
    pit.cz = 1;
    show.zones = {trap, pit};
    show.active = {trap.id, pit.id};
    PSNTracker a;
    a.id = 1;
    a.pos = {3, 0, 1};
    PSNTracker b;
    b.id = 2;
    b.pos = {-3, 0, 1};
    show.trackers = {{1, a}, {2, b}};
    show.roster = {{1, QStringLiteral("A")}, {2, QStringLiteral("B")}};
    view->refresh();
    EXPECT_EQ(view->bannerLabel()->text(), QStringLiteral("\u26A0 SAFE ZONE BREACH, Trap <b>, Pit  \u00B7  advisory only"));
    EXPECT_EQ(view->bannerLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->bannerLabel()->isVisible());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("LIVE \u00B7 2 trackers"));
    EXPECT_EQ(view->modeBadge()->text(), QStringLiteral("LIVE"));
    show.playback = true;
    show.loaded = true;
    view->refresh();
    EXPECT_EQ(view->modeBadge()->text(), QStringLiteral("PLAYBACK"));
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("PLAYBACK \u00B7 synced to player"));

    // On the plan the banner keeps the last report; the trackers leaving
    // the zones clear it at the next 3-D report.
    view->setViewportTab(StageVisualizerView::ViewportTab::plan);
    show.trackers.clear();
    view->refresh();
    EXPECT_TRUE(view->bannerLabel()->isVisible());
    view->setViewportTab(StageVisualizerView::ViewportTab::threeD);
    EXPECT_FALSE(view->bannerLabel()->isVisible());
}

TEST_F(StageVisualizerGL, ThePlanDrawsZonesOnTheZonesTabAndObjectsOtherwiseTheSectionNothing)
{
    show.objects = {StageObject{}};
    view->refresh();
    view->setViewportTab(StageVisualizerView::ViewportTab::plan);
    const auto draw = [&](StageBoxCanvas* canvas) {
        ASSERT_TRUE(canvas->isVisible());
        const QSize size = canvas->size();
        // Empty space far from the origin, dragged a little down and right.
        const QPoint from(size.width() / 10, size.height() / 10);
        const QPoint to(size.width() / 5, size.height() / 5);
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    };
    // The objects tab: the plan edits stage objects.
    EXPECT_EQ(view->planCanvas()->objectName(), QStringLiteral("planObjects"));
    draw(view->planCanvas());
    EXPECT_EQ(show.objects.size(), 2);
    EXPECT_TRUE(show.zones.isEmpty());

    view->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    EXPECT_EQ(view->planCanvas()->objectName(), QStringLiteral("planZones"));
    draw(view->planCanvas());
    ASSERT_EQ(show.zones.size(), 1);
    EXPECT_EQ(show.zones[0].name, QStringLiteral("Safe zone"));
    EXPECT_EQ(view->selectedZoneID(), std::optional<QUuid>(show.zones[0].id));
    EXPECT_TRUE(view->planCanvas()->titleText().contains(QStringLiteral("X \u2194 Y")));

    view->setViewportTab(StageVisualizerView::ViewportTab::section);
    draw(view->sectionCanvas());
    EXPECT_EQ(show.zones.size(), 1);
    EXPECT_TRUE(view->sectionCanvas()->titleText().contains(QStringLiteral("height")));
}

TEST_F(StageVisualizerGL, ImportsAnMVRFileOffTheMainThreadAndShowsAFailure)
{
    const QString good = dir.filePath(QStringLiteral("Venue.mvr"));
    const QString bad = dir.filePath(QStringLiteral("Broken.mvr"));
    for (const auto& [path, bytes] : {std::pair{good, test::rigMVR()}, std::pair{bad, QByteArray("not a zip")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    view->importMVRFile(bad);
    EXPECT_TRUE(view->isImporting());
    ASSERT_TRUE(test::waitUntil([&] { return !view->isImporting(); }));
    EXPECT_TRUE(view->importError().startsWith(QStringLiteral("Can't open MVR: ")));
    auto* error = view->findChild<QLabel*>(QStringLiteral("importError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), view->importError());
    EXPECT_TRUE(show.importedFiles.empty());

    view->importMVRFile(good);
    ASSERT_TRUE(test::waitUntil([&] { return !view->isImporting(); }));
    EXPECT_TRUE(view->importError().isEmpty());
    EXPECT_EQ(show.importedFiles, std::vector<QString>{QStringLiteral("Venue.mvr")});
    EXPECT_TRUE(view->hasContent());
    ASSERT_NE(view->sceneHost(), nullptr);
    EXPECT_EQ(view->sceneHost()->scene().objects().size(), 3u);
}

TEST_F(StageVisualizerGL, TheInspectorsEditTheSelectedObjectAndZoneAndImportAModel)
{
    view->addStageObject();
    view->addStageObject();
    ASSERT_EQ(show.objects.size(), 2);
    EXPECT_NE(show.objects[0].id, show.objects[1].id);
    EXPECT_EQ(view->selectedObjectID(), std::optional<QUuid>(show.objects[1].id));  // the new one

    // Name and type of the selected object; the other keeps its own.
    auto* name = view->findChild<QLineEdit*>(QStringLiteral("stageObjectName"));
    auto* type = view->findChild<QComboBox*>(QStringLiteral("stageObjectType"));
    ASSERT_TRUE(name && type);
    EXPECT_EQ(name->text(), QStringLiteral("Object"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Riser <i>"));
    EXPECT_EQ(show.objects[1].name, QStringLiteral("Riser <i>"));
    EXPECT_EQ(show.objects[0].name, QStringLiteral("Object"));
    const int truss = type->findText(QStringLiteral("Truss"));
    ASSERT_GE(truss, 0);
    type->setCurrentIndex(truss);
    emit type->activated(truss);
    EXPECT_EQ(show.objects[1].typeRaw, QStringLiteral("truss"));

    // Deleting the selected object selects the first one left.
    view->deleteStageObject(show.objects[1].id);
    EXPECT_EQ(view->selectedObjectID(), std::optional<QUuid>(show.objects[0].id));
    view->refresh();
    EXPECT_EQ(name->text(), QStringLiteral("Object"));

    // Zones: added with the default box, named and given a margin.
    view->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    view->findChild<QPushButton*>(QStringLiteral("addZone"))->click();
    ASSERT_EQ(show.zones.size(), 1);
    EXPECT_EQ(show.zones[0].name, QStringLiteral("Safe zone"));
    EXPECT_FLOAT_EQ(show.zones[0].cy, 2);
    EXPECT_FLOAT_EQ(show.zones[0].margin, 0.3f);
    QWidget* zoneRow = rowOf(show.zones[0].id);
    ASSERT_NE(zoneRow, nullptr);
    auto* zoneName = zoneRow->findChild<QLineEdit*>(QStringLiteral("zoneName"));
    auto* margin = zoneRow->findChild<QDoubleSpinBox*>(QStringLiteral("zoneMargin"));
    ASSERT_TRUE(zoneName && margin);
    EXPECT_EQ(zoneName->text(), QStringLiteral("Safe zone"));
    zoneName->selectAll();
    QTest::keyClicks(zoneName, QStringLiteral("Pit"));
    margin->setValue(1.5);
    EXPECT_EQ(show.zones[0].name, QStringLiteral("Pit"));
    EXPECT_FLOAT_EQ(show.zones[0].margin, 1.5f);

    // A model file: read off the main thread, named after the file, its
    // extension lower-cased, the show saved once. A format without a reader
    // here is refused at once.
    const QString model = dir.filePath(QStringLiteral("Set Piece.GLB"));
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("glTF model bytes");
    file.close();
    EXPECT_FALSE(view->importModelFile(dir.filePath(QStringLiteral("scene.usdz"))));
    ASSERT_TRUE(view->importModelFile(model));
    ASSERT_TRUE(test::waitUntil([&] { return !view->isImportingModel(); }));
    ASSERT_EQ(show.objects.size(), 2);
    EXPECT_EQ(show.objects[1].name, QStringLiteral("Set Piece"));
    EXPECT_EQ(show.objects[1].modelExt, std::optional<QString>(QStringLiteral("glb")));
    EXPECT_EQ(show.objects[1].modelData, std::optional<QByteArray>("glTF model bytes"));
    EXPECT_EQ(view->selectedObjectID(), std::optional<QUuid>(show.objects[1].id));
    EXPECT_EQ(show.saves, 1);
}

TEST_F(StageVisualizerGL, InPlaybackTheZonesTabListsTheTakesViolationsAndARowSeeksToIt)
{
    show.objects = {StageObject{}};
    view->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    auto* section = view->findChild<QWidget*>(QStringLiteral("violations"));
    ASSERT_NE(section, nullptr);
    view->refreshViolations();
    EXPECT_TRUE(show.scans.empty());  // live: no scan, no section
    EXPECT_FALSE(section->isVisible());

    show.playback = true;
    SafeZoneViolation early;
    early.id = QUuid::createUuid();
    early.zoneName = QStringLiteral("Pit");
    early.trackerName = QStringLiteral("Alice");
    early.cueNumber = 12.5;
    early.enterTimestamp = 12.43;
    early.maxPenetration = 0.354f;
    early.severity = SafeZoneViolation::Severity::violation;
    SafeZoneViolation late = early;
    late.id = QUuid::createUuid();
    late.cueNumber = 14;
    late.enterTimestamp = 30;
    view->refreshViolations();
    view->refreshViolations();
    ASSERT_EQ(show.scans.size(), 2u);
    show.scans[1]({early, late});
    show.scans[0]({});  // the older scan answers last: dropped
    EXPECT_EQ(view->playbackViolations().size(), 2);
    EXPECT_EQ(StageVisualizerView::violationText(early), QStringLiteral("12.4s \u00B7 0.35m"));
    ASSERT_TRUE(test::waitUntil([&] { return section->isVisible(); }));
    bool header = false;
    for (QLabel* label : section->findChildren<QLabel*>())
        header = header || label->text() == QStringLiteral("Violations (2)");
    EXPECT_TRUE(header);
    auto* row = section->findChild<QPushButton*>(QStringLiteral("violation") + late.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(show.seeks, std::vector<double>{30});

    // An empty take says so.
    view->refreshViolations();
    show.scans.back()({});
    EXPECT_TRUE(test::waitUntil([&] {
        for (QLabel* label : section->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QStringLiteral("No safe-zone violations in this take."))
                return true;
        }
        return false;
    }));
}

TEST_F(StageVisualizerGL, ADoubleClickOnAChipUnlinksItsTrackerAndTheDataTableFollowsItsColumnSwitches)
{
    StageObject a;
    StageObject b;
    show.objects = {a, b};
    show.roster = {{4, QStringLiteral("Alice")}, {5, QStringLiteral("Bob")}};
    const auto text = [](const StageObject& object) { return object.id.toString(QUuid::WithoutBraces).toUpper(); };
    view->bindTracker(4, text(a));
    view->bindTracker(4, text(b) + QStringLiteral("#c0"));
    view->bindTracker(5, text(b));
    ASSERT_EQ(show.bindings.size(), 3);
    view->setInspectorTab(StageVisualizerView::InspectorTab::trackers);
    QPushButton* chip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        chip = view->findChild<QPushButton*>(QStringLiteral("trackerChip4"));
        return chip && chip->isVisible();
    }));
    QTest::mouseDClick(chip, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return show.bindings.size() == 1; }));
    EXPECT_EQ(show.bindings[0].psnTrackerID, 5);

    // The data tab: one row per tracker, the position columns switched off
    // and on again through the user defaults.
    PSNTracker t;
    t.id = 5;
    t.name = QStringLiteral("Bob");
    t.pos = {1.234f, -2, 0.5f};
    show.trackers = {{5, t}};
    view->setInspectorTab(StageVisualizerView::InspectorTab::data);
    auto* table = view->findChild<QTableWidget*>(QStringLiteral("trackerDataGrid"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Bob"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1.23"));
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("\u2014"));  // no orientation sent
    auto* x = view->findChild<QCheckBox*>(QStringLiteral("dataColumnX"));
    ASSERT_NE(x, nullptr);
    EXPECT_FALSE(table->isColumnHidden(2));
    x->click();
    EXPECT_TRUE(table->isColumnHidden(2));
    EXPECT_EQ(defaults->boolValue(QStringLiteral("corvallet.viz.data.x")), std::optional<bool>(false));
    x->click();
    EXPECT_FALSE(table->isColumnHidden(2));
}

TEST_F(StageVisualizerGL, TheZonesTabEditsEachZonesActivationCueAndADeletedZoneTakesItsRules)
{
    const QUuid pit = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    auto rule = [](const QUuid& zone, double cue, SafeZoneCueRule::Action action) {
        SafeZoneCueRule made;
        made.zoneID = zone;
        made.cueNumber = cue;
        made.action = action;
        return made;
    };
    using A = SafeZoneCueRule::Action;
    const SafeZoneCueRule pitOff = rule(pit, 9, A::deactivate);
    const SafeZoneCueRule otherOn = rule(other, 4, A::activate);
    const QList<SafeZoneCueRule> start{rule(pit, 3, A::activate), pitOff, rule(pit, 7, A::activate), otherOn};

    // The first activate rule in rule order gives the cue; none gives 0.
    EXPECT_EQ(StageVisualizerView::zoneActivationCue(start, pit), 3.0);
    EXPECT_EQ(StageVisualizerView::zoneActivationCue({pitOff}, pit), 0.0);

    // Writing leaves at most one activate rule, appended; deactivate rules
    // and other zones' rules stay in order. Not above 0: none. Not finite:
    // refused.
    struct Case {
        double cue;
        std::optional<int> size;  // nullopt: refused
    };
    for (const Case& c : {Case{5.5, 3}, Case{0, 2}, Case{-1, 2}, Case{std::nan(""), std::nullopt},
                          Case{INFINITY, std::nullopt}, Case{-INFINITY, std::nullopt}}) {
        SCOPED_TRACE(c.cue);
        const auto written = StageVisualizerView::withActivationCue(start, pit, c.cue);
        ASSERT_EQ(written.has_value(), c.size.has_value());
        if (!written)
            continue;
        ASSERT_EQ(written->size(), *c.size);
        EXPECT_EQ((*written)[0], pitOff);
        EXPECT_EQ((*written)[1], otherOn);
        EXPECT_EQ(StageVisualizerView::zoneActivationCue(*written, pit), c.cue > 0 ? c.cue : 0.0);
    }

    // Through the pane: the zone's row shows and writes its cue.
    show.objects = {StageObject{}};  // a stage to show the tab with
    show.rules = {otherOn};
    view->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    view->addZone();
    ASSERT_EQ(show.zones.size(), 1);
    const QUuid added = show.zones[0].id;
    ASSERT_NE(rowOf(added), nullptr);
    auto* cue = rowOf(added)->findChild<QDoubleSpinBox*>(QStringLiteral("zoneCue"));
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->value(), 0.0);
    cue->setValue(12.5);
    ASSERT_EQ(show.rules.size(), 2);
    EXPECT_EQ(show.rules[1].zoneID, added);
    EXPECT_EQ(show.rules[1].cueNumber, 12.5);
    EXPECT_EQ(show.rules[1].action, A::activate);
    show.rules.append(rule(added, 20, A::deactivate));
    cue->setValue(0);
    ASSERT_EQ(show.rules.size(), 2);  // its activate rule gone, the deactivate kept
    EXPECT_EQ(show.rules[1].action, A::deactivate);
    view->refresh();
    EXPECT_EQ(cue->value(), 0.0);

    // Typed text is written on return, once; text that is not a number
    // ("nan", "inf") never becomes a rule.
    const int writes = show.rules.size();
    for (const char* typed : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(typed);
        cue->selectAll();
        QTest::keyClicks(cue, QString::fromLatin1(typed));
        QTest::keyClick(cue, Qt::Key_Return);
        EXPECT_EQ(show.rules.size(), writes);
        EXPECT_EQ(StageVisualizerView::zoneActivationCue(show.rules, added), 0.0);
    }
    cue->selectAll();
    QTest::keyClicks(cue, QStringLiteral("7"));
    EXPECT_EQ(StageVisualizerView::zoneActivationCue(show.rules, added), 0.0);  // not before return
    QTest::keyClick(cue, Qt::Key_Return);
    EXPECT_EQ(StageVisualizerView::zoneActivationCue(show.rules, added), 7.0);

    // Deleting the zone through its row's button removes all of its rules
    // and no other zone's.
    cue->setValue(2);
    rowOf(added)->findChild<QToolButton*>(QStringLiteral("deleteZone"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return show.zones.isEmpty(); }));
    EXPECT_EQ(show.rules, QList<SafeZoneCueRule>{otherOn});
    EXPECT_EQ(view->selectedZoneID(), std::nullopt);
}

TEST_F(StageVisualizerGL, EachZoneHasARowThatEditsThatZoneInPlaceSelectsItAndDeletesIt)
{
    show.objects = {StageObject{}};
    view->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    auto* hint = view->findChild<QLabel*>(QStringLiteral("zoneHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isHidden());  // no zones: the header alone

    auto* add = view->findChild<QPushButton*>(QStringLiteral("addZone"));
    add->click();
    add->click();
    ASSERT_EQ(show.zones.size(), 2);
    const SafeZone first = show.zones[0];
    const SafeZone second = show.zones[1];
    QWidget* firstRow = rowOf(first.id);
    QWidget* secondRow = rowOf(second.id);
    ASSERT_TRUE(firstRow && secondRow);
    EXPECT_FALSE(hint->isHidden());
    const auto marker = [](QWidget* row) { return row->findChild<QToolButton*>(QStringLiteral("zoneMarker")); };
    EXPECT_FALSE(marker(firstRow)->isChecked());
    EXPECT_TRUE(marker(secondRow)->isChecked());  // the new zone is selected

    // Each row's fields edit its own zone and nothing else; the rows stay.
    auto* firstName = firstRow->findChild<QLineEdit*>(QStringLiteral("zoneName"));
    EXPECT_EQ(firstName->placeholderText(), QStringLiteral("Name"));
    firstName->selectAll();
    QTest::keyClicks(firstName, QStringLiteral("Pit <b>"));
    EXPECT_EQ(show.zones[0].name, QStringLiteral("Pit <b>"));
    EXPECT_EQ(show.zones[1].name, QStringLiteral("Safe zone"));
    secondRow->findChild<QDoubleSpinBox*>(QStringLiteral("zoneMargin"))->setValue(-0.5);
    EXPECT_FLOAT_EQ(show.zones[1].margin, -0.5f);  // no bounds on the margin
    EXPECT_FLOAT_EQ(show.zones[0].margin, 0.3f);
    EXPECT_EQ(show.zones[0].cx, first.cx);
    EXPECT_EQ(show.zones[0].shape.hx, first.shape.hx);
    firstRow->findChild<QDoubleSpinBox*>(QStringLiteral("zoneCue"))->setValue(3);
    ASSERT_EQ(show.rules.size(), 1);
    EXPECT_EQ(show.rules[0].zoneID, first.id);
    view->refresh();
    EXPECT_EQ(rowOf(first.id), firstRow);
    EXPECT_EQ(firstName->text(), QStringLiteral("Pit <b>"));

    // The marker selects its zone; the selection follows the canvases' too.
    marker(firstRow)->click();
    EXPECT_EQ(view->selectedZoneID(), std::optional<QUuid>(first.id));
    EXPECT_TRUE(marker(firstRow)->isChecked());
    EXPECT_FALSE(marker(secondRow)->isChecked());
    // Drawn by the pane's sheet from the marker's "selected" property.
    EXPECT_TRUE(marker(firstRow)->property("selected").toBool());
    EXPECT_FALSE(marker(secondRow)->property("selected").toBool());
    EXPECT_NE(marker(firstRow)->palette().color(QPalette::ButtonText),
              marker(secondRow)->palette().color(QPalette::ButtonText));
    marker(firstRow)->click();  // no deselection
    EXPECT_EQ(view->selectedZoneID(), std::optional<QUuid>(first.id));
    EXPECT_TRUE(marker(firstRow)->isChecked());

    // Deleting the zone that is not selected keeps the selection; the delete
    // runs after the click.
    secondRow->findChild<QToolButton*>(QStringLiteral("deleteZone"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return show.zones.size() == 1; }));
    EXPECT_EQ(show.zones[0].id, first.id);
    EXPECT_EQ(view->selectedZoneID(), std::optional<QUuid>(first.id));
    EXPECT_EQ(rowOf(second.id), nullptr);
    EXPECT_EQ(rowOf(first.id), firstRow);

    // Deleting the only zone leaves no selection, no row and no hint.
    firstRow->findChild<QToolButton*>(QStringLiteral("deleteZone"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return show.zones.isEmpty(); }));
    EXPECT_EQ(view->selectedZoneID(), std::nullopt);
    EXPECT_TRUE(show.rules.isEmpty());
    EXPECT_EQ(rowOf(first.id), nullptr);
    EXPECT_TRUE(hint->isHidden());
}

TEST_F(StageVisualizerGL, ThePlanDrawsACylinderZoneAndTheZonesTabTurnsAZoneRoundAndBack)
{
    show.objects = {StageObject{}};
    view->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    view->setViewportTab(StageVisualizerView::ViewportTab::plan);
    auto* shapes = view->findChild<QComboBox*>(QStringLiteral("zoneDrawShape"));
    ASSERT_NE(shapes, nullptr);
    ASSERT_TRUE(shapes->isVisible());
    shapes->setCurrentIndex(1);
    emit shapes->activated(1);
    ASSERT_EQ(view->zoneDrawShape(), SafeZone::Shape::Kind::cylinder);

    // Drawn from the view's centre (the stage origin) to the right and up by
    // 2 m across and 3 m up the page: the farther coordinate sizes a circle
    // of diameter 3 m from the fixed corner 0.1 m below and left of the press.
    StageBoxCanvas* canvas = view->planCanvas();
    const QSizeF size = canvas->size();
    const auto at = [&](float x, float y) {
        return QPoint(qRound(size.width() * (x + 12) / 24), qRound(size.height() - size.height() * (y + 12) / 24));
    };
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(0, 0));
    QTest::mouseMove(canvas, at(1, 1.5f));
    QTest::mouseMove(canvas, at(2, 3));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(2, 3));
    ASSERT_EQ(show.zones.size(), 1);
    const SafeZone zone = show.zones[0];
    EXPECT_EQ(zone.name, QStringLiteral("Safe zone"));
    ASSERT_EQ(zone.shape.kind, SafeZone::Shape::Kind::cylinder);
    const float pixel = 24.0f / float(std::min(size.width(), size.height()));  // one pointer step, in metres
    EXPECT_NEAR(zone.shape.radius, 1.55f, 2 * pixel);
    EXPECT_NEAR(zone.cx, -0.1f + zone.shape.radius, 2 * pixel);
    EXPECT_NEAR(zone.cy, -0.1f + zone.shape.radius, 2 * pixel);
    EXPECT_EQ(zone.shape.halfHeight, 1.0f);  // standing on the floor, 2 m high
    EXPECT_EQ(zone.cz, 1.0f);

    // The containment test is the cylinder's: the centre is inside, the
    // corner of the square around it is not, nor a point above its top.
    using Kind = SafeZoneMonitor::Classification::Kind;
    const auto classify = [&](float x, float y, float z) {
        return SafeZoneMonitor::classify(zone, PSNVec3{x, y, z}).kind;
    };
    EXPECT_EQ(classify(zone.cx, zone.cy, 1), Kind::inside);
    EXPECT_EQ(classify(zone.cx + 0.9f * zone.shape.radius, zone.cy, 1), Kind::inside);
    const float corner = 0.95f * zone.shape.radius;
    EXPECT_NE(classify(zone.cx + corner, zone.cy + corner, 1), Kind::inside);
    EXPECT_NE(classify(zone.cx, zone.cy, 2.2f), Kind::inside);

    // Drawn as a circle: the square's corner keeps the canvas background.
    const QImage image = canvas->grab().toImage();
    const QPoint centre = at(zone.cx, zone.cy);
    const float off = 0.8f * zone.shape.radius;  // outside the circle, clear of the corner handle
    const QPoint squareCorner = at(zone.cx + off, zone.cy + off);
    EXPECT_NE(image.pixelColor(centre), image.pixelColor(squareCorner));

    // The zones tab: the selected zone turned into a box of the same
    // footprint and height, and back.
    view->refresh();  // as the project's change notice does
    ASSERT_NE(rowOf(zone.id), nullptr);
    auto* shape = rowOf(zone.id)->findChild<QComboBox*>(QStringLiteral("zoneShape"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->currentIndex(), 1);
    shape->setCurrentIndex(0);
    emit shape->activated(0);
    ASSERT_EQ(show.zones[0].shape.kind, SafeZone::Shape::Kind::box);
    EXPECT_EQ(show.zones[0].shape.hx, zone.shape.radius);
    EXPECT_EQ(show.zones[0].shape.hy, zone.shape.radius);
    EXPECT_EQ(show.zones[0].shape.hz, 1.0f);
    EXPECT_EQ(SafeZoneMonitor::classify(show.zones[0], PSNVec3{zone.cx + corner, zone.cy + corner, 1}).kind,
              Kind::inside);
    shape->setCurrentIndex(1);
    emit shape->activated(1);
    EXPECT_EQ(show.zones[0].shape.kind, SafeZone::Shape::Kind::cylinder);
    EXPECT_EQ(show.zones[0].shape.radius, zone.shape.radius);

    // "Add zone" still makes the box the tab always made.
    view->addZone();
    ASSERT_EQ(show.zones.size(), 2);
    EXPECT_EQ(show.zones[1].shape.kind, SafeZone::Shape::Kind::box);
    EXPECT_EQ(show.zones[1].shape.hx, 2.0f);
}

}  // namespace StageVisualizerViewTest_cpp
