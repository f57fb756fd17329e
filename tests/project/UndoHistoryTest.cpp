/*
 * Checks how an undo history turns a stream of model changes into steps. Each change is recorded
 * with the state before and after it and an explicit time, so no test depends on the real clock.
 * Undo and redo take the current state and return the one to restore; the editor then reports that
 * restored state as a change of its own, which must not become a new step.
 */
#include "project/UndoHistory.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace UndoHistoryTest_cpp {

using namespace corvallet;

namespace {

const QDateTime kStart(QDate(2025, 3, 15), QTime(19, 0), QTimeZone::utc());

QDateTime at(double seconds)
{
    return kStart.addMSecs(static_cast<qint64>(seconds * 1000));
}

TEST(UndoHistory, StepsFormByTimeAndGesture)
{
    struct Change {
        double time;
        bool coalesce;
    };
    struct Case {
        const char* what;
        QList<Change> changes;
        QList<int> undoStack;  // state n is the model before change n
    };
    // A gap of 0.3 s joins the open step, while 0.6 s or more starts another unless the change
    // belongs to a gesture. In the burst, the change at 1 s opens a step with state 1 and the one
    // at 1.3 s joins it, giving {0, 1}.
    const Case cases[] = {
        {"first change with a gesture still opens a step", {{0, true}}, {0}},
        {"a gesture joins however late", {{0, false}, {5, true}}, {0}},
        {"a burst is one step", {{0, false}, {1, false}, {1.3, false}}, {0, 1}},
        {"changes 0.6 s apart are steps each", {{0, false}, {0.6, false}, {1.2, false}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        UndoHistory<int> history;
        int model = 0;
        for (const Change& change : c.changes) {
            history.record(model, model + 1, change.coalesce, at(change.time));
            ++model;
        }
        EXPECT_EQ(history.undoStack, c.undoStack) << c.what;
    }
}

TEST(UndoHistory, UndoRedoAndTheEditorsEcho)
{
    UndoHistory<int> history;
    EXPECT_FALSE(history.undo(0));
    EXPECT_EQ(history.lastChange, SessionRecord::distantPast());

    history.record(0, 1, false, at(0));
    history.record(1, 2, false, at(0.3));  // same step
    history.record(2, 3, false, at(2));
    // The undo stack is {0, 2} here: the step from 0 took in state 1. Undoing returns 2 and puts
    // the current 3 on the redo stack.
    ASSERT_EQ(history.undo(3), 2);
    history.record(3, 2, false, at(2.1));  // the editor applying the undo: nothing recorded
    EXPECT_FALSE(history.restored);
    EXPECT_EQ(history.redoStack, QList<int>{3});
    ASSERT_EQ(history.undo(2), 0);
    history.record(2, 0, false, at(2.2));
    EXPECT_EQ(history.redo(0), 2);
    history.record(0, 2, false, at(2.3));
    EXPECT_EQ(history.undoStack, QList<int>{0});
    EXPECT_EQ(history.redoStack, QList<int>{3});
    // A new change opens a step at once (the undo reset the clock) and drops the redo steps.
    history.record(2, 7, false, at(2.4));
    EXPECT_EQ(history.undoStack, (QList<int>{0, 2}));
    EXPECT_TRUE(history.redoStack.isEmpty());
}

TEST(UndoHistory, KeepsAHundredSteps)
{
    UndoHistory<int> history;
    // Changes a second apart open 101 steps with states 0 to 100; the limit drops the oldest,
    // leaving 1 to 100.
    for (int i = 0; i < 101; ++i)
        history.record(i, i + 1, false, at(i));
    ASSERT_EQ(history.undoStack.size(), 100);
    EXPECT_EQ(history.undoStack.first(), 1);
    EXPECT_EQ(history.undoStack.last(), 100);
}

}  // namespace

}  // namespace UndoHistoryTest_cpp
