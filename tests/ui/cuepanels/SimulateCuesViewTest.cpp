// The simulate cues window's form over the real intakes: its defaults, the
// Return key, stepping, auto-fire on a manual scheduler, the fired log, the
// drop-frame box and the close that leaves the LTC intake at no signal.

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/LXCue.h"
#include "osc/OSCManager.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/cuepanels/SimulateCuesView.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace SimulateCuesViewTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so the view, declared last, goes before the state, the
// intakes and the scheduler it was built over. Keep it last when adding members.
struct SimulateCuesFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualScheduler scheduler;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    AppState state{defaults, scheduler};
    OSCManager osc;
    CueManager cues{scheduler};
    NetworkTimecodeManager timecode;
    QList<LXCue> handed;
    std::unique_ptr<SimulateCuesView> view;

    void SetUp() override
    {
        // Plays the part of the application's cue handler: each cue the OSC intake emits lands in
        // handed, in firing order. It is connected before the view exists, so no cue can be
        // missed.
        QObject::connect(&osc, &OSCManager::cueReceived, [this](const LXCue& cue) { handed.append(cue); });
        view = std::make_unique<SimulateCuesView>(state, osc, cues, timecode, scheduler);
    }
    // Finds a widget by its object name, so renaming a widget in the view breaks these tests. A
    // missing one is reported by name with EXPECT, because ASSERT cannot be used in a function
    // that returns a value; the null pointer still goes back to the caller.
    template <typename T>
    T* child(const char* name)
    {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(SimulateCuesFixture, AFreshWindowShowsTheDefaults)
{
    EXPECT_EQ(child<SegmentedControl>("console")->currentTag().toInt(),
              static_cast<int>(CueSimulator::LXConsole::ma3));
    // EosSwapsTheSequenceFieldsAndKeepsTheSequenceText selects this console by index 2, so the
    // segment order matters there too.
    EXPECT_EQ(child<SegmentedControl>("console")->segments().at(2).title, QStringLiteral("ETC Eos"));
    EXPECT_EQ(child<QLineEdit>("cueNumber")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<SegmentedControl>("server")->segments().at(0).title, QStringLiteral("QLab"));
    EXPECT_EQ(child<QLineEdit>("mediaNumber")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLineEdit>("mediaLabel")->text(), QStringLiteral("Opening video"));
    EXPECT_EQ(child<QLineEdit>("tcStart")->text(), QStringLiteral("01:00:00:00"));
    EXPECT_EQ(child<QComboBox>("tcRate")->currentText(), QStringLiteral("25"));
    EXPECT_EQ(child<QComboBox>("tcStatus")->currentText(), QStringLiteral("Locked"));
    EXPECT_FALSE(child<QCheckBox>("tcDropFrame")->isChecked());
    EXPECT_FALSE(child<ToggleSwitch>("autoFire")->isChecked());
    EXPECT_EQ(child<QSpinBox>("autoInterval")->text(), QStringLiteral("5s"));
    EXPECT_EQ(child<QLabel>("logText")->text(), QStringLiteral("Nothing fired yet."));
    // The window is not shown here, so isVisible() would be false for every child. isHidden()
    // reads the widget's own flag and works without showing anything.
    EXPECT_TRUE(child<QPushButton>("clearLog")->isHidden());
    EXPECT_FALSE(child<QLabel>("notRecordingWarning")->isHidden());
    // The warning follows the state at once, with no event loop turn between the change and the
    // check.
    state.setRecording(true);
    EXPECT_TRUE(child<QLabel>("notRecordingWarning")->isHidden());
}

TEST_F(SimulateCuesFixture, ReturnFiresTheCueAndAdvanceStepsTheNumber)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key synchronously and straight to the field, so neither focus nor a
    // shown window is needed and the cue can be checked on the next line.
    QCoreApplication::sendEvent(child<QLineEdit>("cueLabel"), &press);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].cueNumber, 1);
    // No timecode in the application's clock: the stamp is the placeholder.
    EXPECT_EQ(view->log().first(), QStringLiteral("--:--:--:--  GrandMA3 cue 1"));

    child<QLineEdit>("cueNumber")->setText(QStringLiteral("12.5"));
    // The number fires as it stands and is stepped afterwards: 12.5 is handed over and 13.5 is
    // left in the field, the fraction kept.
    child<QPushButton>("fireCueAdvance")->click();
    EXPECT_EQ(handed.last().cueNumber, 12.5);
    EXPECT_EQ(child<QLineEdit>("cueNumber")->text(), QStringLiteral("13.5"));
    // Text that is no number still fires, as cue 0, and the step then counts from 0, which leaves
    // 1 in the field.
    child<QLineEdit>("cueNumber")->setText(QStringLiteral("abc"));
    child<QPushButton>("fireCueAdvance")->click();
    EXPECT_EQ(handed.last().cueNumber, 0);
    EXPECT_EQ(child<QLineEdit>("cueNumber")->text(), QStringLiteral("1"));

    // Once the state's clock has a reading, log lines carry it in place of the dashes. The media
    // number steps separately from the lighting cue number.
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:12:05"));
    child<QPushButton>("fireMediaAdvance")->click();
    EXPECT_EQ(view->log().first(), QStringLiteral("01:00:12:05  QLab cue 1 \"Opening video\""));
    EXPECT_EQ(child<QLineEdit>("mediaNumber")->text(), QStringLiteral("2"));
}

TEST_F(SimulateCuesFixture, EosSwapsTheSequenceFieldsAndKeepsTheSequenceText)
{
    // Typed while the console is still GrandMA3, so the checks below show that the switch keeps
    // the text and that the same 7 is then sent as the Eos cue list.
    child<QLineEdit>("sequenceText")->setText(QStringLiteral("7"));
    child<SegmentedControl>("console")->setCurrentIndex(2);
    EXPECT_EQ(child<QLabel>("sequenceWord")->text(), QStringLiteral("Cue list"));
    EXPECT_EQ(child<QLabel>("secondWord")->text(), QStringLiteral("Fade"));
    EXPECT_TRUE(child<QLineEdit>("sequenceName")->isHidden());
    EXPECT_FALSE(child<QLineEdit>("fadeSeconds")->isHidden());
    EXPECT_EQ(child<QLineEdit>("sequenceText")->text(), QStringLiteral("7"));
    child<QLineEdit>("fadeSeconds")->setText(QStringLiteral("3"));
    view->fireCue();
    EXPECT_EQ(handed.last().eosCueList, std::optional<qint64>(7));
    EXPECT_EQ(handed.last().cueDuration, std::optional<double>(3));
}

TEST_F(SimulateCuesFixture, AutoFireFiresAtOnceThenEveryIntervalAndLogsAMissingHandler)
{
    // Null receiver and method drop every connection to this signal, the fixture's own included,
    // so a fired cue reaches nobody and the view has to log that.
    QObject::disconnect(&osc, &OSCManager::cueReceived, nullptr, nullptr);
    child<QSpinBox>("autoInterval")->setValue(1);
    child<ToggleSwitch>("autoFire")->setChecked(true);
    EXPECT_TRUE(view->autoFiring());
    EXPECT_EQ(child<ToggleSwitch>("autoFire")->text(), QStringLiteral("Auto-firing"));
    // The first cue fires inside setChecked, before the scheduler has moved: one line is logged
    // and the number has gone from 1 to 2.
    EXPECT_EQ(view->log().size(), 1);
    EXPECT_EQ(child<QLineEdit>("cueNumber")->text(), QStringLiteral("2"));
    // Three intervals of 1 s pass in manual time: 1 + 3 = 4 lines, and the number goes from 2 to
    // 5. A missing handler stops neither the stepping nor the repeat.
    scheduler.advance(3s);
    EXPECT_EQ(view->log().size(), 4);
    EXPECT_EQ(view->log().first(), QStringLiteral("--:--:--:--  no cue handler wired, is the app finished launching?"));
    EXPECT_EQ(child<QLineEdit>("cueNumber")->text(), QStringLiteral("5"));
    // Stopping from code has to turn the switch off as well. Five further seconds add no line, so
    // the repeat has really ended.
    view->stopAutoFire();
    EXPECT_FALSE(child<ToggleSwitch>("autoFire")->isChecked());
    scheduler.advance(5s);
    EXPECT_EQ(view->log().size(), 4);
}

TEST_F(SimulateCuesFixture, TheLogKeepsFortyLinesAndClearEmptiesIt)
{
    for (int i = 1; i <= 41; ++i)
        view->appendLog(QString::number(i));
    ASSERT_EQ(view->log().size(), 40);
    EXPECT_EQ(view->log().first(), QStringLiteral("--:--:--:--  41"));
    EXPECT_EQ(view->log().last(), QStringLiteral("--:--:--:--  2"));
    EXPECT_FALSE(child<QPushButton>("clearLog")->isHidden());
    child<QPushButton>("clearLog")->click();
    EXPECT_TRUE(view->log().isEmpty());
    EXPECT_TRUE(child<QPushButton>("clearLog")->isHidden());
    // A label that reads as markup is shown as typed.
    view->appendLog(QStringLiteral("<b>x</b>"));
    // Plain text format is what keeps the label from rendering the tags as bold.
    EXPECT_EQ(child<QLabel>("logText")->textFormat(), Qt::PlainText);
}

TEST_F(SimulateCuesFixture, TheDropFrameBoxFollowsTheRateAndKeepsItsTick)
{
    auto* rate = child<QComboBox>("tcRate");
    auto* drop = child<QCheckBox>("tcDropFrame");
    EXPECT_FALSE(drop->isEnabled());
    EXPECT_EQ(drop->toolTip(), QStringLiteral("Drop-frame applies to 29.97 and 59.94 only."));
    // The rate is looked up by its text, so the test does not depend on the order of the list. The
    // text must match exactly, since findText gives -1 for no match and that would clear the
    // selection.
    rate->setCurrentIndex(rate->findText(QStringLiteral("29.970")));
    EXPECT_TRUE(drop->isEnabled());
    EXPECT_EQ(drop->toolTip(), QStringLiteral("29.97 and 59.94 only."));
    drop->setChecked(true);
    // A rate without drop-frame disables the box but leaves its tick, so going back to 29.970
    // restores the earlier choice.
    rate->setCurrentIndex(rate->findText(QStringLiteral("25")));
    EXPECT_FALSE(drop->isEnabled());
    EXPECT_TRUE(drop->isChecked());
    rate->setCurrentIndex(rate->findText(QStringLiteral("29.970")));
    EXPECT_TRUE(drop->isEnabled());
    EXPECT_TRUE(drop->isChecked());
}

TEST_F(SimulateCuesFixture, MediaStopIsOfferedExactlyWhileACueIsActive)
{
    EXPECT_FALSE(child<QPushButton>("stopMedia")->isEnabled());
    EXPECT_TRUE(child<QWidget>("playingRow")->isHidden());
    // Firing opens the media cue, which enables Stop and shows the playing row together; stopping
    // reverses both and logs the end as the newest line.
    child<QPushButton>("fireMedia")->click();
    EXPECT_TRUE(child<QPushButton>("stopMedia")->isEnabled());
    EXPECT_FALSE(child<QWidget>("playingRow")->isHidden());
    child<QPushButton>("stopMedia")->click();
    EXPECT_FALSE(child<QPushButton>("stopMedia")->isEnabled());
    EXPECT_TRUE(child<QWidget>("playingRow")->isHidden());
    EXPECT_EQ(view->log().first(), QStringLiteral("--:--:--:--  media cue 1 Opening video ended"));
}

TEST_F(SimulateCuesFixture, ClosingStopsAutoFireAndTheGeneratorAndLeavesNoSignal)
{
    // The generator starts within the click: the start field locks while it runs, and the intake
    // already reports the form's default status, Locked.
    child<QPushButton>("tcToggle")->click();
    EXPECT_EQ(child<QPushButton>("tcToggle")->text(), QStringLiteral("Stop Timecode"));
    EXPECT_FALSE(child<QLineEdit>("tcStart")->isEnabled());
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::locked);
    // Auto-fire, the generator and an open media cue are all under way at the close, so one close
    // shows which of them it ends.
    view->startAutoFire();
    child<QPushButton>("fireMedia")->click();
    view->close();
    EXPECT_FALSE(view->autoFiring());
    EXPECT_FALSE(view->sim().tcRunning());
    EXPECT_EQ(timecode.ltcTimecode(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::noSignal);
    // The scheduler belongs to the fixture and outlives the view, so a callback left pending could
    // still run after the view is gone.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // The media cue stays open.
    EXPECT_TRUE(state.mediaCue().has_value());
}

}  // namespace

}  // namespace SimulateCuesViewTest_cpp
