/*
 * Checks which folders the project manager picks for recordings, reports, snapshots and video, and
 * when a choice becomes the recording folder in use. The chosen video folder and the recording
 * folder in appState are separate states. A choice can stand while takes still go elsewhere,
 * because the folder is unavailable or a take is being recorded. applyVideoFolder brings the two
 * together where it can and returns the decision it reached, so the cases compare that decision
 * with both states.
 */
#include "ProjectManagerTestHarness.h"
#include "support/RecordingFolderWork.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace ProjectManagerFoldersTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Sets the project URL without opening the document, so no settings are read from the file.
void openAt(ProjectHarness& h, const QString& relative)
{
    ProjectHarness::writeFile(h.path(relative), "{}");
    h.manager->setProjectURL(h.url(relative));
}

}  // namespace

TEST(ProjectManagerFolders, SubfoldersOnlyWhenSwitchedOnAndAProjectIsOpen)
{
    ProjectHarness h;
    h.manager->setFilesInSubfolders(true);
    // The switch alone is not enough: with no project open there is no place for a Reports folder.
    EXPECT_FALSE(h.manager->projectSubfolder(QStringLiteral("Reports")).has_value());
    // recordingsFolder works from the folder it is given, so it adds Recordings even with no
    // project open.
    EXPECT_EQ(h.manager->recordingsFolder(h.url(QStringLiteral("Any"))), h.url(QStringLiteral("Any/Recordings")));

    openAt(h, QStringLiteral("Shows/Hamlet.qvshow"));
    EXPECT_EQ(h.manager->reportsFolder(), h.url(QStringLiteral("Shows/Reports")));
    // Asking for the reports folder on the line above has also created it on disk.
    EXPECT_TRUE(QFileInfo(h.path(QStringLiteral("Shows/Reports"))).isDir());

    h.manager->setFilesInSubfolders(false);
    EXPECT_FALSE(h.manager->snapshotsFolder().has_value());
    EXPECT_FALSE(h.manager->reportsFolder().has_value());
    EXPECT_EQ(h.manager->recordingsFolder(h.url(QStringLiteral("Shows"))), h.url(QStringLiteral("Shows")));
    // An override counts even with subfolders switched off, and nothing here has created the
    // folder it names.
    h.manager->setSnapshotsFolderOverride(h.url(QStringLiteral("Nowhere")));
    EXPECT_EQ(h.manager->snapshotsFolder(), h.url(QStringLiteral("Nowhere")));
}

TEST(ProjectManagerFolders, VideoFolderChoices)
{
    ProjectHarness h;
    openAt(h, QStringLiteral("Shows/Hamlet.qvshow"));
    h.manager->setFilesInSubfolders(true);
    const QUrl before = h.appState->recordingFolder();

    // A folder that cannot be used stays chosen but does not become the recording folder.
    ProjectHarness::writeFile(h.path(QStringLiteral("PlainFile")), "x");
    // Cleared first, so that the mark checked below can only come from setVideoFolder.
    h.manager->setIsDirty(false);
    h.manager->setVideoFolder(h.url(QStringLiteral("PlainFile")), *h.appState);
    EXPECT_TRUE(h.manager->isDirty());
    EXPECT_EQ(h.manager->externalVideoFolder(), h.url(QStringLiteral("PlainFile")));
    EXPECT_EQ(h.appState->recordingFolder(), before);
    EXPECT_TRUE(h.logged(QStringLiteral("INFO"), QStringLiteral("video folder set to ") + h.path(QStringLiteral("PlainFile"))));
    // Asking again gives the same answer while a plain file lies at the chosen path.
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState).kind, VideoFolderDecision::Kind::unavailable);

    QDir().mkpath(h.path(QStringLiteral("Video")));
    h.manager->setVideoFolder(h.url(QStringLiteral("Video")), *h.appState);
    EXPECT_EQ(h.appState->recordingFolder(), h.url(QStringLiteral("Video")));
    // The same folder written with a "." component changes nothing.
    h.manager->setExternalVideoFolder(h.url(QStringLiteral("./Video")));
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState).kind, VideoFolderDecision::Kind::external);
    // The decision is still external, but the recording folder keeps the spelling it had, without
    // the "." component.
    EXPECT_EQ(h.appState->recordingFolder(), h.url(QStringLiteral("Video")));

    // Back to the project: its Recordings subfolder, nothing logged.
    const int lines = h.lines.size();
    h.manager->setVideoFolder(std::nullopt, *h.appState);
    // Recordings is added because subfolders are switched on. With them off the folder beside the
    // show would be Shows itself.
    EXPECT_EQ(h.appState->recordingFolder(), h.url(QStringLiteral("Shows/Recordings")));
    EXPECT_EQ(h.lines.size(), lines);
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState).kind, VideoFolderDecision::Kind::besideProject);

    // During a take nothing changes at all.
    h.appState->setRecording(true);
    h.manager->setIsDirty(false);
    // The call is dropped as a whole during a take, so not even the choice is stored.
    // applyVideoFolder differs: during a take it still reports its decision.
    h.manager->setVideoFolder(h.url(QStringLiteral("Video")), *h.appState);
    h.appState->setRecording(false);
    EXPECT_FALSE(h.manager->externalVideoFolder().has_value());
    EXPECT_FALSE(h.manager->isDirty());
}

TEST(ProjectManagerFolders, TheShowsFolderIsDecidedAgainEachTime)
{
    ProjectHarness h;
    openAt(h, QStringLiteral("Shows/Gala.qvshow"));
    // Kept so that the recording folder can be moved away from the video folder by hand, which
    // applyVideoFolder must then either undo or leave alone.
    const QUrl besideProject = h.appState->recordingFolder();
    const QUrl video = h.url(QStringLiteral("Drive/Video"));
    QDir().mkpath(h.path(QStringLiteral("Drive/Video")));
    h.manager->setVideoFolder(video, *h.appState);
    ASSERT_EQ(h.appState->recordingFolder(), video);

    // The drive goes: the show's folder is unavailable and nothing moves.
    h.appState->setRecordingFolder(besideProject);
    // Work begun by the folder change has to end before the directory is removed, so that nothing
    // still running touches Drive and spoils the check that Drive/Video stays gone.
    ASSERT_TRUE(test::waitForRecordingFolderWork(h.defaults, besideProject.toLocalFile()));
    QDir(h.path(QStringLiteral("Drive"))).removeRecursively();
    // The whole decision is compared, so the unavailable folder must still be named in it and the
    // choice is not forgotten.
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState), VideoFolderDecision::unavailable(video));
    EXPECT_EQ(h.appState->recordingFolder(), besideProject);
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("Drive/Video")))) << "the decision never creates the folder";

    // It is back: takes go there again.
    QDir().mkpath(h.path(QStringLiteral("Drive/Video")));
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState), VideoFolderDecision::external(video));
    EXPECT_EQ(h.appState->recordingFolder(), video);

    // While a take records the folder is usable but the recording folder stays.
    h.appState->setRecordingFolder(besideProject);
    h.appState->setRecording(true);
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState), VideoFolderDecision::external(video));
    EXPECT_EQ(h.appState->recordingFolder(), besideProject);
    h.appState->setRecording(false);

    // The same folder written with a trailing slash is no change.
    h.appState->setRecordingFolder(QUrl::fromLocalFile(h.path(QStringLiteral("Drive/Video")) + QLatin1Char('/')));
    // Read back from appState, so whatever spelling the setter kept is the one that must survive
    // the next call.
    const QUrl written = h.appState->recordingFolder();
    EXPECT_EQ(h.manager->applyVideoFolder(*h.appState).kind, VideoFolderDecision::Kind::external);
    EXPECT_EQ(h.appState->recordingFolder(), written);
}

TEST(ProjectManagerFolders, UnresolvableFolderBookmarksFallBack)
{
    ProjectHarness h;
    // Bytes that are no bookmark give no folder, a warning in the log and a label in the list of
    // unreachable folders.
    EXPECT_FALSE(h.manager->resolveFolderBookmark(QByteArrayLiteral("not a bookmark"), QStringLiteral("snapshot")));
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"),
                         QStringLiteral("snapshot folder bookmark could not be resolved, using the default")));
    EXPECT_TRUE(unreachableFolderLabels().contains(QStringLiteral("Project snapshot folder")));
    // With no bookmark stored there is nothing to resolve, and the answer is again no folder.
    EXPECT_FALSE(h.manager->resolveFolderBookmark(std::nullopt, QStringLiteral("reports")).has_value());
}

}  // namespace ProjectManagerFoldersTest_cpp
