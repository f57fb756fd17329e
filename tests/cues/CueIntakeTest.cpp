/*
 * Covers how CueManager takes in cues and notes: which repeats are dropped, which cue is active,
 * how media cues get their ends and names, and how the live take is kept apart from a recording
 * opened for review. Cues enter through addCue and land in the visible lists, or in the stash
 * while a review is open; the same data feeds the sidecar record and a delayed recovery file. Time
 * passes on a ManualScheduler, so a test must advance it and let pending saves settle before it
 * reads that file.
 */
#include "CueTestSupport.h"

#include "cues/CueManager.h"
#include "foundation/Clock.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace CueIntakeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The cases fill these fields by position, so their order is part of the table: a new field
// belongs at the end, or the values shift.
struct Fire {
    CueSource source;
    double number;
    double time;
    std::optional<int> list = std::nullopt;
    std::optional<int> sequence = std::nullopt;
    std::optional<QString> numberText = std::nullopt;
    int page = 1;
};

struct IntakeCase {
    const char* name;
    QList<Fire> fires;
    QList<double> recorded;        // cue numbers recorded, in order
    QStringList backwardsDetails;  // details of "LX cue went backwards" events
};

class CueIntakeTable : public ::testing::TestWithParam<IntakeCase> {};

// Feeds the fires to a fresh manager and compares the recorded numbers and the warnings. A dropped
// fire shows as a gap in the first list, and it must raise no warning either.
TEST_P(CueIntakeTable, RecordsDropsAndMarksExactlyByTheRules)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const IntakeCase& c = GetParam();
    for (const Fire& f : c.fires) {
        // Media server cues get an ID built from their number, so two fires of cue 3 share "uid-3"
        // and must still both be recorded.
        const std::optional<QString> uid = isMediaServerSource(f.source)
            ? std::optional<QString>(QStringLiteral("uid-") + QString::number(f.number))
            : std::nullopt;
        // The timecode is the same for all fires; only the video time can tell a repeat from a new
        // fire.
        manager.addCue({.cue = lxCue(f.page, f.number), .timecode = QStringLiteral("01:00:00:00"), .source = f.source,
                        .uniqueID = uid,
                        .sequenceNumber = f.sequence ? std::optional<qint64>(*f.sequence) : std::nullopt,
                        .videoTime = f.time, .cueList = f.list ? std::optional<qint64>(*f.list) : std::nullopt,
                        .cueNumberText = f.numberText});
    }
    QList<double> numbers;
    for (const CueEvent& cue : manager.cues())
        numbers.append(cue.cueNumber);
    EXPECT_EQ(numbers, c.recorded);
    QStringList details;
    for (const ShowEvent& e : manager.showEvents()) {
        // Any other kind of show event fails here, so the table also proves that nothing else is
        // raised.
        ASSERT_EQ(e.title, QStringLiteral("LX cue went backwards"));
        EXPECT_EQ(e.colour, QStringLiteral("red"));
        EXPECT_EQ(e.source, QStringLiteral("LX"));
        details.append(e.detail);
    }
    EXPECT_EQ(details, c.backwardsDetails);
}

// A fire repeats a cue when source, list or sequence, page and number match and less than 2
// seconds of video have passed since the latest match: 1.5 is dropped, 2.0 recorded. With cue 5 at
// 0, 2.5 and 3.0, the last is dropped, being 0.5 after the second. A fire earlier in video time is
// no repeat. Backwards means a lower number than the latest cue on the same track: after 20, 5 the
// fire of 7 raises nothing, since it is compared with 5.
const IntakeCase intakeCases[] = {
    {"SameEosCue1_5sApartOnce", {{CueSource::eos, 12, 10, 1}, {CueSource::eos, 12, 11.5, 1}}, {12}, {}},
    {"SameEosCue2sApartTwice", {{CueSource::eos, 12, 10, 1}, {CueSource::eos, 12, 12.0, 1}}, {12, 12}, {}},
    {"MostRecentMatchCountsThroughOtherCues",
     {{CueSource::eos, 5, 0, 1}, {CueSource::eos, 6, 0.5, 1}, {CueSource::eos, 5, 1.0, 1}},
     {5, 6},
     {}},
    {"RepeatEarlierInVideoTimeIsRecorded", {{CueSource::eos, 5, 10, 1}, {CueSource::eos, 5, 3, 1}}, {5, 5}, {}},
    {"OnlyMostRecentMatchIsCompared",
     {{CueSource::eos, 5, 0, 1}, {CueSource::eos, 5, 2.5, 1}, {CueSource::eos, 5, 3.0, 1}},
     {5, 5},
     {}},
    {"MediaServerRepeatsAreNeverDropped", {{CueSource::qlab, 3, 1, {}}, {CueSource::qlab, 3, 1.2, {}}}, {3, 3}, {}},
    {"AudioConsoleRepeatDropped", {{CueSource::audioConsole, 3, 1}, {CueSource::audioConsole, 3, 2}}, {3}, {}},
    {"AutomationRepeatDropped", {{CueSource::automation, 8, 1}, {CueSource::automation, 8, 1.9}}, {8}, {}},
    {"OtherPageIsAnotherCue", {{CueSource::eos, 5, 1, 1, {}, {}, 1}, {CueSource::eos, 5, 1.5, 1, {}, {}, 2}}, {5, 5}, {}},
    {"OtherSequenceIsAnotherCue",
     {{CueSource::grandMA3, 5, 1, {}, 1}, {CueSource::grandMA3, 5, 1.5, {}, 2}},
     {5, 5},
     {}},
    {"BackwardsOnOneList", {{CueSource::eos, 12, 0, 1}, {CueSource::eos, 10, 5, 1}}, {12, 10}, {"LX 10 fired after LX 12"}},
    {"EqualNumberIsNotBackwards", {{CueSource::eos, 10, 0, 1}, {CueSource::eos, 10, 3, 1}}, {10, 10}, {}},
    {"OtherListIsNotBackwards", {{CueSource::eos, 12, 0, 1}, {CueSource::eos, 10, 5, 2}}, {12, 10}, {}},
    {"BackwardsNamesEarlierNumberText",
     {{CueSource::eos, 12, 0, 1, {}, QStringLiteral("12A")}, {CueSource::eos, 10, 5, 1}},
     {12, 10},
     {"LX 10 fired after LX 12A"}},
    {"BackwardsComparesOnlyTheLatestOnTrack",
     {{CueSource::eos, 20, 0, 1}, {CueSource::eos, 5, 3, 1}, {CueSource::eos, 7, 6, 1}},
     {20, 5, 7},
     {"LX 5 fired after LX 20"}},
    {"MediaCueBetweenDoesNotHideBackwards",
     {{CueSource::grandMA3, 12, 0, {}, 1}, {CueSource::qlab, 1, 1}, {CueSource::grandMA3, 11, 4, {}, 1}},
     {12, 1, 11},
     {"LX 11 fired after LX 12"}},
};

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, CueIntakeTable, ::testing::ValuesIn(intakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CueIntake, DuplicateAndRecordedLinesFollowTheLogForm)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    // 12.346 is logged as +12.35s, rounded to two places.
    manager.addCue({.cue = lxCue(1, 7.5, QStringLiteral("Blackout")), .timecode = QStringLiteral("01:02:03:04"),
                    .source = CueSource::eos, .videoTime = 12.346, .cueList = 41});
    // 0.55 seconds after the first, so it is suppressed and takes no record number: the next cue
    // is #2.
    manager.addCue({.cue = lxCue(1, 7.5), .timecode = QStringLiteral("01:02:03:05"), .source = CueSource::eos,
                    .videoTime = 12.9, .cueList = 41});
    // Seven digits are more than the log's six significant ones, which gives 1.23457e+06. Without
    // a label the quoted part is missing from the line.
    manager.addCue({.cue = lxCue(1, 1234567), .timecode = QStringLiteral("01:02:04:00"), .source = CueSource::eos,
                    .videoTime = 20, .cueList = 41});
    EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("RECORDED #1: Page 1 Cue 7.5")),
              QStringList{QStringLiteral("RECORDED #1: Page 1 Cue 7.5 \"Blackout\" | LTC 01:02:03:04 +12.35s [eos]")});
    EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("RECORDED #2: Page 1 Cue 1.23457e+06")),
              QStringList{QStringLiteral("RECORDED #2: Page 1 Cue 1.23457e+06 | LTC 01:02:04:00 +20.00s [eos]")});
    EXPECT_FALSE(loggedLines(QStringLiteral("cue"), QStringLiteral("Duplicate suppressed: Page 1 Cue 7.5")).isEmpty());
}

TEST(CueIntake, BurstOfThousandsIsTakenInOrderWithItsOwnTimesAndNothingTwice)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    SidecarData fresh = takeRecord();
    manager.beginTake(fresh, folder + QStringLiteral("/take.recovery.json"));

    // 6,000 cues inside one second of video: two console lists, a media
    // server and an audio console interleaved, every lighting number new.
    constexpr int count = 6000;
    QList<QString> timecodes;
    for (int i = 0; i < count; ++i) {
        // Neighbouring cues lie 1/6000 second apart, from 100 up to just below 101, so the whole
        // burst falls inside the repeat window.
        const double t = 100.0 + i / double(count);
        // Counts frames at 25 per second. The seconds wrap after 60, so timecodes recur every 1500
        // cues and cannot identify a cue.
        const QString tc = QStringLiteral("01:00:%1:%2")
                               .arg(i / 25 % 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 25, 2, 10, QLatin1Char('0'));
        timecodes.append(tc);
        // The lighting numbers rise on both lists, so no backwards warning may appear. The media
        // cues all carry number 1 and differ by ID; the audio numbers are all different.
        switch (i % 4) {
        case 0:
        case 1:
            manager.addCue({.cue = lxCue(1, i + 1), .timecode = tc, .source = CueSource::eos, .videoTime = t,
                            .cueList = i % 4 + 1});
            break;
        case 2:
            manager.addCue({.cue = lxCue(1, 1), .timecode = tc, .source = CueSource::qlab,
                            .uniqueID = QStringLiteral("q%1").arg(i), .videoTime = t});
            break;
        default:
            manager.addCue({.cue = lxCue(1, i), .timecode = tc, .source = CueSource::audioConsole, .videoTime = t});
        }
    }
    const QList<CueEvent>& cues = manager.cues();
    ASSERT_EQ(cues.size(), count);
    QSet<QUuid> ids;
    for (int i = 0; i < count; ++i) {
        // Position i must still hold fire i: nothing was dropped, doubled or moved.
        EXPECT_DOUBLE_EQ(cues[i].videoTimestamp, 100.0 + i / double(count)) << i;
        EXPECT_EQ(cues[i].ltcTimecode, timecodes[i]) << i;
        ids.insert(cues[i].id);
    }
    EXPECT_EQ(ids.size(), count);
    EXPECT_TRUE(manager.showEvents().isEmpty());
    // Two of every four cues are lighting and one is media: 3000 and 1500.
    EXPECT_EQ(manager.lightingCues().size(), count / 2);
    EXPECT_EQ(manager.mediaCuesSorted().size(), count / 4);
    // The sidecar record has to keep up with the list, since saved files are made from it.
    EXPECT_EQ(manager.sidecarMeta->cues.size(), count);

    // One recovery write after the burst holds every cue.
    scheduler.advance(std::chrono::milliseconds(900));
    ASSERT_TRUE(settleRecoverySaves(manager));
    const Expected<SidecarData> recovered = SidecarData::decode(readAll(folder + QStringLiteral("/take.recovery.json")));
    ASSERT_TRUE(recovered);
    ASSERT_EQ(recovered->cues.size(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(recovered->cues[i].id, cues[i].id);
        EXPECT_EQ(recovered->cues[i].ltcTimecode, cues[i].ltcTimecode);
    }
}

// The repeat check reads the live list as it is now: after an edit that
// replaced the list, and across a stash, the latest fire of the cue decides.
TEST(CueIntake, ARepeatIsJudgedByTheLiveListAsItIsNow)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.beginTake(takeRecord(), QString());
    manager.addCue({.cue = lxCue(1, 5), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
    // Half a second after the first fire, so it is dropped.
    manager.addCue({.cue = lxCue(1, 5), .source = CueSource::eos, .videoTime = 1.5, .cueList = 1});  // repeat
    ASSERT_EQ(manager.liveCues().size(), 1);

    // Renumbered: the cue is 6 now, so 5 is new and 6 a repeat.
    QList<CueEvent> edited = manager.liveCues();
    // Changes the recorded cue behind the repeat check. If the check kept its own note of the last
    // fire, it would still know a 5 at 1.0 and no 6.
    edited[0].cueNumber = 6;
    manager.setLiveCues(edited);
    // The 6 comes 0.8 seconds after the renumbered cue and is dropped. The 5 no longer matches
    // anything and is recorded at 1.9.
    manager.addCue({.cue = lxCue(1, 6), .source = CueSource::eos, .videoTime = 1.8, .cueList = 1});
    manager.addCue({.cue = lxCue(1, 5), .source = CueSource::eos, .videoTime = 1.9, .cueList = 1});
    ASSERT_EQ(manager.liveCues().size(), 2);
    EXPECT_EQ(manager.liveCues()[1].cueNumber, 5);

    // In the stash the same, and back out of it.
    manager.stashLiveTake();
    // 2.1 seconds after the 5 at 1.9, so it is recorded, now in the stash.
    manager.addCue({.cue = lxCue(1, 5), .source = CueSource::eos, .videoTime = 4.0, .cueList = 1});
    manager.addCue({.cue = lxCue(1, 5), .source = CueSource::eos, .videoTime = 4.5, .cueList = 1});  // repeat
    EXPECT_EQ(manager.liveCues().size(), 3);
    manager.restoreStashedLiveTake();
    // One second after the fire taken in the stash. Measured from the last fire before the stash,
    // at 1.9, it would wrongly count as new.
    manager.addCue({.cue = lxCue(1, 5), .source = CueSource::eos, .videoTime = 5.0, .cueList = 1});  // repeat
    EXPECT_EQ(manager.liveCues().size(), 3);
}

TEST(CueIntake, ActiveCueFollowsTheBusiestListUnlessAPinnedOneIsKnown)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    // Returns the ID of the cue just fired. This holds because no fire below repeats a number on
    // its list, so none is dropped.
    auto fire = [&](double number, double time, int list) {
        manager.addCue({.cue = lxCue(1, number), .source = CueSource::eos, .videoTime = time, .cueList = list});
        return manager.cues().last().id;
    };
    const QUuid first = fire(1, 0, 1);
    EXPECT_EQ(manager.activeCueID(), first);
    fire(1, 1, 2);  // a tie goes to the key that sorts first: list 1
    EXPECT_EQ(manager.activeCueID(), first);
    fire(2, 2, 2);
    // List 2 now leads with three fires to one, and its newest cue is active.
    const QUuid busiest = fire(3, 3, 2);
    EXPECT_EQ(manager.activeCueID(), busiest);
    fire(2, 4, 1);  // list 2 still leads: not the active cue
    EXPECT_EQ(manager.activeCueID(), busiest);

    // A pinned key without any cue is passed over, and the busiest list goes on deciding.
    manager.setMainLXTrackKey(QStringLiteral("eos:9"));  // never seen nor counted
    const QUuid stillBusiest = fire(4, 5, 2);
    EXPECT_EQ(manager.activeCueID(), stillBusiest);
    // Once pinned, list 1 decides although it has fewer fires: three against five at the end. The
    // last fire on list 2 leaves the active cue alone.
    manager.setMainLXTrackKey(QStringLiteral("eos:1"));
    const QUuid pinned = fire(3, 6, 1);
    EXPECT_EQ(manager.activeCueID(), pinned);
    fire(5, 7, 2);
    EXPECT_EQ(manager.activeCueID(), pinned);
}

TEST(CueIntake, MediaCueEndDurationAndName)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    LXCue timed = lxCue(1, 4);
    // A duration known at the start sets the end at once: 100 + 4.5 = 104.5. A duration of 0
    // leaves the end open.
    timed.cueDuration = 4.5;
    manager.addCue({.cue = timed, .source = CueSource::psn, .videoTime = 100});
    EXPECT_EQ(manager.cues().last().endVideoTimestamp, 104.5);
    LXCue zero = lxCue(1, 5);
    zero.cueDuration = 0;
    manager.addCue({.cue = zero, .source = CueSource::psn, .videoTime = 101});
    EXPECT_FALSE(manager.cues().last().endVideoTimestamp);

    // The same media cue started twice. Both runs are recorded under one ID, at positions 2 and 3,
    // so the calls below have to choose between them.
    manager.addCue({.cue = lxCue(1, 0), .source = CueSource::qlab, .uniqueID = QStringLiteral("A"), .videoTime = 10});
    manager.addCue({.cue = lxCue(1, 0), .source = CueSource::qlab, .uniqueID = QStringLiteral("A"), .videoTime = 11});
    // Ends go to the oldest run still open: 12 closes the run started at 10, and 13 the one
    // started at 11. The third call finds none and changes nothing.
    manager.endMediaCue(QStringLiteral("A"), 12);
    manager.endMediaCue(QStringLiteral("A"), 13);
    manager.endMediaCue(QStringLiteral("A"), 14);  // nothing left open
    EXPECT_EQ(manager.cues()[2].endVideoTimestamp, 12);
    EXPECT_EQ(manager.cues()[3].endVideoTimestamp, 13);
    EXPECT_EQ(manager.endedMediaCues().size(), 2);

    // A duration is the latest start's; the earlier run keeps its end.
    manager.setMediaCueDuration(QStringLiteral("A"), 5);
    EXPECT_EQ(manager.cues()[3].endVideoTimestamp, 16);
    EXPECT_EQ(manager.cues()[2].endVideoTimestamp, 12);
    // A negative duration and an unknown ID are both ignored.
    manager.setMediaCueDuration(QStringLiteral("A"), -1);
    manager.setMediaCueDuration(QStringLiteral("missing"), 3);
    EXPECT_EQ(manager.cues()[3].endVideoTimestamp, 16);

    // Name and number text are trimmed before they are stored. A name that is already set stays,
    // so the later "Other" has no effect.
    manager.resolveMediaCueName(QStringLiteral("A"), QStringLiteral("  Storm\n"), QStringLiteral(" 7b "));
    EXPECT_EQ(manager.cues()[2].cueLabel, QStringLiteral("Storm"));
    EXPECT_EQ(manager.cues()[2].cueNumberText, QStringLiteral("7b"));
    manager.resolveMediaCueName(QStringLiteral("A"), QStringLiteral("Other"));
    EXPECT_EQ(manager.cues()[2].cueLabel, QStringLiteral("Storm"));
}

TEST(CueIntake, NoteIntakeKeepsWallClockOrderAndIgnoresRepeats)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    // Set by hand, as no take is begun here; intake copies the notes into this record, and the
    // test compares the two.
    manager.sidecarMeta = takeRecord();
    QList<QUuid> created;
    QObject::connect(&manager, &CueManager::noteCreated, [&](const QUuid& id) { created.append(id); });
    const NoteEvent late = noteWith(QStringLiteral("late"), 50);
    NoteEvent early = noteWith(QStringLiteral("early"), 10);
    // With a snapshot file name already set, the note is stored but not announced by noteCreated.
    // The list of created IDs therefore ends up with the other note alone.
    early.snapshotFilename = QStringLiteral("early.jpg");
    manager.addNote(late);
    manager.addNote(early);
    // The same note with the same ID again: neither stored nor announced a second time.
    manager.addNote(late);
    ASSERT_EQ(manager.notes().size(), 2);
    // Added second but with the earlier wall clock, so it goes to the front.
    EXPECT_EQ(manager.notes()[0].text, QStringLiteral("early"));
    EXPECT_EQ(manager.sidecarMeta->notes, manager.notes());
    EXPECT_EQ(created, QList<QUuid>{late.id});
}

// While a library recording is reviewed during capture, everything the live
// take produces goes to the stash and nothing of it lands in the recording.
TEST(LiveTakeStash, CuesNotesAndEventsOfTheTakeNeverLandInTheReviewedRecording)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/live.recovery.json");
    manager.beginTake(takeRecord(), recovery);
    manager.addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 1, .cueList = 1});

    manager.stashLiveTake();
    manager.stashLiveTake();  // a second stash changes nothing
    SidecarData reviewed = takeRecord(-86400);
    // Cue 40 marks the reviewed recording; the live take uses 1 and 2, so a cue in the wrong list
    // is easy to spot.
    reviewed.cues = {cueAt(5, CueSource::eos, 40, 1)};
    const QString library = folder + QStringLiteral("/Old.mov");
    QFile(library).open(QIODevice::WriteOnly);
    manager.applyLoadedMetadata(reviewed, library, library);
    // While a review is open, the visible record has no recovery file. The live take keeps its own
    // path in the stash.
    EXPECT_FALSE(manager.recoveryURL());

    manager.addCue({.cue = lxCue(1, 2), .source = CueSource::eos, .videoTime = 2, .cueList = 1});
    manager.addCue({.cue = lxCue(1, 2), .source = CueSource::eos, .videoTime = 2.5, .cueList = 1});  // duplicate in the stash
    const NoteEvent cloudNote = noteWith(QStringLiteral("from the cloud"));
    manager.addNote(cloudNote);
    // setLiveNotes replaces the whole live list, so the note from the cloud has to be passed along
    // with the new one or it would be lost.
    manager.setLiveNotes(manager.liveNotes() + QList<NoteEvent>{noteWith(QStringLiteral("from a phone"), 1)});

    EXPECT_EQ(manager.cues().size(), 1);
    EXPECT_EQ(manager.cues().first().cueNumber, 40);
    EXPECT_TRUE(manager.notes().isEmpty());
    // Still unset, not an empty list: the review must not gain a notes entry just because live
    // notes arrived.
    EXPECT_FALSE(manager.sidecarMeta->notes);

    // The live recovery file gets the live take, never the reviewed one.
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settleRecoverySaves(manager));
    Expected<SidecarData> onDisk = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(onDisk);
    // Cues 1 and 2; the fire at 2.5 was dropped as a repeat inside the stash.
    ASSERT_EQ(onDisk->cues.size(), 2);
    EXPECT_EQ(onDisk->cues[1].cueNumber, 2);
    ASSERT_TRUE(onDisk->notes);
    EXPECT_EQ(onDisk->notes->size(), 2);

    manager.restoreStashedLiveTake();
    // After the restore the live take is on view again with its own recovery path, and no trace of
    // the library file is left in metadataURL.
    EXPECT_TRUE(manager.holdingLiveTake);
    EXPECT_EQ(manager.recoveryURL(), recovery);
    ASSERT_EQ(manager.cues().size(), 2);
    EXPECT_EQ(manager.notes().size(), 2);
    EXPECT_FALSE(manager.metadataURL());
}

TEST(LiveTakeStash, FinalSaveAfterAReviewRemovesTheLiveRecoveryFile)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore());
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/live.recovery.json");
    const QString movie = folder + QStringLiteral("/Take.mov");
    QFile(movie).open(QIODevice::WriteOnly);
    manager.beginTake(takeRecord(), recovery);
    // Ties the take to its movie file, the one handed to the final save below.
    manager.liveTakeURL = movie;
    manager.addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settleRecoverySaves(manager));
    // The file must exist first, or the check at the end that it is gone would prove nothing.
    ASSERT_TRUE(QFile::exists(recovery));

    manager.stashLiveTake();
    SidecarData reviewed = takeRecord(-86400);
    const QString library = folder + QStringLiteral("/Old.mov");
    manager.applyLoadedMetadata(reviewed, library, library);
    // Here the review is closed before the final save; the next test saves while it is still open.
    manager.restoreStashedLiveTake();
    manager.stopRecoveryAutosave();

    const CueManager::MetadataSaveResult result = finalizeAndWait(manager, movie, std::nullopt, std::nullopt);
    ASSERT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::sidecar);
    // The sidecar lies next to the movie and takes its name without the suffix: Take.mov gives
    // Take_cues.json.
    EXPECT_EQ(result.sidecarURL, folder + QStringLiteral("/Take_cues.json"));
    // The recovery file goes once the sidecar has been written, and its path is cleared with it.
    EXPECT_FALSE(QFile::exists(recovery));
    EXPECT_FALSE(manager.recoveryURL());
}

TEST(LiveTakeStash, AFinalSaveDuringAReviewSavesTheLiveTake)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore());
    const QString folder = makeTempDir();
    const QString movie = folder + QStringLiteral("/Live.mov");
    // Has to be set before beginTake, which turns it into the first show event, stamps it with the
    // given timecode and clears it so that it cannot be used twice.
    manager.pendingStartEvent = std::make_pair(QStringLiteral("Recording restarted"), QStringLiteral("encoder"));
    manager.beginTake(takeRecord(), folder + QStringLiteral("/live.recovery.json"), QStringLiteral("01:00:00:00"));
    ASSERT_EQ(manager.showEvents().size(), 1);
    EXPECT_EQ(manager.showEvents().first().source, QStringLiteral("Recording"));
    EXPECT_EQ(manager.showEvents().first().ltcTimecode, QStringLiteral("01:00:00:00"));
    EXPECT_FALSE(manager.pendingStartEvent);
    manager.addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
    manager.stashLiveTake();
    SidecarData reviewed = takeRecord(-86400);
    // Three cues against one in the live take, so the count in the saved file tells which of the
    // two was written.
    reviewed.cues = {cueAt(1), cueAt(2), cueAt(3)};
    manager.applyLoadedMetadata(reviewed, folder + QStringLiteral("/Old.mov"), folder + QStringLiteral("/Old.mov"));

    const auto result = finalizeAndWait(manager, movie, std::nullopt, std::nullopt);
    ASSERT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::sidecar);
    const Expected<SidecarData> saved = SidecarData::decode(readAll(result.sidecarURL));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->cues.size(), 1);
    // The recording date must also be the live one: cues and header have to come from the same
    // record.
    EXPECT_EQ(saved->recordingDate, takeRecord().recordingDate);
}

TEST(CueManagerState, DerivedListsSplitBySourceAndKeepOrderOfEqualKeys)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    QList<CueEvent> cues;
    // One cue for each source, all with the same time and number, so their order rests on the
    // input order alone.
    for (CueSource source : allCueSources())
        cues.append(cueAt(5, source, 2));
    // Earliest in time but highest in number, so it comes first in one sort order and last in the
    // other. Its unknown source puts it among the lighting cues.
    cues.append(cueAt(1, CueSource::unknown, 9));
    manager.setCues(cues);
    // The four lists must add up to the whole: a source missing from all of them, or present in
    // two, would break the sum.
    EXPECT_EQ(manager.lightingCues().size() + manager.mediaCuesSorted().size() + manager.audioCuesSorted().size()
                  + manager.flyCuesSorted().size(),
              cues.size());
    EXPECT_EQ(manager.lightingCues().first().id, cues.last().id);
    EXPECT_EQ(manager.lightingCues()[1].id, cues[0].id);  // equal times keep their order
    manager.setSortOrder(CueSortOrder::cueNumber);
    EXPECT_EQ(manager.sortedCues().first().id, cues[0].id);
    EXPECT_EQ(manager.sortedCues().last().id, cues.last().id);
}

TEST(CueManagerState, RecoveryFlushIsDebouncedAndSilentWithoutAURL)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/r.json");
    manager.sidecarMeta = takeRecord();
    // Without a recovery path a change schedules nothing that could fail or write, however long
    // the clock runs.
    manager.setNotes({noteWith(QStringLiteral("a"))});
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_FALSE(QFile::exists(path));

    manager.setRecoveryURL(path);
    int writes = 0;
    for (int i = 0; i < 10; ++i) {
        manager.setNotes({noteWith(QString::number(i))});
        scheduler.advance(std::chrono::milliseconds(50));
        // A save may be under way before its file appears, so pending saves count as writes too.
        writes += QFile::exists(path) || manager.pendingRecoverySaves() > 0 ? 1 : 0;
    }
    EXPECT_EQ(writes, 0);
    // Ten changes 50 ms apart have written nothing; now 850 ms have passed since the last one, and
    // the save is due. It must hold that last change, "9", and not the first.
    scheduler.advance(std::chrono::milliseconds(800));
    ASSERT_TRUE(settleRecoverySaves(manager));
    const Expected<SidecarData> written = SidecarData::decode(readAll(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->notes->first().text, QStringLiteral("9"));
    // Temporary files start with a dot and count as hidden on Unix, so the filter has to ask for
    // hidden entries.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".tmp_*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST(CueManagerState, TimecodeSegmentsJoinAcrossSmallGaps)
{
    // Given out of order. The first two are 0.05 seconds apart and become one, running from 0 to
    // 15.05 with the gap included, and ending with the end label of the later part. The segment at
    // 30 is too far away and stays separate.
    const QList<TimecodeSegment> joined = CueManager::normalisedTimecodeSegments(
        {timecodeSegment(10.05, 5, "01:00:10:00", "01:00:15:00"), timecodeSegment(0, 10, "01:00:00:00", "01:00:10:00"),
         timecodeSegment(30, 1, "02:00:00:00", "02:00:01:00")});
    ASSERT_EQ(joined.size(), 2);
    EXPECT_DOUBLE_EQ(joined[0].duration, 15.05);
    EXPECT_EQ(joined[0].endLTC, QStringLiteral("01:00:15:00"));
    // Just the last suffix is removed; earlier dots belong to the name.
    EXPECT_EQ(CueManager::sidecarURL(QStringLiteral("/a/Act.1.v2.mov")), QStringLiteral("/a/Act.1.v2_cues.json"));
}

}  // namespace

}  // namespace CueIntakeTest_cpp
