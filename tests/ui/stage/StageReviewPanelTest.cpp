/*
 * Checks the review panel's text helpers and its empty state. The first test calls the static
 * functions with no panel built. The second gives a panel sources that report no objects and no
 * tracking, clicks its buttons and counts which callbacks run, then builds the compact form from
 * the same sources.
 */
#include "ui/stage/StageReviewPanel.h"

#include "foundation/UserDefaults.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace StageReviewPanelTest_cpp {

using namespace corvallet;

TEST(StageReviewPanel, TheBannerNamesBreachedZonesInTheProjectsOrder)
{
    SafeZone pit;
    pit.name = QStringLiteral("Pit <b>edge</b>");
    SafeZone trap;
    trap.name = QStringLiteral("Trap");
    SafeZone wings;
    wings.name = QStringLiteral("Wings");
    const QList<SafeZone> zones{pit, trap, wings};
    struct Row {
        QSet<QUuid> breached;
        QString text;
    };
    // The set has no order, so the names must follow the zone list: wings and pit go in, pit comes
    // out first. An id that matches no zone adds nothing, no breach gives an empty text, and
    // markup in a name stays as typed.
    const QList<Row> rows{
        {{}, QString()},
        {{wings.id, pit.id}, QStringLiteral("\u26A0 SAFE ZONE BREACH, Pit <b>edge</b>, Wings  \u00B7  advisory only")},
        {{trap.id, QUuid::createUuid()}, QStringLiteral("\u26A0 SAFE ZONE BREACH, Trap  \u00B7  advisory only")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StageReviewPanel::breachBannerText(zones, row.breached), row.text);

    EXPECT_EQ(StageReviewPanel::viewModeFromRaw(QStringLiteral("Iso")), StageReviewPanel::ViewMode::iso);
    EXPECT_EQ(StageReviewPanel::viewModeFromRaw(QStringLiteral("plan")), std::nullopt);
    EXPECT_EQ(StageReviewPanel::viewModeRaw(StageReviewPanel::ViewMode::threeD), QStringLiteral("3D"));
}

TEST(StageReviewPanel, WithoutStageDataItOffersTheVisualiserAndTheVideo)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    int popOuts = 0;
    int videos = 0;
    StageReviewPanel::Sources sources;
    sources.objects = [] { return std::vector<MVRSceneObject>{}; };
    sources.trackingLoaded = [] { return false; };
    sources.popOut = [&] { ++popOuts; };
    sources.showVideo = [&] { ++videos; };
    StageReviewPanel panel(sources, false, defaults);

    EXPECT_FALSE(panel.hasStageData());
    EXPECT_EQ(panel.sceneHost(), nullptr);  // no GL view for nothing
    ASSERT_NE(panel.emptyState(), nullptr);
    // The panel is never shown, so isVisible() would be false for its children in any case;
    // isHidden() tells whether the widget itself was hidden.
    EXPECT_FALSE(panel.emptyState()->isHidden());
    panel.findChild<QPushButton*>(QStringLiteral("openStageVisualizer"))->click();
    panel.findChild<QPushButton*>(QStringLiteral("popOut"))->click();
    panel.findChild<QPushButton*>(QStringLiteral("showVideo"))->click();
    // Two of the three buttons, openStageVisualizer and popOut, lead to the same callback.
    EXPECT_EQ(popOuts, 2);
    EXPECT_EQ(videos, 1);

    StageReviewPanel compact(sources, true, defaults);
    EXPECT_EQ(compact.findChild<QPushButton*>(QStringLiteral("showVideo")), nullptr);
}

}  // namespace StageReviewPanelTest_cpp
