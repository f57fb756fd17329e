// The "New" marks of the settings: which installation sees them, until the
// tab that shows them has been left; the badge follows.

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/NewBadge.h"
#include "ui/kit/NewTabDot.h"
#include "ui/preferences/NewFeatures.h"

#include <gtest/gtest.h>

namespace NewFeaturesTest_cpp {

using namespace corvallet;

// Checks which settings carry a "New" mark and how the mark goes away. Each test writes the traces
// of an installation into a temporary defaults file before it constructs NewFeatures with a
// running version, so they are there when the marks are worked out. The badge and the tab dot take
// their answer from NewFeatures through a callback, and refresh() makes them ask again. Leaving a
// tab stores the ids of its settings, which a second NewFeatures on the same defaults then
// honours.
TEST(NewFeatures, MarksNewSettingsForEarlierInstallationsUntilSeen)
{
    // The setting asked for counts as new from 1.1 on: the baseline must lie below 1.1 and the
    // running version must reach it. Baseline 1.0 with 1.2 running gives a mark, baseline 1.1 with
    // 1.2 running gives none.
    const struct {
        const char* what;
        bool earlier;  // a project was opened before
        const char* baseline;  // stored, or none
        const char* current;
        bool isNew;
    } cases[] = {
        {"fresh installation", false, nullptr, "1.1", false},
        {"earlier installation", true, nullptr, "1.1", true},
        {"earlier, older version running", true, nullptr, "1.0", false},
        {"stored baseline 1.0", false, "1.0", "1.2", true},
        {"stored baseline 1.1", false, "1.1", "1.2", false},
        {"numbers, not text", false, "1.9", "1.10", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory per case keeps the baseline one case leaves behind from deciding the next.
        UserDefaults defaults(test::makeTempDir(QStringLiteral("newfeatures")) + QStringLiteral("/defaults.json"));
        if (c.earlier)
            defaults.set(QStringLiteral("corvallet.recentProjects"), QStringList{QStringLiteral("/show")});
        if (c.baseline)
            defaults.set(QStringLiteral("corvallet.newFeaturesBaseline"), QString::fromLatin1(c.baseline));
        NewFeatures features(defaults, QString::fromLatin1(c.current));
        EXPECT_EQ(features.isNew(QStringLiteral("askMainListAfterTake")), c.isNew);
        // A baseline is on file afterwards even where the case stored none.
        EXPECT_TRUE(defaults.stringValue(QStringLiteral("corvallet.newFeaturesBaseline")).has_value());
        EXPECT_FALSE(features.isNew(QStringLiteral("noSuchSetting")));
    }
    EXPECT_GT(NewFeatures::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    // A missing part counts as zero.
    EXPECT_EQ(NewFeatures::compareVersions(QStringLiteral("1.1"), QStringLiteral("1.1.0")), 0);
}

TEST(NewFeatures, LeavingATabMarksItsSettingsSeen)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("newfeatures")) + QStringLiteral("/defaults.json"));
    defaults.set(QStringLiteral("corvallet.lastProjectURL"), QStringLiteral("file:///show"));
    NewFeatures features(defaults, QStringLiteral("1.1"));
    // The callback refers to features, which is declared first and so outlives the badge.
    NewBadge badge([&] { return features.isNew(QStringLiteral("askMainListAfterTake")); });
    badge.show();
    EXPECT_TRUE(badge.isVisible());
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("New setting"));
    features.markSeen(QStringLiteral("General"));
    // The setting belongs to Lighting, so leaving General changes nothing for it.
    EXPECT_TRUE(features.isNew(QStringLiteral("askMainListAfterTake")));
    features.markSeen(QStringLiteral("Lighting"));
    badge.refresh();
    EXPECT_FALSE(badge.isVisible());
    EXPECT_FALSE(features.isNew(QStringLiteral("grandMA3Pack")));
    const QStringList seen = defaults.stringArrayValue(QStringLiteral("corvallet.seenNewSettings")).value_or(QStringList());
    // The comparison depends on the order: the ids come out alphabetically, and only those of the
    // tab that was left.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("askMainListAfterTake"), QStringLiteral("grandMA3Pack"),
                                 QStringLiteral("liveCuePanelDocked"), QStringLiteral("liveCuePanelOpenByDefault")}));
    EXPECT_FALSE(features.tabHasNew(QStringLiteral("Lighting")));
    EXPECT_TRUE(features.tabHasNew(QStringLiteral("Timecode")));
    NewTabDot dot([&] { return features.tabHasNew(QStringLiteral("Timecode")); });
    dot.show();
    EXPECT_TRUE(dot.isVisible());
    EXPECT_EQ(dot.accessibleName(), QStringLiteral("Has new settings"));
    features.markSeen(QStringLiteral("Timecode"));
    dot.refresh();
    EXPECT_FALSE(dot.isVisible());
    const QStringList all = defaults.stringArrayValue(QStringLiteral("corvallet.seenNewSettings")).value_or(QStringList());
    EXPECT_TRUE(all.contains(QStringLiteral("artnetStreamID")));
    // Puts back the list from before Timecode was left, so the next instance finds artnetStreamID
    // unseen and the Lighting settings seen.
    defaults.set(QStringLiteral("corvallet.seenNewSettings"), seen);
    // Read back by the next start.
    NewFeatures again(defaults, QStringLiteral("1.1"));
    EXPECT_FALSE(again.isNew(QStringLiteral("askMainListAfterTake")));
    EXPECT_TRUE(again.isNew(QStringLiteral("artnetStreamID")));
}

}  // namespace NewFeaturesTest_cpp
