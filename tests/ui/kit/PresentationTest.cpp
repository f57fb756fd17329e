// SheetPresenter, AlertDialog and its presenters, FilePanels, WindowRegistry, Popover.
#include "ui/kit/AlertDialog.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Popover.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/kit/QtFilePanels.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/kit/State.h"
#include "ui/kit/WindowRegistry.h"

#include "foundation/DialogTracker.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace PresentationTest_cpp {

using namespace corvallet;

namespace {

// Gives a test a parent window that counts as visible but never reaches the screen, so sheets,
// panels and anchors can hang from it. The caller owns it and its children die with it; the tests
// declare it first, so it outlives the presenters and popovers declared after it.
std::unique_ptr<QWidget> makeWindow()
{
    auto w = std::make_unique<QWidget>();
    w->resize(640, 480);
    // Set before show(), because the attribute has to be in place when Qt would map the window.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    return w;
}

// Finds the alert by scanning the program's top-level widgets, because beginSheet hands no dialog
// back. It takes the first visible one in an order Qt does not promise, so a caller should have a
// single alert up. Null means none is showing.
AlertDialog* openAlertDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* a = qobject_cast<AlertDialog*>(w); a && a->isVisible())
            return a;
    }
    return nullptr;
}

}  // namespace

TEST(SheetPresenter, FlagOpensAWindowModalSheetAndDismissalResetsIt)
{
    auto window = makeWindow();
    State<bool> showSheet(false);
    SheetPresenter sheets(window.get());
    // A QPointer turns null by itself once the dialog is destroyed, which lets the test see the
    // deletion without touching freed memory.
    QPointer<QDialog> made;
    int dismissed = 0;
    // The factory just builds the dialog under the parent it is given; opening it is the
    // presenter's work. The last argument runs when a sheet has gone, whichever side closed it.
    sheets.bind(
        showSheet.binding(),
        [&](QWidget* parent) {
            made = new QDialog(parent);
            return made.data();
        },
        [&] { ++dismissed; });
    EXPECT_FALSE(sheets.isPresented());

    // Setting the state runs the factory within the assignment, so made can be checked on the next
    // line with no turn of the event loop.
    showSheet = true;
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isVisible());  // open() returned without a nested loop
    EXPECT_EQ(made->windowModality(), Qt::WindowModal);
    EXPECT_EQ(made->parentWidget(), window.get());

    made->reject();  // the user closes it (Cancel, Escape)
    EXPECT_FALSE(showSheet.value());
    EXPECT_FALSE(sheets.isPresented());
    EXPECT_EQ(dismissed, 1);
    // A deferred delete waits for an event loop, and none runs here, so those events are delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull());  // deleted after closing

    showSheet = true;  // presented again afresh
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isVisible());
    // Closing from the state takes the same way out as a dismissal by the user: the callback runs
    // again, so the count goes from 1 to 2.
    showSheet = false;  // the state closes it
    EXPECT_FALSE(sheets.isPresented());
    EXPECT_EQ(dismissed, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull());
}

TEST(SheetPresenter, ItemSheetsFollowTheItemAndReportToTheDialogTracker)
{
    auto window = makeWindow();
    // An empty optional means no sheet; a value means a sheet built for that value.
    State<std::optional<QString>> item;
    SheetPresenter sheets(window.get());
    sheets.setTrackingName(QStringLiteral("sheet: Edit Take"));
    QStringList shownFor;
    QPointer<QDialog> current;
    // The value is recorded at every build, so a sheet kept for the second item instead of being
    // rebuilt would show as a list one entry short.
    sheets.bindItem<QString>(item.binding(), [&](const QString& value, QWidget* parent) {
        shownFor.append(value);
        current = new QDialog(parent);
        return current.data();
    });
    item = QStringLiteral("take-1");
    ASSERT_TRUE(current);
    EXPECT_TRUE(DialogTracker::shared().openDialogs().contains(QStringLiteral("sheet: Edit Take")));
    // Kept to compare with the sheet of the next item. If the first dialog is already deleted by
    // then, this pointer is null and still differs from the new one.
    QPointer<QDialog> first = current;
    item = QStringLiteral("take-2");  // another item: the sheet is rebuilt
    EXPECT_EQ(shownFor, (QStringList{QStringLiteral("take-1"), QStringLiteral("take-2")}));
    EXPECT_NE(current, first);
    EXPECT_TRUE(item.value().has_value());  // replacing did not reset the item
    // Accepting clears the item just as a rejection clears a flag, and the name leaves the
    // tracker's list in the same call.
    current->accept();
    EXPECT_FALSE(item.value().has_value());
    EXPECT_FALSE(DialogTracker::shared().openDialogs().contains(QStringLiteral("sheet: Edit Take")));
}

TEST(AlertDialog, ButtonsAnswerWithThePlatformCodesAndTheTextField)
{
    // An answer is 1000 plus the button's index in this list: Rename is 1000, Cancel 1001, Reset
    // 1002. buttonIndex() takes the 1000 off again.
    AlertDialog::Spec spec;
    spec.messageText = QStringLiteral("Rename Session");
    spec.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel"), QStringLiteral("Reset")};
    spec.hasTextField = true;
    spec.textFieldText = QStringLiteral("Dress 1");
    AlertDialog dialog(spec);
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.open();
    EXPECT_TRUE(dialog.button(0)->isDefault());
    // First button rightmost.
    EXPECT_GT(dialog.button(0)->x(), dialog.button(1)->x());
    // The x positions fall as the index rises, so the list runs from right to left across the
    // dialog.
    EXPECT_GT(dialog.button(1)->x(), dialog.button(2)->x());
    // Changed after the dialog opened, so the answer has to carry what the field holds at the
    // click and not the "Dress 1" it was built with.
    dialog.textField()->setText(QStringLiteral("Dress 2"));
    AlertDialog::Result answered;
    QObject::connect(&dialog, &AlertDialog::answered, [&](const AlertDialog::Result& r) { answered = r; });
    QTest::mouseClick(dialog.button(2), Qt::LeftButton);
    EXPECT_EQ(answered.response, 1002);
    EXPECT_EQ(answered.buttonIndex(), 2);
    EXPECT_EQ(answered.text, QStringLiteral("Dress 2"));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(AlertDialog, EscapeAnswersCancelOnlyWhenThereIsOne)
{
    // The response is compared just for rows that close; the 0 in the other row is a filler.
    struct Case {
        QStringList buttons;
        bool closes;
        int response;
    };
    // In the first row Cancel has index 1, hence 1001. The second row has no Cancel, so Escape
    // must leave the alert standing until a button is chosen.
    const Case cases[] = {
        {{QStringLiteral("Delete"), QStringLiteral("Cancel")}, true, 1001},
        {{QStringLiteral("OK")}, false, 0},
    };
    for (const Case& c : cases) {
        AlertDialog::Spec spec;
        spec.messageText = QStringLiteral("Delete this note?");
        spec.buttons = c.buttons;
        AlertDialog dialog(spec);
        dialog.setAttribute(Qt::WA_DontShowOnScreen);
        dialog.open();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(!dialog.isVisible(), c.closes) << c.buttons.join(QLatin1Char(',')).toStdString();
        // The alert's response is also the dialog's own result code. An alert that ignored Escape
        // is still up here, so it is answered with its first button before it goes out of scope.
        if (c.closes)
            EXPECT_EQ(dialog.result(), c.response);
        else
            dialog.answer(0);
    }
}

// Every text of an alert shows whole: each wrapped label is as tall as its
// text at the width it got, and the buttons stay inside the window, for a
// one-line alert and for the long consent question.
TEST(AlertDialog, SizesItselfToShowItsTextsWhole)
{
    struct Case {
        QString message;
        QString informative;
        QStringList buttons;
    };
    // The rows go from one short line with no explanation, through a short title over a long text,
    // to a title and an explanation that both wrap, the latter being one sentence twelve times
    // over.
    const Case cases[] = {
        {QStringLiteral("Delete this note?"), QString(), {QStringLiteral("Delete"), QStringLiteral("Cancel")}},
        {QStringLiteral("Help improve Corvallet?"),
         QStringLiteral("Corvallet can send crash and diagnostic reports to the Corvallet team so problems during a "
                        "show get fixed sooner. Reports contain a backtrace and a scrubbed log excerpt, never "
                        "recordings, audio, video, notes, or cue data, and emails and file paths are masked. Nothing "
                        "is sent unless you agree here. You can change this anytime in Settings \u2192 General."),
         {QStringLiteral("Send Crash Reports"), QStringLiteral("Don't Send")}},
        {QStringLiteral("The recording folder on the external drive named \u201CShow Drive\u201D could not be "
                        "reached, and the take will be written to this computer instead until it returns"),
         QString(QStringLiteral("A long explanation that wraps over many lines. ")).repeated(12),
         {QStringLiteral("OK")}},
    };
    for (const Case& c : cases) {
        AlertDialog::Spec spec;
        spec.style = AlertDialog::Style::informational;
        spec.messageText = c.message;
        spec.informativeText = c.informative;
        spec.buttons = c.buttons;
        AlertDialog dialog(spec);
        dialog.setAttribute(Qt::WA_DontShowOnScreen);
        dialog.open();
        // Layout requests are posted events, so they have to be handled before the sizes below
        // mean anything.
        test::processEvents();
        // c refers to an element of the array itself, so the pointer difference is its index and
        // the pictures are named alert-0 to alert-2. Iterating by copy would break this.
        test::grabToPng(dialog, QStringLiteral("alert-%1").arg(&c - cases), dialog.size());
        // The width stays between 360 and 480 whatever the text, so longer texts have to be given
        // height instead.
        EXPECT_LE(dialog.width(), 480) << c.message.toStdString();
        EXPECT_GE(dialog.width(), 360) << c.message.toStdString();
        for (const char* name : {"messageText", "informativeText"}) {
            // The labels are found by object name; renaming them in the dialog would make this
            // loop skip its checks without failing.
            auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            if (!label)
                continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << name << " cut at " << dialog.width() << "x" << dialog.height() << ": " << c.message.toStdString();
            EXPECT_GE(label->geometry().top(), 0);
        }
        for (int i = 0; i < c.buttons.size(); ++i) {
            // A button's own geometry is relative to its direct parent, so it is mapped into the
            // dialog's coordinates before being compared with the dialog's rectangle.
            const QRect button(dialog.button(i)->mapTo(&dialog, QPoint(0, 0)), dialog.button(i)->size());
            EXPECT_TRUE(dialog.rect().contains(button)) << c.message.toStdString();
            // Being inside the window is not enough: a squeezed button would cut its label, so it
            // must also get the width it asks for.
            EXPECT_GE(dialog.button(i)->width(), dialog.button(i)->sizeHint().width());
        }
        dialog.answer(0);
    }
}

TEST(AlertPresenter, ScriptedPresenterAnswersAndTheTrackerRunsThroughIt)
{
    auto scripted = std::make_shared<ScriptedAlertPresenter>();
    // The shared presenter and the tracker's log sink outlive this test, so both are put back at
    // its end.
    AlertPresenter::setShared(scripted);
    AlertPresenter::installAsDialogTrackerRunner();
    QStringList log;
    DialogTracker::shared().setLogSink([&](const QString& line) { log.append(line); });

    // The queued answer is a button index, not a response code: 1 stands for "Don't Save" and
    // comes back as 1001. It must be queued before the alert runs, because runModalAlert returns
    // the answer directly.
    scripted->answerNext(1);
    DialogTracker::ModalAlert alert;
    alert.messageText = QStringLiteral("Save Project Before Quitting?");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
    EXPECT_EQ(DialogTracker::shared().runModalAlert(alert), 1001);
    ASSERT_EQ(scripted->count(), 1);
    EXPECT_EQ(scripted->last().buttons.size(), 3);
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Save Project Before Quitting?")));

    // Sheets answer on a later turn, never inside beginSheet.
    int answeredWith = 0;
    // The one queued answer is used up by now, so this sheet gets the first button's code, 1000.
    // Codes start at 1000, which leaves 0 free to mean not answered yet.
    AlertPresenter::shared().beginSheet(AlertDialog::Spec{}, nullptr, [&](const AlertDialog::Result& r) { answeredWith = r.response; });
    EXPECT_EQ(answeredWith, 0);
    test::processEvents();
    EXPECT_EQ(answeredWith, 1000);

    // The sink writes into the local log, so it is taken out before that list is destroyed.
    DialogTracker::shared().setLogSink({});
    AlertPresenter::setShared(nullptr);
}

TEST(AlertPresenter, QtSheetIsWindowModalAndAnswersOnClick)
{
    auto window = makeWindow();
    QtAlertPresenter presenter;
    AlertDialog::Spec spec;
    spec.messageText = QStringLiteral("Remove Recording?");
    spec.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    spec.destructiveButton = 0;
    int answered = 0;
    // Returns with the sheet still open; the answer arrives later through the callback, here
    // during the simulated click.
    presenter.beginSheet(spec, window.get(), [&](const AlertDialog::Result& r) { answered = r.response; });
    AlertDialog* dialog = openAlertDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The presenter made the dialog and disposes of it after the answer, so the test holds just a
    // guarded pointer to watch it go.
    QPointer<AlertDialog> guard(dialog);
    QTest::mouseClick(dialog->button(0), Qt::LeftButton);
    EXPECT_EQ(answered, 1000);
    // The answer comes inside the click, but the dialog is deleted on a later turn, which is run
    // here.
    test::processEvents();
    EXPECT_TRUE(guard.isNull());
}

TEST(FilePanels, SavePanelAppendsTheRequiredExtension)
{
    const QStringList movies = {QStringLiteral("mov"), QStringLiteral("mp4")};
    struct Case {
        const char* in;
        const char* out;
    };
    // The first extension of the list is added unless the name already ends in an allowed one, in
    // either case of letters: take.MP4 stays. The last suffix alone counts, so take.mov.txt gains
    // .mov, and a bare .mov is a name without an extension, giving .mov.mov.
    for (const Case& c : {Case{"/t/take", "/t/take.mov"}, Case{"/t/take.MP4", "/t/take.MP4"}, Case{"/t/take.mov", "/t/take.mov"},
                          Case{"/t/take.mov.txt", "/t/take.mov.txt.mov"}, Case{"/t/.mov", "/t/.mov.mov"}})
        EXPECT_EQ(FilePanels::withRequiredExtension(QString::fromLatin1(c.in), movies), QString::fromLatin1(c.out)) << c.in;
    // An empty list requires nothing, so the path comes back unchanged.
    EXPECT_EQ(FilePanels::withRequiredExtension(QStringLiteral("/t/a"), {}), QStringLiteral("/t/a"));
    EXPECT_EQ(FilePanels::nameFilter({QStringLiteral("pdf")}), QStringLiteral("Files (*.pdf)"));
}

TEST(FilePanels, ScriptedPanelsRecordAndAnswer)
{
    ScriptedFilePanels panels;
    // Queued without an extension: the scripted panel puts it through the same extension rule, so
    // the caller receives /tmp/report.pdf.
    panels.answerSave(QStringLiteral("/tmp/report"));
    FilePanels::SaveOptions save;
    save.suggestedName = QStringLiteral("Report.pdf");
    save.allowedExtensions = {QStringLiteral("pdf")};
    EXPECT_EQ(panels.runSavePanel(save), std::optional<QString>(QStringLiteral("/tmp/report.pdf")));
    EXPECT_FALSE(panels.runSavePanel(save).has_value());  // nothing queued: cancelled
    // The cancelled run is recorded as well as the answered one.
    EXPECT_EQ(panels.savePanels().size(), 2);
    panels.answerOpen(QStringList{QStringLiteral("/a.mov"), QStringLiteral("/b.mov")});
    std::optional<QStringList> opened;
    // A separate flag, because a cancelled panel also delivers an empty result and opened alone
    // could not tell that from no call.
    bool called = false;
    panels.beginOpenPanel({}, nullptr, [&](const FilePanels::OpenResult& r) {
        called = true;
        opened = r;
    });
    EXPECT_FALSE(called);
    test::processEvents();
    ASSERT_TRUE(called);
    EXPECT_EQ(opened->size(), 2);
}

TEST(FilePanels, QtDialogsAreConfiguredFromTheOptions)
{
    FilePanels::OpenOptions folders;
    folders.canChooseFiles = false;
    folders.canChooseDirectories = true;
    folders.prompt = QStringLiteral("Choose");
    // With no parent the dialog belongs to the caller, so it is held in a unique_ptr, and each
    // reset() below deletes the one before.
    std::unique_ptr<QFileDialog> d(QtFilePanels::makeOpenDialog(folders, nullptr));
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(d->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    FilePanels::OpenOptions many;
    many.allowsMultipleSelection = true;
    many.allowedExtensions = {QStringLiteral("mov")};
    d.reset(QtFilePanels::makeOpenDialog(many, nullptr));
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("Files (*.mov)")});
    // A panel that names no folder opens in the person's Documents (else
    // their home), not in the folder the program was started from.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The folder may not exist on a test machine, and a missing one would send the panels to the
    // home folder instead.
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString home = QDir::homePath();
    // If the program ran from Documents, the checks below could not tell the right folder from the
    // one it was started in.
    ASSERT_NE(QDir::currentPath(), documents);
    // Canonical paths resolve symbolic links, so two spellings of one folder compare equal.
    const auto folderOf = [](const QFileDialog& dialog) { return QDir(dialog.directory()).canonicalPath().toStdString(); };
    d.reset(QtFilePanels::makeOpenDialog(FilePanels::OpenOptions{}, nullptr));
    EXPECT_EQ(folderOf(*d), QDir(documents).canonicalPath().toStdString());
    d.reset(QtFilePanels::makeSaveDialog(FilePanels::SaveOptions{}, nullptr));
    EXPECT_EQ(folderOf(*d), QDir(documents).canonicalPath().toStdString());
    EXPECT_EQ(FilePanels::startingFolder(QStringLiteral("/srv/shows")), QStringLiteral("/srv/shows"));
    ASSERT_TRUE(QDir(documents).removeRecursively());
    // With no Documents folder to use, an empty request falls back to the home folder.
    EXPECT_EQ(FilePanels::startingFolder(QString()), home);
    ASSERT_TRUE(QDir().mkpath(documents));

    // A real window-modal save panel answers through its callback.
    const QString dir = test::makeTempDir(QStringLiteral("panels"));
    auto window = makeWindow();
    QtFilePanels panels;
    FilePanels::SaveOptions save;
    save.directory = dir;
    save.suggestedName = QStringLiteral("notes");
    save.allowedExtensions = {QStringLiteral("csv")};
    std::optional<QString> chosen;
    bool answered = false;
    panels.beginSavePanel(save, window.get(), [&](const FilePanels::SaveResult& r) {
        answered = true;
        chosen = r;
    });
    // The panel is not handed back, so it is looked up among the top-level widgets. The dialog
    // still held in d was never shown, and the visibility test passes over it.
    QFileDialog* open = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible())
            open = f;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->windowModality(), Qt::WindowModal);
    open->selectFile(dir + QStringLiteral("/notes"));
    // accept() is protected in QFileDialog but is a slot, so it can be called by name through the
    // meta-object. The callback has run by the time this returns.
    QMetaObject::invokeMethod(open, "accept");
    ASSERT_TRUE(answered);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->endsWith(QStringLiteral("/notes.csv"))) << chosen->toStdString();
}

namespace {
// A window that can veto its closing. Ignoring the close event makes QWidget::close() return false
// and leaves the window up; clearing refuse lets the next attempt through.
class StubbornWindow : public QWidget {
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent* e) override { refuse ? e->ignore() : e->accept(); }
};
}  // namespace

TEST(WindowRegistry, OpensOnceRaisesAndForgetsClosedWindows)
{
    WindowRegistry registry;
    int made = 0;
    // The registry shows what the factory returns, so the off-screen attribute has to be set in
    // here, before the window is handed over.
    registry.registerWindow(QStringLiteral("about"), [&] {
        ++made;
        auto* w = new QLabel(QStringLiteral("About"));
        w->setAttribute(Qt::WA_DontShowOnScreen);
        return w;
    });
    QStringList opened, closed;
    QObject::connect(&registry, &WindowRegistry::windowOpened, [&](const QString& id) { opened.append(id); });
    QObject::connect(&registry, &WindowRegistry::windowClosed, [&](const QString& id) { closed.append(id); });

    QWidget* a = registry.open(QStringLiteral("about"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(registry.open(QStringLiteral("about")), a);  // raised, not made twice
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(registry.isOpen(QStringLiteral("about")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("about")});

    // After the close the raw pointer may dangle, so the deletion is checked through the guard.
    QPointer<QWidget> guard(a);
    a->close();  // the user closes it
    test::processEvents();
    EXPECT_FALSE(registry.isOpen(QStringLiteral("about")));
    EXPECT_EQ(closed, QStringList{QStringLiteral("about")});
    EXPECT_TRUE(guard.isNull());
    // Closing forgets the window but not its registration, so opening the id again runs the
    // factory a second time.
    registry.open(QStringLiteral("about"));
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(registry.close(QStringLiteral("about")));
    // A close asked of the registry is reported by the same signal as one made by the user.
    EXPECT_EQ(closed.size(), 2);

    // An id that was never registered gives null and opens nothing.
    EXPECT_EQ(registry.open(QStringLiteral("nope")), nullptr);
}

TEST(WindowRegistry, AWindowMayRefuseToClose)
{
    WindowRegistry registry;
    // Set by the factory when the registry opens the window. It is good to use as long as the
    // window refuses to close, and is not touched after the close that succeeds.
    StubbornWindow* stubborn = nullptr;
    registry.registerWindow(QStringLiteral("new-show"), [&] {
        stubborn = new StubbornWindow;
        stubborn->setAttribute(Qt::WA_DontShowOnScreen);
        return stubborn;
    });
    registry.open(QStringLiteral("new-show"));
    EXPECT_FALSE(registry.close(QStringLiteral("new-show")));
    // Runs a turn so that a deletion wrongly posted by the refused close would take effect before
    // isOpen is asked.
    test::processEvents();
    EXPECT_TRUE(registry.isOpen(QStringLiteral("new-show")));
    stubborn->refuse = false;
    EXPECT_TRUE(registry.close(QStringLiteral("new-show")));
    EXPECT_FALSE(registry.isOpen(QStringLiteral("new-show")));
}

TEST(Popover, HoverOpensStaysWhileHoveredAndClosesAfterLeaving)
{
    auto window = makeWindow();
    auto* anchor = new QLabel(QStringLiteral("meter"), window.get());
    anchor->setGeometry(100, 100, 80, 20);
    anchor->show();
    auto* body = new QLabel(QStringLiteral("Track 1"));
    Popover popover(anchor, body, Popover::Trigger::Hover);
    // With no delay the popover opens and closes within the sendEvent calls, so the test needs no
    // waiting.
    popover.setHoverDelays(0, 0);
    int opened = 0, closed = 0;
    QObject::connect(&popover, &Popover::opened, [&] { ++opened; });
    QObject::connect(&popover, &Popover::closed, [&] { ++closed; });

    // The arguments are the local, window and global positions: the anchor sits at (100, 100), so
    // a pointer at (5, 5) inside it is at (105, 105) in the window.
    QEnterEvent enter(QPointF(5, 5), QPointF(105, 105), QPointF(105, 105));
    QApplication::sendEvent(anchor, &enter);
    EXPECT_TRUE(popover.isOpen());
    EXPECT_EQ(popover.openedEdge(), Popover::Edge::Bottom);
    // Agrees with the bottom edge above: the middle of the panel lies lower on the screen than the
    // top of the anchor.
    EXPECT_GT(popover.frame()->geometry().center().y(), anchor->mapToGlobal(QPoint(0, 0)).y());

    // Pointer moves from the anchor onto the popover: it stays.
    QApplication::sendEvent(popover.frame(), &enter);
    QEvent leave(QEvent::Leave);
    // Sent after the popover's own enter event. With zero delays the reverse order would leave a
    // moment when neither is hovered, and the popover would close.
    QApplication::sendEvent(anchor, &leave);
    EXPECT_TRUE(popover.isOpen());
    // And leaves the popover too: it closes.
    QApplication::sendEvent(popover.frame(), &leave);
    EXPECT_FALSE(popover.isOpen());
    // One opening and one closing over the whole path: moving from the anchor to the popover did
    // not close and reopen it.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
}

TEST(Popover, BoundFlagOpensAndClosingResetsIt)
{
    auto window = makeWindow();
    auto* anchor = new QPushButton(QStringLiteral("Output"), window.get());
    anchor->setGeometry(10, 10, 80, 24);
    anchor->show();
    State<bool> shown(false);
    // With the manual trigger the popover follows the bound flag, so the test never clicks the
    // button.
    Popover popover(anchor, new QLabel(QStringLiteral("Bus 1")), Popover::Trigger::Manual);
    popover.bind(shown.binding());
    shown = true;
    EXPECT_TRUE(popover.isOpen());
    // Closing directly writes false back through the binding. Were the flag left true, setting it
    // to true again would be no change to react to.
    popover.close();
    EXPECT_FALSE(shown.value());
}

}  // namespace PresentationTest_cpp
