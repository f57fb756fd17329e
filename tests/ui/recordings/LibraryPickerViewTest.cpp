// The recordings list over a real project manager: sessions and rows in one
// painted list, in-place updates, session moves, titles and notes saved and
// read back, removals undone and redone with the window's undo manager, the
// removal banner's 10 s, the timecode tab and its exports, and Find Missing.
#include "project/ProjectManagerTestHarness.h"

#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"
#include "support/HeldFolderQueues.h"
#include "support/SmallDisk.h"
#include "support/TestTakes.h"

#include "foundation/Bookmark.h"
#include "library/LibraryMoveState.h"
#include "library/LibraryTakeGroupState.h"
#include "library/OtherFileMetaIndex.h"
#include "model/CueSourceDescriptor.h"
#include "project/LibraryRemovalCenter.h"
#include "project/LibrarySessions.h"
#include "ui/kit/UndoManager.h"
#include "ui/recordings/GroupIntoSessionSheet.h"
#include "ui/recordings/JoinRecordingsSheet.h"
#include "ui/recordings/LibraryFieldSheet.h"
#include "ui/recordings/LibraryPickerView.h"
#include "ui/recordings/LibraryRemovalBanner.h"
#include "ui/recordings/LibraryRemovals.h"
#include "ui/recordings/LibraryRowList.h"
#include "ui/recordings/LibraryRowModel.h"
#include "ui/recordings/SessionEditSheet.h"
#include "ui/recordings/ShareRecordingSheet.h"
#include "ui/recordings/TakeEditSheet.h"
#include "ui/recordings/LibraryTimecodeView.h"
#include "ui/recordings/MoveToSessionSheet.h"
#include "ui/recordings/TimecodeSectionNameSheet.h"

#include "support/LTCTakeSupport.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QMimeData>
#include <QDropEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace LibraryPickerViewTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// A project with takes on disk (sparse files of a recording's size) in a
// saved project, the list over it and the window's undo manager.
struct PickerFixture {
    // Declared first and so destroyed last, because the members below and the lists built by
    // makeList work on its project manager, app state and defaults.
    ProjectHarness h;
    UndoManager undo;
    // Time passes for the list's timers only when a test calls advance, so the removal banner's
    // ten seconds need no real waiting.
    ManualScheduler timers;
    QList<QUrl> loaded;
    QList<std::pair<QUrl, double>> seeks;
    QStringList notices;
    QHash<QString, SidecarData> sidecars;
    // What the folder chooser answers. While it is unset the chooser passes on no folder, so a
    // test sets it before the action that asks.
    std::optional<QString> chosenFolder;
    QStringList revealed;
    QStringList alerts;
    // One entry per clip: the destination's file name and the audio tracks asked for. It is filled
    // only while no writer is set.
    QList<std::pair<QString, std::optional<QList<int>>>> written;
    // Copied into the services by makeList, so a test that needs an index must set it before
    // building the list.
    OtherFileMetaIndex* metaIndex = nullptr;
    QList<QList<QUrl>> joins;
    int clockReads = 0;    // the list's readings of the wall clock
    QStringList reported;  // Export all failures for the log (any thread)
    QMutex reportedLock;
    // Set: Export all writes through it instead of recording the names.
    std::function<std::optional<QString>(const QString& source, const QString& destination, double start, double end,
                                         const std::optional<QList<int>>& tracks)>
        writer;

    PickerFixture()
    {
        undo.setGroupsByEvent(false);
        // Saved before any take is added. The project file lies in Shows, so the takes' relative
        // paths, such as Video/Hamlet-011126-1A.mov, lead to the files addTake puts in
        // Shows/Video.
        h.manager->saveProjectAs(*h.appState, h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    }

    // Makes the file and then appends its record, so a take's place in recordings() is the order
    // of the addTake calls; later checks by index rely on that. The time counts from 19:00 on 1
    // November 2026, so 60 minutes means 20:00. The default size lies above the 200,000 bytes
    // below which a row is marked unreadable.
    ProjectRecording addTake(const QString& name, int minutesAfter, qint64 size = 300000)
    {
        const QString path = h.path(QStringLiteral("Shows/Video/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing an empty file gives it the wanted length without writing the bytes. That serves
        // for size checks, but the file holds no movie.
        file.resize(size);
        file.close();
        ProjectRecording r;
        r.relativePath = QStringLiteral("Video/") + name;
        r.filename = name;
        r.size = size;
        r.recordingDate = QDateTime(QDate(2026, 11, 1), QTime(19, 0)).addSecs(60 * minutesAfter);
        // A bookmark that cannot be made is stored as empty bytes, and the take is added all the
        // same.
        r.bookmarkData = Bookmark::create(path).value_or(QByteArray());
        QList<ProjectRecording> list = h.manager->recordings();
        list.append(r);
        h.manager->setRecordings(list);
        // The returned record has the same id as the stored one, which is how tests find the
        // take's row under its rec| key.
        return r;
    }

    // `window`: the list is built inside it (the window shows it).
    // `defaults`: the settings it reads, none: the harness's.
    std::unique_ptr<LibraryPickerView> makeList(QWidget* window = nullptr, UserDefaults* defaults = nullptr)
    {
        // The callbacks and services below capture the fixture itself, so the fixture has to
        // outlive the list. In the tests it is declared first, which gives that order.
        LibraryPickerActions actions;
        actions.onLoad = [this](const QUrl& url) { loaded.append(url); };
        actions.onLoadSeeking = [this](const QUrl& url, double seconds) { seeks.append({url, seconds}); };
        actions.onNotice = [this](const QString& text) { notices.append(text); };
        LibraryPickerServices services;
        services.project = h.manager.get();
        services.appState = h.appState.get();
        // A test passes settings of its own when they have to be destroyed before the fixture.
        services.defaults = defaults ? defaults : &h.defaults;
        services.undo = &undo;
        services.metaIndex = metaIndex;
        services.scheduler = &timers;
        services.now = [this] {
            // Counts how often the list asks for the time, which lets a test tell one reading for
            // a whole rebuild from one reading per row.
            ++clockReads;
            return QDateTime::currentDateTime();
        };
        services.readSidecar = [this](const QString& path) -> std::optional<SidecarData> {
            // Sidecars are looked up by file name without the folder. A take with no entry has no
            // sidecar, which the timecode tab then counts as a take without timecode.
            const auto found = sidecars.constFind(QFileInfo(path).fileName());
            return found == sidecars.constEnd() ? std::nullopt : std::optional<SidecarData>(*found);
        };
        services.countAudioTracks = [](const QString&) { return 3; };
        services.chooseFolder = [this](const QString&, const QString&, std::function<void(std::optional<QString>)> done) {
            // Answers before the call returns, with no dialog, so what the list does with the
            // folder has already begun when the click or call comes back.
            done(chosenFolder);
        };
        services.reveal = [this](const QString& path) { revealed.append(path); };
        services.reportExportFailure = [this](const QString& message) {
            // Failures may be reported from the thread that writes the clips, so the list of
            // messages is guarded here and wherever a test reads it.
            QMutexLocker locker(&reportedLock);
            reported.append(message);
        };
        services.makeJoinSheet = [this](const QList<QUrl>& takes, QWidget* parent) -> QDialog* {
            // Records the takes in the order in which they would be joined and gives back a plain
            // dialog, so the picker's part can be checked without running a join.
            joins.append(takes);
            return new QDialog(parent);
        };
        services.alert = [this](const QString& message, const QString& details) {
            // Message and details go into one string with a bar between them, so a test can
            // compare both at once or split them again.
            alerts.append(message + QLatin1Char('|') + details);
        };
        services.writeClip = [this](const QString& source, const QString& destination, double start, double end,
                                    const std::optional<QList<int>>& tracks) -> std::optional<QString> {
            // The writer is looked up at the time of the call, not when the list is built. With
            // none set, the clip is only noted and counts as written: no value means success, a
            // string is the failure's text.
            if (writer)
                return writer(source, destination, start, end, tracks);
            written.append({QFileInfo(destination).fileName(), tracks});
            return std::nullopt;
        };
        auto list = std::make_unique<LibraryPickerView>(std::move(actions), std::move(services), window);
        list->resize(700, 900);
        QWidget* shown = window ? window : list.get();
        // The window becomes visible as far as Qt is concerned without appearing on a screen, so
        // isVisible and mouse events behave as in use.
        shown->setAttribute(Qt::WA_DontShowOnScreen, true);
        shown->resize(700, 900);
        shown->show();
        list->show();
        // The rows follow once the takes' files are found off the main thread.
        EXPECT_TRUE(waitUntil([this] { return h.manager->resolvedRecordingURLs().has_value(); }));
        // The files being found does not yet mean that the rows show it; this pass through the
        // event loop lets the list take up the result.
        processEvents();
        return list;
    }

    // Turns rows into strings that can be compared. A take's real key holds its random id, so it
    // is replaced by its title, as in rec:Show 1B; other rows keep their key, for example
    // group|project|Hamlet-011126-1.
    static QStringList keys(const LibraryPickerView& list)
    {
        // The project's part of the list: up to the Other Files section.
        QStringList out;
        for (const LibraryRow& row : list.list()->rowModel()->rows()) {
            if (row.key == QLatin1String("otherSection"))
                break;
            out.append(row.key.startsWith(QLatin1String("rec|")) ? QStringLiteral("rec:") + row.title : row.key);
        }
        return out;
    }
    // Gives -1 when no row has the key, which is also the case for a take that a search hides.
    int rowOf(const LibraryPickerView& list, const QString& key) const
    {
        return list.list()->rowModel()->indexOfKey(key);
    }
};

void pickerClickRow(LibraryRowList& rows, int row)
{
    // The click goes to the viewport as a real mouse event in its own coordinates, so the row must
    // lie in the part that is in view.
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, rows.rowRect(row).center() + QPoint(30, 0));
}

}  // namespace

// Checks the list's rows through fold, click, title change and search. Besides the rows themselves
// it reads the model's last change, which shows that rows were inserted or repainted in place and
// not all made anew.
TEST(LibraryPickerView, SessionsFoldOpenInPlaceAndSearchOpensThem)
{
    PickerFixture f;
    const ProjectRecording a = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    f.addTake(QStringLiteral("Hamlet-011126-1B.mov"), 10);
    f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    auto list = f.makeList();
    LibraryTakeGroupState::shared().setOpen(QStringLiteral("project|Hamlet-011126-1"), false);
    processEvents();

    // Newest first: the lone take of run 2, then the folded session of run 1.
    const QString group = QStringLiteral("group|project|Hamlet-011126-1");
    // The file name without the take letter is the session key: 1A and 1B share Hamlet-011126-1
    // and get a header, while 2A is alone in its session and shows as a plain row.
    EXPECT_EQ(PickerFixture::keys(*list), (QStringList{QStringLiteral("rec:Show 2A"), group}));
    EXPECT_EQ(list->projectTitle()->text(), QStringLiteral("Hamlet"));
    const LibraryRow* header = list->list()->rowModel()->row(1);
    EXPECT_EQ(header->title, QStringLiteral("Show 1"));
    EXPECT_EQ(header->trailing, QStringLiteral("2 takes"));
    EXPECT_FALSE(header->expanded);

    // A click on the header opens it; only its takes are inserted. The one
    // rebuild reads the clock once for its three dated takes.
    const int readsBefore = f.clockReads;
    pickerClickRow(*list->list(), 1);
    processEvents();
    // Three dated rows but one reading of the clock: one rebuild ran, and its rows share one idea
    // of now.
    EXPECT_EQ(f.clockReads - readsBefore, 1);
    EXPECT_EQ(PickerFixture::keys(*list),
              (QStringList{QStringLiteral("rec:Show 2A"), group, QStringLiteral("rec:Show 1B"), QStringLiteral("rec:Show 1A")}));
    // The header and the row of 2A keep their places, so only 1B and 1A come in and nothing goes
    // out.
    EXPECT_EQ(list->list()->rowModel()->lastChange().inserted, 2);
    EXPECT_EQ(list->list()->rowModel()->lastChange().removed, 0);
    EXPECT_TRUE(LibraryTakeGroupState::shared().isOpen(QStringLiteral("project|Hamlet-011126-1")));

    // A take row opens its file.
    pickerClickRow(*list->list(), 3);
    // Row 3 is take 1A, after 2A, the header and 1B.
    ASSERT_EQ(f.loaded.size(), 1);
    EXPECT_EQ(QFileInfo(f.loaded[0].toLocalFile()).fileName(), a.filename);

    // A session title changes that header alone, in place.
    f.h.manager->setSessionDetail(SessionDetail{QStringLiteral("Opening night"), std::nullopt},
                                  QStringLiteral("Hamlet-011126-1"));
    processEvents();
    EXPECT_EQ(list->list()->rowModel()->row(1)->title, QStringLiteral("Opening night"));
    const LibraryRowModel::Change change = list->list()->rowModel()->lastChange();
    EXPECT_EQ(change.inserted, 0);
    EXPECT_EQ(change.removed, 0);
    // Only the header is repainted; the open takes below it are left alone.
    EXPECT_EQ(change.repainted, 1);

    // A search keeps matching takes and opens the group while it lasts;
    // clicking the header then changes nothing.
    LibraryTakeGroupState::shared().setOpen(QStringLiteral("project|Hamlet-011126-1"), false);
    // The spaces and the small b show that the text is trimmed and compared without regard to
    // case.
    list->setSearchText(QStringLiteral("  1b "));
    processEvents();
    // Only 1B matches, and a single take left of a session gets no header. Its row bears the
    // session's title instead.
    EXPECT_EQ(PickerFixture::keys(*list), (QStringList{QStringLiteral("rec:Opening night")}));
    list->setSearchText(QStringLiteral("xyz"));
    // No event pass is needed here: setSearchText has updated the rows by the time it returns.
    EXPECT_EQ(PickerFixture::keys(*list), QStringList{QStringLiteral("projectEmpty")});
    EXPECT_EQ(list->list()->rowModel()->row(0)->title, QStringLiteral("No recordings match “xyz”."));
    list->setSearchText({});
    // The group was folded before the search, and the search opened it without storing that, so
    // clearing the text shows it folded again.
    EXPECT_FALSE(list->list()->rowModel()->row(1)->expanded);
}

// Follows three ways back from a removal: undo and redo of a whole session, the window's Undo
// after the banner has gone, and the banner's own Undo. Each must bring the project back to three
// takes.
TEST(LibraryPickerView, RemoveSessionUndoRedoWithTheWindowsUndoManagerAndTheBanner)
{
    PickerFixture f;
    f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    f.addTake(QStringLiteral("Hamlet-011126-1B.mov"), 10);
    const ProjectRecording lone = f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    f.h.manager->setSessionDetail(SessionDetail{QStringLiteral("Opening"), QStringLiteral("Good")},
                                  QStringLiteral("Hamlet-011126-1"));
    auto list = f.makeList();

    // The session header's menu removes the whole session as one step.
    const int header = f.rowOf(*list, QStringLiteral("group|project|Hamlet-011126-1"));
    ASSERT_GE(header, 0);
    QObject owner;
    QAction* remove = nullptr;
    QStringList texts;
    for (QAction* action : list->rowMenuActions(header, &owner)) {
        // Separators are noted as a dash, so the comparison below covers the menu's grouping and
        // order as well as its entries.
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->text() == QLatin1String("Remove Session from Library"))
            remove = action;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Rename Session…"), QStringLiteral("Session Note…"), QStringLiteral("-"),
                                  QStringLiteral("Remove Session from Library")}));
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    processEvents();
    // Two of the three takes belonged to the session, so the lone one is left.
    ASSERT_EQ(f.h.manager->recordings().size(), 1);
    EXPECT_TRUE(f.h.manager->isDirty());
    EXPECT_FALSE(f.h.manager->sessionDetails().contains(QStringLiteral("Hamlet-011126-1")));
    // Both takes went in one step, so a single Undo is enough for the session.
    EXPECT_EQ(f.undo.undoCount(), 1);
    EXPECT_EQ(f.undo.undoActionName(), QStringLiteral("Remove Session"));
    EXPECT_TRUE(list->removalBanner()->isVisible());
    EXPECT_EQ(list->removalBanner()->text()->text(), QStringLiteral("Removed Hamlet-011126-1B."));

    // One Undo brings both takes back (not the title), Redo takes them out again.
    f.undo.undo();
    processEvents();
    EXPECT_EQ(f.h.manager->recordings().size(), 3);
    EXPECT_FALSE(f.h.manager->sessionDetails().contains(QStringLiteral("Hamlet-011126-1")));
    ASSERT_TRUE(f.undo.canRedo());
    f.undo.redo();
    // Redo takes the same two takes out again, and the following undo must still work after it.
    EXPECT_EQ(f.h.manager->recordings().size(), 1);
    f.undo.undo();
    EXPECT_EQ(f.h.manager->recordings().size(), 3);

    // One take through its row button: the banner names it and goes after 10 s.
    const int row = f.rowOf(*list, QStringLiteral("rec|") + lone.id.toString(QUuid::WithoutBraces));
    // Runs the row button's action by its name, the same way for any row; the key is built from
    // the take's id because its place in the list has changed with the undos.
    list->runRowAction(row, QStringLiteral("remove"));
    processEvents();
    EXPECT_EQ(list->removalBanner()->text()->text(), QStringLiteral("Removed Hamlet-011126-2A."));
    // 9.9 s leave the banner up; 0.2 s more make 10.1 s, just past its ten.
    f.timers.advance(std::chrono::milliseconds(9900));
    EXPECT_TRUE(list->removalBanner()->isVisible());
    f.timers.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(list->removalBanner()->isVisible());
    // When the time is up the pending removal is forgotten as well as the banner hidden, but the
    // undo step is kept apart from both and stays.
    EXPECT_FALSE(LibraryRemovalCenter::shared().pending());
    // The window's Undo still restores it.
    EXPECT_EQ(f.undo.undoActionName(), QStringLiteral("Remove Recording"));
    f.undo.undo();
    EXPECT_EQ(f.h.manager->recordings().size(), 3);

    // The banner's Undo restores at once.
    list->runRowAction(f.rowOf(*list, QStringLiteral("rec|") + lone.id.toString(QUuid::WithoutBraces)),
                       QStringLiteral("remove"));
    processEvents();
    list->removalBanner()->undo();
    EXPECT_EQ(f.h.manager->recordings().size(), 3);
    // Undoing through the banner must also clear the pending removal, or it would still be offered
    // for a take that is back.
    EXPECT_FALSE(LibraryRemovalCenter::shared().pending());
}

TEST(LibraryPickerView, UndoNeverRestoresIntoAnotherDocument)
{
    PickerFixture f;
    const ProjectRecording take = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    // Works without a list: the removals need just the project manager and the undo manager, so
    // the step under test is the one a list would register.
    LibraryRemovals removals(*f.h.manager, &f.undo);
    removals.removeRecording(take.id);
    ASSERT_TRUE(f.h.manager->recordings().isEmpty());
    // The document changes under the undo step (another location): the
    // step does nothing rather than put the take into that document.
    f.h.manager->saveProjectAs(*f.h.appState, f.h.url(QStringLiteral("Shows/Other.qvshow")));
    f.undo.undo();
    // The step was performed, yet the project stays empty, because it remembers which document the
    // take was removed from.
    EXPECT_TRUE(f.h.manager->recordings().isEmpty());
}

// Runs through moving, returning, grouping, naming and labelling takes, then saves and compares
// with a second manager. The takes stand at indexes 0 to 3 as a, b, c and d, and the checks below
// use those numbers.
TEST(LibraryPickerView, MovesGroupsTitlesAndNotesSurviveSaveAndReopen)
{
    PickerFixture f;
    const ProjectRecording a = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    const ProjectRecording b = f.addTake(QStringLiteral("Hamlet-011126-1B.mov"), 10);
    const ProjectRecording c = f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    const ProjectRecording d = f.addTake(QStringLiteral("Hamlet-011126-3A.mov"), 90);
    auto list = f.makeList();

    // The move sheet lists the other sessions, oldest first, without the take's own.
    MoveToSessionSheet sheet(*f.h.manager, c.id);
    // Of the three sessions, c's own, Show 2, is left out, so Show 1 with its two takes and Show 3
    // remain.
    ASSERT_EQ(sheet.options().size(), 2);
    EXPECT_EQ(sheet.options()[0].title, QStringLiteral("Show 1"));
    EXPECT_EQ(sheet.options()[0].count, 2);
    EXPECT_EQ(sheet.options()[1].title, QStringLiteral("Show 3"));
    // Return in its name field moves nothing (there is no default button).
    sheet.nameField()->setText(QStringLiteral("Stray"));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    // Index 2 is c. It has no session key of its own yet, which means its session still follows
    // from its file name.
    EXPECT_FALSE(f.h.manager->recordings()[2].sessionKey);
    sheet.chooseSession(QStringLiteral("Hamlet-011126-1"));
    // A move stores the target session's key on the take; the file and its name are not touched.
    EXPECT_EQ(f.h.manager->recordings()[2].sessionKey, QStringLiteral("Hamlet-011126-1"));

    // "Return to Its Own Session" is offered now, and clears the key.
    processEvents();
    QObject owner;
    QAction* back = nullptr;
    LibraryTakeGroupState::shared().setOpen(QStringLiteral("project|Hamlet-011126-1"), true);
    processEvents();
    // The session was opened just above because c now belongs to it: a folded session has no rows
    // for its takes, and there would be no row to take the menu from.
    for (QAction* action : list->rowMenuActions(f.rowOf(*list, QStringLiteral("rec|") + c.id.toString(QUuid::WithoutBraces)), &owner))
        if (action->text() == QLatin1String("Return to Its Own Session"))
            back = action;
    ASSERT_NE(back, nullptr);
    back->trigger();
    // Returning clears the key instead of writing the old session's name into it, so the file name
    // decides again.
    EXPECT_FALSE(f.h.manager->recordings()[2].sessionKey);

    // "Move to Session…" on a row presents the move sheet through the shared
    // move state; closing it clears the target.
    QDialog* presented = nullptr;
    // The sheet is caught through the signal the list sends when it shows one.
    QObject::connect(list.get(), &LibraryPickerView::sheetPresented, [&](QDialog* sheet) { presented = sheet; });
    // The rows have to settle after c's return before a row number is looked up, as numbers shift
    // with every change.
    processEvents();
    const int dRow = f.rowOf(*list, QStringLiteral("rec|") + d.id.toString(QUuid::WithoutBraces));
    ASSERT_GE(dRow, 0) << PickerFixture::keys(*list).join(QLatin1Char(',')).toStdString();
    QStringList texts;
    for (QAction* action : list->rowMenuActions(dRow, &owner)) {
        texts.append(action->text());
        if (action->text() == QStringLiteral("Move to Session…"))
            action->trigger();
    }
    ASSERT_TRUE(presented) << texts.join(QLatin1Char(',')).toStdString();
    auto* moveSheet = qobject_cast<MoveToSessionSheet*>(presented);
    ASSERT_NE(moveSheet, nullptr);
    // The shared move state holds the take being moved for as long as its sheet is up.
    EXPECT_EQ(LibraryMoveState::shared().target(), d.id);
    moveSheet->reject();
    EXPECT_FALSE(LibraryMoveState::shared().target());

    // Grouping: Return with a blank name keeps the sheet open; a name groups
    // and ends selection mode.
    list->setSelectMode(true);
    // The ticked order and the order given to the sheet differ; both takes must end in the same
    // new session either way.
    list->toggleSelection({b.id, d.id});
    bool done = false;
    GroupIntoSessionSheet group(*f.h.manager, {d, b}, [&] { done = true; });
    group.nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(group.nameField(), Qt::Key_Return);
    EXPECT_FALSE(done);
    // A name of spaces only counts as empty, so the button is disabled and Return does nothing.
    EXPECT_FALSE(group.groupButton()->isEnabled());
    group.nameField()->setText(QStringLiteral("  Notes run  "));
    QTest::keyClick(group.nameField(), Qt::Key_Return);
    EXPECT_TRUE(done);
    // Index 3 is d. Its session key must be set by now, since the optional is read without a
    // check.
    const QString newKey = *f.h.manager->recordings()[3].sessionKey;
    // A session made by hand gets a generated key. What the user typed is stored apart as its
    // title, trimmed to Notes run.
    EXPECT_TRUE(newKey.startsWith(QLatin1String("new-session-")));
    EXPECT_EQ(f.h.manager->recordings()[1].sessionKey, newKey);
    EXPECT_EQ(f.h.manager->sessionDetails().value(newKey).title, QStringLiteral("Notes run"));

    // Session note and take label through their sheets.
    auto note = std::make_unique<SessionEditSheet>(
        SessionEditField::note, SessionEdit::of(*f.h.manager, newKey, QStringLiteral("New session")));
    note->setText(QStringLiteral("Check the LX 42 fade"));
    // Title and note are kept in one record, so saving a note writes that record again. The checks
    // below make sure the title came through.
    note->saveAndClose();
    auto label = std::make_unique<TakeEditSheet>(TakeEditField::label, TakeEdit::of(*f.h.manager, a.id));
    label->lineEdit()->setText(QStringLiteral(" Front camera "));
    QTest::keyClick(label->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(f.h.manager->sessionDetails().value(newKey).title, QStringLiteral("Notes run"));
    EXPECT_EQ(f.h.manager->sessionDetails().value(newKey).note, QStringLiteral("Check the LX 42 fade"));

    // Saved and read back by a fresh project manager.
    f.h.manager->saveProject(*f.h.appState);
    const QList<ProjectRecording> before = f.h.manager->recordings();
    const QMap<QString, SessionDetail> details = f.h.manager->sessionDetails();
    const auto order = f.h.manager->libraryCustomOrder();
    // A second manager has nothing in memory from the first, so whatever it shows came from the
    // project file.
    auto reopened = f.h.makeManager();
    reopened->openProject(f.h.url(QStringLiteral("Shows/Hamlet.qvshow")), *f.h.appState, true);
    ASSERT_EQ(reopened->recordings().size(), 4);
    for (int i = 0; i < 4; ++i) {
        // An unset key must come back unset too, which the comparison of the optionals covers.
        EXPECT_EQ(reopened->recordings()[i].sessionKey, before[i].sessionKey) << i;
        EXPECT_EQ(reopened->recordings()[i].takeLabel, before[i].takeLabel) << i;
    }
    EXPECT_EQ(reopened->recordings()[0].takeLabel, QStringLiteral("Front camera"));
    EXPECT_EQ(reopened->sessionDetails(), details);
    EXPECT_EQ(reopened->libraryCustomOrder(), order);
}

// Builds the timecode index from sidecars made up in memory, then goes through opening, filtering,
// exporting and naming one section. Most of the numbers checked come from the takes' start values
// 4, 7 and 9.
TEST(LibraryPickerView, TimecodeTabOpensExportsAndExportsAll)
{
    PickerFixture f;
    f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    f.addTake(QStringLiteral("Hamlet-011126-3A.mov"), 120, 150000);
    f.addTake(QStringLiteral("Hamlet-011126-4A.mov"), 180);  // no sidecar
    // The start value does two jobs. It is the second of the video at which the timecode begins,
    // and the hours added to 19:00 for the recording date: 4, 7 and 9 give 23:00, 02:00 and 04:00
    // the next day. That makes 3A the newest take and 1A the oldest.
    const auto sidecar = [](int notes, double videoStart) {
        SidecarData data;
        data.frameRate = 25;
        data.recordingDate = QDateTime(QDate(2026, 11, 1), QTime(19, 0)).addSecs(qint64(videoStart) * 3600);
        // The position in this list is the track number: programme is 0, timecode 1 and the spare
        // track 2.
        data.audioTracks = QStringList{QStringLiteral("Programme"), QStringLiteral("LTC"), QStringLiteral("Spare")};
        TimecodeSegment segment;
        segment.startTime = videoStart;
        segment.duration = 30;
        // All three takes start at the same timecode and run for the same 30 s, so they fall into
        // one section.
        segment.startLTC = QStringLiteral("10:00:05:00");
        segment.endLTC = QStringLiteral("10:00:35:00");
        data.timecodeSegments = QList<TimecodeSegment>{segment};
        QList<NoteEvent> list;
        // Empty notes will do, as only their number is shown.
        for (int i = 0; i < notes; ++i)
            list.append(NoteEvent());
        data.notes = list;
        return data;
    };
    f.sidecars.insert(QStringLiteral("Hamlet-011126-1A.mov"), sidecar(0, 4));
    f.sidecars.insert(QStringLiteral("Hamlet-011126-2A.mov"), sidecar(2, 7));
    f.sidecars.insert(QStringLiteral("Hamlet-011126-3A.mov"), sidecar(1, 9));
    auto list = f.makeList();
    list->setMode(LibraryPickerModel::Mode::timecode);
    // Both conditions are needed: an index that is not being built and has no groups could also be
    // one whose building has not begun.
    ASSERT_TRUE(waitUntil([&] { return !list->isBuildingIndex() && !list->timecodeGroups().isEmpty(); }));
    // The stored word is Timecode with a capital T. The lower-case spelling is not recognised when
    // the mode is read back.
    EXPECT_EQ(f.h.defaults.stringValue(QStringLiteral("library.mode")), QStringLiteral("Timecode"));

    LibraryTimecodeView* tab = list->timecodeView();
    // A reference to the tab's model, read again after filtering and naming, since the same model
    // is updated in place.
    const LibraryRowModel& rows = *tab->list()->rowModel();
    ASSERT_EQ(rows.rows().size(), 4);  // the section and its three takes
    EXPECT_EQ(rows.row(0)->title, QStringLiteral("10:00:05:00"));
    EXPECT_EQ(rows.row(0)->trailing, QStringLiteral("3 takes"));
    // Four takes less the three with timecode leave 4A, which has no sidecar.
    EXPECT_EQ(tab->footnote()->text(), QStringLiteral("1 recording has no timecode and is not listed here."));
    // Newest take first; its notes pill.
    EXPECT_EQ(rows.row(1)->title, QStringLiteral("Show 3A"));
    // Rows run newest first, so row 2 is 2A with its two notes.
    EXPECT_EQ(rows.row(2)->pills.value(0).text, QStringLiteral("2"));

    // A click opens the take where its timecode enters the section.
    tab->list()->clickAt(tab->list()->rowRect(2).center());
    ASSERT_EQ(f.seeks.size(), 1);
    EXPECT_EQ(QFileInfo(f.seeks[0].first.toLocalFile()).fileName(), QStringLiteral("Hamlet-011126-2A.mov"));
    // 7 is where 2A's timecode begins in its own video, not a time of day or a timecode.
    EXPECT_DOUBLE_EQ(f.seeks[0].second, 7);

    // "With notes" hides the take without notes and is kept in the defaults.
    tab->setWithNotesOnly(true);
    // The section header and the takes with notes, 3A and 2A; 1A has none.
    EXPECT_EQ(rows.rows().size(), 3);
    EXPECT_EQ(f.h.defaults.boolValue(QStringLiteral("library.timecode.withNotes")), true);
    // Switched off again because Export all below is to work on all three takes.
    tab->setWithNotesOnly(false);

    // Export all: a folder, one clip per take, the 150,000-byte take as a
    // failure line, programme left and LTC right, the folder revealed.
    const QString folder = makeTempDir(QStringLiteral("exportall"));
    f.chosenFolder = folder;
    tab->list()->clickAt(tab->list()->buttonCentre(0, QStringLiteral("exportAll")));
    // Revealing the folder is taken as the end of the export; the clips and the alert are checked
    // right after it without another wait.
    ASSERT_TRUE(waitUntil([&] { return !f.revealed.isEmpty(); }));
    EXPECT_EQ(f.revealed, QStringList{folder});
    ASSERT_EQ(f.written.size(), 2);
    // The clip's name is the take's name, an underscore and the section's start with dashes for
    // the colons. 2A comes first because 3A, the newest, is refused.
    EXPECT_EQ(f.written[0].first, QStringLiteral("Hamlet-011126-2A_10-00-05-00.mov"));
    // Tracks 0 and 1 are programme and LTC. The spare track 2 stays out of the clip.
    EXPECT_EQ(f.written[0].second, (QList<int>{0, 1}));
    ASSERT_EQ(f.alerts.size(), 1);
    // 150,000 bytes divided by 1024 is 146.5, shown as 146 KB. One bad take costs one line and
    // does not stop the others.
    EXPECT_EQ(f.alerts[0], QStringLiteral("1 of 3 clips failed|Hamlet-011126-3A: file is 146 KB, not a recording"));

    // Into the project's own folder, where a take already has a clip's name:
    // that clip is refused, never written over the take.
    f.addTake(QStringLiteral("Hamlet-011126-1A_10-00-05-00.mov"), 200);
    f.written.clear();
    f.alerts.clear();
    f.revealed.clear();
    f.chosenFolder = f.h.path(QStringLiteral("Shows/Video"));
    // The take just added has no sidecar, so the section still holds three takes. 3A is too small
    // and 1A's clip name is taken by that file, which leaves 2A.
    tab->list()->clickAt(tab->list()->buttonCentre(0, QStringLiteral("exportAll")));
    ASSERT_TRUE(waitUntil([&] { return !f.revealed.isEmpty(); }));
    ASSERT_EQ(f.written.size(), 1);
    EXPECT_EQ(f.written[0].first, QStringLiteral("Hamlet-011126-2A_10-00-05-00.mov"));
    // Both failures share one alert, so the text is searched for the refused take's line instead
    // of compared as a whole.
    ASSERT_EQ(f.alerts.size(), 1);
    EXPECT_TRUE(f.alerts[0].contains(QStringLiteral("Hamlet-011126-1A: the clip would replace the take")));

    // Naming the group: a double click on its header opens the sheet; the
    // section joins the project and the rebuilt index files the takes under it.
    QDialog* presented = nullptr;
    QObject::connect(list.get(), &LibraryPickerView::sheetPresented, [&](QDialog* sheet) { presented = sheet; });
    tab->list()->clickAt(tab->list()->rowRect(0).center() + QPoint(0, 0), true);
    auto* naming = qobject_cast<TimecodeSectionNameSheet*>(presented);
    ASSERT_NE(naming, nullptr);
    // The sheet leaves out the frames of 10:00:05:00.
    EXPECT_EQ(naming->startField()->text(), QStringLiteral("10:00:05"));
    naming->nameField()->setText(QStringLiteral("  "));
    // A blank name is turned down and the sheet can still be used; confirm tells by its result
    // whether the section was stored.
    EXPECT_FALSE(naming->confirm());
    naming->nameField()->setText(QStringLiteral(" Act One "));
    naming->endField()->setText(QStringLiteral("10:02:00"));
    ASSERT_TRUE(naming->confirm());
    // Rejecting after a successful confirm just closes the sheet. The section was stored by
    // confirm and must still be there.
    naming->reject();
    ASSERT_EQ(f.h.manager->timecodeSections().size(), 1);
    EXPECT_EQ(f.h.manager->timecodeSections()[0].name, QStringLiteral("Act One"));
    // 10:02:00 is 10 times 3600 plus 2 times 60, so 36120 seconds.
    EXPECT_EQ(f.h.manager->timecodeSections()[0].endSeconds, 36120);
    // The new section makes the index build again in the background. The test for an empty list
    // comes first, since the groups may be missing for a moment.
    ASSERT_TRUE(waitUntil([&] { return !list->timecodeGroups().isEmpty() && list->timecodeGroups()[0].isNamed(); }));
    EXPECT_EQ(rows.row(0)->title, QStringLiteral("Act One"));
}

// Deletes both files before the list is built, so both takes start out missing, and then offers a
// folder that holds just one of them.
TEST(LibraryPickerView, FindMissingRelinksOffTheMainThreadAndTellsTheCount)
{
    PickerFixture f;
    const ProjectRecording gone = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    QFile::remove(f.h.path(QStringLiteral("Shows/Video/Hamlet-011126-1A.mov")));
    QFile::remove(f.h.path(QStringLiteral("Shows/Video/Hamlet-011126-2A.mov")));
    auto list = f.makeList();
    // Shown once the takes' files were looked for off the main thread.
    ASSERT_TRUE(waitUntil([&] { return list->findMissingButton()->isVisibleTo(list.get()); }));

    const QString moved = makeTempDir(QStringLiteral("moved"));
    // The file lies two folders down, has its name in capitals and is 10 bytes instead of 300,000:
    // the search goes into subfolders and matches the name without regard to case or size.
    ProjectHarness::writeFile(moved + QStringLiteral("/a/b/HAMLET-011126-1A.MOV"), QByteArray(10, 'x'));
    f.chosenFolder = moved;
    list->findMissingTakes();
    ASSERT_TRUE(waitUntil([&] { return !f.notices.isEmpty(); }));
    EXPECT_EQ(f.notices[0], QStringLiteral("Found 1 recording. 1 still not found in that folder."));
    // The notice may come before the found file is resolved, so this is a wait of its own. The
    // result is optional and can be unset while files are being looked up.
    ASSERT_TRUE(waitUntil([&] {
        const auto& resolved = f.h.manager->resolvedRecordingURLs();
        return resolved && resolved->contains(gone.id);
    }));
    // 2A was not in the folder and stays missing.
    EXPECT_EQ(f.h.manager->missingRecordings().size(), 1);
}

// Three sizes around the limit come first: 150,000 and 199,999 bytes are unreadable, 200,000 is
// not. The same list then takes drops, a search folder and a bulk removal.
TEST(LibraryPickerView, DropsSizesAndBulkRemoval)
{
    PickerFixture f;
    const ProjectRecording small = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0, 150000);
    const ProjectRecording edge = f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60, 199999);
    const ProjectRecording full = f.addTake(QStringLiteral("Hamlet-011126-3A.mov"), 120, 200000);
    auto list = f.makeList();
    // Each pill is shortened to its text and the first three characters of its help, which here
    // are the size in KB, as in Unreadable|146.
    const auto pillsOf = [&](const ProjectRecording& r) {
        const LibraryRow* row =
            list->list()->rowModel()->row(f.rowOf(*list, QStringLiteral("rec|") + r.id.toString(QUuid::WithoutBraces)));
        QStringList texts;
        for (const LibraryPill& pill : row->pills)
            texts.append(pill.text + QLatin1Char('|') + pill.help.left(3));
        return texts;
    };
    EXPECT_EQ(pillsOf(small), QStringList{QStringLiteral("Unreadable|146")});
    // 199,999 divided by 1024 is 195.3, so 195 KB. One byte more and the pill is gone.
    EXPECT_EQ(pillsOf(edge), QStringList{QStringLiteral("Unreadable|195")});
    EXPECT_TRUE(pillsOf(full).isEmpty());
    EXPECT_EQ(list->list()->rowModel()->row(f.rowOf(*list, QStringLiteral("rec|") + edge.id.toString(QUuid::WithoutBraces)))
                  ->pills.value(0).help,
              QStringLiteral("195 KB, too small to be a recording"));

    // Real drops: two movies count, another type and a folder named like a
    // movie do not; the same file again adds nothing.
    const QString drops = makeTempDir(QStringLiteral("drops"));
    for (const QString& name : {QStringLiteral("A.MP4"), QStringLiteral("b.mov"), QStringLiteral("c.m4v")})
        ProjectHarness::writeFile(drops + QLatin1Char('/') + name, QByteArray(16, 'x'));
    QDir().mkpath(drops + QStringLiteral("/x.mov"));
    // Sends the list the events of a real drag. The mime data stays on the stack for the whole
    // call, because the events hold only a pointer to it.
    const auto drop = [&](const QStringList& names) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(drops + QLatin1Char('/') + name));
        data.setUrls(urls);
        // As a drag does: it enters, then drops.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The enter event comes first because that is where the list accepts the drag and shows
        // its outline.
        QCoreApplication::sendEvent(list.get(), &enter);
        // The outline shows while the drag is over the list.
        EXPECT_TRUE(list->dropOutline()->isVisible());
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.get(), &event);
    };
    drop({QStringLiteral("A.MP4"), QStringLiteral("b.mov"), QStringLiteral("c.m4v"), QStringLiteral("x.mov")});
    drop({QStringLiteral("A.MP4")});
    // The drop must clear the outline, even one that added no new file.
    EXPECT_FALSE(list->dropOutline()->isVisible());
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(drops + QStringLiteral("/b.mov"))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.get(), &enter);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(list.get(), &leave);
        // Leaving without a drop clears it too.
        EXPECT_FALSE(list->dropOutline()->isVisible());
    }
    // Paths are stored in the order they came, each once. The extension counts in capitals as
    // well, while c.m4v and the folder x.mov are left out.
    EXPECT_EQ(f.h.defaults.stringArrayValue(QStringLiteral("library.extraFilePaths")),
              (QStringList{drops + QStringLiteral("/A.MP4"), drops + QStringLiteral("/b.mov")}));
    // Looks the section row up afresh on each call, since its number shifts as rows come and go.
    const auto otherCount = [&] { return list->list()->rowModel()->row(f.rowOf(*list, QStringLiteral("otherSection")))->count; };
    // The paths are stored at once, but the files are counted after a scan, so the number needs a
    // wait.
    ASSERT_TRUE(waitUntil([&] { return otherCount() == 2; }));

    // "Add Folder" on the section: the folder's movies join the other files.
    const QString extra = makeTempDir(QStringLiteral("extrafolder"));
    ProjectHarness::writeFile(extra + QStringLiteral("/Macbeth-011126-1A.mov"), QByteArray(16, 'x'));
    ProjectHarness::writeFile(extra + QStringLiteral("/notes.txt"), QByteArray(16, 'x'));
    f.chosenFolder = extra;
    list->list()->clickAt(list->list()->buttonCentre(f.rowOf(*list, QStringLiteral("otherSection")),
                                                     QStringLiteral("addFolder")));
    // The chooser answered within the click, so the folder is already stored here; its files
    // follow with the scan.
    EXPECT_EQ(f.h.defaults.stringArrayValue(QStringLiteral("library.extraSearchDirPaths")), QStringList{extra});
    // The two dropped movies and the one in the folder. The text file does not count.
    ASSERT_TRUE(waitUntil([&] { return otherCount() == 3; }));

    // Select mode: two ticked takes leave in one undo step and come back together.
    list->setSelectMode(true);
    // The later take is given first, so the comparison below shows that recording time decides and
    // not the order of ticking.
    list->toggleSelection({full.id, small.id});
    // Compare puts the selection's earlier take first.
    ASSERT_TRUE(list->compareButton()->isEnabled());
    list->compareButton()->click();
    ASSERT_TRUE(f.h.appState->compareRequest);
    EXPECT_EQ(QFileInfo(f.h.appState->compareRequest->first.toLocalFile()).fileName(), small.filename);
    EXPECT_EQ(QFileInfo(f.h.appState->compareRequest->second.toLocalFile()).fileName(), full.filename);
    EXPECT_TRUE(f.h.appState->showCompare());
    list->removeSelection();
    EXPECT_EQ(f.h.manager->recordings().size(), 1);
    // The ticks go; select mode stays.
    EXPECT_TRUE(list->selectMode());
    // The removed takes must not stay ticked, or the next action would work on takes that are no
    // longer there.
    EXPECT_TRUE(list->selectedIDs().isEmpty());
    EXPECT_EQ(f.undo.undoCount(), 1);
    f.undo.undo();
    EXPECT_EQ(f.h.manager->recordings().size(), 3);
}

namespace {

// The other files as listed, by file name.
QStringList pickerOtherNames(const LibraryPickerView& list)
{
    QStringList names;
    for (const LibraryRow& row : list.list()->rowModel()->rows()) {
        // Only rows of single files are taken, so a file inside a folded group would be missing
        // here.
        if (row.kind == LibraryRow::Kind::otherFile)
            names.append(QFileInfo(row.url.toLocalFile()).fileName());
    }
    return names;
}

// The chips' keys in the order shown. A folder listed a second time has a number after its path,
// which these keys make visible.
QStringList pickerChipKeys(const LibraryPickerView& list)
{
    QStringList keys;
    for (const LibraryRow& row : list.list()->rowModel()->rows()) {
        if (row.kind == LibraryRow::Kind::folderChip)
            keys.append(row.key);
    }
    return keys;
}

QString pickerButtonText(const LibraryRow& row, const QString& action)
{
    for (const LibraryRowButton& button : row.buttons) {
        if (button.action == action)
            return button.text;
    }
    // An empty text stands for a row without such a button, so a comparison with the expected
    // label fails instead of reading past the end.
    return {};
}

// Returns nothing because the ASSERT macros need a void function. A failed one leaves this helper
// only, and the calling test goes on.
void pickerClickButton(LibraryPickerView& list, int row, const QString& action)
{
    const QPoint at = list.list()->buttonCentre(row, action);
    // A null point means the row has no such button; without this the click would land in the
    // corner of the list.
    ASSERT_FALSE(at.isNull()) << action.toStdString();
    QTest::mouseClick(list.list()->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

// Gives five files distinct modification times and follows the sort through the rows, the stored
// setting, the button's text and the order of the file steps, which must agree after every change.
TEST(LibraryPickerView, OtherFilesSortMenuReordersTheFilesAndTheSteps)
{
    PickerFixture f;
    const QString folder = makeTempDir(QStringLiteral("sortfolder"));
    const QString loose = makeTempDir(QStringLiteral("loose"));
    const QDateTime now = QDateTime::currentDateTime();
    // Modification times: b oldest, then a, d, e, c newest.
    const QList<std::pair<QString, int>> files = {
        {folder + QStringLiteral("/b_clip.mov"), 500}, {folder + QStringLiteral("/a_clip.mov"), 400},
        {folder + QStringLiteral("/d_clip.MP4"), 300}, {loose + QStringLiteral("/e_clip.mp4"), 200},
        {folder + QStringLiteral("/c_clip.mov"), 100}};
    for (const auto& [path, secondsAgo] : files) {
        ProjectHarness::writeFile(path, QByteArray(16, 'x'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The times are set by hand, 100 s apart, because files written one after another would
        // differ too little to sort by. QFile needs the file open to set its time.
        ASSERT_TRUE(file.setFileTime(now.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    // Settings go in before the list is built. Four files come from the folder and e_clip.mp4 by
    // its own path, so the sort has to mix both sources.
    f.h.defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});
    f.h.defaults.set(ExtraLibraryFiles::filesKey(), QStringList{loose + QStringLiteral("/e_clip.mp4")});
    // A stored sort that is none of the three reads as newest first.
    f.h.defaults.set(ExtraLibraryFiles::sortKey(), QStringLiteral("size"));
    auto list = f.makeList();
    const QStringList newest = {QStringLiteral("c_clip.mov"), QStringLiteral("e_clip.mp4"), QStringLiteral("d_clip.MP4"),
                                QStringLiteral("a_clip.mov"), QStringLiteral("b_clip.mov")};
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == newest; })) << pickerOtherNames(*list).join(' ').toStdString();
    // Returns a copy of the row, so the value stays good when the list is rebuilt.
    const auto section = [&] { return *list->list()->rowModel()->row(f.rowOf(*list, QStringLiteral("otherSection"))); };
    EXPECT_EQ(pickerButtonText(section(), QStringLiteral("otherSort")), QStringLiteral("Newest first"));
    // The order in which the next and previous file steps go through the other files, as the list
    // has handed it to the project manager.
    const auto steps = [&] {
        QStringList names;
        for (const QUrl& url : f.h.manager->libraryOtherURLs())
            names.append(QFileInfo(url.toLocalFile()).fileName());
        return names;
    };
    EXPECT_EQ(steps(), newest);

    // The section's sort button pops up the menu: "Sort" over the three
    // orders, the current one ticked; picking one reorders the files and
    // the next and previous file steps, and leaves the project's sort alone.
    const auto pick = [&](const QString& raw) {
        // Opens the menu with a click on the button and not by a call, so the button's place and
        // its link to the menu are tested too.
        pickerClickButton(*list, f.rowOf(*list, QStringLiteral("otherSection")), QStringLiteral("otherSort"));
        QMenu* menu = list->otherSortMenu();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        QStringList titles;
        QString ticked;
        QAction* wanted = nullptr;
        for (QAction* action : menu->actions()) {
            titles.append(action->text());
            // Each order's action carries the raw value that goes into the settings. It identifies
            // the ticked and the wanted entry apart from their labels.
            if (action->isChecked())
                ticked = action->data().toString();
            if (action->data().toString() == raw)
                wanted = action;
        }
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Sort"), QStringLiteral("Newest first"),
                                       QStringLiteral("Oldest first"), QStringLiteral("Name")}));
        EXPECT_EQ(ticked, ExtraLibraryFiles::rawValue(list->otherSort()));
        ASSERT_NE(wanted, nullptr);
        // The menu is clicked where it draws the action, and must then close by itself.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
        EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    };
    // Kept to compare later. The setting may be unset, so an empty text stands for that on both
    // sides.
    const QString projectSort = f.h.defaults.stringValue(QStringLiteral("corvallet.library.sort")).value_or(QString());
    pick(QStringLiteral("name"));
    EXPECT_EQ(f.h.defaults.stringValue(ExtraLibraryFiles::sortKey()), QStringLiteral("name"));
    const QStringList byName = {QStringLiteral("a_clip.mov"), QStringLiteral("b_clip.mov"), QStringLiteral("c_clip.mov"),
                                QStringLiteral("d_clip.MP4"), QStringLiteral("e_clip.mp4")};
    // The rows follow after a new scan or rebuild, so they are waited for, while the setting above
    // is checked at once.
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == byName; })) << pickerOtherNames(*list).join(' ').toStdString();
    EXPECT_EQ(steps(), byName);
    EXPECT_EQ(pickerButtonText(section(), QStringLiteral("otherSort")), QStringLiteral("Name"));
    EXPECT_EQ(f.h.defaults.stringValue(QStringLiteral("corvallet.library.sort")).value_or(QString()), projectSort);

    pick(QStringLiteral("oldestFirst"));
    QStringList oldest = newest;
    // No two files have the same time, so oldest first is exactly newest first turned round.
    std::reverse(oldest.begin(), oldest.end());
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == oldest; })) << pickerOtherNames(*list).join(' ').toStdString();
    EXPECT_EQ(steps(), oldest);
    EXPECT_EQ(pickerButtonText(section(), QStringLiteral("otherSort")), QStringLiteral("Oldest first"));
}

// Sets up overlapping entries: a folder listed twice, one that does not exist, and a file found
// both through its folder and by its own path. Each removal must then change just the list it
// belongs to.
TEST(LibraryPickerView, FolderChipsAndFileRemovalEditTheirListsOnly)
{
    PickerFixture f;
    const QString first = makeTempDir(QStringLiteral("chipfirst"));
    const QString second = makeTempDir(QStringLiteral("chipsecond"));
    const QString gone = makeTempDir(QStringLiteral("chipgone")) + QStringLiteral("/Missing");
    ProjectHarness::writeFile(first + QStringLiteral("/one.mov"), QByteArray(16, 'x'));
    ProjectHarness::writeFile(second + QStringLiteral("/two.mov"), QByteArray(16, 'x'));
    const QString dropped = makeTempDir(QStringLiteral("chipdrop")) + QStringLiteral("/clip.MOV");
    ProjectHarness::writeFile(dropped, QByteArray(16, 'x'));
    // The first folder listed twice; a folder that no longer exists keeps its chip.
    f.h.defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{first, second, first, gone});
    // A file a search folder holds is also listed by hand.
    f.h.defaults.set(ExtraLibraryFiles::filesKey(), QStringList{second + QStringLiteral("/two.mov")});
    f.h.defaults.set(ExtraLibraryFiles::sortKey(), QStringLiteral("name"));
    auto list = f.makeList();
    // The repeated folder gets the ending |2 so that every row has a key of its own. Without it
    // the two chips could not be told apart by key.
    EXPECT_EQ(pickerChipKeys(*list), (QStringList{QStringLiteral("chip|") + first, QStringLiteral("chip|") + second,
                                                  QStringLiteral("chip|") + first + QStringLiteral("|2"),
                                                  QStringLiteral("chip|") + gone}));
    const LibraryRow* chip = list->list()->rowModel()->row(f.rowOf(*list, QStringLiteral("chip|") + gone));
    ASSERT_NE(chip, nullptr);
    // The chip shows the last part of the path and its help the whole of it, which needs no folder
    // on disk.
    EXPECT_EQ(chip->title, QStringLiteral("Missing"));
    EXPECT_EQ(chip->help, gone);
    // Each file is listed once, although one.mov is reached through two entries and two.mov both
    // ways. The missing folder adds nothing and does not stop the scan.
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList({"one.mov", "two.mov"}); }));

    // A dropped file shows; its row's remove button takes its path out of
    // the list at once and the row goes, the file staying on disk.
    list->addExtraFile(dropped);
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList({"clip.MOV", "one.mov", "two.mov"}); }));
    pickerClickButton(*list, f.rowOf(*list, QStringLiteral("other|") + dropped), QStringLiteral("removeFile"));
    // Only the dropped path goes; the entry for two.mov stays.
    EXPECT_EQ(f.h.defaults.stringArrayValue(ExtraLibraryFiles::filesKey()),
              QStringList{second + QStringLiteral("/two.mov")});
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList({"one.mov", "two.mov"}); }));
    EXPECT_TRUE(QFileInfo::exists(dropped));

    // Removing a file that a search folder holds leaves it listed.
    pickerClickButton(*list, f.rowOf(*list, QStringLiteral("other|") + second + QStringLiteral("/two.mov")),
                      QStringLiteral("removeFile"));
    EXPECT_TRUE(f.h.defaults.stringArrayValue(ExtraLibraryFiles::filesKey()).value_or(QStringList{"x"}).isEmpty());
    // The rows expected next are the same as before, so the change has to reach the list first;
    // otherwise the wait would be met by the old rows.
    processEvents();
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList({"one.mov", "two.mov"}); }));

    // The cross of a chip removes every entry of its folder; the chips go at
    // once and the folder's files with the scan.
    pickerClickButton(*list, f.rowOf(*list, QStringLiteral("chip|") + first + QStringLiteral("|2")),
                      QStringLiteral("removeFolder"));
    // The cross of the second chip was clicked, yet both entries of the folder are gone: removal
    // goes by path, not by position.
    EXPECT_EQ(f.h.defaults.stringArrayValue(ExtraLibraryFiles::searchFoldersKey()), (QStringList{second, gone}));
    EXPECT_EQ(pickerChipKeys(*list), (QStringList{QStringLiteral("chip|") + second, QStringLiteral("chip|") + gone}));
    // two.mov stays, now found through its folder alone.
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList({"two.mov"}); }));
    pickerClickButton(*list, f.rowOf(*list, QStringLiteral("chip|") + gone), QStringLiteral("removeFolder"));
    EXPECT_EQ(f.h.defaults.stringArrayValue(ExtraLibraryFiles::searchFoldersKey()), QStringList{second});
    // Taking a folder out of the list does not touch its files on disk.
    EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/one.mov")));
}

// Holds a background scan back until the list and its settings have been destroyed. The scan must
// work on values it took along, as reading either of them would now touch freed memory.
TEST(LibraryPickerView, AFolderScanThatOutlivesTheListAndItsSettingsReadsNeither)
{
    PickerFixture f;
    const QString folder = makeTempDir(QStringLiteral("scanlate"));
    ProjectHarness::writeFile(folder + QStringLiteral("/one.mov"), QByteArray(16, 'x'));
    // Settings of its own, since the fixture's live until the end of the test and could not be
    // taken away under the scan.
    auto defaults = std::make_unique<UserDefaults>(makeTempDir(QStringLiteral("scanlatedefaults")) +
                                                   QStringLiteral("/defaults.json"));
    defaults->set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});
    auto list = f.makeList(nullptr, defaults.get());
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList{"one.mov"}; }));
    {
        // A new scan waits in the scanned folder's queue while the list and
        // the settings it was given go; it runs after both.
        test::HeldFolderQueues held({folder});
        // Adding a file sets off the new scan. The file need not exist, because the scan itself is
        // what matters.
        list->addExtraFile(folder + QStringLiteral("/two.mov"));
        // The list goes before the settings it points to, the same order as when a window closes.
        list.reset();
        defaults.reset();
        held.release();
        // Waits until the released scan has run, so that a wrong access would happen inside this
        // block.
        FolderQueues::drain(folder);
    }
    // Delivers whatever the scan posted back to the main thread. The list it was meant for is
    // gone, so nothing may come of it.
    processEvents();
    // The scan of a list made afterwards answers as before.
    f.h.defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});
    list = f.makeList();
    ASSERT_TRUE(waitUntil([&] { return pickerOtherNames(*list) == QStringList{"one.mov"}; }));
}

// Two windows over one project filter apart. The text belongs to the window and not to the list or
// the settings, so it outlasts a list and does not show up in another window.
TEST(LibraryPickerView, EachWindowKeepsItsOwnFilterText)
{
    PickerFixture f;
    const ProjectRecording hamlet = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    const ProjectRecording macbeth = f.addTake(QStringLiteral("Macbeth-011126-1A.mov"), 60);
    QWidget first;
    QWidget second;
    // The list is a child of the window and is also held by a unique_ptr. The windows are declared
    // first, so each list is deleted before its parent, which would otherwise delete it a second
    // time.
    auto a = f.makeList(&first);
    auto b = f.makeList(&second);
    const auto field = [](LibraryPickerView& list) { return list.findChild<QLineEdit*>(QStringLiteral("librarySearch")); };
    const auto shownTakes = [](const LibraryPickerView& list) {
        QList<QUuid> ids;
        // Only rows of takes have a recording id, so headers and the other files' rows drop out.
        for (const LibraryRow& row : list.list()->rowModel()->rows()) {
            if (row.recordingID)
                ids.append(*row.recordingID);
        }
        return ids;
    };
    // Typed into the search field itself, so the path from the field to the filter is covered as
    // well.
    QTest::keyClicks(field(*a), QStringLiteral("hamlet"));
    QTest::keyClicks(field(*b), QStringLiteral("macbeth"));
    EXPECT_EQ(a->searchText(), QStringLiteral("hamlet"));
    EXPECT_EQ(b->searchText(), QStringLiteral("macbeth"));
    EXPECT_EQ(shownTakes(*a), QList<QUuid>{hamlet.id});
    EXPECT_EQ(shownTakes(*b), QList<QUuid>{macbeth.id});
    // Nothing of it goes to the application's defaults.
    EXPECT_FALSE(f.h.defaults.stringValue(QStringLiteral("library.searchText")));

    // A list made anew in the first window finds its text; one in a new window starts empty.
    a.reset();
    // The old list was deleted before this one is made, so the text cannot have come from it; the
    // window kept it.
    a = f.makeList(&first);
    EXPECT_EQ(a->searchText(), QStringLiteral("hamlet"));
    EXPECT_EQ(shownTakes(*a), QList<QUuid>{hamlet.id});
    QWidget third;
    auto c = f.makeList(&third);
    EXPECT_TRUE(c->searchText().isEmpty());
    EXPECT_EQ(shownTakes(*c).size(), 2);

    // A list built before it joins its window (as the playback screen builds
    // it) takes the window's text when it is shown there.
    c.reset();
    // Without a parent the holder is a window of its own and keeps its own search text.
    auto* holder = new QWidget;
    auto late = f.makeList(holder);
    holder->hide();
    // Gives the holder a different text, so that the change to the second window's text can be
    // seen.
    QTest::keyClicks(field(*late), QStringLiteral("x"));
    // Now the list's window is the second one, and the holder belongs to that window, which
    // deletes it.
    holder->setParent(&second);
    holder->show();
    processEvents();
    EXPECT_EQ(late->searchText(), QStringLiteral("macbeth"));
    // The window's text wins over the one the list brought along, so the list already there is not
    // disturbed.
    EXPECT_EQ(b->searchText(), QStringLiteral("macbeth"));
    late.reset();
}

// Exports the same section twice through the real clip writer, first with room and then onto a
// nearly full disk. The first run proves that the takes can be cut, so the second run's failures
// are down to the missing space.
TEST(LibraryPickerView, ExportAllOntoAFullDiskGivesFailureLinesAndLeavesNoPartialClip)
{
    CORVALLET_RUN_ON_SMALL_DISK(512);
    const QString small = smallDiskFolder();
    PickerFixture f;
    const QString work = makeTempDir(QStringLiteral("fullexportall"));
    const QString temporary = makeTempDir(QStringLiteral("fullexportall-temporary"));
    // Two real takes large enough to overflow what is left, and one too small to be a recording.
    test::TestTakeOptions options;
    // Three seconds at 1280 by 720 are meant to give clips larger than the 64 KB left free later.
    options.seconds = 3;
    options.width = 1280;
    options.height = 720;
    const QStringList names = {QStringLiteral("Hamlet-011126-1A.mov"), QStringLiteral("Hamlet-011126-2A.mov")};
    for (const QString& name : names)
        ASSERT_TRUE(test::makeTestTake(work + QLatin1Char('/') + name, options));
    {
        QFile tiny(work + QStringLiteral("/Hamlet-011126-3A.mov"));
        ASSERT_TRUE(tiny.open(QIODevice::WriteOnly));
        ASSERT_TRUE(tiny.resize(150000));
    }
    // Through the real section export, as the application writes clips.
    f.writer = [temporary](const QString& source, const QString& destination, double start, double end,
                           const std::optional<QList<int>>& tracks) -> std::optional<QString> {
        const auto request = RecordingSectionExport::Request::clip(source, destination, start, end, tracks);
        RecordingSectionExport::Services services;
        services.runSectionExport = [](const RecordingSectionExport::Request& cut) { return SectionClipWriter::write(cut); };
        // A temporary folder of the test's own, away from the small disk, so that leftovers can be
        // looked for at the end.
        services.temporaryFolder = temporary;
        services.log = [](const QString&, const QString&, const QString&) {};
        services.telemetry = [](const QString&, const QString&, const QString&) {};
        const Expected<void> written = RecordingSectionExport::exportRecordingSection(request, std::nullopt, services);
        // Translates between two conventions: the export gives an error or nothing, while the
        // list's clip writer gives a message on failure and no value on success.
        return written ? std::nullopt : std::optional<QString>(written.error().message);
    };
    TimecodeGroup group;
    // The section is put together by hand and passed straight to exportAll, so neither sidecars
    // nor the timecode index are needed.
    group.id = QStringLiteral("name:act");
    group.name = QStringLiteral("Act One");
    for (const QString& name : names + QStringList{QStringLiteral("Hamlet-011126-3A.mov")}) {
        TimecodeTake take;
        take.url = QUrl::fromLocalFile(work + QLatin1Char('/') + name);
        take.videoStart = 0;
        // From 0 to 3 s, the whole length of the two real takes.
        take.videoEnd = 3;
        take.coverage = 3;
        group.takes.append(take);
    }
    auto list = f.makeList();
    const auto entries = [](const QString& folder) {
        // Hidden files are included, since a partial file may have a name that begins with a dot.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };

    // With room the two takes become clips (the writer works on these takes).
    const QString roomy = makeTempDir(QStringLiteral("fullexportall-roomy"));
    f.chosenFolder = roomy;
    list->exportAll(group);
    ASSERT_TRUE(waitUntil([&] { return !f.revealed.isEmpty(); }, std::chrono::seconds(60)));
    // The section has a name here, so the clips end in Act One and not in a start timecode.
    EXPECT_EQ(entries(roomy), (QStringList{QStringLiteral("Hamlet-011126-1A_Act One.mov"),
                                           QStringLiteral("Hamlet-011126-2A_Act One.mov")}));
    ASSERT_EQ(f.alerts.size(), 1);
    EXPECT_EQ(f.alerts[0], QStringLiteral("1 of 3 clips failed|Hamlet-011126-3A: file is 146 KB, not a recording"));

    // On the small disk: an earlier clip stands under the first take's clip
    // name, and little room is left.
    const QString earlier = small + QStringLiteral("/Hamlet-011126-1A_Act One.mov");
    // Written before the disk is filled, while there is still room for it. The export will aim at
    // this very name.
    ProjectHarness::writeFile(earlier, QByteArray("earlier clip"));
    const QString filler = test::fillDisk(small);
    ASSERT_FALSE(filler.isEmpty());
    {
        QFile room(filler);
        // Shrinking the filler frees 64 KB: enough for a clip to be started, too little to finish
        // it. The lower bound of 0 covers a filler that is smaller than that.
        ASSERT_TRUE(room.resize(std::max<qint64>(0, room.size() - 64 * 1024)));
    }
    // The results of the first run are cleared, or the wait below would end at once on the old
    // entry.
    f.revealed.clear();
    f.alerts.clear();
    f.chosenFolder = small;
    list->exportAll(group);
    ASSERT_TRUE(waitUntil([&] { return !f.revealed.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(f.revealed, QStringList{small});
    ASSERT_EQ(f.alerts.size(), 1);
    const QStringList parts = f.alerts[0].split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2);
    // With nothing written the heading changes from a count of failures to this sentence.
    EXPECT_EQ(parts[0], QStringLiteral("No clips were written"));
    const QStringList lines = parts[1].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << parts[1].toStdString();
    for (int i = 0; i < 2; ++i) {
        // Dropping the last four characters removes .mov, as the lines name a take without its
        // extension.
        EXPECT_TRUE(lines[i].startsWith(names[i].chopped(4) + QStringLiteral(": "))) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(QStringLiteral("No space left on device"))) << lines[i].toStdString();
    }
    EXPECT_EQ(lines[2], QStringLiteral("Hamlet-011126-3A: file is 146 KB, not a recording"));
    // Each failed write goes to the log as well; a take too small is no export failure.
    {
        QMutexLocker locker(&f.reportedLock);
        // Three failure lines but two log entries: the tiny take is turned down before any export
        // begins.
        ASSERT_EQ(f.reported.size(), 2);
        EXPECT_EQ(f.reported[0], QStringLiteral("Section export failed for ") + lines[0]);
        EXPECT_EQ(f.reported[1], QStringLiteral("Section export failed for ") + lines[1]);
    }
    // No partial clip, no file beside, and the earlier clip untouched.
    EXPECT_EQ(entries(small), (QStringList{QStringLiteral("Hamlet-011126-1A_Act One.mov"), QStringLiteral("filler")}));
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes are compared, not just the name: a failed export must not have emptied or replaced
    // the clip that was there.
    EXPECT_EQ(kept.readAll(), QByteArray("earlier clip"));
    EXPECT_TRUE(entries(temporary).isEmpty()) << entries(temporary).join(' ').toStdString();
    // The takes are as they were.
    for (const QString& name : names)
        EXPECT_GT(QFileInfo(work + QLatin1Char('/') + name).size(), 150000);
}

// Looks at the other files' rows in detail: titles made from file names, pills from the content
// index, groups, and the texts shown when there is nothing to list.
TEST(LibraryPickerView, OtherFileRowsGroupsTitlesAndPills)
{
    PickerFixture f;
    const QString folder = makeTempDir(QStringLiteral("otherrows"));
    for (const char* name : {"Hamlet-010124-1B.mp4", "Hamlet-010124-1A.mp4", "my_clip_2A.mov", "my_clip_2B.mov",
                             "Hamlet_TechRehearsal_3B.mov"})
        ProjectHarness::writeFile(folder + QLatin1Char('/') + QString::fromLatin1(name), QByteArray(16, 'x'));
    // What the files hold: every flag for the tech take, none for the rest.
    OtherFileMetaIndex::Environment environment;
    environment.indexFilePath = makeTempDir(QStringLiteral("othermeta")) + QStringLiteral("/other-file-meta.json");
    environment.defaults = &f.h.defaults;
    // No pause between files, so the index is filled as fast as the reader answers.
    environment.pace = std::chrono::milliseconds(0);
    // Stands in for reading the movies, which are 16 bytes of filler here. The path alone decides,
    // so the one file with Tech in its name has every flag set.
    environment.contentReader = [](const QString& path) {
        const bool all = path.contains(QLatin1String("Tech"));
        return OtherFileMeta{all, all, all, all, all, all, all, all};
    };
    // Declared before the list, which holds a pointer to it, so that it is destroyed after the
    // list.
    OtherFileMetaIndex index(environment);
    f.metaIndex = &index;
    f.h.defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});
    f.h.defaults.set(ExtraLibraryFiles::sortKey(), QStringLiteral("name"));
    auto list = f.makeList();
    // Gives null for a key that has no row. The pointer leads into the model, so the row is
    // fetched again after each change.
    const auto row = [&](const QString& key) { return list->list()->rowModel()->row(f.rowOf(*list, key)); };
    const QString tech = QStringLiteral("other|") + folder + QStringLiteral("/Hamlet_TechRehearsal_3B.mov");
    // The row appears before its content is read; seven pills tell that the index has answered.
    ASSERT_TRUE(waitUntil([&] { return row(tech) && row(tech)->pills.size() == 7; }));

    // A take of another kind than a show: show and label; its folder on a
    // line of its own; the content pills without "Cues" and never "PSN".
    const LibraryRow* single = row(tech);
    EXPECT_EQ(single->title, QStringLiteral("Hamlet – Tech 3B"));
    EXPECT_EQ(single->folderLine, folder);
    // Only the shape of the date is checked, as the test does not set the file's time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d$")).match(single->subtitle).hasMatch())
        << single->subtitle.toStdString();
    QStringList pills;
    for (const LibraryPill& pill : single->pills)
        pills.append(pill.text);
    EXPECT_EQ(pills, (QStringList{"Notes", "LX", "QLab", "Mil", "Pix", "d3", "TC"}));
    // A media server's pill is tinted in its source's colour from the cue source table.
    const QList<std::pair<QString, CueSource>> sourcePills{
        {QStringLiteral("QLab"), CueSource::qlab}, {QStringLiteral("Mil"), CueSource::millumin},
        {QStringLiteral("Pix"), CueSource::pixera}, {QStringLiteral("d3"), CueSource::disguise}};
    for (const auto& [text, source] : sourcePills) {
        // The name is captured through an initialiser because C++17 does not let a lambda capture
        // a structured binding directly.
        const auto pill = std::find_if(single->pills.begin(), single->pills.end(),
                                       [&text = text](const LibraryPill& p) { return p.text == text; });
        ASSERT_NE(pill, single->pills.end()) << text.toStdString();
        EXPECT_EQ(pill->tint, QColor::fromRgb(descriptorOf(source).rgb)) << text.toStdString();
    }
    QStringList actions;
    for (const LibraryRowButton& button : single->buttons)
        actions.append(button.action);
    EXPECT_EQ(actions, (QStringList{"audio", "reveal", "removeFile"}));

    // Takes of one session form a group with its own id and title.
    const LibraryRow* hamlet = row(QStringLiteral("group|other|Hamlet-010124-1"));
    ASSERT_NE(hamlet, nullptr);
    EXPECT_EQ(hamlet->title, QStringLiteral("Hamlet – Show 1"));
    // The row's key is group| followed by this id, and the id begins with other|, which keeps it
    // apart from a project session of the same name.
    EXPECT_EQ(hamlet->groupID, QStringLiteral("other|Hamlet-010124-1"));
    const LibraryRow* clips = row(QStringLiteral("group|other|my_clip_2"));
    ASSERT_NE(clips, nullptr);
    // Underscores turn into spaces and the take letter goes, so my_clip_2A and my_clip_2B meet
    // under this title.
    EXPECT_EQ(clips->title, QStringLiteral("my clip 2"));

    // A search opens every group: A before B, a show take titled by show and date.
    list->setSearchText(QStringLiteral("hamlet-010124"));
    const int head = f.rowOf(*list, QStringLiteral("group|other|Hamlet-010124-1"));
    ASSERT_GE(head, 0);
    // Nothing in this test opened the group, so the search did it.
    ASSERT_TRUE(list->list()->rowModel()->row(head)->expanded);
    const LibraryRow* first = list->list()->rowModel()->row(head + 1);
    const LibraryRow* second = list->list()->rowModel()->row(head + 2);
    ASSERT_TRUE(first && second);
    // Inside a group the takes run from A to B, whereas a project session lists its newest take
    // first.
    EXPECT_TRUE(first->url.toLocalFile().endsWith(QLatin1String("1A.mp4")));
    EXPECT_TRUE(second->url.toLocalFile().endsWith(QLatin1String("1B.mp4")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Hamlet – \\d\\d/\\d\\d/\\d\\d – \\d\\d:\\d\\d$")).match(first->title).hasMatch())
        << first->title.toStdString();

    // Empty states: a search that matches nothing, then no files at all.
    list->setSearchText(QStringLiteral("zzz"));
    const LibraryRow* empty = row(QStringLiteral("otherEmpty"));
    ASSERT_NE(empty, nullptr);
    // The typed text is repeated in the message, and the symbol changes with the reason for the
    // empty list.
    EXPECT_EQ(empty->title, QStringLiteral("No files match “zzz”."));
    EXPECT_EQ(empty->symbol, QStringLiteral("magnifyingglass"));
    list->setSearchText(QString());
    list->removeExtraFolder(folder);
    // Taking the folder away starts a scan, and the empty row comes once that has found no files.
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("otherEmpty")) != nullptr; }));
    EXPECT_EQ(row(QStringLiteral("otherEmpty"))->title, QStringLiteral("Drop recordings here or add a folder to search."));
    EXPECT_EQ(row(QStringLiteral("otherEmpty"))->symbol, QStringLiteral("arrow.down.circle.dotted"));
}

// Ticks three takes and then hides one with a search. The count, Join and Remove must all work on
// the ticks and not on the rows in view.
TEST(LibraryPickerView, SelectionBarCountsTicksTheSearchHides)
{
    PickerFixture f;
    const ProjectRecording early = f.addTake(QStringLiteral("Hamlet-011126-1A.mov"), 0);
    const ProjectRecording late = f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    // Added last but recorded between the other two, so the order of adding, the order of ticking
    // and the order of recording can be told apart.
    const ProjectRecording middle = f.addTake(QStringLiteral("Macbeth-011126-1A.mov"), 30);
    auto list = f.makeList();
    const auto status = [&] { return list->findChild<QLabel*>(QStringLiteral("librarySelectionStatus"))->text(); };
    const auto button = [&](const char* name) { return list->findChild<QPushButton*>(QString::fromLatin1(name)); };
    const auto rowKey = [](const ProjectRecording& r) { return QStringLiteral("rec|") + r.id.toString(QUuid::WithoutBraces); };
    QTest::mouseClick(list->selectButton(), Qt::LeftButton);
    ASSERT_TRUE(list->selectMode());
    // The status line asks for takes while nothing is ticked, and the buttons stay disabled until
    // they have enough.
    EXPECT_EQ(status(), QStringLiteral("Tick the takes to join"));
    EXPECT_EQ(button("libraryRemoveSelected")->text(), QStringLiteral("Remove 0"));
    for (const char* name : {"libraryRemoveSelected", "libraryCompare", "libraryGroup", "libraryJoin"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;

    // One tick: only Remove.
    pickerClickRow(*list->list(), f.rowOf(*list, rowKey(early)));
    // A click on a row in select mode ticks it and does not open the file.
    EXPECT_EQ(status(), QStringLiteral("1 selected"));
    EXPECT_TRUE(button("libraryRemoveSelected")->isEnabled());
    for (const char* name : {"libraryCompare", "libraryGroup", "libraryJoin"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    pickerClickRow(*list->list(), f.rowOf(*list, rowKey(late)));
    pickerClickRow(*list->list(), f.rowOf(*list, rowKey(middle)));

    // The search hides one tick: it still counts and is still joined, in recording order.
    list->setSearchText(QStringLiteral("hamlet"));
    // The row is really gone, so the count below cannot come from the rows.
    EXPECT_EQ(f.rowOf(*list, rowKey(middle)), -1);
    EXPECT_EQ(status(), QStringLiteral("3 selected, 1 hidden by the search (still joined)"));
    EXPECT_EQ(button("libraryJoin")->text(), QStringLiteral("Join 3 Recordings…"));
    // Compare works on two takes, so three ticks disable it just as one does.
    EXPECT_FALSE(button("libraryCompare")->isEnabled());
    // A QPointer turns null when the dialog is deleted, so the check below cannot use a dialog
    // that has already gone.
    QPointer<QDialog> presented;
    QObject::connect(list.get(), &LibraryPickerView::sheetPresented, [&](QDialog* sheet) { presented = sheet; });
    QTest::mouseClick(button("libraryJoin"), Qt::LeftButton);
    ASSERT_EQ(f.joins.size(), 1);
    ASSERT_TRUE(presented);
    presented->reject();
    processEvents();
    QStringList joined;
    for (const QUrl& url : f.joins[0])
        joined.append(QFileInfo(url.toLocalFile()).fileName());
    // Ticked as early, late, middle but joined by time: 0, 30 and 60 minutes after 19:00.
    EXPECT_EQ(joined, (QStringList{early.filename, middle.filename, late.filename}));

    // Remove takes all three, hidden one included, in one undo step; select mode stays.
    EXPECT_EQ(button("libraryRemoveSelected")->text(), QStringLiteral("Remove 3"));
    QTest::mouseClick(button("libraryRemoveSelected"), Qt::LeftButton);
    EXPECT_TRUE(f.h.manager->recordings().isEmpty());
    EXPECT_TRUE(list->selectMode());
    // The ticks went with the takes, so the bar is back to its opening text.
    EXPECT_EQ(status(), QStringLiteral("Tick the takes to join"));
    EXPECT_EQ(f.undo.undoCount(), 1);
    f.undo.undo();
    EXPECT_EQ(f.h.manager->recordings().size(), 3);
}

// Sends enter and leave events by hand in an order in which the leave of the first button comes
// after the enter of the second.
TEST(LibraryPickerView, ModeHoverFollowsTheLastButtonEntered)
{
    PickerFixture f;
    // A stored mode that is not a raw value reads as Recordings.
    f.h.defaults.set(QStringLiteral("library.mode"), QStringLiteral("timecode"));
    auto list = f.makeList();
    // The valid stored value is Timecode with a capital, so this one falls back to the recordings
    // tab.
    EXPECT_EQ(list->mode(), LibraryPickerModel::Mode::recordings);
    auto* recordings = list->findChild<QPushButton*>(QStringLiteral("modeRecordings"));
    auto* timecode = list->findChild<QPushButton*>(QStringLiteral("modeTimecode"));
    ASSERT_TRUE(recordings && timecode);
    EXPECT_TRUE(recordings->isChecked());
    const auto send = [](QWidget* target, QEvent::Type type) {
        if (type == QEvent::Enter) {
            // Qt 6 hands an enter event to widgets as a QEnterEvent with positions, so a plain
            // QEvent of that type would not do. A leave carries nothing more than its type.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)));
            QCoreApplication::sendEvent(target, &enter);
        } else {
            QEvent leave(type);
            QCoreApplication::sendEvent(target, &leave);
        }
    };
    // Onto Recordings, then straight onto Timecode: Recordings' leave comes last.
    send(recordings, QEvent::Enter);
    send(timecode, QEvent::Enter);
    send(recordings, QEvent::Leave);
    // A late leave from Recordings must not clear the hover, because by then it belongs to
    // Timecode. A leave counts only for the button that is hovered.
    EXPECT_EQ(list->hoveredMode(), LibraryPickerModel::Mode::timecode);
    EXPECT_TRUE(timecode->property("hovered").toBool());
    // Both buttons carry their own hovered property, and just one of them may have it set.
    EXPECT_FALSE(recordings->property("hovered").toBool());
    send(timecode, QEvent::Leave);
    // This leave comes from the hovered button itself, so nothing is hovered any more.
    EXPECT_FALSE(list->hoveredMode().has_value());
    EXPECT_FALSE(timecode->property("hovered").toBool());
}

namespace {

// Names as a file system, a sidecar or a phone may carry them: legal text that
// a label guessing rich text would format, or whose picture it would load.
const QString kMarkupTake = QStringLiteral("Hamlet <img src=&#47;nonexistent.png> <b>bold.mov");
// The slash in the picture's path is written as a character entity, because the take's text is
// used as a file name too and a file name cannot hold a slash. Rich text would turn it back into
// one.
const QString kMarkupSession = QStringLiteral("Run <i>two</i> <img src=&#47;nonexistent.png>");

// Every label in `root` shows plain text; `needle`, when given, is among
// their texts exactly as written.
void expectPlainLabelsShowing(QWidget& root, const QString& needle, const char* where)
{
    QStringList texts;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        // A QLabel is set to AutoText by default and guesses whether its text is rich, so every
        // label showing outside names has to be set to plain text. findChildren goes through all
        // levels, which covers nested labels too.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << where << ": " << label->text().toStdString();
        texts.append(label->text());
    }
    if (!needle.isEmpty()) {
        // Searched for as a part, as a label may put other words around the name.
        EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [&](const QString& t) { return t.contains(needle); }))
            << where << ": " << texts.join(QLatin1String(" | ")).toStdString();
    }
}

}  // namespace

// Gives one take and one session names full of markup, then builds the list and each sheet over
// them. A new sheet that shows such names belongs in the table below.
TEST(LibraryPickerView, NamesThatLookLikeMarkupShowAsWrittenInTheListAndEverySheet)
{
    PickerFixture f;
    const ProjectRecording a = f.addTake(kMarkupTake, 0);
    const ProjectRecording b = f.addTake(QStringLiteral("Hamlet-011126-1B.mov"), 10);
    const ProjectRecording c = f.addTake(QStringLiteral("Hamlet-011126-2A.mov"), 60);
    SessionDetail detail;
    detail.title = kMarkupSession;
    auto details = f.h.manager->sessionDetails();
    details.insert(QStringLiteral("Hamlet-011126-1"), detail);
    // The whole map is set again, so the title is added to a copy of what is there.
    f.h.manager->setSessionDetails(details);
    auto list = f.makeList();
    // No text is looked for here, because the rows are painted and not made of labels.
    expectPlainLabelsShowing(*list, QString(), "recordings list");

    struct Case {
        const char* name;
        // The sheet is made when its turn comes, so one sheet at a time exists while its labels
        // are checked.
        std::function<std::unique_ptr<QWidget>()> make;
        QString shown;
    };
    ShareRecordingSheet::Services share;
    share.cloudBaseURL = QUrl(QStringLiteral("https://cloud.example/"));
    const QString takePath = f.h.path(QStringLiteral("Shows/Video/") + kMarkupTake);
    JoinRecordingsSheet::Services join;
    // The join sheet gets an inspect that fails, so it ends in its error text without needing a
    // real movie.
    join.inspect = [](const QString&) -> Expected<RecordingJoinPart> { return Error{QStringLiteral("test"), 0, QStringLiteral("not a movie")}; };
    join.readSidecar = [](const QString&) { return std::optional<SidecarData>(); };
    join.sidecarRefusal = [](const QList<std::optional<SidecarData>>&, const QStringList&) { return std::optional<QString>(); };
    const std::vector<Case> cases = {
        {"move to session", [&] { return std::make_unique<MoveToSessionSheet>(*f.h.manager, c.id); }, kMarkupSession},
        {"group into session",
         [&] { return std::make_unique<GroupIntoSessionSheet>(*f.h.manager, QList<ProjectRecording>{a, b}, [] {}); },
         QString()},
        {"session note",
         [&] {
             return std::make_unique<SessionEditSheet>(
                 SessionEditField::note, SessionEdit::of(*f.h.manager, QStringLiteral("Hamlet-011126-1"), kMarkupSession));
         },
         QString()},
        {"take label", [&] { return std::make_unique<TakeEditSheet>(TakeEditField::label, TakeEdit::of(*f.h.manager, a.id)); },
         QString()},
        {"share", [&] { return std::make_unique<ShareRecordingSheet>(a, QUrl::fromLocalFile(takePath), std::nullopt, share); },
         QStringLiteral("<img src=&#47;nonexistent.png> <b>bold")},
        {"join",
         [&] { return std::make_unique<JoinRecordingsSheet>(QStringList{takePath, takePath}, join, [] {}); },
         QString()},
    };
    for (const Case& c : cases) {
        // The loop's variable hides the take of the same name, but the table's closures were made
        // outside the loop and still mean the take.
        std::unique_ptr<QWidget> sheet = c.make();
        sheet->setAttribute(Qt::WA_DontShowOnScreen, true);
        sheet->show();
        // Lets the sheet finish its layout and take up results that arrive through the event loop
        // before its labels are read.
        processEvents();
        expectPlainLabelsShowing(*sheet, c.shown, c.name);
    }
}

// A take alone in its session shows how long it runs, read from its file,
// whatever size its record took: the file's, none (a take listed as it was
// recovered) or one from before the file was finished.
TEST(LibraryPickerView, ATakeAloneInItsSessionShowsItsDurationFromItsFile)
{
    PickerFixture f;
    struct Case {
        const char* name;
        qint64 recordedSize;  // -1: the file's
    };
    // The last two recorded sizes lie below the 200,000 bytes a recording needs, so a row that
    // trusted the record would call these takes unreadable.
    const Case cases[] = {{"Hamlet_Show_1.mov", -1}, {"Hamlet_Tech_1.mov", 0}, {"Hamlet_Dress_1.mov", 12000}};
    QList<ProjectRecording> takes;
    for (const Case& c : cases) {
        const QString path = f.h.path(QStringLiteral("Shows/Video/") + QString::fromLatin1(c.name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A real movie of 3 s, since the duration is read from the file. The high quality setting
        // makes it large enough to pass as a recording, which the next check confirms.
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=1280x720:r=25:d=3", "-c:v", "mpeg4", "-q:v", "1", path}));
        ASSERT_GE(QFileInfo(path).size(), 200000) << c.name;
        ProjectRecording r;
        r.relativePath = QStringLiteral("Video/") + QString::fromLatin1(c.name);
        r.filename = QString::fromLatin1(c.name);
        r.size = c.recordedSize < 0 ? QFileInfo(path).size() : c.recordedSize;
        // The list's size so far is 0, 1 and 2, which puts the takes one day apart.
        r.recordingDate = QDateTime(QDate(2026, 11, 1), QTime(19, 0)).addDays(int(takes.size()));
        // Each take is given its own file name as session key, so no two can form a group.
        r.sessionKey = QString::fromLatin1(c.name);
        r.bookmarkData = Bookmark::create(path).value_or(QByteArray());
        takes.append(r);
    }
    f.h.manager->setRecordings(takes);
    auto list = f.makeList();
    for (const ProjectRecording& r : takes) {
        SCOPED_TRACE(r.filename.toStdString() + ", recorded size " + std::to_string(r.size));
        const QString key = QStringLiteral("rec|") + r.id.toString(QUuid::WithoutBraces);
        // Returns a copy, because the model can change between two looks while the wait runs
        // events.
        const auto row = [&]() -> std::optional<LibraryRow> {
            const int at = f.rowOf(*list, key);
            return at < 0 ? std::nullopt : std::optional<LibraryRow>(list->list()->rowModel()->rows().at(at));
        };
        ASSERT_TRUE(row());
        // The duration is read after the row has appeared, so it is waited for; 3 s show as 0:03.
        EXPECT_TRUE(waitUntil([&] { return row() && row()->monoSubtitle == QStringLiteral("0:03"); }))
            << "the row reads \"" << (row() ? row()->monoSubtitle.toStdString() : std::string()) << "\"";
        for (const LibraryPill& pill : row()->pills)
            EXPECT_NE(pill.text, QStringLiteral("Unreadable"));
    }
}

}  // namespace LibraryPickerViewTest_cpp
