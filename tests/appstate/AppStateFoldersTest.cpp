/*
 * Checks how the application state picks, stores and restores its recording, auto-export and
 * scheduled auto-export folders. The tests put bookmarks into the fixture's defaults, build a
 * state over them, then read back the folders, the stored keys and the log, so the defaults must
 * be filled before makeState(). A newly chosen recording folder is published at once, while its
 * directory and bookmark follow from a queue; tests that need those poll for them. Labels of
 * unreachable folders gather in a list reached through free functions, and
 * reportUnreachableFolders empties it into an AlertCenter as one banner.
 */
#include "AppStateTestSupport.h"

#include "log/AlertCenter.h"
#include "foundation/AppPaths.h"
#include "foundation/Bookmark.h"
#include "appstate/VideoFolder.h"

#include <QFile>

namespace AppStateFoldersTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class AppStateFoldersTest : public AppStateFixture {
protected:
    // The list of unreachable folders does not belong to a state, so labels left by an earlier
    // test in the same process would otherwise be counted in this one.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        reportUnreachableFolders(m_center);  // start with an empty fallback list
    }

    // Makes the directory as well as the path, since a bookmark is taken of a folder that exists.
    // Tests that want a missing folder build the path with filePath() instead.
    QString folder(const QString& name)
    {
        const QString path = QDir(dir()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // The stored recording folder bookmark leads to `path`: the folder queue
    // has made and bookmarked it.
    bool bookmarkLeadsTo(const QString& path)
    {
        // A missing key and a bookmark that does not resolve both give false, so this can be
        // polled before the queue has written anything. The path is compared too, because a valid
        // bookmark of an earlier choice may still be stored.
        const auto bytes = defaults().dataValue("corvallet.outputFolderBookmark");
        const auto resolved = bytes ? Bookmark::resolve(*bytes) : std::nullopt;
        return resolved && resolved->path == path;
    }

    // A bookmark of a folder that no longer exists.
    QByteArray deadBookmark(const QString& name)
    {
        // The order matters: the bookmark is made while the folder stands, and only then is the
        // folder removed. If no bookmark can be made, the failure is recorded and the test goes on
        // with empty bytes instead of reading a value that is not there.
        const QString path = folder(name);
        const auto bookmark = Bookmark::create(path);
        EXPECT_TRUE(bookmark);
        QDir(path).removeRecursively();
        return bookmark.value_or(QByteArray());
    }

    // The desktop, or the home folder where there is no desktop. The trip through QUrl gives the
    // path the same form as the toLocalFile() results it is compared with.
    QString fallback() const { return QUrl::fromLocalFile(AppPaths::desktop().value_or(AppPaths::home())).toLocalFile(); }

    AlertCenter m_center;
};

}  // namespace

TEST_F(AppStateFoldersTest, FirstLaunchUsesDocumentsCorvalletAndDesktop)
{
    AppState& s = makeState();
    const QString expected = QDir(AppPaths::documents()).filePath("Corvallet");
    EXPECT_EQ(s.recordingFolder().toLocalFile(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(s.autoExportFolder().toLocalFile(), fallback());
    EXPECT_EQ(s.scheduledAutoExportFolder().toLocalFile(), fallback());
    // The default folder is created on disk but not bookmarked; a bookmark stands for a folder
    // somebody chose.
    EXPECT_FALSE(defaults().contains("corvallet.outputFolderBookmark"));
    EXPECT_EQ(s.recordingFolderStatus(), RecordingFolderStatus::writable);
    EXPECT_TRUE(unreachableFolderLabels().isEmpty());
}

TEST_F(AppStateFoldersTest, StoredFoldersComeBack)
{
    const QString rec = folder("rec");
    const QString exp = folder("exports");
    defaults().set("corvallet.outputFolderBookmark", *Bookmark::create(rec));
    defaults().set("corvallet.autoExportFolderBookmark", *Bookmark::create(exp));
    AppState& s = makeState();
    EXPECT_EQ(s.recordingFolder().toLocalFile(), rec);
    EXPECT_EQ(s.autoExportFolder().toLocalFile(), exp);
    EXPECT_EQ(s.scheduledAutoExportFolder().toLocalFile(), exp);  // follows the auto-export folder
}

TEST_F(AppStateFoldersTest, UnreachableFoldersFallBackKeepTheirBookmarksAndAreReportedOnce)
{
    const QByteArray recBookmark = deadBookmark("rec");
    defaults().set("corvallet.outputFolderBookmark", recBookmark);
    defaults().set("corvallet.autoExportFolderBookmark", deadBookmark("exports"));
    // Bytes that are no bookmark at all are handled like a bookmark whose folder is gone: the
    // default is used and the label is reported.
    defaults().set("corvallet.scheduledAutoExportFolderBookmark", QByteArray("made on a Mac"));
    AppState& s = makeState();
    EXPECT_EQ(s.recordingFolder().toLocalFile(), QDir(AppPaths::documents()).filePath("Corvallet"));
    EXPECT_EQ(s.autoExportFolder().toLocalFile(), fallback());
    EXPECT_EQ(s.scheduledAutoExportFolder().toLocalFile(), fallback());
    // The stored bytes stay as they were, so falling back for one run does not forget the chosen
    // folder.
    EXPECT_EQ(defaults().dataValue("corvallet.outputFolderBookmark"), recBookmark);
    EXPECT_EQ(logCount("WARN", "folders", "Recording folder is not reachable, using the default"), 1);
    EXPECT_EQ(logCount("WARN", "folders", "Auto-export folder is not reachable, using the default"), 1);
    // Two warnings here but one in the next test, where the auto-export folder can be reached. The
    // banner below still names the scheduled folder once.
    EXPECT_EQ(logCount("WARN", "folders", "Scheduled auto-export folder is not reachable, using the default"), 2);

    reportUnreachableFolders(m_center);
    ASSERT_EQ(m_center.banners().size(), 1);
    const AppNotice notice = m_center.banners().first();
    EXPECT_EQ(notice.title, QString("A saved folder can't be reached"));
    EXPECT_EQ(notice.message,
              QString("Corvallet couldn't reach: Recording folder, Auto-export folder, Scheduled auto-export folder. "
                      "It is using the default folder instead. This is usually a network drive that is off or has "
                      "moved. Check the drive, or choose the folder again in Settings."));
    EXPECT_TRUE(notice.isWarning);
    EXPECT_EQ(notice.key, QString("unreachable-folders"));
    EXPECT_FALSE(notice.autoDismiss);
    reportUnreachableFolders(m_center);  // the list was emptied
    EXPECT_EQ(m_center.history().size(), 1);
}

TEST_F(AppStateFoldersTest, OnlyTheScheduledBookmarkUnreachableFollowsTheAutoExportFolder)
{
    const QString exp = folder("exports");
    defaults().set("corvallet.autoExportFolderBookmark", *Bookmark::create(exp));
    defaults().set("corvallet.scheduledAutoExportFolderBookmark", deadBookmark("sched"));
    AppState& s = makeState();
    // The scheduled folder falls back in two steps: first to the auto-export folder, and to the
    // general default only when that one cannot be reached either.
    EXPECT_EQ(s.scheduledAutoExportFolder().toLocalFile(), exp);
    EXPECT_EQ(unreachableFolderLabels(), QStringList{"Scheduled auto-export folder"});
    EXPECT_EQ(logCount("WARN", "folders", "Scheduled auto-export folder is not reachable, using the default"), 1);
}

TEST_F(AppStateFoldersTest, ChangingTheRecordingFolder)
{
    AppState& s = makeState();
    const QUrl original = s.recordingFolder();

    // A folder that does not exist yet is created and remembered.
    const QString fresh = QDir(dir()).filePath("new/deeper");
    s.setRecordingFolder(QUrl::fromLocalFile(fresh));
    // Published at once; made and bookmarked on the folder queue.
    EXPECT_EQ(s.recordingFolder().toLocalFile(), fresh);
    // The plain path is stored before the setter returns, ahead of the bookmark, which has to be
    // waited for.
    EXPECT_EQ(defaults().stringValue("corvallet.outputFolder"), fresh);
    ASSERT_TRUE(test::waitUntil([&] { return bookmarkLeadsTo(fresh); }));
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    // relaunch() ends the old state, so the reference s must not be used from here on; the rest of
    // the test goes through state().
    EXPECT_EQ(relaunch().recordingFolder().toLocalFile(), fresh);


    // Refused while recording, unless it is the same folder.
    state().setRecording(true);
    state().setRecordingFolder(original);
    EXPECT_EQ(state().recordingFolder().toLocalFile(), fresh);
    EXPECT_EQ(logCount("WARN", "appstate", "recordingFolder change rejected while isRecording=true"), 1);
    state().setRecordingFolder(QUrl::fromLocalFile(fresh));
    EXPECT_EQ(logCount("WARN", "appstate", "recordingFolder change rejected while isRecording=true"), 1);
    state().setRecording(false);
    state().setRecordingFolder(original);
    EXPECT_EQ(state().recordingFolder(), original);

    // Quitting straight after a choice still keeps it: the queue is drained
    // when the state goes.
    const QString next = QDir(dir()).filePath("next/level");
    state().setRecordingFolder(QUrl::fromLocalFile(next));
    EXPECT_EQ(relaunch().recordingFolder().toLocalFile(), next);
    EXPECT_TRUE(QFileInfo(next).isDir());
}

TEST_F(AppStateFoldersTest, AFileInTheWayIsReportedAndMissing)
{
    AppState& s = makeState();
    const QString blocker = QDir(dir()).filePath("blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A directory cannot be made below a plain file, whatever the user's rights, so this fails the
    // same way on any machine.
    const QString inside = blocker + "/takes";
    s.setRecordingFolder(QUrl::fromLocalFile(inside));
    EXPECT_EQ(s.recordingFolder().toLocalFile(), inside);  // stays assigned
    // One wait covers both messages: the directory is tried before the bookmark, so the
    // createDirectory error is already in the log when the bookmark error appears.
    ASSERT_TRUE(test::waitUntil([&] { return logContains("ERROR", "appstate", "bookmark recordingFolder failed: "); }));
    EXPECT_TRUE(logContains("ERROR", "appstate", "createDirectory " + inside + " failed: "));
    EXPECT_EQ(defaults().stringValue("corvallet.outputFolder"), inside);
    EXPECT_EQ(s.recordingFolderStatus(), RecordingFolderStatus::missing);

    s.setRecordingFolder(QUrl::fromLocalFile(blocker));  // a plain file
    EXPECT_EQ(s.recordingFolderStatus(), RecordingFolderStatus::missing);
    // Ensuring the folder must refuse and not clear the way by removing the file; the last check
    // shows the file is still there.
    EXPECT_FALSE(s.ensureRecordingFolder());
    EXPECT_TRUE(QFileInfo(blocker).isFile());
}

TEST_F(AppStateFoldersTest, AutoExportFoldersStoreABookmarkOnlyWhenOneCanBeMade)
{
    AppState& s = makeState();
    const QString exp = folder("exp");
    s.setAutoExportFolder(QUrl::fromLocalFile(exp));
    // Unlike the recording folder, this bookmark is stored by the time the setter returns, so
    // there is nothing to wait for.
    EXPECT_TRUE(defaults().dataValue("corvallet.autoExportFolderBookmark"));
    const auto before = defaults().dataValue("corvallet.autoExportFolderBookmark");
    // A folder that cannot be bookmarked leaves the previous bookmark alone. The stored choice
    // therefore remains exp, even though the setter was given another folder.
    s.setAutoExportFolder(QUrl::fromLocalFile(QDir(dir()).filePath("nowhere")));
    EXPECT_EQ(defaults().dataValue("corvallet.autoExportFolderBookmark"), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(dir()).filePath("nowhere")));  // never created
    s.setScheduledAutoExportFolder(QUrl::fromLocalFile(exp));
    EXPECT_TRUE(defaults().dataValue("corvallet.scheduledAutoExportFolderBookmark"));
}

TEST_F(AppStateFoldersTest, VideoFolderHelpers)
{
    const QString usable = folder("video");
    EXPECT_TRUE(isUsableFolder(QUrl::fromLocalFile(usable)));
    EXPECT_FALSE(isUsableFolder(QUrl::fromLocalFile(usable + "/missing")));
    QFile file(QDir(dir()).filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(isUsableFolder(QUrl::fromLocalFile(file.fileName())));

    // A bookmark is enough without a plain path. When the bookmark bytes do not resolve, as in the
    // next line, the plain path is used as given; the test does not create /mnt/show.
    EXPECT_EQ(resolveVideoFolder(std::nullopt, Bookmark::create(usable)), QUrl::fromLocalFile(usable));
    EXPECT_EQ(resolveVideoFolder(QString("/mnt/show"), QByteArray("bad")), QUrl::fromLocalFile("/mnt/show"));
    EXPECT_FALSE(resolveVideoFolder(QString(""), std::nullopt));
    EXPECT_EQ(VideoFolderDecision::external(QUrl::fromLocalFile(usable)).kind, VideoFolderDecision::Kind::external);
}

}  // namespace AppStateFoldersTest_cpp
