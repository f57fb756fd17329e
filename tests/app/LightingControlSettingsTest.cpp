// Corvallet > Settings… in the running application: the lighting-console
// pages, the Control category's tabs and the diagnostics trail edit and
// show the managers the application built.

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"
#include "links/MIDIInputManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "support/TestSupport.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/ConsoleFireSettingsView.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/preferences/ControlCategoryTab.h"
#include "ui/preferences/DMXControlTab.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/DMXRecordTallyCard.h"
#include "ui/preferences/DMXRecordTriggerCard.h"
#include "ui/preferences/MIDIPreferencesTab.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/OSCInLightingTab.h"
#include "ui/preferences/OutputAuditModel.h"
#include "ui/preferences/OutputAuditView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/TimecodeControlTab.h"
#include "WiredApp.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace LightingControlSettingsTest_cpp {

using namespace corvallet;
using test::waitUntil;

namespace {

// Drives the settings window of a wired application and checks that it works on that application's
// own managers, in both directions. Each test builds a SettingsApp, opens the window through its
// menu action, then clicks or types in a page and reads the result from the manager, or changes
// the manager's state and reads the page. Events are processed after a tab is chosen or a state is
// set, before the widgets are looked up or read.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The application is built with its main window, because openSettings() finds the menu action
// among that window's children.
struct SettingsApp : test::WiredApp {
    SettingsApp() : WiredApp({}, Windows::mainWindow) {}

    // Opens the settings as a person does, by the menu's action, and takes the window from the
    // registry, so the tests edit the one the application made. Gives null when the registry holds
    // no PreferencesWindow under that name; callers assert on it before use.
    PreferencesWindow* openSettings()
    {
        window->findChild<QAction*>(s("openPreferences"))->trigger();
        test::processEvents();
        auto* preferences = qobject_cast<PreferencesWindow*>(registry.window(s("preferences")));
        if (preferences)
            preferences->resize(760, 900);
        return preferences;
    }
};

}  // namespace

// "Control": OSC first, then Companion, DMX, Record on Timecode; each tab's
// view made anew when chosen, editing the application's managers.
TEST(LightingControlSettings, TheControlCategoryEditsTheApplicationsTriggers)
{
    SettingsApp app;
    PreferencesWindow* preferences = app.openSettings();
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(s("Control"));
    test::processEvents();
    ControlCategoryTab* control = preferences->controlTab();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->tabs()->tabTitles(), (QStringList{s("OSC"), s("Companion"), s("DMX"), s("Record on Timecode")}));
    EXPECT_EQ(control->currentTab(), s("OSC"));
    auto* osc = qobject_cast<OSCControlPreferencesTab*>(control->currentContent());
    ASSERT_NE(osc, nullptr);
    osc->portField()->setText(s("9123"));  // typed, not applied

    control->selectTab(s("DMX"));
    test::processEvents();
    auto* dmx = qobject_cast<DMXControlTab*>(control->currentContent());
    ASSERT_NE(dmx, nullptr);
    ASSERT_NE(dmx->triggerCard(), nullptr);
    ASSERT_NE(dmx->tallyCard(), nullptr);
    dmx->triggerCard()->enableSwitch()->click();
    EXPECT_TRUE(app.managers->dmxRecordTrigger().enabled());
    test::processEvents();
    LocaleNumberField* channel = dmx->triggerCard()->channelField();
    channel->setFocus();
    channel->setText(s("600"));
    // Text set by code is no edit to a line edit: it clears the modified flag and emits no
    // editingFinished. The test sets the flag and emits the signal itself, so the field commits as
    // it would after typing.
    channel->setModified(true);
    emit channel->editingFinished();
    // 600 is beyond the last channel of a DMX universe, so the trigger stores 512.
    EXPECT_EQ(app.managers->dmxRecordTrigger().channel(), 512);
    dmx->triggerCard()->enableSwitch()->click();
    EXPECT_FALSE(app.managers->dmxRecordTrigger().enabled());

    control->selectTab(s("Record on Timecode"));
    test::processEvents();
    auto* timecode = qobject_cast<TimecodeControlTab*>(control->currentContent());
    ASSERT_NE(timecode, nullptr);
    timecode->enableSwitch()->click();
    EXPECT_TRUE(app.managers->timecodeRecordTrigger().enabled());
    timecode->enableSwitch()->click();
    EXPECT_FALSE(app.managers->timecodeRecordTrigger().enabled());

    // Back on OSC: a new view with the stored port, not the text typed.
    control->selectTab(s("OSC"));
    test::processEvents();
    // Fetched again because choosing the tab made a new view; the pointer from the first visit
    // must not be used any more.
    osc = qobject_cast<OSCControlPreferencesTab*>(control->currentContent());
    ASSERT_NE(osc, nullptr);
    // The expected text comes from the manager, not from a literal, so the check holds for
    // whatever port the application starts with.
    EXPECT_EQ(osc->portField()->text(), QString::number(app.managers->oscManager().remoteControlPort()));
}

// The "Lighting Consoles" page: "grandMA3 / Eos" holds the cue input and the
// console output of the application's OSC manager; "grandMA2" the MIDI
// input's status; the lighting section's request opens either.
TEST(LightingControlSettings, TheLightingPagesShowTheApplicationsInputs)
{
    SettingsApp app;
    PreferencesWindow* preferences = app.openSettings();
    ASSERT_NE(preferences, nullptr);
    AppState& state = app.managers->appState();
    // The pending tab is set before the page is asked for, so it is there when the request is
    // handled. The request says "Lighting", the page it opens is called "Lighting Consoles", and
    // opening it uses the pending tab up: it holds no value afterwards.
    state.setPendingLightingTab(s("grandMA3 / Eos"));
    state.setPreferencesTab(s("Lighting"));
    test::processEvents();
    EXPECT_EQ(preferences->selectedTab(), s("Lighting Consoles"));
    auto* page = qobject_cast<LightingConsolesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->tabs()->resolvedKey(), s("grandMA3 / Eos"));
    EXPECT_FALSE(state.pendingLightingTab().has_value());
    OSCInLightingTab* lighting = page->oscTab();
    ASSERT_NE(lighting, nullptr);
    EXPECT_TRUE(lighting->isVisible());
    OSCManager& osc = app.managers->oscManager();
    EXPECT_EQ(lighting->portField()->text(), QString::number(osc.cueInputPort()));
    ConsoleFireSettingsView* fire = lighting->consoleFireSettings();
    ASSERT_NE(fire, nullptr);
    fire->enableSwitch()->click();
    EXPECT_TRUE(osc.consoleOutEnabled());
    fire->portField()->setText(s("9300"));
    fire->portField()->setFocus();
    QTest::keyClick(fire->portField(), Qt::Key_Return);
    EXPECT_EQ(osc.consoleOutPort(), 9300);
    fire->enableSwitch()->click();
    EXPECT_FALSE(osc.consoleOutEnabled());

    // The window already shows this page, and the same request is made again with another tab
    // pending. The open page has to switch its tab, which is why `page` from above is still the
    // widget checked.
    state.setPendingLightingTab(s("grandMA2"));
    state.setPreferencesTab(s("Lighting"));
    test::processEvents();
    EXPECT_EQ(preferences->selectedTab(), s("Lighting Consoles"));
    EXPECT_EQ(page->tabs()->resolvedKey(), s("grandMA2"));
    MIDIPreferencesTab* midi = page->midiTab();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->lastCueLabel()->text(), s("\u2014"));
    // The number of MIDI sources depends on the machine, so the expected text is worked out from
    // the manager: none gives "None detected", two give "2 connected".
    const int sources = int(app.managers->midiInput().sources().size());
    EXPECT_EQ(midi->sourceCountLabel()->text(),
              sources == 0 ? s("None detected") : QString::number(sources) + s(" connected"));
}

// "Diagnostics": a test GO fired back to a console (oscdump on 127.0.0.1)
// shows at the top of the trail at once; Clear empties it.
TEST(LightingControlSettings, TheDiagnosticsTrailShowsWhatWasSent)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    SettingsApp app;
    PreferencesWindow* preferences = app.openSettings();
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(s("Diagnostics"));
    test::processEvents();
    auto* audit = preferences->findChild<OutputAuditView*>();
    ASSERT_NE(audit, nullptr);
    // The audit log is shared by the whole process and may hold entries from earlier work.
    // Emptying it here makes the later count of exactly one row mean this test's GO.
    OutputAuditLog::shared().setEntries({});
    test::processEvents();
    EXPECT_EQ(audit->armingLabel()->text(), s("OUTPUTS OFF (safe)"));
    EXPECT_FALSE(audit->clearButton()->isEnabled());
    EXPECT_TRUE(audit->emptyLabel()->isVisible());

    test::OscDump dump;
    ASSERT_TRUE(dump.waitReady());
    OSCManager& osc = app.managers->oscManager();
    osc.setConsoleOutHost(s("127.0.0.1"));
    osc.setConsoleOutPort(dump.port());
    osc.setConsoleOutType(ConsoleType::eos);
    osc.setConsoleOutEnabled(true);
    osc.sendTestGo(3);
    EXPECT_TRUE(dump.waitFor(s("/fire")));
    test::processEvents();
    // The GO was sent with the outputs still unarmed, and it is both delivered and logged; arming
    // comes only further down.
    ASSERT_EQ(audit->model()->rowCount(), 1);
    EXPECT_TRUE(audit->rowText(0).contains(s("OSC console"))) << audit->rowText(0).toStdString();
    EXPECT_TRUE(audit->list()->isVisible());
    EXPECT_TRUE(audit->clearButton()->isEnabled());
    app.managers->appState().setOutputsArmed(true);
    test::processEvents();
    EXPECT_EQ(audit->armingLabel()->text(), s("OUTPUTS ARMED"));

    audit->clearButton()->click();
    test::processEvents();
    // Clear empties the shared log itself, not just the list on screen, so both the log and the
    // model are checked.
    EXPECT_TRUE(OutputAuditLog::shared().entries().isEmpty());
    EXPECT_EQ(audit->model()->rowCount(), 0);
    EXPECT_FALSE(audit->clearButton()->isEnabled());
    osc.setConsoleOutEnabled(false);
    app.managers->appState().setOutputsArmed(false);
}

}  // namespace LightingControlSettingsTest_cpp
