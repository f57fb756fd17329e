// The running application's General settings tab: its playback switch is the
// setting the screen's Play reads when nothing is loaded.
#include "WiredApp.h"

#include "account/CrashReporter.h"
#include "account/SoftwareUpdater.h"
#include "app/managers/AppManagers.h"
#include "foundation/UserDefaults.h"
#include "playback/PlaybackSettingsKeys.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/GeneralPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"
#include "foundation/DialogTracker.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <QAction>
#include <QMainWindow>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvallet {
namespace AppGeneralPreferencesTest_cpp {

namespace {

// Drives the General settings tab of a running application through its real widgets and checks
// both what they show and what lands in the stored defaults. Each test builds its own WiredApp
// with the main window, prepares the state the tab should find, and then calls this helper, which
// goes through the Settings action. The helper returns null when a step fails, so callers assert
// on the result before using it. The file panels, the alert presenter and the crash reporter are
// shared objects, so tests that swap or switch them put them back before they end.
GeneralPreferencesTab* openGeneralTab(test::WiredApp& app)
{
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    if (!settings)
        return nullptr;
    settings->trigger();
    test::processEvents();
    // qobject_cast gives null both for a null window and for one of another type, so the single
    // check below covers both.
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    if (!preferences)
        return nullptr;
    // This relies on General being the page in front when the window opens. With another page
    // current the cast gives null and the caller's assertion fails.
    return qobject_cast<GeneralPreferencesTab*>(preferences->pages()->currentWidget());
}

// The tab's project, notes, live view and playback rows on the running
// application: the file row, the role picker over the stored role, the
// attribution line, and the switches and pickers writing their keys.
TEST(AppGeneralPreferences, SectionsShowAndWriteTheirSettings)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    UserDefaults& defaults = app.managers->defaults();
    // The role and the pre-roll are stored before the tab opens, so the checks below see what it
    // reads while being built. The spaces around the role are deliberate: the field must show it
    // trimmed.
    defaults.set(QStringLiteral("notes.authorRole"), QStringLiteral("  Lighting Programmer "));
    defaults.set(QStringLiteral("corvallet.playback.prerollSeconds"), 3.0);
    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    // The project section, first, with the application's project.
    ASSERT_NE(tab->projectFileLabel(), nullptr);
    EXPECT_EQ(tab->projectFileLabel()->text(), QStringLiteral("Unsaved"));
    EXPECT_FALSE(tab->projectDirtyDot()->isVisible());
    ASSERT_NE(tab->findChild<QPushButton*>(QStringLiteral("projectSaveAs")), nullptr);
    // Save is the prominent one; the path fills its row, cut in the middle.
    EXPECT_TRUE(tab->findChild<QPushButton*>(QStringLiteral("projectSave"))->isDefault());
    EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("projectSaveAs"))->isDefault());
    // With the Ignored policy the label's own width hint does not count, so a long path cannot
    // widen the window and the label takes whatever width is left.
    EXPECT_EQ(tab->projectFileLabel()->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    tab->autosaveSwitch()->click();
    EXPECT_TRUE(defaults.boolFor(QStringLiteral("corvallet.project.autosave.enabled")));
    // isVisible is true only when the parents are shown too, so this also proves that the tab is
    // really on screen.
    EXPECT_TRUE(tab->autosaveIntervalMenu()->isVisible());
    tab->autosaveIntervalMenu()->setCurrentIndex(3);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it by hand. Entry 3 must store 600 seconds.
    emit tab->autosaveIntervalMenu()->activated(3);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("corvallet.project.autosave.intervalSeconds")), 600);

    // A stored role outside the list: "Other" with the trimmed text.
    EXPECT_EQ(tab->roleMenu()->currentText(), QStringLiteral("Other"));
    EXPECT_EQ(tab->roleOtherField()->text(), QStringLiteral("Lighting Programmer"));
    EXPECT_TRUE(tab->roleOtherField()->isVisible());
    // Each row is a stored name and role, then the picker text and attribution they must give. A
    // blank name becomes "you" only when there is a role: "" with "Director" gives "you
    // (Director)", while three spaces with no role give an empty attribution. A role of spaces
    // alone counts as None, so "Sam" stays without brackets.
    const struct {
        const char* name;
        const char* role;
        const char* picker;
        const char* attribution;
    } cases[] = {
        {"", "Director", "Director", "you (Director)"},
        {"Sam", "", "None", "Sam"},
        {"   ", "", "None", ""},
        {"Sam", "Deputy Stage Manager", "Deputy Stage Manager", "Sam (Deputy Stage Manager)"},
        {"Sam", "   ", "None", "Sam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        defaults.set(QStringLiteral("notes.authorName"), QString::fromLatin1(c.name));
        defaults.set(QStringLiteral("notes.authorRole"), QString::fromLatin1(c.role));
        // The keys were changed behind the open tab, so it is told to read the role again before
        // the picker is checked.
        tab->loadRoleSelection();
        EXPECT_EQ(tab->roleMenu()->currentText(), QString::fromLatin1(c.picker));
        // Every role in the table is either in the picker's list or blank, so the free text field
        // stays hidden throughout.
        EXPECT_FALSE(tab->roleOtherField()->isVisible());
        EXPECT_EQ(tab->attribution(), QString::fromLatin1(c.attribution));
        // The curly quotes make this check strict. For the empty attribution the line must hold an
        // empty pair of quotes, whereas a search for empty text alone would always succeed.
        EXPECT_TRUE(tab->attributionLine()->text().contains(QStringLiteral("\u201c") + QString::fromLatin1(c.attribution)
                                                            + QStringLiteral("\u201d")));
    }
    tab->applyRoleSelection(QString());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("notes.authorRole")), QString());
    // Choosing Other stores no role by itself: the word "Other" must not end up in the key. The
    // role is written once text is typed into the field.
    tab->applyRoleSelection(QStringLiteral("Other"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("notes.authorRole")), QString());
    tab->roleOtherField()->setText(QStringLiteral("Sitzprobe pianist"));
    // setText does not emit textEdited, which QLineEdit keeps for typing, so the signal is sent by
    // hand.
    emit tab->roleOtherField()->textEdited(QStringLiteral("Sitzprobe pianist"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("notes.authorRole")), QStringLiteral("Sitzprobe pianist"));

    // A pre-roll that is none of the choices shows none and stays stored.
    EXPECT_EQ(tab->prerollMenu()->currentIndex(), -1);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("corvallet.playback.prerollSeconds")), 3.0);
    tab->prerollMenu()->setCurrentIndex(2);
    emit tab->prerollMenu()->activated(2);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("corvallet.playback.prerollSeconds")), 5.0);
    // The live view's cue list docks unless switched off; the scrub speed row follows its switch.
    auto* docked = tab->findChild<ToggleSwitch*>(QStringLiteral("liveCuePanelDocked"));
    ASSERT_NE(docked, nullptr);
    // The test stores nothing for this key first, so the switch has to start on, and one click
    // must write false.
    EXPECT_TRUE(docked->isChecked());
    docked->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.liveCuePanelDocked")), false);
    tab->trackpadScrubSwitch()->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("playback.trackpadScrub.enabled")), false);
    // One click turns trackpad scrubbing off, and its speed slider must disappear with it.
    EXPECT_FALSE(tab->findChild<QSlider*>(QStringLiteral("trackpadScrubSpeed"))->isVisible());
    auto* hover = tab->findChild<ToggleSwitch*>(QStringLiteral("hoverThumbnails"));
    ASSERT_NE(hover, nullptr);
    hover->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("playback.hoverThumbnails")), false);
}

// The tab's export and import buttons on the application's settings: the
// file written, a changed setting listed and put back on confirmation, a
// file that is no export refused with nothing written.
TEST(AppGeneralPreferences, ExportAndImportCarryTheSettingsThroughAFile)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    // The test keeps its own pointers to the scripted objects after installing them, so it can
    // queue answers and read back what was asked.
    auto panels = std::make_shared<ScriptedFilePanels>();
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    FilePanels::setShared(panels);
    AlertPresenter::setShared(alerts);
    AlertPresenter::installAsDialogTrackerRunner();
    // A failed ASSERT returns from the test early, and this destructor still runs then. Being
    // declared after the application, it is destroyed first, so the shared objects are reset while
    // the application still exists.
    struct Restore {
        ~Restore()
        {
            FilePanels::setShared(nullptr);
            AlertPresenter::setShared(nullptr);
        }
    } restore;
    UserDefaults& defaults = app.managers->defaults();
    // Three values with different fates: the venue will be changed and restored, the port stays
    // equal and must not be listed as a change, and the pin must not reach the file.
    defaults.set(QStringLiteral("corvallet.test.venue"), QStringLiteral("Main house"));
    defaults.set(QStringLiteral("corvallet.test.port"), qint64(9000));
    defaults.set(QStringLiteral("corvallet.notes.pin"), QStringLiteral("4321"));

    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    const QString folder = test::makeTempDir(QStringLiteral("settings-export"));
    // The chosen name has no extension; the file is opened further down as "Show settings.json",
    // so the export has to add it.
    panels->answerSave(folder + QStringLiteral("/Show settings"));
    bool exported = false;
    tab->exportSettings([&] { exported = true; });
    // Export and import report their end through a callback, so each call is followed by a wait on
    // its flag before any result is read.
    ASSERT_TRUE(test::waitUntil([&] { return exported; }));
    ASSERT_EQ(panels->savePanels().size(), 1);
    EXPECT_EQ(panels->savePanels().last().suggestedName, QStringLiteral("Corvallet Settings.json"));
    EXPECT_EQ(alerts->count(), 0);
    QFile file(folder + QStringLiteral("/Show settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Parsing that goes wrong gives an empty object here, in which the pin would be absent anyway.
    // The venue check is what proves that real settings were read.
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("corvallet.test.venue")).toString(), QStringLiteral("Main house"));
    EXPECT_FALSE(settings.contains(QStringLiteral("corvallet.notes.pin")));

    // Changed here since: the import lists it and puts it back.
    defaults.set(QStringLiteral("corvallet.test.venue"), QStringLiteral("Studio"));
    panels->answerOpen(QStringList{file.fileName()});
    // Answers are queued before the import starts, because the question comes up while it runs.
    // Two alerts follow, the question and then the result.
    alerts->answerNext(0);  // Import
    bool imported = false;
    tab->importSettings([&] { imported = true; });
    ASSERT_TRUE(test::waitUntil([&] { return imported; }));
    ASSERT_EQ(alerts->count(), 2);
    EXPECT_EQ(alerts->shown()[0].spec.messageText, QStringLiteral("Import Settings?"));
    EXPECT_TRUE(alerts->shown()[0].spec.informativeText.startsWith(QStringLiteral("These settings will change:\n\n")));
    // The line breaks on both sides require the key to stand on a line of its own, not merely to
    // appear inside a longer one.
    EXPECT_TRUE(alerts->shown()[0].spec.informativeText.contains(QStringLiteral("\ncorvallet.test.venue\n")));
    EXPECT_FALSE(alerts->shown()[0].spec.informativeText.contains(QStringLiteral("corvallet.test.port")));
    EXPECT_EQ(alerts->shown()[1].spec.messageText, QStringLiteral("Settings Imported"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.test.venue")), QStringLiteral("Main house"));

    // The same again: nothing to change.
    alerts->clear();
    panels->answerOpen(QStringList{file.fileName()});
    imported = false;
    tab->importSettings([&] { imported = true; });
    ASSERT_TRUE(test::waitUntil([&] { return imported; }));
    // When file and defaults agree there is no question to confirm, so a single alert appears
    // where the earlier import showed two.
    ASSERT_EQ(alerts->count(), 1);
    EXPECT_EQ(alerts->last().messageText, QStringLiteral("No Changes"));
    EXPECT_EQ(alerts->last().informativeText, QStringLiteral("The imported settings already match this computer."));

    // Not an export: refused, nothing written.
    alerts->clear();
    const QString bogus = folder + QStringLiteral("/list.json");
    QFile bogusFile(bogus);
    ASSERT_TRUE(bogusFile.open(QIODevice::WriteOnly));
    // The venue entry is valid but sits beside a date whose text "soon" cannot be read as one. The
    // whole file must be refused before anything is written, so the venue stays "Main house" and
    // never becomes "Elsewhere".
    bogusFile.write(R"({"settings": {"corvallet.test.venue": "Elsewhere", "corvallet.x": {"__type": "date", "iso8601": "soon"}}})");
    // Closing flushes the buffered text to disk, so the import reads the complete file.
    bogusFile.close();
    panels->answerOpen(QStringList{bogus});
    imported = false;
    tab->importSettings([&] { imported = true; });
    ASSERT_TRUE(test::waitUntil([&] { return imported; }));
    ASSERT_EQ(alerts->count(), 1);
    EXPECT_EQ(alerts->last().messageText, QStringLiteral("Import Failed"));
    EXPECT_EQ(alerts->last().informativeText, QStringLiteral("The settings export contains an unsupported value."));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.test.venue")), QStringLiteral("Main house"));
    for (const char* key : {"corvallet.test.venue", "corvallet.test.port", "corvallet.notes.pin"})
        defaults.removeObject(QString::fromLatin1(key));

    // Reset all settings: asked first; "Cancel" leaves everything.
    ASSERT_NE(tab->resetButton(), nullptr);
    EXPECT_TRUE(tab->resetButton()->isVisibleTo(tab));
    alerts->clear();
    // Answer 1 is the second button, "Cancel", as the button list below confirms; 0 would choose
    // "Reset & Relaunch". It must be queued before the click.
    alerts->answerNext(1);
    defaults.set(QStringLiteral("corvallet.test.kept"), true);
    tab->resetButton()->click();
    // Nothing is waited for here: the alert has been asked and answered by the time click returns.
    ASSERT_EQ(alerts->count(), 1);
    EXPECT_EQ(alerts->last().messageText, QStringLiteral("Reset all settings to defaults?"));
    EXPECT_EQ(alerts->last().buttons, (QStringList{QStringLiteral("Reset & Relaunch"), QStringLiteral("Cancel")}));
    // An answered question must not stay registered as an open dialog.
    EXPECT_TRUE(DialogTracker::shared().openDialogs().isEmpty());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.test.kept")), true);
    defaults.removeObject(QStringLiteral("corvallet.test.kept"));
}

// A pipe named like an export is refused at once (never read, so it holds
// no queue), and the Settings window then closes without waiting.
TEST(AppGeneralPreferences, APipeNamedLikeAnExportIsRefusedAndTheWindowClosesAtOnce)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto panels = std::make_shared<ScriptedFilePanels>();
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    FilePanels::setShared(panels);
    AlertPresenter::setShared(alerts);
    AlertPresenter::installAsDialogTrackerRunner();
    struct Restore {
        ~Restore()
        {
            FilePanels::setShared(nullptr);
            AlertPresenter::setShared(nullptr);
        }
    } restore;
    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    const QString pipe = test::makeTempDir(QStringLiteral("settings-pipe")) + QStringLiteral("/x.json");
    // A plain open of a pipe for reading blocks until somebody opens the other end for writing.
    // Nobody does here, so an import that simply opened the path would hang and the wait below
    // would fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    panels->answerOpen(QStringList{pipe});
    bool imported = false;
    tab->importSettings([&] { imported = true; });
    ASSERT_TRUE(test::waitUntil([&] { return imported; }));
    ASSERT_EQ(alerts->count(), 1);
    EXPECT_EQ(alerts->last().messageText, QStringLiteral("Import Failed"));
    EXPECT_TRUE(alerts->last().informativeText.contains(QStringLiteral("not a regular file")))
        << alerts->last().informativeText.toStdString();
    // The windows are closed and the pending events run inside the test, while the scripted panels
    // and alerts are still installed.
    closeAppWindows(app.registry);
    test::processEvents();
}

TEST(AppGeneralPreferences, ThePlayLatestSwitchShowsAndWritesTheSettingPlayReads)
{
    const QString key = PlaybackSettingsKeys::playbackPlayLatestOnPlay;
    // The key is compared with its literal text because values already saved are found by that
    // name; renaming the constant's text would orphan them.
    EXPECT_EQ(key, QStringLiteral("corvallet.playback.playLatestOnPlay"));
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    // Stored before the tab opens, so a checked switch proves that it reads the setting.
    app.managers->defaults().set(key, true);
    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    ToggleSwitch* playLatest = tab->findChild<ToggleSwitch*>(QStringLiteral("playLatestOnPlay"));
    ASSERT_NE(playLatest, nullptr);
    EXPECT_EQ(playLatest->text(), QStringLiteral("Load the latest recording when nothing is open"));
    EXPECT_TRUE(playLatest->isChecked());

    // Two clicks cover both directions: the stored true becomes false, then true again.
    playLatest->click();
    EXPECT_FALSE(app.managers->defaults().boolFor(key));
    playLatest->click();
    EXPECT_TRUE(app.managers->defaults().boolFor(key));
    app.managers->defaults().removeObject(key);
}

// The Crash Reports switch is the reporter's consent: on installs the
// handlers at once, off removes them; the Updates switch is the channel.
TEST(AppGeneralPreferences, TheCrashReportAndUpdateChannelSwitches)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    CrashReporter& reporter = CrashReporter::shared();
    // The reporter is a shared object and may have been left on, so it is switched off first to
    // give the switch a known start.
    reporter.setEnabled(false);
    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    ToggleSwitch* crashes = tab->crashReportsSwitch();
    ASSERT_NE(crashes, nullptr);
    EXPECT_FALSE(crashes->isChecked());
    crashes->click();
    EXPECT_TRUE(reporter.isEnabled());
    EXPECT_TRUE(reporter.isInstalled());
    // This time the change comes from the reporter, not from a click, so the open tab has to
    // follow it. It also leaves the handlers removed when the test ends.
    reporter.setEnabled(false);
    EXPECT_FALSE(crashes->isChecked());
    EXPECT_FALSE(reporter.isInstalled());

    ToggleSwitch* edge = tab->bleedingEdgeSwitch();
    ASSERT_NE(edge, nullptr);
    edge->click();
    EXPECT_EQ(app.managers->defaults().stringValue(QStringLiteral("SUUpdateChannel")), QStringLiteral("alpha"));
    // The stored text is taken through the updater's own functions: "alpha" must allow both alpha
    // and beta.
    EXPECT_EQ(SoftwareUpdater::allowedChannels(SoftwareUpdater::channelFromSetting(
                  app.managers->defaults().stringValue(QStringLiteral("SUUpdateChannel")))),
              (QSet<QString>{QStringLiteral("beta"), QStringLiteral("alpha")}));
    // Switching back writes "stable" explicitly and does not leave the key empty.
    edge->click();
    EXPECT_EQ(app.managers->defaults().stringValue(QStringLiteral("SUUpdateChannel")), QStringLiteral("stable"));
}

}  // namespace

}  // namespace AppGeneralPreferencesTest_cpp
}  // namespace corvallet
