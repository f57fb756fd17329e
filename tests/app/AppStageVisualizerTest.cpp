// The stage views of the running application: the project's MVR scene read
// off the main thread into the playback screen's stage panel, the visualiser
// window opened by the panel's "Pop out" and the View menu, an import from the
// window stored in the project and saved, and bindings and zone edits made in
// the window landing in the project document.
#include "app/live/AppPlaybackScreen.h"
#include "app/wiring/AppWiringStage.h"
#include "appstate/AppState.h"
#include "foundation/Bookmark.h"
#include "project/ProjectManager.h"
#include "stage/MVRSceneSource.h"
#include "stage/StageObject.h"
#include "support/TestSupport.h"
#include "tracking/TrackingSettingsKeys.h"
#include "ui/playback/PlaybackView.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/TrackingPreferencesTab.h"
#include "ui/stage/StageBoxCanvas.h"
#include "ui/stage/StageReviewPanel.h"
#include "ui/stage/StageSceneHost.h"
#include "ui/stage/StageVisualizerView.h"
#include "WiredApp.h"
#include "support/PrivateNetwork.h"
#include "tracking/PSNManager.h"

#include "stage/StageMVRFixture.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace AppStageVisualizerTest_cpp {

using namespace corvallet;

namespace {

QStringList objectNames(const std::vector<MVRSceneObject>& objects)
{
    QStringList names;
    for (const MVRSceneObject& object : objects)
        names << object.name;
    return names;
}

// The npm PosiStageNet peer in tests/peers/psn, installed from its lock file
// by scripts/install-deps; the test only reads it.
QString appPSNPeerFolder(QString& why)
{
    const QString folder = QStringLiteral(CORVALLET_SOURCE_DIR "/tests/peers/psn");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        why = QStringLiteral("node is not installed");
        return {};
    }
    if (!QFileInfo::exists(folder + QStringLiteral("/node_modules/@jwetzell/posistagenet/package.json"))) {
        why = QStringLiteral("the PosiStageNet encoder's npm modules are missing from tests/peers/psn: "
                             "run scripts/install-deps");
        ADD_FAILURE() << why.toStdString();
        return {};
    }
    return folder;
}

const QString kRiser = QStringLiteral("0B8C2E44-7F31-4D2A-8E1B-2C3D4E5F6A7B");

}  // namespace

TEST(AppStageVisualizer, TheProjectsMVRBytesAndItsBookmarkedFileShowInTheStagePanel)
{
    test::WiredApp app;
    ProjectManager& project = app.managers->projectManager();
    MVRSceneSource& scene = appStageScene(*app.managers);
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, nullptr);
    PlaybackView view(links);
    std::unique_ptr<QWidget> made(links.lanes.makeStagePanel(view, false, nullptr));
    auto* panel = qobject_cast<StageReviewPanel*>(made.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->hasStageData());

    // The project's bytes: parsed on a worker, then the panel shows the rig.
    project.setMvrData(test::rigMVR());
    EXPECT_FALSE(scene.scene());
    ASSERT_TRUE(test::waitUntil([&] { return panel->sceneHost() && panel->sceneHost()->scene().objects().size() == 3; }));
    EXPECT_EQ(objectNames(panel->sceneHost()->scene().objects()),
              (QStringList{"Riser", "Upstage truss", "Spot 1"}));
    // The archive's files reach the loaders through the provider.
    ASSERT_TRUE(scene.provider());
    EXPECT_EQ(scene.provider()(QStringLiteral("riser.glb")), QByteArray("glTF riser bytes"));

    // Another project without a scene shows none; one with only a bookmark
    // reads the file, and the panel does not write it into the project.
    project.setMvrData(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !scene.scene(); }));
    const QString path = app.folder + QStringLiteral("/Venue.mvr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::rigMVR());
    file.close();
    project.setMvrBookmarkData(Bookmark::create(path));
    ASSERT_TRUE(test::waitUntil([&] { return panel->sceneHost()->scene().objects().size() == 3; }));
    EXPECT_FALSE(project.mvrData());
}

TEST(AppStageVisualizer, PopOutOpensTheWindowWhoseImportBindingsAndZonesLandInTheSavedShow)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    const QUrl url = QUrl::fromLocalFile(app.folder + QStringLiteral("/Stage.qvshow"));
    ASSERT_TRUE(project.writeProject(project.buildProject(state), url));
    project.openProject(url, state, false);
    ASSERT_EQ(project.projectURL(), std::optional<QUrl>(url));

    // The playback screen's panel offers the visualiser while it has nothing
    // to show; its button opens the named window.
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, nullptr);
    PlaybackView screen(links);
    std::unique_ptr<QWidget> made(links.lanes.makeStagePanel(screen, false, nullptr));
    made->findChild<QPushButton*>(QStringLiteral("openStageVisualizer"))->click();
    ASSERT_TRUE(app.registry.isOpen(StageVisualizerView::windowID()));
    auto* window = qobject_cast<StageVisualizerView*>(app.registry.window(StageVisualizerView::windowID()));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Stage Visualizer"));
    // The View menu's item opens the same window.
    QAction* item = app.window->findChild<QAction*>(QStringLiteral("openStageVisualizer"));
    ASSERT_NE(item, nullptr);
    app.registry.close(StageVisualizerView::windowID());
    test::processEvents();
    item->trigger();
    ASSERT_TRUE(app.registry.isOpen(StageVisualizerView::windowID()));
    window = qobject_cast<StageVisualizerView*>(app.registry.window(StageVisualizerView::windowID()));
    ASSERT_NE(window, nullptr);

    // The import: read and parsed off the main thread, stored in the show
    // (bytes, name, bookmark) and saved.
    const QString path = app.folder + QStringLiteral("/Venue.mvr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::rigMVR());
    file.close();
    window->importMVRFile(path);
    ASSERT_TRUE(test::waitUntil([&] { return !window->isImporting(); }));
    EXPECT_EQ(project.mvrData(), std::optional<QByteArray>(test::rigMVR()));
    EXPECT_EQ(project.mvrFilename(), std::optional<QString>(QStringLiteral("Venue.mvr")));
    ASSERT_TRUE(project.mvrBookmarkData());
    EXPECT_EQ(Bookmark::resolve(*project.mvrBookmarkData())->path, path);
    ASSERT_TRUE(test::waitUntil([&] { return !project.isDirty(); }));
    EXPECT_EQ(objectNames(window->sceneObjects()), (QStringList{"Riser", "Upstage truss", "Spot 1"}));

    // A tracker bound in the window changes the project's bindings.
    window->bindTracker(7, kRiser + QStringLiteral("#c1"));
    ASSERT_EQ(project.psnBindings().size(), 1);
    EXPECT_EQ(project.psnBindings()[0].psnTrackerID, 7);
    EXPECT_EQ(project.psnBindings()[0].mvrObjectUUID, kRiser);
    EXPECT_EQ(project.psnBindings()[0].cornerIndex, std::optional<int>(1));
    EXPECT_TRUE(project.isDirty());

    // A zone drawn on the plan canvas lands in the project, and the show's
    // save writes it.
    window->setInspectorTab(StageVisualizerView::InspectorTab::zones);
    window->setViewportTab(StageVisualizerView::ViewportTab::plan);
    StageBoxCanvas* canvas = window->planCanvas();
    ASSERT_TRUE(canvas->isVisible());
    const QPoint from(canvas->width() / 10, canvas->height() / 10);
    const QPoint to(canvas->width() / 4, canvas->height() / 4);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    ASSERT_EQ(project.safeZones().size(), 1);
    EXPECT_EQ(project.safeZones()[0].name, QStringLiteral("Safe zone"));
    // Its activation cue, typed in its row of the zones tab, is a cue rule of
    // the show.
    const QString rowName = QStringLiteral("zoneRow") + project.safeZones()[0].id.toString(QUuid::WithoutBraces);
    QWidget* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (row = window->findChild<QWidget*>(rowName)) != nullptr; }));
    auto* cue = row->findChild<QDoubleSpinBox*>(QStringLiteral("zoneCue"));
    ASSERT_NE(cue, nullptr);
    cue->setValue(4.5);
    ASSERT_EQ(project.safeZoneRules().size(), 1);
    EXPECT_EQ(project.safeZoneRules()[0].zoneID, project.safeZones()[0].id);
    EXPECT_EQ(project.safeZoneRules()[0].cueNumber, 4.5);
    project.saveProjectInBackground(state);
    ASSERT_TRUE(test::waitUntil([&] { return !project.isDirty(); }));
    QFile saved(url.toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray document = saved.readAll();
    EXPECT_TRUE(document.contains("Safe zone"));
    EXPECT_TRUE(document.contains(kRiser.toUtf8()));
    EXPECT_TRUE(document.contains("Venue.mvr"));

    // Without trackers the trackers tab links to the tracking settings.
    window->setInspectorTab(StageVisualizerView::InspectorTab::trackers);
    QPushButton* link = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        link = window->findChild<QPushButton*>(QStringLiteral("noTrackers"));
        return link && link->isVisible();
    }));
    link->click();
    EXPECT_TRUE(app.registry.isOpen(PreferencesWindow::windowID()));
    // The preferences show their tracking tab, and the page request is used up.
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return preferences->isVisible(); }));
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Lighting Consoles"));
    auto* lighting = qobject_cast<LightingConsolesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(lighting, nullptr);
    ASSERT_NE(lighting->trackingTab(), nullptr);
    EXPECT_TRUE(lighting->trackingTab()->isVisible());
    EXPECT_FALSE(state.pendingLightingTab().has_value());

    // Asked again while the window is open on another tab: it turns to
    // tracking again.
    preferences->selectTab(QStringLiteral("Video"));
    ASSERT_EQ(preferences->selectedTab(), QStringLiteral("Video"));
    link = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        link = window->findChild<QPushButton*>(QStringLiteral("noTrackers"));
        return link && link->isVisible();
    }));
    link->click();
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Lighting Consoles"));
    // The tab was left, so its page is built anew, and on tracking.
    auto* again = qobject_cast<LightingConsolesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->tabs()->resolvedKey(), QStringLiteral("Tracking"));
    EXPECT_FALSE(state.pendingLightingTab().has_value());
}

TEST(AppStageVisualizer, TrackersFromThePSNPeerReachTheWindowAndMoveTheObjectTheyAreMatchedTo)
{
    QString why;
    const QString peer = appPSNPeerFolder(why);
    if (peer.isEmpty())
        CORVALLET_MISSING() << why.toStdString();
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    test::WiredApp app([](UserDefaults& d) { d.set(QLatin1String(TrackingSettingsKeys::psnPort), qint64(56571)); },
                       test::WiredApp::Windows::mainWindow);
    PSNManager& psn = app.managers->psnManager();
    psn.start();
    ASSERT_TRUE(psn.isListening()) << psn.error().toStdString();
    ProjectManager& project = app.managers->projectManager();
    StageObject performer;
    performer.name = QStringLiteral("tracker 2");
    project.setStageObjects({performer});
    app.registry.open(StageVisualizerView::windowID());
    auto* window = qobject_cast<StageVisualizerView*>(app.registry.window(StageVisualizerView::windowID()));
    ASSERT_NE(window, nullptr);

    // Three trackers over multicast from the npm encoder, 20 frames.
    QProcess node;
    node.setWorkingDirectory(peer);
    node.start(QStringLiteral("node"), {QStringLiteral("psn-send.js"), QStringLiteral("236.10.10.10"),
                                        QStringLiteral("56571"), QStringLiteral("3"), QStringLiteral("20")});
    ASSERT_TRUE(node.waitForFinished(30000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return psn.trackers().value(2).timestamp == 1019; }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return window->statusLabel()->text() == QStringLiteral("LIVE \u00B7 3 trackers"); }));

    // "Auto-match names": "Tracker 2" finds the object named after it; the
    // binding is relative, so the object stands at its home plus the
    // tracker's position (2, 9.5, 1.25).
    window->autoMatchTrackers();
    ASSERT_EQ(project.psnBindings().size(), 1);
    EXPECT_EQ(project.psnBindings()[0].psnTrackerID, 2);
    EXPECT_EQ(project.psnBindings()[0].psnTrackerName, QStringLiteral("Tracker 2"));
    const QString uuid = performer.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(project.psnBindings()[0].mvrObjectUUID, uuid);
    window->refresh();
    const auto pose = window->sceneHost()->scene().pose(uuid);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->position.x(), 2.0, 1e-3);
    EXPECT_NEAR(pose->position.y(), 9.5, 1e-3);
    EXPECT_NEAR(pose->position.z(), 0.5 + 1.25, 1e-3);
    psn.stop();
}

}  // namespace AppStageVisualizerTest_cpp
