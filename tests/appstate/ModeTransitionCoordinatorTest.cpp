/*
 * Runs a mode-switch coordinator through its prepare, swap and finalize phases and checks the
 * order of handler calls and the lines written to the log. A fake QObject emits the mode signals,
 * and each fixture handler records its phase, the target mode and the mode held at that instant,
 * so one string shows whether it ran before or after the assignment. Prepare and swap entries are
 * there once switchMode returns; finalize entries need a turn of the event loop, so the tests call
 * processEvents before looking for them. The last test repeats the check on a real AppState.
 */
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "appstate/ModeTransitionCoordinator.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ModeTransitionCoordinatorTest_cpp {

using namespace corvallet;

namespace {

// The mode switch's contract: modeWillChange with the target while the old
// mode is held, then each assigned value just before the property holds it.
class FakeModeState : public QObject {
    Q_OBJECT
public:
    AppMode modeState() const { return m_mode; }
    bool recording = false;

    // An equal assignment skips modeWillChange but still emits the other two signals, so a test
    // can show that those alone start no phase. m_mode is written only after both early signals,
    // which is why a directly called handler still reads the old mode.
    void switchMode(AppMode target)
    {
        // A refused switch returns before the first signal. Live stays reachable while recording.
        if (recording && target != AppMode::live)
            return;
        if (target != m_mode)
            emit modeWillChange(target);
        emit modeStateAboutToChange(target);
        m_mode = target;
        emit modeStateChanged();
    }

signals:
    void modeWillChange(corvallet::AppMode target);
    void modeStateAboutToChange(corvallet::AppMode mode);
    void modeStateChanged();

private:
    AppMode m_mode = AppMode::live;
};

class ModeTransitionTest : public ::testing::Test {
protected:
    // Declared before the coordinator, which takes its address, so the log is destroyed after it.
    AppLogManager log{test::makeTempDir(QStringLiteral("mode"))};
    FakeModeState state;
    ModeTransitionCoordinator coordinator{&log};
    QStringList events;

    // Adds one handler of this name to each phase. An entry such as "swap h:playback:live" holds
    // the phase and name, the target, then the mode held during the call.
    void addHandlers(const QString& name)
    {
        const auto record = [this](const QString& what) {
            // The text is captured by value because the handler outlives this call; the state is
            // read when the handler runs, not when it is registered.
            return [this, what](AppMode mode) {
                events.append(what + QLatin1Char(':') + modeName(mode) + QLatin1Char(':') + modeName(state.modeState()));
            };
        };
        coordinator.prepareHandlers.append({name, record(QStringLiteral("prepare ") + name)});
        coordinator.swapHandlers.append({name, record(QStringLiteral("swap ") + name)});
        coordinator.finalizeHandlers.append({name, record(QStringLiteral("finalize ") + name)});
    }

    // Processing events here also runs a finalize phase that is still pending, so checks that need
    // it pending must come first.
    QStringList transitionLines()
    {
        log.flush();
        test::processEvents();
        QStringList lines;
        for (const AppLogEntry& e : log.entries()) {
            if (e.category == QStringLiteral("mode.transition")) {
                EXPECT_EQ(e.level, QStringLiteral("INFO"));
                lines.append(e.message);
            }
        }
        return lines;
    }
};

}  // namespace

TEST_F(ModeTransitionTest, RunsPhasesInOrderAroundTheAssignment)
{
    addHandlers(QStringLiteral("ltc.stop"));
    coordinator.bind(state);
    test::processEvents();
    EXPECT_TRUE(events.isEmpty());  // binding runs nothing for the current mode

    addHandlers(QStringLiteral("second"));  // registered after binding: used from the next transition
    state.switchMode(AppMode::playback);
    // Prepare and swap ran inside the switch, with the old mode still held.
    EXPECT_EQ(events, (QStringList{"prepare ltc.stop:playback:live", "prepare second:playback:live",
                                   "swap ltc.stop:playback:live", "swap second:playback:live"}));
    test::processEvents();
    // Skips the four prepare and swap entries. Both modes read playback because the assignment is
    // done by now.
    EXPECT_EQ(events.mid(4), (QStringList{"finalize ltc.stop:playback:playback", "finalize second:playback:playback"}));
    const QStringList lines = transitionLines();
    // Two handlers in three phases give six lines.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("prepare[ltc.stop] \u2192 playback"));
    EXPECT_EQ(lines[5], QStringLiteral("finalize[second] \u2192 playback"));
}

TEST_F(ModeTransitionTest, EqualAssignmentsAndRefusedSwitchesRunNothing)
{
    addHandlers(QStringLiteral("h"));
    coordinator.bind(state);
    // The state starts live, so this is an equal assignment.
    state.switchMode(AppMode::live);
    state.recording = true;
    state.switchMode(AppMode::director);
    // A finalize phase queued by mistake would show up only after this.
    test::processEvents();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(transitionLines().isEmpty());
}

TEST_F(ModeTransitionTest, EmptyPhasesLogNothingAndFinalizeStillRuns)
{
    coordinator.finalizeHandlers.append({QStringLiteral("only"), [this](AppMode m) { events.append(modeName(m)); }});
    coordinator.bind(state);
    state.switchMode(AppMode::director);
    test::processEvents();
    EXPECT_EQ(events, QStringList{QStringLiteral("director")});
    // Exactly one line: the prepare and swap phases have no handlers and write nothing.
    EXPECT_EQ(transitionLines(), QStringList{QStringLiteral("finalize[only] \u2192 director")});

    // A coordinator that is gone drops its pending finalize phase.
    auto* doomed = new ModeTransitionCoordinator(&log);
    doomed->finalizeHandlers.append({QStringLiteral("late"), [this](AppMode) { events.append(QStringLiteral("late")); }});
    doomed->bind(state);
    // A real change from director, so a finalize phase is queued. The fixture's own coordinator is
    // bound too and adds "live", hence the check for "late" alone below.
    state.switchMode(AppMode::live);
    // Must come before the events are processed, while the phase is still pending.
    delete doomed;
    test::processEvents();
    EXPECT_FALSE(events.contains(QStringLiteral("late")));
}


TEST(ModeTransitionWithAppState, BindsToTheApplicationState)
{
    const QString dir = test::makeTempDir(QStringLiteral("mode-state"));
    UserDefaults defaults(dir + QStringLiteral("/defaults.json"));
    AppState state(defaults, mainThreadScheduler());
    AppLogManager log(dir);
    ModeTransitionCoordinator coordinator(&log);
    QStringList events;
    coordinator.prepareHandlers.append({QStringLiteral("ltc.stop"), [&](AppMode m) {
                                            events.append(QStringLiteral("prepare ") + modeName(m) + QLatin1Char(' ')
                                                          + modeName(state.modeState()));
                                        }});
    coordinator.swapHandlers.append({QStringLiteral("s"), [&](AppMode m) { events.append(QStringLiteral("swap ") + modeName(m)); }});
    coordinator.finalizeHandlers.append({QStringLiteral("f"), [&](AppMode m) {
                                             events.append(QStringLiteral("finalize ") + modeName(m) + QLatin1Char(' ')
                                                           + modeName(state.modeState()));
                                         }});
    coordinator.bind(state);
    // Adds no entry: the list below starts with the playback switch.
    state.switchMode(AppMode::live);
    state.switchMode(AppMode::playback);
    EXPECT_EQ(events, (QStringList{"prepare playback live", "swap playback"}));
    test::processEvents();
    EXPECT_EQ(events.last(), QStringLiteral("finalize playback playback"));
    // Finalize ran once, for the one real change.
    EXPECT_EQ(events.size(), 3);
}

}  // namespace ModeTransitionCoordinatorTest_cpp

#include "ModeTransitionCoordinatorTest.moc"
