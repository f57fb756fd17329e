// Usage analytics against a fake event service on 127.0.0.1 (TestHttpServer)
// behind a cloud gate of the test's own.
#include "account/Analytics.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace AnalyticsTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// Members are built in the order written, so folder exists before defaults takes its path from it,
// and they go in reverse. The analytics are handed plain pointers to defaults and gate, so
// analytics stays the last member.
struct AnalyticsRig {
    QString folder = test::makeTempDir(QStringLiteral("analytics"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    TestHttpServer server;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    std::shared_ptr<Analytics> analytics;

    // With the default delay of an hour the timer cannot fire within a test, so a batch leaves
    // only through flushNow() or a full queue. A test of the timer itself passes a short delay.
    explicit AnalyticsRig(std::chrono::nanoseconds delay = std::chrono::hours(1))
    {
        const QUrl base = server.url(QStringLiteral("/"));
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
        Analytics::Options options;
        options.defaults = &defaults;
        options.gate = gate.get();
        // A fixed endpoint, so the rig needs no setBaseURL(); the base address has its own test at
        // the end.
        options.endpoint = server.url(QStringLiteral("/api/app/event"));
        options.appVersion = QStringLiteral("1.2 (34)");
        options.flushDelay = delay;
        analytics = Analytics::create(options);
    }
    // Lets go of the analytics while the gate, server and defaults they work with still exist.
    ~AnalyticsRig() { analytics.reset(); }

    // The JSON object of the request at index, counted from 0 in order of arrival. The index must
    // exist, so tests wait for the post before they call this. A body that is not a JSON object
    // gives an empty one, and the expectations then fail on missing values.
    QJsonObject body(int index) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }
    // The names in the order of the body's events array. An event without a name still adds an
    // empty string, so the size of the list is the number of events sent.
    QStringList eventNames(int index) const
    {
        QStringList names;
        for (const QJsonValue& event : body(index).value(QStringLiteral("events")).toArray())
            names.append(event.toObject().value(QStringLiteral("event")).toString());
        return names;
    }
};

// Events wait for the flush and leave in one POST of the batch form; a
// once-key counts once per run.
TEST(Analytics, EventsLeaveInOneBatchOfTheirForm)
{
    AnalyticsRig rig;
    rig.analytics->track(QStringLiteral("export_done"), {{QStringLiteral("kind"), QStringLiteral("clip")}});
    rig.analytics->trackOnce(QStringLiteral("playback"), QStringLiteral("playback_used"));
    rig.analytics->trackOnce(QStringLiteral("playback"), QStringLiteral("playback_used"));
    // One tracked event plus one for the two calls with the key "playback" makes two.
    EXPECT_EQ(rig.analytics->pendingEvents().size(), 2);
    EXPECT_EQ(rig.server.requestCount(), 0);
    rig.analytics->flushNow();
    // The post runs on after flushNow() returns, so the request is looked at only once the post
    // counts as finished.
    ASSERT_TRUE(test::waitUntil([&] { return rig.analytics->postsFinished() == 1; }));
    ASSERT_EQ(rig.server.requestCount(), 1);
    const TestHttpServer::Request request = rig.server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path(), QStringLiteral("/api/app/event"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const QJsonObject body = rig.body(0);
    const QString device = body.value(QStringLiteral("deviceId")).toString();
    // Upper-case hex digits in groups of 8, 4, 4, 4 and 12, the text form of a UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(device).hasMatch());
    EXPECT_EQ(device, rig.analytics->deviceID());
    // The ID is kept in the defaults, so the one sent, the one reported and the one stored have to
    // agree.
    EXPECT_EQ(rig.defaults.stringValue(AccountSettingsKeys::analyticsDeviceID), device);
    EXPECT_EQ(body.value(QStringLiteral("appVersion")).toString(), QStringLiteral("1.2 (34)"));
    EXPECT_FALSE(body.value(QStringLiteral("osVersion")).toString().isEmpty());
    EXPECT_EQ(rig.eventNames(0), (QStringList{QStringLiteral("export_done"), QStringLiteral("playback_used")}));
    const QJsonObject first = body.value(QStringLiteral("events")).toArray().first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("props")).toObject(),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("clip")}}));
    // Whole seconds with a closing Z: 2025-03-07T22:55:00Z fits, 2025-03-07T22:55:00.000Z does
    // not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(first.value(QStringLiteral("ts")).toString())
                    .hasMatch());
    EXPECT_TRUE(rig.analytics->pendingEvents().isEmpty());
}

// Twenty waiting events go at once; a short delay sends fewer by itself.
TEST(Analytics, TwentyEventsOrTheDelaySendTheBatch)
{
    {
        AnalyticsRig rig;
        // No flushNow() here and an hour on the timer, so reaching kFlushCount is all that can
        // start this post.
        for (int i = 0; i < Analytics::kFlushCount; ++i)
            rig.analytics->track(QStringLiteral("e%1").arg(i));
        ASSERT_TRUE(test::waitUntil([&] { return rig.analytics->postsFinished() == 1; }));
        EXPECT_EQ(rig.eventNames(0).size(), Analytics::kFlushCount);
    }
    {
        AnalyticsRig rig(std::chrono::milliseconds(50));
        // A single event is far below kFlushCount, so this post can come only from the 50 ms
        // delay.
        rig.analytics->track(QStringLiteral("app_open"));
        ASSERT_TRUE(test::waitUntil([&] { return rig.analytics->postsFinished() == 1; }));
        EXPECT_EQ(rig.eventNames(0), QStringList{QStringLiteral("app_open")});
    }
}

// A batch the service refuses goes back ahead of newer events and leaves with
// the next flush; an opted-out user's events are neither queued nor sent.
TEST(Analytics, ARefusedBatchIsSentAgainAndOptingOutDropsEvents)
{
    AnalyticsRig rig;
    // One scripted answer, used up by the first post; the later one gets the server's normal
    // reply.
    rig.server.enqueue(500);
    rig.analytics->track(QStringLiteral("first"));
    rig.analytics->flushNow();
    ASSERT_TRUE(test::waitUntil([&] { return rig.analytics->postsFinished() == 1; }));
    rig.analytics->track(QStringLiteral("second"));
    // "first" came back after the 500 and "second" joined it, which makes two.
    ASSERT_EQ(rig.analytics->pendingEvents().size(), 2);
    // The gate holds the endpoint back for a while after the failure; each
    // flush it refuses puts the batch back, until one is let through.
    int finished = rig.analytics->postsFinished();
    rig.analytics->flushNow();
    // The gate runs on the system environment, so its hold after the 500 passes in real time; the
    // limit of 30 seconds leaves room for that.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // A higher finished count with still only one request at the server means the gate
            // turned this flush away. Only then is the next one started, so no second flush begins
            // while one is under way.
            if (rig.analytics->postsFinished() > finished && rig.server.requestCount() < 2) {
                finished = rig.analytics->postsFinished();
                rig.analytics->flushNow();
            }
            return rig.server.requestCount() == 2 && rig.analytics->pendingEvents().isEmpty();
        },
        std::chrono::seconds(30)));
    // Request 1 is the repeat. "first" leads although it was queued again after a failure, so the
    // order of tracking survives.
    EXPECT_EQ(rig.eventNames(1), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    rig.analytics->track(QStringLiteral("waiting"));
    ASSERT_EQ(rig.analytics->pendingEvents().size(), 1);
    // Set between two events on purpose: "waiting" is already queued and must be dropped by the
    // flush, "refused" must not get into the queue at all.
    rig.defaults.set(AccountSettingsKeys::analyticsOptedOut, true);
    rig.analytics->track(QStringLiteral("refused"));
    rig.analytics->flushNow();
    EXPECT_TRUE(rig.analytics->pendingEvents().isEmpty());  // dropped by the flush, never sent
    EXPECT_EQ(rig.server.requestCount(), 2);
}

}  // namespace

// Without a fixed endpoint the batch goes to the base address as it is when
// the batch leaves: a base changed after the analytics were made applies.
TEST(Analytics, TheBaseAddressIsReadForEveryBatch)
{
    const QString folder = test::makeTempDir(QStringLiteral("analytics-base"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    TestHttpServer first;
    TestHttpServer second;
    // The gate and setBaseURL() both read this variable by reference, so one assignment moves the
    // allowed hosts and the batch's address together.
    QUrl base = first.url(QStringLiteral("/"));
    auto gate = std::make_unique<CorvalletKit::CloudGate>([&base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                          CorvalletKit::CloudGate::Environment::system());
    Analytics::Options options;
    options.defaults = &defaults;
    options.gate = gate.get();
    options.flushDelay = std::chrono::hours(1);
    std::shared_ptr<Analytics> analytics = Analytics::create(options);
    analytics->setBaseURL([&base] { return base; });
    EXPECT_EQ(analytics->endpoint(), first.url(QStringLiteral("/api/app/event")));

    analytics->track(QStringLiteral("export_done"), {{QStringLiteral("kind"), QStringLiteral("report")}});
    analytics->flushNow();
    // The first post has to finish before base changes, or its batch could be sent to the second
    // server.
    ASSERT_TRUE(test::waitUntil([&] { return analytics->postsFinished() == 1; }));
    base = second.url(QStringLiteral("/"));
    analytics->track(QStringLiteral("export_done"), {{QStringLiteral("kind"), QStringLiteral("clip")}});
    analytics->flushNow();
    ASSERT_TRUE(test::waitUntil([&] { return analytics->postsFinished() == 2; }));
    analytics.reset();
    // One request each: the first batch stayed with the old base, the second followed the new one.
    EXPECT_EQ(first.requestCount(), 1);
    ASSERT_EQ(second.requestCount(), 1);
    EXPECT_EQ(second.requests().first().path(), QStringLiteral("/api/app/event"));
}

}  // namespace AnalyticsTest_cpp
