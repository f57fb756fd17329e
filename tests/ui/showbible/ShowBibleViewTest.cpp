// The show bible sheet offscreen over the real project manager and the real
// cloud notes client against a fake of the cloud notes service on 127.0.0.1.
#include "ui/showbible/ShowBibleView.h"

#include "ui/showbible/ContentUnavailableViewCompat.h"
#include "ui/showbible/OutstandingNoteDetailView.h"
#include "ui/showbible/ShowBibleEntryEditor.h"
#include "ui/showbible/ShowBibleListModel.h"

#include "cloudnotes/NotesCloudTestRig.h"

#include "cloudnotes/CloudSnapshotFolder.h"
#include "foundation/DialogTracker.h"
#include "project/ProjectManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/Spinner.h"

#include <QDir>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace corvallet {
namespace ShowBibleViewTest_cpp {

namespace {

// A fixed instant keeps the times of notes and entries independent of the clock.
const QDateTime kViewStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// Joins the cloud rig with a project, scripted alerts and the sheet itself. A test first fills the
// project and the fake service, then calls open(). The view is declared after the project and the
// alerts, so it is destroyed before them and before the base's client, state and defaults, to
// which its environment holds plain pointers.
struct BibleViewRig : CloudRig {
    QString code = QStringLiteral("HAMLET");
    ProjectManager project{defaults, secrets};
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::unique_ptr<ShowBibleView> view;
    // What keeps a deletion on this computer (none: nothing asked).
    std::function<void(const QUuid&, const std::optional<QString>&, std::function<void(bool)>)> noteDeletedHere;

    BibleViewRig()
    {
        // The presenter is shared by the whole process. It is replaced before a view exists, so
        // questions go to the script, and the destructor resets it so that the next test does not
        // inherit this one.
        AlertPresenter::setShared(alerts);
        cloud.issueToken(code);
        // The token is read from the fake service when the client asks for it, not copied here.
        client->setAccountToken([this] { return std::optional<QString>(cloud.accountToken); });
        project.setLiveNotesCloudCode(code);
        project.setLiveNotesCloudEnabled(true);
    }
    ~BibleViewRig() { AlertPresenter::setShared(nullptr); }

    // Builds the environment from the rig as it stands now, so noteDeletedHere has to be set
    // before this call.
    void open()
    {
        ShowBibleModel::Environment env;
        env.project = &project;
        env.cloud = client.get();
        env.appState = &state;
        env.defaults = &defaults;
        env.fullUserName = [] { return std::optional<QString>(QStringLiteral("Robin Hale")); };
        env.noteDeletedHere = noteDeletedHere;
        view = std::make_unique<ShowBibleView>(env);
        // Set before show(): the widget then counts as visible, and is laid out and takes input,
        // without a window appearing on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        // Waits for the first load, then lets queued events run, because callers read rows and
        // click on them straight after open().
        QCoro::waitFor(view->model().loadFinished());
        test::processEvents();
    }

    // Puts an outstanding note for the show into the fake service, to be called before open() if
    // the first load is to bring it. The returned id finds the row later whatever letter case the
    // service uses.
    QUuid addCloudNote(const QString& text, const QJsonObject& extra = {})
    {
        const QUuid id = QUuid::createUuid();
        QJsonObject o{{"id", id.toString(QUuid::WithoutBraces).toUpper()}, {"text", text}, {"department", "sound"},
                      {"wallClockEpoch", double(kViewStart.toSecsSinceEpoch()) + 60},
                      {"recordingStartedAt", double(kViewStart.toSecsSinceEpoch())}, {"sessionName", "Preview 3"}};
        // insert() replaces an existing key, so extra can override a default field as well as add
        // new ones such as a lighting cue.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        cloud.show(code).outstanding.append(o);
        return id;
    }

    // Adding an entry goes through the project, so a test interested in the unsaved mark has to
    // clear it afterwards.
    ShowBibleEntry addEntry(const QString& title, std::optional<double> cue)
    {
        ShowBibleEntry e;
        e.id = QUuid::createUuid();
        e.title = title;
        e.cueNumber = cue;
        e.updatedAt = kViewStart;
        project.addShowBibleEntry(e);
        return e;
    }

    // Group headings are rows of the same model, so they appear in this list between the notes.
    QStringList listTexts() const
    {
        QStringList out;
        const auto& model = view->listModel();
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.data(model.index(i), Qt::DisplayRole).toString());
        return out;
    }

    // Selects by a real click on the row. A failed ASSERT here leaves just this helper, not the
    // calling test, so callers check the detail pane themselves. The pane may be a new object
    // afterwards and has to be fetched again.
    void select(const QUuid& id)
    {
        const int row = view->listModel().rowOf(id);
        ASSERT_GE(row, 0);
        // The rectangle is in viewport coordinates, and the viewport is also the widget that
        // receives a list view's mouse events.
        const QRect rect = view->listView()->visualRect(view->listModel().index(row));
        QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(20, 4));
        test::processEvents();
    }
};

TEST(ShowBibleView, ListsCarriedOverGroupsThenStandingNotesInOrder)
{
    BibleViewRig rig;
    rig.addEntry(QStringLiteral("Zebra"), std::nullopt);
    rig.addEntry(QStringLiteral("Ten"), 10);
    rig.addEntry(QString(), std::nullopt);
    rig.addCloudNote(QStringLiteral("Buzz in SL monitor"));
    rig.open();
    // Entries are added out of order on purpose. The one with cue 10 comes before those without a
    // cue, which follow by title, the empty title being listed as Untitled. Carried-over notes
    // stand first, under the name of their session.
    EXPECT_EQ(rig.listTexts(), (QStringList{"Preview 3", "Buzz in SL monitor", "Show Bible", "Ten", "Untitled", "Zebra"}));
    EXPECT_NE(qobject_cast<ContentUnavailableViewCompat*>(rig.view->detail()), nullptr);
    EXPECT_GE(rig.view->minimumWidth(), 720);

    // The search ignores letter case, and a group without a match loses its heading too.
    QTest::keyClicks(rig.view->searchField(), QStringLiteral("zeb"));
    EXPECT_EQ(rig.listTexts(), (QStringList{"Show Bible", "Zebra"}));
}

// The empty state's description shows whole, at the window's least size
// and wider: the label is as tall as its wrapped text at its width.
TEST(ShowBibleView, TheEmptyStatesDescriptionIsNeverCut)
{
    // The last size lies below the 720 that the sheet asks for as its least width, so the text has
    // to wrap in less room than the sheet would give it.
    for (const QSize size : {QSize(720, 460), QSize(1100, 700), QSize(420, 300)}) {
        ContentUnavailableViewCompat empty(
            QStringLiteral("Show Bible"), QStringLiteral("book.closed"),
            QStringLiteral("Standing notes you write here carry over to every rehearsal. Unresolved notes from each "
                           "recording appear under \u201CCarried over\u201D until you mark them done."));
        empty.setAttribute(Qt::WA_DontShowOnScreen);
        empty.resize(size);
        empty.show();
        test::processEvents();
        QLabel* description = empty.descriptionLabel();
        EXPECT_LE(description->width(), 320) << size.width();
        EXPECT_GE(description->height(), description->heightForWidth(description->width()))
            << size.width() << "x" << size.height() << ": " << description->width() << "x" << description->height();
        // Centred under the title.
        const int centre = description->geometry().center().x();
        // Two pixels of slack cover the rounding when odd widths are halved.
        EXPECT_NEAR(centre, empty.width() / 2, 2) << size.width();
    }
}

TEST(ShowBibleView, TheEditorSavesEachKeystrokeAndKeepsTheCaret)
{
    BibleViewRig rig;
    const ShowBibleEntry entry = rig.addEntry(QStringLiteral("Fog"), 7);
    // Cleared after adding the entry and before opening, so that a mark found later must come from
    // the sheet.
    rig.project.setIsDirty(false);
    rig.open();
    rig.select(entry.id);
    auto* editor = qobject_cast<ShowBibleEntryEditor*>(rig.view->detail());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->cueField()->text(), "7");
    EXPECT_FALSE(rig.project.isDirty());  // filling the fields saves nothing

    editor->titleField()->setFocus();
    // The caret goes between F and o. Typing "lo" gives Floog with the caret at 3; refilling the
    // field after a save would move it to the end, at 5.
    editor->titleField()->setCursorPosition(1);
    QTest::keyClicks(editor->titleField(), QStringLiteral("lo"));
    EXPECT_EQ(rig.project.showBible().first().title, "Floog");
    EXPECT_EQ(editor->titleField()->cursorPosition(), 3);
    EXPECT_EQ(rig.view->detail(), editor);  // the same editor after every save
    EXPECT_TRUE(rig.project.isDirty());
    // The list row follows the title.
    EXPECT_TRUE(rig.listTexts().contains(QStringLiteral("Floog")));

    editor->cueField()->selectAll();
    // "12,5" is not read as a number, and the entry loses its cue instead of keeping an earlier
    // one. Spaces around " 12.5 " below do no harm.
    QTest::keyClicks(editor->cueField(), QStringLiteral("12,5"));
    EXPECT_FALSE(rig.project.showBible().first().cueNumber.has_value());
    editor->cueField()->selectAll();
    QTest::keyClicks(editor->cueField(), QStringLiteral(" 12.5 "));
    EXPECT_EQ(rig.project.showBible().first().cueNumber, 12.5);

    // The entry leaves the project and the selection goes with it, so the empty state comes back.
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_TRUE(rig.project.showBible().isEmpty());
    EXPECT_NE(qobject_cast<ContentUnavailableViewCompat*>(rig.view->detail()), nullptr);
}

TEST(ShowBibleView, RowButtonsOpenAndMarkDone)
{
    BibleViewRig rig;
    const QUuid done = rig.addCloudNote(QStringLiteral("Spot late"));
    rig.addCloudNote(QStringLiteral("Haze"));
    rig.open();
    rig.select(done);
    ASSERT_NE(qobject_cast<OutstandingNoteDetailView*>(rig.view->detail()), nullptr);
    // Calls the row's action by index, looked up just beforehand since rows shift as the list
    // changes.
    rig.view->doneRow(rig.view->listModel().rowOf(done));
    test::processEvents();
    EXPECT_EQ(rig.view->listModel().rowOf(done), -1);
    EXPECT_NE(qobject_cast<ContentUnavailableViewCompat*>(rig.view->detail()), nullptr);
    // The row is checked after a pass of events, but the request to the service may take longer
    // and is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.cloud.show(rig.code).completions.isEmpty(); }));
    EXPECT_EQ(rig.cloud.show(rig.code).completions.first().second.value("completed"), true);
}

TEST(ShowBibleView, DetailThreadsCommentsAndSendsReplies)
{
    BibleViewRig rig;
    // An empty text makes the title fall back to the department. The time line joins the cue in
    // capitals and the 75 seconds since it, as +1m15s.
    const QUuid id = rig.addCloudNote(QString(), {{"lightingCue", "lx 12"}, {"timeSinceLightingCue", 75}});
    const QString key = id.toString(QUuid::WithoutBraces).toLower();
    // Comments are stored under the id in lower case, though the note itself carries it in upper
    // case. k2 answers k1 and is indented; k3 names a parent that is not in the list and is shown
    // at the top level. k2 has no author and gets a dash.
    rig.cloud.show(rig.code).comments[key] =
        QJsonArray{QJsonObject{{"id", "k1"}, {"body", "Seen it"}, {"author_name", "Kim"}},
                   QJsonObject{{"id", "k2"}, {"body", "Fixed"}, {"parent_id", "k1"}},
                   QJsonObject{{"id", "k3"}, {"body", "Orphan"}, {"parent_id", "zz"}}};
    rig.open();
    rig.select(id);
    auto* detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_NE(detail, nullptr);
    // Comments load separately from the notes, so the thread is not complete when the pane
    // appears.
    QCoro::waitFor(detail->commentsLoaded());
    test::processEvents();
    EXPECT_EQ(detail->titleLabel()->text(), "Sound");  // empty text: the department
    EXPECT_EQ(detail->timeLabel()->text(), "LX 12 +1m15s");
    const auto shown = detail->shownComments();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_FALSE(shown[0].indented);
    EXPECT_TRUE(shown[1].indented);
    EXPECT_EQ(shown[1].author, QString::fromUtf16(u"\u2014"));
    EXPECT_FALSE(shown[2].indented);

    EXPECT_FALSE(detail->sendButton()->isEnabled());
    // Spaces alone do not count as a comment.
    QTest::keyClicks(detail->composer(), QStringLiteral("   "));
    EXPECT_FALSE(detail->sendButton()->isEnabled());
    detail->composer()->clear();
    detail->beginReply(CloudNoteComment{QStringLiteral("k1"), QStringLiteral("Kim"), QStringLiteral("Seen it")});
    EXPECT_EQ(detail->composer()->placeholderText(), QString::fromUtf16(u"Reply\u2026"));
    EXPECT_EQ(detail->replyBanner()->text(), "Replying to Kim");
    QTest::keyClicks(detail->composer(), QStringLiteral("On it"));
    QTest::keyClick(detail->composer(), Qt::Key_Return);
    EXPECT_TRUE(detail->composer()->text().isEmpty());
    // Checked without running events in between: the field empties and posting begins as soon as
    // Return is pressed, before the service has answered.
    EXPECT_TRUE(detail->posting());
    ASSERT_TRUE(test::waitUntil([&] { return !detail->posting(); }));
    ASSERT_EQ(rig.cloud.show(rig.code).commentPosts.size(), 1);
    EXPECT_EQ(rig.cloud.show(rig.code).commentPosts.first().value("parentId").toString(), "k1");
    ASSERT_TRUE(test::waitUntil([&] { return detail->shownComments().size() == 4; }));
    // The reply joins its thread behind k2, at index 2, and pushes the orphan to the end instead
    // of being appended after it.
    EXPECT_EQ(detail->shownComments()[2].body, "On it");
}

TEST(ShowBibleView, ACommentBlockHidesComposerAndReplies)
{
    BibleViewRig rig;
    const QUuid id = rig.addCloudNote(QStringLiteral("Gel faded"));
    rig.cloud.show(rig.code).comments[id.toString(QUuid::WithoutBraces).toLower()] =
        QJsonArray{QJsonObject{{"id", "c1"}, {"body", "Hm"}}};
    // The refusal comes with the answer that lists the comments, so it has to be in place before
    // the pane loads them.
    rig.cloud.show(rig.code).commentAnswerExtras = QJsonObject{{"canComment", false}};
    rig.open();
    rig.select(id);
    auto* detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_NE(detail, nullptr);
    QCoro::waitFor(detail->commentsLoaded());
    test::processEvents();
    EXPECT_EQ(detail->blockedLabel()->text(), "You don't have permission to comment on this show");
    // isVisibleTo() asks about the composer's own state within the pane, whatever happens to the
    // windows above it.
    EXPECT_FALSE(detail->composer()->isVisibleTo(detail));
    EXPECT_FALSE(detail->shownComments().first().hasReply);
}

// Each answer gets a fresh rig. A missing message stands for success: 404 means the note is
// already gone, so it leaves the list as if deleted. For 403 the service's reason is shown, and
// for 500 with an empty body a general text with the status number.
TEST(ShowBibleView, DeleteAsksThenShowsTheServicesAnswer)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> message;
    };
    for (const Case& c : {Case{404, R"({"reason":"no such note"})", std::nullopt},
                          Case{403, R"({"reason":"Only the author may delete"})", QStringLiteral("Only the author may delete")},
                          Case{500, QByteArray(), QStringLiteral("Couldn't delete the note (error 500)")}}) {
        BibleViewRig rig;
        const QUuid id = rig.addCloudNote(QStringLiteral("Gone"));
        rig.open();
        rig.select(id);
        auto* detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
        ASSERT_NE(detail, nullptr);
        // The comments must have arrived before an answer is queued, or their request could take
        // the answer meant for the deletion.
        QCoro::waitFor(detail->commentsLoaded());
        rig.cloud.server().enqueue(c.status, {}, c.body);
        // The reply to the question is scripted before the click that raises it. Index 0 is the
        // button that confirms.
        rig.alerts->answerNext(0);
        QTest::mouseClick(detail->deleteButton(), Qt::LeftButton);
        ASSERT_EQ(rig.alerts->count(), 1);
        EXPECT_EQ(rig.alerts->last().messageText, "Delete this note?");
        // The question is still listed as open right after the click and must be gone once the
        // deletion has been settled, whether it succeeded or failed.
        EXPECT_TRUE(DialogTracker::shared().openDialogs().contains(OutstandingNoteDetailView::kDeleteDialogName));
        if (!c.message) {
            ASSERT_TRUE(test::waitUntil([&] { return rig.view->model().selection() == std::nullopt; }));
            EXPECT_EQ(rig.view->listModel().rowOf(id), -1);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return detail->deleteError().has_value(); }));
            EXPECT_EQ(*detail->deleteError(), *c.message);
            // After a failure the same pane stays, with the error in it, so the note can still be
            // read.
            EXPECT_EQ(rig.view->detail(), detail);
        }
        EXPECT_FALSE(DialogTracker::shared().openDialogs().contains(OutstandingNoteDetailView::kDeleteDialogName));
        const auto deletes = rig.cloud.server().requests();
        EXPECT_EQ(deletes.last().method, "DELETE");
        // The request names the note by its id in upper case without braces, the form in which the
        // service listed it.
        EXPECT_TRUE(deletes.last().path().endsWith(id.toString(QUuid::WithoutBraces).toUpper()));
    }
}

// A note deleted in the cloud that this computer could not keep deleted: the
// sheet keeps its row and says so under the list as plain text; deleted again
// once it can be kept, the row goes and so does the notice.
TEST(ShowBibleView, ADeletionNotKeptHereKeepsItsRowAndIsSaidInTheSheet)
{
    BibleViewRig rig;
    bool canKeep = false;
    // Answers at once from a flag held by reference, so changing canKeep below changes the next
    // answer without opening the sheet again.
    rig.noteDeletedHere = [&canKeep](const QUuid&, const std::optional<QString>&, std::function<void(bool)> kept) {
        kept(canKeep);
    };
    // The tags in the text would turn bold if the notice were treated as rich text.
    const QUuid id = rig.addCloudNote(QStringLiteral("<b>Gone</b>"));
    rig.open();
    ASSERT_TRUE(rig.view->deletionNoticeLabel()->isHidden());
    rig.select(id);
    // Reports the deletion straight to the model, as after a successful delete in the cloud, so no
    // alert or DELETE request is involved.
    rig.view->model().detailDeleted(id);
    ASSERT_TRUE(test::waitUntil([&] { return rig.view->deletionNoticeLabel()->isVisible(); }))
        << "the sheet never said the deletion is not kept";
    EXPECT_EQ(rig.view->deletionNoticeLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(rig.view->deletionNoticeLabel()->text().contains(QStringLiteral("could not be kept")));
    EXPECT_GE(rig.view->listModel().rowOf(id), 0) << "the row went though the deletion is not kept";
    // The selection stays on the note, which lets the deletion be tried again.
    EXPECT_EQ(rig.view->model().selection(), std::optional<QUuid>(id));

    canKeep = true;
    rig.view->model().detailDeleted(id);
    ASSERT_TRUE(test::waitUntil([&] { return rig.view->listModel().rowOf(id) == -1; }));
    EXPECT_TRUE(rig.view->deletionNoticeLabel()->isHidden());
}

TEST(ShowBibleView, ACommentSentAsThePaneClosesStillReachesTheService)
{
    BibleViewRig rig;
    const QUuid first = rig.addCloudNote(QStringLiteral("Cable across the SL wing"));
    const QUuid second = rig.addCloudNote(QStringLiteral("Follow spot flicker"));
    rig.open();
    rig.select(first);
    // A QPointer turns null when the pane is destroyed, which makes it possible to check below
    // that the pane is really gone.
    QPointer<OutstandingNoteDetailView> detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_TRUE(detail);
    QTest::keyClicks(detail->composer(), QStringLiteral("Taped now"));
    // Nothing is waited for between sending and changing the selection, so the comment is still on
    // its way when its pane closes.
    detail->send();
    rig.select(second);  // the pane of the first note goes
    ASSERT_NE(rig.view->detail(), detail.data());
    // Running events does not necessarily carry out a deleteLater(), so deferred deletions are
    // flushed here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(detail);
    ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.show(rig.code).commentPosts.size() == 1; }));
    EXPECT_EQ(rig.cloud.show(rig.code).commentPosts.first().value("body").toString(), "Taped now");
    // The answer is also filed under the first note in the client, though no pane shows that note
    // any more.
    ASSERT_TRUE(test::waitUntil([&] { return rig.client->commentsByNote().value(first).size() == 1; }));
    auto* now = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_NE(now, nullptr);
    // The late answer leaves the second note's pane as it was.
    EXPECT_EQ(now->titleLabel()->text(), "Follow spot flicker");
}

// A note that names a still shows a placeholder with a turning progress
// spinner until the still is on disk; a note whose still is there shows it.
TEST(ShowBibleView, TheStillPlaceholderShowsProgressUntilTheStillIsThere)
{
    BibleViewRig rig;
    // Both notes name the same path, yet just one has a still on disk: the local file is named
    // after the note's id, not after this path.
    const QJsonObject withStill{{"snapshot_path", "HAMLET/note.jpg"}};
    const QUuid waiting = rig.addCloudNote(QStringLiteral("Haze too thick"), withStill);
    const QUuid stored = rig.addCloudNote(QStringLiteral("Spot late"), withStill);
    const QUuid plain = rig.addCloudNote(QStringLiteral("Band loud"));
    const std::optional<QString> folder = CloudSnapshotFolder::forCode(rig.code);
    ASSERT_TRUE(folder);
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Written before the sheet opens, under the id in lower case, so that this note finds its
    // still in place.
    ASSERT_TRUE(picture.save(QDir(*folder).filePath(
        CloudSnapshotFolder::stillFileName(stored.toString(QUuid::WithoutBraces).toLower())), "JPG"));
    rig.open();

    rig.select(waiting);
    auto* detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->showsStillPlaceholder());
    ASSERT_NE(detail->stillProgress(), nullptr);
    EXPECT_TRUE(detail->stillProgress()->isVisibleTo(detail));
    EXPECT_FALSE(detail->stillProgress()->progress());  // indeterminate
    EXPECT_TRUE(detail->still().isNull());

    rig.select(stored);
    detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_NE(detail, nullptr);
    // The picture is not necessarily there when the pane appears, so it is waited for before the
    // placeholder is checked.
    ASSERT_TRUE(test::waitUntil([&] { return !detail->still().isNull(); }));
    EXPECT_FALSE(detail->showsStillPlaceholder());
    EXPECT_FALSE(detail->stillProgress()->isVisibleTo(detail));
    // Hiding the spinner is not enough; its turning has to stop as well.
    EXPECT_FALSE(detail->stillProgress()->isSpinning());

    // Without a snapshot path there is nothing to wait for, so neither placeholder nor spinner
    // shows.
    rig.select(plain);
    detail = qobject_cast<OutstandingNoteDetailView*>(rig.view->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->showsStillPlaceholder());
    EXPECT_FALSE(detail->stillProgress()->isVisibleTo(detail));
}

}  // namespace

}  // namespace ShowBibleViewTest_cpp
}  // namespace corvallet
