// The note capture sheet: what a commit hands over, the text and department
// rules, the frame and the drawing on it, and the shared snapping switch.
#include "foundation/UserDefaults.h"
#include "model/NoteCategory.h"
#include "support/TestSupport.h"
#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/notes/NoteCaptureSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace NoteCaptureSheetTest_cpp {

using namespace corvallet;

namespace {

// One call of the sheet's commit callback, kept so a test can look at it after the sheet has
// cleared its own state.
struct Commit {
    QString text;
    NoteCategory category;
    // None when the note goes out without a drawing, which a receiver can tell from an empty list.
    std::optional<QList<AnnotationShape>> shapes;
};

// A caller's side of the sheet: its text and department, what it got.
struct SheetCaller {
    // The settings file sits in a fresh temporary directory, so the stored snapping switch starts
    // unset and does not leak between tests.
    SheetCaller() : defaults(test::makeTempDir() + QStringLiteral("/defaults.json")) {}

    // The callbacks hold a pointer to this object. It must stay where it is and outlive the sheet,
    // which is why the tests declare the caller before the sheet.
    NoteCaptureSheet::Inputs inputs()
    {
        NoteCaptureSheet::Inputs in;
        // The sheet reads and writes the caller's own text through these two functions. A test can
        // therefore assign text directly and see whether the sheet picks it up.
        in.noteText = Binding<QString>([this] { return text; }, [this](const QString& v) { text = v; });
        in.category = Binding<NoteCategory>([this] { return category; }, [this](const NoteCategory& v) { category = v; });
        // The display text and the number are two separate inputs: 75.456 seconds is 1 minute and
        // 15.456 seconds, shown to hundredths as 1:15.46.
        in.lockedTime = QStringLiteral("1:15.46 \u00B7 19:30:02");
        in.lockedTimestamp = 75.456;
        in.titleText = QStringLiteral("Add Note");
        in.iconName = QStringLiteral("note.text.badge.plus");
        in.actionLabel = QStringLiteral("Add Note");
        in.showsDepartments = true;
        in.onCommit = [this](const QString& t, NoteCategory c, const std::optional<QList<AnnotationShape>>& s) {
            commits.append(Commit{t, c, s});
        };
        return in;
    }

    // Takes the inputs by value: a test can move them in, or pass a copy and go on changing its
    // own.
    std::unique_ptr<NoteCaptureSheet> make(NoteCaptureSheet::Inputs in)
    {
        auto sheet = std::make_unique<NoteCaptureSheet>(std::move(in), defaults);
        // Only counts the requests. The sheet asks to be dismissed and the test keeps owning it,
        // so it can still be examined after a commit.
        QObject::connect(sheet.get(), &NoteCaptureSheet::dismissRequested, [this] { ++dismissals; });
        return sheet;
    }

    // Shared by the sheets made from one caller, so a switch stored by one can be read by the
    // next.
    UserDefaults defaults;
    QString text;
    NoteCategory category = NoteCategory::general;
    QList<Commit> commits;
    int dismissals = 0;
};

// A plain 16:9 picture without alpha. Its size differs from the later red frame, so a replaced
// frame can be told by its size.
QImage blueFrame()
{
    QImage frame(160, 90, QImage::Format_RGB32);
    frame.fill(QColor(0, 0, 255));
    return frame;
}

// A rough box drawn by hand, in the canvas's pixels.
void dragBox(QWidget* canvas, const QRectF& box)
{
    // The first corner is repeated at the end, so the stroke is closed.
    const QList<QPointF> corners = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft(), box.topLeft()};
    QMouseEvent press(QEvent::MouseButtonPress, corners.first(), canvas->mapToGlobal(corners.first()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so each point has been handled before the next one is made.
    QCoreApplication::sendEvent(canvas, &press);
    for (qsizetype i = 1; i < corners.size(); ++i) {
        for (int step = 1; step <= 8; ++step) {
            // Each side is cut into eight steps, 32 moves in all, so the canvas receives a stroke
            // and not just four corners. On a side 80 pixels long the points lie 10 pixels apart.
            const QPointF p = corners.at(i - 1) + (corners.at(i) - corners.at(i - 1)) * (step / 8.0);
            // A move is caused by no button but carries the held ones. Without the left button in
            // that second place it would be a hover, not a drag.
            QMouseEvent move(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &move);
        }
    }
    // QTest takes whole pixels, so the release may lie a fraction of a pixel away from the point
    // where the stroke began.
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, corners.last().toPoint());
}

// Follows the usual way through the sheet: type, pick a department, press Return. The caller must
// get the text untrimmed, exactly once.
TEST(NoteCaptureSheet, CommitsTheTextAsTypedWithItsDepartmentAndNoDrawing)
{
    SheetCaller caller;
    auto sheet = caller.make(caller.inputs());
    sheet->show();
    EXPECT_EQ(sheet->lockedTimeLabel()->text(), QStringLiteral("Locked 1:15.46 \u00B7 19:30:02"));
    // The inputs name no last cue, so the label is not created at all and code that uses it must
    // check for null.
    EXPECT_EQ(sheet->lastCueLabel(), nullptr);

    // Blank text: the button is off and Return does nothing.
    QTest::keyClicks(sheet->noteField(), QStringLiteral("   "));
    // Typing reaches the caller with every key, even while the text is still too blank to commit.
    EXPECT_EQ(caller.text, QStringLiteral("   "));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    QTest::keyClick(sheet->noteField(), Qt::Key_Return);
    EXPECT_TRUE(caller.commits.isEmpty());
    EXPECT_EQ(caller.dismissals, 0);

    // Typed after the three spaces from before, which is why the committed text begins with them.
    QTest::keyClicks(sheet->noteField(), QStringLiteral("Cue 12 late  "));
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    // The chips stand in the order of the department picker, counted from 0: cast, lighting,
    // sound.
    sheet->departmentChips().at(2)->click();
    EXPECT_EQ(caller.category, NoteCategory::sound);
    QTest::keyClick(sheet->noteField(), Qt::Key_Return);

    ASSERT_EQ(caller.commits.size(), 1);
    EXPECT_EQ(caller.commits[0].text, QStringLiteral("   Cue 12 late  "));
    EXPECT_EQ(caller.commits[0].category, NoteCategory::sound);
    // No frame ever arrived, so the note carries no drawing.
    EXPECT_FALSE(caller.commits[0].shapes.has_value());
    // The commit empties the text through the caller's binding, so the next sheet on the same
    // caller starts blank. The text handed to the callback is not affected.
    EXPECT_TRUE(caller.text.isEmpty());
    EXPECT_EQ(caller.dismissals, 1);
    // The department is the caller's and stays.
    EXPECT_EQ(caller.category, NoteCategory::sound);
}

// Two independent sheets: the first shows that blank text can be allowed, the second what Escape
// undoes and what it leaves.
TEST(NoteCaptureSheet, AllowEmptyCommitsBlankTextAndCancelKeepsTheDepartment)
{
    SheetCaller caller;
    NoteCaptureSheet::Inputs in = caller.inputs();
    // Lifts the rule that blank text keeps the button off.
    in.allowEmpty = true;
    in.showsDepartments = false;
    auto sheet = caller.make(std::move(in));
    // With departments switched off the list is empty, so indexing into it would be out of range.
    EXPECT_TRUE(sheet->departmentChips().isEmpty());
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    sheet->actionButton()->click();
    ASSERT_EQ(caller.commits.size(), 1);
    EXPECT_TRUE(caller.commits[0].text.isEmpty());

    SheetCaller other;
    auto second = other.make(other.inputs());
    second->show();
    // Index 9 is the last of the ten chips, wardrobe.
    second->departmentChips().at(9)->click();
    QTest::keyClicks(second->noteField(), QStringLiteral("Zip stuck"));
    QTest::keyClick(second->noteField(), Qt::Key_Escape);
    EXPECT_TRUE(other.commits.isEmpty());
    // Cancelling empties the caller's text just as a commit does, but no callback runs.
    EXPECT_TRUE(other.text.isEmpty());
    EXPECT_EQ(other.dismissals, 1);
    // A click on a chip writes through the binding immediately, so by the time of Escape the
    // choice is already the caller's.
    EXPECT_EQ(other.category, NoteCategory::wardrobe);
}

TEST(NoteCaptureSheet, ChipsShowTheirDigitsAndOnlyAnOfferedDepartmentIsHighlighted)
{
    SheetCaller caller;
    // Scenic is a valid department that the picker does not offer. The sheet has to open with it
    // without highlighting some other chip.
    caller.category = NoteCategory::scenic;
    auto sheet = caller.make(caller.inputs());
    ASSERT_EQ(sheet->departmentChips().size(), 10);
    EXPECT_TRUE(sheet->departmentChips().at(0)->text().startsWith(QStringLiteral("1")));
    // The tenth chip carries 0, as the digits run 1 to 9 and then 0 on a keyboard.
    EXPECT_TRUE(sheet->departmentChips().at(9)->text().startsWith(QStringLiteral("0")));
    EXPECT_TRUE(sheet->departmentChips().at(9)->text().endsWith(QStringLiteral("Wardrobe")));
    for (QPushButton* chip : sheet->departmentChips())
        EXPECT_FALSE(chip->property("chosen").toBool()) << chip->text().toStdString();
    // Picking a chip replaces the department that was not on offer, and from then on one chip is
    // highlighted.
    sheet->departmentChips().at(1)->click();
    EXPECT_EQ(caller.category, NoteCategory::lighting);
    EXPECT_TRUE(sheet->departmentChips().at(1)->property("chosen").toBool());
}

TEST(NoteCaptureSheet, QuickNotesFollowTheDepartmentAndAppendToTheText)
{
    // Sound has two notes of its own and lighting an empty list, to tell a filled list from one
    // that falls back.
    DepartmentTables::setQuickNotes({{QStringLiteral("sound"), {QStringLiteral("Hum"), QStringLiteral("Buzz")}},
                                     {QStringLiteral("lighting"), {}}});
    SheetCaller caller;
    caller.category = NoteCategory::sound;
    auto sheet = caller.make(caller.inputs());
    // The project's list replaces the built-in one and keeps its order; the two are not merged.
    EXPECT_EQ(sheet->quickNotes(), (QStringList{QStringLiteral("Hum"), QStringLiteral("Buzz")}));
    ASSERT_EQ(sheet->quickNoteChips().size(), 2);
    EXPECT_EQ(sheet->quickNoteChips().at(0)->toolTip(), QStringLiteral("Add \u201CHum\u201D"));
    // An empty project list falls back to the built-in one.
    sheet->departmentChips().at(1)->click();
    EXPECT_EQ(sheet->quickNotes(), defaultQuickNotes(NoteCategory::lighting));
    // The table is shared by the whole process and this suite has no fixture that empties it, so
    // it is put back by hand.
    DepartmentTables::setQuickNotes({});

    struct Case {
        QString before;
        QString after;
    };
    // Blank text is replaced by the note. Otherwise trailing spaces go and a comma joins the two:
    // "Cue 5  " becomes "Cue 5, Late". A line break at the end is not trimmed, so the comma comes
    // after it.
    const Case cases[] = {
        {QString(), QStringLiteral("Late")},
        {QStringLiteral(" \t "), QStringLiteral("Late")},
        {QStringLiteral("Cue 5  "), QStringLiteral("Cue 5, Late")},
        {QStringLiteral("Cue 5\n"), QStringLiteral("Cue 5\n, Late")},
    };
    for (const Case& c : cases) {
        // Changes the caller's text without going through the field. appendQuickNote must build on
        // the binding, not on what the field last showed.
        caller.text = c.before;
        sheet->appendQuickNote(QStringLiteral("Late"));
        EXPECT_EQ(caller.text, c.after) << c.before.toStdString();
        // The field has to follow the binding, or the next key typed would bring the old text
        // back.
        EXPECT_EQ(sheet->noteField()->text(), c.after);
    }
}

TEST(NoteCaptureSheet, AFrameWidensTheSheetAndTheDrawingGoesOutWithTheNote)
{
    SheetCaller caller;
    // Holds the sheet's answer function, so the test decides when a frame arrives and can deliver
    // several.
    NoteCaptureSheet::FrameCompletion pending;
    int requests = 0;
    NoteCaptureSheet::Inputs in = caller.inputs();
    in.onRequestFrame = [&](NoteCaptureSheet::FrameCompletion completion) {
        // Counts the requests: showing the sheet asks for a frame once, and later frames come
        // without another request.
        ++requests;
        pending = std::move(completion);
    };
    auto sheet = caller.make(std::move(in));
    // Set outright, as the first box is expected to snap.
    sheet->setSnapEnabled(true);
    sheet->show();
    ASSERT_EQ(requests, 1);
    // Until a frame arrives the sheet keeps its narrow width and hides the drawing section.
    EXPECT_EQ(sheet->width(), 380);
    EXPECT_FALSE(sheet->drawingSection()->isVisibleTo(sheet.get()));

    QTest::keyClicks(sheet->noteField(), QStringLiteral("Boom mic in shot"));
    // The frame arrives in the middle of typing; the sheet grows from 380 to 460 and must not lose
    // the text already entered.
    pending(blueFrame());
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_TRUE(sheet->drawingSection()->isVisibleTo(sheet.get()));
    EXPECT_EQ(caller.text, QStringLiteral("Boom mic in shot"));
    // Undo and clear depend on there being a shape, not on the frame alone.
    EXPECT_FALSE(sheet->undoButton()->isEnabled());
    EXPECT_FALSE(sheet->clearButton()->isEnabled());

    QWidget* canvas = sheet->canvas();
    // A fixed size makes the pixel positions below independent of the layout.
    canvas->resize(400, 250);
    // The picture need not fill the canvas, so the box is placed by the picture's own rectangle.
    // It starts 20 % in and is 50 % wide and high, ending at 70 %, well inside.
    const QRectF picture = sheet->canvas()->drawingRect();
    dragBox(canvas, QRectF(picture.left() + picture.width() * 0.2, picture.top() + picture.height() * 0.2,
                           picture.width() * 0.5, picture.height() * 0.5));
    ASSERT_EQ(sheet->shapes().size(), 1);
    // Snapping turned the rough closed stroke into a rectangle.
    EXPECT_EQ(sheet->shapes()[0].kind(), AnnotationShape::Kind::rect);
    EXPECT_TRUE(sheet->undoButton()->isEnabled());
    // A tap draws nothing.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(200, 120));
    EXPECT_EQ(sheet->shapes().size(), 1);

    // A second frame replaces the first and keeps the drawing; none hides it.
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The same completion is called again: it has to stay usable after its first answer.
    pending(red);
    EXPECT_EQ(sheet->snapshot()->size(), QSize(100, 100));
    EXPECT_EQ(sheet->shapes().size(), 1);

    // The switch applies to strokes drawn from now on; the rectangle already there keeps its kind.
    sheet->setSnapEnabled(false);
    dragBox(canvas, QRectF(40, 40, 120, 120));
    ASSERT_EQ(sheet->shapes().size(), 2);
    EXPECT_EQ(sheet->shapes()[1].kind(), AnnotationShape::Kind::freehand);

    sheet->actionButton()->click();
    ASSERT_EQ(caller.commits.size(), 1);
    // This time the optional is filled, with the shapes in the order they were drawn and of both
    // kinds.
    ASSERT_TRUE(caller.commits[0].shapes.has_value());
    ASSERT_EQ(caller.commits[0].shapes->size(), 2);
    EXPECT_EQ(caller.commits[0].shapes->at(0).kind(), AnnotationShape::Kind::rect);
    EXPECT_EQ(caller.commits[0].shapes->at(1).kind(), AnnotationShape::Kind::freehand);
    // The drawing is emptied with the commit, so it cannot go out again with another note.
    EXPECT_TRUE(sheet->shapes().isEmpty());

    // None stands for no picture: the sheet goes back to its narrow form.
    pending(std::nullopt);
    EXPECT_EQ(sheet->width(), 380);
    EXPECT_FALSE(sheet->drawingSection()->isVisibleTo(sheet.get()));
}

TEST(NoteCaptureSheet, UndoTakesTheLastShapeAndClearTakesAll)
{
    SheetCaller caller;
    auto sheet = caller.make(caller.inputs());
    // Hands the frame over directly. The sheet is not shown here, and the events still reach the
    // canvas because they are sent to it.
    sheet->setSnapshot(blueFrame());
    sheet->canvas()->resize(400, 250);
    // Without snapping each stroke stays as drawn, so the two shapes differ by their points.
    sheet->setSnapEnabled(false);
    dragBox(sheet->canvas(), QRectF(20, 20, 60, 60));
    dragBox(sheet->canvas(), QRectF(120, 40, 60, 60));
    ASSERT_EQ(sheet->shapes().size(), 2);
    // A copy, because the list changes below. Comparing with it proves that undo took the newer
    // shape and not the older.
    const AnnotationShape first = sheet->shapes()[0];
    sheet->undoButton()->click();
    ASSERT_EQ(sheet->shapes().size(), 1);
    EXPECT_EQ(sheet->shapes()[0], first);
    sheet->undoButton()->click();
    EXPECT_TRUE(sheet->shapes().isEmpty());
    // The last undo must switch both buttons off, as there is nothing left to take back.
    EXPECT_FALSE(sheet->undoButton()->isEnabled());
    EXPECT_FALSE(sheet->clearButton()->isEnabled());

    dragBox(sheet->canvas(), QRectF(20, 20, 60, 60));
    dragBox(sheet->canvas(), QRectF(120, 40, 60, 60));
    sheet->clearButton()->click();
    EXPECT_TRUE(sheet->shapes().isEmpty());
    // Clearing takes the shapes only; the frame stays, ready for a new drawing.
    EXPECT_TRUE(sheet->snapshot().has_value());
}

// The switch lives in the settings. The toggle, the canvas and later sheets all have to follow
// that one value.
TEST(NoteCaptureSheet, SnappingIsOneStoredSwitchOnByDefault)
{
    SheetCaller caller;
    auto sheet = caller.make(caller.inputs());
    // Nothing is stored yet, so this is the default.
    EXPECT_TRUE(sheet->snapEnabled());
    EXPECT_TRUE(sheet->canvas()->snapEnabled());
    EXPECT_EQ(sheet->snapToggle()->toolTip(), QStringLiteral("Shape snapping on"));
    sheet->snapToggle()->click();
    // Comparing with a filled optional shows that false was really written; a missing key would
    // read as on.
    EXPECT_EQ(caller.defaults.boolValue(QStringLiteral("notes.annotationSnap")), std::optional<bool>(false));
    EXPECT_FALSE(sheet->canvas()->snapEnabled());
    EXPECT_EQ(sheet->snapToggle()->toolTip(), QStringLiteral("Shape snapping off"));

    // Another sheet on the same settings opens with snapping off.
    auto next = caller.make(caller.inputs());
    // The second sheet reads the setting when it is made, and its toggle must show the same state.
    EXPECT_FALSE(next->snapEnabled());
    EXPECT_FALSE(next->snapToggle()->isChecked());
}

// Each of these rows exists only if the caller passes its binding, and it writes straight to the
// caller's variable.
TEST(NoteCaptureSheet, FadeAndStandbyRowsWriteTheCallersBindings)
{
    SheetCaller caller;
    std::optional<double> fade = 2.5;
    std::optional<double> lead;
    QString sayAs;
    NoteCaptureSheet::Inputs in = caller.inputs();
    in.showsDepartments = false;
    // These functions refer to the test's local variables, which are declared before the sheets
    // and so outlive them.
    in.fadeSeconds = Binding<std::optional<double>>([&] { return fade; }, [&](const std::optional<double>& v) { fade = v; });
    // Passes a copy, because more bindings are added to the same inputs below.
    auto onlyFade = caller.make(in);
    EXPECT_NE(onlyFade->fadeField(), nullptr);
    // No binding for the lead was given, so there is no field and the accessor is null.
    EXPECT_EQ(onlyFade->callerLeadField(), nullptr);

    in.callerLead = Binding<std::optional<double>>([&] { return lead; }, [&](const std::optional<double>& v) { lead = v; });
    in.pronunciation = Binding<QString>([&] { return sayAs; }, [&](const QString& v) { sayAs = v; });
    auto sheet = caller.make(std::move(in));
    ASSERT_NE(sheet->callerLeadField(), nullptr);
    // Numbers are shown in the user's locale with one decimal, so the expected text is built the
    // same way: 2.5 or 2,5.
    EXPECT_EQ(sheet->fadeField()->text(), QLocale().toString(2.5, 'f', 1));
    // Text that is no number leaves the value; an emptied field sets none.
    QTest::keyClicks(sheet->fadeField(), QStringLiteral("x"));
    EXPECT_EQ(fade, std::optional<double>(2.5));
    // Selecting everything first lets one Backspace empty the field, which removes the x together
    // with the number.
    sheet->fadeField()->selectAll();
    QTest::keyClick(sheet->fadeField(), Qt::Key_Backspace);
    EXPECT_FALSE(fade.has_value());
    // Typed with the locale's decimal sign, since the field reads numbers the way it shows them.
    QTest::keyClicks(sheet->callerLeadField(), QLocale().toString(1.5, 'f', 1));
    EXPECT_EQ(lead, std::optional<double>(1.5));
    QTest::keyClicks(sheet->pronunciationField(), QStringLiteral("house lights"));
    EXPECT_EQ(sayAs, QStringLiteral("house lights"));
    // Return in a number field commits the whole note.
    QTest::keyClicks(sheet->noteField(), QStringLiteral("Standby"));
    QTest::keyClick(sheet->callerLeadField(), Qt::Key_Return);
    EXPECT_EQ(caller.commits.size(), 1);
}

// An Eos fade of "inf" would give a cue an end time no sidecar can hold: the
// fields refuse every value that is not a finite number and keep the last one.
TEST(NoteCaptureSheet, FadeAndStandbyRefuseValuesThatAreNotFinite)
{
    SheetCaller caller;
    std::optional<double> fade = 3.0;
    std::optional<double> lead = 2.0;
    QString sayAs;
    NoteCaptureSheet::Inputs in = caller.inputs();
    in.fadeSeconds = Binding<std::optional<double>>([&] { return fade; }, [&](const std::optional<double>& v) { fade = v; });
    in.callerLead = Binding<std::optional<double>>([&] { return lead; }, [&](const std::optional<double>& v) { lead = v; });
    in.pronunciation = Binding<QString>([&] { return sayAs; }, [&](const QString& v) { sayAs = v; });
    auto sheet = caller.make(std::move(in));
    // Words for infinity and not-a-number, and 1e999, which is written like a number but is too
    // large for a double.
    for (const char* text : {"inf", "-inf", "nan", "1e999", "infinity"}) {
        // The whole text at once (typed, "1e99" on the way to "1e999" is a number).
        for (QLineEdit* field : {sheet->fadeField(), sheet->callerLeadField()}) {
            // setText does not emit textEdited, so the signal is sent by hand to make the change
            // count as typed.
            field->setText(QString::fromLatin1(text));
            emit field->textEdited(field->text());
        }
        // The value is checked after each text, so one refused text cannot be masked by the next.
        EXPECT_EQ(fade, std::optional<double>(3.0)) << text;
        EXPECT_EQ(lead, std::optional<double>(2.0)) << text;
    }
    // A refusal must not leave the field stuck: the bad text is replaced by a good one, which is
    // taken.
    sheet->fadeField()->selectAll();
    QTest::keyClicks(sheet->fadeField(), QStringLiteral("4"));
    EXPECT_EQ(fade, std::optional<double>(4.0));
}

}  // namespace

}  // namespace NoteCaptureSheetTest_cpp
