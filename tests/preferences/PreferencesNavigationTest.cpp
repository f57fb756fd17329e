// The navigation list of the preferences window: its tabs, the identifiers
// older openers use, the settings search and the sizes each tab asks for.

#include "preferences/PreferencesNavigation.h"

#include <gtest/gtest.h>

#include <QSet>

namespace PreferencesNavigationTest_cpp {

using namespace corvallet;
namespace nav = PreferencesNavigation;

namespace {

// The order of the items is kept, so comparing the result with an expected list checks the order
// of the tabs as well as which ones are there.
QStringList labels(const QList<nav::NavItem>& items)
{
    QStringList result;
    for (const nav::NavItem& item : items)
        result.append(item.label);
    return result;
}

}  // namespace

TEST(PreferencesNavigation, TwentyTwoTabsWithDistinctIdentifiers)
{
    const QList<nav::NavItem>& items = nav::navItems();
    // The test stops here on a wrong count, because first(), last() and items[11] below need a
    // filled list.
    ASSERT_EQ(items.size(), 22);
    QSet<QString> ids;
    for (const nav::NavItem& item : items) {
        // A repeated identifier collapses in the set, so the size check after the loop fails on a
        // duplicate.
        ids.insert(item.id);
        EXPECT_EQ(item.keywords, item.keywords.toLower()) << item.id.toStdString();
        EXPECT_FALSE(item.keywords.contains(QStringLiteral("  "))) << item.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 22);
    EXPECT_EQ(items.first().id, QStringLiteral("General"));
    EXPECT_EQ(items[11].id, QStringLiteral("Stage Display"));
    EXPECT_EQ(items.last().label, QStringLiteral("Diagnostics"));
    EXPECT_EQ(nav::navItem(QStringLiteral("CustomLayouts"))->label, QStringLiteral("Layouts"));
    // Lookup by identifier is case-sensitive and gives a null pointer when nothing matches, so a
    // caller has to check the result before using it.
    EXPECT_EQ(nav::navItem(QStringLiteral("customlayouts")), nullptr);
}

TEST(PreferencesNavigation, OlderIdentifiersAndPageTitlesMapToTheirTab)
{
    // Several older identifiers share one tab, while a current identifier and an empty one come
    // back as they are. "Tracking" needs care: as a stored selection it stays Tracking, but as a
    // page title in the next table it leads to Lighting.
    const struct {
        const char* stored;
        const char* shown;
    } selections[] = {
        {"OSCIn", "Lighting"}, {"OSCOut", "Lighting"}, {"MIDI", "Lighting"}, {"OSCControl", "Control"},
        {"Companion", "Control"}, {"Tracking", "Tracking"}, {"General", "General"}, {"", ""},
    };
    for (const auto& c : selections)
        EXPECT_EQ(nav::selectedTab(QString::fromLatin1(c.stored)), QString::fromLatin1(c.shown)) << c.stored;

    // More than one title may lead to the same tab, and a title that is not known gives an empty
    // text rather than some default tab.
    const struct {
        const char* title;
        const char* tab;
    } pages[] = {
        {"General", "General"}, {"Remote Control", "Control"}, {"Show Control", "Control"}, {"Control", "Control"},
        {"Tracking", "Lighting"}, {"Lighting Consoles", "Lighting"}, {"grandMA2", "Lighting"},
        {"NDI Output", "NDISend"}, {"RTMP Stream", "RTMPStreaming"}, {"SRT Stream", "SRTStreaming"},
        {"Live Notes", "NotesServer"}, {"Layouts", "CustomLayouts"}, {"Reports", "Reports"},
        {"Reports & Snapshots", "Reports"}, {"Stage Display", "Stage Display"}, {"Schedule", "Schedule"},
        {"Media Servers", "MediaServers"}, {"Audio Consoles", "AudioConsoles"}, {"Diagnostics", "Diagnostics"},
        {"Something New", ""},
    };
    for (const auto& c : pages)
        EXPECT_EQ(nav::tabForPageTitle(QString::fromLatin1(c.title)), QString::fromLatin1(c.tab)) << c.title;
}

TEST(PreferencesNavigation, SearchKeepsTabsHoldingEveryWord)
{
    // Each word has to be found in a tab, in whatever order, so "cue fire" and "fire  cue " give
    // the same two tabs. "ltc\tmtc" is looked up as a single word and finds nothing, though "ltc"
    // alone finds three tabs.
    const struct {
        const char* search;
        QStringList shown;
    } cases[] = {
        {"ltc", {"Audio", "Timecode", "Control"}},
        {"ndi", {"Video", "Reports & Snapshots", "Timecode", "Control", "Shortcuts", "NDI Output"}},
        // Every tab with a port field (and the words that hold "port").
        {"Port",
         {"Reports & Snapshots", "Lighting Consoles", "Media Servers", "Audio Consoles", "Control", "Network",
          "Stage Display", "SRT Stream", "Live Notes", "Schedule", "Help", "Diagnostics"}},
        {"cue fire", {"Lighting Consoles", "Media Servers"}},
        {"fire  cue ", {"Lighting Consoles", "Media Servers"}},
        {"stage", {"Stage Display", "Live Notes"}},
        {"network", {"Network"}},
        {"freewheel", {"Timecode"}},
        {"zzz", {}},
        {"ltc\tmtc", {}},  // only the blank separates words
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(nav::filter(nav::navItems(), QString::fromLatin1(c.search))), c.shown) << c.search;
    // A null text and one made of blanks hold no word to look for, so no tab is filtered out.
    EXPECT_EQ(nav::filter(nav::navItems(), QString()).size(), 22);
    EXPECT_EQ(nav::filter(nav::navItems(), QStringLiteral("   ")).size(), 22);
}

TEST(PreferencesNavigation, TheLayoutsTabAsksForAWiderWindow)
{
    EXPECT_EQ(nav::minimumContentSize(QStringLiteral("CustomLayouts")), QSizeF(1400, 760));
    EXPECT_EQ(nav::minimumContentSize(QStringLiteral("Tracking")), QSizeF(920, 780));
    EXPECT_EQ(nav::targetContentSize(QStringLiteral("CustomLayouts")), QSizeF(1500, 820));
    EXPECT_EQ(nav::targetContentSize(QStringLiteral("Network")), QSizeF(920, 820));
    // Differences of 0.6 and 0.8 are tolerated, while 1.1 is not. A window that is too large
    // counts as well: a height of 1500 against 820 asks for a resize.
    EXPECT_FALSE(nav::needsResize(QSizeF(920.6, 819.2), QSizeF(920, 820)));
    EXPECT_TRUE(nav::needsResize(QSizeF(918.9, 820), QSizeF(920, 820)));
    EXPECT_TRUE(nav::needsResize(QSizeF(920, 1500), QSizeF(920, 820)));
}

}  // namespace PreferencesNavigationTest_cpp
