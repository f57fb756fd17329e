// The overlay layouts view over a real application state: preset operations,
// widget visibility, and preset files written and read back through its file
// queue.
#include "ui/overlaylayouts/OverlayLayoutsView.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvallet {
namespace OverlayLayoutsViewTest_cpp {

namespace {

// Members are built in the order they are declared: the defaults need the folder, the state needs
// the defaults and the scheduler, and the view, made last, is destroyed first, while its state
// still lives. The choosers capture this rig, so it has to stay where it was constructed.
struct LayoutsRig {
    QString folder = test::makeTempDir(QStringLiteral("overlay-layouts"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    // An empty optional plays a dialog the user cancelled; a set one is the path or name they
    // picked.
    std::optional<QString> importPath;
    std::optional<QString> exportPath;
    QString proposed;
    std::optional<QString> newName;
    std::unique_ptr<OverlayLayoutsView> view;

    LayoutsRig()
    {
        OverlayLayoutsView::Choosers choosers;
        // Each chooser reads its field when it is called, not now, so a test can change the answer
        // between operations on the same view.
        choosers.importFile = [this](QWidget*) { return importPath; };
        choosers.exportFile = [this](QWidget*, const QString& name) {
            // The suggested file name is kept before the answer is given, so it can be checked
            // after the operation.
            proposed = name;
            return exportPath;
        };
        choosers.presetName = [this](QWidget*, const QString&) { return newName; };
        view = std::make_unique<OverlayLayoutsView>(state, choosers);
    }

    // Runs a file operation and waits for its outcome on the main thread.
    bool fileOperation(const std::function<void()>& start)
    {
        // The spy has to listen before the operation starts, or an outcome reported early would be
        // missed and the wait would run out.
        QSignalSpy finished(view.get(), &OverlayLayoutsView::fileOperationFinished);
        start();
        // A wait that runs out also gives false, so false means either a reported failure or no
        // report in time.
        if (!test::waitUntil([&] { return finished.count() == 1; }))
            return false;
        return finished.first().first().toBool();
    }

    // Names come from the stored library rather than from the list widget, so the checks show that
    // a button press reached the application state.
    QStringList presetNames() const
    {
        QStringList names;
        for (const OverlayLayoutPreset& preset : state.overlayLayoutLibrary().presets)
            names.append(preset.name);
        return names;
    }
};

TEST(OverlayLayoutsView, PresetOperationsGoThroughTheApplicationState)
{
    LayoutsRig rig;
    // Fatal on purpose: item(0) on an empty list is null, and the next line would dereference it.
    ASSERT_EQ(rig.view->presetList()->count(), 1);
    EXPECT_EQ(rig.view->presetList()->item(0)->text(), QStringLiteral("Default (built in)"));
    EXPECT_EQ(rig.view->widgetList()->count(), 9);
    // The built-in layout is read-only: no rename, no delete, no check boxes.
    EXPECT_FALSE(rig.view->button("overlayLayoutRename")->isEnabled());
    EXPECT_FALSE(rig.view->button("overlayLayoutDelete")->isEnabled());
    EXPECT_FALSE(rig.view->widgetList()->item(0)->flags() & Qt::ItemIsUserCheckable);

    rig.view->button("overlayLayoutDuplicate")->click();
    EXPECT_EQ(rig.presetNames(), (QStringList{"Default", "Default Copy"}));
    // The copy is selected as soon as it is made, which is why the rename below acts on it and not
    // on the built-in layout.
    EXPECT_EQ(rig.view->presetList()->currentRow(), 1);
    EXPECT_TRUE(rig.view->button("overlayLayoutRename")->isEnabled());

    // The spaces around the typed name are trimmed before it is stored: "  Gala night " becomes
    // "Gala night".
    rig.newName = QStringLiteral("  Gala night ");
    rig.view->button("overlayLayoutRename")->click();
    EXPECT_EQ(rig.presetNames(), (QStringList{"Default", "Gala night"}));
    rig.newName.reset();  // a cancelled prompt changes nothing
    rig.view->button("overlayLayoutRename")->click();
    EXPECT_EQ(rig.presetNames(), (QStringList{"Default", "Gala night"}));

    // Hiding a widget of the copy reaches the stored preset.
    QListWidgetItem* first = rig.view->widgetList()->item(0);
    ASSERT_TRUE(first->flags() & Qt::ItemIsUserCheckable);
    first->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(rig.state.overlayLayoutLibrary().selectedPreset()->widgets.first().isVisible);
    // The copy owns its widgets: hiding one there leaves the same widget of the built-in layout
    // visible.
    EXPECT_TRUE(rig.state.overlayLayoutLibrary().presets.first().widgets.first().isVisible);

    // Choosing a row selects the preset in use.
    rig.view->presetList()->setCurrentRow(0);
    EXPECT_TRUE(rig.state.overlayLayoutLibrary().selectedPreset()->isDefault);
    // Back to the copy first, since the built-in layout selected above cannot be deleted.
    rig.view->presetList()->setCurrentRow(1);
    rig.view->button("overlayLayoutDelete")->click();
    EXPECT_EQ(rig.presetNames(), QStringList{"Default"});
    // "New" with the locked default in use makes an editable copy of it;
    // with that in use, an empty layout.
    rig.view->button("overlayLayoutNew")->click();
    EXPECT_EQ(rig.presetNames(), (QStringList{"Default", "Default Copy"}));
    rig.view->button("overlayLayoutNew")->click();
    EXPECT_EQ(rig.presetNames(), (QStringList{"Default", "Default Copy", "New Layout"}));
    EXPECT_EQ(rig.view->widgetList()->count(), 0);
    // Reset drops both added presets at once and leaves just the built-in one.
    rig.view->button("overlayLayoutReset")->click();
    EXPECT_EQ(rig.presetNames(), QStringList{"Default"});
}

TEST(OverlayLayoutsView, APresetFileGoesOutAndComesBackAsANewPreset)
{
    LayoutsRig rig;
    // The built-in layout is read-only, so the rename and the hidden widget below need an editable
    // copy in use.
    rig.view->duplicateSelected();
    // A colon and a slash are awkward in file names; the preset name has to keep them unchanged
    // through the file and back.
    rig.newName = QStringLiteral("Tour: Leg 1/2");
    rig.view->renameSelected();
    rig.view->widgetList()->item(2)->setCheckState(Qt::Unchecked);

    rig.exportPath = rig.folder + QStringLiteral("/tour.qvlayout");
    ASSERT_TRUE(rig.fileOperation([&] { rig.view->exportPreset(); }));
    // Named after the show, not the preset.
    EXPECT_EQ(rig.proposed, QStringLiteral("New_Project.qvlayout"));
    EXPECT_EQ(rig.view->statusLine()->text(), QStringLiteral("Exported layouts to tour.qvlayout"));
    // The file is parsed here without the view's importer, so a mistake shared by writing and
    // reading could not hide itself.
    QFile written(*rig.exportPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(written.readAll()).object();
    EXPECT_EQ(json.value("name").toString(), QStringLiteral("Tour: Leg 1/2"));
    EXPECT_FALSE(json.value("isDefault").toBool());
    ASSERT_EQ(json.value("widgets").toArray().size(), 9);
    EXPECT_FALSE(json.value("widgets").toArray().at(2).toObject().value("isVisible").toBool());

    // Read back: a new, non-default preset under a free name, selected.
    rig.importPath = rig.exportPath;
    ASSERT_TRUE(rig.fileOperation([&] { rig.view->importPreset(); }));
    // The imported name is already taken, so a number is appended: "Tour: Leg 1/2" becomes "Tour:
    // Leg 1/2 2".
    EXPECT_EQ(rig.presetNames(), (QStringList{"Default", "Tour: Leg 1/2", "Tour: Leg 1/2 2"}));
    const OverlayLayoutLibrary library = rig.state.overlayLayoutLibrary();
    EXPECT_EQ(library.selectedPresetIndex(), 2);
    // The library marks its selection by preset id, so an import that kept the id of the preset it
    // came from would make the two indistinguishable.
    EXPECT_NE(library.presets[2].id, library.presets[1].id);
    EXPECT_FALSE(library.presets[2].isDefault);
    // The widget hidden before the export, at index 2, is still hidden after the round trip.
    EXPECT_FALSE(library.presets[2].widgets[2].isVisible);
    EXPECT_EQ(rig.view->presetList()->currentRow(), 2);

    // The built-in layout in use is what an export writes.
    rig.view->presetList()->setCurrentRow(0);
    rig.exportPath = rig.folder + QStringLiteral("/default.qvlayout");
    ASSERT_TRUE(rig.fileOperation([&] { rig.view->exportPreset(); }));
    rig.state.setShowName(QStringLiteral("Tour: Leg 1/2"));
    // The same path is written a second time, so an export must also succeed over an existing
    // file. In the proposed name the colon and slash turn into "-" and the spaces into "_".
    ASSERT_TRUE(rig.fileOperation([&] { rig.view->exportPreset(); }));
    EXPECT_EQ(rig.proposed, QStringLiteral("Tour-_Leg_1-2.qvlayout"));
}

TEST(OverlayLayoutsView, FilesThatAreNoLayoutChangeNothing)
{
    LayoutsRig rig;
    const QString corrupt = rig.folder + QStringLiteral("/broken.qvlayout");
    {
        // The inner block closes the file, which flushes it to disk before the import reads it.
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // This is well-formed JSON with a number as the name and no widgets, so the import has to
        // reject the content and not just the syntax.
        file.write("{\"name\": 5}");
    }
    rig.importPath = corrupt;
    EXPECT_FALSE(rig.fileOperation([&] { rig.view->importPreset(); }));
    EXPECT_TRUE(rig.view->statusLine()->text().startsWith(QStringLiteral("Import failed: ")));
    EXPECT_EQ(rig.presetNames(), QStringList{"Default"});

    rig.importPath = rig.folder + QStringLiteral("/missing.qvlayout");
    EXPECT_FALSE(rig.fileOperation([&] { rig.view->importPreset(); }));

    // A folder that is not there: the export fails and says so.
    rig.exportPath = rig.folder + QStringLiteral("/no/such/folder/out.qvlayout");
    EXPECT_FALSE(rig.fileOperation([&] { rig.view->exportPreset(); }));
    EXPECT_TRUE(rig.view->statusLine()->text().startsWith(QStringLiteral("Export failed: ")));

    // A cancelled chooser starts nothing.
    rig.importPath.reset();
    // The helper above would wait for a signal that must not come, so the spy is used directly.
    QSignalSpy finished(rig.view.get(), &OverlayLayoutsView::fileOperationFinished);
    rig.view->importPreset();
    // Pending events get a turn first; without it the count could be zero merely because a report
    // had not been delivered yet.
    test::processEvents(20);
    EXPECT_EQ(finished.count(), 0);
}

}  // namespace

}  // namespace OverlayLayoutsViewTest_cpp
}  // namespace corvallet
