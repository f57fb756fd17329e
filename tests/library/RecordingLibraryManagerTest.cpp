#include "library/MountWatcher.h"
#include "foundation/SerialQueue.h"
#include "library/RecordingLibraryManager.h"
#include "log/AlertCenter.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include "foundation/Bookmark.h"
#include "model/CueEvent.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

namespace RecordingLibraryManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// One fixed day in UTC, so expected values do not depend on the machine's time zone. The hour must
// be 0 to 23. The tests use 19 as the usual recording time and 22 as the manager's present.
QDateTime libraryTestDate(int hour)
{
    return QDateTime(QDate(2025, 3, 1), QTime(hour, 0), QTimeZone::utc());
}

// Reads the "_cues.json" sidecars the way the take reader does, with the
// flags the tests look at.
TakeFileReader libraryTestReader()
{
    TakeFileReader reader;
    // The first candidate that both opens and decodes wins. A missing or undecodable one falls
    // through to the next, and with none left the movie counts as having no cue document.
    reader.loadCueDocument = [](const QString& movie) -> std::optional<SidecarData> {
        for (const QString& candidate : sidecarCandidateURLs(movie)) {
            QFile file(candidate);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            if (auto document = SidecarData::decode(file.readAll()))
                return *document;
        }
        return std::nullopt;
    };
    // completeBaseName() drops just the last extension, so "Hamlet Tech 1.MOV" leads to "Hamlet
    // Tech 1_psn.bin" in the same folder.
    reader.hasPositionFile = [](const QString& movie) {
        const QFileInfo info(movie);
        return QFileInfo::exists(info.dir().filePath(info.completeBaseName() + "_psn.bin"));
    };
    // The position check is copied into the closure, so it does not refer to the local reader,
    // which is gone once this function returns.
    reader.applyContentSummary = [hasPosition = reader.hasPositionFile](const SidecarData& document,
                                                                       const QString& movie, LibraryRecording& entry) {
        entry.hasCues = !document.cues.isEmpty();
        // With an empty cue list any_of gives false, so an entry without cues has no QLab cues
        // either.
        entry.hasQLabCues = std::any_of(document.cues.begin(), document.cues.end(),
                                        [](const CueEvent& cue) { return cue.source == CueSource::qlab; });
        // An absent segment list and an empty one both mean no timecode.
        entry.hasTimecode = document.timecodeSegments && !document.timecodeSegments->isEmpty();
        entry.hasPosition = hasPosition(movie);
    };
    return reader;
}

// Writes a sidecar with exactly one QLab cue, which is why takes written this way come out with
// both hasCues and hasQLabCues set. The folder must already exist, as opening the file does not
// create it. A failed assertion here leaves just this helper; the calling test runs on.
void writeLibraryTestSidecar(const QString& moviePath, const QString& show, const QString& sessionType,
                             std::optional<QDateTime> date = std::nullopt, const QString& note = {})
{
    SidecarData document;
    document.showName = show;
    document.sessionType = sessionType;
    document.recordingDate = date.value_or(libraryTestDate(19));
    // An empty note leaves the field unset, which lets the import test see a project's note fill
    // the gap.
    if (!note.isEmpty())
        document.sessionNote = note;
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::qlab;
    cue.wallClockTime = libraryTestDate(19);
    document.cues = {cue};
    // The first candidate is the one libraryTestReader() tries first, so the sidecar written here
    // is the one read back. WriteOnly truncates, so a second call replaces the earlier document.
    QFile file(sidecarCandidateURLs(moviePath).at(0));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*document.encodedJSON());
}

// A stand-in movie file: the scans only look at names and sidecars.
void writeLibraryTestFile(const QString& path, const QByteArray& bytes = QByteArray(100, 'x'))
{
    // Creates missing parent folders, so tests can name nested paths directly; a folder that is
    // already there is fine.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A take the scans accept: a movie with a sidecar beside it. A movie written by
// writeLibraryTestFile() alone counts as skipped.
void writeLibraryTestTake(const QString& path, const QString& show = QStringLiteral("Hamlet"),
                          const QString& type = QStringLiteral("Tech Rehearsal"))
{
    // The movie goes first because this call creates the folder that the sidecar is then written
    // into.
    writeLibraryTestFile(path);
    writeLibraryTestSidecar(path, show, type);
}

// An independent measurement to hold the manager's durations against. It needs ffprobe on the path
// and gives nothing when the program cannot start, takes over 30 seconds, exits with an error or
// prints something that is not a number.
std::optional<double> ffprobeDuration(const QString& path)
{
    QProcess probe;
    // These options reduce the output to the bare number of seconds, with no key or section names
    // to strip.
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    // The C locale reads the decimal point the same way on any machine, and trimming drops the
    // line end: "2.500000" followed by a newline becomes 2.5.
    const double seconds = QLocale::c().toDouble(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), &ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

// Owns what the manager borrows by pointer. The scheduler and the alert center are declared before
// m_manager, so they are destroyed after it; its destructor may still write a pending save. Keep
// that order when adding members.
class RecordingLibraryManagerTest : public testing::Test {
protected:
    // Just names the support folder without creating it, so by default the manager starts where no
    // library exists. Tests that need a document there create the folder before make().
    void SetUp() override
    {
        m_root = test::makeTempDir(QStringLiteral("library"));
        m_supportFolder = m_root + "/support";
    }

    // Builds a manager on the support folder and returns once its library has loaded. Files and
    // m_mountTable must be in place before the call. To restart in one test, reset m_manager
    // first: the assignment below constructs the new manager before it destroys the old one, so
    // the old one's pending save would come too late to be loaded.
    RecordingLibraryManager& make(bool pickup = false,
                                  std::function<std::optional<double>(const QString&)> durationLoader = {},
                                  bool movieDurations = false)
    {
        RecordingLibraryManager::Options options;
        options.folder = m_supportFolder;
        options.scheduler = &m_scheduler;
        options.now = [] { return libraryTestDate(22); };
        options.takeReader = libraryTestReader();
        if (!movieDurations)
            options.durationLoader = durationLoader ? durationLoader
                                                    : [](const QString&) { return std::optional<double>(); };
        options.startPickupLoop = pickup;
        // Mount watching is on only for tests that set a table, so the others do not depend on the
        // machine's real mounts.
        options.watchMounts = m_mountTable != nullptr;
        options.mountTable = m_mountTable;
        options.alerts = &m_alerts;
        m_manager = std::make_unique<RecordingLibraryManager>(options);
        // The count starts again with each manager, so after a restart it covers the new one
        // alone.
        m_saves = 0;
        QObject::connect(m_manager.get(), &RecordingLibraryManager::saved, [this] { ++m_saves; });
        // Loading finishes asynchronously. EXPECT is used because ASSERT needs a function that
        // returns void, and this one returns a reference.
        EXPECT_TRUE(test::waitUntil([this] { return m_manager->isLoaded(); }));
        return *m_manager;
    }

    // Waits until every result asked for so far has been applied.
    void settle()
    {
        // The results applied here can ask for more work, such as the scan of a newly added folder
        // or the duration of a new take. Tests that depend on such follow-up work call settle()
        // twice.
        bool idle = false;
        m_manager->whenIdle([&idle] { idle = true; });
        ASSERT_TRUE(test::waitUntil([&idle] { return idle; }));
    }

    // Adds shows/take.mov to an empty library; its entry once applied.
    std::optional<LibraryRecording> addTheOnlyTake()
    {
        writeLibraryTestTake(m_root + "/shows/take.mov");
        m_manager->addRecording(m_root + "/shows/take.mov");
        settle();
        // Returns nothing instead of asserting, because ASSERT cannot be used in a function with a
        // return value; callers assert on the result.
        if (m_manager->recordings().size() != 1)
            return std::nullopt;
        return m_manager->recordings().at(0);
    }

    // Lets the debounced save run and waits for the write.
    void flushSave()
    {
        // The count is read before time moves, so a write that completes at once is still noticed.
        // A save must be pending, otherwise the wait runs out and the test fails; this makes the
        // call a check that something asked for a save.
        const int before = m_saves;
        m_scheduler.advance(RecordingLibraryManager::kSaveDelay);
        ASSERT_TRUE(test::waitUntil([&] { return m_saves > before; }));
    }

    // Runs a full scan of the watched and extra folders and returns when its callback has come.
    void scanAll()
    {
        bool done = false;
        m_manager->scanWatchedFolders([&done] { done = true; });
        ASSERT_TRUE(test::waitUntil([&done] { return done; }));
    }

    void pass()
    {
        // Moves time by exactly one interval and waits for the pass counter to rise. The counter
        // also rises for passes that find nothing or are paused, so this works whatever the pass
        // decides.
        const int before = m_manager->pickupPassCount();
        m_scheduler.advance(RecordingLibraryManager::kPickupInterval);
        ASSERT_TRUE(test::waitUntil([&] { return m_manager->pickupPassCount() > before; }));
    }

    // The last known paths in library order, which lets tests check content and order together.
    QStringList paths() const
    {
        QStringList out;
        for (const LibraryRecording& r : m_manager->recordings())
            out.append(r.lastKnownPath);
        return out;
    }

    // A new temporary folder for each test; takes, watched folders and the support folder live
    // below it.
    QString m_root;
    QString m_supportFolder;
    // Debounce, pickup and mount timers run on this scheduler, so they fire only when a test
    // advances it.
    ManualScheduler m_scheduler;
    AlertCenter m_alerts;
    std::unique_ptr<RecordingLibraryManager> m_manager;
    // Counts the manager's saved signals since the last make().
    int m_saves = 0;
    // The text the mount watcher reads instead of the system's table. Left empty, mount watching
    // stays off.
    std::function<QByteArray()> m_mountTable;
};

TEST_F(RecordingLibraryManagerTest, NoDocumentStartsEmptyAndUnmigrated)
{
    auto& library = make();
    EXPECT_TRUE(library.recordings().isEmpty());
    EXPECT_TRUE(library.watchedFolders().isEmpty());
    EXPECT_FALSE(library.isMigrated());
    // With no entries there is nothing left to check, so the answer is true from the start.
    EXPECT_TRUE(library.allRecordingsChecked());
    EXPECT_EQ(library.libraryFileURL(), m_supportFolder + "/library.json");
}

TEST_F(RecordingLibraryManagerTest, UndecodableDocumentIsKeptAsideBeforeTheNextSave)
{
    QDir().mkpath(m_supportFolder);
    // Valid JSON, but "migrated" holds a string. The document is expected to be refused as a
    // whole, not read in part.
    const QByteArray original = R"({"recordings": [], "watchedFolders": [], "schemaVersion": 1, "migrated": "yes"})";
    writeLibraryTestFile(m_supportFolder + "/library.json", original);

    auto& library = make();
    EXPECT_TRUE(library.recordings().isEmpty());
    EXPECT_FALSE(library.isMigrated());
    const QStringList aside = QDir(m_supportFolder).entryList({"library.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The suffix is the manager's time from make(): 1 March 2025, 22:00:00 gives 20250301-220000.
    EXPECT_EQ(aside.at(0), "library.json.unreadable-20250301-220000");
    // Said so; the file kept aside, saving goes on.
    ASSERT_EQ(m_alerts.banners().size(), 1);
    EXPECT_TRUE(m_alerts.banners().first().message.contains("library.json.unreadable-20250301-220000"));
    // With the old file out of the way there is nothing to protect, so no problem remains that
    // would hold back saving.
    EXPECT_FALSE(library.loadProblem());

    writeLibraryTestTake(m_root + "/shows/take.mov");
    library.addRecording(m_root + "/shows/take.mov");
    settle();
    flushSave();
    QFile kept(m_supportFolder + "/" + aside.at(0));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy kept aside must still match byte for byte after a new library has been written to
    // the usual name.
    EXPECT_EQ(kept.readAll(), original);
    QFile written(library.libraryFileURL());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto document = RecordingLibrary::decode(written.readAll());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->recordings.size(), 1);
}

// A library that is there but cannot be opened stays as it is: the run goes
// on with an empty library, says so, and never saves that over the file.
TEST_F(RecordingLibraryManagerTest, ADocumentThatCannotBeOpenedIsNeverSavedOver)
{
    // Something in the document's place that exists and cannot be opened as
    // a file (a permission refusal does not stop the tests' root user).
    const QString document = m_supportFolder + "/library.json";
    ASSERT_TRUE(QDir().mkpath(document));
    // The file inside would disappear if the folder were replaced or emptied, so it shows that the
    // save left the place alone.
    writeLibraryTestFile(document + "/kept.txt", "kept");

    auto& library = make();
    EXPECT_TRUE(library.recordings().isEmpty());
    ASSERT_TRUE(library.loadProblem());
    EXPECT_TRUE(library.loadProblem()->startsWith("could not be opened"));
    ASSERT_EQ(m_alerts.banners().size(), 1);
    EXPECT_EQ(m_alerts.banners().first().title, "The recording library could not be loaded");
    EXPECT_TRUE(m_alerts.banners().first().isWarning);
    EXPECT_TRUE(m_alerts.banners().first().message.contains("nothing is saved over it"));

    writeLibraryTestTake(m_root + "/shows/take.mov");
    library.addRecording(m_root + "/shows/take.mov");
    settle();
    EXPECT_EQ(library.recordings().size(), 1);  // this run still lists it
    // flushSave() waits for the saved signal, so the signal is expected even though nothing is
    // written here. The direct flush on the next line must hold back in the same way.
    flushSave();
    library.flushPendingSave();
    EXPECT_TRUE(QFileInfo(document).isDir());
    EXPECT_EQ(QDir(document).entryList(QDir::Files), QStringList{"kept.txt"});
    // Hidden files are listed too, so a leftover temporary file from a save attempt would show up.
    // The folder named library.json is not a file and does not appear.
    EXPECT_EQ(QDir(m_supportFolder).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

TEST_F(RecordingLibraryManagerTest, BurstOfSaveRequestsWritesOnceHalfASecondAfterTheLast)
{
    auto& library = make();
    library.scheduleSave();
    m_scheduler.advance(200ms);
    library.scheduleSave();
    m_scheduler.advance(200ms);
    library.scheduleSave();
    // The requests fall at 0, 200 and 400 ms, and this advance ends at 899 ms. A delay counted
    // from the first request would already have fired at 500 ms; counted from the last, it is due
    // at 900 ms.
    m_scheduler.advance(499ms);
    test::processEvents();
    EXPECT_EQ(m_saves, 0);
    EXPECT_FALSE(QFileInfo::exists(library.libraryFileURL()));
    m_scheduler.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return m_saves == 1; }));
    // Leaves ample time for a timer from one of the earlier requests to fire, which would make a
    // second save.
    m_scheduler.advance(5s);
    test::processEvents();
    EXPECT_EQ(m_saves, 1);
    EXPECT_TRUE(QFileInfo::exists(library.libraryFileURL()));
}

TEST_F(RecordingLibraryManagerTest, LibrarySurvivesARestartAndAPendingSaveIsFlushed)
{
    make();
    const std::optional<LibraryRecording> added = addTheOnlyTake();
    ASSERT_TRUE(added);
    const LibraryRecording entry = *added;
    // No time has been advanced, so the debounced save has not run. Destroying the manager must
    // write it, or the next one would load an empty library.
    m_manager.reset();  // the save was still pending

    auto& again = make();
    ASSERT_EQ(again.recordings().size(), 1);
    // Compares the whole entry, so its id and bookmark must come through the file unchanged as
    // well.
    EXPECT_EQ(again.recordings().at(0), entry);
    // The paths are looked up after loading without being asked for, so the test waits for them
    // instead of reading them at once.
    ASSERT_TRUE(test::waitUntil([&] { return again.resolvedURLs().size() == 1; }));
    EXPECT_EQ(again.resolvedURLs().value(entry.id), m_root + "/shows/take.mov");
    // The same files found again: no change to observe.
    int resolvedChanges = 0;
    QObject::connect(&again, &RecordingLibraryManager::resolvedURLsChanged, [&] { ++resolvedChanges; });
    again.refreshResolvedURLs(true);
    settle();
    EXPECT_EQ(resolvedChanges, 0);
}

// As the process ends: the save still pending is written, and the library
// asks nothing more of its worker.
TEST_F(RecordingLibraryManagerTest, AShutDownWritesThePendingSaveAndLeavesLaterWorkUndone)
{
    auto& library = make();
    const std::optional<LibraryRecording> added = addTheOnlyTake();
    ASSERT_TRUE(added);
    const LibraryRecording entry = *added;
    // Again no time is advanced: the write has to come from the shutdown itself.
    library.shutDown();
    ASSERT_TRUE(test::waitUntil([&] { return m_saves == 1; }));

    writeLibraryTestTake(m_root + "/shows/later.mov");
    library.addRecording(m_root + "/shows/later.mov");
    bool idle = false;
    // After a shutdown this callback never arrives, so settle() cannot be used here. Processing
    // events gives a wrongly accepted addition the chance to show.
    library.whenIdle([&idle] { idle = true; });
    test::processEvents();
    EXPECT_FALSE(idle);
    EXPECT_EQ(library.recordings().size(), 1);
    m_manager.reset();

    auto& again = make();
    ASSERT_EQ(again.recordings().size(), 1);
    // The later take must be missing from the saved document too, not just from the memory of the
    // first manager.
    EXPECT_EQ(again.recordings().at(0), entry);
}

TEST_F(RecordingLibraryManagerTest, ReplacedFileGetsANewBookmarkAtTheSamePath)
{
    const QString path = m_root + "/shows/take.mov";
    writeLibraryTestTake(path);
    auto& library = make();
    library.addRecording(path);
    settle();
    flushSave();
    const QByteArray before = library.recordings().at(0).bookmarkData;

    // Unchanged: nothing to renew, nothing saved.
    library.refreshBookmarks();
    settle();
    // A full second is longer than the save delay, so a save asked for by the refresh would have
    // been written. The count stays at 1, from the addition.
    m_scheduler.advance(1s);
    test::processEvents();
    EXPECT_EQ(m_saves, 1);

    // Written anew (another inode) at the same path: the bookmark is stale.
    ASSERT_TRUE(QFile::rename(path, path + ".old"));
    // The old file still exists under its other name while this one is created, so the file system
    // cannot hand the same inode to the new file. Deleting the old one first would allow that, and
    // the bookmark might then still match.
    writeLibraryTestFile(path);
    QFile::remove(path + ".old");
    library.refreshBookmarks();
    settle();
    EXPECT_EQ(library.recordings().at(0).lastKnownPath, path);
    EXPECT_NE(library.recordings().at(0).bookmarkData, before);
    ASSERT_TRUE(Bookmark::resolve(library.recordings().at(0).bookmarkData).has_value());
    EXPECT_FALSE(Bookmark::resolve(library.recordings().at(0).bookmarkData)->stale);
    flushSave();
    EXPECT_EQ(m_saves, 2);
}

TEST_F(RecordingLibraryManagerTest, AddedTakeCarriesItsCueDocumentAndFile)
{
    auto& library = make();
    const QString path = m_root + "/shows/Hamlet Tech 1.MOV";
    writeLibraryTestFile(path, QByteArray(4321, 'x'));
    writeLibraryTestSidecar(path, "Hamlet", "Tech Rehearsal", libraryTestDate(19), "Long act 2");
    writeLibraryTestFile(m_root + "/shows/Hamlet Tech 1_psn.bin");
    const QString bare = m_root + "/shows/no sidecar.mov";
    writeLibraryTestFile(bare);
    const QString odd = m_root + "/shows/odd.mov";
    writeLibraryTestFile(odd);
    writeLibraryTestSidecar(odd, QString(), "tech rehearsal");

    library.addRecording(path);
    library.addRecording(bare);
    library.addRecording(odd);
    // Of the four additions two leave an entry: the movie without a sidecar is passed over, and
    // the repeated path is already known.
    library.addRecording(path);
    settle();
    ASSERT_EQ(library.recordings().size(), 2);
    const LibraryRecording& r = library.recordings().at(0);
    EXPECT_EQ(r.lastKnownPath, path);
    EXPECT_EQ(r.filename, "Hamlet Tech 1.MOV");
    EXPECT_EQ(r.showName, "Hamlet");
    EXPECT_EQ(r.sessionType, SessionType::techRehearsal);
    EXPECT_EQ(r.runNumber, 1);
    EXPECT_EQ(r.recordingDate, libraryTestDate(19));
    EXPECT_EQ(r.note, "Long act 2");
    EXPECT_EQ(r.size, 4321);
    EXPECT_EQ(r.dateAdded, libraryTestDate(22));
    EXPECT_TRUE(r.hasCues);
    EXPECT_TRUE(r.hasQLabCues);
    EXPECT_EQ(r.hasPosition, true);
    // False means looked for and not found. An imported take without a cue document has no value
    // here at all, so the two must stay distinct.
    EXPECT_EQ(r.hasMillumin, false);
    // The default loader from make() reports no duration.
    EXPECT_FALSE(r.duration.has_value());
    EXPECT_EQ(Bookmark::resolve(r.bookmarkData)->path, path);
    // Lower-case session words and an empty show name give neither.
    const LibraryRecording& o = library.recordings().at(1);
    EXPECT_FALSE(o.sessionType.has_value());
    EXPECT_FALSE(o.showName.has_value());
    flushSave();
}

TEST_F(RecordingLibraryManagerTest, TakeOfferedThroughALinkAndByItsRealPathIsOneEntry)
{
    for (const bool linkFirst : {false, true}) {
        SCOPED_TRACE(linkFirst);
        // The real folder is new in each round, while m_root is shared by both rounds, which is
        // why the link has two names.
        const QString real = test::makeTempDir("real");
        const QString link = m_root + (linkFirst ? "/link-a" : "/link-b");
        ASSERT_TRUE(QFile::link(real, link));
        writeLibraryTestTake(real + "/take.mov");
        auto& library = make();
        const QString first = (linkFirst ? link : real) + "/take.mov";
        const QString second = (linkFirst ? real : link) + "/take.mov";
        library.addRecording(first);
        settle();
        library.addRecording(second);
        settle();
        ASSERT_EQ(library.recordings().size(), 1);
        // The path first offered is kept, even when it leads through the link; the second spelling
        // neither adds an entry nor rewrites the first.
        EXPECT_EQ(library.recordings().at(0).lastKnownPath, first);
        m_manager.reset();
        // Destroying the manager has just written its pending save. Without removing that file the
        // second round would start with the first round's entry.
        QFile::remove(m_supportFolder + "/library.json");
    }
}

TEST_F(RecordingLibraryManagerTest, ScansFindTakeFilesByExtensionAndCountTheSkipped)
{
    const QString shows = m_root + "/shows";
    writeLibraryTestTake(shows + "/a.mov");
    writeLibraryTestTake(shows + "/B.MP4");
    writeLibraryTestTake(shows + "/c.m4a");
    // Neither the .mkv extension nor the hidden file below makes a candidate, so both are left out
    // of the result and of the skipped count, even though they have sidecars.
    writeLibraryTestTake(shows + "/d.mkv");
    writeLibraryTestTake(shows + "/.hidden.mov");
    writeLibraryTestTake(shows + "/sub/e.m4v");
    writeLibraryTestFile(shows + "/no cues.mov");
    writeLibraryTestFile(shows + "/sub/no cues either.mp4");

    auto& library = make();
    bool done = false;
    library.scanFolder(shows, false, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // The order is case-sensitive, so "B.MP4" comes before "a.mov". The upper-case extension is
    // accepted all the same.
    EXPECT_EQ(paths(), (QStringList{shows + "/B.MP4", shows + "/a.mov", shows + "/c.m4a"}));
    EXPECT_EQ(library.lastScanSkipped(), 1);

    done = false;
    library.scanFolder(shows, true, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(library.recordings().size(), 4);
    EXPECT_EQ(paths().last(), shows + "/sub/e.m4v");
    // scanFolder neither resets nor sets the scanning state.
    EXPECT_EQ(library.lastScanSkipped(), 3);
    EXPECT_FALSE(library.isScanning());
}

TEST_F(RecordingLibraryManagerTest, FullScanVisitsWatchedFoldersDeepAndExtraFoldersFlat)
{
    const QString watched = m_root + "/watched";
    const QString project = m_root + "/project";
    writeLibraryTestTake(watched + "/deep/one.mov");
    writeLibraryTestTake(project + "/two.mov");
    writeLibraryTestTake(project + "/sub/three.mov");
    writeLibraryTestFile(project + "/skipped.mov");

    auto& library = make();
    int scanningChanges = 0;
    QObject::connect(&library, &RecordingLibraryManager::isScanningChanged, [&] { ++scanningChanges; });
    // The manager calls this for the folders to add to a full scan. A folder that does not exist
    // must not stop the rest.
    library.setExtraScanFolders([&] { return QStringList{project, m_root + "/does not exist"}; });
    library.addWatchedFolder(watched);
    // The first wait covers adding the folder, the second the scan which that addition asks for.
    settle();
    settle();
    ASSERT_EQ(library.watchedFolders().size(), 1);
    EXPECT_EQ(library.watchedFolders().at(0).displayPath, watched);
    // Adding a folder looks into it at once, without counting as a full scan.
    EXPECT_EQ(paths(), QStringList{watched + "/deep/one.mov"});
    EXPECT_FALSE(library.watchedFolders().at(0).lastScanned.has_value());

    scanAll();
    // The take in project/sub stays out because extra folders are not searched below their top
    // level, while the watched folder is searched in depth. The take already known is not listed
    // twice.
    EXPECT_EQ(paths(), (QStringList{watched + "/deep/one.mov", project + "/two.mov"}));
    EXPECT_EQ(library.lastScanSkipped(), 1);
    EXPECT_EQ(library.watchedFolders().at(0).lastScanned, libraryTestDate(22));
    // One change when the scan starts and one when it ends.
    EXPECT_EQ(scanningChanges, 2);
    EXPECT_FALSE(library.isScanning());
    flushSave();
}

TEST_F(RecordingLibraryManagerTest, EmptyFullScanStillResetsTheCountAndSaves)
{
    auto& library = make();
    int scanningChanges = 0;
    QObject::connect(&library, &RecordingLibraryManager::isScanningChanged, [&] { ++scanningChanges; });
    scanAll();
    EXPECT_EQ(scanningChanges, 2);
    EXPECT_EQ(library.lastScanSkipped(), 0);
    // Fails unless the scan asked for a save, even though there was no folder to visit and nothing
    // was found.
    flushSave();
    EXPECT_TRUE(QFileInfo::exists(library.libraryFileURL()));
}

TEST_F(RecordingLibraryManagerTest, TakesMovedToASiblingFolderAreFoundAgain)
{
    const QString shows = m_root + "/shows";
    writeLibraryTestTake(shows + "/night1/Take 3.MOV");
    writeLibraryTestTake(shows + "/night2/take 4.mov");
    writeLibraryTestTake(shows + "/night2/gone.mov");
    auto& library = make();
    bool done = false;
    library.scanFolder(shows, true, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_EQ(library.recordings().size(), 3);
    library.refreshResolvedURLs(true);
    ASSERT_TRUE(test::waitUntil([&] { return library.resolvedURLs().size() == 3; }));
    flushSave();
    // The scan order is night1/Take 3.MOV, night2/gone.mov, night2/take 4.mov, so index 1 is the
    // take that is deleted below. Ids are kept because the paths are about to change.
    const QUuid take3 = library.recordings().at(0).id;
    const QUuid take4 = library.recordings().at(2).id;

    // night2 renamed on the same disk: the bookmark finds the file by inode.
    ASSERT_TRUE(QDir().rename(shows + "/night2", shows + "/night2-moved"));
    // night1's take moved into a sibling folder while night1 stays: only
    // its name can find it.
    QDir().mkpath(shows + "/archive/a");
    // The extension changes case as well, so the later search by name has to ignore case.
    ASSERT_TRUE(QFile::rename(shows + "/night1/Take 3.MOV", shows + "/archive/a/Take 3.mov"));
    QFile::remove(shows + "/night2-moved/gone.mov");

    // Unforced, every id was checked: nothing is looked at.
    int resolvedChanges = 0;
    QObject::connect(&library, &RecordingLibraryManager::resolvedURLsChanged, [&] { ++resolvedChanges; });
    library.refreshResolvedURLs(false);
    settle();
    // The old paths are still listed although two of the files have moved and one is gone: an
    // unforced refresh trusts what it has already checked.
    EXPECT_EQ(resolvedChanges, 0);
    EXPECT_EQ(library.resolvedURLs().size(), 3);

    library.refreshBookmarks();
    settle();
    EXPECT_EQ(library.recordings().at(2).lastKnownPath, shows + "/night2-moved/take 4.mov");
    // The bookmark does not lead to this take in its new folder, so the old path is kept for a
    // later relink.
    EXPECT_EQ(library.recordings().at(0).lastKnownPath, shows + "/night1/Take 3.MOV");
    EXPECT_EQ(library.resolvedURLs().size(), 3);  // kept until the next rebuild
    flushSave();

    library.refreshResolvedURLs(true);
    settle();
    // The rebuild drops two entries and changes a third, yet tells observers once.
    EXPECT_EQ(resolvedChanges, 1);
    EXPECT_EQ(library.resolvedURLs().keys().size(), 1);
    EXPECT_EQ(library.resolvedURLs().value(take4), shows + "/night2-moved/take 4.mov");

    std::optional<RecordingLibraryManager::RelinkResult> result;
    library.relinkMissing(shows + "/archive", [&](auto r) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // Take 3 is found by name two levels below the searched folder's parent; gone.mov no longer
    // exists and stays missing. Take 4 is present and counts as neither.
    EXPECT_EQ(result->relinked, 1);
    EXPECT_EQ(result->stillMissing, 1);
    EXPECT_EQ(library.recordings().at(0).lastKnownPath, shows + "/archive/a/Take 3.mov");
    // The paths are rebuilt after the relink has reported its result, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return library.resolvedURLs().size() == 2; }));
    EXPECT_EQ(library.resolvedURLs().value(take3), shows + "/archive/a/Take 3.mov");
    flushSave();

    // A folder without them finds nothing and saves nothing.
    QFile::remove(shows + "/archive/a/Take 3.mov");
    result.reset();
    library.relinkMissing(shows + "/nowhere", [&](auto r) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->relinked, 0);
    // Take 3 has just been deleted, so it joins gone.mov among the missing. The searched folder
    // does not exist, which is an ordinary empty result.
    EXPECT_EQ(result->stillMissing, 2);
    const int saves = m_saves;
    m_scheduler.advance(1s);
    test::processEvents();
    EXPECT_EQ(m_saves, saves);
}

TEST_F(RecordingLibraryManagerTest, RelinkingWithEveryTakePresentChangesNothing)
{
    writeLibraryTestTake(m_root + "/shows/a.mov");
    auto& library = make();
    library.addRecording(m_root + "/shows/a.mov");
    settle();
    flushSave();
    int changes = 0;
    QObject::connect(&library, &RecordingLibraryManager::recordingsChanged, [&] { ++changes; });
    std::optional<RecordingLibraryManager::RelinkResult> result;
    library.relinkMissing(m_root, [&](auto r) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->relinked, 0);
    EXPECT_EQ(result->stillMissing, 0);
    m_scheduler.advance(1s);
    test::processEvents();
    // The one save belongs to the addition. With nothing missing, the relink neither saves nor
    // announces a change, though the searched folder contains the take.
    EXPECT_EQ(m_saves, 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(RecordingLibraryManagerTest, PickupAddsADroppedTakeOnTheFirstPassAfterTheDrop)
{
    const QString watched = m_root + "/watched";
    QDir().mkpath(watched);
    auto& library = make(true);
    library.addWatchedFolder(watched);
    settle();
    settle();

    pass();  // the first pass only records what it sees
    ASSERT_TRUE(library.lastPickupSignature().has_value());
    // The part before the bar is the number of files seen. An empty folder still gives a
    // signature, so the first dropped file makes a difference to compare against.
    EXPECT_EQ(*library.lastPickupSignature(), QString::number(0) + "|-62135769600");
    EXPECT_EQ(library.watchedFolders().at(0).lastScanned, std::nullopt);

    writeLibraryTestTake(watched + "/new take.mov");
    pass();
    EXPECT_EQ(paths(), QStringList{watched + "/new take.mov"});
    // Movie and sidecar both count, so one dropped take moves the number from 0 to 2.
    EXPECT_TRUE(library.lastPickupSignature()->startsWith("2|"));
    EXPECT_EQ(library.watchedFolders().at(0).lastScanned, libraryTestDate(22));

    // Nothing changed: no rescan.
    int scans = 0;
    QObject::connect(&library, &RecordingLibraryManager::scanFinished, [&] { ++scans; });
    pass();
    EXPECT_EQ(scans, 0);

    // A rewritten sidecar rescans, but the known entry stays as it was.
    const LibraryRecording before = library.recordings().at(0);
    // The number of files stays at 2, so it is the later change time that makes the signature
    // differ and starts the rescan.
    writeLibraryTestSidecar(watched + "/new take.mov", "Macbeth", "Show");
    pass();
    EXPECT_EQ(scans, 1);
    ASSERT_EQ(library.recordings().size(), 1);
    EXPECT_EQ(library.recordings().at(0), before);
}

TEST_F(RecordingLibraryManagerTest, PickupWaitsWhileATakeIsRecorded)
{
    const QString watched = m_root + "/watched";
    QDir().mkpath(watched);
    auto& library = make(true);
    bool recording = false;
    // Asked again as passes come round, so changing the local flag is enough to pause and resume.
    library.setIsPickupPaused([&recording] { return recording; });
    library.addWatchedFolder(watched);
    settle();
    settle();
    pass();
    const auto seen = library.lastPickupSignature();

    recording = true;
    writeLibraryTestTake(watched + "/during.mov");
    pass();
    pass();
    EXPECT_TRUE(library.recordings().isEmpty());
    // A paused pass must leave the signature alone. If it recorded the new take's files, the first
    // pass after the recording would see no difference and never add the take.
    EXPECT_EQ(library.lastPickupSignature(), seen);

    recording = false;
    pass();
    EXPECT_EQ(paths(), QStringList{watched + "/during.mov"});
}

TEST_F(RecordingLibraryManagerTest, PickupWithoutRootsForgetsItsSignature)
{
    const QString watched = m_root + "/watched";
    QDir().mkpath(watched);
    auto& library = make(true);
    library.addWatchedFolder(watched);
    settle();
    settle();
    pass();
    ASSERT_TRUE(library.lastPickupSignature().has_value());
    ASSERT_TRUE(QDir(watched).removeRecursively());
    pass();
    // With its only folder gone the loop has nothing to compare, and the old signature is dropped
    // instead of being kept for the folder's return.
    EXPECT_FALSE(library.lastPickupSignature().has_value());
    // Back again: the first pass records, the next one compares.
    QDir().mkpath(watched);
    writeLibraryTestTake(watched + "/t.mov");
    pass();
    // The take was there before the first new signature was recorded, so this pass takes it as the
    // starting state.
    EXPECT_TRUE(library.recordings().isEmpty());
}

TEST_F(RecordingLibraryManagerTest, PickupSignatureCountsTakesAndSidecarsWithTheLatestChange)
{
    const QString root = m_root + "/sig";
    writeLibraryTestFile(root + "/a.mov");
    writeLibraryTestFile(root + "/b.JSON");
    writeLibraryTestFile(root + "/sub/c.m4a");
    writeLibraryTestFile(root + "/d.txt");
    writeLibraryTestFile(root + "/.e.mov");
    const auto stamp = [](const QString& path, qint64 seconds, long nanoseconds) {
        // The fraction is padded to nine digits because its digits count by position: 500000000
        // gives ".500000000", and 0 gives ".000000000".
        QProcess::execute("touch", {"-m", "-d", "@" + QString::number(seconds) + "." +
                                                    QString::number(nanoseconds).rightJustified(9, '0'), path});
    };
    stamp(root + "/a.mov", 1718000000, 500000000);
    stamp(root + "/b.JSON", 1717000000, 0);
    stamp(root + "/sub/c.m4a", 1716000000, 0);
    // Three files count: a.mov, b.JSON whatever its case, and c.m4a in the subfolder. The text
    // file and the hidden movie keep the time they were just written, so if they were looked at,
    // the latest change would be theirs as well.
    EXPECT_EQ(LibraryScan::pickupSignature({root}), "3|1718000000.5");
    stamp(root + "/a.mov", 1718000000, 0);
    // A whole second is written without a fraction, and a missing folder adds nothing to either
    // part.
    EXPECT_EQ(LibraryScan::pickupSignature({root, m_root + "/missing"}), "3|1718000000");
}

TEST_F(RecordingLibraryManagerTest, ProjectRecordingsAreImportedOnce)
{
    const QString folder = m_root + "/project";
    writeLibraryTestFile(folder + "/with cues.mov", QByteArray(10, 'x'));
    writeLibraryTestSidecar(folder + "/with cues.mov", QString(), "Show", libraryTestDate(18));
    writeLibraryTestFile(folder + "/plain.mov", QByteArray(20, 'x'));
    writeLibraryTestFile(folder + "/plain_psn.bin");

    auto item = [](std::optional<QString> path, const QString& filename) {
        LibraryImportItem i;
        i.path = path;
        i.filename = filename;
        i.showName = QStringLiteral("From Project");
        i.recordingDate = libraryTestDate(8);
        i.hasCues = true;
        i.hasLXCues = true;
        i.hasTimecode = true;
        i.note = QStringLiteral("project note");
        // Differs from both real file sizes, so the sizes 10 and 20 expected below can only come
        // from the disk.
        i.size = 999;
        return i;
    };
    auto& library = make();
    // Four items give two entries: the second has no path, and the last repeats the path of the
    // first under another filename.
    library.migrateProjectRecordings({item(folder + "/with cues.mov", "with cues.mov"),
                                      item(std::nullopt, "lost.mov"), item(folder + "/plain.mov", "plain.mov"),
                                      item(folder + "/with cues.mov", "twice.mov")});
    settle();
    ASSERT_TRUE(library.isMigrated());
    ASSERT_EQ(library.recordings().size(), 2);
    const LibraryRecording& cued = library.recordings().at(0);
    // The document's empty name takes precedence over the project's "From Project". A take added
    // through addRecording() with such a document gets no name at all.
    EXPECT_EQ(cued.showName, QString());  // an empty name stays a name here
    EXPECT_EQ(cued.sessionType, SessionType::show);
    EXPECT_EQ(cued.recordingDate, libraryTestDate(18));
    EXPECT_TRUE(cued.hasQLabCues);
    // The project claims lighting cues, but the cue document has none and decides. The timecode
    // flag below goes the other way and is kept from the project.
    EXPECT_FALSE(cued.hasLXCues);
    EXPECT_TRUE(cued.hasTimecode);  // the project's flag
    // The sidecar has no note, so the project's is used.
    EXPECT_EQ(cued.note, "project note");
    EXPECT_EQ(cued.size, 10);
    EXPECT_EQ(cued.hasPosition, false);
    const LibraryRecording& plain = library.recordings().at(1);
    EXPECT_EQ(plain.showName, "From Project");
    EXPECT_FALSE(plain.sessionType.has_value());
    EXPECT_EQ(plain.recordingDate, libraryTestDate(8));
    EXPECT_TRUE(plain.hasLXCues);
    EXPECT_EQ(plain.hasPosition, true);
    // No cue document was read for this take, so the flag stays unset instead of becoming false.
    EXPECT_FALSE(plain.hasMillumin.has_value());
    EXPECT_EQ(plain.size, 20);
    EXPECT_EQ(plain.runNumber, 1);
    flushSave();

    // The library is marked as migrated, so a second import is ignored as a whole and asks for no
    // save.
    library.migrateProjectRecordings({item(folder + "/plain.mov", "again.mov")});
    settle();
    m_scheduler.advance(1s);
    test::processEvents();
    EXPECT_EQ(library.recordings().size(), 2);
    EXPECT_EQ(m_saves, 1);
}

TEST_F(RecordingLibraryManagerTest, NewTakesGetTheDurationFfprobeMeasures)
{
    const QString shows = m_root + "/shows";
    QDir().mkpath(shows);
    test::TestTakeOptions longer;
    longer.seconds = 2.5;
    test::TestTakeOptions shorter;
    shorter.seconds = 1.5;
    // A take without picture checks that the duration does not depend on a video stream.
    shorter.picture = false;
    ASSERT_TRUE(test::makeTestTake(shows + "/long.mp4", longer));
    ASSERT_TRUE(test::makeTestTake(shows + "/short.mov", shorter));
    writeLibraryTestSidecar(shows + "/long.mp4", "Hamlet", "Show");
    writeLibraryTestSidecar(shows + "/short.mov", "Hamlet", "Show");
    writeLibraryTestTake(shows + "/not a movie.mov");

    // The application's loader: the movie reader.
    make(false, {}, true);
    m_manager->addRecording(shows + "/long.mp4");
    m_manager->addRecording(shows + "/short.mov");
    m_manager->addRecording(shows + "/not a movie.mov");
    // Entries appear before their durations, so both are awaited. The third take is left out of
    // the duration condition because its hundred bytes of filler never give one.
    ASSERT_TRUE(test::waitUntil([&] {
        return m_manager->recordings().size() == 3 && m_manager->recordings().at(0).duration
               && m_manager->recordings().at(1).duration;
    }));
    settle();
    const auto longProbe = ffprobeDuration(shows + "/long.mp4");
    const auto shortProbe = ffprobeDuration(shows + "/short.mov");
    ASSERT_TRUE(longProbe && shortProbe);
    // Compared with what ffprobe measures rather than the requested 2.5 seconds, since the encoded
    // file need not be exactly that long.
    EXPECT_NEAR(*m_manager->recordings().at(0).duration, *longProbe, 1e-6);
    EXPECT_NEAR(*m_manager->recordings().at(1).duration, *shortProbe, 1e-6);
    EXPECT_FALSE(m_manager->recordings().at(2).duration.has_value());
}

TEST_F(RecordingLibraryManagerTest, ZeroOrFailedDurationsStayAbsentAndSaveNothing)
{
    const QString shows = m_root + "/shows";
    writeLibraryTestTake(shows + "/zero.mov");
    writeLibraryTestTake(shows + "/nan.mov");
    writeLibraryTestTake(shows + "/ok.mov");
    // One loader for three outcomes, told apart by filename: zero, not a number, and a usable 90.5
    // seconds.
    auto& library = make(false, [](const QString& path) -> std::optional<double> {
        if (path.endsWith("zero.mov"))
            return 0.0;
        if (path.endsWith("nan.mov"))
            return std::numeric_limits<double>::quiet_NaN();
        return 90.5;
    });
    library.addRecording(shows + "/zero.mov");
    library.addRecording(shows + "/nan.mov");
    settle();
    settle();  // the duration loads asked for by the additions
    flushSave();
    // The flush above wrote the two additions. A save caused by storing a useless duration would
    // run in this time and raise the count to 2.
    m_scheduler.advance(2s);
    test::processEvents();
    EXPECT_EQ(m_saves, 1);
    EXPECT_FALSE(library.recordings().at(0).duration.has_value());
    EXPECT_FALSE(library.recordings().at(1).duration.has_value());

    library.addRecording(shows + "/ok.mov");
    settle();
    settle();
    EXPECT_EQ(library.recordings().at(2).duration, 90.5);
    flushSave();
    EXPECT_EQ(m_saves, 2);
}


TEST_F(RecordingLibraryManagerTest, TakeRemovedBeforeItsDurationArrivesIsNotBroughtBack)
{
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The loader blocks while the test goes on, so it runs on another thread; hence the atomic,
    // shared so that the loader's copies keep it alive.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto& library = make(false, [gate, started](const QString&) {
        started->store(true);
        // Holds the duration back until the test opens the gate. A shared future can be waited on
        // repeatedly, so the load for the take added again at the end passes straight through.
        gate.wait();
        return std::optional<double>(12.0);
    });
    writeLibraryTestTake(m_root + "/shows/a.mov");
    library.addRecording(m_root + "/shows/a.mov");
    const bool loading = test::waitUntil([&] { return started->load(); });
    ASSERT_EQ(library.recordings().size(), 1);
    // The entry is taken out while its duration is still being loaded; the result that arrives
    // later has no entry to belong to.
    library.setRecordings({});
    release.set_value();
    ASSERT_TRUE(loading);
    settle();
    flushSave();  // the one asked for by the addition
    m_scheduler.advance(2s);
    test::processEvents();
    EXPECT_TRUE(library.recordings().isEmpty());
    // Just the save from the addition. The late duration neither restores the entry nor asks for a
    // save of its own.
    EXPECT_EQ(m_saves, 1);

    // Its file may come into the library again.
    library.addRecording(m_root + "/shows/a.mov");
    settle();
    EXPECT_EQ(library.recordings().size(), 1);
}

TEST(MountWatcherTest, MountPointsOfTheTableWithEscapes)
{
    const QByteArray table = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                             "90 25 8:17 / /media/show\\040drive rw - exfat /dev/sdb1 rw\n"
                             "\n";
    // The mount point is the fifth field of a line. A space inside it is written as the octal
    // escape \040, which has to be decoded, and the blank last line is ignored.
    EXPECT_EQ(MountWatcher::mountPoints(table), (QSet<QString>{"/proc", "/", "/media/show drive"}));
}

// Each reading is compared with the one before: a new mount point is told
// as mounted, a vanished one as unmounted; the first reading tells nothing.
TEST(MountWatcherTest, TellsMountsAndUnmounts)
{
    ManualScheduler scheduler;
    SerialQueue reader(QStringLiteral("test.mountwatcher"));
    auto table = std::make_shared<QByteArray>("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    // The reader queue reads the table while the test replaces it, so both sides take this lock.
    auto mutex = std::make_shared<std::mutex>();
    auto reads = std::make_shared<std::atomic<int>>(0);
    MountWatcher watcher(scheduler, reader, [table, mutex, reads] {
        std::lock_guard lock(*mutex);
        ++*reads;
        return *table;
    });
    QStringList events;
    QObject::connect(&watcher, &MountWatcher::volumeMounted, [&](const QString& p) { events.append("+" + p); });
    QObject::connect(&watcher, &MountWatcher::volumeUnmounted, [&](const QString& p) { events.append("-" + p); });
    watcher.start();
    // One watch interval: advance the clock, run what is due, then process events so that signals
    // posted back from the reader queue are delivered.
    auto tick = [&] {
        scheduler.advance(MountWatcher::kInterval);
        scheduler.runDue();
        test::processEvents();
    };
    // A second reading is taken only once the first was compared.
    ASSERT_TRUE(test::waitUntil([&] {
        tick();
        return *reads >= 2;
    }));
    // Puts a new table in place and ticks until an event follows. The inner block releases the
    // lock before the wait; held any longer, it would block the reading that is waited for.
    auto reading = [&](const QByteArray& text) {
        {
            std::lock_guard lock(*mutex);
            *table = text;
        }
        const qsizetype before = events.size();
        return test::waitUntil([&] {
            tick();
            return events.size() > before;
        });
    };
    ASSERT_TRUE(reading("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n90 25 8:17 / /media/show rw - vfat /dev/sdb1 rw\n"));
    ASSERT_TRUE(reading("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    // The exact list also shows that the root mount, present in all the tables, was never
    // reported.
    EXPECT_EQ(events, (QStringList{"+/media/show", "-/media/show"}));
    watcher.stop();
}

TEST_F(RecordingLibraryManagerTest, MountedVolumeRefreshesBookmarksAndRescans)
{
    auto table = std::make_shared<QByteArray>("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    auto mutex = std::make_shared<std::mutex>();
    // Has to be set before make(), which turns mount watching on only when a table is given.
    m_mountTable = [table, mutex] {
        std::lock_guard lock(*mutex);
        return *table;
    };
    const QString watched = m_root + "/watched";
    QDir().mkpath(watched);
    auto& library = make();
    library.addWatchedFolder(watched);
    settle();
    settle();
    int scans = 0;
    QObject::connect(&library, &RecordingLibraryManager::scanFinished, [&] { ++scans; });

    // The pickup loop is off here, so this take stays unnoticed until a mount brings about a scan.
    writeLibraryTestTake(watched + "/found on mount.mov");
    m_scheduler.advance(MountWatcher::kInterval);
    settle();
    EXPECT_EQ(scans, 0);  // the table did not change

    {
        std::lock_guard lock(*mutex);
        // Adds a mount point and keeps the old one, so the next reading differs by exactly one
        // mount.
        table->append("90 25 8:17 / /media/show\\040drive rw - exfat /dev/sdb1 rw\n");
    }
    m_scheduler.advance(MountWatcher::kInterval);
    ASSERT_TRUE(test::waitUntil([&] { return scans == 1; }));
    EXPECT_EQ(paths(), QStringList{watched + "/found on mount.mov"});
}

TEST_F(RecordingLibraryManagerTest, OnePickupLoopHowEverOftenItIsStarted)
{
    // The loop is already running after make(true), so the two calls below are a second and a
    // third start.
    auto& library = make(true);
    library.startPickupLoop();
    library.startPickupLoop();
    m_scheduler.advance(RecordingLibraryManager::kPickupInterval);
    ASSERT_TRUE(test::waitUntil([&] { return library.pickupPassCount() == 1; }));
    test::processEvents();
    // Three loops would have made three passes in the same interval.
    EXPECT_EQ(library.pickupPassCount(), 1);
    // Stops one millisecond short of the next pass, so a loop started with another offset would
    // show itself here.
    m_scheduler.advance(RecordingLibraryManager::kPickupInterval - 1ms);
    test::processEvents();
    EXPECT_EQ(library.pickupPassCount(), 1);
}

}  // namespace

}  // namespace RecordingLibraryManagerTest_cpp
