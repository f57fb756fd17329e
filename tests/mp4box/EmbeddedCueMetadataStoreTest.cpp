// The embedded cue metadata store end to end with the project's MP4Box and
// real movies, and its failure paths with small stand-in tools (shell
// scripts) that misbehave on purpose.

#include "Mp4BoxTestSupport.h"

#include "log/AppLogManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "mp4/QDLXBoxReader.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace corvallet::test {
namespace EmbeddedCueMetadataStoreTest_cpp {

namespace {

using Store = EmbeddedCueMetadataStore;

// Id and dates are fixed, so two records differ only in the show name and their JSON can be
// compared byte for byte. The label holds quotes, a semicolon and a non-ASCII letter to show that
// such text survives the tool's command line and the file.
SidecarData record(const QString& show)
{
    SidecarData meta;
    meta.showName = show;
    meta.sessionType = QStringLiteral("Show");
    meta.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    CueEvent cue;
    cue.id = QUuid::fromString(QStringLiteral("{6F2B6A8E-1C1B-4F7B-9D0A-3A1C1E2D3F40}"));
    cue.cueNumber = 12.5;
    cue.cueLabel = QStringLiteral("Blackout; \"quoted\" é");
    cue.videoTimestamp = 4.25;
    cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'004, Qt::UTC);
    meta.cues << cue;
    return meta;
}

// Takes for granted that encoding succeeds; only use it on records built by the tests.
QByteArray json(const SidecarData& meta)
{
    return *meta.encodedJSON();
}

// Sets TINDAMAR_MP4BOX_PATH for one test.
class ToolVariable {
public:
    // The variable belongs to the whole process, so it must be set before the store looks for its
    // tool and before a worker thread starts.
    explicit ToolVariable(const QString& tool) { qputenv("TINDAMAR_MP4BOX_PATH", tool.toUtf8()); }
    // Removes the variable instead of restoring an earlier value, so two of these objects must not
    // overlap in one test.
    ~ToolVariable() { qunsetenv("TINDAMAR_MP4BOX_PATH"); }
};

// The body comes without the interpreter line, which is added here. The execute bit is needed
// because the store passes over files that cannot run.
QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = QDir(folder).filePath(name);
    writeBytes(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// What must be true after every embedding, successful or not.
void expectNoWorkFilesLeft(const QString& movie)
{
    // The trailing wildcard also catches files the tool may derive from the output name. Hidden is
    // needed because the rewritten movie's name starts with a dot.
    const QFileInfo rewritten(Store::rewrittenMoviePath(movie));
    EXPECT_TRUE(rewritten.dir().entryList({rewritten.fileName() + QStringLiteral("*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    // This looks in the temporary folder shared by all processes, so another embedding running at
    // the same moment would make the check fail.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("tindamar-mp4box-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// The name becomes the test's suffix, so it must be unique and use only characters that GoogleTest
// accepts. The file name varies extension and case, and the arguments vary the box layout of the
// movie.
struct TakeShape {
    const char* name;
    const char* fileName;
    QStringList muxerArguments;
};

class EmbeddedStoreTakes : public ::testing::TestWithParam<TakeShape> {};

TEST_P(EmbeddedStoreTakes, embedsReplacesAndReadsBackThroughEveryReader)
{
    const TakeShape shape = GetParam();
    ToolVariable tool(mp4BoxToolPath());
    const QString dir = makeTempDir(QStringLiteral("store"));
    const QString movie = makeMovie(dir, QString::fromLatin1(shape.fileName), 8, shape.muxerArguments);
    // The mode 0640 differs from the 0644 that a new file gets under the common umask 022. The
    // later comparison therefore shows that the replacement takes over the movie's permissions.
    QFile::setPermissions(movie, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // Summary, size and permissions have to be taken before the first write, as every later check
    // measures against them.
    const QString probeBefore = probeSummary(movie);
    const qint64 sizeBefore = QFileInfo(movie).size();
    const auto permissionsBefore = QFileInfo(movie).permissions();

    const Store store;
    const SidecarData first = record(QStringLiteral("Hamlet"));
    const Expected<void> written = store.write(first, movie);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    expectNoWorkFilesLeft(movie);
    EXPECT_FALSE(QFileInfo::exists(Store::safetyCopyPath(movie)));
    EXPECT_EQ(QFileInfo(movie).permissions(), permissionsBefore);

    EXPECT_EQ(probeSummary(movie), probeBefore);
    const AtomTree tree = atomicParsleyTree(movie);
    EXPECT_FALSE(tree.text.contains(QLatin1String("error"), Qt::CaseInsensitive)) << tree.text.toStdString();
    // The meta box must be the last top-level box, or be followed only by mfra, the index that
    // fragmented movies keep at their end. With ftyp, moov, mdat, meta the remainder is empty and
    // passes.
    const qsizetype metaAt = tree.topLevel.indexOf(QStringLiteral("meta"));
    ASSERT_GE(metaAt, 0) << tree.text.toStdString();
    EXPECT_TRUE(tree.topLevel.mid(metaAt + 1).isEmpty() || tree.topLevel.mid(metaAt + 1) == QStringList{QStringLiteral("mfra")});
    // The first star opens the read result, the second the item in it, which may be absent. The
    // stored bytes must match the encoder's output exactly, not just decode to the same record.
    EXPECT_EQ(**QDLXBoxReader::readCueJSON(movie), json(first));

    // On the main thread the native reader answers; off it, too.
    const Expected<SidecarData> back = store.read(movie);
    ASSERT_TRUE(back) << back.error().message.toStdString();
    EXPECT_EQ(json(*back), json(first));
    // The optional gives the worker a place to construct its result. The join finishes before the
    // value is read, so no lock is needed.
    std::optional<Expected<SidecarData>> fromWorker;
    std::thread([&] { fromWorker.emplace(store.read(movie)); }).join();
    ASSERT_TRUE(fromWorker && *fromWorker);
    EXPECT_EQ(json(**fromWorker), json(first));

    // A second save replaces the item; the movie grows only by the item.
    const SidecarData second = record(QStringLiteral("Macbeth and more"));
    ASSERT_TRUE(store.write(second, movie));
    EXPECT_EQ(json(*store.read(movie)), json(second));
    // A second meta box would mean that the save added an item instead of replacing the old one.
    EXPECT_EQ(atomicParsleyTree(movie).topLevel.count(QStringLiteral("meta")), 1);
    // The size is measured from before the first save. Had the first item stayed in the file, the
    // growth would include its JSON too and pass the allowance of 256 bytes for box overhead.
    EXPECT_LT(QFileInfo(movie).size() - sizeBefore, json(second).size() + 256);
    EXPECT_EQ(probeSummary(movie), probeBefore);
}

// The layouts differ on purpose: fragments with an empty moov, a plain file, and one with moov
// moved to the front. Upper-case extensions show that the MP4 check ignores case. The last
// argument turns each shape's name into a readable test name.
INSTANTIATE_TEST_SUITE_P(
    Takes, EmbeddedStoreTakes,
    ::testing::Values(
        TakeShape{"fragmented", "Take.mp4", {QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov")}},
        TakeShape{"plainUpperCase", "Act1.MP4", {}},
        TakeShape{"m4v", "clip.M4V", {QStringLiteral("-f"), QStringLiteral("mp4"), QStringLiteral("-movflags"), QStringLiteral("+faststart")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddedStore, refusesMoviesThatAreNotMP4)
{
    // A working tool is set, so the refusal can only come from the movie's name.
    ToolVariable tool(mp4BoxToolPath());
    const QString dir = makeTempDir(QStringLiteral("store"));
    for (const char* name : {"take.mov", "take.MOV", "take.mkv"}) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        writeBytes(path, QByteArray(100, 'x'));
        const Expected<void> r = Store().write(record(QStringLiteral("A")), path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, Store::commandFailed);
        EXPECT_EQ(r.error().message, QStringLiteral("Embedded cue metadata is only enabled for MP4 recordings."));
        // The refusal has to come before anything is written to the movie.
        EXPECT_EQ(fileBytes(path), QByteArray(100, 'x'));
    }
}

// Tools that fail, hang, write nothing or write the wrong thing: the movie
// stays as it was and no work file is left.
TEST(EmbeddedStore, leavesTheMovieUntouchedWhenTheToolMisbehaves)
{
    const QString dir = makeTempDir(QStringLiteral("store"));
    // The three lengths bracket the duration check: against 3 s, a result of 2.4 s is refused and
    // one of 2.7 s is accepted, so the limit lies between them.
    const QString real = makeMovie(dir, QStringLiteral("real.mp4"), 3, {}, false, 10);
    const QString shorter = makeMovie(dir, QStringLiteral("shorter.mp4"), 2.4, {}, false, 10);
    const QString slightlyShorter = makeMovie(dir, QStringLiteral("slightly.mp4"), 2.7, {}, false, 10);
    // Shell prefix that walks through the arguments and keeps the one after -out. The scripts can
    // then write exactly where the store expects the rewritten movie.
    const QByteArray findOut = "out=; while [ $# -gt 0 ]; do [ \"$1\" = -out ] && out=\"$2\"; shift; done\n";
    struct Case {
        const char* name;
        QByteArray script;
        // The duration cases need a movie that can be parsed. The others get 1000 filler bytes,
        // which makes the sizes in the messages easy to follow.
        bool realMovie;
        QString message;  // empty: the embedding succeeds
    };
    // The rows get further through the store's checks one by one: output present, exit code, size,
    // video track, duration. Of 1000 bytes, 400 is refused for its size, while 500, exactly half,
    // passes that check and fails for want of a video track. The failure text joins standard
    // output and standard error, and only its outer whitespace is trimmed.
    const QList<Case> cases{
        {"noOutput", "exit 0\n", false, QStringLiteral("MP4Box did not produce the expected output.")},
        {"silentFailure", "exit 2\n", false, QStringLiteral("MP4Box exited with code 2.")},
        {"failureText", "echo 'partial line'; echo '  Could not open input  ' >&2; exit 1\n", false,
         QStringLiteral("partial line\n\n  Could not open input")},
        {"tooSmall", findOut + "head -c 400 /dev/zero > \"$out\"\n", false,
         QStringLiteral("Refusing to replace take.mp4: MP4Box produced 400 bytes from 1000.")},
        {"halfSizeButNoVideo", findOut + "head -c 500 /dev/zero > \"$out\"\n", false,
         QStringLiteral("Refusing to replace take.mp4: the rewritten file has no video track.")},
        {"muchShorter", findOut + "cp '" + shorter.toUtf8() + "' \"$out\"\n", true,
         QStringLiteral("Refusing to replace take.mp4: rewritten duration 2.4s vs 3.0s.")},
        {"slightlyShorter", findOut + "cp '" + slightlyShorter.toUtf8() + "' \"$out\"\n", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = QDir(dir).filePath(QStringLiteral("take.mp4"));
        // QFile::copy does not overwrite, so the previous case's movie has to go first.
        QFile::remove(movie);
        if (c.realMovie)
            ASSERT_TRUE(QFile::copy(real, movie));
        else
            writeBytes(movie, QByteArray(1000, 'm'));
        const QByteArray before = fileBytes(movie);
        ToolVariable tool(writeScript(dir, QStringLiteral("fake-%1").arg(QString::fromLatin1(c.name)), c.script));
        const Expected<void> r = Store().write(record(QStringLiteral("A")), movie);
        // Checked ahead of the branch below, because success and failure must both clean up.
        expectNoWorkFilesLeft(movie);
        EXPECT_FALSE(QFileInfo::exists(Store::safetyCopyPath(movie)));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(r) << r.error().message.toStdString();
            // The tool copied this file to its output, so equal bytes prove that the output really
            // took the movie's place.
            EXPECT_EQ(fileBytes(movie), fileBytes(slightlyShorter));
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(fileBytes(movie), before);
    }
}

// When the final rename fails, the error is logged with the safety copy's
// name.
TEST(EmbeddedStore, keepsTheSafetyCopyWhenTheReplaceFails)
{
    const QString dir = makeTempDir(QStringLiteral("store"));
    const QString real = makeMovie(dir, QStringLiteral("real.mp4"), 2, {}, false, 10);
    const QString movie = QDir(dir).filePath(QStringLiteral("take.mp4"));
    // The script below ends with src holding the last argument, so it relies on the store passing
    // the movie last. It removes the original only after copying it, so the output is good and
    // just the rename can fail.
    ASSERT_TRUE(QFile::copy(real, movie));
    // The tool writes a good movie, then a folder full of files takes the
    // movie's place, which no rename can replace.
    ToolVariable tool(writeScript(
        dir, QStringLiteral("fake"),
        "out=; while [ $# -gt 0 ]; do [ \"$1\" = -out ] && out=\"$2\"; src=\"$1\"; shift; done\n"
        "cp \"$src\" \"$out\" && rm \"$src\" && mkdir \"$src\" && touch \"$src/x\"\n"));
    const Expected<void> r = Store().write(record(QStringLiteral("A")), movie);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.startsWith(QStringLiteral("Could not replace take.mp4"))) << r.error().message.toStdString();
    // The work files go even on this path.
    expectNoWorkFilesLeft(movie);
    // Entries may still be queued, so the log is flushed and pending events run before the entries
    // are read.
    AppLogManager::shared().flush();
    processEvents(10);
    bool logged = false;
    // Other entries may come before or after, so one match anywhere is enough. Level, category and
    // text must all fit, and the text gives file names without their folder.
    for (const AppLogEntry& e : AppLogManager::shared().entries())
        logged = logged || (e.level == QLatin1String("ERROR") && e.category == QLatin1String("metadata")
                            && e.message == QLatin1String("Replace failed for take.mp4; original preserved at take.mp4.qvbackup"));
    EXPECT_TRUE(logged);
}

TEST(EmbeddedStore, stopsAToolThatHangsAndReportsTheLimit)
{
    const QString dir = makeTempDir(QStringLiteral("store"));
    // With exec the sleep takes over the shell's process, so stopping the child ends the sleep
    // itself and leaves no orphan behind.
    const QString hang = writeScript(dir, QStringLiteral("hang"), "exec sleep 60\n");
    // One second against a sleep of sixty keeps the test quick and leaves no doubt about which
    // limit ended the run.
    const Expected<QString> r = Store::runMP4Box(hang, {}, std::nullopt, std::chrono::seconds(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral("MP4Box took longer than 1 s, stopped."));
}

// Off the main thread the rewrite of a long take gets the time its size
// needs: 30 s, and 1 s more for every 20 MB.
TEST(EmbeddedStore, givesTheRewriteOfALongTakeTheTimeItsSizeNeeds)
{
    struct Case {
        qint64 bytes;
        qint64 milliseconds;
    };
    // Only full steps of 20,000,000 bytes count: one byte less still gives 30 s, and 2,000,000,000
    // bytes are 100 steps, so 30 + 100 = 130 s. An unknown size is treated like an empty file.
    const Case cases[] = {
        {-1, 30'000},                   // size unknown
        {0, 30'000},
        {19'999'999, 30'000},
        {20'000'000, 31'000},
        {2'000'000'000, 130'000},       // about 20 minutes of 1080p H.264
        {60'000'000'000, 3'030'000},    // a three-hour ProRes-sized movie
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Store::writeTimeLimit(c.bytes).count(), c.milliseconds);
    }
}

TEST(EmbeddedStore, readsItemNumbersFromInfoLines)
{
    struct Case {
        const char* line;
        std::optional<qint64> id;
    };
    // The number must follow an upper-case ID and whitespace, a tab included. The first match on
    // the line wins, so "ID 5 and ID 6" gives 5, and a number too big for qint64 gives nothing
    // instead of a wrapped value.
    for (const Case& c : {Case{"Item #1 - ID 12 - name \"tindamar-cues.json\"", 12}, Case{"ID\t4 x", 4},
                          Case{"no number here", std::nullopt}, Case{"ID 99999999999999999999999", std::nullopt},
                          Case{"item id 3", std::nullopt}, Case{"ID 5 and ID 6", 5}}) {
        EXPECT_EQ(Store::parseItemID(QString::fromLatin1(c.line)), c.id) << c.line;
    }

    const QString dir = makeTempDir(QStringLiteral("store"));
    // A matching name beats the JSON type, in either letter case, and the last matching line wins:
    // of 5, 9 and 3 the answer is 3. The scripts ignore their arguments, so m.mp4 need not exist.
    const QString named = writeScript(dir, QStringLiteral("named"),
                                      "echo 'Item #1 - ID 5 - name tindamar-cues.json'\n"
                                      "echo 'Item #2 - ID 9 - mimetype application/json'\n"
                                      "echo 'Item #3 - ID 3 - name TINDAMAR-CUES.JSON'\n");
    EXPECT_EQ(*Store::findItemID(named, QStringLiteral("m.mp4")), QStringLiteral("3"));
    // Without a matching name the JSON item is taken. The track line also carries an ID, 1, which
    // must not be mistaken for an item.
    const QString json = writeScript(dir, QStringLiteral("json"),
                                     "echo 'Track # 1 Info - ID 1 - TimeScale 1000'\n"
                                     "echo 'Item #1 - ID 7 - mimetype application/json'\n");
    EXPECT_EQ(*Store::findItemID(json, QStringLiteral("m.mp4")), QStringLiteral("7"));
    const QString none = writeScript(dir, QStringLiteral("none"), "echo 'No meta box'\n");
    const Expected<QString> missing = Store::findItemID(none, QStringLiteral("m.mp4"));
    ASSERT_FALSE(missing);
    // A tool that runs well but lists no item is reported by its own code, so callers can tell "no
    // cues" from a failed command.
    EXPECT_EQ(missing.error().code, Store::itemNotFound);
}

// Reading falls back to the tool when the native reader finds nothing, but
// only off the main thread.
TEST(EmbeddedStore, fallsBackToTheToolOnlyOffTheMainThread)
{
    const QString dir = makeTempDir(QStringLiteral("store"));
    const QString movie = QDir(dir).filePath(QStringLiteral("take.mp4"));
    // 70,000 filler bytes are more than the 64 KiB below which movies are not searched, and hold
    // no item for the native reader to find.
    writeBytes(movie, QByteArray(70'000, 'x'));
    // The script creates this file whenever it starts, so its absence proves that the tool was not
    // run.
    const QString marker = QDir(dir).filePath(QStringLiteral("ran"));
    writeBytes(QDir(dir).filePath(QStringLiteral("item.json")), json(record(QStringLiteral("Fallback"))));
    // Plays both steps of the fallback: -info lists item 2, and -dump-item delivers the JSON only
    // when asked for that number. It writes to its current folder, so the store must start it in
    // the folder where it later looks for the file.
    ToolVariable tool(writeScript(dir, QStringLiteral("fake"),
                                  "touch '" + marker.toUtf8() + "'\n"
                                  "case \"$2\" in\n"
                                  "  -info) echo 'Item #1 - ID 2 - name tindamar-cues.json' ;;\n"
                                  "  -dump-item) [ \"$3\" = 2 ] && cp '" + dir.toUtf8() + "/item.json' ./tindamar-cues.json ;;\n"
                                  "esac\n"));

    const Expected<SidecarData> onMain = Store().read(movie);
    ASSERT_FALSE(onMain);
    EXPECT_EQ(onMain.error().code, Store::itemNotFound);
    // Waiting for a child process would block the main thread, so the read gives up there without
    // starting the tool.
    EXPECT_FALSE(QFileInfo::exists(marker));

    std::optional<Expected<SidecarData>> offMain;
    std::thread([&] { offMain.emplace(Store().read(movie)); }).join();
    ASSERT_TRUE(offMain && *offMain) << offMain->error().message.toStdString();
    EXPECT_EQ((*offMain)->showName, QStringLiteral("Fallback"));
    EXPECT_TRUE(QFileInfo::exists(marker));
    // The folder that received the dumped item must be gone after the read as well.
    expectNoWorkFilesLeft(movie);

    // Small files are not looked at at all.
    const QString small = QDir(dir).filePath(QStringLiteral("small.mp4"));
    writeBytes(small, QByteArray(10'000, 'x'));
    // The earlier read left the marker behind; without this the last check would fail even if the
    // tool stayed idle.
    QFile::remove(marker);
    std::optional<Expected<SidecarData>> fromSmall;
    std::thread([&] { fromSmall.emplace(Store().read(small)); }).join();
    EXPECT_EQ(fromSmall->error().code, Store::itemNotFound);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(EmbeddedStore, turnsTheToolsNotFoundTextsIntoItemNotFound)
{
    const QString dir = makeTempDir(QStringLiteral("store"));
    const QString movie = QDir(dir).filePath(QStringLiteral("take.mp4"));
    writeBytes(movie, QByteArray(70'000, 'x'));
    // The item is listed, so the lookup succeeds and only the dump fails, with exit code 1. The
    // code expected below therefore has to come from the wording of the error text.
    ToolVariable tool(writeScript(dir, QStringLiteral("fake"),
                                  "case \"$2\" in\n"
                                  "  -info) echo 'ID 1 tindamar-cues.json' ;;\n"
                                  "  -dump-item) echo 'Error: item NOT FOUND: no readable item' >&2; exit 1 ;;\n"
                                  "esac\n"));
    std::optional<Expected<SidecarData>> r;
    // Run on a worker, because on the main thread the tool would not be started and the test would
    // prove nothing.
    std::thread([&] { r.emplace(Store().read(movie)); }).join();
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().code, Store::itemNotFound);
}

TEST(EmbeddedStore, looksForTheToolInOrderAndPassesOverFilesThatCannotRun)
{
    const QString dir = makeTempDir(QStringLiteral("places"));
    // Exists but has no execute bit, so the search must go on past it instead of stopping with an
    // error.
    const QString notExecutable = QDir(dir).filePath(QStringLiteral("plain"));
    writeBytes(notExecutable, "#!/bin/sh\n");
    QDir(dir).mkpath(QStringLiteral("res/Tools"));
    const QString inResources = writeScript(dir + QStringLiteral("/res/Tools"), QStringLiteral("MP4Box"), "exit 0\n");
    // Stays empty, so the search path has to continue to bin2.
    QDir(dir).mkpath(QStringLiteral("bin1"));
    QDir(dir).mkpath(QStringLiteral("bin2"));
    const QString onPath = writeScript(dir + QStringLiteral("/bin2"), QStringLiteral("MP4Box"), "exit 0\n");
    const QString fixed = writeScript(dir, QStringLiteral("fixed"), "exit 0\n");

    // Each step takes away the place that won and expects the next: resources, then the fixed
    // paths, then the search path. The environment path is set first but passed over until it
    // names a file that can run.
    Store::ToolPlaces places;
    places.environmentPath = notExecutable;
    places.resourcesFolder = dir + QStringLiteral("/res");
    places.fixedPaths = {QDir(dir).filePath(QStringLiteral("absent")), fixed};
    // The leading, doubled and trailing colons make empty entries, which must not upset the
    // search.
    places.searchPath = QStringLiteral("::") + dir + QStringLiteral("/bin1:") + dir + QStringLiteral("/bin2:");
    EXPECT_EQ(*Store::locateMP4Box(places), inResources);
    places.resourcesFolder = dir + QStringLiteral("/nowhere");
    EXPECT_EQ(*Store::locateMP4Box(places), fixed);
    places.fixedPaths.clear();
    EXPECT_EQ(*Store::locateMP4Box(places), onPath);
    // The search path still leads to a usable tool here, so this shows that the environment path
    // goes before it.
    places.environmentPath = fixed;
    EXPECT_EQ(*Store::locateMP4Box(places), fixed);
    // Clears the other places, so the file that cannot run is the only candidate left.
    places = {};
    places.environmentPath = notExecutable;
    const Expected<QString> none = Store::locateMP4Box(places);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, Store::mp4BoxNotFound);
    EXPECT_EQ(none.error().message, QStringLiteral("MP4Box is not available."));

    // The application's resources: lib/corvallet beside its bin folder,
    // where the build puts the project's MP4Box.
    EXPECT_EQ(Store::resourcesFolder(), QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvallet")));
    // Looks at the build tree itself, so the project's MP4Box must be built and put in place
    // before this test runs.
    EXPECT_TRUE(QFileInfo(QStringLiteral(CORVALLET_BINARY_DIR "/bin/../lib/corvallet/Tools/MP4Box")).isExecutable());
}

TEST(EmbeddedStore, namesItsCompanionFiles)
{
    // The recovery file drops the movie's extension, while the other two names keep it. All three
    // lie beside the movie, so the rewritten file can be renamed into place within one file
    // system.
    EXPECT_EQ(Store::recoveryURL(QStringLiteral("/shows/Act1.mp4")), QStringLiteral("/shows/.Act1.tindamar-cues-recovery.json"));
    EXPECT_EQ(Store::rewrittenMoviePath(QStringLiteral("/shows/Act1.mp4")), QStringLiteral("/shows/.tmp_embed_Act1.mp4"));
    EXPECT_EQ(Store::safetyCopyPath(QStringLiteral("/shows/Take.mp4")), QStringLiteral("/shows/Take.mp4.qvbackup"));
    // The call yields a path that does not exist yet. Its prefix is the one expectNoWorkFilesLeft
    // searches for, so change both together or that check finds nothing and passes.
    const QString work = Store::makeWorkDirectory();
    EXPECT_TRUE(QFileInfo(work).fileName().startsWith(QStringLiteral("tindamar-mp4box-")));
    EXPECT_FALSE(QFileInfo::exists(work));
}

}  // namespace

}  // namespace EmbeddedCueMetadataStoreTest_cpp
}  // namespace corvallet::test
