// The project settings sheet offscreen over a real project manager,
// application state, cue manager and OSC manager in a private folder.
#include "project/ProjectManagerTestHarness.h"
#include "cloudnotes/NotesCloudTestRig.h"
#include "support/TestSupport.h"
#include "support/PrivateXServer.h"
#include "support/WidgetGrab.h"

#include "cues/CueManager.h"
#include "foundation/FolderQueues.h"
#include "log/OutputAuditLog.h"
#include "osc/KnownTargetsStore.h"
#include "osc/OSCManager.h"
#include "osc/ProjectOSCSuggestion.h"
#include "osc/OscDumpPeer.h"
#include "osc/ProjectOSCEventRouter.h"
#include "ui/director/MemberRightsPanel.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/ProjectDepartmentRows.h"
#include "ui/projectsettings/CloudSettingsTab.h"
#include "ui/projectsettings/ConsolesSettingsTab.h"
#include "ui/projectsettings/LXTrackChooser.h"
#include "ui/projectsettings/NotesSettingsTab.h"
#include "ui/projectsettings/OSCEventActionsSection.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"
#include "ui/projectsettings/SessionsSettingsTab.h"
#include "ui/projectsettings/ShowSettingsTab.h"
#include "ui/projectsettings/TimingSettingsTab.h"
#include "ui/projectstats/ProjectStatisticsView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QScopeGuard>
#include <QHash>
#include <QGuiApplication>
#include <QScrollArea>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace ProjectSettingsSheetTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

using Tab = ProjectSettingsSheet::SettingsTab;

// Test fixture that adds a cue manager and an OSC manager to the project harness and hands all of
// them to the sheets it opens. The sheets get raw pointers into it, so each test declares the rig
// before its sheet: locals are destroyed in reverse order, and the sheet goes first.
struct SheetRig : ProjectHarness {
    CueManager cues;
    std::unique_ptr<OSCManager> osc;
    // How often a sheet asked its host to close it. The callback only counts and destroys nothing,
    // so a test can still read the sheet, its draft and its fields after Save or Cancel.
    int closes = 0;

    SheetRig()
    {
        // The OSC manager runs on the harness's scheduler and defaults, so the settings it keeps
        // stay with this rig and its timing stays under the test's control.
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        osc = std::make_unique<OSCManager>(options);
        // What the wiring installs between the project and the OSC manager.
        OSCManager* target = osc.get();
        // The project manager has no OSC manager of its own; it reads the four console output
        // settings through this function. Read and write must cover the same fields: one that is
        // only read would be lost when a show is loaded, one that is only written would be loaded
        // with its default.
        manager->consoleOutput.read = [target] {
            ConsoleOutputSettings s;
            s.ma3SequenceNumber = target->ma3SequenceNumber();
            s.ma3UseDetectedSequence = target->ma3UseDetectedSequence();
            s.eosDefaultCueList = target->eosDefaultCueList();
            s.eosUseDetectedCueList = target->eosUseDetectedCueList();
            return s;
        };
        manager->consoleOutput.write = [target](const ConsoleOutputSettings& s) {
            target->setMa3SequenceNumber(s.ma3SequenceNumber);
            target->setMa3UseDetectedSequence(s.ma3UseDetectedSequence);
            target->setEosDefaultCueList(s.eosDefaultCueList);
            target->setEosUseDetectedCueList(s.eosUseDetectedCueList);
        };
    }

    // Builds a new sheet over the rig's managers. A test may call it several times: a later sheet
    // starts from what earlier ones left in the managers, not from their drafts. Without a router
    // the sheet gets a null one, which is enough for tests that send no OSC.
    std::unique_ptr<ProjectSettingsSheet> open(ProjectOSCEventRouter* router = nullptr)
    {
        ProjectSettingsSheet::Managers m;
        m.appState = appState.get();
        m.project = manager.get();
        m.cues = &cues;
        m.osc = osc.get();
        m.oscRouter = router;
        m.close = [this] { ++closes; };
        return std::make_unique<ProjectSettingsSheet>(m);
    }
};

// Returns a tab's page as its concrete class, or null when the page is of another class, since
// qobject_cast checks the type at run time. The tab need not be the selected one.
template <typename T>
T* page(ProjectSettingsSheet& sheet, Tab tab)
{
    return qobject_cast<T*>(sheet.tabPage(tab));
}

// Replaces a field's text by keystrokes. Selecting everything first makes the first key overwrite
// the old text. Real key events matter because QLineEdit emits textEdited for them but not for
// setText, so code that listens for a person's edits runs too. An empty text sends no key and
// leaves the field as it was.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

// On a free area smaller than the sheet (a laptop's screen at 200 % leaves
// about 683 × 350), its content scrolls both ways, but Cancel and Save stand
// whole in view on every tab without any scrolling.
TEST(ProjectSettingsSheetTabs, CancelAndSaveStayInViewOnAFreeAreaSmallerThanTheSheet)
{
    SheetRig rig;
    auto sheet = rig.open();
    sheet->show();
    sheet->resize(683, 350);
    processEvents();
    // Qt does not shrink a widget below its minimum size, so a sheet whose layout demanded more
    // would silently stay larger and the test would prove nothing about a small area. These two
    // checks stop it in that case.
    ASSERT_LE(sheet->width(), 683);
    ASSERT_LE(sheet->height(), 350);
    for (Tab tab : ProjectSettingsSheet::allTabs) {
        SCOPED_TRACE(ProjectSettingsSheet::rawValue(tab).toStdString());
        sheet->selectTab(tab);
        processEvents();
        for (const char* name : {"projectSettingsCancel", "projectSettingsSave"}) {
            auto* button = sheet->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            // visibleRegion leaves out what an ancestor clips, so it equals the button's full
            // rectangle only if no edge is cut. isVisible alone would also be true for a button
            // scrolled out of view.
            EXPECT_TRUE(button->isVisible() && button->visibleRegion() == QRegion(button->rect()))
                << name << " is cut to " << button->visibleRegion().boundingRect().width() << " x "
                << button->visibleRegion().boundingRect().height();
        }
    }
}

// On that small free area every control the Tab key reaches on a tab comes
// into view as it takes the focus, through the page's scroll area and the
// window's.
TEST(ProjectSettingsSheetTabs, EveryControlTabReachesComesIntoViewOnASmallFreeArea)
{
    SheetRig rig;
    auto sheet = rig.open();
    sheet->show();
    sheet->resize(683, 350);
    processEvents();
    // Counts the controls checked over all tabs. Without the lower bound at the end, a walk that
    // never got into a page would pass without having checked anything.
    int reached = 0;
    for (Tab tab : ProjectSettingsSheet::allTabs) {
        SCOPED_TRACE(ProjectSettingsSheet::rawValue(tab).toStdString());
        sheet->selectTab(tab);
        processEvents();
        // The walk starts at the tab's own sidebar button, so it goes through the tab order the
        // way a person does who has just picked that tab with the keyboard.
        QAbstractButton* start = sheet->sidebarButton(tab);
        ASSERT_NE(start, nullptr);
        start->setFocus(Qt::TabFocusReason);
        // The walk ends once the focus returns to a widget already seen: either the chain has come
        // round or a widget has kept the Tab key for itself. The limit of 200 presses only bounds
        // a chain that does neither.
        QSet<QWidget*> seen;
        for (int press = 0; press < 200; ++press) {
            // focusWidget names the child that last took the focus inside this window even if the
            // window is not the active one. That keeps the walk independent of window activation,
            // which an offscreen platform may not give.
            QWidget* focus = sheet->focusWidget();
            ASSERT_NE(focus, nullptr);
            // The event goes straight to the focused widget, where QWidget's own key handling
            // turns an unused Tab into a move to the next control. The focus therefore moves by
            // the real tab order and the scroll areas get their usual chance to follow it.
            QKeyEvent tabKey(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(focus, &tabKey);
            processEvents();
            focus = sheet->focusWidget();
            if (!focus || seen.contains(focus))
                break;
            seen.insert(focus);
            // The sidebar, Cancel and Save are in the same focus chain. They are walked through to
            // get round, but only controls inside the tab's page are checked.
            if (!sheet->tabPage(tab)->isAncestorOf(focus))
                continue;
            ++reached;
            // What the person sees where the control takes the keys (a
            // text's cursor, else the control's middle) is the control.
            const QRect cursor = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // A multi-line text can be taller than the view, and then only its cursor has to be
            // visible, not its middle. Other controls, and texts that report no valid cursor
            // rectangle, are judged by their centre.
            const QPoint where = focus->testAttribute(Qt::WA_InputMethodEnabled) && cursor.isValid()
                                     ? cursor.center()
                                     : focus->rect().center();
            // childAt finds the widget that really shows at that point of the sheet. If the
            // control is scrolled away, the point falls on something else or on nothing. A hit on
            // a child of the control counts as well, such as the viewport inside a text editor.
            QWidget* seenThere = sheet->childAt(focus->mapTo(sheet.get(), where));
            EXPECT_TRUE(seenThere && (seenThere == focus || focus->isAncestorOf(seenThere)))
                << focus->metaObject()->className() << " " << focus->objectName().toStdString()
                << " took the focus out of view";
        }
    }
    EXPECT_GT(reached, 10);
}

// Checks the text names of the tabs and the one-shot request by which other code chooses the tab:
// the sheet takes the request from the project manager and clears it, whether it was valid or not.
TEST(ProjectSettingsSheetTabs, RawValuesAndRequests)
{
    QStringList raws;
    for (Tab tab : ProjectSettingsSheet::allTabs) {
        raws.append(ProjectSettingsSheet::rawValue(tab));
        EXPECT_EQ(ProjectSettingsSheet::tabFromRawValue(ProjectSettingsSheet::rawValue(tab)), tab);
    }
    // Comparing whole lists fixes the order of the tabs as well as their names, and makes a newly
    // added tab fail here until it is listed.
    EXPECT_EQ(raws, (QStringList{"general", "sessions", "consoles", "timing", "notes", "statistics", "cloud", "members"}));
    // Names match exactly, capitals included. The same rule makes the request "Notes" below an
    // unknown one, although "notes" exists.
    EXPECT_EQ(ProjectSettingsSheet::tabFromRawValue(QStringLiteral("Cloud")), std::nullopt);

    SheetRig rig;
    // The request is set before the sheet exists, so the sheet has to pick it up while it is being
    // built. It must also clear it, or the next sheet would open on the cloud tab as well.
    rig.manager->setProjectSettingsInitialTab(QStringLiteral("cloud"));
    auto sheet = rig.open();
    EXPECT_EQ(sheet->selectedTab(), Tab::cloud);
    EXPECT_EQ(rig.manager->projectSettingsInitialTab(), std::nullopt);

    // While open: a valid request switches, an unknown one is cleared and the tab stays.
    rig.manager->setProjectSettingsInitialTab(QStringLiteral("timing"));
    EXPECT_EQ(sheet->selectedTab(), Tab::timing);
    EXPECT_EQ(rig.manager->projectSettingsInitialTab(), std::nullopt);
    rig.manager->setProjectSettingsInitialTab(QStringLiteral("Notes"));
    EXPECT_EQ(sheet->selectedTab(), Tab::timing);
    EXPECT_EQ(rig.manager->projectSettingsInitialTab(), std::nullopt);

    sheet->sidebarButton(Tab::statistics)->click();
    EXPECT_EQ(sheet->selectedTab(), Tab::statistics);
    EXPECT_NE(page<ProjectStatisticsView>(*sheet, Tab::statistics), nullptr);
    // With no request waiting, a second sheet starts on the general tab although the first one
    // stands on statistics: the selection belongs to one sheet and is not remembered.
    EXPECT_EQ(rig.open()->selectedTab(), Tab::general);

    // A closed sheet (its deletion still to come) leaves a request to the next.
    sheet->close();
    rig.manager->setProjectSettingsInitialTab(QStringLiteral("members"));
    EXPECT_EQ(rig.manager->projectSettingsInitialTab(), QStringLiteral("members"));
    EXPECT_EQ(rig.open()->selectedTab(), Tab::members);
}

// Every tab's staged fields reach the show on Save; the project is marked
// changed and the window closes.
TEST(ProjectSettingsSheetSave, EditsOnEveryTabReachTheShow)
{
    SheetRig rig;
    rig.appState->setShowName(QStringLiteral("Hamlet"));
    // A colour text that does not read loads as grey and is saved as grey's text.
    rig.manager->setDepartmentColors({{QStringLiteral("sound"), QStringLiteral("zzz")},
                                      {QStringLiteral("props"), QStringLiteral("#12AB34")}});
    // Setting the name and the colours above may already have marked the project as changed.
    // Clearing the mark here means that the check after Save sees only what Save did.
    rig.manager->setIsDirty(false);
    auto sheet = rig.open();
    sheet->show();
    // The expected grey is computed with the sheet's own conversion functions, so the test holds
    // for whatever shade stands in for unreadable text.
    const QString grey = hexStringFromColor(colorFromHexString(QStringLiteral("zzz"))).value();
    EXPECT_EQ(sheet->draft().deptColors.value(QStringLiteral("sound")), grey);

    auto* show = page<ShowSettingsTab>(*sheet, Tab::general);
    type(show->showNameField(), QStringLiteral("Macbeth"));
    auto* sessions = page<SessionsSettingsTab>(*sheet, Tab::sessions);
    type(sessions->nameField(SessionType::show), QStringLiteral("Final Dress"));
    // The trailing space is deliberate input: the number must still be read as 12.
    type(sessions->numberField(SessionType::techRehearsal), QStringLiteral("12 "));
    auto* consoles = page<ConsolesSettingsTab>(*sheet, Tab::consoles);
    // The box is on at first, so the click switches detection off and brings out the field for a
    // fixed number. isHidden is used because it tells whether the field itself was hidden;
    // isVisible would be false anyway while another tab is selected.
    consoles->ma3DetectedBox()->click();
    EXPECT_FALSE(consoles->ma3Field()->isHidden());
    type(consoles->ma3Field(), QStringLiteral("5"));
    // The blanks at both ends must go and those inside stay: " 1, 5-61 " is stored as "1, 5-61".
    type(consoles->ignoredField(), QStringLiteral(" 1, 5-61 "));
    auto* timing = page<TimingSettingsTab>(*sheet, Tab::timing);
    type(timing->startField(), QStringLiteral("1.5"));
    type(timing->endField(), QStringLiteral("120"));
    auto* notes = page<NotesSettingsTab>(*sheet, Tab::notes);
    // The text is split at commas, trimmed, and empty pieces are dropped: "Level, Late," gives the
    // two notes "Level" and "Late", not a third empty one.
    type(notes->quickNotesField(QStringLiteral("sound")), QStringLiteral("Level, Late,"));
    // One recipient is expected per line. "nobody" is no mail address and is left out on Save, so
    // a single recipient remains.
    notes->recipientsField()->setPlainText(QStringLiteral("sm@x.org\nnobody"));

    sheet->findChild<QPushButton*>(QStringLiteral("projectSettingsSave"))->click();
    EXPECT_EQ(rig.closes, 1);
    EXPECT_EQ(rig.appState->showName(), QStringLiteral("Macbeth"));
    EXPECT_EQ(SessionTypeNames::customName(SessionType::show), QStringLiteral("Final Dress"));
    // The number typed for tech rehearsals is checked where it takes effect, in the next session
    // file name, which reads it from the same defaults.
    EXPECT_EQ(SessionFilename::next(QStringLiteral("Macbeth"), SessionType::techRehearsal, rig.defaults).baseNumber, 12);
    EXPECT_FALSE(rig.osc->ma3UseDetectedSequence());
    EXPECT_EQ(rig.osc->ma3SequenceNumber(), 5);
    EXPECT_EQ(rig.manager->ignoredCueLists(), QStringLiteral("1, 5-61"));
    EXPECT_EQ(rig.manager->showStartCue(), 1.5);
    EXPECT_EQ(rig.manager->showEndCue(), 120.0);
    EXPECT_EQ(rig.manager->quickNotes().value(QStringLiteral("sound")), (QStringList{"Level", "Late"}));
    EXPECT_EQ(rig.manager->sessionReportRecipients(), QStringList{QStringLiteral("sm@x.org")});
    // Save rewrites both colours in the normal form: the unreadable one becomes grey's text, and
    // "#12AB34" comes back in lower case although nobody touched it.
    EXPECT_EQ(rig.manager->departmentColors(),
              (QMap<QString, QString>{{QStringLiteral("sound"), grey}, {QStringLiteral("props"), QStringLiteral("#12ab34")}}));
    EXPECT_TRUE(rig.manager->isDirty());
    // The label follows the stored names once saved.
    EXPECT_EQ(SessionsSettingsTab::numberLabelText(SessionType::show), QStringLiteral("Next Final Dress #"));
}

// Cancel drops the staged edits but never undoes a control that writes the
// project at once; Escape cancels, Return saves except in a multi-line field.
TEST(ProjectSettingsSheetCancel, StagedEditsGoLiveControlsStay)
{
    SheetRig rig;
    rig.appState->setShowName(QStringLiteral("Hamlet"));
    auto sheet = rig.open();
    sheet->show();
    auto* show = page<ShowSettingsTab>(*sheet, Tab::general);
    type(show->showNameField(), QStringLiteral("Macbeth"));
    auto* timing = page<TimingSettingsTab>(*sheet, Tab::timing);
    // The lead has no use while recording follows the cues and the caller is off, so its row is
    // disabled. The caller needs the lead too, and switching it on enables the row even though
    // recording still follows the cues.
    timing->recordWithCuesBox()->click();
    EXPECT_FALSE(timing->leadField()->parentWidget()->isEnabled());
    timing->callerBox()->click();
    EXPECT_TRUE(timing->leadField()->parentWidget()->isEnabled());
    // Chat is written to the project at once, and the box for storing the chat can be used only
    // while chat is on.
    show->chatBox()->click();
    EXPECT_TRUE(show->chatStoreBox()->isEnabled());

    sheet->findChild<QPushButton*>(QStringLiteral("projectSettingsCancel"))->click();
    EXPECT_EQ(rig.closes, 1);
    // Here the two kinds of control part: the name was only in the draft and is gone, while the
    // three switches had already reached the project and stay on.
    EXPECT_EQ(rig.appState->showName(), QStringLiteral("Hamlet"));
    EXPECT_TRUE(rig.manager->recordWithMainSequence());
    EXPECT_TRUE(rig.manager->callerEnabled());
    EXPECT_TRUE(rig.manager->chatEnabled());

    // Return in the team list is a new line; Escape then cancels.
    sheet = rig.open();
    sheet->show();
    auto* notes = page<NotesSettingsTab>(*sheet, Tab::notes);
    sheet->selectTab(Tab::notes);
    notes->recipientsField()->setFocus();
    QTest::keyClick(notes->recipientsField(), Qt::Key_Return);
    // Still 1 from the Cancel above: Return was taken by the text editor and did not trigger Save.
    // After this Escape makes it 2, and Return in the name field makes it 3.
    EXPECT_EQ(rig.closes, 1);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(rig.closes, 2);
    // Return in a one-line field saves.
    sheet = rig.open();
    sheet->show();
    show = page<ShowSettingsTab>(*sheet, Tab::general);
    type(show->showNameField(), QStringLiteral("Lear"));
    QTest::keyClick(show->showNameField(), Qt::Key_Return);
    EXPECT_EQ(rig.closes, 3);
    EXPECT_EQ(rig.appState->showName(), QStringLiteral("Lear"));
}

// Covers the rows of the timing tab that come and go: intervals, show times, and how the caller's
// lead is turned into text and back.
TEST(ProjectSettingsSheetTiming, IntervalRowsShowTimesAndTheCallerLead)
{
    SheetRig rig;
    auto sheet = rig.open();
    auto* timing = page<TimingSettingsTab>(*sheet, Tab::timing);
    // Counts rows by object name among the list's children, without running the event loop in
    // between. A removed row must therefore leave the list at once; one merely waiting for
    // deletion would still be counted.
    const auto rows = [&] { return timing->intervalsList()->findChildren<QLineEdit*>(QStringLiteral("intervalStart")).size(); };
    const auto removers = [&] {
        return timing->intervalsList()->findChildren<QToolButton*>(QStringLiteral("removeInterval")).size();
    };
    EXPECT_TRUE(timing->intervalsList()->isHidden());
    // Switching intervals on with none entered supplies one empty row to type into. That only row
    // has no remove button, since the box itself removes it; with two rows each has one.
    timing->intervalsBox()->click();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(removers(), 0);
    timing->addInterval();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(removers(), 2);
    timing->removeInterval(0);
    EXPECT_EQ(rows(), 1);
    // Switching intervals off empties the draft's rows instead of only hiding them, so they cannot
    // be saved by accident.
    timing->intervalsBox()->click();
    EXPECT_TRUE(sheet->draft().intervalRows.isEmpty());

    // A fixed clock makes the suggested show time predictable. At 14:37:12 the new entry gets
    // 14:00: the minutes are cut off, as rounding to the nearest hour would give 15:00.
    timing->setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(14, 37, 12)); });
    EXPECT_TRUE(timing->showTimesBox()->findChildren<QLabel*>().first()->text().contains(QStringLiteral("No show times")));
    timing->addShowTime();
    timing->addShowTime();
    ASSERT_EQ(sheet->draft().showTimes.size(), 2);
    EXPECT_EQ(sheet->draft().showTimes[0].date.time(), QTime(14, 0));
    // Show times are removed by id, unlike intervals, which go by position. An id still names the
    // right entry after others have been added or removed.
    timing->removeShowTime(sheet->draft().showTimes[0].id);
    EXPECT_EQ(sheet->draft().showTimes.size(), 1);

    // The lead reads in the given locale and refuses what is not finite.
    EXPECT_EQ(TimingSettingsTab::leadFromText(QStringLiteral("7.5"), QLocale::c()), 7.5);
    // In German the comma is the decimal sign, so "7,5" is seven and a half. Reading and writing
    // have to use the same locale, or the sheet could not read back its own text.
    EXPECT_EQ(TimingSettingsTab::leadFromText(QStringLiteral("7,5"), QLocale(QLocale::German)), 7.5);
    EXPECT_EQ(TimingSettingsTab::leadFromText(QStringLiteral("inf"), QLocale::c()), std::nullopt);
    EXPECT_EQ(TimingSettingsTab::leadFromText(QStringLiteral("abc"), QLocale::c()), std::nullopt);
    EXPECT_EQ(TimingSettingsTab::leadText(12.5, QLocale(QLocale::German)), QStringLiteral("12,5"));
    EXPECT_EQ(TimingSettingsTab::leadText(10, QLocale::c()), QStringLiteral("10"));
    // The text has one decimal at most, rounded: 7.46 is shown as 7.5, while a whole number such
    // as 10 gets no decimal at all.
    EXPECT_EQ(TimingSettingsTab::leadText(7.46, QLocale::c()), QStringLiteral("7.5"));
}

// Covers the warning for a list of ignored cue lists that cannot be read, and the chooser for the
// main lighting list from an empty start through a choice to forgetting it.
TEST(ProjectSettingsSheetConsoles, IgnoredListsWarningAndTheHeardLists)
{
    const struct {
        const char* text;
        bool warns;
    } cases[] = {{"", false}, {"1, 5-61, 7, 8", false}, {"x, 4", false}, {"abc", true}, {"   ", true}, {"1-2-3", true}};
    for (const auto& c : cases)
        EXPECT_EQ(ConsolesSettingsTab::ignoredListsWarning(QString::fromLatin1(c.text)), c.warns) << c.text;

    SheetRig rig;
    auto sheet = rig.open();
    auto* consoles = page<ConsolesSettingsTab>(*sheet, Tab::consoles);
    LXTrackChooser* chooser = consoles->chooser();
    EXPECT_EQ(chooser->emptyText(), QStringLiteral("Nothing heard yet"));
    EXPECT_TRUE(consoles->tracksCaption()->text().startsWith(QStringLiteral("No lighting cue lists heard yet")));

    rig.cues.noteLXTrackSeen(CueSource::eos, std::nullopt, 3, std::nullopt, QString(), std::nullopt, QString());
    // The cue manager's news reaches the chooser later, through the event loop, so the test waits
    // for the row. Everything below works on this row and needs it to exist.
    ASSERT_TRUE(waitUntil([&] { return chooser->tracks().size() == 1; }));
    const QString key = chooser->tracks().first().key;
    EXPECT_TRUE(consoles->tracksCaption()->text().startsWith(QStringLiteral("Tick the list")));
    // Pressing a row stages its key in the draft; nothing reaches the project before Save. An
    // explicit choice also takes the tick away from the automatic entry.
    chooser->pressRow(key);
    EXPECT_EQ(sheet->draft().mainLXTrackKey, key);
    ASSERT_TRUE(chooser->rowText(key));
    EXPECT_TRUE(chooser->rowText(key)->ticked);
    EXPECT_FALSE(chooser->autoTicked());
    EXPECT_TRUE(chooser->rowText(key)->forgettable);
    // Forgetting the chosen list must also drop the choice, or the draft would name a list that no
    // longer exists. The automatic entry is then ticked again, and the row goes at once, without
    // waiting.
    consoles->forget(key);
    EXPECT_EQ(sheet->draft().mainLXTrackKey, std::nullopt);
    EXPECT_TRUE(chooser->autoTicked());
    EXPECT_TRUE(chooser->tracks().isEmpty());
}

// Rows age on the injected clock and are updated in place on the tick, so
// the pointer's row stays hovered.
TEST(ProjectSettingsSheetConsoles, ChooserRowsAgeInPlace)
{
    LXTrackChooser chooser;
    QDateTime now(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
    // The clock captures the variable by reference, so moving "now" forward further down ages the
    // rows without any real waiting.
    chooser.setClock([&now] { return now; });
    chooser.setForgetOffered(true);
    LXTrackInfo a;
    a.key = QStringLiteral("eos:1");
    a.label = QStringLiteral("List 1");
    a.source = CueSource::eos;
    a.count = 4;
    a.lastCueNumber = 12.5;
    a.lastCueLabel = QStringLiteral("Blackout");
    // 59 seconds is the last age shown in seconds and still counts as active. One second more,
    // below, turns the row into "1m ago" and inactive, so both sides of the limit are checked.
    a.lastCueAt = now.addSecs(-59);
    LXTrackInfo b;
    b.key = QStringLiteral("ma3:2");
    b.label = QStringLiteral("Seq 2");
    b.source = CueSource::grandMA3;
    chooser.setTracks({a, b});
    // Rebuild count after the first fill. It must be the same at the end, which shows that ticks
    // and repeated lists changed the existing rows instead of replacing them.
    const int rebuilds = chooser.rowRebuilds();
    EXPECT_EQ(chooser.rowText(a.key)->age, QStringLiteral("59s ago"));
    EXPECT_TRUE(chooser.rowText(a.key)->active);
    EXPECT_EQ(chooser.rowText(a.key)->counts, QStringLiteral("Cue 12.5, Blackout"));
    EXPECT_EQ(chooser.rowText(b.key)->badge, QStringLiteral("MA3"));
    // The automatic choice goes to the list with the most cues: the first has 4, the second was
    // given none.
    EXPECT_EQ(chooser.autoSummary(), QStringLiteral("busiest, List 1"));

    chooser.hoverRow(b.key, true);
    chooser.hoverRow(a.key, true);
    // Qt may report entering the new row before leaving the old one. The late leave names the
    // second row, which is no longer the hovered one, and so it must not clear the hover on the
    // first.
    chooser.hoverRow(b.key, false);  // leaving the old row after entering the next
    EXPECT_EQ(chooser.hoveredKey(), a.key);
    EXPECT_FALSE(chooser.rowText(a.key)->forgetShown);  // it carried cues
    chooser.hoverRow(b.key, true);
    // Forget is offered only on a hovered row that carried no cues. The first row has four and
    // stays without it even under the pointer.
    EXPECT_TRUE(chooser.rowText(b.key)->forgetShown);

    now = now.addSecs(1);
    chooser.tick();
    ASSERT_TRUE(waitUntil([&] { return chooser.rowText(a.key)->age == QStringLiteral("1m ago"); }));
    EXPECT_FALSE(chooser.rowText(a.key)->active);
    // The keyboard reaches a row and Space ticks it; the row (and so its
    // focus) survives the next tick and a burst of the same lists.
    QList<QWidget*> rows = chooser.findChildren<QWidget*>(QStringLiteral("lxTrackRow"));
    // Both rows must be there before they are indexed. The pointers are kept on purpose: the
    // comparison at the end shows that the first row is still the same widget, which is what keeps
    // its focus.
    ASSERT_EQ(rows.size(), 2);
    chooser.show();
    rows[0]->setFocus();
    QTest::keyClick(rows[0], Qt::Key_Space);
    EXPECT_EQ(chooser.mainKey(), a.key);
    chooser.tick();
    chooser.setTracks({a, b});  // a burst of the same lists
    EXPECT_EQ(chooser.rowRebuilds(), rebuilds);
    EXPECT_EQ(chooser.hoveredKey(), b.key);
    EXPECT_EQ(chooser.findChildren<QWidget*>(QStringLiteral("lxTrackRow")).first(), rows[0]);
}

// The OSC Test goes through the router's gate: refused and audited as
// blocked, or sent to oscdump on this machine with its typed arguments.
TEST(ProjectSettingsSheetOSC, TestSendsThroughTheGate)
{
    if (!haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    // oscdump runs as a separate process and is the receiver of the real message. The test waits
    // until it listens, because a packet sent earlier would be lost without an error.
    OscDump dump;
    ASSERT_TRUE(dump.waitReady());
    OutputAuditLog audit;
    ProjectOSCEventRouter::Options options;
    options.audit = &audit;
    ProjectOSCEventRouter router(options);
    // The router asks for the reason through this reference on each send. Text in it blocks the
    // output; resetting it further down opens the gate for the same router and the same sheet.
    std::optional<QString> block = QStringLiteral("outputs disarmed");
    router.setOutputBlockReason([&block] { return block; });
    // The default target is left empty, so a message can arrive only if the card's own host and
    // port are used.
    router.setDefaultTarget([] { return ProjectOSCEventRouter::Target{}; });

    SheetRig rig;
    auto sheet = rig.open(&router);
    auto* section = sheet->findChild<OSCEventActionsSection*>();
    ASSERT_NE(section, nullptr);
    section->addAction();
    ASSERT_EQ(sheet->draft().oscActions.size(), 1);
    const QUuid id = sheet->draft().oscActions[0].id;
    QWidget* card = section->card(id);
    type(card->findChild<QLineEdit*>(QStringLiteral("oscActionHost")), QStringLiteral("127.0.0.1"));
    // The port is typed with a blank on each side and must still be read as a number; the check
    // after Save compares it with the port oscdump listens on.
    type(card->findChild<QLineEdit*>(QStringLiteral("oscActionPort")), QStringLiteral(" %1 ").arg(dump.port()));
    type(card->findChild<QLineEdit*>(QStringLiteral("oscActionAddress")), QStringLiteral("/house/go"));
    section->addArgument(id);
    // The card is fetched again by its id, because adding an argument changes its content and the
    // pointer from before need not be valid any more.
    card = section->card(id);
    // A value in angle brackets is treated as a placeholder, and the card shows its note about
    // them. The next line replaces the value by plain text with a space in it, which must travel
    // as one argument.
    type(card->findChild<QLineEdit*>(QStringLiteral("oscArgValue")), QStringLiteral("<cue>"));
    EXPECT_FALSE(card->findChild<QLabel*>(QStringLiteral("oscActionPlaceholder"))->isHidden());
    type(card->findChild<QLineEdit*>(QStringLiteral("oscArgValue")), QStringLiteral("Act one"));
    // A negative delay cannot be carried out, so "-5" is held at 0 in the draft as soon as it is
    // typed.
    type(card->findChild<QLineEdit*>(QStringLiteral("oscActionDelay")), QStringLiteral("-5"));
    EXPECT_EQ(sheet->draft().oscActions[0].delayMs, 0);

    EXPECT_EQ(section->test(id), QStringLiteral("Blocked: outputs disarmed"));
    // A blocked attempt leaves a trace: exactly one audit entry, marked as not sent. The allowed
    // one later adds its own, marked as sent.
    ASSERT_EQ(audit.entries().size(), 1);
    EXPECT_FALSE(audit.entries()[0].sent);

    block.reset();
    EXPECT_EQ(section->test(id), QStringLiteral("Sent"));
    // "Sent" only says that the message left. Whether it arrived with address and argument is read
    // from oscdump's output.
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/house/go")));
    EXPECT_TRUE(dump.text().contains(QStringLiteral("Act one"))) << dump.text().toStdString();
    EXPECT_TRUE(audit.entries().last().sent);
    EXPECT_EQ(section->card(id)->findChild<QLabel*>(QStringLiteral("oscActionResult"))->text(), QStringLiteral("Sent"));

    // Save writes the edited list back; a second save without edits leaves it.
    sheet->save();
    ASSERT_EQ(rig.manager->oscEventActions().size(), 1);
    EXPECT_EQ(rig.manager->oscEventActions()[0].port, dump.port());
}

// First the pure text functions for links, codes and status, then the cloud tab itself over a
// project that already has a code but has the cloud switched off.
TEST(ProjectSettingsSheetCloud, CodesLinksAndStatus)
{
    EXPECT_EQ(CloudSettingsTab::joinLink(QStringLiteral("BCDFGH")), QStringLiteral("corvallet://join/BCDFGH"));
    // The code becomes one path segment of the link, so characters with a meaning in a URL are
    // percent-encoded: the space as %20, the slash as %2F and the question mark as %3F.
    EXPECT_EQ(CloudSettingsTab::joinLink(QStringLiteral("A B/?")), QStringLiteral("corvallet://join/A%20B%2F%3F"));
    // The base address ends in a slash and the result still has a single one before "livenotes".
    // Without a code there is no page, and the next check expects an empty text instead of a link
    // that leads nowhere.
    EXPECT_EQ(CloudSettingsTab::liveNotesURL(QUrl(QStringLiteral("https://cloud.example/")), QStringLiteral("BCD")),
              QStringLiteral("https://cloud.example/livenotes/BCD"));
    EXPECT_EQ(CloudSettingsTab::liveNotesURL(QUrl(QStringLiteral("https://cloud.example")), QString()), QString());
    // A typed code is trimmed and put in capitals. Blank input gives no code, and text with
    // characters that do not belong in one, such as "../x", is refused with a reason for the
    // person.
    EXPECT_EQ(CloudSettingsTab::reconnectCode(QStringLiteral("  bcdfgh\t")), QStringLiteral("BCDFGH"));
    EXPECT_EQ(CloudSettingsTab::reconnectCode(QStringLiteral("   ")), std::nullopt);
    QString why;
    EXPECT_EQ(CloudSettingsTab::reconnectCode(QStringLiteral("../x"), &why), std::nullopt);
    EXPECT_FALSE(why.isEmpty());
    // Being switched off outranks the other flag: the text is "Cloud off" even when that flag is
    // true.
    EXPECT_EQ(CloudSettingsTab::statusText(false, true), QStringLiteral("Cloud off"));
    EXPECT_EQ(CloudSettingsTab::statusText(true, false), QStringLiteral("Cloud on \u00b7 offline"));
    EXPECT_EQ(CloudSettingsTab::backupStatusText(true, true, true), QStringLiteral("Another computer is hosting, standing by"));
    EXPECT_EQ(CloudSettingsTab::backupStatusText(false, false, false), QStringLiteral("Primary host, publishing live"));

    SheetRig rig;
    rig.manager->setLiveNotesCloudCode(QStringLiteral("KEPTCD"));
    auto sheet = rig.open();
    auto* cloud = page<CloudSettingsTab>(*sheet, Tab::cloud);
    EXPECT_FALSE(cloud->cloudOn());
    EXPECT_TRUE(cloud->shareSection()->isHidden());
    EXPECT_EQ(cloud->ownerLabel()->text(), QStringLiteral("\u2014"));
    rig.manager->setIsDirty(false);
    // Switching the cloud on keeps a code the project already has, so links handed out earlier
    // still lead to this show. The share section with its link and picture appears only now.
    cloud->createCloudProject();
    EXPECT_TRUE(cloud->cloudOn());
    EXPECT_EQ(rig.manager->liveNotesCloudCode(), QStringLiteral("KEPTCD"));
    EXPECT_EQ(cloud->codeLabel()->text(), QStringLiteral("KEPTCD"));
    EXPECT_FALSE(cloud->shareSection()->isHidden());
    EXPECT_TRUE(cloud->urlLabel()->text().endsWith(QStringLiteral("/livenotes/KEPTCD")));
    ASSERT_FALSE(cloud->qrCode()->pixmap().isNull());
    // Where zbarimg is installed, the picture is read back by an independent decoder. Without it
    // the test goes on and only knows that a picture exists.
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        const QString png = rig.path(QStringLiteral("qr.png"));
        const QPixmap code = cloud->qrCode()->pixmap();
        // The code is enlarged four times with the fast transformation, which repeats pixels
        // instead of blending them, so the edges of the squares stay sharp for the decoder.
        ASSERT_TRUE(code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(png));
        QProcess zbar;
        // With --raw zbarimg prints the content alone, without the name of the code type, so that
        // after trimming the line end it can be compared directly with the link on the tab.
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        ASSERT_TRUE(zbar.waitForFinished(30'000));
        EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), cloud->urlLabel()->text());
    }
    // "Show QR": the large code as a sheet over the settings sheet, until Done.
    cloud->showQRButton()->click();
    EXPECT_TRUE(cloud->qrSheetShown());
    ASSERT_TRUE(waitUntil([&] { return cloud->qrSheet()->currentSheet() != nullptr; }));
    auto* large = cloud->qrSheet()->currentSheet()->findChild<QLabel*>(QStringLiteral("liveNotesLargeQR"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->pixmap().width(), 320);
    // Window modality blocks the settings sheet below the large code, but not the application's
    // other windows.
    EXPECT_EQ(cloud->qrSheet()->currentSheet()->windowModality(), Qt::WindowModal);
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        const QString png = rig.path(QStringLiteral("large-qr.png"));
        ASSERT_TRUE(large->pixmap().save(png));
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        ASSERT_TRUE(zbar.waitForFinished(30'000));
        EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), cloud->urlLabel()->text());
    }
    QPushButton* done = nullptr;
    for (QPushButton* button : cloud->qrSheet()->currentSheet()->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Done"))
            done = button;
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->isDefault());
    done->click();
    // The tab's own state changes on the click, while the presented sheet goes away a little later
    // through the event loop; hence one direct check and one that waits.
    EXPECT_FALSE(cloud->qrSheetShown());
    ASSERT_TRUE(waitUntil([&] { return !cloud->qrSheet()->isPresented(); }));
    EXPECT_TRUE(rig.manager->isDirty());

    // A new code really replaces the old one and has six characters. Reconnecting below takes a
    // code of five, so that length is not demanded of codes that are typed in.
    cloud->newCode();
    EXPECT_NE(rig.manager->liveNotesCloudCode(), QStringLiteral("KEPTCD"));
    EXPECT_EQ(rig.manager->liveNotesCloudCode()->size(), 6);
    type(cloud->reconnectField(), QStringLiteral(" oldcd "));
    cloud->reconnectButton()->click();
    EXPECT_EQ(rig.manager->liveNotesCloudCode(), QStringLiteral("OLDCD"));
    EXPECT_TRUE(cloud->reconnectField()->text().isEmpty());

    // In this report mode the row with the trigger picker is hidden. The change comes from the
    // project, not from a click, so the open tab has to follow the project.
    rig.manager->setReportMode(ReportMode::storeDraft);
    EXPECT_TRUE(cloud->triggerPicker()->parentWidget()->isHidden());
    cloud->disableCloud();
    EXPECT_FALSE(rig.manager->liveNotesCloudEnabled());
    // Switching the cloud off keeps the code, so that switching it on again returns to the same
    // cloud show.
    EXPECT_EQ(rig.manager->liveNotesCloudCode(), QStringLiteral("OLDCD"));
    EXPECT_EQ(cloud->statusLabel()->text(), QStringLiteral("Cloud off"));
}

// Choosing a logo reads the file off the main thread and reports through a signal. Data that
// cannot be shown as a picture is still kept, while a path that cannot be read leaves the present
// logo alone.
TEST(ProjectSettingsSheetShow, LogoIsReadOnAWorkerAndRefusedWhenNotAFile)
{
    SheetRig rig;
    auto sheet = rig.open();
    auto* show = page<ShowSettingsTab>(*sheet, Tab::general);
    EXPECT_EQ(show->logoPreview()->text(), QStringLiteral("No logo"));
    EXPECT_TRUE(show->removeLogoButton()->isHidden());

    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The literal is in two parts because "f" is a hex digit and would otherwise be read as
    // part of the escape before it.
    const QByteArray heic("\x00\x00\x00\x18" "ftypheic", 12);
    const QString path = rig.path(QStringLiteral("logo.heic"));
    ProjectHarness::writeFile(path, heic);
    // The spy is connected before the read begins, so a signal from a very quick read is not
    // missed.
    QSignalSpy done(show, &ShowSettingsTab::logoReadFinished);
    rig.manager->setIsDirty(false);
    show->chooseLogo(path);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(rig.manager->showLogoData(), heic);  // kept as bytes
    // There is no picture to preview, so the text stays "No logo". The Remove button goes by the
    // stored bytes instead and appears, or such a logo could not be removed.
    EXPECT_EQ(show->logoPreview()->text(), QStringLiteral("No logo"));
    EXPECT_FALSE(show->removeLogoButton()->isHidden());
    EXPECT_TRUE(rig.manager->isDirty());

    show->chooseLogo(rig.root);  // a folder
    // A failed read sends the same finished signal as a good one. The earlier bytes stay and the
    // message on the tab explains the failure.
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(rig.manager->showLogoData(), heic);
    EXPECT_FALSE(show->logoMessage()->isHidden());

    // Closing the sheet while a read is on its way is safe.
    show->chooseLogo(path);
    sheet.reset();
    // Gives the worker's result time to arrive after the page it was meant for is gone.
    QTest::qWait(50);

    // The pointer led into the sheet just destroyed, so it is cleared before a new sheet is
    // opened.
    show = nullptr;
    auto again = rig.open();
    page<ShowSettingsTab>(*again, Tab::general)->removeLogo();
    EXPECT_EQ(rig.manager->showLogoData(), std::nullopt);
}

// Two logos chosen one after the other: the newest choice wins whichever read
// lands last, and Save pressed while the read is on its way saves once it has
// landed, with the logo.
TEST(ProjectSettingsSheetShow, TheNewestLogoChoiceWinsAndSaveWaitsForItsRead)
{
    SheetRig rig;
    const QString showFile = rig.path(QStringLiteral("Show.qvshow"));
    // With a project file already set, Save can write straight to it and needs no file dialog.
    rig.manager->setProjectURL(QUrl::fromLocalFile(showFile));
    std::mutex gate;
    // The test holds this lock from the start, which stops a read of slow.png inside the reader
    // until the test lets go. Each phase below locks it again before it starts the next slow read.
    std::unique_lock<std::mutex> held(gate);
    // Counted on the worker and read on the test's thread, hence atomic. Waiting for the next
    // value proves that the read is really inside the reader and not just queued.
    std::atomic<int> slowStarted{0};
    ProjectSettingsSheet::Managers m;
    m.appState = rig.appState.get();
    m.project = rig.manager.get();
    m.cues = &rig.cues;
    m.osc = rig.osc.get();
    // Stands in for reading the file, so none of the logo paths has to exist. The name alone
    // decides: slow.png waits for the gate and gives "older", anything else gives "newer" at once.
    m.readLogo = [&](const QString& path) -> Expected<QByteArray> {
        if (path.endsWith(QStringLiteral("slow.png"))) {
            ++slowStarted;
            const std::lock_guard<std::mutex> wait(gate);
            return QByteArray("older");
        }
        return QByteArray("newer");
    };
    ProjectSettingsSheet sheet(m);
    auto* show = page<ShowSettingsTab>(sheet, Tab::general);
    QSignalSpy read(show, &ShowSettingsTab::logoReadFinished);

    // The older read is held (its folder does not answer) while the newer
    // one, from another folder, lands.
    const QString slowFolder = FolderQueues::folderOf(rig.path(QStringLiteral("slow.png")));
    show->chooseLogo(rig.path(QStringLiteral("slow.png")));
    ASSERT_TRUE(waitUntil([&] { return slowStarted.load() == 1; }));
    // The second logo must lie in another folder: reads are queued by folder, and one from the
    // same folder would wait behind the blocked one.
    show->chooseLogo(test::makeTempDir(QStringLiteral("other-logos")) + QStringLiteral("/fast.png"));
    ASSERT_TRUE(read.wait(30000));
    EXPECT_EQ(rig.manager->showLogoData(), QByteArray("newer"));
    held.unlock();
    // Draining the folder's queue makes sure that the released read has finished, and processing
    // events then delivers whatever it posted. Only after both does an unchanged logo prove that
    // the late result was dropped.
    FolderQueues::drain(slowFolder);
    test::processEvents();
    EXPECT_EQ(rig.manager->showLogoData(), QByteArray("newer"));
    // Both reads have ended but only one signal came: a read overtaken by a newer choice reports
    // nothing.
    EXPECT_EQ(read.count(), 1);

    // Save while a read is on its way: nothing is written until it lands.
    held.lock();
    show->chooseLogo(rig.path(QStringLiteral("slow.png")));
    ASSERT_TRUE(waitUntil([&] { return slowStarted.load() == 2; }));
    ASSERT_TRUE(show->isReadingLogo());
    auto* save = show->findChild<QPushButton*>(QStringLiteral("saveProjectFile"));
    ASSERT_NE(save, nullptr);
    save->click();
    test::processEvents();
    // No write is pending and no file exists, so the click on Save was kept back and not carried
    // out with the old logo.
    EXPECT_EQ(rig.manager->pendingDocumentWrites(), 0);
    EXPECT_FALSE(QFileInfo::exists(showFile));
    held.unlock();
    ASSERT_TRUE(read.wait(30000));
    EXPECT_EQ(rig.manager->showLogoData(), QByteArray("older"));
    // The file can appear before the manager has finished its bookkeeping, so the test waits for
    // both, and the next phase begins with no write under way.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(showFile) && rig.manager->pendingDocumentWrites() == 0; }));

    // Remove while a Save waits for a read: the read is dropped and the Save
    // runs at once, without a logo.
    ASSERT_TRUE(QFile::remove(showFile));
    held.lock();
    show->chooseLogo(rig.path(QStringLiteral("slow.png")));
    ASSERT_TRUE(waitUntil([&] { return slowStarted.load() == 3; }));
    save->click();
    test::processEvents();
    EXPECT_FALSE(QFileInfo::exists(showFile));
    // The reader is still held at this point. If Save now writes the file, it was the removal that
    // released it and not the end of the read.
    show->removeLogo();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(showFile) && rig.manager->pendingDocumentWrites() == 0; }));
    EXPECT_FALSE(rig.manager->showLogoData());
    // Only now does the dropped read finish, with "older" as its result. It must not bring the
    // removed logo back, which the last check shows.
    held.unlock();
    FolderQueues::drain(slowFolder);
    test::processEvents();
    EXPECT_FALSE(rig.manager->showLogoData());
}

// The FILES group writes the project at once: the subfolder switch moves
// the default texts, overrides show their path and "Default"; the video
// folder goes through the project and a missing one is reported after the
// worker's check.
TEST(ProjectSettingsSheetShow, FoldersAreWrittenAtOnceAndAMissingVideoFolderIsShown)
{
    SheetRig rig;
    auto panels = std::make_shared<ScriptedFilePanels>();
    // The shared file dialogs are replaced by scripted ones for the whole process, so the test has
    // to put them back at its end or later tests would get them too.
    FilePanels::setShared(panels);
    auto sheet = rig.open();
    auto* show = page<ShowSettingsTab>(*sheet, Tab::general);
    EXPECT_EQ(show->fileLabel()->text(), QStringLiteral("Unsaved"));
    EXPECT_EQ(show->folderText(QStringLiteral("Snapshots"))->text(), QStringLiteral("Beside each recording"));
    show->findChild<QCheckBox*>(QStringLiteral("filesInSubfolders"))->click();
    EXPECT_TRUE(rig.manager->filesInSubfolders());
    EXPECT_EQ(show->folderText(QStringLiteral("Snapshots"))->text(), QStringLiteral("Snapshots folder beside the show file"));

    const QString video = rig.path(QStringLiteral("Drive/Video"));
    QDir().mkpath(video);
    // The answer is queued before the click, because the click itself asks for the folder.
    panels->answerOpen(QStringList{video});
    QSignalSpy checked(show, &ShowSettingsTab::videoFolderChecked);
    show->videoElsewhereBox()->click();
    ASSERT_TRUE(waitUntil([&] { return rig.manager->externalVideoFolder() == QUrl::fromLocalFile(video); }));
    EXPECT_FALSE(show->videoFolderRow()->isHidden());
    // The check may already have finished during the wait above. Waiting only for a further signal
    // would then run into the time limit, so the count is looked at first.
    ASSERT_TRUE(checked.count() > 0 || checked.wait(30000));
    EXPECT_TRUE(show->videoMissingLabel()->isHidden());

    // A show whose folder is not there (the drive is away): the stored
    // setting stays, the tab says it is missing. (The application state
    // makes a chosen folder itself, so this one is never chosen.)
    rig.manager->setExternalVideoFolder(QUrl::fromLocalFile(rig.path(QStringLiteral("Away/Video"))));
    EXPECT_TRUE(waitUntil([&] { return !show->videoMissingLabel()->isHidden(); }));
    EXPECT_FALSE(show->findChild<QPushButton*>(QStringLiteral("revealVideoFolder"))->isEnabled());

    show->videoElsewhereBox()->click();
    // Switching the box off clears the stored folder altogether, the missing one included, and
    // hides its row.
    EXPECT_EQ(rig.manager->externalVideoFolder(), std::nullopt);
    EXPECT_TRUE(show->videoFolderRow()->isHidden());
    FilePanels::setShared(nullptr);
}

// The known-target menu fills a card from the configured links and the
// devices heard; "Forget" drops a host whatever it was seen as; a catalogue
// entry becomes an ordinary card on "Recording starts".
TEST(ProjectSettingsSheetOSC, KnownTargetsAndSuggestedCommands)
{
    SheetRig rig;
    KnownTargetsStore store(rig.defaults);
    store.record(QStringLiteral("10.0.0.9"), KnownTargetKind::eos);
    store.record(QStringLiteral("10.0.0.7"), KnownTargetKind::other, QStringLiteral("Art-Net timecode source"));
    // The same host is recorded under two kinds, so forgetting it further down has to remove both
    // entries and not just the first one found.
    store.record(QStringLiteral("10.0.0.7"), KnownTargetKind::eos);
    store.record(QStringLiteral("DESK.local"), KnownTargetKind::ma3);
    // The store is told hosts and kinds but no ports. This is the port expected in the card once a
    // heard console is chosen.
    rig.osc->setConsoleOutPort(8000);
    ProjectSettingsSheet::Managers m;
    m.appState = rig.appState.get();
    m.project = rig.manager.get();
    m.osc = rig.osc.get();
    m.knownTargets = &store;
    // Three configured links come down to one choice: the one with a blank host is dropped, and
    // the last repeats the host and port of the first, whose title is kept.
    m.configuredTargets = [] {
        return QList<KnownTargets::Choice>{{QStringLiteral("desk.local"), 8000, QStringLiteral("Console output · desk.local")},
                                           {QStringLiteral(" "), 53000, QStringLiteral("QLab ·  ")},
                                           {QStringLiteral("desk.local"), 8000, QStringLiteral("disguise · desk.local")}};
    };
    ProjectSettingsSheet sheet(m);
    auto* section = sheet.findChild<OSCEventActionsSection*>();
    ASSERT_NE(section, nullptr);
    section->addAction();
    const QUuid id = sheet.draft().oscActions[0].id;
    const auto [configured, seen] = section->targetChoices();
    ASSERT_EQ(configured.size(), 1);
    EXPECT_EQ(configured[0].title, QStringLiteral("Console output · desk.local"));
    QStringList seenHosts;
    for (const auto& choice : seen)
        seenHosts.append(choice.host);
    // Host names do not depend on capitals, so "DESK.local" is the configured "desk.local" and is
    // not offered a second time among the devices heard.
    EXPECT_FALSE(seenHosts.contains(QStringLiteral("DESK.local")));  // configured in another case
    EXPECT_TRUE(seenHosts.contains(QStringLiteral("10.0.0.9")));

    for (const auto& choice : seen)
        if (choice.host == QStringLiteral("10.0.0.9"))
            section->chooseTarget(id, choice);
    EXPECT_EQ(sheet.draft().oscActions[0].host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(sheet.draft().oscActions[0].port, 8000);
    EXPECT_EQ(section->card(id)->findChild<QLineEdit*>(QStringLiteral("oscActionHost"))->text(), QStringLiteral("10.0.0.9"));

    section->forgetTarget(QStringLiteral("10.0.0.7"));
    for (const KnownTarget& target : store.targets())
        EXPECT_NE(target.host, QStringLiteral("10.0.0.7"));
    // A second store over the same defaults reads back the same list, so the removal was stored at
    // once and did not wait for the sheet's Save.
    EXPECT_EQ(KnownTargetsStore(rig.defaults).targets(), store.targets());  // saved

    // The suggestion is looked up by its title, so the test does not depend on its place in the
    // catalogue.
    std::optional<ProjectOSCSuggestion> go;
    for (const ProjectOSCSuggestion& entry : ProjectOSCSuggestion::suggestions(QStringLiteral("grandMA3")))
        if (entry.title == QStringLiteral("Go Sequence 1 Cue 1"))
            go = entry;
    ASSERT_TRUE(go);
    section->addSuggestion(*go);
    const ProjectOSCAction& added = sheet.draft().oscActions.last();
    EXPECT_EQ(added.event, ProjectOSCEvent::recordStart);
    EXPECT_EQ(added.label, QStringLiteral("Go Sequence 1 Cue 1"));
    EXPECT_EQ(added.address, QStringLiteral("/gma3/cmd"));
    ASSERT_EQ(added.args.size(), 1);
    EXPECT_EQ(added.args[0].text, QStringLiteral("Go Sequence 1 Cue 1"));
    EXPECT_NE(section->card(added.id), nullptr);
}

// The logo reaches the show's cloud page only while the cloud project is
// on: chosen while it is off nothing is sent; on, the upload and the
// removal reach the fake cloud.
TEST(ProjectSettingsSheetShow, LogoUploadAndClearOnlyWhileTheCloudIsOn)
{
    CloudRig cloudRig;
    const QString code = QStringLiteral("LOGOS1");
    cloudRig.cloud.issueToken(code);
    // The client needs the show's push token for its uploads. It is stored under a name that ends
    // in the code, before that code is activated, so that the client finds it.
    cloudRig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloudRig.cloud.show(code).token);
    cloudRig.client->setEnabled(true);
    cloudRig.client->activateSessionCode(code);

    SheetRig rig;
    rig.manager->setLiveNotesCloudCode(code);
    ProjectSettingsSheet::Managers m;
    m.appState = rig.appState.get();
    m.project = rig.manager.get();
    m.cloud = cloudRig.client.get();
    ProjectSettingsSheet sheet(m);
    auto* show = page<ShowSettingsTab>(sheet, Tab::general);
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = rig.path(QStringLiteral("logo.png"));
    ASSERT_TRUE(image.save(path));
    QSignalSpy read(show, &ShowSettingsTab::logoReadFinished);

    show->chooseLogo(path);  // cloud off
    ASSERT_TRUE(read.wait(30000));
    ASSERT_TRUE(rig.manager->showLogoData());
    // Nothing went out for it: the first logo the cloud sees is the next one.

    rig.manager->setLiveNotesCloudEnabled(true);
    show->chooseLogo(path);
    ASSERT_TRUE(read.wait(30000));
    // If the logo chosen while the cloud was off had been kept for later, it would turn up here as
    // well and the count would go beyond one.
    ASSERT_TRUE(waitUntil([&] { return cloudRig.cloud.show(code).logos.size() == 1; }));
    EXPECT_TRUE(cloudRig.cloud.show(code).logos[0].contains(QStringLiteral("imageBase64")));
    show->removeLogo();
    ASSERT_TRUE(waitUntil([&] { return cloudRig.cloud.show(code).logos.size() == 2; }));
    // A removal is a message of its own, marked "clear". The fake cloud therefore holds two
    // entries afterwards, not none.
    EXPECT_EQ(cloudRig.cloud.show(code).logos[1].value(QStringLiteral("clear")).toBool(), true);
}

// The Members tab: without a show code the panel asks for one; with one it
// lists the cloud show's members and an invitation reaches the service.
TEST(ProjectSettingsSheetMembers, ThePanelListsTheShowsMembersAndInvites)
{
    CloudRig cloudRig;
    SheetRig rig;
    ProjectSettingsSheet::Managers m;
    m.appState = rig.appState.get();
    m.project = rig.manager.get();
    m.cloud = cloudRig.client.get();
    // Replaces the state assigned three lines earlier; the later value is the one the sheet gets.
    m.appState = &cloudRig.state;  // the state the cloud client fills with join requests
    ProjectSettingsSheet sheet(m);
    auto* panel = sheet.findChild<MemberRightsPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("membersNoCode"))->isHidden());

    const QString code = QStringLiteral("TEAMS1");
    cloudRig.cloud.issueToken(code);
    cloudRig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloudRig.cloud.show(code).token);
    // The members are put into the fake cloud before the client is switched on, so its first query
    // already finds them. One is active and one pending; a third person waits in the separate list
    // of requests.
    cloudRig.cloud.show(code).members = QJsonArray{
        QJsonObject{{"email", "sm@x.org"}, {"display_name", "Sam"}, {"role", "owner"}, {"status", "active"}},
        QJsonObject{{"email", "lx@x.org"}, {"role", "member"}, {"status", "pending"}}};
    cloudRig.cloud.show(code).pendingMembers =
        QJsonArray{QJsonObject{{"email", "fly@x.org"}, {"display_name", "Flo"}}};
    cloudRig.client->setEnabled(true);
    cloudRig.client->activateSessionCode(code);
    ASSERT_TRUE(waitUntil([&] { return panel->memberTexts().size() == 1; }));
    EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("membersNoCode"))->isHidden());
    EXPECT_EQ(panel->memberTexts(), QStringList{QStringLiteral("Sam")});
    // Requests come from both sources: the people waiting and the members still pending. A display
    // name is shown where there is one ("Flo"), otherwise the mail address. The pending member is
    // not counted among the members above.
    ASSERT_TRUE(waitUntil([&] { return panel->requestTexts() == (QStringList{"Flo", "lx@x.org"}); }));
    panel->invite(QStringLiteral("wardrobe@x.org"));
    ASSERT_TRUE(waitUntil([&] { return !cloudRig.cloud.show(code).memberActions.isEmpty(); }));
    EXPECT_EQ(cloudRig.cloud.show(code).memberActions[0].value(QStringLiteral("email")).toString(),
              QStringLiteral("wardrobe@x.org"));
    panel->answerRequest(QStringLiteral("fly@x.org"), true);
    // The invitation is the first recorded action, so the answer to the request must be the
    // second. The true passed above becomes "approve".
    ASSERT_TRUE(waitUntil([&] { return cloudRig.cloud.show(code).memberActions.size() == 2; }));
    EXPECT_EQ(cloudRig.cloud.show(code).memberActions[1].value(QStringLiteral("action")).toString(), QStringLiteral("approve"));
}

// What the sheet saved travels in the show file: saved, then opened by
// another project manager, the document carries every staged setting.
TEST(ProjectSettingsSheetSave, TheSavedSettingsTravelInTheShowFile)
{
    SheetRig rig;
    rig.appState->setShowName(QStringLiteral("Hamlet"));
    auto sheet = rig.open();
    // The draft is filled directly instead of through the fields: this test is about what Save and
    // the show file carry, not about typing.
    ProjectSettingsDraft& draft = sheet->draft();
    draft.showStartText = QStringLiteral("1.5");
    draft.showEndText = QStringLiteral("120");
    draft.hasIntervals = true;
    // The last text is a length in minutes: "15" comes back as 900 seconds, 15 times 60.
    draft.intervalRows = {{QUuid::createUuid(), QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("15")}};
    // A show time has a full date in the draft, but the file keeps the time of day only, and so
    // the reopened project lists "19:30".
    draft.showTimes = {{QUuid::createUuid(), QDateTime(QDate::currentDate(), QTime(19, 30))}};
    draft.ignoredCueLists = QStringLiteral("5-61");
    draft.recipientsText = QStringLiteral("sm@x.org");
    draft.quickNotesEdit = {{QStringLiteral("sound"), QStringLiteral("Level, Late")}};
    draft.deptLabelsEdit = {{QStringLiteral("props"), QStringLiteral("Props dept")}};
    draft.deptColors = {{QStringLiteral("props"), QStringLiteral("#12ab34")}};
    draft.showStateAutoAdvance = false;
    sheet->save();
    const QUrl file = rig.url(QStringLiteral("Shows/Hamlet.qvshow"));
    QDir().mkpath(rig.path(QStringLiteral("Shows")));
    ASSERT_TRUE(rig.manager->saveProjectAs(*rig.appState, file));

    // A second manager starts without these settings, so whatever it reports after opening must
    // have come from the file.
    std::unique_ptr<ProjectManager> reopened = rig.makeManager();
    reopened->openProject(file, *rig.appState, false);
    ASSERT_EQ(reopened->projectURL(), file);
    EXPECT_EQ(reopened->showStartCue(), 1.5);
    EXPECT_EQ(reopened->showEndCue(), 120.0);
    ASSERT_EQ(reopened->timingIntervals().size(), 1);
    EXPECT_EQ(reopened->timingIntervals()[0].durationSeconds, 900.0);
    EXPECT_EQ(reopened->showTimes(), QStringList{QStringLiteral("19:30")});
    EXPECT_EQ(reopened->ignoredCueLists(), QStringLiteral("5-61"));
    EXPECT_EQ(reopened->sessionReportRecipients(), QStringList{QStringLiteral("sm@x.org")});
    EXPECT_EQ(reopened->quickNotes().value(QStringLiteral("sound")), (QStringList{"Level", "Late"}));
    EXPECT_EQ(reopened->departmentLabels().value(QStringLiteral("props")), QStringLiteral("Props dept"));
    EXPECT_EQ(reopened->departmentColors().value(QStringLiteral("props")), QStringLiteral("#12ab34"));
    EXPECT_FALSE(reopened->showStateAutoAdvance());

    // Open… closes the sheet before another show comes in.
    const QUrl other = rig.url(QStringLiteral("Shows/Other.qvshow"));
    // Saving under a second name makes that file the current project. Opening the first one again
    // is then a real change of project that the test can see.
    ASSERT_TRUE(rig.manager->saveProjectAs(*rig.appState, other));
    auto panels = std::make_shared<ScriptedFilePanels>();
    panels->answerOpen(QStringList{file.toLocalFile()});
    FilePanels::setShared(panels);
    auto again = rig.open();
    const int closesBefore = rig.closes;
    auto* show = page<ShowSettingsTab>(*again, Tab::general);
    const QList<QPushButton*> buttons = show->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        if (button->text() == QStringLiteral("Open\u2026"))
            button->click();
    // The close is expected as soon as the click returns, while the other show is waited for on
    // the next line; the order of the two is the point.
    EXPECT_EQ(rig.closes, closesBefore + 1);
    EXPECT_TRUE(waitUntil([&] { return rig.manager->projectURL() == file; }));
    FilePanels::setShared(nullptr);

    // A show opened elsewhere (the File menu) closes an open sheet unsaved.
    again.reset();
    auto open = rig.open();
    open->draft().showName = QStringLiteral("Not for the other show");
    const int before = rig.closes;
    rig.manager->openProject(other, *rig.appState, false);
    EXPECT_EQ(rig.closes, before + 1);
    // The staged name must be dropped with the old sheet; saving it on closing would put it into
    // the show just opened.
    EXPECT_NE(rig.appState->showName(), QStringLiteral("Not for the other show"));
}

}  // namespace

}  // namespace ProjectSettingsSheetTest_cpp

namespace ProjectSettingsSheetTest_cpp {

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is turned into linear light, then
// weighted by how bright the eye sees it. Black gives 0 and white gives 1.
double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

// The WCAG contrast ratio. The order of the colours does not matter, since the lighter one always
// goes on top. It runs from 1 for equal colours to 21 for black on white (1.05 / 0.05); the added
// 0.05 also keeps the division valid for black.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text a widget shows, none for one that shows none.
QString shownText(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    // An empty field shows its placeholder, so that is the text to judge. The contrast check
    // covers placeholders this way without a case of its own.
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        return combo->currentText();
    return {};
}

// Every text of the sheet's tab as it is drawn: the ink read from the
// picture (the pixel that stands out most from the area's commonest one, its
// background) against that background, below 4.5 : 1 said, one line each.
QStringList faintTexts(ProjectSettingsSheet& sheet)
{
    QStringList faint;
    // One picture for each drawn surface, shared by all the texts on it. Grabbing the page again
    // for every label would be slow and give the same pixels.
    QHash<QWidget*, QImage> pictures;
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        const QString text = shownText(*widget).trimmed();
        // findChildren goes through all tabs. isVisibleTo leaves out those not selected but keeps
        // what is merely scrolled out of view, which is still to be checked.
        if (text.isEmpty() || !widget->isVisibleTo(&sheet) || widget->width() < 4 || widget->height() < 4)
            continue;
        // Drawn whole by the content it scrolls in (what is out of view too).
        QWidget* drawn = &sheet;
        // A QScrollArea holds a viewport, and the viewport holds the content. So the climb looks
        // for a widget whose grandparent is a scroll area and which is that area's content. It
        // stops at the innermost one; a text outside any scroll area is taken from the sheet
        // itself.
        for (QWidget* up = widget->parentWidget(); up && up != &sheet; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up->parentWidget() ? up->parentWidget()->parentWidget() : nullptr);
                area && area->widget() == up) {
                drawn = up;
                break;
            }
        if (!drawn->isVisibleTo(&sheet))
            continue;
        if (!pictures.contains(drawn))
            pictures.insert(drawn, drawn->grab().toImage().convertToFormat(QImage::Format_RGB32));
        const QImage& picture = pictures[drawn];
        // The widget's place in the picture's own pixels, which at a scale of 200 % are not the
        // widget's coordinates. The loops below index the picture with it directly.
        const QRect area = test::rectIn(*drawn, *widget, picture);
        if (area.width() < 4 || area.height() < 4)
            continue;
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[picture.pixel(x, y)];
        // The commonest colour is taken as the background, since letters cover less of their area
        // than what lies behind them.
        QRgb background = 0;
        int most = -1;
        for (auto each = counts.cbegin(); each != counts.cend(); ++each)
            if (each.value() > most) {
                most = each.value();
                background = each.key();
            }
        // The highest contrast in the area is taken as the ink. The smoothed edges of letters are
        // mixtures and come out lower, so the core of a stroke decides. An area of a single colour
        // stays at 1 and is reported, which catches text that is not drawn at all.
        double best = 1;
        for (auto each = counts.cbegin(); each != counts.cend(); ++each)
            best = std::max(best, contrast(each.key(), background));
        if (best < 4.5)
            faint.append(QStringLiteral("%1 \u201c%2\u201d%3 reads %4 : 1")
                             .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(40),
                                  widget->isEnabled() ? QString() : QStringLiteral(" (unavailable)"))
                             .arg(best, 0, 'f', 2));
    }
    return faint;
}

// The width a field needs for its placeholder to be drawn whole: the text,
// the field's margins and frame as its style draws them, and the buttons
// inside it.
int placeholderWidth(const QLineEdit& field)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    // The style is asked about an imagined field 1000 pixels wide. Whatever it leaves out for the
    // contents is frame and padding: contents of 990 would mean 10. The real width plays no part,
    // so the result is right for fields that are too narrow.
    option.rect = QRect(0, 0, 1000, field.height());
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    // Adds the width of buttons placed inside the field, which take room from the text. Hidden
    // ones and those not yet laid out, with no height, do not count.
    int inside = 0;
    for (const QWidget* child : field.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(&field) && child->geometry().height() > 0)
            inside += child->width();
    // (QLineEdit keeps 2 px of its own either side of its text.)
    return field.fontMetrics().horizontalAdvance(field.placeholderText()) + (1000 - contents.width()) + margins.left()
           + margins.right() + inside + 2 * 2;
}

// Every text of the sheet that does not fit the place it is drawn in, one
// line each: a label shorter than its lines need at its width (a descender
// or a line cut) or narrower than its one line, a button shorter or
// narrower than its text and padding, an empty field narrower than its
// placeholder.
QStringList cutTexts(ProjectSettingsSheet& sheet)
{
    QStringList cut;
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        const QString text = shownText(*widget).trimmed();
        if (text.isEmpty() || !widget->isVisibleTo(&sheet))
            continue;
        // A dimension left at 0 is not checked. Wrapped labels are checked for height at their
        // present width, fields for width alone, one-line labels and buttons for both. A field
        // with text is skipped because its text can scroll.
        QSize needed;
        if (auto* label = qobject_cast<QLabel*>(widget))
            needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            needed = button->sizeHint();
        else if (auto* field = qobject_cast<QLineEdit*>(widget); field && field->text().isEmpty())
            needed = QSize(placeholderWidth(*field), 0);
        else
            continue;
        if (needed.height() > widget->height() || needed.width() > widget->width())
            cut.append(QStringLiteral("%1 %2 \u201c%3\u201d is %4x%5, needs %6x%7")
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                text.left(40))
                           .arg(widget->width())
                           .arg(widget->height())
                           .arg(needed.width())
                           .arg(needed.height()));
    }
    return cut;
}

// At 200 % on a laptop's display, each tab of the sheet as a person reads
// it: every text (captions, section headers, placeholders, what is
// unavailable) stands out from what it is drawn on by 4.5 : 1 at least, and
// is whole (the sidebar's tabs, every caption's lines).
void expectEveryTextReadable()
{
    SheetRig rig;
    auto sheet = rig.open();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), 60000));
    // Everything below is measured at double scale. If the scale factor had not reached this
    // process, the test would pass or fail for the wrong size, so it stops here.
    ASSERT_EQ(sheet->devicePixelRatio(), 2.0);
    processEvents();
    for (Tab tab : ProjectSettingsSheet::allTabs) {
        SCOPED_TRACE(ProjectSettingsSheet::rawValue(tab).toStdString());
        sheet->selectTab(tab);
        processEvents();
        const QStringList faint = faintTexts(*sheet);
        // All findings of a tab go into one message, so a single run shows every faint text and
        // not only the first.
        EXPECT_TRUE(faint.isEmpty()) << faint.join(u'\n').toStdString();
        const QStringList cut = cutTexts(*sheet);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    }
}

// Name of the environment variable that marks the inner run of the test below, the one that has
// the private display.
constexpr const char* kReadOnDisplay = "CORVALLET_PROJECT_SETTINGS_READ_ON_X11";

}  // namespace

// Runs in two stages. The outer run starts the same test again on a private X display; the inner
// run finds the marker variable set and does the reading. Without the marker check the inner run
// would start yet another one.
TEST(ProjectSettingsSheetX11, EveryTextOfEveryTabReadsAt200Percent)
{
    if (qEnvironmentVariableIsSet(kReadOnDisplay)) {
        // The inner run must really use the X11 platform; offscreen, its results would say nothing
        // about a real display.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectEveryTextReadable();
        return;
    }
    // Qt reads the scale factor when the application object is created, so setting it has no
    // effect on this process. It is meant for the one started below, which inherits the
    // environment.
    qputenv("QT_SCALE_FACTOR", "2");
    // Takes the variable out again however the test is left, so that processes started by later
    // tests are not scaled too.
    const auto unscaled = qScopeGuard([] { qunsetenv("QT_SCALE_FACTOR"); });
    // The display has 1366 x 768 pixels, which at double scale leaves 683 x 384 logical ones,
    // about the area the small-sheet tests above use. A window manager is needed for the windows
    // to be placed and sized as on a real desktop.
    test::expectPassOnPrivateXDisplay(QStringLiteral("ProjectSettingsSheetX11.*"), QString::fromLatin1(kReadOnDisplay),
                                      test::WindowManager::openbox, QSize(1366, 768));
}

}  // namespace ProjectSettingsSheetTest_cpp
