/*
 * Checks two parts of the cue list: the display, which filters, sorts and groups a list of cues,
 * and the row model, whose static functions work out texts, progress and buttons for one cue. The
 * display tests fill an Inputs value, pass it to update and then read the results back from the
 * display. Since update returns false when its key is unchanged, several tests change one field of
 * the same Inputs and call it again to see whether that field counts. The row tests call the model
 * directly and cover edge values such as NaN, infinity and an end time equal to the start.
 */
#include "cues/CueListDisplay.h"
#include "cues/CueListRowModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvallet {
namespace CueListDisplayTest_cpp {

namespace {

// Each cue gets a fresh random id, because the display's section map and id set are looked up by
// id; two cues with the same number and time still stay apart. The end time and wall clock time
// keep their defaults, so tests that need them set them afterwards.
CueEvent listCue(CueSource source, double number, double time, const QString& label = {},
                 const QString& timecode = {})
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.source = source;
    c.cueNumber = number;
    c.videoTimestamp = time;
    c.cueLabel = label;
    c.ltcTimecode = timecode;
    return c;
}

// The list number is what gives an Eos cue its track: list 2 ends up under the key "eos:2".
CueEvent eosCue(int list, double number, double time)
{
    CueEvent c = listCue(CueSource::eos, number, time);
    c.eosCueList = list;
    return c;
}

// Start and end are in seconds. The values are filled by position, so they depend on the field
// order of TimecodeSection.
TimecodeSection section(const QString& name, double start, double end)
{
    return {QUuid::createUuid(), name, start, end, QStringLiteral("#FFFFFF")};
}

// Keeps the order of the cues, so one comparison against a list of numbers checks both which cues
// are shown and how they are sorted.
QList<double> numbersOf(const QList<CueEvent>& cues)
{
    QList<double> out;
    for (const CueEvent& c : cues)
        out.append(c.cueNumber);
    return out;
}

CueListDisplay::Inputs inputsOf(QList<CueEvent> cues)
{
    CueListDisplay::Inputs in;
    in.cues = std::move(cues);
    // A new revision per call means two separately built inputs do not share an update key. Tests
    // that probe the key must therefore keep and change one Inputs value instead of building
    // another.
    in.cueLoadRevision = QUuid::createUuid();
    return in;
}

TEST(CueListDisplayTest, SortsStablyByTimecodeAndByCueNumber)
{
    // Equal keys keep the host's order under both sorts.
    auto in = inputsOf({listCue(CueSource::eos, 3, 5), listCue(CueSource::eos, 1, 5), listCue(CueSource::eos, 2, 1),
                        listCue(CueSource::eos, 1, 0)});
    CueListDisplay display;
    ASSERT_TRUE(display.update(in));
    // By time the cues run 0, 1, 5, 5. The two at 5 are numbers 3 and 1, and 3 stays ahead because
    // it came first in the input.
    EXPECT_EQ(numbersOf(display.displayCues()), (QList<double>{1, 2, 3, 1}));
    in.sortOrder = CueSortOrder::cueNumber;
    ASSERT_TRUE(display.update(in));
    EXPECT_EQ(numbersOf(display.displayCues()), (QList<double>{1, 1, 2, 3}));
    // Both leading cues have number 1, so the numbers alone cannot show which is which. Time 5
    // identifies the one that stood earlier in the input, although its time is later.
    EXPECT_EQ(display.displayCues()[0].videoTimestamp, 5);
}

// For "12", cue 8 matches through its label, cue 9 through its page number and cue 10 through its
// timecode, while 7 and 11 contain it nowhere. An empty search lets all five through.
TEST(CueListDisplayTest, SearchMatchesTrimmedLowerCasedNeedleAgainstEveryText)
{
    const CueEvent go = listCue(CueSource::eos, 7, 1, QStringLiteral("GO TO ACT 2"));
    const CueEvent bracket = listCue(CueSource::eos, 8, 2, QStringLiteral("[12] Blackout"));
    CueEvent page = listCue(CueSource::grandMA3, 9, 3, QStringLiteral("Warm"));
    page.pageNumber = 12;
    const CueEvent timecode = listCue(CueSource::eos, 10, 4, QStringLiteral("Cool"), QStringLiteral("01:12:00:00"));
    const CueEvent none = listCue(CueSource::eos, 11, 5, QStringLiteral("Other"), QStringLiteral("01:00:00:00"));
    struct Row {
        QString search;
        QList<double> expected;
    };
    const Row rows[] = {
        {QStringLiteral("  go \n"), {7}},
        {QStringLiteral("12"), {8, 9, 10}},
        {QStringLiteral("blackout"), {8}},
        {QStringLiteral("lx 11"), {11}},  // the display title
        {QString(), {7, 8, 9, 10, 11}},
        {QStringLiteral("zzz"), {}},
    };
    for (const Row& row : rows) {
        // Inputs and display are built anew for each row, so no result can carry over from the
        // previous search.
        auto in = inputsOf({go, bracket, page, timecode, none});
        in.searchText = row.search;
        CueListDisplay display;
        display.update(in);
        EXPECT_EQ(numbersOf(display.displayCues()), row.expected) << row.search.toStdString();
    }
}

// Leading spaces are skipped, but any other text before the bracket rules the number out. Empty
// brackets, a non-digit inside them and a number too large to hold give nullopt rather than 0 or a
// partly read number.
TEST(CueListDisplayTest, LabelBracketNumberOnlyAtTheStart)
{
    EXPECT_EQ(CueListDisplay::labelBracketNumber(QStringLiteral("[12] Warm")), 12);
    EXPECT_EQ(CueListDisplay::labelBracketNumber(QStringLiteral("  [3]")), 3);
    EXPECT_EQ(CueListDisplay::labelBracketNumber(QStringLiteral("Warm [12]")), std::nullopt);
    EXPECT_EQ(CueListDisplay::labelBracketNumber(QStringLiteral("[]")), std::nullopt);
    EXPECT_EQ(CueListDisplay::labelBracketNumber(QStringLiteral("[1a]")), std::nullopt);
    EXPECT_EQ(CueListDisplay::labelBracketNumber(QStringLiteral("[99999999999999999999999]")), std::nullopt);
}

// The key "lx:-" stands for having no track, not for being a lighting cue: the QLab cue passes it
// too, although QLab cues get no chip of their own. The id set must follow the same filter as the
// visible list.
TEST(CueListDisplayTest, TrackFilterOfDashShowsCuesWithoutTrack)
{
    CueEvent ma = listCue(CueSource::grandMA3, 1, 1);
    ma.ma3SequenceNumber = 4;
    const CueEvent lx = listCue(CueSource::unknown, 2, 2);
    const CueEvent qlab = listCue(CueSource::qlab, 3, 3);
    auto in = inputsOf({ma, lx, qlab});
    in.trackFilter = QStringLiteral("lx:-");
    CueListDisplay display;
    display.update(in);
    EXPECT_EQ(numbersOf(display.displayCues()), (QList<double>{2, 3}));
    in.trackFilter = QStringLiteral("ma3:4");
    display.update(in);
    EXPECT_EQ(numbersOf(display.displayCues()), (QList<double>{1}));
    EXPECT_TRUE(display.displayCueIDs().contains(ma.id));
    EXPECT_FALSE(display.displayCueIDs().contains(qlab.id));
}

TEST(CueListDisplayTest, TrackChipsCountEveryLightingCueMostFirst)
{
    QList<CueEvent> cues;
    for (int i = 0; i < 3; ++i)
        cues.append(eosCue(1, i + 1, i));
    for (int i = 0; i < 5; ++i)
        cues.append(eosCue(2, i + 1, 10 + i));
    cues.append(listCue(CueSource::qlab, 1, 20));
    auto in = inputsOf(cues);
    // The search hides all cues, yet the chips below still count 5 and 3. Counting has to happen
    // before filtering, or the menu would lose its entries while the user types. The QLab cue adds
    // no third chip.
    in.searchText = QStringLiteral("nothing matches");
    CueListDisplay display;
    display.update(in);
    EXPECT_TRUE(display.displayCues().isEmpty());
    ASSERT_EQ(display.trackChips().size(), 2);
    EXPECT_EQ(display.trackChips()[0], (CueListDisplay::TrackChip{QStringLiteral("eos:2"), QStringLiteral("List 2"), 5}));
    EXPECT_EQ(display.trackChips()[1], (CueListDisplay::TrackChip{QStringLiteral("eos:1"), QStringLiteral("List 1"), 3}));
    EXPECT_EQ(CueListDisplay::trackMenuTitle(display.trackChips()[0]), QStringLiteral("List 2 \u00B7 5"));

    // Equal counts: the track met first comes first; the manager's label wins over the fallback.
    auto equal = inputsOf({eosCue(9, 1, 0), eosCue(4, 1, 1), eosCue(4, 2, 2), eosCue(9, 2, 3)});
    // The callback receives the generated name as fallback and returns it for keys it has no name
    // of its own for, so only "eos:4" is renamed here.
    equal.trackLabel = [](const QString& key, const QString& fallback) {
        return key == QLatin1String("eos:4") ? QStringLiteral("Specials") : fallback;
    };
    CueListDisplay second;
    second.update(equal);
    ASSERT_EQ(second.trackChips().size(), 2);
    EXPECT_EQ(second.trackChips()[0].key, QStringLiteral("eos:9"));
    EXPECT_EQ(second.trackChips()[1].label, QStringLiteral("Specials"));
}

// A single track with no filter offers no choice, so the menu is hidden. With a filter set it must
// stay visible even for one track, or the user could not clear the filter there.
TEST(CueListDisplayTest, TrackMenuLabelAndVisibility)
{
    const QList<CueListDisplay::TrackChip> one{{QStringLiteral("eos:1"), QStringLiteral("List 1"), 3}};
    EXPECT_FALSE(CueListDisplay::showsTrackMenu(one, std::nullopt));
    // A filter whose track is gone keeps the menu, reading "All LX".
    EXPECT_TRUE(CueListDisplay::showsTrackMenu(one, QStringLiteral("eos:2")));
    EXPECT_EQ(CueListDisplay::trackMenuLabel(one, QStringLiteral("eos:2")), QStringLiteral("All LX"));
    EXPECT_EQ(CueListDisplay::trackMenuLabel(one, QStringLiteral("eos:1")), QStringLiteral("List 1"));
    EXPECT_EQ(CueListDisplay::trackMenuLabel(one, std::nullopt), QStringLiteral("All LX"));
}

// Sections are matched on the LTC timecode, not the video time: the last cue has video time 6 but
// timecode 00:11:00:00, which is 660 seconds and so falls in Act 2 (600 to 1200). A cue without a
// readable timecode is passed over and does not end the run, whereas a cue whose valid timecode
// lies outside all sections does.
TEST(CueListDisplayTest, SectionsOpenOnlyAtTheStartOfARunUnderTimecodeSort)
{
    const TimecodeSection a = section(QStringLiteral("Act 1"), 0, 600);
    const TimecodeSection b = section(QStringLiteral("Act 2"), 600, 1200);
    const QList<CueEvent> cues{
        listCue(CueSource::eos, 1, 1, {}, QStringLiteral("00:01:00:00")),
        listCue(CueSource::eos, 2, 2, {}, QStringLiteral("--:--:--:--")),
        listCue(CueSource::eos, 3, 3, {}, QStringLiteral("00:02:00:00")),
        listCue(CueSource::eos, 4, 4, {}, QStringLiteral("01:00:00:00")),  // in no section
        listCue(CueSource::eos, 5, 5, {}, QStringLiteral("00:03:00:00")),
        listCue(CueSource::eos, 6, 6, {}, QStringLiteral("00:11:00:00")),
    };
    auto in = inputsOf(cues);
    in.sections = {a, b};
    CueListDisplay display;
    display.update(in);
    const auto& map = display.sectionByCue();
    EXPECT_TRUE(map.value(cues[0].id).open);
    EXPECT_FALSE(map.contains(cues[1].id));
    EXPECT_FALSE(map.value(cues[2].id).open);
    // A lookup of a missing id also yields a closed default entry, so the name is checked to prove
    // that the third cue really has an entry. It is closed because the dashed cue before it left
    // the Act 1 run going.
    EXPECT_EQ(map.value(cues[2].id).section.name, QStringLiteral("Act 1"));
    EXPECT_FALSE(map.contains(cues[3].id));
    // Act 1 opens a second time, since the cue at 01:00:00:00 (3600 seconds, past both sections)
    // broke the run.
    EXPECT_TRUE(map.value(cues[4].id).open);
    EXPECT_TRUE(map.value(cues[5].id).open);
    EXPECT_EQ(map.value(cues[5].id).section.name, QStringLiteral("Act 2"));

    // In number order neighbouring cues need not be neighbours in time, so no section opens. The
    // four cues that lie in a section still keep their entries.
    in.sortOrder = CueSortOrder::cueNumber;
    display.update(in);
    EXPECT_EQ(display.sectionByCue().size(), 4);
    for (const auto& entry : display.sectionByCue())
        EXPECT_FALSE(entry.open);

    in.sections.clear();
    display.update(in);
    EXPECT_TRUE(display.sectionByCue().isEmpty());
}

// The update key holds the cue count and load revision, not the contents of the cues. A host that
// edits a cue in place must also change the revision, or the display goes on showing the old copy.
TEST(CueListDisplayTest, KeyMissesInPlaceEditsButSeesCountRevisionAndSections)
{
    auto in = inputsOf({listCue(CueSource::eos, 1, 1, QStringLiteral("Old"))});
    CueListDisplay display;
    EXPECT_TRUE(display.update(in));
    EXPECT_FALSE(display.update(in));
    in.cues[0].cueLabel = QStringLiteral("New");
    EXPECT_FALSE(display.update(in));
    EXPECT_EQ(display.displayCues()[0].cueLabel, QStringLiteral("Old"));
    in.cues.append(listCue(CueSource::eos, 2, 2));
    EXPECT_TRUE(display.update(in));
    // The extra cue changes the count and forces a rebuild, which also picks up the label edited
    // earlier.
    EXPECT_EQ(display.displayCues()[0].cueLabel, QStringLiteral("New"));
    in.cueLoadRevision = QUuid::createUuid();
    EXPECT_TRUE(display.update(in));
    in.sections = {section(QStringLiteral("A"), 0, 1)};
    EXPECT_TRUE(display.update(in));
    // Sections are compared by content: the same id and the same number of sections with a new end
    // time is still a change.
    in.sections[0].endSeconds = 2;
    EXPECT_TRUE(display.update(in));
    in.trackFilter = QStringLiteral("eos:1");
    EXPECT_TRUE(display.update(in));
}

// Minutes do not roll over into hours, so 3725 seconds is 62 times 60 plus 5 and reads "62:05".
// Negative and non-finite values read "--", and so does 1e300, which is finite but far beyond what
// an integer can hold.
TEST(CueListRowModelTest, DurationTexts)
{
    struct Row {
        double seconds;
        const char* text;
    };
    const Row rows[] = {{0, "0s"},        {42, "42s"},         {59, "59s"},     {60, "1:00"},
                        {187, "3:07"},    {3660, "61:00"},     {3725, "62:05"}, {-1, "--"},
                        {std::numeric_limits<double>::infinity(), "--"}, {std::nan(""), "--"}, {1e300, "--"}};
    for (const Row& row : rows)
        EXPECT_EQ(CueListRowModel::durationText(row.seconds), QString::fromLatin1(row.text)) << row.seconds;
}

// The total is rounded and the elapsed time is cut: 59.5 seconds becomes 60 and reads "1:00",
// while 59.9 elapsed stays at 59, so the counter does not reach a second early. Elapsed time is
// held between 0 and the total, progress between 0 and 1.
TEST(CueListRowModelTest, TotalRoundsElapsedCutsProgressClamps)
{
    CueEvent c = listCue(CueSource::eos, 1, 100);
    c.endVideoTimestamp = 159.5;
    EXPECT_EQ(CueListRowModel::durationText(CueListRowModel::totalSeconds(c)), QStringLiteral("1:00"));
    c.endVideoTimestamp = 159.4;
    EXPECT_EQ(CueListRowModel::durationText(CueListRowModel::totalSeconds(c)), QStringLiteral("59s"));
    c.endVideoTimestamp = 200;
    EXPECT_EQ(CueListRowModel::elapsedSeconds(c, 159.9), 59);
    EXPECT_EQ(CueListRowModel::elapsedSeconds(c, 50), 0);
    EXPECT_EQ(CueListRowModel::elapsedSeconds(c, 500), 100);
    EXPECT_DOUBLE_EQ(CueListRowModel::runProgress(c, 150), 0.5);
    EXPECT_EQ(CueListRowModel::runProgress(c, 50), 0);
    EXPECT_EQ(CueListRowModel::runProgress(c, 500), 1);
    EXPECT_EQ(CueListRowModel::runProgress(c, std::nan("")), 0);
    c.endVideoTimestamp = 100;  // end at start: no run
    EXPECT_FALSE(CueListRowModel::hasRun(c));
    EXPECT_EQ(CueListRowModel::runProgress(c, 100), 0);
    c.endVideoTimestamp = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(CueListRowModel::hasRun(c));
    EXPECT_EQ(CueListRowModel::clampedProgress(1.7), 1);
    EXPECT_EQ(CueListRowModel::clampedProgress(-0.2), 0);
    // Infinity gives 0 and not 1, so a non-finite value has to be caught before the ordinary
    // clamping.
    EXPECT_EQ(CueListRowModel::clampedProgress(std::numeric_limits<double>::infinity()), 0);
}

// Three conditions must hold together: the cue is active, its source is one that runs on time, and
// QLab has reported no progress of its own. The audio console row fails on its source alone, as
// its end time is still set.
TEST(CueListRowModelTest, RunProgressShowsForTimedSourcesOnlyWithoutQLabProgress)
{
    CueListRowModel::Inputs row;
    row.cue = listCue(CueSource::eos, 1, 0);
    row.cue.endVideoTimestamp = 10;
    row.isActive = true;
    EXPECT_TRUE(CueListRowModel::showsRunProgress(row));
    row.cue.source = CueSource::audioConsole;
    EXPECT_FALSE(CueListRowModel::showsRunProgress(row));
    row.cue.source = CueSource::qlab;
    EXPECT_TRUE(CueListRowModel::showsRunProgress(row));
    row.qlabProgress = 0.4;
    EXPECT_FALSE(CueListRowModel::showsRunProgress(row));
    row.qlabProgress.reset();
    row.isActive = false;
    EXPECT_FALSE(CueListRowModel::showsRunProgress(row));
}

TEST(CueListRowModelTest, QLabTitles)
{
    // A label that is just a UUID counts as no name, so the name falls back to "QLab 12", and to
    // "Unnamed Cue" once the number is 0.
    CueEvent c = listCue(CueSource::qlab, 12, 0, QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_EQ(CueListRowModel::qlabNumberText(c), QStringLiteral("Q12"));
    EXPECT_EQ(CueListRowModel::qlabNameText(c), QStringLiteral("QLab 12"));
    c.qlabInstanceLabel = QStringLiteral("Sound");
    EXPECT_EQ(CueListRowModel::qlabNumberText(c), QStringLiteral("Sound Q12"));
    c.cueNumber = 0;
    EXPECT_EQ(CueListRowModel::qlabNameText(c), QStringLiteral("Unnamed Cue"));
    c.cueLabel = QStringLiteral("Thunder");
    EXPECT_EQ(CueListRowModel::qlabNameText(c), QStringLiteral("Thunder"));
}

// The jump button comes last and needs no target, so it remains when no target is set. Pixera and
// disguise cues offer the console as well as their own button, while QLab and Millumin cues do
// not.
TEST(CueListRowModelTest, ButtonsAndFollowTargetsBySource)
{
    using B = CueListRowModel::Button;
    const CueListRowModel::FireTargets all{true, true, true, true, true};
    EXPECT_EQ(CueListRowModel::buttons(CueSource::eos, all), (QList<B>{B::console, B::jump}));
    EXPECT_EQ(CueListRowModel::buttons(CueSource::qlab, all), (QList<B>{B::qlab, B::jump}));
    EXPECT_EQ(CueListRowModel::buttons(CueSource::millumin, all), (QList<B>{B::millumin, B::jump}));
    EXPECT_EQ(CueListRowModel::buttons(CueSource::pixera, all), (QList<B>{B::console, B::pixera, B::jump}));
    EXPECT_EQ(CueListRowModel::buttons(CueSource::disguise, all), (QList<B>{B::console, B::disguise, B::jump}));
    EXPECT_EQ(CueListRowModel::buttons(CueSource::qlab, {}), (QList<B>{B::jump}));

    // The flags are set by position with the console first; reordering the fields of FireTargets
    // would change what this means without a compile error.
    const CueListRowModel::FireTargets consoleOnly{true, false, false, false, false};
    EXPECT_TRUE(CueListRowModel::hasFireTarget(CueSource::psn, consoleOnly));
    EXPECT_TRUE(CueListRowModel::hasFireTarget(CueSource::automation, consoleOnly));
    EXPECT_FALSE(CueListRowModel::hasFireTarget(CueSource::psn, {}));
    // A console alone does not count as a fire target for a Pixera cue, unlike for PSN and
    // automation cues.
    EXPECT_FALSE(CueListRowModel::hasFireTarget(CueSource::pixera, consoleOnly));
}

TEST(CueListRowModelTest, EqualityLeavesOutCallbacksButSeesCleanLabelAndTime)
{
    CueListRowModel::Inputs a;
    a.cue = listCue(CueSource::eos, 1, 3, QStringLiteral(" Warm "));
    CueListRowModel::Inputs b = a;
    b.cue.cueLabel = QStringLiteral("Warm");  // same clean label
    // Targets are left out of the comparison, so a change in them alone does not make two rows
    // differ.
    b.targets.console = true;
    EXPECT_TRUE(CueListRowModel::sameRow(a, b));
    // The raw time is compared, so a step of 0.1 counts even though the cue starts only at 3.
    b.currentTime = 0.1;
    EXPECT_FALSE(CueListRowModel::sameRow(a, b));
    // Copying the first row again undoes the previous change, so each check below differs in a
    // single field.
    b = a;
    b.sectionName = QStringLiteral("Act 1");
    EXPECT_FALSE(CueListRowModel::sameRow(a, b));
    b = a;
    b.qlabProgress = 0.5;
    EXPECT_FALSE(CueListRowModel::sameRow(a, b));
}

TEST(CueListRowModelTest, FreshCuesLandWithinTheWindow)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000'000);
    CueEvent c = listCue(CueSource::eos, 1, 0);
    struct Row {
        qint64 ageMs;
        bool fresh;
    };
    // A positive age lies in the past, a negative one in the future. A cue stamped 400 ms ahead is
    // still fresh, which tolerates slightly differing clocks, while ages of exactly 1500 and -500
    // are already outside the window.
    for (const Row row : {Row{1000, true}, Row{2000, false}, Row{1500, false}, Row{-400, true}, Row{-500, false}}) {
        c.wallClockTime = now.addMSecs(-row.ageMs);
        EXPECT_EQ(CueListRowModel::isFresh(c, now), row.fresh) << row.ageMs;
    }
    // An invalid time has no age and must not count as fresh.
    c.wallClockTime = QDateTime();
    EXPECT_FALSE(CueListRowModel::isFresh(c, now));
    EXPECT_EQ(CueListRowModel::tooltip(listCue(CueSource::eos, 1, 0, {}, QStringLiteral("<b>x</b>"))),
              QStringLiteral("Click to jump to this cue (LTC <b>x</b>)"));
}

}  // namespace

}  // namespace CueListDisplayTest_cpp
}  // namespace corvallet
