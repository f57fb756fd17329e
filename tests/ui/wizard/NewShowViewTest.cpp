// The new-show window: its counter, dots and footer as the steps go by, the
// choice cards adding set-up steps, Back to the first page starting over,
// the close button's usage event, the review rows, the shared controls and
// the fresh wizard on every opening.
#include "support/TestSupport.h"
#include "support/LogCapture.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "audio/LevelMeter.h"
#include "audio/WizardMediaProbe.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SessionTypeNames.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/media/CaptureSession.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/wizard/NewShowView.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/wizard/WizardControls.h"
#include "NewShowWizardRig.h"

#include <QStandardPaths>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace NewShowViewTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using test::WizardRig;

namespace {

// Looks a child up by object name and type. A miss is recorded with EXPECT, since ASSERT cannot be
// used in a function that returns a value, so the test goes on with a null pointer; callers either
// assert on the result or count on the name being there.
template <typename T>
T* part(QWidget& view, const QString& name)
{
    T* found = view.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << qPrintable(name);
    return found;
}

// Dereferences the label without a check, so the view must hold it on every page where this is
// called.
QString counter(QWidget& view)
{
    return part<QLabel>(view, QStringLiteral("wizardStepCounter"))->text();
}

// Uses QPushButton::click(), which works on a window that was never shown but does nothing on a
// disabled button. A missing button is reported by part() and then skipped.
void click(QWidget& view, const QString& name)
{
    if (auto* button = part<QPushButton>(view, name))
        button->click();
}

}  // namespace

// The view is never shown here, so visibility is asked with isVisibleTo(&view): would the widget
// show if the window did? isVisible() would be false for everything.
TEST(NewShowView, StepsCounterAndFooterFollowTheChoices)
{
    WizardRig rig;
    NewShowView view(rig.services());
    // Only the start of the suggested name is checked, so the rest of it may differ from one
    // wizard to the next.
    EXPECT_TRUE(view.state().name.startsWith(QStringLiteral("The ")));
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 1 of 9 \u00b7 Show details"));
    EXPECT_FALSE(part<QPushButton>(view, QStringLiteral("wizardBack"))->isVisibleTo(&view));
    auto* primary = part<QPushButton>(view, QStringLiteral("wizardPrimary"));
    EXPECT_EQ(primary->text(), QString::fromUtf8("Next \u2192"));
    EXPECT_TRUE(primary->isEnabled());

    // A blank name keeps the primary button off; one character turns it on.
    auto* name = part<QLineEdit>(view, QStringLiteral("showNameField"));
    // Selecting everything first makes the typed keys replace the suggested name instead of adding
    // to it.
    name->selectAll();
    // An ordinary space followed by a no-break space: both have to count as blank.
    QTest::keyClicks(name, QString::fromUtf8(" \u00a0"));
    EXPECT_FALSE(primary->isEnabled());
    QTest::keyClicks(name, QStringLiteral("H"));
    EXPECT_TRUE(primary->isEnabled());
    // The state keeps the name as typed, leading blanks included, and the review row further down
    // shows them too. Only the save panel's suggestion is trimmed.
    EXPECT_EQ(view.state().name, QString::fromUtf8(" \u00a0H"));

    // Four clicks lead from step index 0 to index 4, the fifth page.
    for (int i = 0; i < 4; ++i)
        primary->click();
    EXPECT_EQ(view.state().currentStep(), NewShowState::Step::consoleSel);
    // The cards are told apart by position: the first is the one selected at the start, the second
    // is grandMA3.
    QList<OptionCard*> cards = view.page()->findChildren<OptionCard*>();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_TRUE(cards.first()->isSelected());
    QTest::mouseClick(cards.at(1), Qt::LeftButton);
    EXPECT_TRUE(cards.at(1)->isSelected());
    EXPECT_FALSE(cards.first()->isSelected());
    // Choosing a console adds its set-up step at once, before the page is left: the place stays 5
    // while the total goes from 9 to 10.
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 5 of 10 \u00b7 Lighting console"));
    primary->click();
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 6 of 10 \u00b7 grandMA3 setup"));
    EXPECT_EQ(part<QLabel>(view, QStringLiteral("wizardHeading"))->text(), QStringLiteral("grandMA3"));

    // Stops on the last page without clicking there, because on that page the primary button
    // creates the show instead of moving on.
    while (!view.state().isLastStep())
        primary->click();
    EXPECT_EQ(primary->text(), QString::fromUtf8("Create Show \u2713"));
    EXPECT_FALSE(part<QPushButton>(view, QStringLiteral("wizardSkip"))->isVisibleTo(&view));
    const auto rows = view.reviewRows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.at(0), (QPair<QString, QString>{"Show", QString::fromUtf8(" \u00a0H")}));
    // The schedule was never touched, so this is the default: two acts and the one interval
    // between them.
    EXPECT_EQ(rows.at(1).second, QString::fromUtf8("2 \u00b7 1 interval"));
    // This text comes from the rig's cameraSummary service, not from a camera on the machine.
    EXPECT_EQ(rows.at(2).second, QStringLiteral("Stage Cam"));
    EXPECT_EQ(rows.at(3).second, QString::fromUtf8("\u2014"));
    EXPECT_EQ(rows.at(4).second, QStringLiteral("grandMA3"));
    EXPECT_EQ(rows.at(5).second, QStringLiteral("None"));
    EXPECT_EQ(rows.at(6).second, QStringLiteral("No timecode"));
    EXPECT_EQ(rows.at(7).second, QStringLiteral("No"));

    // Back all the way: the first page starts over with a new name.
    while (view.state().stepIdx > 0)
        click(view, QStringLiteral("wizardBack"));
    // Returning to the first page drops the choices as well as the position: the console is none
    // again, its extra step is gone, so the total falls from 10 back to 9, and the typed name
    // gives way to a suggested one.
    EXPECT_EQ(view.state().console, NewShowState::Console::none);
    EXPECT_TRUE(view.state().name.startsWith(QStringLiteral("The ")));
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 1 of 9 \u00b7 Show details"));
}

TEST(NewShowView, SchedulePageEditsTheWizardsSchedule)
{
    WizardRig rig;
    NewShowView view(rig.services());
    view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::schedule);
    auto* stepper = part<QSpinBox>(view, QStringLiteral("actCountStepper"));
    EXPECT_EQ(stepper->minimum(), 1);
    EXPECT_EQ(stepper->maximum(), 6);
    // The names carry indexes: "actCue.0.1" is the second half of the first act's cue, which the
    // state holds as actCues.at(0).second.
    QTest::keyClicks(part<QLineEdit>(view, QStringLiteral("actCue.0.1")), QStringLiteral("45"));
    QTest::keyClicks(part<QLineEdit>(view, QStringLiteral("intervalMins.0")), QStringLiteral("20"));
    // Going from the default two acts to three has to keep what was typed and add one more
    // interval field, index 1.
    stepper->setValue(3);
    EXPECT_EQ(view.state().schedule.actCues.size(), 3);
    EXPECT_EQ(view.state().schedule.actCues.at(0).second, QStringLiteral("45"));
    // Looked up again by name rather than kept from before, so the check holds whether or not the
    // page rebuilds its fields when the act count changes.
    EXPECT_EQ(part<QLineEdit>(view, QStringLiteral("intervalMins.0"))->text(), QStringLiteral("20"));
    EXPECT_NE(view.findChild<QLineEdit*>(QStringLiteral("intervalMins.1")), nullptr);

    auto* entry = part<QLineEdit>(view, QStringLiteral("newCurtainField"));
    // One digit on either side of the colon is accepted and padded, so "7:5" is stored as "07:05".
    // Return adds it here; the button is tried with the next entry.
    QTest::keyClicks(entry, QStringLiteral("7:5"));
    QTest::keyClick(entry, Qt::Key_Return);
    // Typed into the same field without clearing it. As the text ends up as exactly "25:00", the
    // accepted time before it must have emptied the field.
    QTest::keyClicks(entry, QStringLiteral("25:00"));
    click(view, QStringLiteral("addCurtainButton"));
    // Hour 25 is refused: the list still holds the one good time, and the refused text stays in
    // the field to be corrected.
    EXPECT_EQ(view.state().schedule.curtainTimes, QStringList{QStringLiteral("07:05")});
    EXPECT_EQ(entry->text(), QStringLiteral("25:00"));
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("curtainChip.07:05")), nullptr);
}

TEST(NewShowView, CloseButtonRecordsTheAbandonedStep)
{
    WizardRig rig;
    NewShowView view(rig.services());
    // Three moves reach step index 3, the audio page. Counting the first page, four were seen,
    // which is the steps_seen value expected below.
    for (int i = 0; i < 3; ++i)
        view.goNext();
    click(view, QStringLiteral("wizardClose"));
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events.first().first, QStringLiteral("wizard_abandoned"));
    // The whole map is compared, so an extra property fails the test just as a missing one does.
    EXPECT_EQ(rig.events.first().second,
              (QVariantMap{{QStringLiteral("last_step"), QStringLiteral("audio")}, {QStringLiteral("steps_seen"), 4}}));
    EXPECT_EQ(rig.dismissals, 1);
}

TEST(NewShowView, SkipSetupCreatesTheShowFromWhatItHolds)
{
    WizardRig rig;
    NewShowView view(rig.services());
    QSignalSpy finished(&view, &NewShowView::creationFinished);
    const QString file = rig.folder + QStringLiteral("/Shows/Brindlewick.qvshow");
    // The scripted answer has to be in place before the click, since Skip asks for the file.
    rig.panels->answerSave(file);
    click(view, QStringLiteral("wizardSkip"));
    // Waits for the signal and for the project's document writes to run out, so the checks below
    // see a finished project and nothing is still being written.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1 && rig.project->pendingDocumentWrites() == 0; }));
    // The first argument of the first emission tells whether the show was created.
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(rig.panels->savePanels().size(), 1);
    const FilePanels::SaveOptions& panel = rig.panels->savePanels().first();
    EXPECT_EQ(panel.suggestedName, view.state().name.trimmed());
    // It opens in the Documents folder, not the folder the program started in.
    EXPECT_EQ(panel.directory, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_FALSE(panel.directory.isEmpty());
    EXPECT_FALSE(panel.confirmsOverwrite);
    EXPECT_EQ(panel.allowedExtensions, QStringList{QStringLiteral("qvshow")});
    EXPECT_EQ(rig.project->projectURL(), QUrl::fromLocalFile(file));
    // The show is named after the chosen file without its extension, not after the name that was
    // suggested in the panel.
    EXPECT_EQ(rig.appState->showName(), QStringLiteral("Brindlewick"));
    EXPECT_EQ(rig.dismissals, 1);
    // The link choices are applied once even though the wizard was skipped, and they carry the
    // untouched default, no console.
    ASSERT_EQ(rig.linkChoices.size(), 1);
    EXPECT_EQ(rig.linkChoices.first().console, NewShowState::Console::none);
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events.first().second.value(QStringLiteral("skipped")), QVariant(true));
}

TEST(NewShowView, ConsoleEchoConfirmsWithinTenSecondsOfTheClock)
{
    WizardRig rig;
    // A fixed start time. The service below captures this variable by reference, so assigning to
    // it moves the view's clock; it is declared before the view because the view reads it.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    NewShowView::Services services = rig.services();
    services.now = [&clock] { return clock; };
    NewShowView view(services);
    for (int i = 0; i < 4; ++i)
        view.goNext();
    // Without a console there is no set-up step; this choice is what makes the next goNext land on
    // consoleSet.
    view.chooseConsole(NewShowState::Console::eos);
    view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::consoleSet);
    ASSERT_EQ(rig.linkChoices.size(), 1);  // switched on as the page came
    auto* cueOut = view.page()->findChild<CheckRow*>(QStringLiteral("cueOutCheck"));
    auto* testCue = view.page()->findChild<QLineEdit*>(QStringLiteral("testCueField"));
    ASSERT_TRUE(cueOut && testCue);
    // The field is emptied first so that the cue under test is exactly 7, the number the echo
    // carries.
    testCue->clear();
    QTest::keyClicks(testCue, QStringLiteral("7"));
    click(view, QStringLiteral("sendTestGo"));
    ASSERT_TRUE(view.state().testGoSent);

    LXCue echo;
    echo.cueNumber = 7;
    // Ten seconds on, the echo is too late; sent again, three seconds on, it counts.
    clock = clock.addSecs(10);
    // The right cue number, but exactly ten seconds after sending: the end of the window is
    // already outside it.
    rig.appState->setLightingCue(echo);
    EXPECT_FALSE(cueOut->isPassed());
    // Sending again starts a new window at the present clock time, so the echo three seconds later
    // falls inside it.
    click(view, QStringLiteral("sendTestGo"));
    clock = clock.addSecs(3);
    // Cue 7 is still the current cue from the late echo. Clearing it first makes the next call a
    // real change from no cue to cue 7.
    rig.appState->setLightingCue(std::nullopt);
    rig.appState->setLightingCue(echo);
    EXPECT_TRUE(cueOut->isPassed());
    // The echo also ends the waiting state, and with it the button for confirming by hand is
    // hidden.
    EXPECT_FALSE(view.state().testGoSent);
    EXPECT_FALSE(view.page()->findChild<QPushButton*>(QStringLiteral("confirmTestGo"))->isVisibleTo(view.page()));
}

namespace {

AudioDeviceInfo soundDevice(const QString& uid, const QString& name, int inputs, int outputs)
{
    AudioDeviceInfo device;
    device.uid = uid;
    device.name = name;
    device.inputChannels = inputs;
    device.outputChannels = outputs;
    return device;
}

// Generated inputs the probe opens through FFmpeg: a two-channel feed at
// 0.5 and 0.25 (-6 and -12 dBFS), a one-channel feed; two outputs.
QList<AudioDeviceInfo> audioPageDevices()
{
    // The channel counts decide where a device is offered: the first two have inputs only and
    // belong in the input picker, the last two have outputs only and belong in the monitor's
    // picker.
    return {soundDevice(QStringLiteral("lavfi:aevalsrc=0.5|0.25:s=48000"), QStringLiteral("Desk Feed"), 2, 0),
            soundDevice(QStringLiteral("lavfi:aevalsrc=0.1:s=48000"), QStringLiteral("Booth Mic"), 1, 0),
            soundDevice(QStringLiteral("mem:speakers"), QStringLiteral("Speakers"), 0, 2),
            soundDevice(QStringLiteral("mem:phones"), QStringLiteral("Phones"), 0, 2)};
}

// Picks by visible text. setCurrentIndex emits currentIndexChanged, and only when the index really
// changes; it does not emit activated, which Qt keeps for the user's own picks. A failed ASSERT
// leaves just this helper, and the calling test runs on.
void pick(QComboBox* picker, const QString& text)
{
    ASSERT_NE(picker, nullptr);
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << qPrintable(text);
    picker->setCurrentIndex(index);
}

}  // namespace

// The audio page starts at "Choose…" with the probe stopped; a device sets
// the programme input and clamps the channel, the channel picker offers the
// device's channels and moves the meter without a new session, Monitor
// plays the input on the chosen output (also after another device), and
// "Choose…" clears the input and stops the probe.
TEST(NewShowView, AudioPagePicksTheInputChannelAndMonitorOutput)
{
    // Created before the view so that the lines from the first device pick are caught as well.
    LogCapture log(QStringLiteral("wizard.probe"));
    // Kept under its concrete type because the test asks it for lastOutput() later; the rig holds
    // it only as an AudioSystem.
    auto memory = std::make_shared<MemoryAudioSystem>(audioPageDevices());
    WizardRig rig(memory);
    // A programme input and an out-of-range channel are stored beforehand. The page must still
    // open at "Choose…", and the 5 gives the clamp something to correct.
    rig.audio->setPgmDevice(rig.audio->inputDevices().value(1));
    rig.audio->setPgmChannelIndex(5);
    {
        // The inner scope destroys the view before the thread pool is drained at the end of the
        // test.
        NewShowView view(rig.servicesWithProbe());
        view.show();
        WizardMediaProbe* probe = view.probe();
        ASSERT_NE(probe, nullptr);
        int sessions = 0;
        QObject::connect(probe, &WizardMediaProbe::sessionChanged, [&sessions] { ++sessions; });
        for (int i = 0; i < 3; ++i)
            view.goNext();
        ASSERT_EQ(view.state().currentStep(), NewShowState::Step::audio);
        auto* devices = part<QComboBox>(view, QStringLiteral("programInputPicker"));
        auto* channels = part<QComboBox>(view, QStringLiteral("programChannelPicker"));
        auto* meter = part<LevelMeterWidget>(view, QStringLiteral("programLevelMeter"));
        auto* monitor = part<ToggleSwitch>(view, QStringLiteral("programMonitorSwitch"));
        auto* outputs = part<QComboBox>(view, QStringLiteral("programMonitorOutputPicker"));
        ASSERT_TRUE(devices && channels && meter && monitor && outputs);
        EXPECT_EQ(devices->currentText(), QString::fromUtf8("Choose\u2026"));
        // "Choose…" plus the two devices with inputs; the two outputs are left out.
        EXPECT_EQ(devices->count(), 3);
        EXPECT_FALSE(probe->session()->isRunning());
        EXPECT_EQ(channels->count(), 1);
        EXPECT_FALSE(channels->isEnabled());
        EXPECT_FALSE(outputs->isVisibleTo(&view));

        // Two channels: the stored channel 5 becomes 1 before the probe starts.
        pick(devices, QStringLiteral("Desk Feed"));
        EXPECT_EQ(rig.audio->pgmDevice()->name, QStringLiteral("Desk Feed"));
        // Two channels have the indexes 0 and 1, so 5 is clamped to 1. The picker counts from one
        // and calls it "Channel 2".
        EXPECT_EQ(rig.audio->pgmChannelIndex(), 1);
        EXPECT_EQ(probe->channel(), 1);
        EXPECT_EQ(channels->count(), 2);
        EXPECT_TRUE(channels->isEnabled());
        EXPECT_EQ(channels->currentText(), QStringLiteral("Channel 2"));
        // 0.25: -12 dBFS, level 0.8.
        ASSERT_TRUE(waitUntil([&] { return std::abs(meter->level() - 0.8f) < 0.01f; })) << meter->level();
        // Taken only after the meter has shown the feed, so the device's own session is already
        // counted and any rise from here on would come from the channel change.
        const int sessionsBefore = sessions;
        pick(channels, QStringLiteral("Channel 1"));
        EXPECT_EQ(rig.audio->pgmChannelIndex(), 0);
        EXPECT_EQ(probe->channel(), 0);
        // The first channel's 0.5 is about -6 dBFS. Both readings fit a meter that is linear over
        // 60 dB: (60 - 6) / 60 = 0.9 and (60 - 12) / 60 = 0.8.
        ASSERT_TRUE(waitUntil([&] { return std::abs(meter->level() - 0.9f) < 0.01f; })) << meter->level();
        EXPECT_EQ(sessions, sessionsBefore);

        // Monitor on the phones; another device keeps listening.
        monitor->click();
        EXPECT_TRUE(view.state().monitorAudio);
        EXPECT_TRUE(outputs->isVisibleTo(&view));
        EXPECT_EQ(outputs->itemText(0), QStringLiteral("System default"));
        pick(outputs, QStringLiteral("Phones"));
        EXPECT_EQ(view.state().monitorOutputUID, QStringLiteral("mem:phones"));
        // An open output is not enough: queued frames show that the input's sound really reaches
        // the chosen device.
        ASSERT_TRUE(waitUntil([&] {
            const auto output = memory->lastOutput();
            return output && output->config().deviceUid == QStringLiteral("mem:phones") && output->queuedFrames() > 0;
        }));
        // A weak pointer, so the test does not keep the old output alive. If it is gone by the
        // check below, lock() gives null and any open output differs from it; comparing raw
        // addresses could be fooled by reuse.
        std::weak_ptr<MemoryAudioSystem::Output> listening = memory->lastOutput();
        pick(devices, QStringLiteral("Booth Mic"));
        EXPECT_EQ(rig.audio->pgmChannelIndex(), 0);
        ASSERT_TRUE(waitUntil([&] {
            const auto output = memory->lastOutput();
            return output && output != listening.lock() && output->config().deviceUid == QStringLiteral("mem:phones")
                   && output->queuedFrames() > 0;
        }));
        monitor->click();
        EXPECT_FALSE(outputs->isVisibleTo(&view));

        // "Choose…": no programme input, no probe, and the log says so.
        pick(devices, QString::fromUtf8("Choose\u2026"));
        EXPECT_FALSE(rig.audio->pgmDevice().has_value());
        EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO probeAudio decode=false dev=nil uid=- avCapture=NIL")));
        // This line belongs to the first pick of Desk Feed, so it is looked for among lines caught
        // earlier in the test.
        EXPECT_TRUE(log.waitForLine(
            QStringLiteral("INFO probeAudio decode=false dev=Desk Feed uid=lavfi:aevalsrc=0.5|0.25:s=48000 "
                           "avCapture=lavfi:aevalsrc=0.5|0.25:s=48000")));
        // An exact comparison is right here: a stopped meter has to reach zero, not merely a low
        // level.
        ASSERT_TRUE(waitUntil([&] { return meter->level() == 0.0f; }));
    }
    // Gives background jobs left over from the view up to 30 seconds to finish, so that they do
    // not run on into the next test.
    QThreadPool::globalInstance()->waitForDone(30000);
}

// The page area's hint: shown while more than a point of the page lies below
// the visible area, gone once scrolled to the bottom; a new step starts at
// the top.
TEST(NewShowView, TheMoreBelowHintFollowsTheScroll)
{
    // top is the position of the content's upper edge in the visible area: 0 at the start and
    // negative once scrolled down.
    struct Case {
        qreal viewport, content, top;
        bool below;
    };
    // With 600 points of content in a 300-point area, top -298 puts the lower edge at 302, two
    // points below the area, so the hint shows. At -299 the edge is at 301, and one point is not
    // enough.
    for (const Case& c : {Case{300, 300, 0, false}, Case{300, 301, 0, false}, Case{300, 302, 0, true},
                          Case{300, 600, -298, true}, Case{300, 600, -299, false}})
        EXPECT_EQ(NewShowView::moreBelow(c.viewport, c.content, c.top), c.below)
            << c.viewport << " " << c.content << " " << c.top;

    WizardRig rig;
    NewShowView view(rig.services());
    view.show();
    QWidget* hint = part<QWidget>(view, QStringLiteral("wizardMoreBelowHint"));
    ASSERT_NE(hint, nullptr);
    // Lets the layout settle; until then the sizes the hint depends on are not final.
    processEvents();
    EXPECT_FALSE(view.moreBelow());
    EXPECT_FALSE(hint->isVisible());
    // The schedule with six acts is taller than the page area.
    view.goNext();
    auto* acts = view.page()->findChild<QSpinBox*>();
    ASSERT_NE(acts, nullptr);
    acts->setValue(6);
    auto* scroll = part<QScrollArea>(view, QStringLiteral("wizardScroll"));
    ASSERT_TRUE(waitUntil([&] { return view.moreBelow() && hint->isVisible(); }));
    // The hint must not take the mouse from the part of the page beneath it.
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(hint->height(), 48);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return !view.moreBelow() && !hint->isVisible(); }));
    scroll->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return hint->isVisible(); }));
    view.goNext();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(waitUntil([&] { return !hint->isVisible(); }));
}

// Each page shows the scroll bar only while it has something to scroll: a
// page that fits its area shows none, the schedule with six acts shows one.
TEST(NewShowView, EveryPageShowsAScrollBarOnlyWithSomethingToScroll)
{
    WizardRig rig;
    NewShowView view(rig.services());
    view.show();
    auto* scroll = part<QScrollArea>(view, QStringLiteral("wizardScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    QList<QWidget*> seen;
    int fitting = 0;
    // Ends when goNext brings no page that has not been seen yet, which is how the last step shows
    // itself; the limit of 20 keeps a fault from looping for ever.
    for (int step = 0; step < 20 && !seen.contains(view.page()); ++step) {
        seen.append(view.page());
        processEvents();
        SCOPED_TRACE(view.page() ? view.page()->objectName().toStdString() : std::string("no page"));
        EXPECT_EQ(bar->isVisible(), bar->maximum() > 0) << "range " << bar->maximum();
        if (bar->maximum() == 0)
            ++fitting;
        view.goNext();
    }
    // Guards the loop above: if every page had needed scrolling, the hidden bar would never have
    // been tested.
    EXPECT_GT(fitting, 0);
    // The schedule with six acts is taller than its area: the bar comes.
    view.resetWizard();
    view.goNext();
    auto* acts = view.page()->findChild<QSpinBox*>();
    ASSERT_NE(acts, nullptr);
    acts->setValue(6);
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->isVisible(); }));
}

// On a free area smaller than the wizard (a laptop's screen at 200 % leaves
// about 683 × 350), its content scrolls both ways, but Back and Next stand
// whole in view on every page without any scrolling.
TEST(NewShowView, BackAndNextStayInViewOnAFreeAreaSmallerThanTheWizard)
{
    WizardRig rig;
    NewShowView view(rig.services());
    view.show();
    view.resize(683, 350);
    processEvents();
    // A minimum size on the window would override resize(), and the buttons would then be checked
    // in a larger window than intended. These two lines make sure the small size was taken.
    ASSERT_LE(view.width(), 683);
    ASSERT_LE(view.height(), 350);
    auto* back = part<QPushButton>(view, QStringLiteral("wizardBack"));
    auto* next = part<QPushButton>(view, QStringLiteral("wizardPrimary"));
    ASSERT_TRUE(back && next);
    // visibleRegion() leaves out what the parents clip away, so it equals the button's full
    // rectangle only when no edge is cut off.
    const auto whole = [](const QWidget& button) {
        return button.isVisible() && button.visibleRegion() == QRegion(button.rect());
    };
    QList<QWidget*> seen;
    for (int step = 0; step < 20 && !seen.contains(view.page()); ++step) {
        seen.append(view.page());
        processEvents();
        SCOPED_TRACE(view.page() ? view.page()->objectName().toStdString() : std::string("no page"));
        EXPECT_TRUE(whole(*next)) << "Next is cut to " << next->visibleRegion().boundingRect().width() << " x "
                                  << next->visibleRegion().boundingRect().height();
        // The first page has no Back button, so it is checked from the second page on.
        if (step > 0)
            EXPECT_TRUE(whole(*back)) << "Back is cut";
        view.goNext();
    }
    // Makes sure the walk really went through several pages and did not stop at the start.
    EXPECT_GT(seen.size(), 3);
}

// The header carries the application's picture; with animations on, a step
// change springs the dots and fades the page in, with them off nothing
// animates.
TEST(NewShowView, HeaderIconAndDotsSpringOnlyWithMotion)
{
    WizardRig rig;
    NewShowView view(rig.services());
    view.show();
    auto* icon = part<QLabel>(view, QStringLiteral("wizardIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(34, 34));
    EXPECT_FALSE(icon->pixmap().isNull());
    view.goNext();
    // This step runs before motion is switched on, so the test relies on animations being off when
    // it begins.
    EXPECT_FALSE(view.isStepDotsSpringing());
    EXPECT_EQ(part<QScrollArea>(view, QStringLiteral("wizardScroll"))->widget()->graphicsEffect(), nullptr);
    // The setting is shared by the whole process; it is switched off again at the end so that
    // later tests run without animations.
    Motion::setEnabled(true);
    view.goNext();
    // Checked straight after the step, before the event loop has had a chance to run the animation
    // to its end.
    EXPECT_TRUE(view.isStepDotsSpringing());
    // The new page fades in, then draws without the effect.
    QWidget* content = part<QScrollArea>(view, QStringLiteral("wizardScroll"))->widget();
    EXPECT_NE(content->graphicsEffect(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !view.isStepDotsSpringing() && content->graphicsEffect() == nullptr; }));
    Motion::setEnabled(false);
}

// The cloud page: its details keep their place but are hidden (no clicks)
// while the switch is off; signed out, it asks for a sign-in; a chosen image
// shows "Change" and "Remove", a second one replaces the first, and Remove
// goes back to "Choose…"; bytes that are no image still count as chosen.
TEST(NewShowView, CloudPageHidesItsDetailsAndKeepsTheChosenImage)
{
    WizardRig rig;
    QList<QByteArray> images;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Filled only after the picture has been saved, because the list takes a copy of the bytes as
    // they are at this point.
    images = {png, QByteArrayLiteral("not an image")};
    NewShowView::Services services = rig.services();
    // Stands in for the file dialog and answers within the call, so the checks can follow each
    // click directly. The first click gets the PNG, the second the bytes that are no image.
    services.chooseLogo = [&images](QWidget*, std::function<void(std::optional<QByteArray>)> done) {
        done(images.isEmpty() ? std::nullopt : std::optional<QByteArray>(images.takeFirst()));
    };
    NewShowView view(std::move(services));
    view.show();
    for (int i = 0; i < 12 && view.state().currentStep() != NewShowState::Step::cloud; ++i)
        view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::cloud);
    auto* toggle = part<ToggleSwitch>(view, QStringLiteral("wantsCloudToggle"));
    QWidget* details = part<QWidget>(view, QStringLiteral("cloudDetails"));
    ASSERT_TRUE(toggle && details);
    EXPECT_FALSE(details->isVisible());
    // The details have their full height even while hidden, so switching them on does not move the
    // rest of the page.
    EXPECT_EQ(details->height(), 214);
    EXPECT_TRUE(details->sizePolicy().retainSizeWhenHidden());
    toggle->click();
    EXPECT_TRUE(view.state().wantsCloud);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(part<QLabel>(view, QStringLiteral("cloudSignInText"))->text(), QStringLiteral("Sign in required."));
    EXPECT_TRUE(part<QPushButton>(view, QStringLiteral("cloudSignInButton"))->isVisible());

    auto* choose = part<QPushButton>(view, QStringLiteral("chooseLogoButton"));
    auto* remove = part<QPushButton>(view, QStringLiteral("removeLogoButton"));
    auto* thumbnail = part<QLabel>(view, QStringLiteral("showImageThumbnail"));
    EXPECT_EQ(choose->text(), QString::fromUtf8("Choose\u2026"));
    EXPECT_FALSE(remove->isVisible());
    choose->click();
    // The state holds the chosen bytes themselves, not a picture decoded and encoded again.
    EXPECT_EQ(view.state().wizardLogo, png);
    EXPECT_EQ(choose->text(), QStringLiteral("Change"));
    EXPECT_TRUE(remove->isVisible());
    // The thumbnail may be scaled or have margins, so the colour is read in the middle.
    const QImage shown = thumbnail->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    choose->click();
    EXPECT_EQ(view.state().wizardLogo, QByteArrayLiteral("not an image"));
    EXPECT_EQ(choose->text(), QStringLiteral("Change"));
    remove->click();
    EXPECT_FALSE(view.state().wizardLogo.has_value());
    EXPECT_EQ(choose->text(), QString::fromUtf8("Choose\u2026"));
    EXPECT_FALSE(remove->isVisible());

    // Off again: hidden, what was typed and chosen stays.
    QTest::keyClicks(part<QLineEdit>(view, QStringLiteral("teamField")), QStringLiteral("sm@example.org"));
    toggle->click();
    EXPECT_FALSE(details->isVisible());
    EXPECT_EQ(view.state().team, QStringLiteral("sm@example.org"));
}

TEST(WizardControls, PortsClampAndRowsAndCardsSwitchTogether)
{
    PortField port(8000);
    QSignalSpy changed(&port, &PortField::portChanged);
    struct Case {
        const char* typed;
        quint16 stored;
    };
    // 70000 is above the largest port and becomes 65535, -5 is raised to 0, and 12000 passes
    // unchanged. After Return the field's text is rewritten to match the stored number.
    for (const Case& c : {Case{"70000", 65535}, Case{"-5", 0}, Case{"12000", 12000}}) {
        port.clear();
        QTest::keyClicks(&port, QString::fromUtf8(c.typed));
        QTest::keyClick(&port, Qt::Key_Return);
        EXPECT_EQ(port.port(), c.stored) << c.typed;
        EXPECT_EQ(port.text(), QString::number(c.stored)) << c.typed;
    }
    // Each stored value differs from the one before (8000, 65535, 0, 12000), so at least three
    // changes are due; more are allowed.
    EXPECT_GE(changed.count(), 3);
    port.setPort(65535);
    EXPECT_EQ(port.text(), QStringLiteral("65535"));

    CheckRow row(false, QStringLiteral("Cue from the desk"), QStringLiteral("Fire any cue."));
    EXPECT_EQ(row.symbolName(), QStringLiteral("circle.dotted"));
    row.setPassed(true);
    EXPECT_EQ(row.symbolName(), QStringLiteral("checkmark.circle.fill"));

    QWidget host;
    OptionCard* card = optionCard(QStringLiteral("QLab"), QStringLiteral("OSC"), false, &host);
    host.show();
    // Relies on the tick being the last label created in the card; a label added after it would be
    // picked up instead.
    auto* check = card->findChildren<QLabel*>().last();
    EXPECT_FALSE(check->isVisible());
    card->setSelected(true);
    EXPECT_TRUE(check->isVisible());

    QWidget* label = fieldLabel(QStringLiteral("Show name"), true, &host);
    EXPECT_NE(label->findChild<QLabel*>(QStringLiteral("requiredMark")), nullptr);
    EXPECT_EQ(fieldLabel(QStringLiteral("Host"), false, &host)->findChild<QLabel*>(QStringLiteral("requiredMark")),
              nullptr);
}

TEST(FreshEachOpen, EveryShowingBuildsANewContent)
{
    int built = 0;
    FreshEachOpen fresh([&built](QWidget* parent) {
        ++built;
        return new QLabel(QStringLiteral("wizard"), parent);
    });
    fresh.show();
    ASSERT_NE(fresh.content(), nullptr);
    // A QPointer turns null when its widget is destroyed, which is how the test sees the old
    // content go.
    QPointer<QWidget> first(fresh.content());
    const QUuid session = fresh.session();
    // Hiding takes the content away and changes the session id at once, but the old widget may be
    // destroyed a little later, hence the wait below.
    fresh.hide();
    EXPECT_EQ(fresh.content(), nullptr);
    EXPECT_NE(fresh.session(), session);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    fresh.show();
    // Two showings, two builds: hiding does not build anything ahead.
    EXPECT_EQ(built, 2);
    EXPECT_NE(fresh.content(), nullptr);
}

}  // namespace NewShowViewTest_cpp
