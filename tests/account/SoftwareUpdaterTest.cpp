/*
 * Checks which builds the updater offers and which feeds it will ask. The first two tests are
 * pure: a channel setting becomes a set of allowed channels, and a feed's bytes, that set and the
 * current version become an offer or a failure. The other two run real checks against HTTP servers
 * on this computer. There the feed's address comes from the defaults, and the result arrives
 * through a callback while the test waits.
 */
#include "account/SoftwareUpdater.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace SoftwareUpdaterTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

TEST(SoftwareUpdater, TheChannelSettingGivesTheAllowedChannels)
{
    struct Case {
        std::optional<QString> setting;
        QSet<QString> allowed;
    };
    // The setting is trimmed and compared without regard to case. Each channel brings the more
    // stable ones with it, so alpha allows beta as well. Stable itself is not listed: an empty set
    // means stable builds only, and an unknown or absent setting falls back to that.
    const Case cases[] = {
        {std::nullopt, {}},
        {QStringLiteral(" Beta\n"), {QStringLiteral("beta")}},
        {QStringLiteral("ALPHA"), {QStringLiteral("beta"), QStringLiteral("alpha")}},
        {QStringLiteral("nightly"), {}},
        {QStringLiteral("stable"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoftwareUpdater::allowedChannels(SoftwareUpdater::channelFromSetting(c.setting)), c.allowed)
            << c.setting.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(SoftwareUpdater, TheFeedOffersTheNewestAllowedBuild)
{
    // The entries are out of the running for different reasons: 9.0.0 is the newest but its page
    // is plain http, 0.9.0 is older than the current 1.1.0, and 1.3.0 and 1.2.1 need their
    // channels allowed. 1.2.0 names no channel and counts as stable.
    const QByteArray feed = R"({"items": [
        {"version": "1.3.0", "channel": "alpha", "url": "https://example.org/1.3.0"},
        {"version": "1.2.1", "channel": "beta", "url": "https://example.org/1.2.1"},
        {"version": "1.2.0", "url": "https://example.org/1.2.0"},
        {"version": "9.0.0", "channel": "stable", "url": "http://example.org/plain-http"},
        {"version": "0.9.0", "channel": "stable", "url": "https://example.org/old"}
    ]})";
    const QVersionNumber current(1, 1, 0);
    struct Case {
        SoftwareUpdater::Channel channel;
        std::optional<QString> version;
    };
    const Case cases[] = {{SoftwareUpdater::Channel::stable, QStringLiteral("1.2.0")},
                          {SoftwareUpdater::Channel::beta, QStringLiteral("1.2.1")},
                          {SoftwareUpdater::Channel::alpha, QStringLiteral("1.3.0")}};
    for (const Case& c : cases) {
        const SoftwareUpdater::Result result = SoftwareUpdater::readFeed(feed, SoftwareUpdater::allowedChannels(c.channel), current);
        ASSERT_TRUE(result.offer.has_value());
        EXPECT_EQ(result.offer->version.toString(), *c.version);
    }
    // From 2.0 only 9.0.0 would be newer, and its http address rules it out, so there is no offer.
    EXPECT_FALSE(SoftwareUpdater::readFeed(feed, {}, QVersionNumber(2, 0)).offer.has_value());
    // Unreadable input is reported as a failure, which differs from a good feed with nothing to
    // offer.
    EXPECT_TRUE(SoftwareUpdater::readFeed("not json", {}, current).failure.has_value());
}

// A check against a feed on this computer: no second check while one runs.
TEST(SoftwareUpdater, ACheckRunsOneAtATime)
{
    const QString folder = test::makeTempDir(QStringLiteral("updater"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    TestHttpServer feed;
    defaults.set(QString::fromLatin1(AccountSettingsKeys::updatesFeedURL), feed.url(QStringLiteral("/feed.json")).toString());
    feed.enqueue(200, {}, R"({"items": [{"version": "5.0", "url": "https://example.org/5"}]})");
    SoftwareUpdater updater(defaults);
    updater.setCurrentVersion(QVersionNumber(1, 0));
    EXPECT_TRUE(updater.canCheckForUpdates());
    std::optional<SoftwareUpdater::Result> result;
    ASSERT_TRUE(updater.checkForUpdates([&result](SoftwareUpdater::Result r) { result = r; }));
    // Tested straight after the start: the reply can't be handled until the wait below lets events
    // run, so the first check is still open.
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.checkForUpdates([](SoftwareUpdater::Result) {}));
    ASSERT_TRUE(test::waitUntil([&result] { return result.has_value(); }));
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_TRUE(result->offer.has_value());
    EXPECT_EQ(result->offer->downloadPage, QUrl(QStringLiteral("https://example.org/5")));

    // A feed in the clear anywhere but this computer is never asked.
    defaults.set(QString::fromLatin1(AccountSettingsKeys::updatesFeedURL), QStringLiteral("http://example.org/feed.json"));
    EXPECT_FALSE(updater.checkForUpdates([](SoftwareUpdater::Result) {}));
    // One request in all, so the second check, refused while the first ran, never reached the
    // server.
    EXPECT_EQ(feed.requestCount(), 1);
}

// The feed moved to another origin (another port of this computer stands for
// another host): not followed, so no other host can name the builds.
TEST(SoftwareUpdater, TheFeedFollowsNoRedirectToAnotherHost)
{
    const QString folder = test::makeTempDir(QStringLiteral("updater-redirect"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    TestHttpServer feed;
    TestHttpServer elsewhere;
    defaults.set(QString::fromLatin1(AccountSettingsKeys::updatesFeedURL), feed.url(QStringLiteral("/feed.json")).toString());
    const QByteArray offer = R"({"items": [{"version": "5.0", "url": "https://example.org/5"}]})";
    // A valid offer waits on the other server, so a redirect that was followed would show up both
    // as an offer and as a request there.
    elsewhere.enqueue(200, {}, offer);
    feed.enqueue(302, {{"Location", elsewhere.url(QStringLiteral("/feed.json")).toEncoded()}}, {});
    SoftwareUpdater updater(defaults);
    updater.setCurrentVersion(QVersionNumber(1, 0));
    std::optional<SoftwareUpdater::Result> result;
    ASSERT_TRUE(updater.checkForUpdates([&result](SoftwareUpdater::Result r) { result = r; }));
    ASSERT_TRUE(test::waitUntil([&result] { return result.has_value(); }));
    EXPECT_FALSE(result->offer.has_value());
    EXPECT_TRUE(result->failure.has_value());
    EXPECT_EQ(elsewhere.requestCount(), 0);

    // On its own origin a moved feed is still read.
    feed.enqueue(302, {{"Location", feed.url(QStringLiteral("/moved.json")).toEncoded()}}, {});
    // Replies are served in the order queued: the 302 answers the feed's address and this one the
    // moved address.
    feed.enqueue(200, {}, offer);
    // Without the reset the wait below would end at once on the result of the first check.
    result.reset();
    ASSERT_TRUE(updater.checkForUpdates([&result](SoftwareUpdater::Result r) { result = r; }));
    ASSERT_TRUE(test::waitUntil([&result] { return result.has_value(); }));
    ASSERT_TRUE(result->offer.has_value());
    EXPECT_EQ(result->offer->downloadPage, QUrl(QStringLiteral("https://example.org/5")));
}

}  // namespace SoftwareUpdaterTest_cpp
