// One note of the notes list: what it shows of the note and its cloud state,
// what a click does, the delete confirmation, and the still read off the
// main thread. Cloud state comes from the real cloud client over a fake cloud
// service on 127.0.0.1 (tests/support/FakeCloudNotesService).
#include "cloudnotes/NotesCloudTestRig.h"
#include "foundation/DialogTracker.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/notes/DeptIcon.h"
#include "ui/notes/NoteCommentsThread.h"
#include "ui/kit/Motion.h"
#include "ui/notes/NoteRow.h"
#include "ui/notes/NoteThumbnailCache.h"
#include "ui/notes/NoteSnapshotEditor.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace NoteRowTest_cpp {

namespace {

// Setup for the row tests: a temporary folder, a settings file inside it and a log of the
// callbacks that ran. The order of the members matters, because defaults builds its path from
// folder. Rows keep a pointer to defaults and their callbacks write to calls, so a RowWorld has to
// outlive its rows; the tests declare it first, which destroys the rows before it.
struct RowWorld {
    QString folder = test::makeTempDir(QStringLiteral("noterow"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    // Callbacks append one word each, so a test can check which of them ran, how often and in what
    // order.
    QStringList calls;

    // The category, video time and local wall clock are fixed, so tests can write the expected
    // labels out literally. Only the id differs between calls. A test changes the fields it is
    // about on its own copy.
    NoteEvent note(const QString& text = QStringLiteral("Spot late"))
    {
        NoteEvent n;
        n.id = QUuid::createUuid();
        n.text = text;
        n.category = NoteCategory::lighting;
        n.videoTimestamp = 12.5;
        n.wallClock = QDateTime(QDate(2025, 6, 14), QTime(19, 42), Qt::LocalTime);
        return n;
    }

    // Wires nothing but onSeek. Tests set the callbacks for done, clip, delete and drawings
    // themselves, which lets them check what the row offers while one is unset. The lambda holds
    // this, so the inputs are good only as long as the RowWorld lives.
    NoteRow::Inputs inputs(const NoteEvent& n)
    {
        NoteRow::Inputs in;
        in.note = n;
        in.onSeek = [this] { calls << QStringLiteral("seek"); };
        return in;
    }

    // The row has to be shown, because isVisible() is false for any child of a hidden widget and
    // the visibility checks would then tell nothing. The fixed width keeps click points such as
    // (200, 10) inside the header.
    std::unique_ptr<NoteRow> make(NoteRow::Inputs in, NotesCloudClient* cloud = nullptr,
                                  std::optional<DepartmentSnapshot> departments = std::nullopt)
    {
        auto row = std::make_unique<NoteRow>(std::move(in), NoteRowContext{std::move(departments), cloud, &defaults});
        row->resize(420, 80);
        row->show();
        return row;
    }
};

TEST(NoteRow, TheTimeColumnShowsDepartmentsCueAndTimecode)
{
    RowWorld w;
    NoteEvent n = w.note();
    n.extraCategories = {NoteCategory::sound};
    // The cue prefix is dropped whatever its case, so this reads 12. The 75 seconds read as +1m15s
    // (60 + 15), and the spaces around the locked time are trimmed.
    n.lastLXCueLabel = QStringLiteral("lx 12");
    n.timeSinceLastLXCue = 75.0;
    n.lockedTime = QStringLiteral(" 01:02:03:04 ");
    auto row = w.make(w.inputs(n));
    EXPECT_EQ(row->departmentLabel()->text(), QStringLiteral("Lighting"));
    EXPECT_EQ(row->departmentIcon()->name(), QStringLiteral("lightbulb"));
    ASSERT_EQ(row->extraDepartmentLabels().size(), 1);
    EXPECT_EQ(row->extraDepartmentLabels()[0]->text(), QStringLiteral("Sound"));
    EXPECT_TRUE(row->cueLine()->isVisible());
    EXPECT_EQ(row->cueNumberLabel()->text(), QStringLiteral("12"));
    EXPECT_EQ(row->sinceCueLabel()->text(), QStringLiteral("+1m15s"));
    EXPECT_EQ(row->timecodeLabel()->text(), QStringLiteral("01:02:03:04"));
    // No still: no thumbnail, the time column starts the row.
    EXPECT_FALSE(row->thumbnailButton()->isVisible());

    // A label with no number after LX hides the whole line, even with 3 seconds to tell, while a
    // bare 12 counts as a cue. The elapsed time goes to whole seconds and is left out at zero: 0.4
    // gives no text, 0.6 gives +1s.
    const struct {
        const char* label;
        double since;
        bool line;
        const char* sinceText;
    } cues[] = {{"LX", 3, false, ""}, {"12", 0.4, true, ""}, {"LX 7.5", 0.6, true, "+1s"}};
    for (const auto& c : cues) {
        n.lastLXCueLabel = QString::fromLatin1(c.label);
        n.timeSinceLastLXCue = c.since;
        // The same row takes each case in turn, so a label filled by one case must be hidden or
        // emptied again by the next.
        row->setInputs(w.inputs(n));
        EXPECT_EQ(row->cueLine()->isVisible(), c.line) << c.label;
        EXPECT_EQ(row->sinceCueLabel()->isVisible(), *c.sinceText != 0) << c.label;
        EXPECT_EQ(row->sinceCueLabel()->text(), QString::fromLatin1(c.sinceText)) << c.label;
    }
    // A locked time made of spaces counts as none. With the other timecode empty too there is
    // nothing left to show, and the label hides.
    n.lockedTime = QStringLiteral("  ");
    n.ltcTimecode = QString();
    row->setInputs(w.inputs(n));
    EXPECT_FALSE(row->timecodeLabel()->isVisible());

    // A recording's own tables win over the project's.
    const DepartmentSnapshot snapshot({{QStringLiteral("lighting"), QStringLiteral("  LX Dept ")}},
                                      {{QStringLiteral("lighting"), QStringLiteral("#ff0000")}},
                                      {{QStringLiteral("lighting"), QStringLiteral("flame")}});
    // The snapshot reaches the row through its context, not through the inputs. Its department
    // name comes out trimmed.
    auto recorded = w.make(w.inputs(n), nullptr, snapshot);
    EXPECT_EQ(recorded->departmentLabel()->text(), QStringLiteral("LX Dept"));
    EXPECT_EQ(recorded->departmentIcon()->name(), QStringLiteral("flame"));
    EXPECT_EQ(NoteDepartmentLook::of(NoteCategory::lighting, snapshot).color.rgb(), qRgb(255, 0, 0));
    // Without a snapshot the lookup still yields a colour for the department.
    EXPECT_EQ(NoteDepartmentLook::of(NoteCategory::stageManagement, std::nullopt).color.rgb(), qRgb(59, 110, 246));
}

// A moment kept with the take's time and the wall clock's date and time is
// wider than the time column: it shows whole, on lines of its own.
TEST(NoteRow, AMomentWithItsDateShowsWholeInTheTimeColumn)
{
    RowWorld w;
    NoteEvent n = w.note();
    n.lastLXCueLabel = QStringLiteral("LX 12");
    n.lockedTime = QStringLiteral("0:12.34 \u00B7 03/01/2027 - 09:55:37");
    auto row = w.make(w.inputs(n));
    // As tall as a list gives it.
    row->resize(420, std::max(row->sizeHint().height(), row->heightForWidth(420)));
    // Lets the new size work through the layout before the labels are measured. The height used is
    // the larger of the size hint and heightForWidth(420), since wrapped text needs more height
    // the narrower the row is.
    test::processEvents();
    const QLabel* timecode = row->timecodeLabel();
    ASSERT_TRUE(timecode->isVisible());
    // The parts are looked for one at a time, because line breaks may stand between them in the
    // label's text.
    for (const QString& part : {QStringLiteral("0:12.34"), QStringLiteral("03/01/2027"), QStringLiteral("09:55:37")})
        EXPECT_TRUE(timecode->text().contains(part)) << timecode->text().toStdString();
    const QStringList cut = test::cutLabels(*row);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST(NoteRow, TextAuthorAndDoneStateOutsideACloudShow)
{
    RowWorld w;
    NoteEvent n = w.note(QStringLiteral("<b>Cue 4</b> too early"));
    auto row = w.make(w.inputs(n));
    // Text from phones shows as written, never as markup.
    EXPECT_EQ(row->textLabel()->text(), QStringLiteral("<b>Cue 4</b> too early"));
    // QLabel's default, Qt::AutoText, would render text that looks like HTML and hide the tags.
    // text() returns the raw string in either format, so the check above would pass even then;
    // this one pins the format itself.
    EXPECT_EQ(row->textLabel()->textFormat(), Qt::PlainText);
    // The row has no cloud client, the note has no author, and onSeek is the only callback set, so
    // the parts that depend on any of these stay hidden.
    EXPECT_FALSE(row->authorLine()->isVisible());
    EXPECT_FALSE(row->cloudMark()->isVisible());
    EXPECT_FALSE(row->commentsButton()->isVisible());
    EXPECT_FALSE(row->clipButton()->isVisible());
    EXPECT_FALSE(row->doneButton()->isVisible());

    // The shown name is made from the address: trimmed, cut at the @, a dot or underscore turned
    // into a space and each word given a capital. The role follows in brackets. The completer's
    // name further down goes the same way.
    n.author = QStringLiteral(" jane.doe@example.org ");
    n.authorRole = QStringLiteral("LD");
    n.isDone = true;
    NoteRow::Inputs in = w.inputs(n);
    QList<bool> done;
    in.onSetDone = [&](bool d) { done.append(d); };
    in.onExportClip = [&] { w.calls << QStringLiteral("clip"); };
    row->setInputs(in);
    EXPECT_TRUE(row->authorLine()->isVisible());
    EXPECT_EQ(row->authorLabel()->text(), QStringLiteral("Jane Doe (LD)"));
    EXPECT_FALSE(row->wallClockLabel()->isVisible());
    // Done without a completer: only the green button.
    EXPECT_FALSE(row->completedLabel()->isVisible());
    EXPECT_EQ(row->doneButton()->toolTip(), QStringLiteral("Mark note not done"));
    QTest::mouseClick(row->doneButton(), Qt::LeftButton);
    QTest::mouseClick(row->clipButton(), Qt::LeftButton);
    // The note was done, so the click must ask for the opposite, false, and exactly once.
    EXPECT_EQ(done, QList<bool>{false});
    EXPECT_EQ(w.calls, QStringList{"clip"});
    n.completedBy = QStringLiteral("sam_lee@example.org");
    // in still holds the note as it was when inputs() copied it, so the changed n has to be put in
    // again before setInputs.
    in.note = n;
    row->setInputs(in);
    EXPECT_TRUE(row->completedLabel()->isVisible());
    EXPECT_EQ(row->completedLabel()->text(), QStringLiteral("\u2713 Sam Lee"));
}

TEST(NoteRow, AClickShowsTheDrawingWhenTheHostCanElseSeeks)
{
    RowWorld w;
    QImage still(32, 18, QImage::Format_RGB32);
    still.fill(Qt::darkGreen);
    const QString path = w.folder + QStringLiteral("/note.jpg");
    ASSERT_TRUE(still.save(path));

    NoteEvent n = w.note();
    // One shape is enough for the note to count as having a drawing.
    n.annotation = QList<AnnotationShape>{AnnotationShape::line({0.1, 0.1}, {0.5, 0.5})};
    NoteRow::Inputs in = w.inputs(n);
    in.snapshotPath = path;
    in.onShowAnnotation = [&] { w.calls << QStringLiteral("show"); };
    auto row = w.make(in);
    QTest::mouseClick(row->header(), Qt::LeftButton, {}, QPoint(200, 10));
    // With both a drawing and onShowAnnotation present the click goes to the host alone; a seek as
    // well would leave a second entry here.
    EXPECT_EQ(w.calls, QStringList{"show"});
    QTest::mouseClick(row->thumbnailButton(), Qt::LeftButton);
    EXPECT_EQ(w.calls, (QStringList{"show", "show"}));
    // An assertion that ends the test on null, because the lines after it dereference the pointer.
    ASSERT_NE(row->snapshotEditor(), nullptr);
    EXPECT_EQ(row->snapshotEditor()->titleText(), QStringLiteral("Spot late"));
    row->snapshotEditor()->close();

    // Without a host for drawings, or without a drawing, a click seeks.
    in.onShowAnnotation = nullptr;
    row->setInputs(in);
    QTest::mouseClick(row->header(), Qt::LeftButton, {}, QPoint(200, 10));
    // Only the last entry is compared, since calls still holds the two earlier "show" entries.
    EXPECT_EQ(w.calls.last(), QStringLiteral("seek"));
    n.annotation = QList<AnnotationShape>{};
    in.note = n;
    // The callback is back in place, so the empty list alone decides the outcome: a drawing that
    // is present but holds no shapes counts as no drawing.
    in.onShowAnnotation = [&] { w.calls << QStringLiteral("show"); };
    row->setInputs(in);
    w.calls.clear();
    // Triggers the tap directly, without a mouse event. calls was just cleared, so the single seek
    // must be the whole list.
    row->tapRow();
    EXPECT_EQ(w.calls, QStringList{"seek"});
}

TEST(NoteThumbnailCache, DecodesToCoverTheBoxNeverLarger)
{
    struct Case {
        QSize full, box, decoded;
    };
    // The picture is scaled by the larger of the two side ratios, and never up. For 1080x1920 in
    // 64x36 that is 64/1080, and 1920 * 64 / 1080 = 113.8 is cut to 113. For 4000x1000 it is
    // 36/1000, giving 144x36. For 100x10 the larger ratio is 3.6, above 1, so the size stays. An
    // empty box also leaves the full size, and an empty picture stays empty.
    for (const Case& c : {Case{{1920, 1080}, {64, 36}, {64, 36}}, Case{{1920, 1080}, {128, 72}, {128, 72}},
                          // Another aspect covers the box, cropped later.
                          Case{{1080, 1920}, {64, 36}, {64, 113}}, Case{{4000, 1000}, {64, 36}, {144, 36}},
                          // Smaller than the box: whole.
                          Case{{32, 18}, {64, 36}, {32, 18}}, Case{{100, 10}, {64, 36}, {100, 10}},
                          Case{{0, 0}, {64, 36}, {0, 0}}, Case{{1920, 1080}, {0, 0}, {1920, 1080}}}) {
        EXPECT_EQ(NoteThumbnailCache::decodeSize(c.full, c.box), c.decoded) << c.full.width() << "x" << c.full.height();
    }
    // The real reader at that size; a file that is no picture gives none.
    const QString folder = test::makeTempDir(QStringLiteral("notethumbs"));
    QImage still(1920, 1080, QImage::Format_RGB32);
    still.fill(QColor(20, 40, 220));
    ASSERT_TRUE(still.save(folder + QStringLiteral("/big.jpg")));
    const QImage read = NoteThumbnailCache::readScaled(folder + QStringLiteral("/big.jpg"), QSize(64, 36));
    EXPECT_EQ(read.size(), QSize(64, 36));
    // JPEG is lossy, so the centre pixel is held to a bound and not to the exact 220 that was
    // written.
    EXPECT_GT(read.pixelColor(32, 18).blue(), 180);
    // A failed read comes back as a null image; here the path does not exist at all.
    EXPECT_TRUE(NoteThumbnailCache::readScaled(folder + QStringLiteral("/missing.jpg"), QSize(64, 36)).isNull());
}

TEST(NoteRow, TheStillIsReadOffTheMainThreadAndAnUnreadableOneShowsThePlaceholder)
{
    RowWorld w;
    QImage still(320, 180, QImage::Format_RGB32);
    still.fill(QColor(200, 30, 30));
    const QString good = w.folder + QStringLiteral("/still.jpg");
    ASSERT_TRUE(still.save(good));
    const QString bad = w.folder + QStringLiteral("/broken.jpg");
    QFile broken(bad);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing flushes the bytes, so they are on disk before the row reads the file.
    broken.close();

    NoteRow::Inputs in = w.inputs(w.note());
    in.snapshotPath = good;
    auto row = w.make(in);
    // The read ends on another thread, so the picture is waited for and not expected right after
    // make().
    ASSERT_TRUE(test::waitUntil([&] { return row->thumbnail().has_value(); }));
    // Decoded at the button's size in pixels, not whole; the picture kept.
    const QSize shown = (QSizeF(row->thumbnailButton()->size()) * row->devicePixelRatioF()).toSize();
    // Widget sizes are in logical pixels and the decoded picture is in device pixels. At a ratio
    // of 2, a button of 64x36 would need a picture of 128x72.
    EXPECT_EQ(row->thumbnail()->size(), shown);
    const QColor middle = row->thumbnail()->pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 90);
    // Another row of the same still takes it from the cache as it is shown.
    auto again = w.make(in);
    EXPECT_TRUE(again->thumbnail().has_value());
    in.snapshotPath = bad;
    row->setInputs(in);
    bool loaded = false;
    // An empty thumbnail() cannot tell a read that is still running from one that failed. The test
    // therefore waits for thumbnailLoaded, which is emitted for a failed read too.
    QObject::connect(row.get(), &NoteRow::thumbnailLoaded, [&] { loaded = true; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    EXPECT_FALSE(row->thumbnail().has_value());
    // The button stays even without a picture, because the note still names a still.
    EXPECT_TRUE(row->thumbnailButton()->isVisible());
}

TEST(NoteRow, DeletingAsksFirstAndTheDialogIsTracked)
{
    RowWorld w;
    auto scripted = std::make_shared<ScriptedAlertPresenter>();
    // Replaces the presenter for the whole process, so requests from the row land in scripted and
    // no real dialog opens. The test puts nullptr back at its end so that later tests do not
    // inherit the script.
    AlertPresenter::setShared(scripted);
    NoteRow::Inputs in = w.inputs(w.note());
    auto row = w.make(in);
    EXPECT_TRUE(row->contextMenuItems().isEmpty());
    // Without onDelete there is nothing to confirm: the menu is empty and the request returns
    // without asking, as the count of 0 shows.
    row->requestDelete();
    EXPECT_EQ(scripted->count(), 0);

    in.onDelete = [&] { w.calls << QStringLiteral("delete"); };
    row->setInputs(in);
    EXPECT_EQ(row->contextMenuItems(), QStringList{QStringLiteral("Delete Note\u2026")});
    // Answers are queued before the request that uses them. They are button positions: 0 deletes,
    // 1 cancels.
    scripted->answerNext(1);  // Cancel
    row->requestDelete();
    // The queued answer does not arrive within requestDelete(). The dialog is still listed here,
    // and confirmingDelete() turns false only during the wait below, so the checks on the open
    // dialog have to come before that wait.
    EXPECT_TRUE(DialogTracker::shared().openDialogs().contains(QStringLiteral("confirm: Delete note")));
    EXPECT_EQ(scripted->last().messageText, QStringLiteral("Delete this note?"));
    EXPECT_EQ(scripted->last().informativeText, QStringLiteral("It's removed from this recording."));
    ASSERT_TRUE(test::waitUntil([&] { return !row->confirmingDelete(); }));
    EXPECT_FALSE(DialogTracker::shared().openDialogs().contains(QStringLiteral("confirm: Delete note")));
    EXPECT_TRUE(w.calls.isEmpty());
    scripted->answerNext(0);
    // A cancelled request must leave the row able to ask again. This one is confirmed, and
    // onDelete runs once.
    row->requestDelete();
    ASSERT_TRUE(test::waitUntil([&] { return !row->confirmingDelete(); }));
    EXPECT_EQ(w.calls, QStringList{"delete"});
    AlertPresenter::setShared(nullptr);
}

TEST(NoteRow, SelectionOverridesHoverAndAnOpenThread)
{
    RowWorld w;
    NoteRow::Inputs in = w.inputs(w.note());
    auto row = w.make(in);
    EXPECT_EQ(row->backgroundColor().alpha(), 0);
    // The enter event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row.get(), &enter);
    EXPECT_EQ(row->backgroundColor(), Palette::withOpacity(Palette::white(), 0.05));
    // No leave event was sent, so the row is still hovered and the selection has to win over the
    // hover fill.
    in.isSelected = true;
    row->setInputs(in);
    EXPECT_EQ(row->backgroundColor(), Palette::withOpacity(Palette::accentBlue(), 0.12));
    // Compared without waiting, unlike in the next test, which turns motion on.
    EXPECT_EQ(row->paintedFill(), row->backgroundColor());
}

TEST(NoteRow, TheHoverFillEasesToItsEndState)
{
    RowWorld w;
    auto row = w.make(w.inputs(w.note()));
    // With motion on the painted fill follows the hover over its fade and
    // ends where backgroundColor says; back to clear on leaving.
    Motion::setEnabled(true);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row.get(), &enter);
    // The colours are compared exactly, so the wait succeeds only when the fade lands on its end
    // value and not merely near it.
    EXPECT_TRUE(test::waitUntil([&] { return row->paintedFill() == Palette::withOpacity(Palette::white(), 0.05); }));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row.get(), &leave);
    EXPECT_TRUE(test::waitUntil([&] { return row->paintedFill().alpha() == 0; }));
    // Motion is a global switch. It goes off again so that later tests are not left with fades
    // running.
    Motion::setEnabled(false);
}

// A cloud client that has joined one show. The steps build on each other: the fake service issues
// a token for the code, the token is stored in secrets under that code, and only then is the
// client enabled and the code activated.
struct CloudRowRig : CloudRig {
    QString code = QStringLiteral("ROWSHOW");
    CloudRowRig()
    {
        cloud.issueToken(code);
        // The key ends in the show code, and the value is the token the service has just issued,
        // so both sides agree on it.
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        client->setAccountNames([] {
            return std::pair<std::optional<QString>, std::optional<QString>>{QStringLiteral("Kim"),
                                                                             QStringLiteral("kim@example.org")};
        });
        client->setEnabled(true);
        client->activateSessionCode(code);
    }
};

TEST(NoteRow, InACloudShowTheRowShowsSaveMarkCommentsAndUnreadCount)
{
    RowWorld w;
    CloudRowRig rig;
    NoteEvent n = w.note();
    // The fake service files comments under the note's id, without braces and in lower case. QUuid
    // writes lower-case digits already, so the unread counts, keyed without toLower(), meet the
    // same note.
    const QString path = n.id.toString(QUuid::WithoutBraces).toLower();
    // The row gets a bare pointer to the client. Being declared after rig, it is destroyed before
    // the client.
    auto row = w.make(w.inputs(n), rig.client.get());
    ASSERT_TRUE(row->isCloudShow());
    // Always an author line in a cloud show, with at least the time of day.
    EXPECT_TRUE(row->authorLine()->isVisible());
    // The note has no author, so the line carries the time alone.
    EXPECT_FALSE(row->authorLabel()->isVisible());
    // The expected text comes from QLocale too, so the check holds under whatever locale the tests
    // run in.
    EXPECT_EQ(row->wallClockLabel()->text(), QLocale().toString(QTime(19, 42), QLocale::ShortFormat));
    // The note has not been confirmed as saved, so the mark reports a save in progress and pulses.
    EXPECT_EQ(row->cloudMark()->toolTip(), QStringLiteral("Saving to cloud\u2026"));
    EXPECT_TRUE(row->cloudMarkPulses());
    EXPECT_TRUE(row->commentsButton()->isVisible());

    const struct {
        int unread;
        const char* help;
        bool dot;
    } marks[] = {{0, "Comments on this note", false}, {1, "1 unread comment", true}, {3, "3 unread comments", true}};
    // Each case replaces the count on the service and fetches it anew. Zero is given as an empty
    // object, not as an entry of 0. The tooltip is singular for 1 and plural for 3.
    for (const auto& m : marks) {
        rig.cloud.show(rig.code).unreadByNote = m.unread ? QJsonObject{{n.id.toString(QUuid::WithoutBraces), m.unread}}
                                                         : QJsonObject{};
        // Runs the event loop until the fetch has ended; the row is checked right after it.
        QCoro::waitFor(rig.client->fetchNotifications());
        EXPECT_EQ(row->commentsButton()->toolTip(), QString::fromLatin1(m.help)) << m.unread;
        EXPECT_EQ(row->unreadDot()->isVisible(), m.dot) << m.unread;
    }

    // Team names resolve e-mail authors: the member's name when it has one.
    rig.cloud.show(rig.code).comments[path] = QJsonArray{QJsonObject{{"id", "c1"}, {"body", "Seen"}}};
    // The last case above left 3 unread comments, so the dot is showing when the thread opens.
    // That gives the later wait for it to vanish its meaning.
    row->toggleComments();
    ASSERT_NE(row->commentsThread(), nullptr);
    EXPECT_TRUE(row->showsComments());
    ASSERT_TRUE(test::waitUntil([&] { return row->commentCount() == 1; }));
    EXPECT_EQ(row->commentsButton()->text(), QStringLiteral("1"));
    // Opening marked them read.
    ASSERT_TRUE(test::waitUntil([&] { return !row->unreadDot()->isVisible(); }));
    EXPECT_EQ(row->commentsHelpText(), QStringLiteral("Comments on this note"));
    row->toggleComments();
    // Closing hides the thread but keeps the object, so commentsThread() can still be asked here.
    EXPECT_FALSE(row->commentsThread()->isVisible());

    auto scripted = std::make_shared<ScriptedAlertPresenter>();
    AlertPresenter::setShared(scripted);
    NoteRow::Inputs in = w.inputs(n);
    // Only the presence of the callback matters, since the request below is cancelled.
    in.onDelete = [] {};
    row->setInputs(in);
    scripted->answerNext(1);
    row->requestDelete();
    // The warning differs from the one outside a cloud show, because here the note goes away for
    // the whole show.
    EXPECT_EQ(scripted->last().informativeText, QStringLiteral("It's removed for everyone on the show."));
    ASSERT_TRUE(test::waitUntil([&] { return !row->confirmingDelete(); }));
    AlertPresenter::setShared(nullptr);

    // No new inputs are given after this, and the checks follow at once: the row has to notice the
    // change in the client by itself and update within the call.
    rig.client->setEnabled(false);
    EXPECT_FALSE(row->isCloudShow());
    EXPECT_FALSE(row->commentsButton()->isVisible());
    EXPECT_FALSE(row->authorLine()->isVisible());
}

}  // namespace

}  // namespace NoteRowTest_cpp
}  // namespace corvallet
