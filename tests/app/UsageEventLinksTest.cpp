// Usage events that follow the application state, and the switches that
// follow the mode and the signed-in account.

#include "app/links/UsageEventLinks.h"

#include "app/managers/AppSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace UsageEventLinksTest_cpp {

namespace {

// Checks UsageEventLinks without sending anything: the fixture hands it two callbacks that both
// append to one vector, so a test can check the order and number of plain and once-keyed events
// together. The take and feature tests feed state changes into the links and then read that
// vector. The bucket, poll and menu rules are static functions called directly with tables or
// single values. The menu test also applies its rule to a settings file in a temporary folder and
// reads the result back.
TEST(UsageEventLinks, DurationBuckets)
{
    // Values sit on both sides of the limits, since a limit belongs to the bucket above it: 299.9
    // s is still 1-5m, 300 s is already 5-15m.
    const std::pair<double, const char*> cases[] = {
        {0, "<1m"},       {59, "<1m"},        {60, "1-5m"},      {299.9, "1-5m"},  {300, "5-15m"},
        {900, "15-30m"},  {1800, "30-60m"},   {3599, "30-60m"},  {3600, "1-3h"},   {10799, "1-3h"},
        {10800, "3h+"},   {86400, "3h+"},
    };
    for (const auto& [seconds, bucket] : cases)
        EXPECT_EQ(UsageEventLinks::durationBucket(seconds), QString::fromLatin1(bucket)) << seconds;
}

struct Sent {
    QString onceKey;  // empty for a plain event
    QString event;
    UsageEventLinks::Properties properties;
};

class UsageEventLinksTest : public testing::Test {
protected:
    // Built before the vector below and destroyed after it, so the callbacks may run only while a
    // test body runs, not from the constructor or destructor of the links.
    UsageEventLinks links{UsageEventLinks::Analytics{
        [this](const QString& event, const UsageEventLinks::Properties& p) { sent.push_back({{}, event, p}); },
        [this](const QString& key, const QString& event, const UsageEventLinks::Properties& p) {
            sent.push_back({key, event, p});
        }}};
    std::vector<Sent> sent;
};

TEST_F(UsageEventLinksTest, ATakeStartsAndStopsWithItsLength)
{
    links.recordingChanged(false, 5);  // a stop without a start seen here
    EXPECT_TRUE(sent.empty());
    links.recordingChanged(true, 100);
    // The length is the stop time minus the start time: 159 - 100 = 59 s, just under the
    // one-minute limit.
    links.recordingChanged(false, 159);
    links.recordingChanged(true, 1000);
    // Exactly 10800 s, the lowest length that counts as 3h+.
    links.recordingChanged(false, 1000 + 3 * 3600);
    links.recordingChanged(false, 20000);  // no second stop for one start
    // Two starts and two stops, in order, so index 3 is the second stop. The check ends the test
    // on a mismatch because the lines below index the vector.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].event, QStringLiteral("recording_started"));
    EXPECT_TRUE(sent[0].properties.isEmpty());
    EXPECT_EQ(sent[1].event, QStringLiteral("recording_stopped"));
    EXPECT_EQ(sent[1].properties.value(QStringLiteral("durationBucket")), QStringLiteral("<1m"));
    EXPECT_EQ(sent[3].properties.value(QStringLiteral("durationBucket")), QStringLiteral("3h+"));
    for (const Sent& s : sent)
        EXPECT_TRUE(s.onceKey.isEmpty());
}

TEST_F(UsageEventLinksTest, FeaturesUsedGoOutUnderTheirOnceKeys)
{
    // Entering live or director mode, or switching a feature off, is not a use and must send
    // nothing.
    links.modeChanged(AppMode::live);
    links.modeChanged(AppMode::director);
    links.stageDisplayEnabledChanged(false);
    links.liveNotesEnabledChanged(false);
    EXPECT_TRUE(sent.empty());
    links.modeChanged(AppMode::playback);
    links.stageDisplayEnabledChanged(true);
    links.liveNotesEnabledChanged(true);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].onceKey, QStringLiteral("playback"));
    EXPECT_EQ(sent[0].event, QStringLiteral("playback_used"));
    EXPECT_EQ(sent[1].onceKey, QStringLiteral("stage_display"));
    EXPECT_EQ(sent[1].event, QStringLiteral("stage_display_used"));
    EXPECT_EQ(sent[2].onceKey, QStringLiteral("live_notes"));
    EXPECT_EQ(sent[2].event, QStringLiteral("live_notes_used"));
}

TEST(UsageEventLinks, ThePlaybackPollRunsOnlyWhileReviewing)
{
    EXPECT_TRUE(UsageEventLinks::playbackPollWanted(AppMode::playback, false));
    // Playback mode alone is not enough: a true second argument stops the poll.
    EXPECT_FALSE(UsageEventLinks::playbackPollWanted(AppMode::playback, true));
    EXPECT_FALSE(UsageEventLinks::playbackPollWanted(AppMode::live, false));
    EXPECT_FALSE(UsageEventLinks::playbackPollWanted(AppMode::director, false));
}

TEST(UsageEventLinks, InternalMenusFollowTheAccount)
{
    struct Case {
        std::optional<QString> email;
        const char* address;
        bool captureMode;
        bool on;
    };
    // The first row differs from its address only in letter case and still matches. The second
    // matches too, but capture mode keeps the menus off.
    const Case cases[] = {
        {QStringLiteral("Crew@Example.org"), "crew@example.org", false, true},
        {QStringLiteral("crew@example.org"), "crew@example.org", true, false},
        {QStringLiteral("other@example.org"), "crew@example.org", false, false},
        {std::nullopt, "crew@example.org", false, false},
        {QString(), "", false, false},
        {QStringLiteral("crew@example.org"), "", false, false},
    };
    const QString folder = test::makeTempDir(QStringLiteral("usage"));
    for (const Case& c : cases) {
        EXPECT_EQ(UsageEventLinks::internalMenusOn(c.email, QString::fromLatin1(c.address), c.captureMode), c.on)
            << c.email.value_or(QStringLiteral("(none)")).toStdString();
        UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
        // applyInternalMenus takes no capture mode argument, so the case's value has to be in the
        // settings before the call.
        defaults.set(QLatin1String(AppSettingsKeys::captureMode), c.captureMode);
        // Starts from the opposite of the expected value, so the check below passes only if the
        // call really writes the setting, for on and off alike.
        defaults.set(QLatin1String(AppSettingsKeys::internalMenus), !c.on);
        UsageEventLinks::applyInternalMenus(defaults, c.email, QString::fromLatin1(c.address));
        EXPECT_EQ(defaults.boolValue(QLatin1String(AppSettingsKeys::internalMenus)), std::optional<bool>(c.on));
    }
}

}  // namespace

}  // namespace UsageEventLinksTest_cpp
}  // namespace corvallet
