// The watched folders tab over a real recording library on temporary folders.
#include "foundation/Clock.h"
#include "library/RecordingLibraryManager.h"
#include "support/TestSupport.h"
#include "ui/library/LibraryPreferencesTab.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvallet;

TEST(LibraryPreferencesTab, AddsAFolderOnceUnderAnyNameAndRemovesIt)
{
    const QString root = test::makeTempDir(QStringLiteral("watched"));
    RecordingLibraryManager::Options options;
    options.folder = root + QStringLiteral("/Library");
    options.startPickupLoop = false;
    RecordingLibraryManager library(options);
    ManualScheduler ticks;
    LibraryPreferencesTab tab(library, [] { return QStringLiteral("/srv/recordings"); }, ticks);
    EXPECT_EQ(tab.scanText()->text(), QStringLiteral("Not yet scanned"));
    EXPECT_EQ(tab.countText()->text(), QStringLiteral("0 recordings in library"));

    const QString folder = root + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::symlink(folder.toUtf8().constData(), (root + QStringLiteral("/Alias")).toUtf8().constData()), 0);
    tab.addFolder(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.watchedFolders().size() == 1; }));
    // The same folder again, by its own path, with "..", and through a link.
    tab.addFolder(folder);
    tab.addFolder(root + QStringLiteral("/Library/../Shows"));
    tab.addFolder(root + QStringLiteral("/Alias"));
    bool idle = false;
    library.whenIdle([&] { idle = true; });
    ASSERT_TRUE(test::waitUntil([&] { return idle; }));
    test::processEvents();
    EXPECT_EQ(library.watchedFolders().size(), 1);
    EXPECT_EQ(tab.folderRowCount(), 1);

    tab.removeWatchedFolder(library.watchedFolders().first().id);
    EXPECT_TRUE(library.watchedFolders().isEmpty());
    EXPECT_EQ(tab.folderRowCount(), 0);
}
