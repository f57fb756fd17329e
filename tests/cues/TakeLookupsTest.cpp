#include "CueTestSupport.h"

#include <gtest/gtest.h>

namespace TakeLookupsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

TEST(TakeLookups, AnAppendedBlockWithoutCuesGivesWayToTheSidecar)
{
    const QString folder = makeTempDir();
    const QString mp4 = makeMovie(folder, QStringLiteral("Show.mp4"));
    SidecarData withCues = takeRecord();
    withCues.cues = {cueAt(1), cueAt(2)};
    ASSERT_TRUE(AppendedCueMetadata().append(withCues, mp4));
    EXPECT_EQ(CueManager::storedCues(mp4), withCues.cues);

    // A movie whose appended block holds no cues (a notes-only save): the
    // sidecar's cues are the take's.
    const QString other = makeMovie(folder, QStringLiteral("Notes.mp4"));
    ASSERT_TRUE(AppendedCueMetadata().append(takeRecord(), other));
    SidecarData sidecar = takeRecord();
    sidecar.cues = {cueAt(3), cueAt(4), cueAt(5)};
    ASSERT_TRUE(writeSidecarFile(sidecar, CueManager::sidecarURL(other)));
    EXPECT_EQ(CueManager::storedCues(other), sidecar.cues);

    // An unreadable sidecar is passed over.
    QFile broken(CueManager::sidecarURL(other));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{ not json");
    broken.close();
    EXPECT_TRUE(CueManager::storedCues(other).isEmpty());
}

TEST(TakeLookups, TimecodeAtVideoTimeSkipsUnreadableStarts)
{
    TimecodeSegment broken;
    broken.startTime = 0;
    broken.duration = 100;
    broken.startLTC = QStringLiteral("01:00");
    TimecodeSegment good;
    good.startTime = 10;
    good.duration = 5;
    good.startLTC = QStringLiteral("01:00:00:00");
    const QList<TimecodeSegment> segments{broken, good};
    struct Case {
        double t;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {11.5, QStringLiteral("01:00:01:13")},  // 37.5 frames round away from zero
        {15.0, QStringLiteral("01:00:05:00")},  // the segment's end still counts
        {9.0, std::nullopt},                    // only the unreadable one covers it
        {20.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(timecodeTextAtVideoTime(segments, false, c.t, 25), c.expected);
    }
}

}  // namespace

}  // namespace TakeLookupsTest_cpp
