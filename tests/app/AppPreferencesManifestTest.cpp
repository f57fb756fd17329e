// Dev > "Export Settings Manifest…" in the running application: the audit
// lands on the Desktop (the home folder without one) and is shown selected.

#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/delegate/AppDelegate.h"
#include "app/menus/AppMenuBar.h"
#include "platform/desktop/Workspace.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace AppPreferencesManifestTest_cpp {

using namespace corvallet;

namespace {

// Takes the place of the desktop's file manager. Both reveal calls end in one list, so the test
// can compare exactly what was shown, whichever of the two the application uses, and no window
// opens.
class RecordingWorkspace final : public Workspace {
public:
    QStringList revealed;
    void revealFile(const QString& path) override { revealed.append(path); }
    void revealFiles(const QStringList& paths) override { revealed.append(paths); }
    void openURL(const QUrl&) override {}
};

}  // namespace

TEST(AppPreferencesManifest, TheDevMenuWritesTheManifestAndShowsIt)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto workspace = std::make_shared<RecordingWorkspace>();
    Workspace::setShared(workspace);
    // A failing ASSERT returns from the test at once, so the process-wide replacement is undone in
    // a destructor. Without it, later tests in the same process would still reach this recorder.
    struct Restore {
        ~Restore() { Workspace::setShared(nullptr); }
    } restore;
    AppMenuBar* menus = app.delegate->commands()->menuBar();
    ASSERT_NE(menus, nullptr);
    QAction* item = menus->action(QStringLiteral("Dev"), QStringLiteral("Export Settings Manifest\u2026"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(), QStringLiteral("Export settings audit (JSON) to the Desktop"));

    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString folder = QDir(desktop).exists() ? desktop : QDir::homePath();
    const QString path = QDir(folder).filePath(QStringLiteral("Corvallet-preferences-manifest.json"));
    // A manifest left by an earlier run is deleted first, so the file read below can only come
    // from this trigger.
    QFile::remove(path);
    item->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !workspace->revealed.isEmpty(); }));
    EXPECT_EQ(workspace->revealed, QStringList{path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Text that is not valid JSON gives an empty object here, so the checks on the tab count and
    // the version also catch a broken file.
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(manifest.value(QStringLiteral("tabs")).toArray().size(), 22);
    EXPECT_FALSE(manifest.value(QStringLiteral("appVersion")).toString().isEmpty());
    QFile::remove(path);
}

}  // namespace AppPreferencesManifestTest_cpp
