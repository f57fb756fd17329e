// The application-wide recording library in the running application: where
// its document lies, the take an interrupted recording left behind, takes
// dropped into a watched folder (not while a take records), what a take
// carries as read by the application's readers, the index of other files,
// and the one-time import of the open show's recordings.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "support/TestProgramRerun.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace AppLibraryTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kLibraryShown = test::WiredApp::Windows::shownMainWindow;

// Never leaves the shared crash guard armed by a test's take.
struct LibraryTestDisarmAtEnd {
    ~LibraryTestDisarmAtEnd()
    {
        if (CrashRecoveryManager::shared().isArmed())
            CrashRecoveryManager::shared().disarm();
    }
};

CueEvent libraryTestCue(CueSource source, int number)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.pageNumber = 1;
    cue.videoTimestamp = 0.5 * number;
    cue.source = source;
    cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000 + number, Qt::UTC);
    return cue;
}

SidecarData libraryTestDocument(const QString& show, const QList<CueSource>& sources, bool timecode, bool notes)
{
    SidecarData document;
    document.showName = show;
    document.sessionType = QStringLiteral("Tech Rehearsal");
    document.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    document.sessionNote = QStringLiteral("Cue 12 late");
    for (int i = 0; i < sources.size(); ++i)
        document.cues.append(libraryTestCue(sources[i], i + 1));
    if (timecode) {
        TimecodeSegment segment;
        segment.id = QUuid::createUuid();
        segment.duration = 2;
        segment.startLTC = QStringLiteral("10:00:00:00");
        segment.endLTC = QStringLiteral("10:00:02:00");
        document.timecodeSegments = QList<TimecodeSegment>{segment};
    }
    if (notes) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Follow spot late");
        note.wallClock = document.recordingDate;
        document.notes = QList<NoteEvent>{note};
    }
    return document;
}

bool writeLibraryTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A take as the recorder leaves it: the movie (any bytes: the library reads
// only its cue document and its size here) and its "_cues.json" sidecar.
bool writeLibraryTestTake(const QString& moviePath, const SidecarData& document)
{
    const auto json = document.encodedJSON();
    return json && writeLibraryTestFile(moviePath, QByteArray(4096, 'm'))
           && writeLibraryTestFile(sidecarCandidateURLs(moviePath).first(), *json);
}

std::optional<LibraryRecording> libraryEntryAt(const QString& path)
{
    const QList<LibraryRecording>& recordings = RecordingLibraryManager::shared().recordings();
    const auto found = std::find_if(recordings.begin(), recordings.end(),
                                    [&](const LibraryRecording& r) { return r.lastKnownPath == path; });
    if (found == recordings.end())
        return std::nullopt;
    return *found;
}

void libraryPickupPass()
{
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    ASSERT_TRUE(test::waitUntil([&] { return library.isLoaded() && !library.isScanning(); }));
    bool done = false;
    library.pickupTick([&done] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
}

void libraryIdle()
{
    bool idle = false;
    RecordingLibraryManager::shared().whenIdle([&idle] { idle = true; });
    ASSERT_TRUE(test::waitUntil([&] { return idle; }, std::chrono::seconds(30)));
}

// The import of a show's recordings happens once in the life of a library,
// and the shared library lives as long as the process: a case that needs a
// library that has never imported runs again alone in a process of its own
// (with private folders of its own). True in that process.
bool libraryTestInFreshProcess()
{
    static const char* kMarker = "CORVALLET_APP_LIBRARY_FRESH_PROCESS";
    if (qEnvironmentVariableIsSet(kMarker))
        return true;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    const test::TestProgramRun child =
        test::rerunTestProgram(filter, QString::fromLatin1(kMarker), QStringLiteral("1"), std::chrono::minutes(3));
    EXPECT_TRUE(child.ended && child.exitStatus == QProcess::NormalExit && child.exitCode == 0
                && child.output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << qPrintable(child.output);
    return false;
}

}  // namespace

TEST(AppLibrary, KeepsItsFilesInThisProcessesDataFolder)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(RecordingLibraryManager::shared().libraryFileURL(), data + QStringLiteral("/Corvallet/library.json"));
    EXPECT_EQ(OtherFileMetaIndex::indexFilePath(), data + QStringLiteral("/Corvallet/other-file-meta.json"));
}

// The previous process died during a take: the appearance recovers it and
// the library lists it with what its restored cues say.
TEST(AppLibrary, TheTakeAnInterruptedRecordingLeftIsAddedWhenTheWindowAppears)
{
    const QString folder = test::makeTempDir(QStringLiteral("interrupted"));
    const QString take = folder + QStringLiteral("/Lear_Tech_2.mp4");
    test::TestTakeOptions options;
    options.seconds = 1;
    options.fragmented = true;
    ASSERT_TRUE(test::makeTestTake(take, options));
    const SidecarData cues = libraryTestDocument(QStringLiteral("Lear"), {CueSource::eos, CueSource::qlab}, false, false);
    {
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(take));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        recovery.write(*cues.encodedJSON());
    }

    test::WiredApp app([&](UserDefaults& defaults) { TakeMarks::mark(defaults, take); });
    app.delegate->mainWindowAppeared();

    ASSERT_TRUE(test::waitUntil([&] { return libraryEntryAt(take).has_value(); }, std::chrono::seconds(60)));
    const LibraryRecording entry = *libraryEntryAt(take);
    EXPECT_EQ(entry.showName, std::optional<QString>(QStringLiteral("Lear")));
    EXPECT_EQ(entry.sessionType, std::optional<SessionType>(SessionType::techRehearsal));
    EXPECT_TRUE(entry.hasCues);
    EXPECT_TRUE(entry.hasLXCues);
    EXPECT_TRUE(entry.hasQLabCues);
    EXPECT_EQ(entry.size, QFileInfo(take).size());
    // The show lists it too.
    ProjectManager& project = app.managers->projectManager();
    EXPECT_TRUE(test::waitUntil([&] {
        return std::any_of(project.recordings().begin(), project.recordings().end(),
                           [](const ProjectRecording& r) { return r.filename == QStringLiteral("Lear_Tech_2.mp4"); });
    }));
}

// The pickup pass of the running application: a take dropped into a watched
// folder during a recording waits for the recording to end, then comes in
// with the flags its sidecar and its position file give.
TEST(AppLibrary, ATakeDroppedIntoAWatchedFolderIsPickedUpOnceNoTakeRecords)
{
    LibraryTestDisarmAtEnd disarm;
    test::WiredApp app({}, kLibraryShown);
    AppState& state = app.managers->appState();
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    const QString folder = QFileInfo(test::makeTempDir(QStringLiteral("watched"))).canonicalFilePath();
    library.addWatchedFolder(folder);
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(library.watchedFolders().begin(), library.watchedFolders().end(),
                           [&](const WatchedFolder& f) { return f.displayPath == folder; });
    }));
    libraryPickupPass();  // the first pass only notes what the folders hold
    const std::optional<QString> before = library.lastPickupSignature();
    ASSERT_TRUE(before);

    state.setRecording(true);
    QDir(folder).mkpath(QStringLiteral("Act 1"));
    const QString take = folder + QStringLiteral("/Act 1/Hamlet Tech 3.mov");
    ASSERT_TRUE(writeLibraryTestTake(
        take, libraryTestDocument(QStringLiteral("Hamlet"), {CueSource::qlab, CueSource::pixera}, true, false)));
    ASSERT_TRUE(writeLibraryTestFile(folder + QStringLiteral("/Act 1/Hamlet Tech 3_psn.bin"), "psn"));

    libraryPickupPass();
    libraryIdle();
    EXPECT_FALSE(libraryEntryAt(take));
    EXPECT_EQ(library.lastPickupSignature(), before);

    state.setRecording(false);
    libraryPickupPass();
    ASSERT_TRUE(test::waitUntil([&] { return libraryEntryAt(take).has_value(); }));
    const LibraryRecording entry = *libraryEntryAt(take);
    EXPECT_EQ(entry.showName, std::optional<QString>(QStringLiteral("Hamlet")));
    EXPECT_EQ(entry.note, std::optional<QString>(QStringLiteral("Cue 12 late")));
    EXPECT_TRUE(entry.hasCues);
    EXPECT_FALSE(entry.hasLXCues);
    EXPECT_TRUE(entry.hasQLabCues);
    EXPECT_TRUE(entry.hasTimecode);
    EXPECT_EQ(entry.hasPosition, std::optional<bool>(true));
    EXPECT_EQ(entry.hasPixera, std::optional<bool>(true));
    EXPECT_EQ(entry.hasMillumin, std::optional<bool>(false));
    EXPECT_EQ(entry.hasDisguise, std::optional<bool>(false));
    EXPECT_EQ(entry.size, 4096);
}

// An mp4 take whose cues were appended to the movie itself, with no sidecar:
// the library reads them through the application's in-file readers, and so
// does the index of other files, which waits while a take records.
TEST(AppLibrary, CuesInsideAMovieReachTheLibraryAndTheFileIndex)
{
    LibraryTestDisarmAtEnd disarm;
    test::WiredApp app({}, kLibraryShown);
    AppState& state = app.managers->appState();
    const QString folder = test::makeTempDir(QStringLiteral("appended"));
    const QString take = folder + QStringLiteral("/Tempest Show 1.mp4");
    test::TestTakeOptions options;
    options.seconds = 1;
    ASSERT_TRUE(test::makeTestTake(take, options));
    const SidecarData document =
        libraryTestDocument(QStringLiteral("Tempest"), {CueSource::disguise, CueSource::unknown}, false, true);
    ASSERT_TRUE(AppendedCueMetadata().append(document, take));
    ASSERT_FALSE(QFile::exists(sidecarCandidateURLs(take).first()));

    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    library.addRecording(take);
    ASSERT_TRUE(test::waitUntil([&] { return libraryEntryAt(take).has_value(); }, std::chrono::seconds(30)));
    const LibraryRecording entry = *libraryEntryAt(take);
    EXPECT_EQ(entry.showName, std::optional<QString>(QStringLiteral("Tempest")));
    EXPECT_TRUE(entry.hasLXCues);
    EXPECT_FALSE(entry.hasQLabCues);
    EXPECT_FALSE(entry.hasTimecode);
    EXPECT_EQ(entry.hasDisguise, std::optional<bool>(true));
    EXPECT_EQ(entry.hasPosition, std::optional<bool>(false));

    OtherFileMetaIndex& index = OtherFileMetaIndex::shared();
    state.setRecording(true);
    index.enqueue({take});
    test::processEvents(50);
    EXPECT_TRUE(index.queuedPaths().contains(take));
    EXPECT_FALSE(index.meta(take));

    state.setRecording(false);
    ASSERT_TRUE(test::waitUntil([&] { return index.meta(take).has_value(); }, std::chrono::seconds(30)));
    const OtherFileMeta meta = *index.meta(take);
    EXPECT_TRUE(meta.hasNotes);
    EXPECT_TRUE(meta.hasCues);
    EXPECT_TRUE(meta.hasLX);
    EXPECT_TRUE(meta.hasDisguise);
    EXPECT_FALSE(meta.hasQLab);
    EXPECT_FALSE(meta.hasTimecode);
}

// The show open at launch hands its recordings to a library that has never
// imported: a take with a cue document takes the document's word, one
// without keeps the show's; a later showing of the window imports nothing.
TEST(AppLibrary, TheOpenShowsRecordingsMoveIntoTheLibraryOnce)
{
    if (!libraryTestInFreshProcess())
        return;
    QString showPath;
    QString documented;
    QString bare;
    {
        test::WiredApp writer;
        const QString folder = QFileInfo(test::makeTempDir(QStringLiteral("show"))).canonicalFilePath();
        showPath = folder + QStringLiteral("/Lear.qvshow");
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Video")));
        documented = folder + QStringLiteral("/Video/Lear Dress 1.mov");
        bare = folder + QStringLiteral("/Video/Lear Dress 2.mov");
        ASSERT_TRUE(writeLibraryTestTake(
            documented, libraryTestDocument(QStringLiteral("King Lear"), {CueSource::grandMA3}, false, false)));
        ASSERT_TRUE(writeLibraryTestFile(bare, QByteArray(2048, 'b')));

        ProjectManager& project = writer.managers->projectManager();
        project.createProject(QUrl::fromLocalFile(showPath), {}, writer.managers->appState());
        QList<ProjectRecording> recordings;
        for (const QString& path : {documented, bare}) {
            ProjectRecording recording;
            recording.relativePath = QStringLiteral("Video/") + QFileInfo(path).fileName();
            recording.filename = QFileInfo(path).fileName();
            recording.showName = QStringLiteral("Lear (project)");
            recording.recordingDate = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
            recording.hasCues = true;
            recording.hasQLabCues = true;
            recording.note = QStringLiteral("Dress notes");
            recordings.append(recording);
        }
        project.setRecordings(recordings);
        project.saveProject(writer.managers->appState());
        ASSERT_FALSE(project.isDirty());
    }

    test::WiredApp app(
        [&](UserDefaults& defaults) {
            defaults.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            defaults.set(QStringLiteral("corvallet.lastProjectURL"), QUrl::fromLocalFile(showPath).toString());
        },
        kLibraryShown);
    // Reopened from the project's document queue; its recordings join the library then.
    ASSERT_TRUE(test::waitUntil(
        [&] { return app.managers->projectManager().projectURL() == std::optional<QUrl>(QUrl::fromLocalFile(showPath)); }));
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    ASSERT_TRUE(test::waitUntil([&] { return library.isMigrated(); }, std::chrono::seconds(30)));
    libraryIdle();

    ASSERT_TRUE(libraryEntryAt(documented));
    const LibraryRecording withDocument = *libraryEntryAt(documented);
    EXPECT_EQ(withDocument.filename, QStringLiteral("Lear Dress 1.mov"));
    EXPECT_EQ(withDocument.showName, std::optional<QString>(QStringLiteral("King Lear")));
    EXPECT_TRUE(withDocument.hasLXCues);
    EXPECT_FALSE(withDocument.hasQLabCues);
    EXPECT_EQ(withDocument.note, std::optional<QString>(QStringLiteral("Dress notes")));

    ASSERT_TRUE(libraryEntryAt(bare));
    const LibraryRecording withoutDocument = *libraryEntryAt(bare);
    EXPECT_EQ(withoutDocument.showName, std::optional<QString>(QStringLiteral("Lear (project)")));
    EXPECT_EQ(withoutDocument.recordingDate,
              std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC)));
    EXPECT_TRUE(withoutDocument.hasQLabCues);
    EXPECT_EQ(withoutDocument.size, 2048);

    // The library keeps the import in its document.
    library.flushPendingSave();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(library.libraryFileURL()); }));

    const qsizetype count = library.recordings().size();
    app.window->hide();
    app.window->show();
    test::processEvents();
    libraryIdle();
    EXPECT_EQ(library.recordings().size(), count);
}

// The recorder's finished take joins the library as well as the show, also
// when the show already lists a take of that name; finishing it twice adds
// it once.
TEST(AppLibrary, AFinishedTakeJoinsTheLibraryOnce)
{
    test::WiredApp app;
    const QString folder = test::makeTempDir(QStringLiteral("finished"));
    const QString take = folder + QStringLiteral("/Macbeth Show 4.mov");
    ASSERT_TRUE(writeLibraryTestTake(
        take, libraryTestDocument(QStringLiteral("Macbeth"), {CueSource::grandMA2, CueSource::millumin}, true, false)));

    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(recorder.finishedHandler());
    recorder.finishedHandler()(take);
    recorder.finishedHandler()(take);
    ASSERT_TRUE(test::waitUntil([&] { return libraryEntryAt(take).has_value(); }));
    libraryIdle();
    const QList<LibraryRecording>& recordings = RecordingLibraryManager::shared().recordings();
    EXPECT_EQ(std::count_if(recordings.begin(), recordings.end(),
                            [&](const LibraryRecording& r) { return r.lastKnownPath == take; }),
              1);
    const LibraryRecording entry = *libraryEntryAt(take);
    EXPECT_TRUE(entry.hasLXCues);
    EXPECT_TRUE(entry.hasTimecode);
    EXPECT_EQ(entry.hasMillumin, std::optional<bool>(true));
}

// The show's own video folder is scanned with the watched folders, without
// its subfolders, as soon as the show is given one: once, however often the
// main window has been shown.
TEST(AppLibrary, TheShowsVideoFolderIsScannedWhenItIsSet)
{
    LibraryTestDisarmAtEnd disarm;
    test::WiredApp app({}, kLibraryShown);
    app.window->hide();
    app.window->show();
    test::processEvents();
    ProjectManager& project = app.managers->projectManager();
    const QString folder = QFileInfo(test::makeTempDir(QStringLiteral("video"))).canonicalFilePath();
    const QString take = folder + QStringLiteral("/Othello Dress 2.mov");
    const QString nested = folder + QStringLiteral("/Old/Othello Dress 1.mov");
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Old")));
    const SidecarData document = libraryTestDocument(QStringLiteral("Othello"), {CueSource::eos}, false, false);
    ASSERT_TRUE(writeLibraryTestTake(take, document));
    ASSERT_TRUE(writeLibraryTestTake(nested, document));

    project.createProject(QUrl::fromLocalFile(test::makeTempDir(QStringLiteral("othello")) + QStringLiteral("/Othello.qvshow")),
                          {}, app.managers->appState());
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    ASSERT_TRUE(test::waitUntil([&] { return library.isLoaded() && !library.isScanning(); }));
    libraryIdle();
    // A take recording keeps the pickup loop's own passes out of the count.
    AppState& state = app.managers->appState();
    state.setRecording(true);
    int scans = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&library, &RecordingLibraryManager::scanFinished, [&scans] { ++scans; });
    project.setExternalVideoFolder(QUrl::fromLocalFile(folder));
    ASSERT_TRUE(test::waitUntil([&] { return libraryEntryAt(take).has_value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !library.isScanning(); }));
    libraryIdle();
    QObject::disconnect(counting);
    state.setRecording(false);
    EXPECT_EQ(scans, 1);
    EXPECT_FALSE(libraryEntryAt(nested));
    EXPECT_EQ(library.extraScanFolders(), QStringList{folder});

    // Without a video folder the scans visit only the watched folders.
    project.setExternalVideoFolder(std::nullopt);
    EXPECT_TRUE(library.extraScanFolders().isEmpty());
}

// A take that joins the library just before the application quits is in
// the library's document afterwards, though its save had not come due.
TEST(AppLibrary, QuittingWritesTheLibrarysLastChange)
{
    test::WiredApp app;
    const QString folder = test::makeTempDir(QStringLiteral("quitting"));
    const QString take = folder + QStringLiteral("/Cymbeline Show 9.mov");
    ASSERT_TRUE(writeLibraryTestTake(take, libraryTestDocument(QStringLiteral("Cymbeline"), {}, false, false)));
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    library.addRecording(take);
    ASSERT_TRUE(test::waitUntil([&] { return libraryEntryAt(take).has_value(); }));

    app.delegate->willTerminateWork();
    QFile document(library.libraryFileURL());
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    const auto stored = RecordingLibrary::decode(document.readAll());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::any_of(stored->recordings.begin(), stored->recordings.end(),
                            [&](const LibraryRecording& r) { return r.lastKnownPath == take; }));
}

}  // namespace AppLibraryTest_cpp
