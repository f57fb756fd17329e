// The playback screen's stage panel with its 3-D view (under Xvfb).
#include "ui/stage/StageReviewPanel.h"

#include "foundation/UserDefaults.h"
#include "ui/stage/StageSceneHost.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace StageReviewPanelGLTest_cpp {

using namespace corvallet;

// Feeds the review panel invented sources and follows one tracker from outside a zone to inside
// it, checking the banner, the bound object's pose and the camera. The sources are callbacks over
// local variables, so changing a local and calling refresh() is how new data gets in. The scene
// object is tied to tracker 3 by its uuid.
TEST(StageReviewPanelGL, ShowsRecordedTrackersAndNamesTheBreachedZones)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    MVRSceneObject object;
    object.uuid = QStringLiteral("7D1C0A4E-0000-4000-8000-000000000001");
    object.layer = QStringLiteral("Authored");
    object.dimensions = StageVector{1, 1, 1};
    SafeZone zone;
    zone.name = QStringLiteral("Trap");
    zone.cz = 1;
    PSNTrackerMap trackers;
    PSNTracker tracker;
    tracker.id = 3;
    tracker.pos = {5, 5, 1};
    trackers.insert(3, tracker);

    StageReviewPanel::Sources sources;
    sources.objects = [&] { return std::vector<MVRSceneObject>{object}; };
    sources.trackers = [&] { return trackers; };
    sources.bindings = [&] { return QMap<qint64, QStringList>{{3, {object.uuid}}}; };
    sources.zones = [&] { return QList<SafeZone>{zone}; };
    // The zone is active from the start, so what decides the breach is the tracker's position
    // alone.
    sources.activeZoneIDs = [&] { return QSet<QUuid>{zone.id}; };
    sources.trackingLoaded = [] { return true; };
    StageReviewPanel panel(sources, false, defaults);
    panel.resize(500, 400);
    panel.show();

    ASSERT_NE(panel.sceneHost(), nullptr);
    EXPECT_TRUE(panel.emptyState()->isHidden());
    // At (5, 5, 1) the tracker lies outside the zone, so an active zone by itself raises no
    // banner.
    EXPECT_TRUE(panel.bannerLabel()->isHidden());
    // The bound object follows the recorded tracker.
    EXPECT_EQ(panel.sceneHost()->scene().pose(object.uuid)->position, QVector3D(5, 5, 1));

    // Only the position changes; the capture by reference lets the next refresh() read it without
    // new sources.
    trackers[3].pos = {0.2f, 0.1f, 1.0f};
    panel.refresh();
    EXPECT_EQ(panel.breachZones(), QSet<QUuid>{zone.id});
    EXPECT_FALSE(panel.bannerLabel()->isHidden());
    EXPECT_EQ(panel.bannerLabel()->text(), QStringLiteral("\u26A0 SAFE ZONE BREACH, Trap  \u00B7  advisory only"));
    EXPECT_EQ(panel.sceneHost()->scene().pose(object.uuid)->position, QVector3D(0.2f, 0.1f, 1.0f));

    // Plan: the camera straight above the scene's centre.
    panel.applyViewMode(StageReviewPanel::ViewMode::plan);
    const QVector3D eye = panel.sceneHost()->cameraPosition();
    // Height is read from y here.
    EXPECT_GT(eye.y(), 5.0f);
    EXPECT_NEAR(eye.x(), 0.0f, 1e-3f);
    // Plan keeps the perspective camera; of the two modes tried, only iso switches to
    // orthographic.
    EXPECT_FALSE(panel.sceneHost()->orthographic());
    panel.applyViewMode(StageReviewPanel::ViewMode::iso);
    EXPECT_TRUE(panel.sceneHost()->orthographic());
}

}  // namespace StageReviewPanelGLTest_cpp
