// RefreshCoalescer, Binding, State, SettingBinding and Ticker.
#include "ui/kit/Binding.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/State.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/ToggleSwitch.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace BindingTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// A small observable object for the coalescer and binding tests. levelChanged goes out only when
// the level really changes, while nameChanged has no value behind it and is emitted by hand as a
// second signal source.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)

public:
    int level() const { return m_level; }
    void setLevel(int level)
    {
        // An equal value stays silent, so a test that wants a signal must pass a new value; on a
        // fresh model setLevel(0) emits nothing.
        if (level == m_level)
            return;
        m_level = level;
        emit levelChanged();
    }

signals:
    void levelChanged();
    void nameChanged();

private:
    int m_level = 0;
};

}  // namespace

TEST(RefreshCoalescer, ManySignalsInOneTurnRefreshOnce)
{
    Model model;
    int refreshes = 0;
    RefreshCoalescer coalescer([&] { ++refreshes; });
    coalescer.watch(&model, &Model::levelChanged);
    coalescer.watch(&model, &Model::nameChanged);
    // Each value differs from the one before, so this makes five signals; with nameChanged below,
    // six signals lead to a single refresh.
    for (int i = 1; i <= 5; ++i)
        model.setLevel(i);
    emit model.nameChanged();
    EXPECT_EQ(refreshes, 0);  // never inside the signal
    EXPECT_TRUE(coalescer.isPending());
    test::processEvents();
    EXPECT_EQ(refreshes, 1);
    model.setLevel(9);
    test::processEvents();
    EXPECT_EQ(refreshes, 2);

    model.setLevel(10);
    // The count goes from 2 to 3 here, inside the call. The event loop run that follows must not
    // raise it to 4 for the change to 10.
    coalescer.refreshNow();  // a direct refresh absorbs the pending one
    test::processEvents();
    EXPECT_EQ(refreshes, 3);
}

TEST(Binding, PropertyStateAndProjectionBindTwoWays)
{
    Model model;
    Binding<int> level = Binding<int>::property(&model, &Model::level, &Model::setLevel, &Model::levelChanged);
    QObject context;
    int seen = 0;
    // Only the observer writes seen, so its value proves that the model's signal arrived, whether
    // the change came through the binding or straight from the model.
    level.observe(&context, [&] { seen = level.value(); });
    level.set(4);
    EXPECT_EQ(model.level(), 4);
    EXPECT_EQ(seen, 4);
    model.setLevel(6);
    EXPECT_EQ(level(), 6);
    EXPECT_EQ(seen, 6);

    struct Settings {
        bool enabled = false;
        int port = 8000;
        bool operator==(const Settings&) const = default;
    };
    State<Settings> state;
    int changes = 0;
    QObject::connect(&state, &ValueNotifier::changed, [&] { ++changes; });
    // The projection reads one field and writes by taking a copy of the whole struct, changing the
    // port in it and handing the whole back. The other field, enabled, is carried along unchanged.
    Binding<int> port = state.binding().project<int>([](const Settings& s) { return s.port; },
                                                     [](Settings s, const int& p) {
                                                         s.port = p;
                                                         return s;
                                                     });
    port.set(9000);
    EXPECT_EQ(state.value().port, 9000);
    port.set(9000);  // same value: no change signal
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(port.isObservable());

    const Binding<bool> constant = Binding<bool>::constant(true);
    // Writing to a constant binding is allowed but has no effect, so the value stays true.
    constant.set(false);
    EXPECT_TRUE(constant.value());
}

// Gives each test its own settings store. The bindings are locals of the test bodies, so they are
// destroyed before the store they were made on.
class SettingBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(test::makeTempDir(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
    }
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(SettingBindingTest, ReadsTheStoredKindOrTheDefaultAndWritesBack)
{
    // The default also fixes the kind of the setting: false makes this one a bool, 8080 makes the
    // next one an integer.
    SettingBinding enabled(*defaults, QStringLiteral("corvallet.notes.enabled"), false);
    SettingBinding port(*defaults, QStringLiteral("corvallet.notes.port"), 8080);
    EXPECT_FALSE(enabled.boolValue());
    EXPECT_EQ(port.integerValue(), 8080);
    EXPECT_TRUE(enabled.setValue(true));
    EXPECT_EQ(defaults->boolValue(QStringLiteral("corvallet.notes.enabled")), std::optional<bool>(true));
    // Written straight to the store, which bypasses the binding's check of the kind, so that a
    // wrong kind really is stored when the binding reads.
    defaults->set(QStringLiteral("corvallet.notes.port"), QStringLiteral("not a number"));
    EXPECT_EQ(port.integerValue(), 8080);  // another kind reads as the default
    EXPECT_FALSE(port.setValue(QStringLiteral("9000")));  // and is refused on write
    EXPECT_TRUE(port.setValue(9000.0));                    // an exact real is an integer
    EXPECT_EQ(defaults->integerValue(QStringLiteral("corvallet.notes.port")), std::optional<qint64>(9000));
    // The fraction would be lost in an integer, so the write is refused, unlike 9000.0 above.
    EXPECT_FALSE(port.setValue(9000.5));
}

TEST_F(SettingBindingTest, WidgetsShowTheValueWriteEditsAndFollowOtherWriters)
{
    SettingBinding enabled(*defaults, QStringLiteral("corvallet.live.enabled"), true);
    SettingBinding name(*defaults, QStringLiteral("notes.authorName"), QString());
    SettingBinding mode(*defaults, QStringLiteral("library.mode"), QStringLiteral("Recordings"));
    SettingBinding count(*defaults, QStringLiteral("corvallet.timeline.audioLanes"), 2);

    ToggleSwitch toggle;
    // Binding shows the current value at once: nothing is stored yet, so the toggle takes the
    // default, true.
    enabled.bind(&toggle);
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(enabled.boolValue());
    // The toggle follows within this call; no event loop runs before the check below.
    defaults->set(QStringLiteral("corvallet.live.enabled"), true);  // someone else writes
    EXPECT_TRUE(toggle.isChecked());

    QLineEdit edit;
    name.bind(&edit);
    QTest::keyClicks(&edit, QStringLiteral("Ann"));
    EXPECT_EQ(defaults->stringValue(QStringLiteral("notes.authorName")), std::optional<QString>(QStringLiteral("Ann")));

    SegmentedControl picker;
    picker.addSegment(QStringLiteral("Recordings"), QStringLiteral("Recordings"));
    picker.addSegment(QStringLiteral("Sessions"), QStringLiteral("Sessions"));
    // The picker is never shown, so it gets its size by hand; the click further down is aimed at
    // the centre of segment 1, which needs a real rectangle.
    picker.resize(200, 24);
    mode.bind(&picker);
    EXPECT_EQ(picker.currentIndex(), 0);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center().toPoint());
    EXPECT_EQ(mode.stringValue(), QStringLiteral("Sessions"));

    QSpinBox spin;
    spin.setRange(0, 8);
    count.bind(&spin);
    EXPECT_EQ(spin.value(), 2);
    spin.setValue(5);
    EXPECT_EQ(count.integerValue(), 5);
    int changes = 0;
    // Connected after the edit to 5, so that only the reset is counted. The reset takes the
    // setting from 5 back to its default 2, and the spin box follows.
    QObject::connect(&count, &SettingBinding::valueChanged, [&] { ++changes; });
    count.reset();
    EXPECT_EQ(spin.value(), 2);
    EXPECT_EQ(changes, 1);
}

TEST_F(SettingBindingTest, AViewFollowingSeveralSettingsRebuildsOncePerWrite)
{
    SettingBinding labels(*defaults, QStringLiteral("corvallet.stage.labels"), true);
    SettingBinding trails(*defaults, QStringLiteral("corvallet.stage.trails"), false);
    QObject view;
    int rebuilds = 0;
    SettingBinding::followAny({&labels, &trails}, &view, [&] { ++rebuilds; });
    int labelChanges = 0;
    QObject::connect(&labels, &SettingBinding::valueChanged, [&] { ++labelChanges; });

    // One write changes both followed settings and a third, unrelated one. The view rebuilds once
    // rather than twice, and labels still reports its own change once.
    defaults->setValues({{QStringLiteral("corvallet.stage.labels"), false},
                         {QStringLiteral("corvallet.stage.trails"), true},
                         {QStringLiteral("corvallet.other"), 1}});
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(labelChanges, 1);
    defaults->set(QStringLiteral("corvallet.other"), 2);
    EXPECT_EQ(rebuilds, 1);
    // The batch above left trails at true, so false is a real change and brings the second
    // rebuild.
    trails.setValue(false);
    EXPECT_EQ(rebuilds, 2);
}

// Time moves only when the test advances it, so the tick times can be compared exactly. The first
// tick comes one interval after the start, not at the start: one second at 250 ms gives ticks at
// 250, 500, 750 and 1000 ms.
TEST(Ticker, TicksAtAFixedRateOnTheInjectedSchedulerAndSkipsAfterAStall)
{
    ManualScheduler scheduler;
    std::vector<std::chrono::nanoseconds> times;
    Ticker ticker(250ms, [&](std::chrono::nanoseconds now) { times.push_back(now); }, &scheduler);
    const auto start = scheduler.clock().now();
    ticker.start();
    scheduler.advance(1s);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[0], start + 250ms);
    EXPECT_EQ(times[3], start + 1000ms);

    // The thread was stuck for 2.1 s: one tick, then back on the 250 ms grid.
    scheduler.manualClock().advance(2100ms);
    // The clock now stands at 3100 ms after the start, and the eight grid points from 1250 to 3000
    // ms have passed. A single tick covers them all, and the next deadline is the grid point 3250
    // ms, not 3100 + 250 = 3350 ms.
    scheduler.runDue();
    EXPECT_EQ(times.size(), 5u);
    ASSERT_TRUE(scheduler.nextDeadline().has_value());
    EXPECT_EQ(*scheduler.nextDeadline(), start + 3250ms);

    ticker.stop();
    scheduler.advance(2s);
    EXPECT_EQ(times.size(), 5u);
    // Stopping also takes the waiting tick out of the scheduler, so nothing is left to fire later.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(Ticker, RunsOnlyWhileItsWidgetIsShown)
{
    ManualScheduler scheduler;
    QWidget widget;
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    // The callback is empty, so the ticks are followed through tickCount() alone.
    Ticker ticker(100ms, {}, &scheduler);
    ticker.attach(&widget);
    // Starting while the widget is hidden is remembered: nothing runs yet, and show() sets the
    // ticker going without a second start().
    ticker.start();
    EXPECT_FALSE(ticker.isRunning());
    widget.show();
    EXPECT_TRUE(ticker.isRunning());
    scheduler.advance(300ms);
    EXPECT_EQ(ticker.tickCount(), 3);
    widget.hide();
    scheduler.advance(300ms);
    EXPECT_EQ(ticker.tickCount(), 3);
    widget.show();
    // The 300 ms spent hidden are not made up for; one interval after the widget returns, the
    // count goes from 3 to 4.
    scheduler.advance(100ms);
    EXPECT_EQ(ticker.tickCount(), 4);
}

}  // namespace BindingTest_cpp

#include "BindingTest.moc"
