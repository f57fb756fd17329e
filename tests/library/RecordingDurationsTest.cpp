// Durations and dates of the recordings lists: the clock texts, the relative
// day phrases and the once-per-file probe kept for the process.
#include "library/RecordingDurations.h"

#include "foundation/Bookmark.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace RecordingDurationsTest_cpp {

using namespace corvallet;

TEST(RecordingDurations, ClockTextsRoundToTheSecond)
{
    // Rounding comes before the split into fields, so 59.5 becomes 60 and carries over to "1:00",
    // while 3599.4 stays at 59:59. Hours appear from 3600 on: 3729 = 3600 + 2 * 60 + 9. Negative
    // and non-finite values give "0:00". Huge ones are capped at 1e12 seconds, which is 277777777
    // hours, 46 minutes and 40 seconds.
    const struct {
        double seconds;
        const char* text;
    } table[] = {{0, "0:00"}, {247, "4:07"}, {59.5, "1:00"}, {3599.4, "59:59"}, {3600, "1:00:00"}, {3729, "1:02:09"},
                   {-4, "0:00"}, {std::nan(""), "0:00"}, {INFINITY, "0:00"},
                   {1e300, "277777777:46:40"}};
    for (const auto& row : table)
        EXPECT_EQ(RecordingDurations::durationText(row.seconds), QString::fromLatin1(row.text)) << row.seconds;
}

TEST(RecordingDurations, WallClockLabels)
{
    // Built in local time, so the expected text holds in any time zone.
    const QDateTime now(QDate(2026, 12, 17), QTime(15, 0), Qt::LocalTime);
    EXPECT_EQ(RecordingDurations::wallClockText(now), QStringLiteral("15:00:00"));
}

TEST(RecordingDurations, AFileIsProbedOnceAndShortOrSmallFilesGetNone)
{
    const QString folder = test::makeTempDir(QStringLiteral("durations"));
    auto probes = std::make_shared<std::atomic<int>>(0);
    // The probe is shared by the whole process, so it is kept here and put back at the end for
    // later tests.
    const auto saved = RecordingDurations::probe();
    RecordingDurations::probe() = [probes](const QString& path) -> std::optional<double> {
        ++*probes;
        return path.endsWith(QLatin1String("short.mov")) ? 0.5 : 125.0;
    };
    // The outer optional tells whether the callback has run, the inner one whether there is a
    // duration.
    std::optional<std::optional<double>> answer;
    const auto ask = [&](const QString& path) {
        // Without the reset, the answer to an earlier question would end the wait at once.
        answer.reset();
        RecordingDurations::fileDuration(path, std::nullopt, [&](std::optional<double> s) { answer = s; });
        return test::waitUntil([&] { return answer.has_value(); });
    };
    ASSERT_TRUE(ask(folder + QStringLiteral("/long.mov")));
    EXPECT_EQ(*answer, 125.0);
    ASSERT_TRUE(ask(folder + QStringLiteral("/long.mov")));
    EXPECT_EQ(*answer, 125.0);
    EXPECT_EQ(probes->load(), 1);
    ASSERT_TRUE(ask(folder + QStringLiteral("/short.mov")));
    // Half a second is too short to count as a duration, so the callback gets an empty value.
    EXPECT_FALSE(*answer);
    ASSERT_TRUE(ask(folder + QStringLiteral("/short.mov")));
    EXPECT_EQ(probes->load(), 3);  // not cached: tried again

    // A project recording whose file is under 200000 bytes is never probed;
    // the file decides, not the size its record took (which may be from
    // before the file was finished, or none).
    const QString file = folder + QStringLiteral("/take.mov");
    const QString small = folder + QStringLiteral("/small.mov");
    // One size on either side of the limit. The content doesn't matter, as the fake probe looks
    // only at the path.
    for (const auto& [path, bytes] : {std::pair{file, 250000}, std::pair{small, 150000}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(bytes, 'x'));
        out.close();
    }
    // Made while the file exists; the same bytes are passed again after it has been removed.
    const QByteArray bookmark = Bookmark::create(file).value_or(QByteArray());
    answer.reset();
    RecordingDurations::recordingDuration(QStringLiteral("small/small.mov"), Bookmark::create(small).value_or(QByteArray()),
                                          [&](std::optional<double> s) { answer = s; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    answer.reset();
    RecordingDurations::recordingDuration(QStringLiteral("big/take.mov"), bookmark,
                                          [&](std::optional<double> s) { answer = s; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 125.0);
    // Cached by its key: the moved file is not touched again.
    ASSERT_TRUE(QFile::remove(file));
    const int before = probes->load();
    answer.reset();
    RecordingDurations::recordingDuration(QStringLiteral("big/take.mov"), bookmark,
                                          [&](std::optional<double> s) { answer = s; });
    // No waiting here: a cached duration is delivered before the call returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 125.0);
    EXPECT_EQ(probes->load(), before);
    RecordingDurations::probe() = saved;
}

}  // namespace RecordingDurationsTest_cpp
