/*
 * Checks that fast cue intake takes shortcuts without changing results. The index test appends
 * cues one at a time and compares its lists with those of a full rebuild. The fires test covers
 * the sliding window that picks the main lighting track when dates arrive out of order. The batch
 * test holds the change signals of CueManager and AppState during a burst and expects current
 * values throughout, with one announcement when the holds end.
 */
#include "CueTestSupport.h"

#include "appstate/AppState.h"
#include "cues/CueListIndex.h"
#include "cues/CueManager.h"
#include "cues/LiveLXTracks.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

namespace CueIntakeBurstTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Without a list the cue keeps the default eosCueList, which is how the media and audio cues are
// made.
CueEvent cueAt(CueSource source, double number, double time, std::optional<int> list = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.cueNumber = number;
    cue.videoTimestamp = time;
    if (list)
        cue.eosCueList = *list;
    return cue;
}

// Every list the index keeps after cues appended one by one (each put in its
// place, or a rebuild where append refuses) equals a rebuild from scratch:
// live stamps of one turn may land a little before the last cue.
TEST(CueListIndexAppend, CuesStampedSlightlyOutOfOrderLeaveTheSameListsAsARebuild)
{
    struct Case {
        const char* name;
        CueSortOrder order;
        QList<CueEvent> cues;
    };
    // Each case aims at one place where an insertion could differ from a sort: a cue stamped 0.5
    // ms before its predecessor, ties that must keep arrival order, a new track whose first cue
    // lies before the last cue of another, a cue ahead of its own track's first, and equal cue
    // numbers when sorting by number.
    const Case cases[] = {
        {"in order", CueSortOrder::timecode,
         {cueAt(CueSource::eos, 1, 1.0, 1), cueAt(CueSource::eos, 2, 2.0, 1), cueAt(CueSource::qlab, 3, 3.0)}},
        {"a lighting cue a little early", CueSortOrder::timecode,
         {cueAt(CueSource::eos, 1, 1.0, 1), cueAt(CueSource::eos, 2, 2.0, 1), cueAt(CueSource::eos, 3, 1.9995, 1)}},
        {"equal times keep arrival order", CueSortOrder::timecode,
         {cueAt(CueSource::eos, 1, 1.0, 1), cueAt(CueSource::eos, 2, 2.0, 1), cueAt(CueSource::eos, 3, 2.0, 1),
          cueAt(CueSource::eos, 4, 2.0, 1)}},
        {"a new track starting early", CueSortOrder::timecode,
         {cueAt(CueSource::eos, 1, 1.0, 1), cueAt(CueSource::eos, 2, 5.0, 1), cueAt(CueSource::eos, 7, 4.0, 2),
          cueAt(CueSource::eos, 8, 6.0, 2), cueAt(CueSource::eos, 9, 6.5, 2)}},
        {"before its track's first cue", CueSortOrder::timecode,
         {cueAt(CueSource::eos, 1, 3.0, 1), cueAt(CueSource::eos, 7, 4.0, 2), cueAt(CueSource::eos, 8, 2.0, 2)}},
        {"media and audio early", CueSortOrder::timecode,
         {cueAt(CueSource::qlab, 1, 1.0), cueAt(CueSource::qlab, 2, 3.0), cueAt(CueSource::qlab, 3, 2.0),
          cueAt(CueSource::audioConsole, 4, 2.5), cueAt(CueSource::audioConsole, 5, 2.4)}},
        {"by cue number", CueSortOrder::cueNumber,
         {cueAt(CueSource::eos, 5, 1.0, 1), cueAt(CueSource::eos, 2, 2.0, 1), cueAt(CueSource::eos, 9, 1.5, 1),
          cueAt(CueSource::eos, 2, 3.0, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Once with no pinned main track and once with "eos:2" pinned, including cases that have
        // no cue on that list.
        for (const std::optional<QString>& main : {std::optional<QString>(), std::optional<QString>(QStringLiteral("eos:2"))}) {
            CueListIndex built;
            QList<CueEvent> so;
            // Starts the index from an empty list with the same order and main track that the
            // appends will use.
            built.rebuild(so, c.order, main);
            for (const CueEvent& cue : c.cues) {
                // The cue joins the plain list first: when append refuses it, the rebuild reads
                // that list and must find the new cue there.
                so.append(cue);
                if (!built.append(cue, c.order, main))
                    built.rebuild(so, c.order, main);
            }
            CueListIndex fresh;
            fresh.rebuild(so, c.order, main);
            EXPECT_EQ(cueIds(built.sorted()), cueIds(fresh.sorted()));
            EXPECT_EQ(cueIds(built.lighting()), cueIds(fresh.lighting()));
            EXPECT_EQ(cueIds(built.media()), cueIds(fresh.media()));
            EXPECT_EQ(cueIds(built.audio()), cueIds(fresh.audio()));
            EXPECT_EQ(cueIds(built.mainLighting()), cueIds(fresh.mainLighting()));
            // The loop below looks up the keys of the fresh index, so a surplus track in the built
            // one would go unnoticed without this size check.
            ASSERT_EQ(built.byTrackKey().keys().size(), fresh.byTrackKey().keys().size());
            for (auto it = fresh.byTrackKey().begin(); it != fresh.byTrackKey().end(); ++it)
                EXPECT_EQ(cueIds(built.byTrackKey().value(it.key())), cueIds(it.value())) << it.key().toStdString();
            ASSERT_EQ(built.tracks().size(), fresh.tracks().size());
            for (qsizetype i = 0; i < fresh.tracks().size(); ++i) {
                EXPECT_EQ(built.tracks()[i].key, fresh.tracks()[i].key);
                EXPECT_EQ(built.tracks()[i].count, fresh.tracks()[i].count);
                // The first timestamp has to move back when a track gets an earlier cue: in the
                // case with list 2 at 4.0 and then 2.0 it must end at 2.0.
                EXPECT_EQ(built.tracks()[i].firstTimestamp, fresh.tracks()[i].firstTimestamp);
            }
        }
    }
}

// The fires of the last five minutes count, also when the wall clock was set
// back between two fires.
TEST(LiveLXTracksFires, OnlyTheLastFiveMinutesCountWhateverTheOrderOfTheDates)
{
    // The dates recorded below are fixed and long past. They still count, because the five minutes
    // are measured from the recorded fires and not from this clock.
    LiveLXTracks tracks([] { return QDateTime::currentDateTimeUtc(); }, {});
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 10; ++i)
        tracks.recordFire(QStringLiteral("eos:1"), start.addSecs(i * 60));  // 0 ... 9 minutes
    // Fires up to 4 minutes are past the five minutes before 9.
    EXPECT_EQ(tracks.recentFires().value(QStringLiteral("eos:1")).size(), 5);
    // The clock was set back a minute: the fire goes in its place and counts.
    tracks.recordFire(QStringLiteral("eos:1"), start.addSecs(8 * 60 + 30));
    // The fire at 8:30 goes between those at 8 and 9 minutes. The list must stay sorted for the
    // old dates to be found at its front.
    const QList<QDateTime> kept = tracks.recentFires().value(QStringLiteral("eos:1"));
    EXPECT_EQ(kept.size(), 6);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    // Another track's fire drops what is now old on every track.
    tracks.recordFire(QStringLiteral("eos:2"), start.addSecs(13 * 60));
    // At 13 minutes the limit lies at 8, and a fire exactly on the limit is dropped too. From list
    // 1 the fires at 8:30 and 9 remain, two against one on list 2, so it is still the main track.
    EXPECT_EQ(tracks.recentFires().value(QStringLiteral("eos:1")).size(), 2);
    EXPECT_TRUE(tracks.recentFires().contains(QStringLiteral("eos:1")));
    EXPECT_EQ(tracks.autoMain().current, QStringLiteral("eos:1"));
}

// A burst taken in one turn changes the record at once and announces it
// once, when the hold ends; without a hold each change announces itself.
TEST(IntakeChangeBatch, ABurstOfCuesIsAnnouncedOnceWithEveryValueInPlace)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    UserDefaults defaults(makeTempDir() + QStringLiteral("/defaults.json"));
    AppState state(defaults, mainThreadScheduler());
    QSignalSpy cues(&manager, &CueManager::cuesChanged);
    QSignalSpy active(&manager, &CueManager::activeCueIDChanged);
    QSignalSpy lighting(&state, &AppState::lightingCueChanged);
    QSignalSpy fires(&state, &AppState::sessionLightingCueFiresChanged);
    {
        // Both holds last until the end of this block; their destructors release the signals.
        AppState::ChangeBatch stateHold(state);
        CueManager::ChangeBatch cueHold(manager);
        for (int n = 1; n <= 50; ++n) {
            manager.addCue({.cue = lxCue(1, n), .source = CueSource::eos, .videoTime = double(n), .cueList = 1});
            state.setLightingCue(lxCue(1, n));
            state.recordLightingCueFire(n, QDateTime::currentDateTimeUtc());
            {
                // Ending an inner hold must not announce anything while the outer one is open. The
                // zero counts after the loop show this.
                CueManager::ChangeBatch nested(manager);
            }
            // Values change at once even though the signals wait, so code running inside the hold
            // reads the current state.
            EXPECT_EQ(manager.cues().size(), n);
            EXPECT_EQ(state.sessionLightingCueFires().size(), n);
        }
        EXPECT_EQ(cues.count(), 0);
        EXPECT_EQ(active.count(), 0);
        EXPECT_EQ(lighting.count(), 0);
        EXPECT_EQ(fires.count(), 0);
        // The active cue, too, is already the newest one before its signal has been sent.
        EXPECT_EQ(manager.activeCueID(), manager.cues().last().id);
    }
    EXPECT_EQ(cues.count(), 1);
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(lighting.count(), 1);
    EXPECT_EQ(fires.count(), 1);

    // With no hold open, a single change is announced straight away, raising the counts from 1 to
    // 2.
    manager.addCue({.cue = lxCue(1, 51), .source = CueSource::eos, .videoTime = 51, .cueList = 1});
    state.recordLightingCueFire(51, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(cues.count(), 2);
    EXPECT_EQ(fires.count(), 2);
}

}  // namespace

}  // namespace CueIntakeBurstTest_cpp
