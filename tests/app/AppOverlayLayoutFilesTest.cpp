// The running application exports the overlay layout in use to a file and
// imports a layout file as a new, selected layout through the View menu; a
// broken file is told in an alert and changes nothing.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "overlays/OverlayPresetFile.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace AppOverlayLayoutFilesTest_cpp {

using namespace corvallet;

namespace {

TEST(AppOverlayLayoutFiles, ExportAndImportGoThroughTheViewMenu)
{
    // The test keeps its own handles to both scripted objects, to queue answers and to read the
    // alerts after the application has used them.
    auto panels = std::make_shared<ScriptedFilePanels>();
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    FilePanels::setShared(panels);
    AlertPresenter::setShared(alerts);
    {
        // The inner block ends the application's life before the shared panels and presenter are
        // taken away below.
        test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
        AppMenuBar* menus = app.delegate->commands()->menuBar();
        QAction* exportItem = menus->action(QStringLiteral("View"), QStringLiteral("Export Overlay Layout\u2026"));
        QAction* importItem = menus->action(QStringLiteral("View"), QStringLiteral("Import Overlay Layout\u2026"));
        ASSERT_NE(exportItem, nullptr);
        ASSERT_NE(importItem, nullptr);
        AppState& state = app.managers->appState();
        // A copy, taken before the import makes another layout the active one; the later
        // comparisons need the exported state.
        const OverlayLayoutPreset active = state.activeOverlayPreset();

        const QString path = app.folder + QStringLiteral("/Show.qvlayout");
        // The answer has to be queued before the menu item is triggered, since the save panel is
        // answered from the script.
        panels->answerSave(path);
        exportItem->trigger();
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(path); }));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(written.value(QStringLiteral("name")).toString(), active.name);

        const int before = int(state.overlayLayoutLibrary().presets.size());
        panels->answerOpen(QStringList{path});
        importItem->trigger();
        // One more preset shows that the import adds to the library and does not replace the
        // layout of the same name.
        ASSERT_TRUE(test::waitUntil([&] { return int(state.overlayLayoutLibrary().presets.size()) == before + 1; }));
        const OverlayLayoutPreset imported = state.activeOverlayPreset();
        // The exported layout is still in the library, so its name is taken: a layout called
        // "Stage" would come back as "Stage 2", under an id of its own.
        EXPECT_EQ(imported.name, active.name + QStringLiteral(" 2"));
        EXPECT_NE(imported.id, active.id);
        EXPECT_EQ(imported.widgets, active.widgets);
        EXPECT_FALSE(imported.isDefault);

        // A broken file: an alert, and the library as it was.
        const QString broken = app.folder + QStringLiteral("/broken.qvlayout");
        QFile bad(broken);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // Well-formed JSON that is no layout: the id is a number, and name and widgets are absent.
        // The import has to refuse it by content, not by syntax.
        bad.write("{\"id\": 1}");
        // Closing writes out the buffered bytes, so the import reads the whole text.
        bad.close();
        panels->answerOpen(QStringList{broken});
        importItem->trigger();
        // A count of exactly one also proves that the export and the first import raised no alert.
        ASSERT_TRUE(test::waitUntil([&] { return alerts->count() == 1; }));
        EXPECT_EQ(alerts->last().messageText, QStringLiteral("The overlay layout couldn\u2019t be imported."));
        // Still the one preset added by the good import, none from the broken file.
        EXPECT_EQ(int(state.overlayLayoutLibrary().presets.size()), before + 1);
    }
    // Both are process-wide, so they are reset for whatever test runs next in this process.
    FilePanels::setShared(nullptr);
    AlertPresenter::setShared(nullptr);
}

}  // namespace

}  // namespace AppOverlayLayoutFilesTest_cpp
