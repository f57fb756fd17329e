// The show's scene read off the main thread: bytes, a bookmarked file, a
// failure that keeps what was shown, and the newest request winning.
#include "stage/MVRSceneSource.h"

#include "foundation/Bookmark.h"
#include "stage/GDTFDescription.h"
#include "support/BackgroundWork.h"
#include "support/TestSupport.h"

#include "stage/StageMVRFixture.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace MVRSceneSourceTest_cpp {

using namespace corvallet;

namespace {

QStringList namesOf(const MVRSceneSource& source)
{
    QStringList names;
    if (source.scene()) {
        for (const MVRSceneObject& object : source.scene()->objects)
            names << object.name;
    }
    return names;
}

}  // namespace

TEST(MVRSceneSource, ParsesOnAWorkerAndServesTheArchivesFiles)
{
    MVRSceneSource source;
    QSignalSpy changed(&source, &MVRSceneSource::sceneChanged);
    source.loadBytes(test::rigMVR());
    EXPECT_TRUE(source.isLoading());
    EXPECT_FALSE(source.scene());  // nothing parsed on the caller's thread
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }));
    EXPECT_FALSE(source.isLoading());
    EXPECT_EQ(namesOf(source), (QStringList{"Riser", "Upstage truss", "Spot 1"}));
    EXPECT_EQ(source.archiveKey().size(), 40);
    EXPECT_TRUE(source.holds(source.archive()->data()));
    EXPECT_FALSE(source.holds(QByteArray(test::rigMVR())));  // equal bytes, another buffer

    const MVRSceneSource::Provider provider = source.provider();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider(QStringLiteral("riser.glb")), QByteArray("glTF riser bytes"));
    EXPECT_EQ(provider(QStringLiteral("truss.glb")), std::nullopt);  // named by the scene, not stored
    // The spot's fixture type, as the body builder opens it.
    const std::optional<QByteArray> gdtf = provider(QStringLiteral("Spot.gdtf"));
    ASSERT_TRUE(gdtf);
    Expected<MVRArchive> spot = MVRArchive::open(*gdtf);
    ASSERT_TRUE(spot.hasValue());
    const auto description = GDTFDescription::parse(*spot->extract(*spot->entryNamed(QStringLiteral("description.xml"))));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->geometries.size(), 4u);
    EXPECT_FLOAT_EQ(description->modelSize.value(QStringLiteral("Yoke")), 0.3f);
    // The provider holds its archive: it still serves after the scene goes.
    source.clear();
    EXPECT_FALSE(source.scene());
    EXPECT_EQ(provider(QStringLiteral("RISER.GLB")), QByteArray("glTF riser bytes"));
    // Read from another thread, as the loaders do.
    std::optional<QByteArray> fromWorker;
    QThread* worker = QThread::create([&] { fromWorker = provider(QStringLiteral("riser.glb")); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(fromWorker, QByteArray("glTF riser bytes"));
}

TEST(MVRSceneSource, AFailureKeepsTheSceneAndOnlyTheNewestRequestLands)
{
    MVRSceneSource source;
    QSignalSpy finished(&source, &MVRSceneSource::loadFinished);
    source.loadBytes(test::rigMVR());
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    ASSERT_TRUE(source.scene());

    // Not an archive, then an archive without a description: the rig stays.
    struct Row {
        QByteArray bytes;
        QString error;
    };
    const QList<Row> rows{
        {"plain text", QStringLiteral("Can't open MVR: ")},
        {test::storedZip({{"other.xml", "<a/>"}}), QStringLiteral("MVR has no GeneralSceneDescription.xml")},
    };
    for (const Row& row : rows) {
        const int before = finished.count();
        source.loadBytes(row.bytes);
        ASSERT_TRUE(test::waitUntil([&] { return finished.count() == before + 1; }));
        EXPECT_TRUE(source.lastError().startsWith(row.error)) << source.lastError().toStdString();
        EXPECT_EQ(namesOf(source).size(), 3);
    }

    // A bad request followed at once by a good one: only the good one lands,
    // and the error of the dropped one is never reported.
    const QByteArray single = test::storedZip(
        {{"GeneralSceneDescription.xml", "<GeneralSceneDescription><Scene><Layers><Layer name=\"A\"><ChildList>"
                                         "<SceneObject name=\"Only\" uuid=\"X\"/></ChildList></Layer></Layers>"
                                         "</Scene></GeneralSceneDescription>"}});
    const int before = finished.count();
    source.loadBytes("not a zip");
    source.loadBytes(single);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == before + 1; }));
    test::processEvents(10);
    EXPECT_EQ(finished.count(), before + 1);
    EXPECT_EQ(namesOf(source), QStringList{"Only"});
    EXPECT_TRUE(source.lastError().isEmpty());
}

TEST(MVRSceneSource, ReadsTheFileABookmarkNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Venue.mvr"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::rigMVR());
    file.close();
    const std::optional<QByteArray> bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);

    MVRSceneSource source;
    QSignalSpy finished(&source, &MVRSceneSource::loadFinished);
    source.loadBookmark(*bookmark);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(namesOf(source).size(), 3);
    EXPECT_EQ(source.bookmarkBytes(), test::rigMVR());

    // A bookmark whose file is gone changes nothing.
    QFile::remove(path);
    source.loadBookmark(*bookmark);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_EQ(namesOf(source).size(), 3);
    EXPECT_FALSE(source.lastError().isEmpty());
}

TEST(MVRSceneSource, TheFixturesDescriptionsAreWellFormed)
{
    // The MVR and GDTF descriptions the stage tests import, checked by
    // libxml2's own tool.
    QTemporaryDir dir;
    const std::pair<const char*, QByteArray> files[] = {{"GeneralSceneDescription.xml", test::rigSceneDescription()},
                                                         {"description.xml", test::spotDescription()}};
    for (const auto& [name, xml] : files) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        file.close();
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        if (!lint.waitForStarted(20000))
            CORVALLET_MISSING() << "xmllint is not installed";
        ASSERT_TRUE(lint.waitForFinished(60000));
        EXPECT_EQ(lint.exitCode(), 0) << name << ": " << lint.readAllStandardError().toStdString();
    }
}

TEST(MVRSceneSource, AFileIsReadAndParsedOnAWorkerForTheImport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Venue.mvr"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::rigMVR());
    file.close();

    // One table: a readable rig, a missing file, a file that is no archive.
    const QString garbage = dir.filePath(QStringLiteral("notes.mvr"));
    QFile other(garbage);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a zip at all");
    other.close();
    const struct {
        QString path;
        int objects;  // -1: a failure
        QString error;
    } cases[] = {{path, 3, {}},
                 {dir.filePath(QStringLiteral("gone.mvr")), -1, QStringLiteral("unreadable")},
                 {garbage, -1, QString()}};
    for (const auto& c : cases) {
        std::optional<MVRSceneSource::Parsed> got;
        QObject context;
        MVRSceneSource::parseFileInBackground(c.path, QStringLiteral("unreadable"), &context,
                                              [&got](MVRSceneSource::Parsed parsed) { got = std::move(parsed); });
        ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); })) << c.path.toStdString();
        if (c.objects < 0) {
            EXPECT_FALSE(got->scene.has_value());
            EXPECT_FALSE(got->error.isEmpty());
            if (!c.error.isEmpty()) {
                EXPECT_EQ(got->error, c.error);
            }
            continue;
        }
        ASSERT_TRUE(got->scene.has_value());
        EXPECT_EQ(int(got->scene->objects.size()), c.objects);
        EXPECT_EQ(got->bytes, test::rigMVR());
        // The same reading as a bookmark's: adopting it shows the scene.
        MVRSceneSource source;
        QSignalSpy changed(&source, &MVRSceneSource::sceneChanged);
        source.adopt(std::move(*got));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(namesOf(source).size(), 3);
        EXPECT_FALSE(source.archiveKey().isEmpty());
        EXPECT_TRUE(source.bookmarkBytes().isEmpty());
    }

    // A context gone before the read ends hears nothing.
    bool called = false;
    {
        QObject context;
        MVRSceneSource::parseFileInBackground(path, QStringLiteral("unreadable"), &context,
                                              [&called](MVRSceneSource::Parsed) { called = true; });
    }
    ASSERT_TRUE(test::waitForBackgroundWork());
    test::processEvents(20);
    EXPECT_FALSE(called);
}

[[noreturn]] void mvrSourceBoundedChild(const std::function<bool()>& refused)
{
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(120);
    ::_exit(refused() ? 0 : 1);
}

// The scene file named by a bookmark is read only when it is a regular
// file: a link to an endless device or a pipe is refused at once. Run in a
// child process with bounded memory and a generous alarm, so a reader that
// took either whole ends the child, not the machine.
TEST(MVRSceneSource, ADeviceOrPipeUnderTheScenesNameIsRefusedUnread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<QString(const QString&)> makers[] = {
        [](const QString& folder) {
            QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.mvr"));
            return folder + QStringLiteral("/zero.mvr");
        },
        [](const QString& folder) {
            ::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.mvr")).constData(), 0600);
            return folder + QStringLiteral("/pipe.mvr");
        },
    };
    for (const auto& make : makers) {
        EXPECT_EXIT(mvrSourceBoundedChild([&make] {
                        const QString path = make(test::makeTempDir(QStringLiteral("mvrdevice")));
                        const MVRSceneSource::Parsed parsed = MVRSceneSource::parseFile(path, QStringLiteral("unreadable"));
                        return !parsed.scene && parsed.error == QStringLiteral("unreadable");
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace MVRSceneSourceTest_cpp
