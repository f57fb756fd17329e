#include "ProjectManagerTestHarness.h"

#include "foundation/Bookmark.h"
#include "library/FileModificationDate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace ProjectManagerLibraryTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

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

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), QTimeZone::utc());
}

}  // namespace

TEST(ProjectManagerLibrary, InitialSortReadsTheMachineSetting)
{
    ProjectHarness h;
    EXPECT_EQ(h.manager->initialLibrarySort(), LibrarySort::newestFirst);
    h.defaults.set(QStringLiteral("corvallet.library.sort"), QStringLiteral("sideways"));
    EXPECT_EQ(h.manager->initialLibrarySort(), LibrarySort::newestFirst);
    h.defaults.set(QStringLiteral("corvallet.library.sort"), QStringLiteral("custom"));
    EXPECT_EQ(h.manager->initialLibrarySort(), LibrarySort::custom);
    EXPECT_EQ(ProjectManager::projectDocumentTypes(), (QStringList{QStringLiteral("qvshow"), QStringLiteral("plshow")}));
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
    c.date = at(21);
    ProjectRecording twin = c;  // same id, later in the list
    twin.filename = QStringLiteral("Twin.mov");
    ProjectRecording undated;
    undated.filename = QStringLiteral("Old.mov");
    ASSERT_EQ(undated.date, distantPast());

    const auto sections = ProjectManager::librarySections({a, b, c, twin, undated}, LibrarySort::newestFirst,
                                                          std::nullopt);
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].key, QStringLiteral("Hamlet_Dress_02"));
    EXPECT_EQ(sections[0].recordings.value(0).filename, QStringLiteral("Hamlet_Dress_02A.mov"));
    EXPECT_EQ(sections[1].key, QStringLiteral("Twin"));
    EXPECT_EQ(sections[1].recordings.value(0).filename, QStringLiteral("Hamlet_Dress_02A.mov"));
    EXPECT_EQ(sections[2].key, QStringLiteral("Hamlet_Tech_01"));
    ASSERT_EQ(sections[2].recordings.size(), 2);
    EXPECT_EQ(sections[2].recordings[0].filename, QStringLiteral("Hamlet_Tech_01B.mov"));
    EXPECT_EQ(sections[3].key, QStringLiteral("Old"));  // no date: last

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
    byBookmark.relativePath = QStringLiteral("take2.mov");
    byBookmark.filename = QStringLiteral("take2.mov");
    byBookmark.bookmarkData = Bookmark::create(h.path(QStringLiteral("Elsewhere/take2.mov"))).value_or(QByteArray());
    ProjectRecording duplicate = recordingFor(h, QStringLiteral("Recordings/missing.mov"), shared);
    ProjectRecording missing = recordingFor(h, QStringLiteral("Recordings/gone.mov"));
    h.manager->setRecordings({byPath, byBookmark, duplicate, missing});

    const auto map = h.manager->resolvedRecordingURLMap();
    EXPECT_EQ(map.value(byBookmark.id), h.url(QStringLiteral("Elsewhere/take2.mov")));
    EXPECT_EQ(map.value(shared), h.url(QStringLiteral("Shows/Recordings/take1.mov")));  // the later entry missed
    const auto missingList = h.manager->missingRecordings();
    ASSERT_EQ(missingList.size(), 1);
    EXPECT_EQ(missingList[0].id, missing.id);
}

TEST(ProjectManagerLibrary, RelinksMissingFilesByNameFromAFolder)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    const ProjectRecording one = recordingFor(h, QStringLiteral("Recordings/take1.mov"));
    const ProjectRecording two = recordingFor(h, QStringLiteral("Recordings/take2.mov"));
    const ProjectRecording three = recordingFor(h, QStringLiteral("Recordings/take3.mov"));
    h.manager->setRecordings({one, two, three});

    EXPECT_EQ(h.manager->relinkMissingRecordings(h.url(QStringLiteral("Empty"))).stillMissing, 3);
    EXPECT_FALSE(h.manager->isDirty());

    ProjectHarness::writeFile(h.path(QStringLiteral("Moved/sub/Take1.MOV")), "movie");
    ProjectHarness::writeFile(h.path(QStringLiteral("Moved/.hidden/take2.mov")), "movie");
    const auto result = h.manager->relinkMissingRecordings(h.url(QStringLiteral("Moved")));
    EXPECT_EQ(result.relinked, 1);
    EXPECT_EQ(result.stillMissing, 2);
    EXPECT_TRUE(h.manager->isDirty());
    EXPECT_EQ(h.manager->recordings()[0].relativePath, QStringLiteral("Recordings/take1.mov"));
    EXPECT_EQ(h.manager->resolvedRecordingURLMap().value(one.id), h.url(QStringLiteral("Moved/sub/Take1.MOV")));
}

TEST(ProjectManagerLibrary, NeighbourAndLatestFiles)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet_Tech_01A.mov")), "a");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet_Tech_02A.mov")), "b");
    ProjectRecording first = recordingFor(h, QStringLiteral("Hamlet_Tech_01A.mov"));
    first.recordingDate = at(19);
    ProjectRecording second = recordingFor(h, QStringLiteral("Hamlet_Tech_02A.mov"));
    second.recordingDate = at(20);
    h.manager->setRecordings({first, second});

    const QUrl newest = h.url(QStringLiteral("Shows/Hamlet_Tech_02A.mov"));
    const QUrl older = h.url(QStringLiteral("Shows/Hamlet_Tech_01A.mov"));
    EXPECT_EQ(h.manager->orderedLibraryURLs(), (QList<QUrl>{newest, older}));
    h.manager->setLibraryOtherURLs({older, h.url(QStringLiteral("Other.mov"))});
    EXPECT_EQ(h.manager->neighbourLibraryURL(1, newest), older);
    EXPECT_EQ(h.manager->neighbourLibraryURL(1, older), h.url(QStringLiteral("Other.mov")));
    EXPECT_EQ(h.manager->neighbourLibraryURL(-1, newest), std::nullopt);
    EXPECT_EQ(h.manager->neighbourLibraryURL(1, h.url(QStringLiteral("Other.mov"))), std::nullopt);
    EXPECT_EQ(h.manager->neighbourLibraryURL(-1, h.url(QStringLiteral("Unknown.mov"))), newest);
    EXPECT_EQ(h.manager->neighbourLibraryURL(1, std::nullopt), newest);

    // An extra library file modified at the same moment loses to the project's take.
    const QString extra = h.path(QStringLiteral("Extra/Clip.mov"));
    ProjectHarness::writeFile(extra, "c");
    QFile file(extra);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(at(20), QFileDevice::FileModificationTime));
    file.close();
    h.defaults.set(QStringLiteral("library.extraFilePaths"), QStringList{extra});
    EXPECT_EQ(h.manager->latestLibraryURL(), newest);
    QFile touch(extra);
    ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touch.setFileTime(at(20, 1), QFileDevice::FileModificationTime));
    touch.close();
    EXPECT_EQ(h.manager->latestLibraryURL(), QUrl::fromLocalFile(extra));
    EXPECT_EQ(h.manager->orderedLibraryURLs().last(), QUrl::fromLocalFile(extra));
}

TEST(ProjectManagerLibrary, ObserversOfTheListFindTheNewListsFiles)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/take1.mov")), "movie");
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/take2.mov")), "movie");
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    const ProjectRecording one = recordingFor(h, QStringLiteral("take1.mov"));
    const ProjectRecording two = recordingFor(h, QStringLiteral("take2.mov"));
    h.manager->setRecordings({one});
    ASSERT_EQ(h.manager->resolvedRecordingURLMap().size(), 1);  // remembered

    QList<QHash<QUuid, QUrl>> seen;
    QObject::connect(h.manager.get(), &ProjectManager::recordingsChanged, h.manager.get(),
                     [&] { seen.append(h.manager->resolvedRecordingURLMap()); });
    h.manager->setRecordings({two, one});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].value(two.id), h.url(QStringLiteral("Shows/take2.mov")));
    EXPECT_EQ(seen[0].size(), 2);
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
        r.recordingDate = at(18 + i);
        list.append(r);
    }
    h.manager->setRecordings(list);
    // Newest first: 03, 02, 01.
    const auto url = [&](int i) { return h.url(QStringLiteral("Shows/Hamlet_Tech_0%1.mov").arg(i)); };

    auto result = h.manager->removeRecordingAtURL(url(2));
    EXPECT_TRUE(result.removed);
    EXPECT_EQ(result.next, url(1));
    result = h.manager->removeRecordingAtURL(url(1));  // the last one: the one before it
    EXPECT_EQ(result.next, url(3));
    result = h.manager->removeRecordingAtURL(h.url(QStringLiteral("Shows/Unknown.mov")));
    EXPECT_FALSE(result.removed);
    EXPECT_EQ(h.manager->recordings().size(), 1);
}

}  // namespace ProjectManagerLibraryTest_cpp
