/*
 * Drives the atomic write, copy and move functions of the corvallet namespace against real files
 * and checks what is left on disk afterwards. Most tests follow one path: make a temporary folder,
 * stage files with put, call the function, then compare contents through readAll and the folder's
 * full listing through entries, so that a stray temporary fails a test as surely as wrong bytes
 * do. Tests of rules common to the ways of writing loop over kWriters, whose uncached entry shares
 * one writer object within the process. The move tests stage the destination before the call,
 * because what already stands there decides the outcome.
 */
#include "foundation/AtomicFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace AtomicFileTest_cpp {

using namespace corvallet;

namespace {

// A file that can't be opened reads as "<missing>" and not as empty bytes, so a lost file can't
// pass for one that was written empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opening with WriteOnly truncates an existing file and keeps its inode. The QFile closes on
// return, which flushes the bytes before the caller looks at the file. A failed ASSERT_TRUE
// returns from this helper alone, not from the test that called it.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// QDir::Hidden is needed because the temporaries begin with a dot; without it the leftovers that
// the tests look for would not be listed. Sorting by name gives a fixed order to compare against.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

using Writer = std::function<Expected<void>(const QString& path, const QByteArray& bytes)>;

struct WriterCase {
    const char* name;
    Writer write;
};

// Built on the first call and kept until the process ends, so one writer meets many targets, and
// also has to work again after a write that failed.
UncachedFileWriter& uncachedWriter()
{
    static UncachedFileWriter writer;
    return writer;
}

// The lambdas bring the three functions to the one Writer signature. The named temporary case
// leaves out the optional third argument, the temporary's name, which NamedTemporaryNames passes
// itself.
const WriterCase kWriters[] = {
    {"QSaveFile", [](const QString& p, const QByteArray& b) { return writeFileAtomically(p, b); }},
    {"named temporary", [](const QString& p, const QByteArray& b) { return writeFileViaNamedTemp(p, b); }},
    {"uncached", [](const QString& p, const QByteArray& b) { return uncachedWriter().write(p, b); }},
};

// How many of the file's pages the page cache holds.
std::optional<std::size_t> cachedPages(const QString& path)
{
    // Maps the file and asks mincore which of its pages are resident. Mapping alone reads no data
    // in, so taking the measure doesn't fill the cache it measures. The result is empty when there
    // is nothing to count or a call fails.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat about {};
    std::optional<std::size_t> cached;
    // mmap refuses a length of zero, so an empty file skips the mapping and leaves the count
    // unset.
    if (::fstat(fd, &about) == 0 && about.st_size > 0) {
        const std::size_t length = std::size_t(about.st_size);
        if (void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED) {
            const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
            // mincore fills one byte per page, and a partly used last page counts too, so the
            // division rounds up: with 4096-byte pages, 4097 bytes give (4097 + 4095) / 4096 = 2
            // entries. Only the lowest bit of each entry tells whether the page is resident.
            std::vector<unsigned char> resident((length + page - 1) / page);
            if (::mincore(map, length, resident.data()) == 0)
                cached = std::size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
            ::munmap(map, length);
        }
    }
    ::close(fd);
    return cached;
}

}  // namespace

// The listing after the second write must hold the target alone, which shows that neither the
// first write nor the replacement left a temporary behind.
TEST(AtomicFile, WritesAndReplaces)
{
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        const QString folder = test::makeTempDir();
        const QString path = folder + QStringLiteral("/project.json");
        ASSERT_TRUE(w.write(path, "first"));
        ASSERT_TRUE(w.write(path, "second, longer"));
        EXPECT_EQ(readAll(path), QByteArray("second, longer"));
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("project.json")});
    }
}

// Two writers replace one file at once, each with its own whole content:
// every write is answered done (the one that lands later replaces the other
// in its turn, as a later write does), and the file holds one of them whole.
TEST(AtomicFile, TwoWritersOfOneFileAtOnceAreEachAnsweredDone)
{
    // Each entry is a factory and not a writer, so that every thread gets its own. The factory
    // runs in the lambda's capture list, on the main thread, before the new thread starts.
    const struct {
        const char* name;
        std::function<Writer()> writer;
    } kinds[] = {
        {"QSaveFile", [] { return Writer([](const QString& p, const QByteArray& b) { return writeFileAtomically(p, b); }); }},
        {"named temporary", [] { return Writer([](const QString& p, const QByteArray& b) { return writeFileViaNamedTemp(p, b); }); }},
        {"uncached", [] {
             // A std::function must be copyable; through the shared_ptr all copies of this one use
             // the same writer object, which lives until the last copy is gone.
             auto own = std::make_shared<UncachedFileWriter>();
             return Writer([own](const QString& p, const QByteArray& b) { return own->write(p, b); });
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString path = test::makeTempDir() + QStringLiteral("/record.json");
        // The contents differ in both length and letter, so a mixture, a cut-off file or a short
        // write over a longer one equals neither of them.
        const QByteArray contents[] = {QByteArray(1000, 'a'), QByteArray(7000, 'b')};
        // Each thread appends only to its own vector and the main thread reads them after both
        // joins, so no lock is needed.
        std::vector<QString> failures[2];
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w)
            writers.emplace_back([&, w, write = kind.writer()] {
                // A hundred rounds on each side give the two writers many chances to overlap.
                // Failures are collected and reported after the joins, not asserted in the thread.
                for (int n = 0; n < 100; ++n)
                    if (const Expected<void> written = write(path, contents[w]); !written)
                        failures[w].push_back(written.error().message);
            });
        for (std::thread& t : writers)
            t.join();
        // The streamed message is evaluated only when the expectation fails, so front() is never
        // called on an empty vector.
        for (int w = 0; w < 2; ++w)
            EXPECT_TRUE(failures[w].empty()) << failures[w].size() << " of writer " << w << "'s 100 writes answered failed: "
                                             << failures[w].front().toStdString();
        const QByteArray now = readAll(path);
        EXPECT_TRUE(now == contents[0] || now == contents[1]) << "the file holds " << now.size() << " bytes";
    }
}

// One writer rewrites a record as it grows and shrinks, across the sizes
// where the disk's blocks end: each write reads back whole, to its last
// byte, and on a disk's file system leaves none of the file in the page
// cache. In memory (tmpfs, the page cache itself) the same writes read back
// whole too.
TEST(AtomicFile, AnUncachedWriteReadsBackWholeAndLeavesNothingCached)
{
    constexpr long kTmpfs = 0x01021994;
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/corvallet-uncached-XXXXXX"));
    ASSERT_TRUE(inMemory.isValid()) << "a folder in /dev/shm: " << inMemory.errorString().toStdString();
    // Both folders go through the same writes; only the page cache check depends on the file
    // system, which statfs reports below.
    for (const QString& folder : {test::makeTempDir(), inMemory.path()}) {
        SCOPED_TRACE(folder.toStdString());
        struct statfs where {};
        ASSERT_EQ(::statfs(QFile::encodeName(folder).constData(), &where), 0);
        const bool onDisk = long(where.f_type) != kTmpfs;
        // The first folder is the proof that the page cache is passed by.
        if (folder != inMemory.path())
            ASSERT_TRUE(onDisk) << folder.toStdString() << " is on tmpfs; the proof needs a folder on a disk's file system";
        const QString path = folder + QStringLiteral("/take.recovery.json");
        // One writer serves all the sizes in a folder, so whatever it keeps between writes has to
        // cope with a larger, smaller or empty next one.
        UncachedFileWriter writer;
        // 4095, 4096 and 4097 fall just before, on and just after a 4096-byte boundary. 3 * 1024 *
        // 1024 + 5 is 768 such blocks and 5 bytes, so its tail is far from full. The drop to 100
        // and then 0 would show a file that kept its former length.
        for (const qsizetype size : {qsizetype(1), qsizetype(4095), qsizetype(4096), qsizetype(4097),
                                     qsizetype(3 * 1024 * 1024 + 5), qsizetype(100), qsizetype(0),
                                     qsizetype(5 * 1024 * 1024)}) {
            SCOPED_TRACE(size);
            QByteArray bytes(size, Qt::Uninitialized);
            // The letters depend on position and size, so bytes left from the write before don't
            // match at the same offset: size 4096 starts with 'o' (4096 % 26 = 14) and size 4097
            // with 'p'.
            for (qsizetype i = 0; i < size; ++i)
                bytes[i] = char('a' + (i * 7 + size) % 26);
            ASSERT_TRUE(writer.write(path, bytes));
            // This must come before readAll, whose ordinary read would itself bring the file into
            // the page cache. For the empty file cachedPages gives no count, which is taken as 0.
            if (onDisk)
                EXPECT_EQ(cachedPages(path).value_or(0), 0u);
            EXPECT_EQ(readAll(path), bytes);
            EXPECT_EQ(entries(folder), QStringList{QStringLiteral("take.recovery.json")});
        }
    }
}

// The write is made to fail while an older file stands at the target. The next write then goes
// through the same writer, so a failure must not leave it unusable.
TEST(AtomicFile, FailedWriteLeavesTheOldFileWhole)
{
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        const QString folder = test::makeTempDir();
        const QString path = folder + QStringLiteral("/project.json");
        put(path, "old content");
        {
            AtomicWriteFailureInjection failing(path);
            const auto result = w.write(path, "new content that never lands");
            ASSERT_FALSE(result);
            // Looking for the injected message proves that the write failed for the intended
            // reason and not from some unrelated error, which would also leave the old file whole.
            EXPECT_TRUE(result.error().message.contains(QStringLiteral("injected")));
        }
        EXPECT_EQ(readAll(path), QByteArray("old content"));
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("project.json")});  // no temporary left over
        ASSERT_TRUE(w.write(path, "after"));  // the injection ended with its scope
        EXPECT_EQ(readAll(path), QByteArray("after"));
    }
}

// The target's parent is a regular file, so no temporary can be created beside the target. The
// write must answer with an error, and the file standing in as a folder must keep its byte.
TEST(AtomicFile, BlockedPathsFailCleanly)
{
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        const QString folder = test::makeTempDir();
        put(folder + QStringLiteral("/notAFolder"), "x");
        EXPECT_FALSE(w.write(folder + QStringLiteral("/notAFolder/file.json"), "y"));
        EXPECT_EQ(readAll(folder + QStringLiteral("/notAFolder")), QByteArray("x"));
    }
}

// What a process that ended mid-write left where a write's temporary goes,
// in the fixed name of earlier versions or in today's form, never stands in
// the way of the next write; a recent one is left as it is.
TEST(AtomicFile, LeftoverTemporariesNeverBlockAWrite)
{
    // Each kind obstructs differently: a plain file could be opened and overwritten, a read-only
    // one refuses an ordinary user's open for writing, and a folder can be neither opened for
    // writing nor replaced by renaming a file over it.
    enum class Kind { file, readOnlyFile, folder };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {".tmp_show.json", Kind::file},
        {".tmp_show.json", Kind::readOnlyFile},
        {".tmp_show.json", Kind::folder},
        {".tmp_show.json.a1b2c3", Kind::file},
        {".tmp_show.json.a1b2c3", Kind::folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as kind " + std::to_string(int(c.kind)));
        const QString folder = test::makeTempDir();
        const QString path = folder + QStringLiteral("/show.json");
        const QString leftover = folder + QLatin1Char('/') + QLatin1String(c.name);
        put(path, "old");
        if (c.kind == Kind::folder) {
            ASSERT_TRUE(QDir().mkpath(leftover));
        } else {
            put(leftover, "{\"half");
            if (c.kind == Kind::readOnlyFile)
                ASSERT_TRUE(QFile::setPermissions(leftover, QFile::ReadOwner));
        }
        // Two writes, so that the leftover is met both when the old file is replaced and when a
        // file this function has just written is.
        for (const QByteArray& bytes : {QByteArray("new"), QByteArray("newer, and longer")}) {
            const Expected<void> written = writeFileViaNamedTemp(path, bytes);
            ASSERT_TRUE(written) << written.error().message.toStdString();
            EXPECT_EQ(readAll(path), bytes);
        }
        // The leftover was made moments ago, so it has to survive both writes, and still be a
        // folder if it was one.
        EXPECT_EQ(entries(folder), (QStringList{QLatin1String(c.name), QStringLiteral("show.json")}));
        EXPECT_EQ(QFileInfo(leftover).isDir(), c.kind == Kind::folder);
    }
}

// A write's temporaries of an hour or more ago, of the fixed name earlier
// versions used or of today's form, go with the next write of their target;
// nothing else does, however old.
TEST(AtomicFile, OldLeftoverTemporariesOfTheTargetGo)
{
    const QString folder = test::makeTempDir();
    const QString path = folder + QStringLiteral("/show.json");
    // Stages one item, aged unless it is to be recent. An ASSERT in the lambda returns from the
    // lambda only, which is why the loop that calls it wraps each call in ASSERT_NO_FATAL_FAILURE.
    const auto make = [&](const char* name, bool asFolder, bool recent) {
        const QString at = folder + QLatin1Char('/') + QLatin1String(name);
        if (asFolder)
            ASSERT_TRUE(QDir().mkpath(at));
        else
            put(at, "left");
        if (recent)
            return;
        // The times are set back after the content is written, since writing would set the
        // modification time to now again. Two hours is well past the one-hour limit, so a slow run
        // can't change the result.
        const timespec twoHoursAgo{std::time(nullptr) - 2 * 3600, 0};
        const timespec times[2] = {twoHoursAgo, twoHoursAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at).constData(), times, 0), 0) << name;
    };
    // Just the first two go: the fixed name, and that name with six lowercase letters or digits
    // added. The others each miss one condition: too recent, a folder, capitals, seven characters,
    // three characters, another target's name, or no ".tmp_" in front.
    const struct {
        const char* name;
        bool asFolder;
        bool recent;
        bool goes;
    } cases[] = {
        {".tmp_show.json", false, false, true},         {".tmp_show.json.k3x9q2", false, false, true},
        {".tmp_show.json.k3x9q3", false, true, false},  {".tmp_show.json.k3x9q4", true, false, false},
        {".tmp_show.json.K3X9Q2", false, false, false}, {".tmp_show.json.k3x9q2x", false, false, false},
        {".tmp_show.json.bak", false, false, false},    {".tmp_other.json", false, false, false},
        {"show.json.k3x9q2", false, false, false},
    };
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(make(c.name, c.asFolder, c.recent));
    // All the items are in place before this single write, so one pass has to tell them apart.
    ASSERT_TRUE(writeFileViaNamedTemp(path, "new"));
    EXPECT_EQ(readAll(path), QByteArray("new"));
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(c.name)), !c.goes) << c.name;
}

// The caller may choose the temporary's name, but it has to be a plain name in the target's own
// folder. Names with a slash, the two dot entries and the target's own name are refused, and the
// target keeps what it held.
TEST(AtomicFile, NamedTemporaryNames)
{
    const QString folder = test::makeTempDir();
    const QString path = folder + QStringLiteral("/cover.png");
    ASSERT_TRUE(writeFileViaNamedTemp(path, "png", QStringLiteral(".tmp_embed_cover.png")));
    EXPECT_EQ(readAll(path), QByteArray("png"));
    for (const char* bad : {"../escape", "sub/name", ".", "..", "cover.png"})
        EXPECT_FALSE(writeFileViaNamedTemp(path, "x", QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(readAll(path), QByteArray("png"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("cover.png")});
}

TEST(AtomicFile, CopyRefusesItsOwnSource)
{
    const QString folder = test::makeTempDir();
    const QString source = folder + QStringLiteral("/take.mov");
    put(source, "movie bytes");
    // On Linux QFile::link makes a symbolic link, so this path differs in text from the source yet
    // leads to the same file.
    ASSERT_TRUE(QFile::link(source, folder + QStringLiteral("/link.mov")));
    // The same file under three spellings: the exact path, one with a "./" step and one through
    // the link. Comparing path strings would catch only the first.
    for (const QString& destination :
         {source, folder + QStringLiteral("/./take.mov"), folder + QStringLiteral("/link.mov")}) {
        SCOPED_TRACE(destination.toStdString());
        EXPECT_FALSE(copyFileAtomically(source, destination));
        EXPECT_EQ(readAll(source), QByteArray("movie bytes"));
    }
    ASSERT_TRUE(copyFileAtomically(source, folder + QStringLiteral("/copy.mov")));
    EXPECT_EQ(readAll(folder + QStringLiteral("/copy.mov")), QByteArray("movie bytes"));
    EXPECT_FALSE(copyFileAtomically(folder + QStringLiteral("/missing"), folder + QStringLiteral("/x")));
}

// A move into place never replaces what is at the destination, whichever
// method the file system allows; each method is forced in turn.
TEST(AtomicFile, MovesWithoutReplacingByEveryMethod)
{
    // The answer has three outcomes: an error when the move could not be done, false when the
    // destination name is taken, and true when the file has moved. All methods must agree on them.
    const struct {
        const char* name;
        MoveWithoutReplacing method;
    } methods[] = {{"renameat2", MoveWithoutReplacing::renameNoReplace},
                   {"link and unlink", MoveWithoutReplacing::linkThenUnlink},
                   {"reservation", MoveWithoutReplacing::reserveThenRename}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.name);
        const QString folder = test::makeTempDir();
        const QString temp = folder + QStringLiteral("/.tmp_joined.mov");
        const QString target = folder + QStringLiteral("/joined.mov");
        put(temp, "new movie");
        put(target, "someone else's file");

        // ASSERT_TRUE checks that there is an answer at all, and the dereference below reads it. A
        // taken name is therefore a valid answer of false, with both files untouched.
        const Expected<bool> refused = moveWithoutReplacing(temp, target, m.method);
        ASSERT_TRUE(refused) << refused.error().message.toStdString();
        EXPECT_FALSE(*refused);
        EXPECT_EQ(readAll(target), QByteArray("someone else's file"));
        EXPECT_EQ(readAll(temp), QByteArray("new movie"));

        // The source is still there after the refusal, so the same temporary can be moved to
        // another name. After this move it is gone, which sets up the missing-source check below.
        const QString free = folder + QStringLiteral("/joined 2.mov");
        const Expected<bool> moved = moveWithoutReplacing(temp, free, m.method);
        ASSERT_TRUE(moved) << moved.error().message.toStdString();
        EXPECT_TRUE(*moved);
        EXPECT_EQ(readAll(free), QByteArray("new movie"));
        EXPECT_EQ(entries(folder), (QStringList{"joined 2.mov", "joined.mov"}));

        // A missing source is an error, not a taken name.
        EXPECT_FALSE(moveWithoutReplacing(temp, folder + QStringLiteral("/other.mov"), m.method));
        // A failed move must leave no entry at the destination either, whichever method ran.
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/other.mov")));
    }
}

TEST(AtomicFile, MoveToFreeNameTakesTheNextNumberAndKeepsEveryFile)
{
    // The number goes before the last extension only, so "take.v2.mov" with 3 becomes "take.v2
    // 3.mov". A leading dot doesn't start an extension, so ".hidden" gets its number at the end.
    // Number 1 returns the path unchanged.
    EXPECT_EQ(numberedFilePath("/a/take_joined.mov", 2), QStringLiteral("/a/take_joined 2.mov"));
    EXPECT_EQ(numberedFilePath("/a/take.v2.mov", 3), QStringLiteral("/a/take.v2 3.mov"));
    EXPECT_EQ(numberedFilePath("/a/notes", 2), QStringLiteral("/a/notes 2"));
    EXPECT_EQ(numberedFilePath("/a/.hidden", 2), QStringLiteral("/a/.hidden 2"));
    EXPECT_EQ(numberedFilePath("/a/take.mov", 1), QStringLiteral("/a/take.mov"));

    const QString folder = test::makeTempDir();
    const QString wanted = folder + QStringLiteral("/take_joined.mov");
    put(folder + QStringLiteral("/.tmp_a"), "a");
    const Expected<QString> first = moveToFreeName(folder + QStringLiteral("/.tmp_a"), wanted);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, wanted);

    // The wanted name now holds "a" and number 2 is taken here by hand, so the next move has to
    // pass both and settle on 3.
    put(folder + QStringLiteral("/take_joined 2.mov"), "kept");
    put(folder + QStringLiteral("/.tmp_b"), "b");
    const Expected<QString> third = moveToFreeName(folder + QStringLiteral("/.tmp_b"), wanted);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, folder + QStringLiteral("/take_joined 3.mov"));
    EXPECT_EQ(readAll(wanted), QByteArray("a"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/take_joined 2.mov")), QByteArray("kept"));
    EXPECT_EQ(readAll(*third), QByteArray("b"));
    EXPECT_EQ(entries(folder), (QStringList{"take_joined 2.mov", "take_joined 3.mov", "take_joined.mov"}));
}

// The move that finishes a save: the file the user agreed to replace is
// replaced; a file that appeared, or took the approved one's place, is kept
// and the new file takes the next free name.
TEST(AtomicFile, MoveIntoPlaceReplacesOnlyTheApprovedFile)
{
    // What happens to the wanted path between the user's choice and the final move.
    enum class Before { nothing, approvedStays, appeared, approvedSwapped, approvedGone };
    // keptAtWanted is what the wanted path holds afterwards: the new content where the move landed
    // there, otherwise the content of the file that had to be kept.
    const struct {
        const char* name;
        Before before;
        const char* expectedName;
        QByteArray keptAtWanted;
    } cases[] = {
        {"nothing there, nothing approved", Before::nothing, "clip.mp4", "new"},
        {"the approved file is replaced", Before::approvedStays, "clip.mp4", "new"},
        {"a file appeared after the choice", Before::appeared, "clip 2.mp4", "appeared"},
        {"another file took the approved one's place", Before::approvedSwapped, "clip 2.mp4", "other"},
        {"the approved file went away", Before::approvedGone, "clip.mp4", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::makeTempDir();
        const QString wanted = folder + QStringLiteral("/clip.mp4");
        const QString partial = folder + QStringLiteral("/.clip.partial-1.mp4");
        // Stays empty for the cases where nothing was there to approve, so any file found at the
        // wanted path later counts as not approved.
        std::optional<FileIdentity> approved;
        if (c.before == Before::approvedStays || c.before == Before::approvedSwapped || c.before == Before::approvedGone) {
            put(wanted, "approved");
            // The identity is taken before the staged change, as it would be when the user agrees
            // to replace the file.
            approved = fileIdentity(wanted);
            ASSERT_TRUE(approved);
        }
        // What happens while the export runs.
        if (c.before == Before::appeared)
            put(wanted, "appeared");
        if (c.before == Before::approvedSwapped) {
            // Written beside and renamed over, as editors save: a new file.
            put(folder + QStringLiteral("/other"), "other");
            // Both files exist at once until the rename, so they can't share an inode. Deleting
            // the approved file first could let the new one reuse its inode number and blur the
            // case.
            ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("/other")).constData(),
                               QFile::encodeName(wanted).constData()),
                      0);
            ASSERT_NE(fileIdentity(wanted), approved);
        }
        if (c.before == Before::approvedGone)
            QFile::remove(wanted);
        put(partial, "new");

        const Expected<QString> placed = moveIntoPlace(partial, wanted, approved);
        ASSERT_TRUE(placed) << placed.error().message.toStdString();
        EXPECT_EQ(*placed, folder + QLatin1Char('/') + QLatin1String(c.expectedName));
        EXPECT_EQ(readAll(*placed), QByteArray("new"));
        EXPECT_EQ(readAll(wanted), c.keptAtWanted);
        EXPECT_FALSE(QFile::exists(partial));
        // A space sorts before a dot, so "clip 2.mp4" comes ahead of "clip.mp4" in the listing and
        // is prepended.
        QStringList expected{QStringLiteral("clip.mp4")};
        if (*placed != wanted)
            expected.prepend(QLatin1String(c.expectedName));
        EXPECT_EQ(entries(folder), expected);
    }
    // A missing source is an error and creates nothing.
    const QString folder = test::makeTempDir();
    // The approval here is valid and matches the file in place, so replacing it would be allowed;
    // with no source to move, the approved file still has to stay as it was.
    put(folder + QStringLiteral("/clip.mp4"), "approved");
    const std::optional<FileIdentity> approved = fileIdentity(folder + QStringLiteral("/clip.mp4"));
    EXPECT_FALSE(moveIntoPlace(folder + QStringLiteral("/missing"), folder + QStringLiteral("/clip.mp4"), approved));
    EXPECT_EQ(readAll(folder + QStringLiteral("/clip.mp4")), QByteArray("approved"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("clip.mp4")});
}

}  // namespace AtomicFileTest_cpp
