/*
 * Checks the parts behind hover previews one at a time: a string-keyed cache with a limit, a frame
 * store addressed by movie path and bucket, a queue with one request running and one waiting, and
 * the step from seconds to a bucket. No movie is decoded here; the frames are plain filled images.
 * Each test drives one object through a fixed sequence, so an expectation depends on the calls
 * above it.
 */
#include "library/BoundedLRU.h"
#include "library/FrameStore.h"
#include "library/HoverRequestQueue.h"
#include "library/HoverThumbnails.h"

#include "support/TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace HoverThumbnailsTest_cpp {

using namespace corvallet;

TEST(BoundedLRU, DropsTheLeastRecentlyUsed)
{
    BoundedLRU<int> cache(2);
    cache.set(QStringLiteral("a"), 1);
    cache.set(QStringLiteral("b"), 2);
    // The read counts as a use. The order becomes b, a, so adding c at limit 2 evicts b although a
    // was inserted earlier.
    EXPECT_EQ(cache.get(QStringLiteral("a")), 1);
    cache.set(QStringLiteral("c"), 3);
    EXPECT_EQ(cache.get(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(cache.get(QStringLiteral("a")), 1);
    EXPECT_EQ(cache.get(QStringLiteral("c")), 3);
    EXPECT_EQ(cache.size(), 2);

    // Replacing a value makes it the most recent without growing the cache.
    cache.set(QStringLiteral("a"), 10);
    EXPECT_EQ(cache.size(), 2);
    // Least recently used comes first. The reads of a and then c left a, c, and setting a again
    // moved it behind c, so d evicts c next.
    EXPECT_EQ(cache.order(), (QList<QString>{"c", "a"}));
    cache.set(QStringLiteral("d"), 4);
    EXPECT_EQ(cache.get(QStringLiteral("c")), std::nullopt);
    EXPECT_EQ(cache.get(QStringLiteral("a")), 10);

    // A miss does not change the order.
    EXPECT_EQ(cache.get(QStringLiteral("zz")), std::nullopt);
    EXPECT_EQ(cache.order(), (QList<QString>{"d", "a"}));
}

TEST(BoundedLRU, LimitZeroKeepsNothing)
{
    BoundedLRU<QString> cache(0);
    cache.set(QStringLiteral("a"), QStringLiteral("x"));
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.get(QStringLiteral("a")), std::nullopt);
}

TEST(FrameStore, BoundsTheFramesItKeeps)
{
    FrameStore store(3);
    QImage frame(4, 4, QImage::Format_RGB32);
    for (int bucket = 0; bucket < 5; ++bucket) {
        frame.fill(QColor(bucket * 40, 0, 0));
        store.insert(QStringLiteral("/takes/a.mov"), bucket, frame);
    }
    EXPECT_EQ(store.size(), 3);
    // Five inserts into three places leave buckets 2, 3 and 4, so bucket 1 is gone.
    EXPECT_EQ(store.frame(QStringLiteral("/takes/a.mov"), 1), std::nullopt);
    ASSERT_TRUE(store.frame(QStringLiteral("/takes/a.mov"), 4));
    // Bucket 4 was filled with red 4 * 40 = 160, although the same image object was refilled for
    // each insert.
    EXPECT_EQ(store.frame(QStringLiteral("/takes/a.mov"), 4)->pixelColor(0, 0), QColor(160, 0, 0));
    // Another movie's bucket is another frame.
    EXPECT_EQ(store.frame(QStringLiteral("/takes/b.mov"), 4), std::nullopt);
}

TEST(HoverRequestQueue, LatestRequestWinsTheWaitingSlot)
{
    using Outcome = HoverRequestQueue::Outcome;
    HoverRequestQueue queue;
    EXPECT_EQ(queue, HoverRequestQueue{});
    // The first value is the request to start now, the second the waiting request that was pushed
    // out.
    EXPECT_EQ(queue.request(5), (Outcome{5, std::nullopt}));
    EXPECT_EQ(queue.request(6), (Outcome{std::nullopt, std::nullopt}));
    EXPECT_EQ(queue.request(7), (Outcome{std::nullopt, 6}));
    // 7 is already waiting and 5 is in flight, so neither repeat starts or displaces anything.
    EXPECT_EQ(queue.request(7), Outcome{});
    EXPECT_EQ(queue.request(5), Outcome{});
    EXPECT_EQ(queue, (HoverRequestQueue{5, 7}));
    // Ending 5 promotes 7 and returns it to be started; the second call finds nothing waiting and
    // leaves the queue idle.
    EXPECT_EQ(queue.advance(), 7);
    EXPECT_EQ(queue.advance(), std::nullopt);
    EXPECT_EQ(queue, HoverRequestQueue{});
    // Idle again: the next request starts at once.
    EXPECT_EQ(queue.request(2), (Outcome{2, std::nullopt}));
}

TEST(HoverRequestQueue, DropPendingLeavesTheFrameInFlight)
{
    HoverRequestQueue queue{5, 9};
    EXPECT_EQ(queue.dropPending(), 9);
    EXPECT_EQ(queue, (HoverRequestQueue{5, std::nullopt}));
    EXPECT_EQ(queue.dropPending(), std::nullopt);
    EXPECT_EQ(queue.advance(), std::nullopt);
}

TEST(HoverBucket, WholeSecondsOfPositiveFiniteTimes)
{
    // Fractions are cut, not rounded: 61.99 gives 61. Infinities and NaN need their own path to 0,
    // because converting them to int is undefined in C++.
    const struct {
        double seconds;
        int bucket;
    } cases[] = {
        {0.4, 0},
        {-3, 0},
        {0, 0},
        {61.99, 61},
        {12.9, 12},
        {1.0, 1},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hoverBucket(c.seconds), c.bucket) << c.seconds;
    }
}

TEST(HoverBucket, SettingIsOnUnlessAStoredBooleanSaysOff)
{
    UserDefaults defaults(QDir(test::makeTempDir(QStringLiteral("hover"))).filePath(QStringLiteral("d.json")));
    EXPECT_TRUE(hoverThumbnailsEnabled(defaults));
    defaults.set(QStringLiteral("playback.hoverThumbnails"), false);
    EXPECT_FALSE(hoverThumbnailsEnabled(defaults));
    // Text "false" and the integer 0 are not booleans, so the setting stays on.
    defaults.set(QStringLiteral("playback.hoverThumbnails"), QStringLiteral("false"));
    EXPECT_TRUE(hoverThumbnailsEnabled(defaults));
    defaults.set(QStringLiteral("playback.hoverThumbnails"), qint64(0));
    EXPECT_TRUE(hoverThumbnailsEnabled(defaults));
    defaults.set(QStringLiteral("playback.hoverThumbnails"), true);
    EXPECT_TRUE(hoverThumbnailsEnabled(defaults));
}

}  // namespace HoverThumbnailsTest_cpp
