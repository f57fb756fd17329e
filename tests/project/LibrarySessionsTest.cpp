/*
 * Exercises the grouping of takes into sessions in the project library, along with moving,
 * renaming, removing, restoring and undoing. A take belongs to the session its file name implies
 * unless it stores a key of its own, and a custom order places the takes and thereby the sessions.
 * Removals pass through the shared LibraryRemovalCenter, which offers the newest one for
 * restoring, while undo steps go through a registrar given by the caller. The tests load a list
 * with a clean dirty flag, act, and then read the groups, the order and the flag.
 */
#include "ProjectManagerTestHarness.h"

#include "project/LibraryRemovalCenter.h"

#include "ui/kit/UndoManager.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace LibrarySessionsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Without a key the take falls into the session implied by its file name. The hour gives each take
// a distinct recording time.
ProjectRecording take(const QString& filename, int hour, const std::optional<QString>& key = std::nullopt)
{
    ProjectRecording r;
    r.id = QUuid::createUuid();
    r.filename = filename;
    r.recordingDate = QDateTime(QDate(2024, 5, 1), QTime(hour, 0), QTimeZone::utc());
    r.sessionKey = key;
    return r;
}

// Each test gets a new harness and manager. The reference is bound from the harness, so the
// harness must be declared first.
struct SessionsFixture : ::testing::Test {
    ProjectHarness h;
    ProjectManager& pm = *h.manager;

    // The flag is cleared after the recordings are set, so a later dirty flag can only come from
    // the step under test.
    void list(const QList<ProjectRecording>& recordings)
    {
        pm.setRecordings(recordings);
        pm.setIsDirty(false);
    }
    QList<QString> keys()
    {
        QList<QString> result;
        for (const auto& group : pm.libraryGroups()) {
            result.append(group.key);
        }
        return result;
    }
    // Gives the takes in the order the library shows them, and an empty list for a key that no
    // group has.
    QList<QUuid> idsOf(const QString& key)
    {
        for (const auto& group : pm.libraryGroups()) {
            if (group.key == key) {
                return group.ids;
            }
        }
        return {};
    }
    QList<QUuid> ids()
    {
        QList<QUuid> result;
        for (const auto& r : pm.recordings()) {
            result.append(r.id);
        }
        return result;
    }
};

}  // namespace

TEST_F(SessionsFixture, MovingATakeBetweenSessionsStoresTheKeyAndItsPlace)
{
    // The letter after the number does not start a new session: 01 and 01B both fall under
    // "Act1_Run_01", while 02 stands alone.
    const auto a1 = take("Act1_Run_01.mov", 19);
    const auto a1b = take("Act1_Run_01B.mov", 20);
    const auto a2 = take("Act1_Run_02.mov", 21);
    list({a1, a1b, a2});
    EXPECT_FALSE(pm.libraryCustomOrder().has_value());

    // Into a session with other takes: right after its last one; the first
    // move stores an order holding every recording.
    pm.moveRecordingToSession(a2.id, "Act1_Run_01");
    // The take is still at index 2, because a move changes its key and the custom order but not
    // the recordings list.
    EXPECT_EQ(pm.recordings()[2].sessionKey, std::optional<QString>("Act1_Run_01"));
    ASSERT_TRUE(pm.libraryCustomOrder().has_value());
    EXPECT_EQ(pm.libraryCustomOrder()->size(), 3);
    EXPECT_EQ(idsOf("Act1_Run_01").last(), a2.id);
    EXPECT_TRUE(pm.isDirty());

    // Into the session it is already stored under: nothing at all.
    pm.setIsDirty(false);
    const auto order = pm.libraryCustomOrder();
    pm.moveRecordingToSession(a2.id, "Act1_Run_01");
    EXPECT_EQ(pm.libraryCustomOrder(), order);
    EXPECT_FALSE(pm.isDirty());

    // Back into the session its own name implies: the stored key is cleared,
    // and that session had no other take, so it goes to the top.
    pm.moveRecordingToSession(a2.id, "Act1_Run_02");
    // Storing the key would be redundant, since the file name alone now leads to the same session.
    EXPECT_FALSE(pm.recordings()[2].sessionKey.has_value());
    EXPECT_EQ(pm.libraryCustomOrder()->first(), a2.id);
    EXPECT_EQ(keys().first(), QString("Act1_Run_02"));

    // An unknown id changes nothing.
    pm.setIsDirty(false);
    pm.moveRecordingToSession(QUuid::createUuid(), "Act1_Run_01");
    EXPECT_FALSE(pm.isDirty());
}

TEST_F(SessionsFixture, GroupingIntoANewSessionKeepsTheGivenOrderAtTheTop)
{
    const auto a = take("A_01.mov", 19);
    const auto b = take("B_01.mov", 20);
    const auto c = take("C_01.mov", 21);
    const auto d = take("D_01.mov", 22);
    list({a, b, c, d});

    // A blank title or an empty choice of takes is refused before anything changes, as the clean
    // flag confirms.
    EXPECT_FALSE(pm.groupRecordingsIntoNewSession({a, b}, " \n ").has_value());
    EXPECT_FALSE(pm.groupRecordingsIntoNewSession({}, "Notes").has_value());
    EXPECT_FALSE(pm.isDirty());

    const auto key = pm.groupRecordingsIntoNewSession({a, b, c}, "  Cue-to-cue \n");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(QRegularExpression("^new-session-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(*key)
                    .hasMatch())
        << key->toStdString();
    EXPECT_EQ(keys().first(), *key);
    // The new session comes first in the library and lists its takes in the order they were passed
    // in.
    EXPECT_EQ(idsOf(*key), (QList<QUuid>{a.id, b.id, c.id}));
    EXPECT_EQ(pm.sessionTitle(*key, "fallback"), QString("Cue-to-cue"));
    // No title was stored for this session, so the caller's fallback is returned.
    EXPECT_EQ(pm.sessionTitle("D_01", "fallback"), QString("fallback"));

    pm.moveRecordingToNewSession(d.id, "Solo");
    EXPECT_EQ(keys().first(), pm.recordings()[3].sessionKey.value_or(QString()));
}

TEST_F(SessionsFixture, MovesInsideTheListStopAtItsEnds)
{
    const auto s1 = take("Run_01.mov", 19);
    const auto s1b = take("Run_01B.mov", 20);
    const auto s2 = take("Run_02.mov", 21);
    list({s1, s1b, s2});
    // Sets an explicit order, so the positions compared after each move are known in advance.
    pm.setLibraryCustomOrder(QList<QUuid>{s1.id, s1b.id, s2.id});
    pm.setIsDirty(false);
    ASSERT_EQ(keys(), (QList<QString>{"Run_01", "Run_02"}));

    // The first take of a session up, the last down, the first session up,
    // the last session down: nothing.
    pm.moveRecordingWithinSession(s1.id, -1);
    pm.moveRecordingWithinSession(s1b.id, +1);
    pm.moveSession("Run_01", -1);
    pm.moveSession("Run_02", +1);
    pm.moveSession("nowhere", +1);
    EXPECT_FALSE(pm.isDirty());

    // Moving down by one swaps the take with its neighbour in the session: s1, s1b becomes s1b,
    // s1.
    pm.moveRecordingWithinSession(s1.id, +1);
    EXPECT_EQ(*pm.libraryCustomOrder(), (QList<QUuid>{s1b.id, s1.id, s2.id}));
    // A take alone in its session moves the session.
    pm.moveRecordingWithinSession(s2.id, -1);
    // The single take passes the whole of "Run_01" at once, not just one place, and the two takes
    // it passes keep the order from the move before.
    EXPECT_EQ(*pm.libraryCustomOrder(), (QList<QUuid>{s2.id, s1b.id, s1.id}));
    EXPECT_TRUE(pm.isDirty());
}

TEST_F(SessionsFixture, DetailsAreTrimmedAndBlankOnesRemoved)
{
    list({take("Run_01.mov", 19)});
    pm.setSessionDetail(SessionDetail{" Tech ", std::nullopt}, "Run_01");
    EXPECT_EQ(pm.sessionDetails().value("Run_01").title, std::optional<QString>("Tech"));
    pm.setIsDirty(false);
    // After trimming this equals the stored title, so nothing is changed or marked dirty.
    pm.setSessionDetail(SessionDetail{"Tech", std::nullopt}, "Run_01");
    EXPECT_FALSE(pm.isDirty());
    // With both title and note blank there is nothing left to keep, so the entry itself goes.
    pm.setSessionDetail(SessionDetail{"", " "}, "Run_01");
    EXPECT_FALSE(pm.sessionDetails().contains("Run_01"));
    EXPECT_TRUE(pm.isDirty());

    const QUuid id = pm.recordings()[0].id;
    pm.setTakeDetails(id, QString("   "), QString(" keep \n"));
    EXPECT_FALSE(pm.recordings()[0].takeLabel.has_value());
    EXPECT_EQ(pm.recordings()[0].takeNote, std::optional<QString>("keep"));
}

TEST_F(SessionsFixture, RestoringPutsATakeBackBetweenItsFormerNeighbours)
{
    const auto a = take("A.mov", 19);
    const auto b = take("B.mov", 20);
    const auto c = take("C.mov", 21);
    // One object shared by the whole process, so what it holds is not reset with the fixture. The
    // tests read it only after a removal of their own.
    auto& center = LibraryRemovalCenter::shared();

    // The action in the middle runs between removal and restore and decides which neighbours are
    // left to place the take by.
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        QList<QUuid> expected;
    };
    // The take goes back in front of its old successor, or after its predecessor when the
    // successor is gone. With neither left it still returns, as the only take.
    const QList<Case> cases = {
        {"neighbours present", [] {}, {a.id, b.id, c.id}},
        {"successor gone", [&] { pm.takeOutRecording(c.id); }, {a.id, b.id}},
        {"both gone", [&] {
             pm.takeOutRecording(a.id);
             pm.takeOutRecording(c.id);
         },
         {b.id}},
    };
    for (const Case& test : cases) {
        // Loads all three takes again, since the case before may have taken some out.
        list({a, b, c});
        pm.removeRecording(b.id);
        ASSERT_TRUE(center.pending().has_value()) << test.name;
        // A copy, because the pending entry can change or vanish while the removal is still needed
        // for both restore calls.
        const RecordingRemoval removal = *center.pending();
        EXPECT_EQ(removal.index, 1);
        test.meanwhile();
        EXPECT_TRUE(pm.restoreRecording(removal)) << test.name;
        EXPECT_EQ(ids(), test.expected) << test.name;
        // A second restore of the same removal is refused.
        EXPECT_FALSE(pm.restoreRecording(removal)) << test.name;
    }

    // The only recording: no neighbours, back at position 0.
    list({a});
    pm.removeRecording(a.id);
    const RecordingRemoval only = *center.pending();
    EXPECT_FALSE(only.successorID.has_value());
    EXPECT_FALSE(only.predecessorID.has_value());
    EXPECT_TRUE(pm.restoreRecording(only));
    EXPECT_EQ(ids(), QList<QUuid>{a.id});
    // A successful restore also withdraws the offer.
    EXPECT_FALSE(center.pending().has_value());
}

TEST_F(SessionsFixture, PendingRemovalFollowsTheNewestAndSurvivesForeignDismissals)
{
    const auto a = take("A.mov", 19);
    const auto b = take("B.mov", 20);
    list({a, b});
    auto& center = LibraryRemovalCenter::shared();
    pm.removeRecording(a.id);
    const RecordingRemoval first = *center.pending();
    pm.removeRecording(QUuid::createUuid());  // unknown: the pending removal stays
    EXPECT_EQ(center.pending()->id, first.id);
    // Dismissing works by id, so a late dismissal of some other removal leaves the current one on
    // offer.
    center.dismiss(QUuid::createUuid());
    EXPECT_EQ(center.pending()->id, first.id);

    // Another project open: refused, and this removal is no longer offered.
    pm.setProjectURL(QUrl::fromLocalFile(h.path("Other.qvshow")));
    EXPECT_FALSE(pm.restoreRecording(first));
    EXPECT_FALSE(center.pending().has_value());
}

TEST_F(SessionsFixture, UndoingASessionRemovalBringsEveryTakeBackInOneStep)
{
    const auto t1 = take("Run_01.mov", 19);
    const auto t1b = take("Run_01B.mov", 20);
    const auto t1c = take("Run_01C.mov", 21);
    const auto other = take("Other_05.mov", 22);
    // The other take sits between those of the session, so a correct undo must put each take back
    // in its own place and cannot simply append the group.
    list({t1, t1b, other, t1c});
    pm.setSessionDetail(SessionDetail{"Preview", std::nullopt}, "Run_01");
    // The window's undo list: what one event registers is one step.
    UndoManager undo;
    // Hands the name and the action to the undo list; the manager under test knows only this
    // callback.
    const ProjectManager::UndoRegistrar registrar = [&undo](const QString& name, std::function<void()> action) {
        undo.registerUndo(name, std::move(action));
    };

    pm.removeSession("Run_01", registrar);
    // Returns to the event loop so that the three removals, registered in one event, close as a
    // single step before it is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(), QList<QUuid>{other.id});
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(undo.undoActionName(), QString("Remove Session"));
    EXPECT_FALSE(pm.sessionDetails().contains("Run_01"));
    // The takes are removed one after another, so the last of them is the one on offer.
    EXPECT_EQ(LibraryRemovalCenter::shared().pending()->recording.id, t1c.id);

    undo.undo();
    // The full original order is back, with the other take between t1b and t1c again.
    EXPECT_EQ(ids(), (QList<QUuid>{t1.id, t1b.id, other.id, t1c.id}));
    EXPECT_FALSE(pm.sessionDetails().contains("Run_01"));  // the title is not part of the step
    EXPECT_EQ(undo.redoActionName(), QString("Remove Session"));
    // Redo must remove the whole session again, and the undo after it must still bring back all
    // four, so the step survives repeated use.
    undo.redo();
    EXPECT_EQ(ids(), QList<QUuid>{other.id});
    undo.undo();
    EXPECT_EQ(ids().size(), 4);

    // A single removal is one step named "Remove Recording", undone and redone.
    pm.removeRecording(other.id, registrar);
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.undoActionName(), QString("Remove Recording"));
    undo.undo();
    EXPECT_EQ(ids().size(), 4);
    undo.redo();
    EXPECT_EQ(ids().size(), 3);
    undo.undo();
    EXPECT_EQ(ids().size(), 4);

    // A session nobody is in: nothing, not even its title goes.
    pm.setSessionDetail(SessionDetail{"Kept", std::nullopt}, "Empty");
    // Lets the title change settle first, so the count taken next is a fair baseline for the
    // removal.
    QCoreApplication::processEvents();
    const int steps = undo.undoCount();
    pm.removeSession("Empty", registrar);
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.undoCount(), steps);
    EXPECT_TRUE(pm.sessionDetails().contains("Empty"));
}

}  // namespace LibrarySessionsTest_cpp
