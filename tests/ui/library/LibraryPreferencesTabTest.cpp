// The watched folders tab over a real recording library on temporary folders.
#include "foundation/Clock.h"
#include "library/RecordingLibraryManager.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "support/TestSupport.h"
#include "ui/library/LibraryPreferencesTab.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

namespace LibraryPreferencesTabTest_cpp {

using namespace corvallet;

// Adds the same directory under four spellings and expects one entry. Adding finishes some time
// after addFolder() returns, whereas removal is checked straight after the call.
TEST(LibraryPreferencesTab, AddsAFolderOnceUnderAnyNameAndRemovesIt)
{
    const QString root = test::makeTempDir(QStringLiteral("watched"));
    RecordingLibraryManager::Options options;
    options.folder = root + QStringLiteral("/Library");
    options.startPickupLoop = false;
    RecordingLibraryManager library(options);
    ManualScheduler ticks;
    // Declared after the library and the scheduler it is given, so it is destroyed before them.
    // The scheduler is never advanced here, so no work waiting for it to move runs during the
    // test.
    LibraryPreferencesTab tab(library, [] { return QStringLiteral("/srv/recordings"); }, ticks);
    EXPECT_EQ(tab.scanText()->text(), QStringLiteral("Not yet scanned"));
    EXPECT_EQ(tab.countText()->text(), QStringLiteral("0 recordings in library"));

    const QString folder = root + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(folder));
    // symlink() takes the target first and the new link's name second, and returns 0 on success.
    // The link must exist before the Alias path is added below.
    ASSERT_EQ(::symlink(folder.toUtf8().constData(), (root + QStringLiteral("/Alias")).toUtf8().constData()), 0);
    tab.addFolder(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.watchedFolders().size() == 1; }));
    // The same folder again, by its own path, with "..", and through a link.
    tab.addFolder(folder);
    // As text this differs from the stored path, so the folder can only be recognised once the
    // path has been resolved.
    tab.addFolder(root + QStringLiteral("/Library/../Shows"));
    tab.addFolder(root + QStringLiteral("/Alias"));
    bool idle = false;
    // The size is already 1 whether the repeats were turned down or are still pending. Waiting
    // until the library is idle makes the count below say something about all three of them.
    library.whenIdle([&] { idle = true; });
    ASSERT_TRUE(test::waitUntil([&] { return idle; }));
    // Gives queued updates their turn before the tab's rows are counted.
    test::processEvents();
    EXPECT_EQ(library.watchedFolders().size(), 1);
    EXPECT_EQ(tab.folderRowCount(), 1);

    tab.removeWatchedFolder(library.watchedFolders().first().id);
    EXPECT_TRUE(library.watchedFolders().isEmpty());
    EXPECT_EQ(tab.folderRowCount(), 0);
}

// The recording folder's and a watched folder's paths show whole at the
// settings page's width, beside the spacer that fills the row.
TEST(LibraryPreferencesTab, TheFolderPathsShowWholeWhereThereIsRoom)
{
    const QString root = test::makeTempDir(QStringLiteral("watchedpaths"));
    RecordingLibraryManager::Options options;
    options.folder = root + QStringLiteral("/Library");
    options.startPickupLoop = false;
    RecordingLibraryManager library(options);
    ManualScheduler ticks;
    const QString recording = QStringLiteral("/home/sm/Corvallet");
    // The path is captured by value and read through a callback, so the tab asks for the recording
    // folder and is not handed a fixed string.
    LibraryPreferencesTab tab(library, [recording] { return recording; }, ticks);
    const QString watched = root + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(watched));
    tab.addFolder(watched);
    ASSERT_TRUE(test::waitUntil([&] { return library.watchedFolders().size() == 1; }));
    test::processEvents();
    tab.resize(720, 600);
    // How much of a path fits depends on the label's laid-out width, so the tab is sized, shown
    // and given its events before the texts are read.
    tab.show();
    test::processEvents();
    const auto* path = tab.findChild<QLabel*>(QStringLiteral("recordingFolderPath"));
    // findChild() returns null when no child has that object name, so this stops the test before
    // the pointer is used.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), recording);
    const auto* watchedPath = tab.findChild<QLabel*>(QStringLiteral("watchedPath"));
    ASSERT_NE(watchedPath, nullptr);
    // Compared with the library's own display form, not with the path passed in, so the check
    // holds however the library chooses to write that path.
    EXPECT_EQ(watchedPath->text(), library.watchedFolders().first().displayPath);
}

// Scan Now on a real library: the button waits for the scan, "Scanning…"
// stands in for the last scan meanwhile, then the count (one recording, no
// "s"), the takes left out for want of cue data and the scan's age show.
TEST(LibraryPreferencesTab, ScanNowShowsTheScanItsCountAndTheSkipped)
{
    const QString root = test::makeTempDir(QStringLiteral("watchedscan"));
    const QString shows = root + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(shows));
    // ASSERT macros return from the function they stand in, so this lambda must return void, and a
    // failed open ends only the lambda. The file is flushed and closed when it goes out of scope,
    // before the next step reads it.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // A hundred bytes of 'x' are enough for a movie here, because the reader installed below opens
    // only the sidecar beside it.
    write(shows + QStringLiteral("/take.mov"), QByteArray(100, 'x'));
    SidecarData sidecar;
    sidecar.showName = QStringLiteral("Hamlet");
    sidecar.sessionType = QStringLiteral("Tech Rehearsal");
    sidecar.recordingDate = QDateTime::currentDateTime();
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::qlab;
    cue.wallClockTime = QDateTime::currentDateTime();
    sidecar.cues = {cue};
    // The sidecar goes to the first candidate path, the same one the reader below looks at. If the
    // two used different candidates, this take would count as skipped as well.
    write(sidecarCandidateURLs(shows + QStringLiteral("/take.mov")).at(0), *sidecar.encodedJSON());
    // Three movies without a sidecar, in both file extensions. They make up the 3 expected from
    // the scan, against the one take that has a cue.
    for (const char* name : {"/no cues.mov", "/nor this.mp4", "/nor that.mov"})
        write(shows + QLatin1String(name), QByteArray(100, 'x'));

    RecordingLibraryManager::Options options;
    options.folder = root + QStringLiteral("/Library");
    options.startPickupLoop = false;
    // Takes are read by their cue sidecars (the application installs the
    // full reader of take files).
    options.takeReader.loadCueDocument = [](const QString& movie) -> std::optional<SidecarData> {
        QFile file(sidecarCandidateURLs(movie).at(0));
        // A missing sidecar gives no document, and so does one that fails to decode below. For the
        // three bare movies this is the path taken.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        Expected<SidecarData> document = SidecarData::decode(file.readAll());
        return document ? std::optional<SidecarData>(*document) : std::nullopt;
    };
    RecordingLibraryManager library(options);
    ManualScheduler ticks;
    LibraryPreferencesTab tab(library, [] { return QStringLiteral("/srv/recordings"); }, ticks);
    tab.addFolder(shows);
    ASSERT_TRUE(test::waitUntil([&] { return library.watchedFolders().size() == 1; }));
    // Lets the work started by adding the folder finish first, so that the scan observed below is
    // the one scanNow() asks for.
    bool idle = false;
    library.whenIdle([&] { idle = true; });
    ASSERT_TRUE(test::waitUntil([&] { return idle; }));
    // Looks the label up again at each use, so no pointer is kept across the scan.
    const auto skipped = [&] { return tab.findChild<QLabel*>(QStringLiteral("skippedText")); };
    ASSERT_NE(skipped(), nullptr);

    tab.scanNow();
    // A scan of four small files may be over before this line is reached, so the in-between state
    // is checked only while the scan is running.
    if (library.isScanning()) {
        EXPECT_FALSE(tab.scanButton()->isEnabled());
        EXPECT_EQ(tab.scanText()->text(), QStringLiteral("Scanning…"));
        // The tab itself is never shown, so isVisible() would be false either way. isVisibleTo()
        // tells whether the label would show if the tab did.
        EXPECT_FALSE(skipped()->isVisibleTo(&tab));
    }
    // Waits for the button as well as the library, since the tab may catch up with the end of a
    // scan a little later.
    ASSERT_TRUE(test::waitUntil([&] { return !library.isScanning() && tab.scanButton()->isEnabled(); }));
    test::processEvents();
    EXPECT_EQ(tab.countText()->text(), QStringLiteral("1 recording in library"));
    EXPECT_EQ(library.lastScanSkipped(), 3);
    EXPECT_TRUE(skipped()->isVisibleTo(&tab));
    EXPECT_EQ(skipped()->text(), QStringLiteral("3 not listed: no cue data"));
    // Only the prefix is fixed; what follows depends on when the scan ended.
    EXPECT_TRUE(tab.scanText()->text().startsWith(QStringLiteral("Last scanned: "))) << tab.scanText()->text().toStdString();

    // A long folder path keeps its start and its last folder in the row.
    tab.resize(320, 400);
    test::processEvents();
    const QLabel* path = tab.findChild<QLabel*>(QStringLiteral("watchedPath"));
    ASSERT_NE(path, nullptr);
    const QString full = library.watchedFolders().first().displayPath;
    EXPECT_EQ(path->toolTip(), full);
    EXPECT_TRUE(path->text().startsWith(full.left(4))) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith(QStringLiteral("Shows"))) << path->text().toStdString();
    // A short temporary path may fit even in this narrow tab. The ellipsis, U+2026, is therefore
    // required only when the full text is wider than the label.
    if (path->fontMetrics().horizontalAdvance(full) > path->width()) {
        EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    }
}

}  // namespace LibraryPreferencesTabTest_cpp
