/*
 * Tests how lighting messages and recorded cues become tracks, and how one of those tracks is
 * chosen as the main list. Live fires go into a five-minute window per track key, and the counts
 * from that window drive an automatic choice that changes only after a challenger has led for 20
 * seconds. Recorded cues are grouped by list, and a pinned key can override the choice made from
 * them. Time is supplied by the tests, either through a replaced clock or as an argument, so
 * windows and delays are exact. The last tests compare state kept up step by step with a fresh
 * calculation.
 */
#include "CueTestSupport.h"

#include "cues/LiveLXTracks.h"

#include <gtest/gtest.h>

namespace LightingTracksTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Counts from a fixed instant in UTC and keeps milliseconds, so at(29.9) falls just short of
// at(30) in the boundary checks.
QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(seconds * 1000), Qt::UTC);
}

TEST(LightingTracks, OnlyLightingSourcesMakeTracksAndTheFirstBecomesMain)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    // With the clock standing still, both accepted fires below land at the same moment, and the
    // second track can only tie with the first.
    manager.setClock([] { return at(0); });
    for (CueSource source : {CueSource::qlab, CueSource::millumin, CueSource::pixera, CueSource::disguise,
                             CueSource::audioConsole, CueSource::theatreMix, CueSource::automation, CueSource::psn})
        manager.noteLXTrackSeen(source, std::nullopt, std::nullopt, std::nullopt, {}, 1, {});
    EXPECT_TRUE(manager.seenLXTracks().isEmpty());
    EXPECT_TRUE(manager.recentFires().isEmpty());

    manager.noteLXTrackSeen(CueSource::eos, std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" Main "), 1,
                            QStringLiteral(" Go "));
    manager.noteLXTrackSeen(CueSource::grandMA3, std::nullopt, std::nullopt, QStringLiteral("  Front Wash "), {}, 2, {});
    ASSERT_EQ(manager.seenLXTracks().size(), 2);
    // An Eos message without a list number gets "-" in its key. The console name is trimmed and
    // kept apart from the label.
    EXPECT_EQ(manager.seenLXTracks()[0].key, QStringLiteral("eos:-"));
    EXPECT_EQ(manager.seenLXTracks()[0].label, QStringLiteral("Eos"));
    EXPECT_EQ(manager.seenLXTracks()[0].name, QStringLiteral("Main"));
    EXPECT_EQ(manager.seenLXTracks()[0].lastCueLabel, QStringLiteral("Go"));
    // A grandMA3 sequence known only by name is keyed by the trimmed, lower-case name, while the
    // label keeps its capitals.
    EXPECT_EQ(manager.seenLXTracks()[1].key, QStringLiteral("ma3name:front wash"));
    EXPECT_EQ(manager.seenLXTracks()[1].label, QStringLiteral("Seq Front Wash"));
    EXPECT_EQ(manager.autoMain().current, QStringLiteral("eos:-"));
    // Exactly one log line, because the grandMA3 track ties at one fire each and so does not
    // displace Eos.
    EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("Auto main list → eos:-")).size(), 1);
    EXPECT_EQ(manager.liveMainLXTrackKey(), QStringLiteral("eos:-"));
}

TEST(LightingTracks, AChallengerTakesOverOnlyAfterLeadingTwentySeconds)
{
    using State = CueManager::AutoMainState;
    // The fields are the current main key, the challenger and the time its lead began. The
    // function takes a state and returns the next one, so each step can be checked from any
    // starting state.
    const State held{QStringLiteral("a"), std::nullopt, std::nullopt};
    // Ties keep the current main list; the leader is the key that sorts first.
    EXPECT_EQ(CueManager::nextAutoMainState(held, {{"a", 3}, {"b", 3}}, at(0), 20), held);
    const State challenged = CueManager::nextAutoMainState(held, {{"a", 3}, {"b", 4}}, at(10), 20);
    EXPECT_EQ(challenged, (State{QStringLiteral("a"), QStringLiteral("b"), at(10)}));
    // After 19.9 s nothing changes yet, and b's count rising from 4 to 5 does not restart its
    // time.
    EXPECT_EQ(CueManager::nextAutoMainState(challenged, {{"a", 3}, {"b", 5}}, at(29.9), 20), challenged);
    // The limit is inclusive: a lead held from 10 s to 30 s is enough, and the challenger fields
    // are cleared on the change.
    EXPECT_EQ(CueManager::nextAutoMainState(challenged, {{"a", 3}, {"b", 5}}, at(30), 20),
              (State{QStringLiteral("b"), std::nullopt, std::nullopt}));
    // Drawing level ends the challenge, so b would have to start a new 20 seconds.
    EXPECT_EQ(CueManager::nextAutoMainState(challenged, {{"a", 5}, {"b", 5}}, at(15), 20), held);
    // A new leader does not inherit the time b has built up; c starts at 15 s.
    EXPECT_EQ(CueManager::nextAutoMainState(challenged, {{"a", 3}, {"b", 4}, {"c", 6}}, at(15), 20),
              (State{QStringLiteral("a"), QStringLiteral("c"), at(15)}));
    // A main list without recent cues does not hold its place.
    EXPECT_EQ(CueManager::nextAutoMainState(held, {{"b", 1}}, at(40), 20).challenger, QStringLiteral("b"));
}

TEST(LightingTracks, LiveFiresOlderThanFiveMinutesNoLongerCount)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.recordLXTrackFire(QStringLiteral("eos:1"), at(0));
    manager.recordLXTrackFire(QStringLiteral("eos:2"), at(100));
    // The fire at 0 s is now exactly 300 s old and drops out, although this call records a
    // different key. That leaves eos:2 ahead by two fires to none, so its lead starts here and is
    // long enough at 320 s.
    manager.recordLXTrackFire(QStringLiteral("eos:2"), at(300));
    EXPECT_EQ(manager.recentFires().value(QStringLiteral("eos:1")).size(), 0);
    // The size check above would also pass for a missing key; this one shows that the key stays
    // with an empty list.
    EXPECT_TRUE(manager.recentFires().contains(QStringLiteral("eos:1")));
    EXPECT_EQ(manager.autoMain().challenger, QStringLiteral("eos:2"));
    manager.recordLXTrackFire(QStringLiteral("eos:2"), at(320));
    EXPECT_EQ(manager.autoMain().current, QStringLiteral("eos:2"));
}

TEST(LightingTracks, RecordedTracksMainListLabelsAndForgetting)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    QList<CueEvent> cues;
    for (int i = 0; i < 4; ++i)
        cues.append(cueAt(50 + i, CueSource::eos, i, 3));
    for (int i = 0; i < 10; ++i)
        cues.append(cueAt(20 + i, CueSource::eos, i, 2));
    for (int i = 0; i < 10; ++i)
        cues.append(cueAt(10 + i, CueSource::eos, i, 1));
    cues.append(cueAt(5, CueSource::qlab, 1));
    manager.setCues(cues);
    ASSERT_EQ(manager.lxTracks().size(), 3);
    // Lists 1 and 2 tie at ten cues each, and list 1 comes first although its cues were appended
    // last. The QLab cue makes no track.
    EXPECT_EQ(manager.lxTracks()[0].key, QStringLiteral("eos:1"));
    EXPECT_EQ(manager.lxTracks()[1].key, QStringLiteral("eos:2"));
    EXPECT_EQ(manager.lxTracks()[2].count, 4);
    EXPECT_EQ(manager.mainLightingCues().size(), 10);
    EXPECT_EQ(manager.mainLightingCues().first().eosCueList, 1);
    EXPECT_EQ(manager.directorCues().size(), 11);  // main list plus the QLab cue

    manager.setMainLXTrackKey(QStringLiteral("eos:3"));
    EXPECT_EQ(manager.mainLightingCues().size(), 4);
    // No name is known for this key yet, so the caller's fallback text comes back. Once the seen
    // tracks are restored, the stored name wins over it.
    EXPECT_EQ(manager.lxTrackLabel(QStringLiteral("eos:3"), QStringLiteral("List 3")), QStringLiteral("List 3"));

    manager.restoreSeenLXTracks({{QStringLiteral("eos:3"), QStringLiteral("List 3"), QStringLiteral("Specials"),
                                  CueSource::eos},
                                 {QStringLiteral("eos:7"), QStringLiteral("List 7"), {}, CueSource::eos}});
    EXPECT_EQ(manager.lxTrackLabel(QStringLiteral("eos:3"), QStringLiteral("List 3")), QStringLiteral("Specials"));
    // Refused, because list 3 has four recorded cues. List 7 below has none and can go.
    manager.forgetLXTrack(QStringLiteral("eos:3"));
    EXPECT_EQ(manager.seenLXTracks().size(), 2);
    EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("Refusing to forget eos:3")).size(), 1);
    manager.setMainLXTrackKey(QStringLiteral("eos:7"));
    manager.forgetLXTrack(QStringLiteral("eos:7"));
    EXPECT_EQ(manager.seenLXTracks().size(), 1);
    // Forgetting the pinned track also removes the pin, so the main list falls back to eos:1.
    EXPECT_FALSE(manager.mainLXTrackKey());
    EXPECT_EQ(manager.mainLightingCues().first().eosCueList, 1);

    // Merging goes by key: eos:3 is in both lists but appears once, with its recorded cues and the
    // name from the seen track.
    const QList<LXTrackInfo> merged = CueManager::mergedLXTracks(manager.lxTracks(), manager.seenLXTracks());
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[2].name, QStringLiteral("Specials"));
    EXPECT_EQ(CueManager::busiestLXTrack(manager.lxTracks())->key, QStringLiteral("eos:1"));
}

TEST(LightingTracks, OneRecordedTrackIsTheMainListWhateverIsPinned)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    // The pin names a list that has no cues; following it would leave the main list empty.
    manager.setMainLXTrackKey(QStringLiteral("eos:9"));
    manager.setCues({cueAt(1, CueSource::eos, 1, 1), cueAt(2, CueSource::eos, 2, 1)});
    EXPECT_EQ(manager.mainLightingCues().size(), 2);
}

// Appending cue by cue must leave the same lists as a rebuild from scratch.
TEST(LightingTracks, AppendedCuesGiveTheSameListsAsARebuild)
{
    ManualScheduler scheduler;
    CueManager live(scheduler);
    // The order makes the largest count change hands: list 2 leads early with 2 to 1, and list 3
    // ends ahead with 5 against 4 and 4.
    const int lists[] = {1, 2, 2, 3, 1, 2, 2, 1, 3, 3, 3, 3, 1};
    double t = 0;
    for (int i = 0; i < int(std::size(lists)); ++i) {
        // The step back takes t from 6 to 3, so the times 3 to 6 each occur twice among the Eos
        // cues. Cues with equal times must therefore also end up in the same order as in the
        // rebuild.
        t += (i == 6) ? -3 : 1;  // one cue out of time order
        live.addCue({.cue = lxCue(1, 100 + i), .source = CueSource::eos, .videoTime = t, .cueList = lists[i]});
        live.addCue({.cue = lxCue(1, i), .source = CueSource::qlab, .uniqueID = QString::number(i), .videoTime = t});
    }
    CueManager rebuilt(scheduler);
    rebuilt.setCues(live.cues());
    EXPECT_EQ(live.lxTracks(), rebuilt.lxTracks());
    EXPECT_EQ(live.mainLightingCues(), rebuilt.mainLightingCues());
    EXPECT_EQ(live.lightingCues(), rebuilt.lightingCues());
    EXPECT_EQ(live.mediaCuesSorted(), rebuilt.mediaCuesSorted());
    EXPECT_EQ(live.sortedCues(), rebuilt.sortedCues());
    EXPECT_EQ(live.cuesByTrackKey(), rebuilt.cuesByTrackKey());
}


// One lighting message that fires a cue, `seconds` into the show.
struct TrackFire {
    double seconds;
    CueSource source;
    // The cases fill in a list number for Eos and a sequence name for grandMA3.
    std::optional<qint64> list;
    std::optional<QString> sequence;
    QString consoleName;
};

struct FireCase {
    // Also becomes the test's name suffix, so it must be unique in the suite and hold only
    // characters GoogleTest accepts in names.
    const char* name;
    std::vector<TrackFire> fires;
};

// Time runs on from one list to the next: {1, 3}, {2, 6} from 0 in steps of 4 puts list 1 at 0, 4
// and 8 s and list 2 at 12 to 32 s.
std::vector<TrackFire> evenFires(std::initializer_list<std::pair<qint64, int>> listsAndCounts, double from, double step)
{
    std::vector<TrackFire> fires;
    double t = from;
    for (const auto& [list, count] : listsAndCounts)
        for (int i = 0; i < count; ++i, t += step)
            fires.push_back({t, CueSource::eos, list, std::nullopt, {}});
    return fires;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FireCase.
void PrintTo(const FireCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LiveFireCounts : public ::testing::TestWithParam<FireCase> {};

// After every fire the counts the automatic main list follows are those of
// the fires still held (the last five minutes), as a recount of them gives,
// and the main list is the one that recount chooses.
TEST_P(LiveFireCounts, EveryFireLeavesTheCountsARecountGives)
{
    QDateTime now = at(0);
    // The clock reads now by reference, so now must be declared before the tracker and be set
    // before each noteSeen.
    LiveLXTracks tracks([&] { return now; }, {});
    // Carried from one fire to the next, since the choice depends on the earlier state as well as
    // on the counts.
    LiveLXTracks::AutoMainState expected;
    for (size_t i = 0; i < GetParam().fires.size(); ++i) {
        SCOPED_TRACE(i);
        const TrackFire& fire = GetParam().fires[i];
        now = at(fire.seconds);
        tracks.noteSeen(fire.source, std::nullopt, fire.list, fire.sequence, fire.consoleName, double(i + 1), {});
        QHash<QString, int> recount;
        for (auto it = tracks.recentFires().constBegin(); it != tracks.recentFires().constEnd(); ++it) {
            for (const QDateTime& date : it.value())
                EXPECT_GT(date, now.addSecs(-300)) << it.key().toStdString();
            // Keys whose fires have all aged out are left out of the recount, so fireCounts must
            // not report them as zero.
            if (!it.value().isEmpty())
                recount.insert(it.key(), int(it.value().size()));
        }
        EXPECT_EQ(tracks.fireCounts(), recount);
        expected = LiveLXTracks::nextAutoMainState(expected, recount, now, 20);
        EXPECT_EQ(tracks.autoMain(), expected);
    }
}

// In the first case list 2 leads from 24 s with 4 to 3, but list 1 draws level at 44 s with 6
// each, just when the 20 seconds would be up. In the second, the fire at 0 s has aged out by the
// one at 350 s. With the clock set back, fires arrive with times earlier than ones already held,
// and at 900 s only the newest fire is left.
INSTANTIATE_TEST_SUITE_P(
    Fires, LiveFireCounts,
    ::testing::Values(
        FireCase{"TwoListsTradeTheLead", evenFires({{1, 3}, {2, 6}, {1, 9}, {2, 2}}, 0, 4)},
        FireCase{"FiresAgeOutOverFiveMinutes", evenFires({{1, 4}, {2, 3}, {3, 5}, {1, 2}}, 0, 70)},
        FireCase{"TheClockSetBack",
                 {{0, CueSource::eos, 1, {}, {}},
                  {200, CueSource::eos, 2, {}, {}},
                  {310, CueSource::eos, 2, {}, {}},
                  {250, CueSource::eos, 1, {}, {}},
                  {5, CueSource::eos, 3, {}, {}},
                  {320, CueSource::eos, 1, {}, {}},
                  {900, CueSource::eos, 3, {}, {}}}},
        FireCase{"ASequenceAndAListRenamed",
                 {{0, CueSource::grandMA3, {}, QStringLiteral("Front Wash"), {}},
                  {10, CueSource::grandMA3, {}, QStringLiteral("Front Wash"), {}},
                  {20, CueSource::eos, 4, {}, QStringLiteral("Main")},
                  {30, CueSource::grandMA3, {}, QStringLiteral("Wash"), {}},
                  {40, CueSource::eos, 4, {}, QStringLiteral("Main, act two")},
                  {50, CueSource::grandMA3, {}, QStringLiteral("Wash"), {}},
                  {70, CueSource::grandMA3, {}, QStringLiteral("Wash"), {}},
                  {320, CueSource::grandMA3, {}, QStringLiteral("Wash"), {}},
                  {360, CueSource::eos, 4, {}, QStringLiteral("Main, act two")},
                  {365, CueSource::grandMA3, {}, QStringLiteral("Front Wash"), {}}}}),
    [](const ::testing::TestParamInfo<FireCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace LightingTracksTest_cpp
