// The scrub audio feed on its own: each restart owns its files and row
// count, a feeder step of an earlier restart never hands on rows of the new
// one's shape, and a start time from outside that is not a number or past
// the files never reaches an integer.
#include "timeshift/TimeshiftScrubAudioFeed.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace corvallet {
namespace TimeshiftScrubAudioFeedTest_cpp {

namespace {

// One second of a constant sample, as the ring's track files hold it.
QString scrubFeedTrack(const QString& folder, const QString& name, float value)
{
    const QString path = folder + QLatin1Char('/') + name;
    QByteArray bytes(TimeshiftScrubAudioFeed::kSampleRate * 4, Qt::Uninitialized);
    for (int i = 0; i < TimeshiftScrubAudioFeed::kSampleRate; ++i)
        qToLittleEndian<float>(value, bytes.data() + 4 * i);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(TimeshiftScrubAudioFeedTest, EachRestartFeedsItsOwnFilesAndRowCount)
{
    const QString folder = test::makeTempDir(QStringLiteral("scrub-feed"));
    const QMap<int, QString> two{{0, scrubFeedTrack(folder, QStringLiteral("track0.f32"), 1.0f)},
                                 {1, scrubFeedTrack(folder, QStringLiteral("track1.f32"), 1.0f)}};
    const QMap<int, QString> one{{0, scrubFeedTrack(folder, QStringLiteral("other0.f32"), 2.0f)}};
    std::mutex lock;
    int blocks = 0;
    QStringList mixed;
    const auto sink = [&](const TimeshiftScrubAudioFeed::Rows& rows) {
        std::lock_guard guard(lock);
        ++blocks;
        // Two rows carry the first files' 1.0, one row the other file's 2.0.
        const float expected = rows.size() == 2 ? 1.0f : 2.0f;
        for (const std::vector<float>& row : rows)
            if (!row.empty() && row.front() != expected)
                mixed << QStringLiteral("%1 rows with %2").arg(rows.size()).arg(row.front());
    };
    TimeshiftScrubAudioFeed feed;
    feed.setUserMuted(false);
    feed.setPlaying(true);
    // Restarts while the feeder runs, alternating the two shapes.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(i % 2 ? feed.restart(one, 1, 0.1, sink) : feed.restart(two, 2, 0.1, sink));
        if (i % 10 == 0) {
            const int before = [&] {
                std::lock_guard guard(lock);
                return blocks;
            }();
            ASSERT_TRUE(test::waitUntil([&] {
                std::lock_guard guard(lock);
                return blocks > before;
            }));
        }
    }
    feed.stop();
    std::lock_guard guard(lock);
    EXPECT_TRUE(mixed.isEmpty()) << mixed.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(blocks, 0);
}

TEST(TimeshiftScrubAudioFeedTest, AStartThatIsNoNumberOrPastTheFilesStartsAtAnEnd)
{
    const QString folder = test::makeTempDir(QStringLiteral("scrub-feed-times"));
    const QMap<int, QString> files{{0, scrubFeedTrack(folder, QStringLiteral("track0.f32"), 0.5f)}};
    struct Case {
        double start;
        double position;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{std::nan(""), 0}, {-inf, 0}, {-1e300, 0}, {0.25, 0.25}, {1e300, 1}, {inf, 1}};
    TimeshiftScrubAudioFeed feed;  // not playing: nothing is read
    for (const Case& c : cases) {
        ASSERT_TRUE(feed.restart(files, 1, c.start, {})) << c.start;
        ASSERT_TRUE(feed.readPosition()) << c.start;
        EXPECT_DOUBLE_EQ(*feed.readPosition(), c.position) << c.start;
    }
}

}  // namespace

}  // namespace TimeshiftScrubAudioFeedTest_cpp
}  // namespace corvallet
