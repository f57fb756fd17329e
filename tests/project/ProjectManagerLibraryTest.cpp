/*
 * Checks how the project manager finds, orders, relinks and removes the takes of the open show
 * when its answers come later from background work. A request queues the file look-ups, the result
 * is delivered on the main thread, and the map from take id to file is remembered until the list
 * or the project changes. The helpers at the top turn such a request into a plain return value by
 * waiting for its answer. Several cases hold the folder queues or the thread pool, change the
 * list, the show or the manager meanwhile, and then release them to see which answers still count.
 */
#include "ProjectManagerTestHarness.h"

#include "foundation/Bookmark.h"
#include "project/PlimProjectCodec.h"
#include "library/ExtraLibraryFiles.h"
#include "library/FileModificationDate.h"
#include "support/BackgroundWork.h"
#include "support/FatDrive.h"
#include "support/HeldFolderQueues.h"
#include "support/HeldThreadPool.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace ProjectManagerLibraryTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The path is taken relative to Shows. A bookmark is stored only if the file exists at this
// moment, so a caller that needs one must write the file first. Otherwise the take can be found by
// its relative path alone.
ProjectRecording recordingFor(ProjectHarness& h, const QString& relative, const QUuid& id = QUuid::createUuid())
{
    ProjectRecording r;
    r.id = id;
    r.relativePath = relative;
    r.filename = QFileInfo(relative).fileName();
    const QString path = h.path(QStringLiteral("Shows/") + relative);
    if (QFileInfo::exists(path)) {
        r.bookmarkData = Bookmark::create(path).value_or(QByteArray());
    }
    return r;
}

// Times on one fixed UTC day, so at(19) comes before at(20) in each time zone. The hour must lie
// in 0 to 23, or the time is invalid.
QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), QTimeZone::utc());
}

// An open project whose library lists two takes: Hamlet_Tech_02A.mov (the
// newest), then Hamlet_Tech_01A.mov.
void hamletWithTwoTakes(ProjectHarness& h)
{
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet_Tech_01A.mov")), "a");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet_Tech_02A.mov")), "b");
    ProjectRecording first = recordingFor(h, QStringLiteral("Hamlet_Tech_01A.mov"));
    first.recordingDate = at(19);
    ProjectRecording second = recordingFor(h, QStringLiteral("Hamlet_Tech_02A.mov"));
    second.recordingDate = at(20);
    // Listed oldest first, so a newest-first answer can only come from sorting by recordingDate.
    h.manager->setRecordings({first, second});
}

// An open project beside two take files, take1.mov and take2.mov, and the
// recordings of those files (not listed yet).
std::pair<ProjectRecording, ProjectRecording> showWithTwoTakeFiles(ProjectHarness& h)
{
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/take1.mov")), "movie");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/take2.mov")), "movie");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    // Built after the files are written, so both recordings carry bookmarks.
    return {recordingFor(h, QStringLiteral("take1.mov")), recordingFor(h, QStringLiteral("take2.mov"))};
}

// What an asynchronous library question answers; it must answer.
template <typename T, typename Ask>
T answerOf(Ask ask)
{
    std::optional<T> answer = waitForAnswer<T>(std::move(ask));
    // A missing answer is reported here, and the caller goes on with a default value. ASSERT
    // cannot be used because the function returns a value.
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(T{});
}

// An offset of 1 steps towards the end of the order and -1 towards its front. An empty result
// means that there is no file to step to.
std::optional<QUrl> neighbourOf(ProjectManager& manager, int offset, const std::optional<QUrl>& current)
{
    return answerOf<std::optional<QUrl>>(
        [&](auto done) { manager.neighbourLibraryURL(offset, current, std::move(done)); });
}

std::optional<QUrl> latestOf(ProjectManager& manager)
{
    return answerOf<std::optional<QUrl>>([&](auto done) { manager.latestLibraryURL(std::move(done)); });
}

QList<QUrl> orderOf(ProjectManager& manager)
{
    return answerOf<QList<QUrl>>([&](auto done) { manager.orderedLibraryURLs(std::move(done)); });
}

// A removal gives two answers, the file to show next and whether a take was removed. The second
// must be in by the time the first has arrived. Its slot is shared with the callback, so it stays
// valid for as long as the callback exists.
std::optional<QUrl> removalNext(ProjectManager& manager, const QUrl& url)
{
    const auto removed = std::make_shared<std::optional<bool>>();
    const auto next = answerOf<std::optional<QUrl>>([&](auto done) {
        manager.removeRecordingAtURL(url, std::move(done), {}, [removed](bool answer) { *removed = answer; });
    });
    EXPECT_EQ(*removed, std::optional<bool>(true));
    return next;
}

// A take without an entry in the returned map was not found, which does not yet mean that it
// counts as missing.
QHash<QUuid, QUrl> resolvedOf(ProjectManager& manager)
{
    return answerOf<QHash<QUuid, QUrl>>([&](auto done) { manager.resolveRecordingURLs(std::move(done)); });
}

ProjectManager::RelinkResult relinkedFrom(ProjectManager& manager, const QUrl& folder)
{
    return answerOf<ProjectManager::RelinkResult>(
        [&](auto done) { manager.relinkMissingRecordings(folder, std::move(done)); });
}

}  // namespace

// A take recorded on another drive, which stops answering: the look for the
// project's files answers without it, neither found nor missing, and a
// relink of the missing takes leaves it where it is.
TEST(ProjectManagerLibrary, ATakeWhoseDriveHangsIsNeitherFoundNorMissingNorRelinked)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    ProjectHarness h;
    // take2.mov exists on disk but is not listed. The list holds take1.mov and the take on the
    // drive.
    const auto [here, unused] = showWithTwoTakeFiles(h);
    const QString away = fatDriveFolder() + QStringLiteral("/away.mov");
    ProjectHarness::writeFile(away, "movie");
    ProjectRecording onDrive;
    onDrive.relativePath = QStringLiteral("away.mov");
    onDrive.filename = QStringLiteral("away.mov");
    // Made while the drive still answers. No away.mov lies in Shows, so the relative path leads
    // nowhere and the bookmark is the only way to the file.
    onDrive.bookmarkData = Bookmark::create(away).value_or(QByteArray());
    ASSERT_FALSE(onDrive.bookmarkData.isEmpty());
    h.manager->setRecordings({here, onDrive});
    // A file of its name elsewhere, which a relink would point it at.
    const QString moved = h.path(QStringLiteral("Moved"));
    ProjectHarness::writeFile(moved + QStringLiteral("/away.mov"), "another");

    daemon.stop();
    // Runs on an early return too. Without it a failed ASSERT would leave the daemon stopped after
    // the test.
    const auto back = qScopeGuard([&] { daemon.resume(); });
    // The answer has to come while the drive is still stopped. A look-up that waited for all takes
    // would not get here before the resume.
    const QHash<QUuid, QUrl> found = resolvedOf(*h.manager);
    EXPECT_EQ(found.value(here.id), h.url(QStringLiteral("Shows/take1.mov")));
    EXPECT_FALSE(found.contains(onDrive.id));
    // A take that could not be looked at is in neither the map nor this list. Counted as missing,
    // it would be open to the relink below.
    EXPECT_TRUE(h.manager->missingRecordings().isEmpty());
    const ProjectManager::RelinkResult relinked = relinkedFrom(*h.manager, QUrl::fromLocalFile(moved));
    EXPECT_EQ(relinked.relinked, 0);
    ASSERT_EQ(h.manager->recordings().size(), 2);
    // The bookmark must be the old one, byte for byte, since a relink to the file of the same name
    // would have replaced it.
    EXPECT_EQ(h.manager->recordings().at(1).bookmarkData, onDrive.bookmarkData);
    daemon.resume();
}

// The show file lies on a drive that stops answering; one take was recorded
// beside it, another on this computer: the look for the project's files
// answers with the take on this computer, found by its bookmark, the one on
// the drive neither found nor missing, and finds that one once it answers.
TEST(ProjectManagerLibrary, ATakeElsewhereIsFoundWhileTheProjectsOwnDriveHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    ProjectHarness h;
    const QString show = fatDriveFolder() + QStringLiteral("/Show");
    ProjectHarness::writeFile(show + QStringLiteral("/Hamlet.qvshow"), "{}");
    ProjectHarness::writeFile(show + QStringLiteral("/Act 1.mov"), "movie");
    const QString local = h.path(QStringLiteral("Takes/Act 2.mov"));
    ProjectHarness::writeFile(local, "movie");
    h.manager->setProjectURL(QUrl::fromLocalFile(show + QStringLiteral("/Hamlet.qvshow")));
    ProjectRecording beside;
    beside.relativePath = QStringLiteral("Act 1.mov");
    beside.filename = beside.relativePath;
    beside.bookmarkData = Bookmark::create(show + QStringLiteral("/Act 1.mov")).value_or(QByteArray());
    ProjectRecording here;
    // Act 2.mov does not lie beside the show, and its relative path leads onto the drive that will
    // be stopped. It must be found by its bookmark without waiting for that path.
    here.relativePath = QStringLiteral("Act 2.mov");
    here.filename = here.relativePath;
    here.bookmarkData = Bookmark::create(local).value_or(QByteArray());
    ASSERT_FALSE(beside.bookmarkData.isEmpty());
    ASSERT_FALSE(here.bookmarkData.isEmpty());
    h.manager->setRecordings({beside, here});

    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    const QHash<QUuid, QUrl> found = resolvedOf(*h.manager);
    EXPECT_EQ(found.value(here.id), QUrl::fromLocalFile(local));
    EXPECT_FALSE(found.contains(beside.id));
    EXPECT_TRUE(h.manager->missingRecordings().isEmpty());

    // Once the drive answers, the take beside the show is found.
    daemon.resume();
    // Either sign will do: the remembered map has been dropped, or it already holds the take. In
    // the first case the next line waits for a new look-up.
    EXPECT_TRUE(waitUntil([&] { return !h.manager->resolvedRecordingURLs().has_value() || h.manager->resolvedRecordingURLs()->contains(beside.id); }));
    const QHash<QUuid, QUrl> later = resolvedOf(*h.manager);
    EXPECT_EQ(later.value(beside.id), QUrl::fromLocalFile(show + QStringLiteral("/Act 1.mov")));
    // The take on this computer must still be in the later map, which replaces the earlier one as
    // a whole.
    EXPECT_EQ(later.value(here.id), QUrl::fromLocalFile(local));
}

TEST(ProjectManagerLibrary, InitialSortReadsTheMachineSetting)
{
    ProjectHarness h;
    EXPECT_EQ(h.manager->initialLibrarySort(), LibrarySort::newestFirst);
    // A value that names no known order falls back to newest first, just as an unset one does.
    h.defaults.set(QStringLiteral("corvallet.library.sort"), QStringLiteral("sideways"));
    EXPECT_EQ(h.manager->initialLibrarySort(), LibrarySort::newestFirst);
    h.defaults.set(QStringLiteral("corvallet.library.sort"), QStringLiteral("custom"));
    EXPECT_EQ(h.manager->initialLibrarySort(), LibrarySort::custom);
    EXPECT_EQ(ProjectManager::projectDocumentTypes(), (QStringList{QStringLiteral("qvshow"), QStringLiteral("plshow")}));
    // Both suffixes are project documents, but from outside only qvshow opens as a project. The
    // suffix is compared without regard to case, so Show.QVSHOW counts.
    EXPECT_TRUE(ProjectManager::opensAsProjectFromOutside(QUrl::fromLocalFile(QStringLiteral("/a/Show.QVSHOW"))));
    EXPECT_FALSE(ProjectManager::opensAsProjectFromOutside(QUrl::fromLocalFile(QStringLiteral("/a/Show.plshow"))));
}

TEST(ProjectManagerLibrary, SectionsGroupTakesAndKeepTheFirstOfASharedId)
{
    EXPECT_TRUE(ProjectManager::librarySections({}, LibrarySort::newestFirst, std::nullopt).isEmpty());

    ProjectRecording a;
    a.filename = QStringLiteral("Hamlet_Tech_01A.mov");
    a.recordingDate = at(19);
    ProjectRecording b;
    b.filename = QStringLiteral("Hamlet_Tech_01B.mov");
    b.recordingDate = at(20);
    ProjectRecording c;
    c.filename = QStringLiteral("Hamlet_Dress_02A.mov");
    // With no recordingDate, the take is placed by its date. 21:00 puts it ahead of the take at
    // 20:00.
    c.date = at(21);
    ProjectRecording twin = c;  // same id, later in the list
    twin.filename = QStringLiteral("Twin.mov");
    ProjectRecording undated;
    undated.filename = QStringLiteral("Old.mov");
    ASSERT_EQ(undated.date, distantPast());

    const auto sections = ProjectManager::librarySections({a, b, c, twin, undated}, LibrarySort::newestFirst,
                                                          std::nullopt);
    // Five takes give four sections. A key is the file name without its suffix and without the
    // letter after the number, so 01A and 01B share Hamlet_Tech_01. Newest first puts the two
    // takes of 21:00 ahead of that section, whose newest is from 20:00.
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].key, QStringLiteral("Hamlet_Dress_02"));
    EXPECT_EQ(sections[0].recordings.value(0).filename, QStringLiteral("Hamlet_Dress_02A.mov"));
    EXPECT_EQ(sections[1].key, QStringLiteral("Twin"));
    // The key comes from the twin's own name, but the recording shown is looked up by id. The
    // first one listed with that id wins, so the section Twin shows Hamlet_Dress_02A.mov.
    EXPECT_EQ(sections[1].recordings.value(0).filename, QStringLiteral("Hamlet_Dress_02A.mov"));
    EXPECT_EQ(sections[2].key, QStringLiteral("Hamlet_Tech_01"));
    ASSERT_EQ(sections[2].recordings.size(), 2);
    // Inside a section the newest comes first too: 01B at 20:00 before 01A at 19:00.
    EXPECT_EQ(sections[2].recordings[0].filename, QStringLiteral("Hamlet_Tech_01B.mov"));
    EXPECT_EQ(sections[3].key, QStringLiteral("Old"));  // no date: last

    // The order starts with an id that belongs to no take, which must be passed over. It then puts
    // a before b, the reverse of their order by date above.
    const auto custom = ProjectManager::librarySections({a, b}, LibrarySort::custom,
                                                        QList<QUuid>{QUuid::createUuid(), a.id, b.id});
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(custom[0].recordings.size(), 2);
    EXPECT_EQ(custom[0].recordings[0].filename, a.filename);
}

TEST(ProjectManagerLibrary, FindsFilesByRelativePathThenBookmark)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Recordings/take1.mov")), "movie");
    ProjectHarness::writeFile(h.path(QStringLiteral("Elsewhere/take2.mov")), "movie");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));

    const QUuid shared = QUuid::createUuid();
    ProjectRecording byPath = recordingFor(h, QStringLiteral("Recordings/take1.mov"), shared);
    ProjectRecording byBookmark;
    byBookmark.id = QUuid::createUuid();
    // Leads to Shows/take2.mov, where there is no file, so this take can be found only through its
    // bookmark.
    byBookmark.relativePath = QStringLiteral("take2.mov");
    byBookmark.filename = QStringLiteral("take2.mov");
    byBookmark.bookmarkData = Bookmark::create(h.path(QStringLiteral("Elsewhere/take2.mov"))).value_or(QByteArray());
    // Has the id of byPath but a file that does not exist. The miss must not wipe out the file
    // already found for that id.
    ProjectRecording duplicate = recordingFor(h, QStringLiteral("Recordings/missing.mov"), shared);
    ProjectRecording missing = recordingFor(h, QStringLiteral("Recordings/gone.mov"));
    h.manager->setRecordings({byPath, byBookmark, duplicate, missing});

    const auto map = resolvedOf(*h.manager);
    EXPECT_EQ(map.value(byBookmark.id), h.url(QStringLiteral("Elsewhere/take2.mov")));
    EXPECT_EQ(map.value(shared), h.url(QStringLiteral("Shows/Recordings/take1.mov")));  // the later entry missed
    const auto missingList = h.manager->missingRecordings();
    // Four entries, one missing. The duplicate does not count, since its id has a file through
    // byPath, and only gone.mov is left with no file for its id.
    ASSERT_EQ(missingList.size(), 1);
    EXPECT_EQ(missingList[0].id, missing.id);
}

TEST(ProjectManagerLibrary, RelinksMissingFilesByNameFromAFolder)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    // None of the three files exists, so the entries have no bookmarks and start out missing.
    const ProjectRecording one = recordingFor(h, QStringLiteral("Recordings/take1.mov"));
    const ProjectRecording two = recordingFor(h, QStringLiteral("Recordings/take2.mov"));
    const ProjectRecording three = recordingFor(h, QStringLiteral("Recordings/take3.mov"));
    h.manager->setRecordings({one, two, three});

    EXPECT_EQ(relinkedFrom(*h.manager, h.url(QStringLiteral("Empty"))).stillMissing, 3);
    // A relink that finds nothing changes no entry, so the project must not be marked as changed.
    EXPECT_FALSE(h.manager->isDirty());

    // Names are matched without regard to case and in subfolders, so Take1.MOV serves take1.mov.
    // The hidden folder is not searched and take3.mov has no file at all, which gives one relinked
    // and two still missing.
    ProjectHarness::writeFile(h.path(QStringLiteral("Moved/sub/Take1.MOV")), "movie");
    ProjectHarness::writeFile(h.path(QStringLiteral("Moved/.hidden/take2.mov")), "movie");
    const auto result = relinkedFrom(*h.manager, h.url(QStringLiteral("Moved")));
    EXPECT_EQ(result.relinked, 1);
    EXPECT_EQ(result.stillMissing, 2);
    EXPECT_TRUE(h.manager->isDirty());
    // The stored relative path stays as it was, though it still leads to no file. The next check
    // shows that the take is found in its new place all the same.
    EXPECT_EQ(h.manager->recordings()[0].relativePath, QStringLiteral("Recordings/take1.mov"));
    EXPECT_EQ(resolvedOf(*h.manager).value(one.id), h.url(QStringLiteral("Moved/sub/Take1.MOV")));
}

TEST(ProjectManagerLibrary, NeighbourAndLatestFiles)
{
    ProjectHarness h;
    hamletWithTwoTakes(h);
    const QUrl newest = h.url(QStringLiteral("Shows/Hamlet_Tech_02A.mov"));
    const QUrl older = h.url(QStringLiteral("Shows/Hamlet_Tech_01A.mov"));
    EXPECT_EQ(orderOf(*h.manager), (QList<QUrl>{newest, older}));
    // older is already among the project's takes and must count once. If it were kept twice, the
    // step after older would lead to itself and not to Other.mov.
    h.manager->setLibraryOtherURLs({older, h.url(QStringLiteral("Other.mov"))});
    EXPECT_EQ(neighbourOf(*h.manager, 1, newest), older);
    EXPECT_EQ(neighbourOf(*h.manager, 1, older), h.url(QStringLiteral("Other.mov")));
    // Steps do not wrap around: going back from the first file or on from the last gives no file.
    EXPECT_EQ(neighbourOf(*h.manager, -1, newest), std::nullopt);
    EXPECT_EQ(neighbourOf(*h.manager, 1, h.url(QStringLiteral("Other.mov"))), std::nullopt);
    // A current file outside the order, or none at all, leads to the first file. Here that holds
    // for a step back from an unknown file and for a step on from none.
    EXPECT_EQ(neighbourOf(*h.manager, -1, h.url(QStringLiteral("Unknown.mov"))), newest);
    EXPECT_EQ(neighbourOf(*h.manager, 1, std::nullopt), newest);

    // An extra library file modified at the same moment loses to the project's take.
    const QString extra = h.path(QStringLiteral("Extra/Clip.mov"));
    ProjectHarness::writeFile(extra, "c");
    QFile file(extra);
    // ReadWrite keeps the contents, where WriteOnly alone would empty the file. The file must be
    // open for setFileTime to work.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(at(20), QFileDevice::FileModificationTime));
    file.close();
    h.defaults.set(QStringLiteral("library.extraFilePaths"), QStringList{extra});
    EXPECT_EQ(latestOf(*h.manager), newest);
    QFile touch(extra);
    ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
    // One minute decides it: the file's 20:01 is later than the take's 20:00, so the latest file
    // is now the extra one.
    ASSERT_TRUE(touch.setFileTime(at(20, 1), QFileDevice::FileModificationTime));
    touch.close();
    EXPECT_EQ(latestOf(*h.manager), QUrl::fromLocalFile(extra));
    // Although it is the newest, the extra file stays behind the project's takes in the order. The
    // latest file goes by time, while stepping goes by this order.
    EXPECT_EQ(orderOf(*h.manager).last(), QUrl::fromLocalFile(extra));
    // Stepping past the project's takes reaches the listed folder's files.
    EXPECT_EQ(neighbourOf(*h.manager, 1, older), QUrl::fromLocalFile(extra));
}

TEST(ProjectManagerLibrary, ANewerQuestionSupersedesOneStillListingAndEachKindAnswersItsOwn)
{
    ProjectHarness h;
    hamletWithTwoTakes(h);
    const QUrl newest = h.url(QStringLiteral("Shows/Hamlet_Tech_02A.mov"));
    const QUrl older = h.url(QStringLiteral("Shows/Hamlet_Tech_01A.mov"));

    // Shared with the callbacks by value, so the list stays valid for as long as one of them may
    // still run.
    auto answers = std::make_shared<QStringList>();
    {
        // Both steps wait in the pool's queue: the second one asked is the
        // only step answered; the latest file, asked between them, is
        // answered too.
        HeldThreadPool held;
        h.manager->neighbourLibraryURL(1, older, [answers](const std::optional<QUrl>& url) {
            answers->append(QStringLiteral("step from older: ") + (url ? url->fileName() : QStringLiteral("none")));
        });
        // Asked between the two steps. A newer question may replace only one of its own kind, so
        // this one keeps its answer.
        h.manager->latestLibraryURL([answers](const std::optional<QUrl>& url) {
            answers->append(QStringLiteral("latest: ") + (url ? url->fileName() : QStringLiteral("none")));
        });
        h.manager->neighbourLibraryURL(1, newest, [answers](const std::optional<QUrl>& url) {
            answers->append(QStringLiteral("step from newest: ") + (url ? url->fileName() : QStringLiteral("none")));
        });
        held.release();
    }
    ASSERT_TRUE(waitUntil([&] { return answers->size() >= 2; }));
    // Two answers end the wait above, but a third could still be on its way. All work is run to
    // its end first, so an answer to the first step would show up in the comparison.
    ASSERT_TRUE(test::waitForBackgroundWork());
    processEvents();
    answers->sort();  // the two kinds list on threads of their own
    EXPECT_EQ(*answers, (QStringList{QStringLiteral("latest: Hamlet_Tech_02A.mov"),
                                     QStringLiteral("step from newest: Hamlet_Tech_01A.mov")}));
}

TEST(ProjectManagerLibrary, AListingThatOutlivesTheListAndItsSettingsAnswersNobody)
{
    const QString folder = makeTempDir(QStringLiteral("listlate"));
    ProjectHarness::writeFile(folder + QStringLiteral("/one.mov"), "x");
    // Held by pointer, so the harness can be destroyed in the middle of the test.
    auto h = std::make_unique<ProjectHarness>();
    h->defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});
    // Shows that listing this folder does give an answer. Without that, counting no answers later
    // on would prove nothing.
    EXPECT_EQ(latestOf(*h->manager), QUrl::fromLocalFile(folder + QStringLiteral("/one.mov")));

    auto answered = std::make_shared<int>(0);
    {
        // The listings wait in the listed folder's queue (the project's in
        // the pool's) while the project manager, its library list and the
        // settings go; they run after all three.
        HeldThreadPool held;
        test::HeldFolderQueues heldFolder({folder});
        h->manager->latestLibraryURL([answered](const std::optional<QUrl>&) { ++*answered; });
        h->manager->neighbourLibraryURL(1, std::nullopt, [answered](const std::optional<QUrl>&) { ++*answered; });
        h->manager->orderedLibraryURLs([answered](const QList<QUrl>&) { ++*answered; });
        // Destroys the manager and the settings while three questions are pending. A destructor
        // that waited for them would hang here, because the queues are released only afterwards.
        h.reset();
        held.release();
        heldFolder.release();
        // The held work must really have run before the count means anything, so the pool is
        // finished first and then the folder's own queue.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
        FolderQueues::drain(folder);
    }
    // Answers posted to this thread would be delivered here, so a count of 0 before this call
    // would not be enough.
    processEvents();
    EXPECT_EQ(*answered, 0);

    // A library list made afterwards answers as before.
    ProjectHarness again;
    again.defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});
    EXPECT_EQ(orderOf(*again.manager), QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/one.mov"))});
}

TEST(ProjectManagerLibrary, ObserversOfTheListFindTheNewListsFiles)
{
    ProjectHarness h;
    const auto [one, two] = showWithTwoTakeFiles(h);
    h.manager->setRecordings({one});
    ASSERT_EQ(resolvedOf(*h.manager).size(), 1);
    ASSERT_TRUE(h.manager->resolvedRecordingURLs().has_value());  // remembered

    QList<QHash<QUuid, QUrl>> seen;
    QObject::connect(h.manager.get(), &ProjectManager::recordingsChanged, h.manager.get(), [&] {
        // The observer asks from inside the signal. The manager must have forgotten the old map
        // before it emits, or this request would be answered at once with one entry instead of
        // two.
        h.manager->resolveRecordingURLs([&](const QHash<QUuid, QUrl>& map) { seen.append(map); });
    });
    h.manager->setRecordings({two, one});
    EXPECT_FALSE(h.manager->resolvedRecordingURLs().has_value());
    // The last map stays readable until the new one lands.
    EXPECT_EQ(h.manager->lastResolvedRecordingURLMap().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    // One change of the list must lead to one signal and one answer.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].value(two.id), h.url(QStringLiteral("Shows/take2.mov")));
    EXPECT_EQ(seen[0].size(), 2);
    // Once the answer has been given, the last map is the same one that the observer received.
    EXPECT_EQ(h.manager->lastResolvedRecordingURLMap(), seen[0]);
}

TEST(ProjectManagerLibrary, RemovingAFileNamesTheFileToShowNext)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    QList<ProjectRecording> list;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("Hamlet_Tech_0%1.mov").arg(i);
        ProjectHarness::writeFile(h.path(QStringLiteral("Shows/") + name), "m");
        ProjectRecording r = recordingFor(h, name);
        // 19:00, 20:00 and 21:00 for takes 1, 2 and 3, so the list is built in the reverse of its
        // newest-first order.
        r.recordingDate = at(18 + i);
        list.append(r);
    }
    h.manager->setRecordings(list);
    // Newest first: 03, 02, 01.
    const auto url = [&](int i) { return h.url(QStringLiteral("Shows/Hamlet_Tech_0%1.mov").arg(i)); };

    // With take 2 gone from 03, 02, 01, the file after it is shown next, which is take 1.
    EXPECT_EQ(removalNext(*h.manager, url(2)), url(1));
    EXPECT_EQ(removalNext(*h.manager, url(1)), url(3));  // the last one: the one before it
    // A file that is not in the list is answered with false and removes nothing. The two removals
    // above have left only take 3.
    EXPECT_FALSE(answerOf<bool>([&](auto done) {
        h.manager->removeRecordingAtURL(h.url(QStringLiteral("Shows/Unknown.mov")), {}, {}, std::move(done));
    }));
    EXPECT_EQ(h.manager->recordings().size(), 1);
}

TEST(ProjectManagerLibrary, TheTakesAreFoundOffTheMainThreadAndANewerListWins)
{
    ProjectHarness h;
    const auto [one, two] = showWithTwoTakeFiles(h);
    const ProjectRecording gone = recordingFor(h, QStringLiteral("gone.mov"));
    // Counts how often a new map is put in place, which tells a dropped look-up from one that
    // landed.
    QSignalSpy landings(h.manager.get(), &ProjectManager::resolvedRecordingURLsChanged);

    struct Answer {
        QString who;
        QHash<QUuid, QUrl> map;
        bool onMainThread = false;
    };
    auto answers = std::make_shared<QList<Answer>>();
    const auto ask = [&](const QString& who) {
        h.manager->resolveRecordingURLs([answers, who](const QHash<QUuid, QUrl>& map) {
            // The thread is recorded when the callback runs, so the check below is about where the
            // answer was delivered, not where it was asked for.
            answers->append({who, map, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
    };
    {
        // The first look-up waits in the show folder's queue while the list
        // changes: it is superseded, and both requests hear the newer list's
        // files, in the order they asked.
        test::HeldFolderQueues held({h.path(QStringLiteral("Shows"))});
        h.manager->setRecordings({one, gone});
        ask(QStringLiteral("first"));
        EXPECT_FALSE(h.manager->resolvedRecordingURLs().has_value());
        EXPECT_TRUE(h.manager->missingRecordings().isEmpty());  // nothing checked yet
        // Replaces the list while the first look-up is still held. The request called first is not
        // lost: it waits for the look-up of this list.
        h.manager->setRecordings({two, one, gone});
        ask(QStringLiteral("second"));
        held.release();
        ASSERT_TRUE(waitUntil([&] { return answers->size() == 2; }));
    }
    EXPECT_EQ((*answers)[0].who, QStringLiteral("first"));
    EXPECT_EQ((*answers)[1].who, QStringLiteral("second"));
    // gone.mov has no entry here, since a take without a file is left out of the map.
    const QHash<QUuid, QUrl> expected{{two.id, h.url(QStringLiteral("Shows/take2.mov"))},
                                      {one.id, h.url(QStringLiteral("Shows/take1.mov"))}};
    for (const Answer& answer : std::as_const(*answers)) {
        EXPECT_EQ(answer.map, expected) << answer.who.toStdString();
        EXPECT_TRUE(answer.onMainThread) << answer.who.toStdString();
    }
    ASSERT_TRUE(test::waitForBackgroundWork());
    EXPECT_EQ(landings.count(), 1);  // the superseded look-up never landed
    // Filled only now. Before a look-up has landed the list is empty, which means not checked and
    // not that nothing is missing.
    ASSERT_EQ(h.manager->missingRecordings().size(), 1);
    EXPECT_EQ(h.manager->missingRecordings()[0].id, gone.id);

    // A look-up done on the pool whose answer has not landed when the list
    // changes again is dropped too: the request hears the newer list's files.
    h.manager->setRecordings({one});
    ask(QStringLiteral("third"));
    // Run to its end on the show folder's queue, its answer not yet landed.
    FolderQueues::drain(h.path(QStringLiteral("Shows")));
    // Called before the event loop runs again, so the finished look-up for the shorter list finds
    // that its list has been replaced.
    h.manager->setRecordings({two, one, gone});
    ASSERT_TRUE(waitUntil([&] { return answers->size() == 3; }));
    EXPECT_EQ((*answers)[2].map, expected);
    ASSERT_TRUE(test::waitForBackgroundWork());
    // Two look-ups have run since the last count but only one landed. The one for the shorter list
    // was dropped.
    EXPECT_EQ(landings.count(), 2);

    // Once in, the files answer within the call, with no new look-up.
    bool within = false;
    // The flag is read right after the call with no wait, so it can be true only if the callback
    // ran inside the call.
    h.manager->resolveRecordingURLs([&](const QHash<QUuid, QUrl>& map) { within = map == expected; });
    EXPECT_TRUE(within);

    // The project moving forgets them: the next request waits for a look-up.
    h.manager->setProjectURL(std::nullopt);
    EXPECT_FALSE(h.manager->resolvedRecordingURLs().has_value());
    EXPECT_TRUE(resolvedOf(*h.manager).isEmpty());
    // With no project open all three takes count as missing, even though two of their files are
    // still on disk.
    EXPECT_EQ(h.manager->missingRecordings().size(), 3);
}

// A show is closed and a copy of it (the same takes, the same ids) opened
// while the show folder's look-ups for the first do not answer. Nothing
// asked for the first lands on the second: the question of its files is
// answered with none found, its removal of a take removes nothing, and the
// second keeps its takes, unchanged.
TEST(ProjectManagerLibrary, AnAnswerForAShowClosedMeanwhileNeverReachesTheShowOpenedAfterIt)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/take1.mov")), "movie");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/take2.mov")), "movie");
    PlimProject doc;
    doc.recordings = {recordingFor(h, QStringLiteral("take1.mov")), recordingFor(h, QStringLiteral("take2.mov"))};
    const QByteArray encoded = PlimProjectCodec::encode(doc).valueOr(QByteArray());
    ASSERT_FALSE(encoded.isEmpty());
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), encoded);
    // Both files hold the same bytes and so the same take ids. Ids alone cannot tell whether an
    // answer belongs to the show that is open now.
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet copy.qvshow")), encoded);
    h.manager->openProject(h.url(QStringLiteral("Shows/Hamlet.qvshow")), *h.appState, true);
    ASSERT_EQ(resolvedOf(*h.manager).size(), 2);
    ASSERT_TRUE(test::waitForBackgroundWork());

    std::optional<QHash<QUuid, QUrl>> asked;
    std::optional<bool> removed;
    {
        test::HeldFolderQueues held({h.path(QStringLiteral("Shows"))});
        // Setting an equal list drops the remembered map. Otherwise the question below would be
        // answered within the call and nothing would wait in the held queue.
        h.manager->setRecordings(QList<ProjectRecording>(h.manager->recordings()));
        h.manager->resolveRecordingURLs([&](const QHash<QUuid, QUrl>& map) { asked = map; });
        h.manager->removeRecordingAtURL(h.url(QStringLiteral("Shows/take1.mov")), {}, {},
                                        [&](bool done) { removed = done; });
        // The show changes while both requests are stuck. They were asked for Hamlet.qvshow and
        // come back when its copy is open.
        h.manager->openProject(h.url(QStringLiteral("Shows/Hamlet copy.qvshow")), *h.appState, true);
        held.release();
        // Both callbacks must still run, though their show is closed. A caller left without an
        // answer could not finish what it began.
        ASSERT_TRUE(waitUntil([&] { return asked && removed; }));
    }
    ASSERT_TRUE(test::waitForBackgroundWork());
    processEvents();
    EXPECT_TRUE(asked->isEmpty()) << asked->size();
    EXPECT_FALSE(*removed);
    // A removal that reached the copy would leave one take here and mark the project as changed.
    ASSERT_EQ(h.manager->recordings().size(), 2);
    EXPECT_EQ(h.manager->recordings()[0].id, doc.recordings[0].id);
    EXPECT_EQ(h.manager->recordings()[1].id, doc.recordings[1].id);
    EXPECT_FALSE(h.manager->isDirty());
    // The copy's own look-up finds its files.
    EXPECT_EQ(resolvedOf(*h.manager).size(), 2);
}

// A missing take is pointed at its file by hand while a relink walks a
// folder that does not answer: the relink, once the folder answers, leaves
// the entry as the person set it and counts it not relinked.
TEST(ProjectManagerLibrary, ARelinkLeavesAnEntryChangedWhileItLookedAsItWasChanged)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    // The file does not exist, so the entry has neither a working path nor a bookmark and is a
    // candidate for the relink.
    const ProjectRecording missing = recordingFor(h, QStringLiteral("Recordings/take1.mov"));
    h.manager->setRecordings({missing});
    ASSERT_TRUE(resolvedOf(*h.manager).isEmpty());
    ASSERT_EQ(h.manager->missingRecordings().size(), 1);
    const QString moved = h.path(QStringLiteral("Moved"));
    ProjectHarness::writeFile(moved + QStringLiteral("/take1.mov"), "the walked folder's");
    const QString chosen = h.path(QStringLiteral("Chosen/take1.mov"));
    ProjectHarness::writeFile(chosen, "the one the person chose");
    const QByteArray byHand = Bookmark::create(chosen).value_or(QByteArray());
    ASSERT_FALSE(byHand.isEmpty());

    std::optional<ProjectManager::RelinkResult> result;
    {
        // Only the walked folder is held, so the look-up in Shows can end and the relink gets as
        // far as the walk.
        test::HeldFolderQueues held({moved});
        h.manager->relinkMissingRecordings(QUrl::fromLocalFile(moved),
                                           [&](ProjectManager::RelinkResult answer) { result = answer; });
        // The relink has asked for the files and waits on the folder.
        processEvents();
        // Keeps the id and changes only the bookmark. A relink that checked just that the id is
        // still listed would overwrite the person's choice.
        ProjectRecording pointed = missing;
        pointed.bookmarkData = byHand;
        h.manager->setRecordings({pointed});
        held.release();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    }
    // A file of the right name was found, but the entry changed in the meantime, so it must not be
    // counted.
    EXPECT_EQ(result->relinked, 0);
    ASSERT_EQ(h.manager->recordings().size(), 1);
    EXPECT_EQ(h.manager->recordings()[0].bookmarkData, byHand);
}

TEST(ProjectManagerLibrary, ALookUpThatOutlivesTheProjectManagerAnswersNobody)
{
    // A folder of its own outside the harness, so its files are there for the pending work after
    // the harness is gone.
    const QString moved = makeTempDir(QStringLiteral("relinklate"));
    ProjectHarness::writeFile(moved + QStringLiteral("/take1.mov"), "movie");
    auto h = std::make_unique<ProjectHarness>();
    ProjectHarness::writeFile(h->path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h->manager->setProjectURL(h->url(QStringLiteral("Shows/Hamlet.qvshow")));
    h->manager->setRecordings({recordingFor(*h, QStringLiteral("take1.mov"))});

    auto answered = std::make_shared<int>(0);
    {
        HeldThreadPool held;
        test::HeldFolderQueues heldFolders({h->path(QStringLiteral("Shows")), moved});
        h->manager->resolveRecordingURLs([answered](const QHash<QUuid, QUrl>&) { ++*answered; });
        // Here the path for the name is handed over ready, while the call below has to look
        // through the folder. Both must stay silent once the manager is gone.
        h->manager->relinkMissingRecordings(QHash<QString, QString>{{QStringLiteral("take1.mov"), moved + QStringLiteral("/take1.mov")}},
                                            [answered](ProjectManager::RelinkResult) { ++*answered; });
        h->manager->relinkMissingRecordings(QUrl::fromLocalFile(moved), [answered](ProjectManager::RelinkResult) { ++*answered; });
        // Hands over two callbacks, which makes five pending in all. A single one that still runs
        // raises the count and fails the test.
        h->manager->removeRecordingAtURL(QUrl::fromLocalFile(moved + QStringLiteral("/take1.mov")),
                                         [answered](const std::optional<QUrl>&) { ++*answered; }, {},
                                         [answered](bool) { ++*answered; });
        // Worked out before the reset, since the harness is needed to build the path that is
        // drained afterwards.
        const QString shows = h->path(QStringLiteral("Shows"));
        // The queues are still held, so the manager goes before the waiting look-ups can run. They
        // must not rely on it when they do.
        h.reset();
        held.release();
        heldFolders.release();
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
        FolderQueues::drain(shows);
        FolderQueues::drain(moved);
    }
    processEvents();
    EXPECT_EQ(*answered, 0);

    // A look-up done on the pool whose answer is still on its way to the main
    // thread when the project manager goes answers nobody either.
    auto later = std::make_unique<ProjectHarness>();
    later->manager->resolveRecordingURLs([answered](const QHash<QUuid, QUrl>&) { ++*answered; });
    // Waits for the pool without running this thread's event loop, so an answer sent to the main
    // thread is not delivered before the manager is destroyed.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    later.reset();
    // An answer still queued would be delivered now. It must be dropped, since its manager no
    // longer exists.
    processEvents();
    EXPECT_EQ(*answered, 0);
}

}  // namespace ProjectManagerLibraryTest_cpp
