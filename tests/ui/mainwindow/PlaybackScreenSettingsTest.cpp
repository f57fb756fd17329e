// The settings every new playback screen starts with.
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/PlaybackScreenSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace PlaybackScreenSettingsTest_cpp {

using namespace corvallet;

namespace {

// The temporary folder is new, so the store has no file to read and these values come from the
// settings themselves.
TEST(PlaybackScreenSettings, NothingStoredGivesTheDefaults)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("playback-settings")) + QStringLiteral("/d.json"));
    const PlaybackScreenSettings s = PlaybackScreenSettings::read(defaults);
    EXPECT_EQ(s.shownLaneRows, QString());
    EXPECT_TRUE(s.skipIntervals);
    EXPECT_EQ(s.sidePanelWidth, 390);
    EXPECT_FALSE(s.qlabNumberedOnly);
    EXPECT_TRUE(s.trackpadScrubEnabled);
    EXPECT_EQ(s.trackpadScrubSensitivity, 1);
    EXPECT_FALSE(s.trackpadScrubInvert);
}

TEST(PlaybackScreenSettings, EachKeyIsReadAndAWrongKindReadsAsItsDefault)
{
    // One stored value under one key, and what must then hold for the settings read back. Wrong
    // kinds are picked so that a loose conversion would show: the text "false" would convert to
    // the boolean false, yet skipIntervals must stay at its default of true, and the number 12
    // must not turn up as the lane text "12".
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const PlaybackScreenSettings&)> holds;
    };
    // NaN is a double, so checking the kind alone would let it through as a width. It equals
    // nothing, itself included, so the comparison with 390 passes only if it was replaced.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"corvallet.timeline.audioLanes", QStringLiteral("0,2"), [](const auto& s) { return s.shownLaneRows == "0,2"; }},
        {"corvallet.timeline.audioLanes", 12, [](const auto& s) { return s.shownLaneRows.isEmpty(); }},
        {"playback.skipIntervals", false, [](const auto& s) { return !s.skipIntervals; }},
        {"playback.skipIntervals", QStringLiteral("false"), [](const auto& s) { return s.skipIntervals; }},
        {"playback.sidePanelWidth", 512.5, [](const auto& s) { return s.sidePanelWidth == 512.5; }},
        {"playback.sidePanelWidth", QStringLiteral("wide"), [](const auto& s) { return s.sidePanelWidth == 390; }},
        {"playback.sidePanelWidth", nan, [](const auto& s) { return s.sidePanelWidth == 390; }},
        {"corvallet.qlab.numberedOnly", true, [](const auto& s) { return s.qlabNumberedOnly; }},
        {"playback.trackpadScrub.enabled", false, [](const auto& s) { return !s.trackpadScrubEnabled; }},
        {"playback.trackpadScrub.enabled", QStringLiteral("no"), [](const auto& s) { return s.trackpadScrubEnabled; }},
        {"playback.trackpadScrub.sensitivity", 2.5, [](const auto& s) { return s.trackpadScrubSensitivity == 2.5; }},
        {"playback.trackpadScrub.invert", true, [](const auto& s) { return s.trackpadScrubInvert; }},
    };
    for (const Case& c : cases) {
        // A new store for each case, so that a value stored by one row cannot decide the result of
        // the next.
        UserDefaults defaults(test::makeTempDir(QStringLiteral("playback-settings")) + QStringLiteral("/d.json"));
        defaults.set(QString::fromLatin1(c.key), c.stored);
        EXPECT_TRUE(c.holds(PlaybackScreenSettings::read(defaults))) << c.key << " " << c.stored.toString().toStdString();
    }
}

TEST(PlaybackScreenSettings, WhatAScreenWroteIsWhatTheNextScreenStartsWith)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("playback-settings")) + QStringLiteral("/d.json"));
    // Every field is moved away from the default checked in the first test. One that write() or
    // read() forgot would come back as its default, and the comparison of the whole struct would
    // fail.
    PlaybackScreenSettings changed;
    changed.shownLaneRows = QStringLiteral("1");
    changed.skipIntervals = false;
    changed.sidePanelWidth = 300;
    changed.qlabNumberedOnly = true;
    changed.trackpadScrubEnabled = false;
    changed.trackpadScrubSensitivity = 0.5;
    changed.trackpadScrubInvert = true;
    changed.write(defaults);
    EXPECT_EQ(PlaybackScreenSettings::read(defaults), changed);
}

}  // namespace

}  // namespace PlaybackScreenSettingsTest_cpp
