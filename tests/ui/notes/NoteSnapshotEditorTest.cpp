// The snapshot annotation editor: the picture read off the main thread, the
// saved drawing brought in once, and what Save and Close hand back.
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/notes/NoteCaptureSheet.h"
#include "ui/notes/NoteSnapshotEditor.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace NoteSnapshotEditorTest_cpp {

using namespace corvallet;

namespace {

// Setup for the editor tests: a small still on disk, a settings file and a list of what the
// editors hand back. An entry in results means the callback ran; an entry without a value means it
// ran and reported no drawing. folder is declared ahead of defaults because the constructor builds
// the settings path from it.
struct EditorWorld {
    EditorWorld() : folder(test::makeTempDir()), defaults(folder + QStringLiteral("/defaults.json"))
    {
        QImage still(64, 36, QImage::Format_RGB32);
        still.fill(Qt::darkCyan);
        stillPath = folder + QStringLiteral("/still.png");
        still.save(stillPath);
    }

    // The callback writes to results through this, so the world must outlive the editors it opens.
    std::unique_ptr<NoteSnapshotEditor> open(const QString& path, const QString& text,
                                             std::optional<QList<AnnotationShape>> saved)
    {
        auto editor = std::make_unique<NoteSnapshotEditor>(
            path, text, std::move(saved),
            [this](const std::optional<QList<AnnotationShape>>& shapes) { results.append(shapes); }, defaults);
        return editor;
    }

    QString folder;
    UserDefaults defaults;
    QString stillPath;
    QList<std::optional<QList<AnnotationShape>>> results;
};

// Two shapes, so that one undo leaves exactly the first.
const QList<AnnotationShape> kSaved = {AnnotationShape::line({0.1, 0.1}, {0.9, 0.9}),
                                       AnnotationShape::ellipse({0.2, 0.2, 0.3, 0.3})};

TEST(NoteSnapshotEditor, BringsInTheSavedDrawingOnceThePictureIsReadAndSavesItBack)
{
    EditorWorld world;
    auto editor = world.open(world.stillPath, QStringLiteral("Follow spot late"), kSaved);
    EXPECT_EQ(editor->titleText(), QStringLiteral("Follow spot late"));
    EXPECT_EQ(editor->size(), QSize(700, 520));
    // Before the read: nothing to save yet.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // The shapes and the picture are both in place once isLoaded() is true, so checks on either
    // have to come after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }));
    ASSERT_TRUE(editor->image().has_value());
    EXPECT_EQ(editor->image()->size(), QSize(64, 36));
    EXPECT_EQ(editor->shapes(), kSaved);
    EXPECT_TRUE(editor->undoButton()->isEnabled());

    // The shapes brought in can be undone like freshly drawn ones: one step takes the ellipse away
    // and leaves the line.
    editor->undoButton()->click();
    EXPECT_EQ(editor->shapes(), kSaved.mid(0, 1));
    editor->saveButton()->click();
    ASSERT_EQ(world.results.size(), 1);
    EXPECT_EQ(world.results[0], std::optional(kSaved.mid(0, 1)));
    EXPECT_EQ(editor->result(), QDialog::Accepted);
}

TEST(NoteSnapshotEditor, AnEmptiedDrawingSavesAsNoneAndCloseHandsNothingBack)
{
    EditorWorld world;
    auto editor = world.open(world.stillPath, QString(), kSaved);
    EXPECT_EQ(editor->titleText(), QStringLiteral("Snapshot"));
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }));
    editor->clearButton()->click();
    // Clearing also empties the undo steps, so a cleared drawing cannot be brought back with undo.
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    EXPECT_FALSE(editor->clearButton()->isEnabled());
    editor->saveButton()->click();
    ASSERT_EQ(world.results.size(), 1);
    // The callback did run, but with no value in place of an empty list.
    EXPECT_FALSE(world.results[0].has_value());

    auto closing = world.open(world.stillPath, QStringLiteral("x"), kSaved);
    ASSERT_TRUE(test::waitUntil([&] { return closing->isLoaded(); }));
    closing->closeButton()->click();
    // Still the one entry from the save above: Close does not run the callback at all.
    EXPECT_EQ(world.results.size(), 1);
    EXPECT_EQ(closing->result(), QDialog::Rejected);
}

TEST(NoteSnapshotEditor, AMissingPictureStillLetsTheDrawingBeEdited)
{
    EditorWorld world;
    auto editor = world.open(world.folder + QStringLiteral("/gone.jpg"), QStringLiteral("n"), kSaved);
    // isLoaded() says that the read has ended, not that it succeeded; image() is what tells the
    // two apart.
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }));
    EXPECT_FALSE(editor->image().has_value());
    EXPECT_EQ(editor->shapes(), kSaved);
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

TEST(NoteSnapshotEditor, TurningSnappingOffHereTurnsItOffInTheCaptureSheet)
{
    EditorWorld world;
    auto editor = world.open(world.stillPath, QString(), std::nullopt);
    EXPECT_TRUE(editor->canvas()->snapEnabled());
    EXPECT_EQ(editor->snapToggle()->toolTip(),
              QStringLiteral("Shape snapping on, rough circles/boxes/arrows snap to clean shapes"));
    // The toggle works before the picture has been read.
    editor->snapToggle()->click();
    EXPECT_FALSE(editor->canvas()->snapEnabled());
    EXPECT_EQ(editor->snapToggle()->toolTip(), QStringLiteral("Shape snapping off, strokes stay freehand"));

    QString text;
    NoteCategory category = NoteCategory::general;
    NoteCaptureSheet::Inputs in;
    // The bindings refer to the local variables by reference, so text and category are declared
    // before the sheet that uses them.
    in.noteText = Binding<QString>([&] { return text; }, [&](const QString& v) { text = v; });
    in.category = Binding<NoteCategory>([&] { return category; }, [&](const NoteCategory& v) { category = v; });
    // The sheet is built after the toggle and shares nothing with the editor but world.defaults,
    // so the setting must have been stored there by now.
    NoteCaptureSheet sheet(std::move(in), world.defaults);
    EXPECT_FALSE(sheet.snapEnabled());
    EXPECT_FALSE(sheet.canvas()->snapEnabled());
    // Lets the read that open() started come to its end before the editor is destroyed.
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }));
}

}  // namespace

}  // namespace NoteSnapshotEditorTest_cpp
