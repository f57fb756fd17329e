// The menu bar as the running application installs it: the items' titles,
// shortcuts and switches, the project commands through the file panels, the
// record item's Show-session confirmation and the playback guard.
#include "TakeCueDocument.h"
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "app/menus/AppPlaybackCommands.h"
#include "app/menus/AppFeedbackForms.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "library/RecordingLibraryManager.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/LogCapture.h"
#include "support/TestTakes.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackToastLayer.h"
#include "ui/playback/PlaybackView.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/wizard/NewShowView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

namespace AppMenuBarTest_cpp {

using namespace corvallet;

namespace {

// Receives the web addresses the application asks the desktop to open.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    // Qt keeps URL handlers per scheme for the whole process and calls the slot by its name, so
    // the class needs Q_OBJECT and "open" has to stay a slot of that name. While an instance
    // lives, https addresses land in the urls list and no browser is started.
    OpenedURLs()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // Ends the redirection with this object. The test of a Help page that no browser opens depends
    // on no https handler being left behind.
    ~OpenedURLs() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The running application with scripted file panels and alerts in place of the real ones, so no
// dialog waits for a person. Tests queue their answers on panels and alerts before choosing a
// command, and afterwards read there what was asked. Note that alerts here is the scripted
// presenter, while app->alerts holds the cards shown inside the application's window.
struct MenuApp {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::unique_ptr<test::WiredApp> app;

    explicit MenuApp(test::WiredApp::Windows windows = test::WiredApp::Windows::mainWindow)
    {
        // Both are installed before the application is built, so anything asked during its
        // construction already meets the scripted versions.
        FilePanels::setShared(panels);
        AlertPresenter::setShared(alerts);
        app = std::make_unique<test::WiredApp>(nullptr, windows);
    }
    ~MenuApp()
    {
        // The application goes first, while the scripted panels and alerts are still the shared
        // ones. The other way round, a question asked during teardown would no longer reach them.
        app.reset();
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }
    AppCommands& commands() { return *app->delegate->commands(); }
    AppMenuBar& bar() { return *commands().menuBar(); }
    AppState& state() { return app->managers->appState(); }
    ProjectManager& project() { return app->managers->projectManager(); }
    // Finds an entry by the text it shows at that moment, so the record item is found as "Start
    // Recording" or as "Stop Recording" depending on the state. A missing entry counts as a
    // failure here and null is returned. Tests that expect an entry to be absent therefore ask
    // bar().action() directly.
    QAction* item(const QString& menu, const QString& text)
    {
        QAction* found = bar().action(menu, text);
        EXPECT_NE(found, nullptr) << qPrintable(menu + QStringLiteral(" > ") + text);
        return found;
    }
    void choose(const QString& menu, const QString& text)
    {
        if (QAction* found = item(menu, text))
            found->trigger();
        // Lets work that the command has queued run before the caller checks. Results that take
        // longer, such as file writes or loading a take, still need waitUntil.
        test::processEvents();
    }
};

// Hidden menus and bar entries without a menu are left out, so a title in the result stands for a
// menu that can be seen on the bar.
QStringList menuTitles(const QMenuBar* bar)
{
    QStringList titles;
    for (const QAction* top : bar->actions())
        if (top->menu() && top->isVisible())
            titles.append(top->text());
    return titles;
}

// A plain separator becomes "-", while a separator with a text, which is a section heading, keeps
// that text. This lets a test find "Recent Projects" by its position in the list. Hidden entries
// are not filtered out.
QStringList itemTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
    return texts;
}

}  // namespace

// The lists are compared whole, so an entry added, renamed or moved in the Corvallet or Help menu
// has to be changed here too.
TEST(AppMenuBar, RunningApplicationShowsTheMenusInOrder)
{
    MenuApp menus;
    EXPECT_EQ(menuTitles(menus.app->window->menuBar()),
              (QStringList{"Corvallet", "File", "Edit", "View", "Session", "Playback", "Window", "Help"}));
    EXPECT_EQ(itemTexts(menus.bar().menu(QStringLiteral("Corvallet"))),
              (QStringList{"About Corvallet", "Check for Updates\u2026", "Send Feedback\u2026", "-", "Settings\u2026", "-",
                           "Quit Corvallet"}));
    EXPECT_EQ(itemTexts(menus.bar().menu(QStringLiteral("Help"))),
              (QStringList{"Corvallet Help", "-", "Audio Setup", "Connecting GrandMA3\u2026", "Connecting GrandMA2\u2026",
                           "Connecting ETC Eos\u2026", "Connecting QLab\u2026", "Stage Display\u2026", "Timecode\u2026",
                           "OSC Remote Control Reference\u2026", "-", "Contact Support\u2026", "-",
                           "Launch New Show\u2026"}));
}

// The bar is read straight after the setting changes, with no events processed in between, so the
// menus have to follow the switch within the call that sets it.
TEST(AppMenuBar, InternalMenusFollowTheSwitch)
{
    MenuApp menus;
    EXPECT_FALSE(menuTitles(menus.app->window->menuBar()).contains(QStringLiteral("Dev")));
    menus.app->defaults.set(QStringLiteral("corvallet.internalMenus"), true);
    EXPECT_TRUE(menuTitles(menus.app->window->menuBar()).contains(QStringLiteral("Dev")));
    EXPECT_TRUE(menuTitles(menus.app->window->menuBar()).contains(QStringLiteral("Rack")));
    menus.app->defaults.set(QStringLiteral("corvallet.internalMenus"), false);
    EXPECT_FALSE(menuTitles(menus.app->window->menuBar()).contains(QStringLiteral("Dev")));
    EXPECT_FALSE(menuTitles(menus.app->window->menuBar()).contains(QStringLiteral("Rack")));
}

TEST(AppMenuBar, NoTwoItemsShareAShortcut)
{
    MenuApp menus;
    // The internal menus are shown as well, so shortcuts inside them take part in the comparison.
    menus.app->defaults.set(QStringLiteral("corvallet.internalMenus"), true);
    QSet<QString> seen;
    QSet<const QAction*> visited;  // an action shown in two menus is one shortcut
    int count = 0;
    // Looks at the entries directly in each menu of the bar and does not go down into submenus.
    for (const QAction* top : menus.app->window->menuBar()->actions()) {
        if (!top->menu())
            continue;
        for (const QAction* action : top->menu()->actions()) {
            // Entries without a shortcut are passed over; they would otherwise all share the empty
            // key and be reported as duplicates.
            if (action->shortcut().isEmpty() || visited.contains(action))
                continue;
            visited.insert(action);
            // The portable form writes a key the same way on each platform, which lets the checks
            // below use fixed texts such as "Ctrl+Q".
            const QString key = action->shortcut().toString(QKeySequence::PortableText);
            // On a clash the message names the key and the second entry that uses it; the first
            // one has to be looked up by that key.
            EXPECT_FALSE(seen.contains(key)) << qPrintable(key + QStringLiteral(" ") + action->text());
            seen.insert(key);
            ++count;
        }
    }
    // Settings, the fifteen of the menu bar, the eleven of its item views
    // (Simulate Cues…, Stage Visualizer and Show Calling Trainer among them)
    // and Quit.
    EXPECT_EQ(count, 28);
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+Alt+3")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+Alt+4")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+Alt+Shift+S")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+R")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+Alt+Shift+F")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Ctrl+Alt+,")));
}

// Edit acts on the text field that has the keyboard (here the settings
// window's search): Undo and Redo take back and redo its typing, Select All,
// Copy, Cut and Paste act on its text; with no text field the clipboard
// items are greyed, and outside playback so is Undo.
TEST(AppMenuBar, EditActsOnTheFocusedTextField)
{
    // Keyboard focus exists only in a window that is shown and active, so this test asks for a
    // shown main window.
    MenuApp menus(test::WiredApp::Windows::shownMainWindow);
    QMenu* edit = menus.bar().menu(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    // The entries are looked up by object name because their texts also carry a tab and the name
    // of the key, as the comparison further down shows.
    const auto item = [edit](const char* name) { return edit->findChild<QAction*>(QString::fromLatin1(name)); };
    QAction* undo = item("editUndo");
    QAction* redo = item("editRedo");
    QAction* cut = item("editCut");
    QAction* copy = item("editCopy");
    QAction* paste = item("editPaste");
    QAction* selectAll = item("editSelectAll");
    ASSERT_TRUE(undo && redo && cut && copy && paste && selectAll);
    EXPECT_EQ(edit->actions().size(), 7);  // with the separator

    menus.app->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(menus.app->window.get()));
    // Focus goes to the window itself, so no text field has the keyboard when the menu is about to
    // show.
    menus.app->window->setFocus();
    test::processEvents();
    // The signal stands in for opening the menu, which is when the entries are expected to bring
    // their enabled state up to date.
    emit edit->aboutToShow();
    for (const QAction* greyed : {undo, redo, cut, copy, selectAll})
        EXPECT_FALSE(greyed->isEnabled()) << greyed->objectName().toStdString();
    // Each item names its key after its words, Undo and Redo as the rest.
    const struct {
        QAction* item;
        QKeySequence::StandardKey key;
    } keys[] = {{undo, QKeySequence::Undo}, {redo, QKeySequence::Redo}, {cut, QKeySequence::Cut},
                {copy, QKeySequence::Copy}, {paste, QKeySequence::Paste}, {selectAll, QKeySequence::SelectAll}};
    // Takes what follows the first tab of the text: "Undo", a tab and "Ctrl+Z" would give
    // "Ctrl+Z". The native form is used because that is how the platform itself writes the key in
    // a menu.
    for (const auto& k : keys)
        EXPECT_EQ(k.item->text().section(u'\t', 1).toStdString(),
                  QKeySequence(k.key).toString(QKeySequence::NativeText).toStdString())
            << k.item->objectName().toStdString();

    QWidget* settings = menus.app->registry.open(QStringLiteral("preferences"));
    ASSERT_NE(settings, nullptr);
    // The settings window has to be active before the search field can become the application's
    // focus widget, which is what the Edit commands act on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    auto* search = settings->findChild<QLineEdit*>(QStringLiteral("preferencesSearch"));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("port"));
    ASSERT_EQ(QApplication::focusWidget(), search);
    // Announces the menu before each command, because what is enabled depends on what the previous
    // step left: Redo needs something undone, and Cut needs a selection. The ASSERT leaves only
    // this lambda, so after a failure the test goes on to its next step.
    const auto choose = [edit](QAction* action) {
        emit edit->aboutToShow();
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    };
    choose(undo);
    // How much of the typing one undo step takes back is left open; it is enough that the text has
    // changed. Redo then has to restore the whole word.
    EXPECT_NE(search->text(), QStringLiteral("port"));
    choose(redo);
    EXPECT_EQ(search->text(), QStringLiteral("port"));
    choose(selectAll);
    EXPECT_EQ(search->selectedText(), QStringLiteral("port"));
    // Emptied first, so that "port" on the clipboard can only have come from this Copy.
    QApplication::clipboard()->clear();
    choose(copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("port"));
    // The selection made by Select All survives Copy, so Cut takes the whole word and leaves the
    // field empty. Paste then has to bring it back from the clipboard.
    choose(cut);
    EXPECT_TRUE(search->text().isEmpty());
    choose(paste);
    EXPECT_EQ(search->text(), QStringLiteral("port"));
    menus.app->registry.close(QStringLiteral("preferences"));
}

// One row of the Help table. The title is read as UTF-8 because some titles end in the ellipsis
// character; the address is plain Latin-1.
struct HelpPage {
    const char* title;
    const char* address;
};

// A suite of its own, since googletest does not let TEST and TEST_P share a suite name.
class AppMenuBarHelp : public ::testing::TestWithParam<HelpPage> {};

TEST_P(AppMenuBarHelp, OpensItsDocumentationPage)
{
    MenuApp menus;
    // Takes over https before the entry is chosen, so the address is recorded and not handed to
    // the desktop.
    OpenedURLs opened;
    menus.choose(QStringLiteral("Help"), QString::fromUtf8(GetParam().title));
    // Stops here unless exactly one address was opened, because the next line reads the first
    // element of the list.
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first().toString(), QString::fromLatin1(GetParam().address));
}

// A Help page the desktop cannot open (no browser starts: the test
// platform has none) is said at once with why, in the log and in an alert
// saying where the documentation is and holding the address to copy; its
// first button copies it.
TEST(AppMenuBar, AHelpPageNoBrowserOpensIsSaidWithItsAddress)
{
    // No OpenedURLs object is made here, so the request goes on to the desktop and fails there,
    // which is the case under test.
    MenuApp menus;
    // Capturing begins before the command is chosen, so the warning it writes is caught.
    test::LogCapture log(QStringLiteral("desktop"));
    // Queued beforehand because the alert is answered as it comes up. Index 0 is the first button,
    // the one that copies the address.
    menus.alerts->answerNext(0);
    menus.choose(QStringLiteral("Help"), QStringLiteral("Timecode\u2026"));
    ASSERT_EQ(menus.alerts->count(), 1);
    const AlertDialog::Spec& said = menus.alerts->last();
    EXPECT_EQ(said.messageText, QStringLiteral("The documentation could not be opened"));
    // Why, and where the documentation is.
    EXPECT_TRUE(said.informativeText.startsWith(
        QStringLiteral("The browser did not start: no browser could be started on this computer.")))
        << qPrintable(said.informativeText);
    EXPECT_TRUE(said.informativeText.contains(QStringLiteral("The documentation is on the web, at the address below")))
        << qPrintable(said.informativeText);
    // The address is given in a text field of its own as well as in the log line, so it can be
    // selected and copied by hand.
    EXPECT_TRUE(said.hasTextField);
    EXPECT_EQ(said.textFieldText, QStringLiteral("https://docs.corvallet.app/reference/timecode"));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN The browser could not be opened for "
                                               "https://docs.corvallet.app/reference/timecode: no browser could be "
                                               "started on this computer")));
    EXPECT_TRUE(test::waitUntil([] {
        return QGuiApplication::clipboard()->text() == QStringLiteral("https://docs.corvallet.app/reference/timecode");
    }));
}

// A Help entry that opens a page needs a row here and a place in the full Help list checked above.
// "Contact Support…" and "Launch New Show…" have no row, as they lead to a form and a window of
// the application.
INSTANTIATE_TEST_SUITE_P(
    Pages, AppMenuBarHelp,
    ::testing::Values(HelpPage{"Corvallet Help", "https://docs.corvallet.app/"},
                      HelpPage{"Audio Setup", "https://docs.corvallet.app/guide/setup-and-recording#audio-setup"},
                      HelpPage{"Connecting GrandMA3\u2026", "https://docs.corvallet.app/consoles/grandma3"},
                      HelpPage{"Connecting GrandMA2\u2026", "https://docs.corvallet.app/consoles/ma2"},
                      HelpPage{"Connecting ETC Eos\u2026", "https://docs.corvallet.app/consoles/etc-eos"},
                      HelpPage{"Connecting QLab\u2026", "https://docs.corvallet.app/media-servers/qlab"},
                      HelpPage{"Stage Display\u2026", "https://docs.corvallet.app/live/corvalletlive"},
                      HelpPage{"Timecode\u2026", "https://docs.corvallet.app/reference/timecode"},
                      HelpPage{"OSC Remote Control Reference\u2026",
                               "https://docs.corvallet.app/reference/osc-remote-control"}));

// Leaves a subject and a message behind in one form, then opens the next from another menu and
// expects neither the old category nor the old text.
TEST(AppMenuBar, FeedbackFormOpensAfreshWithItsCategory)
{
    MenuApp menus;
    AppFeedbackForms& forms = menus.commands().feedbackForms();
    // The bug report entry sits in the Dev menu, which is hidden until this switch is on.
    menus.app->defaults.set(QStringLiteral("corvallet.internalMenus"), true);
    menus.choose(QStringLiteral("Dev"), QStringLiteral("Submit Bug Report\u2026"));
    EXPECT_TRUE(forms.showAlphaFeedbackSheet());
    EXPECT_EQ(forms.alphaFeedbackCategory(), AppFeedbackForms::Category::bug);
    forms.setAlphaFeedbackSubject(QStringLiteral("Crash"));
    forms.setAlphaFeedbackMessage(QStringLiteral("It crashed"));
    // Closed again, so that the next check of the sheet can only be met by a new opening.
    forms.setShowAlphaFeedbackSheet(false);

    menus.choose(QStringLiteral("Corvallet"), QStringLiteral("Send Feedback\u2026"));
    EXPECT_TRUE(forms.showAlphaFeedbackSheet());
    EXPECT_EQ(forms.alphaFeedbackCategory(), AppFeedbackForms::Category::feedback);
    // A fresh form has no subject and no message at all, which is a different value from an empty
    // text.
    EXPECT_FALSE(forms.alphaFeedbackSubject().has_value());
    EXPECT_FALSE(forms.alphaFeedbackMessage().has_value());

    menus.choose(QStringLiteral("Help"), QStringLiteral("Contact Support\u2026"));
    EXPECT_TRUE(forms.showSupportRequestSheet());
}

// Follows two shows through one run: Hamlet is created and saved, saved again as Macbeth.v2, and
// then opened once more. Each stage starts from the project the previous one left, so the order
// cannot be changed.
TEST(AppMenuBar, NewSaveAndOpenGoThroughTheProjectManager)
{
    MenuApp menus;
    const QString first = menus.app->folder + QStringLiteral("/Shows/Hamlet.qvshow");
    const QString second = menus.app->folder + QStringLiteral("/Shows/Macbeth.v2.qvshow");

    // New Project opens the new-show wizard; creating there asks where the
    // show goes.
    menus.panels->answerSave(first);
    menus.choose(QStringLiteral("File"), QStringLiteral("New Project"));
    ASSERT_TRUE(menus.app->registry.isOpen(QStringLiteral("new-show")));
    auto* wizard = menus.app->registry.window(QStringLiteral("new-show"))->findChild<NewShowView*>();
    ASSERT_NE(wizard, nullptr);
    // Creating the show is what asks for the file name and uses the answer queued above; choosing
    // New Project only opened the wizard.
    wizard->createShow();
    ASSERT_TRUE(test::waitUntil([&] { return menus.project().projectURL().has_value(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !menus.app->registry.isOpen(QStringLiteral("new-show")); }));
    EXPECT_EQ(menus.project().projectURL()->toLocalFile(), first);
    // Written on the project's document queue.
    EXPECT_TRUE(test::waitUntil([&] { return menus.project().pendingDocumentWrites() == 0; }));
    EXPECT_TRUE(QFile::exists(first));
    // The show takes its name from the file, so "Hamlet.qvshow" becomes "Hamlet".
    EXPECT_EQ(menus.state().showName(), QStringLiteral("Hamlet"));

    // Save writes the changed project to its own file without a panel.
    menus.project().setReportCompanyName(QStringLiteral("Globe"));
    // Set by hand, so that the project turning clean again shows that the save has gone through.
    menus.project().setIsDirty(true);
    menus.choose(QStringLiteral("File"), QStringLiteral("Save Project"));
    EXPECT_TRUE(test::waitUntil([&] { return !menus.project().isDirty(); }));
    // The one save panel is still the one from creating the show, so Save itself asked nothing.
    EXPECT_EQ(menus.panels->savePanels().size(), 1);

    // Save As moves it to the chosen file.
    menus.panels->answerSave(second);
    menus.choose(QStringLiteral("File"), QStringLiteral("Save Project As\u2026"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(second); }));
    EXPECT_EQ(menus.project().projectURL()->toLocalFile(), second);

    // Open reads the first show back, with its saved settings.
    menus.project().setReportCompanyName(QStringLiteral("Other"));
    // "Other" has been set in memory only and was never saved. Reading "Globe" after the opening
    // therefore shows that the value came from Hamlet's file and did not simply stay in memory.
    menus.panels->answerOpen(QStringList{first});
    menus.choose(QStringLiteral("File"), QStringLiteral("Open Project\u2026"));
    ASSERT_TRUE(test::waitUntil([&] { return menus.project().projectURL()->toLocalFile() == first; }));
    ASSERT_EQ(menus.panels->openPanels().size(), 1);
    EXPECT_EQ(menus.panels->openPanels().first().allowedExtensions, (QStringList{"qvshow", "plshow"}));
    EXPECT_EQ(menus.project().reportCompanyName(), QStringLiteral("Globe"));

    // The recent section lists both, the newest first, each without its last
    // extension only.
    QMenu* file = menus.bar().menu(QStringLiteral("File"));
    // The recent entries are read after this signal, which stands in for a person opening the
    // menu.
    emit file->aboutToShow();
    const QStringList texts = itemTexts(file);
    const qsizetype section = texts.indexOf(QStringLiteral("Recent Projects"));
    // The heading is a separator with a text, which itemTexts keeps. Without it indexOf gives -1
    // and the two names could not be located.
    ASSERT_GE(section, 0);
    // Hamlet was created before Macbeth.v2 but opened after it, so it stands first. The second
    // name also shows that only ".qvshow" is dropped and ".v2" stays.
    EXPECT_EQ(texts.mid(section + 1, 2), (QStringList{"Hamlet", "Macbeth.v2"}));
}

// While the recording flag is set, both commands that would replace the project have to be refused
// before any file panel comes up.
TEST(AppMenuBar, ProjectIsNotSwitchedUnderATake)
{
    MenuApp menus;
    menus.state().setRecording(true);
    menus.choose(QStringLiteral("File"), QStringLiteral("Open Project\u2026"));
    menus.choose(QStringLiteral("File"), QStringLiteral("New Project"));
    EXPECT_TRUE(menus.panels->openPanels().isEmpty());
    EXPECT_TRUE(menus.panels->savePanels().isEmpty());
    // The refusal is a card inside the window and not a modal alert, so it is looked for in
    // app->alerts and not in the scripted presenter.
    ASSERT_TRUE(menus.app->alerts.card().has_value());
    EXPECT_EQ(menus.app->alerts.card()->title, QStringLiteral("Recording in Progress"));
    menus.state().setRecording(false);
}

TEST(AppMenuBar, RecentProjectThatHasGoneLeavesTheList)
{
    MenuApp menus;
    const QString kept = menus.app->folder + QStringLiteral("/Kept.qvshow");
    const QString gone = menus.app->folder + QStringLiteral("/Gone.qvshow");
    menus.project().createProject(QUrl::fromLocalFile(gone), {}, menus.state());
    // Created second, so this is the current project when the missing one is chosen, and it has to
    // stay current afterwards.
    menus.project().createProject(QUrl::fromLocalFile(kept), {}, menus.state());
    // Asserted, so the test ends here if the show was never written and there is nothing to
    // remove.
    ASSERT_TRUE(QFile::remove(gone));
    QMenu* file = menus.bar().menu(QStringLiteral("File"));
    emit file->aboutToShow();
    QAction* goneItem = menus.item(QStringLiteral("File"), QStringLiteral("Gone"));
    ASSERT_NE(goneItem, nullptr);
    goneItem->trigger();
    // Choosing the entry is what reveals that the file has gone. The list is watched until the
    // address has left it.
    ASSERT_TRUE(test::waitUntil([&] {
        return !menus.project().recentProjectURLs().contains(QUrl::fromLocalFile(gone));
    }));
    EXPECT_EQ(menus.project().projectURL()->toLocalFile(), kept);
    // The menu is announced again so that it lists the shortened set. The lookup then goes to the
    // bar directly, because item() would count the absence as a failure.
    emit file->aboutToShow();
    EXPECT_EQ(menus.bar().action(QStringLiteral("File"), QStringLiteral("Gone")), nullptr);
}

// A screen asks for a save by raising a flag in AppState. The menu commands take it up, lower it
// again and save the current project.
TEST(AppMenuBar, ScreensSaveRequestIsTakenUp)
{
    MenuApp menus;
    const QString path = menus.app->folder + QStringLiteral("/Lear.qvshow");
    menus.project().createProject(QUrl::fromLocalFile(path), {}, menus.state());
    // The size serves as evidence that the file was rewritten. That works only because the name
    // set next is long enough to make the saved document a different length.
    const auto writtenBefore = QFileInfo(path).size();
    menus.project().setReportCompanyName(QStringLiteral("A company name long enough to change the size"));
    menus.project().setIsDirty(true);
    menus.state().setRequestSaveProject(true);
    test::processEvents();
    // The flag has to be down again once events have run, so the next request is a new change and
    // one request does not save twice. The save itself may finish later and is waited for
    // separately.
    EXPECT_FALSE(menus.state().requestSaveProject());
    EXPECT_TRUE(test::waitUntil([&] { return !menus.project().isDirty(); }));
    EXPECT_NE(QFileInfo(path).size(), writtenBefore);
}

// Opens a file that has the right extension but does not hold a show, so the failure comes from
// reading the contents and not from the panel's filter.
TEST(AppMenuBar, ProjectAlertBecomesAWarningCard)
{
    MenuApp menus;
    const QString broken = menus.app->folder + QStringLiteral("/Broken.qvshow");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a show");
    file.close();
    menus.panels->answerOpen(QStringList{broken});
    menus.choose(QStringLiteral("File"), QStringLiteral("Open Project\u2026"));
    ASSERT_TRUE(test::waitUntil([&] { return menus.app->alerts.card().has_value(); }));
    EXPECT_EQ(menus.app->alerts.card()->title, QStringLiteral("Couldn't Open Project"));
    EXPECT_TRUE(menus.app->alerts.card()->isWarning);
    // The project manager no longer holds the alert once the card shows it, so the same failure is
    // not left waiting to be shown again.
    EXPECT_FALSE(menus.project().alert().has_value());
}

// In a show session a stop has to be confirmed. The first round leaves the question unanswered by
// the script and the recording goes on; the second confirms it.
TEST(AppMenuBar, StopInAShowSessionAsksFirst)
{
    MenuApp menus;
    AppState& state = menus.state();
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    // The same entry starts and stops a recording, and it carries this text only while the
    // recording flag is set.
    menus.bar().action(QStringLiteral("Session"), QStringLiteral("Stop Recording"))->trigger();
    test::processEvents();
    ASSERT_EQ(menus.alerts->count(), 1);
    EXPECT_EQ(menus.alerts->last().messageText, QStringLiteral("Stop the Show recording?"));
    EXPECT_EQ(menus.alerts->last().buttons, (QStringList{"Keep Recording", "Stop Recording"}));
    // The default answer keeps recording.
    EXPECT_FALSE(state.stopWasManual);

    // Index 1 is "Stop Recording" in the button list checked above; index 0 would keep the
    // recording going.
    menus.alerts->answerNext(1);
    menus.bar().startOrStopRecording();
    test::processEvents();
    EXPECT_TRUE(state.stopWasManual);
    // Only the beginning is compared because the request text continues after the reason. The
    // reason differs from that of an unconfirmed stop, so the two can be told apart later.
    EXPECT_TRUE(state.lastStopRequest.startsWith(StopReason::heldOrConfirmed().description()));
    state.setRecording(false);
}

// The counterpart in a technical rehearsal: no question comes up, and the stop has been requested
// by the time the call returns, with no events processed.
TEST(AppMenuBar, StopOutsideAShowSessionStopsAtOnce)
{
    MenuApp menus;
    AppState& state = menus.state();
    state.setSessionType(SessionType::techRehearsal);
    state.setRecording(true);
    menus.bar().startOrStopRecording();
    EXPECT_EQ(menus.alerts->count(), 0);
    EXPECT_TRUE(state.stopWasManual);
    EXPECT_TRUE(state.lastStopRequest.startsWith(StopReason::keyboardOrMenu().description()));
    // The text also tells which control asked for the stop, here the menu entry with its shortcut.
    EXPECT_TRUE(state.lastStopRequest.contains(QStringLiteral("menu Ctrl+R")));
    state.setRecording(false);
}

// Walks through live, recording and playback and checks at each stage which Session entries can be
// used. The states are read straight after each change, so the entries have to follow AppState
// without a round of events.
TEST(AppMenuBar, SessionItemsFollowModeAndTake)
{
    MenuApp menus;
    AppState& state = menus.state();
    EXPECT_TRUE(menus.item(QStringLiteral("Session"), QStringLiteral("Start Recording"))->isEnabled());
    EXPECT_FALSE(menus.item(QStringLiteral("Session"), QStringLiteral("Drop Flag"))->isEnabled());
    EXPECT_FALSE(menus.item(QStringLiteral("Session"), QStringLiteral("Export Session Summary\u2026"))->isEnabled());
    state.setRecording(true);
    EXPECT_NE(menus.bar().action(QStringLiteral("Session"), QStringLiteral("Stop Recording")), nullptr);
    // Drop Flag was off a moment ago; a running take is what turns it on.
    EXPECT_TRUE(menus.item(QStringLiteral("Session"), QStringLiteral("Drop Flag"))->isEnabled());
    state.setRecording(false);
    state.switchMode(AppMode::playback);
    // Asserted because the checks below mean nothing unless the switch has really happened.
    ASSERT_EQ(state.modeState(), AppMode::playback);
    // Found under "Start Recording" because the take has ended and the entry has its first text
    // again; it is off because playback does not record.
    EXPECT_FALSE(menus.item(QStringLiteral("Session"), QStringLiteral("Start Recording"))->isEnabled());
    EXPECT_TRUE(menus.item(QStringLiteral("Session"), QStringLiteral("Export Notes Reel\u2026"))->isEnabled());
    EXPECT_TRUE(menus.item(QStringLiteral("File"), QStringLiteral("Generate Reports\u2026"))->isEnabled());
}

// Close Overlay is usable only while the overlay is up, so its enabled state is checked on both
// sides of entering it.
TEST(AppMenuBar, OverlayItemsToggleAndClose)
{
    MenuApp menus;
    AppState& state = menus.state();
    EXPECT_FALSE(menus.item(QStringLiteral("View"), QStringLiteral("Close Overlay"))->isEnabled());
    menus.choose(QStringLiteral("View"), QStringLiteral("Enter Full Screen Overlay"));
    EXPECT_TRUE(state.isFullscreenOverlay());
    EXPECT_TRUE(menus.item(QStringLiteral("View"), QStringLiteral("Close Overlay"))->isEnabled());
    menus.choose(QStringLiteral("View"), QStringLiteral("Close Overlay"));
    EXPECT_FALSE(state.isFullscreenOverlay());
}

// View > Toggle Stage Display on a computer with one display says that no
// second display was found (the test platform has one screen).
TEST(AppMenuBar, ToggleStageDisplayWithoutASecondDisplaySaysSo)
{
    MenuApp menus;
    QAction* toggle = menus.item(QStringLiteral("View"), QStringLiteral("Toggle Stage Display"));
    ASSERT_NE(toggle, nullptr);
    // The entry stays enabled with a single display, so that choosing it can explain what is
    // missing.
    EXPECT_TRUE(toggle->isEnabled());
    // Cleared first, so the text waited for below can only come from this command.
    menus.state().setSafetyToast(std::nullopt);
    menus.choose(QStringLiteral("View"), QStringLiteral("Toggle Stage Display"));
    EXPECT_TRUE(test::waitUntil([&] {
        return menus.state().safetyToast()
               == std::optional<QString>(QStringLiteral("No second display found. Connect one to show the stage display on it."));
    }));
}

// Escape, the key Close Overlay advertises, leaves the full-screen overlay
// of the running application's window (one shortcut of the key, not two that
// cancel each other out).
TEST(AppMenuBar, EscapeLeavesTheFullScreenOverlay)
{
    MenuApp menus;
    AppState& state = menus.state();
    menus.app->window->show();
    // Shortcuts of a window work only while it is active, so the key is sent after the activation
    // has been confirmed.
    QApplication::setActiveWindow(menus.app->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(menus.app->window.get()));
    menus.choose(QStringLiteral("View"), QStringLiteral("Enter Full Screen Overlay"));
    ASSERT_TRUE(state.isFullscreenOverlay());
    // Sent to the native window and not to a widget, so the key passes through shortcut handling
    // as a real key press does. If two enabled shortcuts claimed Escape, Qt would treat the key as
    // ambiguous and trigger neither, and the overlay would stay.
    QTest::keyClick(menus.app->window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !state.isFullscreenOverlay(); }));
    // Out of the overlay, Escape leaves the state as it is.
    QTest::keyClick(menus.app->window->windowHandle(), Qt::Key_Escape);
    // There is no change to wait for here, so events are run once to give a mistaken reaction the
    // chance to happen before the check.
    test::processEvents();
    EXPECT_FALSE(state.isFullscreenOverlay());
}

// Chooses the same six entries first in live and then in playback. The first round must leave no
// trace; the second must reach the transport or raise a request.
TEST(AppMenuBar, PlaybackItemsActOnlyInPlayback)
{
    MenuApp menus;
    AppState& state = menus.state();
    QStringList calls;
    // Each callback writes a line to one list, so a single comparison covers which calls were
    // made, in what order and with what values.
    PlaybackTransport transport;
    transport.jumpToNextCue = [&](const QList<CueEvent>& cues) {
        calls.append(QStringLiteral("next ") + QString::number(cues.size()));
    };
    transport.skip = [&](double seconds) { calls.append(QStringLiteral("skip ") + QString::number(seconds)); };
    transport.stopLoop = [&] { calls.append(QStringLiteral("stop loop")); };
    menus.commands().playbackCommands().setTransport(transport);

    for (const char* entry : {"Next Cue", "Jump Back 5 Seconds  (\u2190)", "Stop Loop", "Export Still\u2026",
                              "Enable Online Training\u2026", "Recover Timecode from Audio\u2026"})
        menus.choose(QStringLiteral("Playback"), QString::fromUtf8(entry));
    // Nothing has reached the transport, no still is requested, and choosing the entries has not
    // switched the mode either.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(state.requestExportStill());
    EXPECT_EQ(state.modeState(), AppMode::live);

    state.switchMode(AppMode::playback);
    ASSERT_EQ(state.modeState(), AppMode::playback);
    // Each request is raised and at once taken up by the playback screen,
    // which clears it (and, with nothing loaded here, drops it): two changes.
    QStringList changes;
    // The flags are already down again by the time they can be read, so the change signals are
    // what shows that they were raised at all.
    QObject::connect(&state, &AppState::requestExportStillChanged, [&] { changes.append(QStringLiteral("still")); });
    QObject::connect(&state, &AppState::requestEnableTrainerChanged, [&] { changes.append(QStringLiteral("trainer")); });
    QObject::connect(&state, &AppState::requestRecoverTimecodeChanged, [&] { changes.append(QStringLiteral("timecode")); });
    for (const char* entry : {"Next Cue", "Jump Back 5 Seconds  (\u2190)", "Stop Loop", "Export Still\u2026",
                              "Enable Online Training\u2026", "Recover Timecode from Audio\u2026"})
        menus.choose(QStringLiteral("Playback"), QString::fromUtf8(entry));
    // "next 0" means the cue list handed over was empty, as no take is loaded. "skip -5" is the
    // five seconds of the Jump Back entry, passed as a negative number.
    EXPECT_EQ(calls, (QStringList{"next 0", "skip -5", "stop loop"}));
    EXPECT_EQ(changes, (QStringList{"still", "still", "trainer", "trainer", "timecode", "timecode"}));
    EXPECT_FALSE(state.requestExportStill());
    EXPECT_FALSE(state.requestEnableTrainer());
    EXPECT_FALSE(state.requestRecoverTimecode());
}

// Outside playback the Playback menu's commands do nothing, and show it.
TEST(AppMenuBar, PlaybackEntriesAreOffOutsidePlayback)
{
    MenuApp menus;
    AppState& state = menus.state();
    // The texts have to match the menu exactly, including the two spaces and the key in brackets,
    // which are part of the title here.
    const QStringList entries{"Play from Last Start  (Shift+Space)", "Next Cue", "Stop Loop", "Export Still\u2026",
                              "Enable Online Training\u2026", "Recover Timecode from Audio\u2026"};
    for (const QString& entry : entries)
        EXPECT_FALSE(menus.item(QStringLiteral("Playback"), entry)->isEnabled()) << entry.toStdString();
    // The entries are read right after the switch, so they have to be updated within it. Returning
    // to live then has to turn them off again.
    state.switchMode(AppMode::playback);
    for (const QString& entry : entries)
        EXPECT_TRUE(menus.item(QStringLiteral("Playback"), entry)->isEnabled()) << entry.toStdString();
    state.switchMode(AppMode::live);
    EXPECT_FALSE(menus.item(QStringLiteral("Playback"), QStringLiteral("Enable Online Training\u2026"))->isEnabled());
}

// "Enable Online Training…" and "Recover Timecode from Audio…" answer on the
// playback screen of the running application: without a recording both ask
// for one; on a take of a test tone without cues the training finds nothing
// to train against and the scan finds no LTC.
TEST(AppMenuBar, TrainingAndTimecodeRecoveryAnswerOnThePlaybackScreen)
{
    MenuApp menus;
    AppState& state = menus.state();
    menus.project().setShowSplash(false);
    // The window counts as shown, and its children as visible, without appearing on the desktop.
    // The check for a visible toast below relies on that.
    menus.app->window->setAttribute(Qt::WA_DontShowOnScreen, true);
    menus.app->window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    // Held through a QPointer, which turns null if the screen is destroyed; the waits below test
    // it before each use.
    QPointer<PlaybackView> screen =
        qobject_cast<PlaybackView*>(menus.app->window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    // Said on screen: the toast's card is shown over the screen with the text.
    const auto toastIs = [&](const QString& text) {
        // The text alone is not enough: the card has to exist and be visible too. The longer limit
        // leaves time for the scan of the take's audio.
        return test::waitUntil([&] {
            return screen && screen->firedToast() == std::optional<QString>(text)
                && screen->toasts()->firedToastWidget() && screen->toasts()->firedToastWidget()->isVisible()
                && screen->toasts()->firedToastWidget()->isVisibleTo(screen);
        }, std::chrono::seconds(30));
    };
    const QString training = QStringLiteral("Enable Online Training\u2026");
    const QString recovery = QStringLiteral("Recover Timecode from Audio\u2026");
    menus.choose(QStringLiteral("Playback"), recovery);
    EXPECT_TRUE(toastIs(QStringLiteral("Open a recording first.")));
    // Both commands answer with the same sentence. Without a different toast in between, the
    // second wait would be met by the answer to the first command.
    screen->showToast(QStringLiteral("-"));
    menus.choose(QStringLiteral("Playback"), training);
    EXPECT_TRUE(toastIs(QStringLiteral("Open a recording first.")));

    const QString take = test::makeTempDir(QStringLiteral("menutraining")) + QStringLiteral("/Tone.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    // Both commands answer differently for a loaded take, so the screen has to report that it is
    // ready before they are chosen again.
    ASSERT_TRUE(test::waitUntil([&] { return screen && screen->isPlaybackReady(); }, std::chrono::seconds(30)));
    menus.choose(QStringLiteral("Playback"), training);
    EXPECT_TRUE(toastIs(QStringLiteral("This recording has no cues to train against.")));
    menus.choose(QStringLiteral("Playback"), recovery);
    EXPECT_TRUE(toastIs(QStringLiteral("No LTC found in this recording's audio.")));
    // The take is released before the application is taken down.
    menus.app->managers->player().unload();
}

// File > Recent Recordings lists the library's newest takes as soon as the
// library knows where they lie, and one chosen opens in playback.
TEST(AppMenuBar, RecentRecordingsListTheLibrarysTakesAndOpenThem)
{
    // The window appears as at launch: its appearance links the library.
    MenuApp menus(test::WiredApp::Windows::shownMainWindow);
    AppState& state = menus.state();
    const QString take = test::makeTempDir(QStringLiteral("menurecent")) + QStringLiteral("/Recent Tempest.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    // A take of this application: its cue document beside it.
    SidecarData document;
    document.showName = QStringLiteral("Tempest");
    ASSERT_TRUE(test::writeCueDocumentBeside(take, document));
    // The library is shared by the whole process and is not part of this application object, so
    // the take is added to it directly.
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    library.addRecording(take);
    QMenu* file = menus.bar().menu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    // As a person opens the menu: the list is read when it shows.
    const auto recentItem = [&]() -> QAction* {
        // Matched by the address stored with the entry and not by its text, since the text is only
        // a file name and other takes could have the same one.
        for (QAction* action : file->actions())
            if (action->data().toUrl() == QUrl::fromLocalFile(take))
                return action;
        return nullptr;
    };
    // popup() returns at once, whereas exec() would hold the test until the menu was closed.
    file->popup(QPoint(0, 0));
    // The library may learn the take's location only after the menu has opened, so the entry is
    // allowed to appear while the menu is showing.
    ASSERT_TRUE(test::waitUntil([&] { return recentItem() != nullptr; }, std::chrono::seconds(30)));
    QAction* item = recentItem();
    // Recordings keep their extension in the menu, unlike recent projects.
    EXPECT_EQ(item->text(), QStringLiteral("Recent Tempest.mov"));
    // It sits under the "Recent Recordings" heading.
    const QList<QAction*> actions = file->actions();
    const qsizetype at = actions.indexOf(item);
    qsizetype heading = -1;
    // Ends with the position of the last such heading above the entry, or -1 if none is there.
    for (qsizetype i = 0; i < at; ++i)
        if (actions[i]->isSeparator() && actions[i]->text() == QStringLiteral("Recent Recordings"))
            heading = i;
    EXPECT_GE(heading, 0);
    // The menu is closed before the entry is triggered, as it would be when a person clicks it.
    file->hide();
    item->trigger();
    test::processEvents();
    EXPECT_EQ(state.modeState(), AppMode::playback);
    PlayerManager& player = menus.app->managers->player();
    // The switch to playback is immediate, but loading takes time, so the loaded address is waited
    // for.
    ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL() == QUrl::fromLocalFile(take); }, std::chrono::seconds(30)));
    player.unload();
}

// The command needs the playback mode. While a recording runs the switch is refused, and the
// request must not stay raised, or a panel could open at some later time.
TEST(AppMenuBar, OpenRecordingNeedsTheSwitchToPlayback)
{
    MenuApp menus;
    AppState& state = menus.state();
    state.setRecording(true);
    menus.choose(QStringLiteral("File"), QStringLiteral("Open Recording\u2026"));
    EXPECT_EQ(state.modeState(), AppMode::live);
    EXPECT_FALSE(state.requestOpenRecordingPanel());
    EXPECT_TRUE(menus.panels->openPanels().isEmpty());
    state.setRecording(false);
    // The same command again, now with the recording flag down, so the flag is the one thing that
    // differs between the two outcomes.
    menus.choose(QStringLiteral("File"), QStringLiteral("Open Recording\u2026"));
    EXPECT_EQ(state.modeState(), AppMode::playback);
    // The playback screen the switch built takes the request up: it is
    // cleared and the screen's panel for recordings opens.
    EXPECT_FALSE(state.requestOpenRecordingPanel());
    ASSERT_EQ(menus.panels->openPanels().size(), 1);
    // The panel offers movie files, which tells it apart from the project panel with its show
    // extensions.
    EXPECT_EQ(menus.panels->openPanels().first().allowedExtensions,
              (QStringList{QStringLiteral("mp4"), QStringLiteral("mov")}));
}

TEST(AppMenuBar, ExportRecordingNeedsALoadedRecording)
{
    MenuApp menus;
    AppState& state = menus.state();
    QAction* exportItem = menus.item(QStringLiteral("File"), QStringLiteral("Export Recording\u2026"));
    EXPECT_FALSE(exportItem->isEnabled());
    PlaybackTransport transport;
    const QUrl movie = QUrl::fromLocalFile(menus.app->folder + QStringLiteral("/take.mp4"));
    // Reports a loaded take without loading one. No file is made at this path, as only the address
    // is handed on.
    transport.loadedURL = [movie] { return std::optional<QUrl>(movie); };
    menus.commands().playbackCommands().setTransport(transport);
    // Called on the bar directly, so the test covers the command itself; how the entry is turned
    // on is the subject of the next test.
    menus.bar().exportRecording();
    EXPECT_EQ(state.modeState(), AppMode::playback);
    // The request carries the address of the take to export and is still set after the command has
    // returned.
    EXPECT_EQ(state.requestOnlineExport(), std::optional<QUrl>(movie));
}

// A take loaded in any mode (from the library, say, while the live screen
// shows) enables Export Recording and its shortcut at once; unloading greys it.
TEST(AppMenuBar, ExportRecordingFollowsTheLoadedTake)
{
    MenuApp menus;
    const QString take = menus.app->folder + QStringLiteral("/Loaded.mov");
    test::TestTakeOptions options;
    // One second is enough, since only the fact that a take is loaded matters here.
    options.seconds = 1;
    ASSERT_TRUE(test::makeTestTake(take, options));
    QAction* exportItem = menus.item(QStringLiteral("File"), QStringLiteral("Export Recording\u2026"));
    ASSERT_NE(exportItem, nullptr);
    EXPECT_FALSE(exportItem->isEnabled());
    EXPECT_EQ(menus.state().modeState(), AppMode::live);
    PlayerManager& player = menus.app->managers->player();
    player.load(QUrl::fromLocalFile(take));
    ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL() == QUrl::fromLocalFile(take); }, std::chrono::seconds(30)));
    // Read as soon as the player reports the address, without a further wait, so the entry must
    // not lag behind the player. The mode has not been changed from live.
    EXPECT_TRUE(exportItem->isEnabled());
    player.unload();
    EXPECT_TRUE(test::waitUntil([&] { return !exportItem->isEnabled(); }));
}

// Names from outside (a show's file name) keep their "&" in the menu: it is
// doubled, never taken as the mark of a mnemonic.
TEST(AppMenuBar, RecentNamesShowTheirAmpersand)
{
    MenuApp menus;
    const QString show = menus.app->folder + QStringLiteral("/Hamlet Tech & Co.qvshow");
    menus.project().createProject(QUrl::fromLocalFile(show), {}, menus.state());
    QMenu* file = menus.bar().menu(QStringLiteral("File"));
    emit file->aboutToShow();
    const QStringList texts = itemTexts(file);
    // The title loses ".qvshow" and its "&" is doubled, which Qt draws as a single one. The next
    // check makes sure that the undoubled form is not in the list as well.
    EXPECT_TRUE(texts.contains(QStringLiteral("Hamlet Tech && Co"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Hamlet Tech & Co")));
}

// Twelve takes, one second apart, with take11 the newest. The limit of ten is applied before takes
// without a location are dropped, so the menu can show fewer than ten even when older takes could
// fill it.
TEST(AppMenuBarRecent, RecordingsAreTheNewestTenWithALocation)
{
    AppMenuBar::Library library;
    // A fixed moment, so the order depends only on the seconds added for each take.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 12; ++i) {
        AppMenuBar::LibraryRecording recording{QUuid::createUuid(), QStringLiteral("take%1.mp4").arg(i), base.addSecs(i)};
        library.recordings.append(recording);
        // The two newest have no location.
        if (i < 10)
            library.resolvedURLs.insert(recording.id, QUrl::fromLocalFile(QStringLiteral("/m/") + recording.filename));
    }
    const auto entries = AppMenuBar::recentRecordingsForMenu(library);
    // The newest ten are take11 down to take2. take11 and take10 have no location, which leaves
    // take9 down to take2, eight entries. Dropping them before counting would have given ten, down
    // to take0.
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0].first, QStringLiteral("take9.mp4"));
    EXPECT_EQ(entries[3].first, QStringLiteral("take6.mp4"));
    EXPECT_EQ(entries[0].second, QUrl::fromLocalFile(QStringLiteral("/m/take9.mp4")));

    // Only the newest ten count: without their locations the list is empty.
    for (int i = 2; i < 12; ++i)
        library.resolvedURLs.remove(library.recordings[i].id);
    // The loop has removed the locations of take2 to take11; for the last two there was nothing to
    // remove. take0 and take1 still have theirs but lie outside the newest ten, so they do not
    // move up.
    EXPECT_TRUE(AppMenuBar::recentRecordingsForMenu(library).isEmpty());
}

// With equal times the sort has to be stable: the entries come out in the order in which the
// library holds them.
TEST(AppMenuBarRecent, SameMomentKeepsLibraryOrder)
{
    AppMenuBar::Library library;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
        AppMenuBar::LibraryRecording recording{QUuid::createUuid(), QString::fromLatin1(name), at};
        library.recordings.append(recording);
        library.resolvedURLs.insert(recording.id, QUrl::fromLocalFile(QStringLiteral("/m/") + recording.filename));
    }
    const auto entries = AppMenuBar::recentRecordingsForMenu(library);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].first, QStringLiteral("a.mp4"));
    EXPECT_EQ(entries[2].first, QStringLiteral("c.mp4"));
}

// Cuts at the last dot, so "Romeo.and.Juliet.qvshow" keeps its inner dots, where cutting at the
// first would leave "Romeo". A name without a dot comes back unchanged.
TEST(AppMenuBarRecent, ProjectTitleDropsOnlyTheLastExtension)
{
    EXPECT_EQ(AppMenuBar::recentProjectTitle(QUrl::fromLocalFile(QStringLiteral("/s/Romeo.and.Juliet.qvshow"))),
              QStringLiteral("Romeo.and.Juliet"));
    EXPECT_EQ(AppMenuBar::recentProjectTitle(QUrl::fromLocalFile(QStringLiteral("/s/Hamlet.qvshow"))),
              QStringLiteral("Hamlet"));
    EXPECT_EQ(AppMenuBar::recentProjectTitle(QUrl::fromLocalFile(QStringLiteral("/s/Noext"))), QStringLiteral("Noext"));
}

// The Window menu's show group: three sections, the View menu's own
// shortcut items shared, each item opening its one window.
TEST(AppMenuBar, TheWindowMenuOpensTheShowWindows)
{
    MenuApp menus;
    QMenu* window = menus.bar().menu(QStringLiteral("Window"));
    ASSERT_NE(window, nullptr);
    QStringList texts;
    // Any separator is put in brackets here, so a section heading cannot be mistaken for an entry
    // of the same text.
    for (const QAction* action : window->actions())
        texts.append(action->isSeparator() ? QStringLiteral("[") + action->text() + QStringLiteral("]") : action->text());
    EXPECT_EQ(texts, (QStringList{"[Show Tools]", "Stage Visualizer", "Show Calling Trainer", "Show Chat",
                                  "Stage Display Messages", "[Status]", "Corvallet Monitor", "Connection Health",
                                  "[Set Up]", "Welcome to Corvallet", "Launch New Show\u2026", "Account\u2026"}));
    // One action per shortcut: the View menu's items are the same objects.
    EXPECT_EQ(menus.bar().action(QStringLiteral("Window"), QStringLiteral("Stage Visualizer")),
              menus.bar().action(QStringLiteral("View"), QStringLiteral("Stage Visualizer")));
    // This is the shortcut of the shared View entry. Two separate entries with the same key would
    // make it ambiguous, and would also fail the test that no two items share a shortcut.
    EXPECT_EQ(menus.bar().action(QStringLiteral("Window"), QStringLiteral("Show Calling Trainer"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_4));
    // Pairs an entry's text with the id under which the registry keeps its window; the two are
    // independent, as "Corvallet Monitor" and "show-monitor" show.
    for (const auto& [title, id] : {std::pair{QStringLiteral("Account\u2026"), QStringLiteral("account")},
                                    std::pair{QStringLiteral("Corvallet Monitor"), QStringLiteral("show-monitor")},
                                    std::pair{QStringLiteral("Show Chat"), QStringLiteral("show-chat")}}) {
        menus.choose(QStringLiteral("Window"), title);
        QWidget* opened = menus.app->registry.window(id);
        ASSERT_NE(opened, nullptr) << id.toStdString();
        EXPECT_TRUE(opened->isVisible()) << id.toStdString();
        // Closed before the next entry is chosen, so the windows do not pile up over the loop.
        opened->close();
    }
}

}  // namespace AppMenuBarTest_cpp

#include "AppMenuBarTest.moc"
