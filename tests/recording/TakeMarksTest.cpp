/*
 * Checks that the marks TakeMarks keeps for takes in a UserDefaults store survive a save and
 * reload, the start of a recovery, and changes from two threads. Each table case runs its steps on
 * a store, and one shared body then compares the marks as text at every stage: in memory, read
 * back from disk, after recovery has begun, and after release. The steps also write the earlier
 * version's keys straight into the store, so reading and clearing those is covered by the same
 * body. The threaded test stands apart and compares only what a second store reads from the file.
 */
#include "foundation/UserDefaults.h"
#include "recording/RecordingSettingsKeys.h"
#include "recording/TakeMarks.h"
#include "support/TestSupport.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace TakeMarksTest_cpp {

using namespace corvallet;

namespace {

// These paths serve only as strings, and no file is created at them. None contains '@' or '?',
// which the text form of a mark uses as separators, so a take can be cut back out of that text.
const QString kA = QStringLiteral("/shows/Hamlet_Show_1.mp4");
const QString kB = QStringLiteral("/shows/Hamlet_Show_1A.mp4");
const QString kC = QStringLiteral("/shows/Hamlet_Show_1B.mp4");
const QString kHamlet = QStringLiteral("/shows/Hamlet.qvshow");

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// A mark as the test reads it: "take", "take@" (no show file) or
// "take@show"; "take?" when the show is not known.
QString markText(const TakeMarks::Mark& mark)
{
    // An unknown show and a known absence of one are different states, so this is tested before
    // the project is looked at. Otherwise both would read as "take@".
    if (!mark.projectKnown)
        return mark.take + QLatin1Char('?');
    return mark.take + QLatin1Char('@') + mark.project.value_or(QString());
}

QStringList marksText(const QList<TakeMarks::Mark>& marks)
{
    QStringList texts;
    for (const TakeMarks::Mark& mark : marks)
        texts.append(markText(mark));
    return texts;
}

// The table fills this by position in braces, so the order of the fields matters.
struct MarksCase {
    const char* name;
    // Steps may use TakeMarks or set the earlier version's keys directly, which is how a store
    // left by that version is imitated.
    std::function<void(UserDefaults&)> steps;
    // The marks afterwards, oldest first.
    QStringList marks;
    // A recovery begun of each keeps it; released, nothing is left.
};

class TakeMarksTable : public ::testing::TestWithParam<MarksCase> {};

}  // namespace

TEST_P(TakeMarksTable, TheMarksAfterTheStepsStayThroughTheirRecoveryTillReleased)
{
    const MarksCase& c = GetParam();
    // Three stores open this one path in turn: one that takes the steps, one that stands for the
    // next launch, and one that checks what that launch saved.
    const QString path = test::makeTempDir(QStringLiteral("take-marks")) + QStringLiteral("/defaults.json");
    {
        UserDefaults defaults(path);
        c.steps(defaults);
        EXPECT_EQ(marksText(TakeMarks::marks(defaults)), c.marks);
        for (const QString& text : c.marks) {
            // Cuts the take back out of the text. "take@show" is cut at '@'; "take?" has no '@',
            // so it passes the first cut whole and loses its '?' in the second.
            const QString take = text.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('?'), 0, 0);
            EXPECT_TRUE(TakeMarks::isMarked(defaults, take)) << take.toStdString();
        }
        // Everything below reads the file, so a failed save ends the test here.
        ASSERT_TRUE(defaults.synchronize());
    }
    // As the next launch reads them.
    UserDefaults next(path);
    EXPECT_EQ(marksText(TakeMarks::marks(next)), c.marks);
    // Its recovery begun, each take keeps its mark, counted on disk, until
    // it is released.
    const auto takeOf = [](const QString& text) {
        return text.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('?'), 0, 0);
    };
    // Each take's recovery is begun exactly once, which is why the count is 1 here and again when
    // read from disk. A case without marks skips the loop.
    for (const QString& text : c.marks) {
        const std::optional<TakeMarks::Mark> begun = TakeMarks::beginRecovery(next, takeOf(text));
        ASSERT_TRUE(begun) << text.toStdString();
        EXPECT_EQ(begun->recoveriesBegun, 1);
    }
    // Beginning a recovery must not create a mark. The comparison with c.marks below would show an
    // extra one.
    EXPECT_FALSE(TakeMarks::beginRecovery(next, QStringLiteral("/shows/never-marked.mp4")));
    ASSERT_TRUE(next.synchronize());
    {
        // A separate store is used because next would answer from memory; only a fresh read proves
        // that the counts reached the file.
        UserDefaults after(path);
        EXPECT_EQ(marksText(TakeMarks::marks(after)), c.marks);
        for (const TakeMarks::Mark& mark : TakeMarks::marks(after))
            EXPECT_EQ(mark.recoveriesBegun, 1) << mark.take.toStdString();
    }
    for (const QString& text : c.marks)
        TakeMarks::release(next, takeOf(text));
    EXPECT_TRUE(TakeMarks::marks(next).isEmpty());
    // The earlier version's keys went with the marks.
    EXPECT_FALSE(next.contains(key(RecordingSettingsKeys::recordingInProgressPath)));
    EXPECT_FALSE(next.contains(key(RecordingSettingsKeys::recordingInProgressProject)));
    // The list's own key must go with its last mark, not stay behind holding an empty list.
    EXPECT_FALSE(next.contains(key(RecordingSettingsKeys::takesInProgress)));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TakeMarksTable,
    ::testing::Values(
        MarksCase{"none", [](UserDefaults&) {}, {}},
        MarksCase{"one", [](UserDefaults& d) { TakeMarks::mark(d, kA); }, {kA + QLatin1Char('?')}},
        MarksCase{"three_in_order",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, kA);
                      TakeMarks::mark(d, kB);
                      TakeMarks::mark(d, kC);
                  },
                  {kA + QLatin1Char('?'), kB + QLatin1Char('?'), kC + QLatin1Char('?')}},
        MarksCase{"marked_twice_kept_where_it_is",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, kA);
                      TakeMarks::mark(d, kB);
                      // Marking kA again must neither add a second entry nor move it to the end:
                      // the result is kA, kB and not kB, kA.
                      TakeMarks::mark(d, kA);
                  },
                  {kA + QLatin1Char('?'), kB + QLatin1Char('?')}},
        MarksCase{"an_empty_path_is_no_mark",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, QString());
                      // Noting a show marks its take as well, so the empty path has to be refused
                      // here separately from mark().
                      TakeMarks::noteProject(d, QString(), kHamlet);
                  },
                  {}},
        MarksCase{"released_in_the_middle",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, kA);
                      TakeMarks::mark(d, kB);
                      TakeMarks::mark(d, kC);
                      TakeMarks::release(d, kB);
                  },
                  {kA + QLatin1Char('?'), kC + QLatin1Char('?')}},
        MarksCase{"released_last_leaves_no_key",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, kA);
                      TakeMarks::release(d, kA);
                      // Releasing a take a second time, or one that was never marked, as on the
                      // next line, changes nothing.
                      TakeMarks::release(d, kA);
                      TakeMarks::release(d, kB);
                  },
                  {}},
        MarksCase{"shows_noted",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, kA);
                      TakeMarks::mark(d, kB);
                      TakeMarks::noteProject(d, kA, kHamlet);
                      // nullopt records that the take has no show file, so it reads "take@".
                      // Leaving the call out would read "take?".
                      TakeMarks::noteProject(d, kB, std::nullopt);
                  },
                  {kA + QLatin1Char('@') + kHamlet, kB + QLatin1Char('@')}},
        MarksCase{"a_noted_show_marks_the_take",
                  [](UserDefaults& d) {
                      // The show arrives before the mark here. The later mark() must keep it and
                      // not reset the take to an unknown show.
                      TakeMarks::noteProject(d, kA, kHamlet);
                      TakeMarks::mark(d, kA);
                  },
                  {kA + QLatin1Char('@') + kHamlet}},
        MarksCase{"the_earlier_versions_mark_with_its_show",
                  [](UserDefaults& d) {
                      d.set(key(RecordingSettingsKeys::recordingInProgressPath), kA);
                      // The map names the take its show belongs to, and the show counts only when
                      // that take equals the path above.
                      d.set(key(RecordingSettingsKeys::recordingInProgressProject),
                            QVariantMap{{QStringLiteral("take"), kA}, {QStringLiteral("project"), kHamlet}});
                  },
                  {kA + QLatin1Char('@') + kHamlet}},
        MarksCase{"the_earlier_versions_show_of_another_take_is_not_its",
                  [](UserDefaults& d) {
                      d.set(key(RecordingSettingsKeys::recordingInProgressPath), kA);
                      // The map names kB while the marked take is kA, so kHamlet is not used and
                      // kA reads as "take?".
                      d.set(key(RecordingSettingsKeys::recordingInProgressProject),
                            QVariantMap{{QStringLiteral("take"), kB}, {QStringLiteral("project"), kHamlet}});
                  },
                  {kA + QLatin1Char('?')}},
        MarksCase{"the_earlier_versions_mark_comes_first_and_is_folded_in",
                  [](UserDefaults& d) {
                      d.set(key(RecordingSettingsKeys::recordingInProgressPath), kA);
                      // The first change made through TakeMarks must carry the earlier mark along,
                      // ahead of the new one. Releasing kC afterwards must not lose it either.
                      TakeMarks::mark(d, kB);
                      TakeMarks::mark(d, kC);
                      TakeMarks::release(d, kC);
                  },
                  {kA + QLatin1Char('?'), kB + QLatin1Char('?')}},
        MarksCase{"the_earlier_versions_mark_released",
                  [](UserDefaults& d) {
                      d.set(key(RecordingSettingsKeys::recordingInProgressPath), kA);
                      TakeMarks::mark(d, kB);
                      // kA stands only under the earlier version's key. Release has to clear it
                      // there too, or the next read would bring the mark back.
                      TakeMarks::release(d, kA);
                  },
                  {kB + QLatin1Char('?')}},
        MarksCase{"the_earlier_versions_mark_also_in_the_list_counts_once",
                  [](UserDefaults& d) {
                      TakeMarks::mark(d, kA);
                      // The same take now stands under both the earlier key and the list, and must
                      // be read as one mark.
                      d.set(key(RecordingSettingsKeys::recordingInProgressPath), kA);
                  },
                  {kA + QLatin1Char('?')}}),
    [](const ::testing::TestParamInfo<MarksCase>& info) { return std::string(info.param.name); });

// The recorder's writer queue lets one take's mark go while the main thread
// marks the next take and notes its show: every change made at once on two
// threads is kept, in memory and in the file a relaunch reads.
TEST(TakeMarks, MarksChangedOnTwoThreadsAtOnceAreAllKept)
{
    const QString path = test::makeTempDir(QStringLiteral("take-marks")) + QStringLiteral("/defaults.json");
    constexpr int kTakes = 400;
    // Builds a distinct path per side and index, such as "/shows/started-7.mp4", so the two
    // threads never touch the same take and only the shared store is contended.
    const auto take = [](const char* side, int index) {
        return QStringLiteral("/shows/%1-%2.mp4").arg(QLatin1String(side)).arg(index);
    };
    {
        UserDefaults defaults(path);
        for (int i = 0; i < kTakes; ++i)
            TakeMarks::mark(defaults, take("finished", i));
        // One thread starts takes and notes their shows; the other lets the
        // finished takes' marks go, and marks and lets go takes of its own.
        std::thread starting([&] {
            for (int i = 0; i < kTakes; ++i) {
                TakeMarks::mark(defaults, take("started", i));
                // Marking and noting are two separate changes. If the other thread's write
                // overwrote the second one, the take would read "take?" in the final comparison.
                TakeMarks::noteProject(defaults, take("started", i), kHamlet);
            }
        });
        std::thread finishing([&] {
            for (int i = 0; i < kTakes; ++i) {
                TakeMarks::release(defaults, take("finished", i));
                TakeMarks::mark(defaults, take("brief", i));
                TakeMarks::release(defaults, take("brief", i));
            }
        });
        // Both joins come before the save, so the file holds every change. A std::thread still
        // joinable when destroyed would also end the program.
        starting.join();
        finishing.join();
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults relaunched(path);
    // Only the started takes remain, as the finished and brief ones were all released. A single
    // thread adds them, so their order by index holds however the two threads interleave.
    QStringList expected;
    for (int i = 0; i < kTakes; ++i)
        expected.append(take("started", i) + QLatin1Char('@') + kHamlet);
    const QStringList kept = marksText(TakeMarks::marks(relaunched));
    EXPECT_EQ(kept.size(), expected.size());
    EXPECT_EQ(kept.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

}  // namespace TakeMarksTest_cpp
