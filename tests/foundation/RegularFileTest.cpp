/*
 * Checks the bounded file readers against real objects on the disk: regular files, links, FIFOs,
 * folders, a device and a listening socket. The two table tests work alike: a row's maker builds
 * its object in a fresh temporary folder, the loop reads it, and the result is compared either
 * with the expected content or with the refusal the row names. readRegularFile takes a whole path
 * and follows links, while readRegularFileBelow takes a root and a list of names and refuses them.
 * The later tests cover a socket, the table of caps by kind, and a damaged record that must come
 * back byte for byte.
 */
#include "foundation/RegularFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <functional>
#include <optional>
#include <set>

namespace RegularFileTest_cpp {

using namespace corvallet;

namespace {

// ASSERT_* expands to a bare return, so this has to stay void, and a failure leaves this function
// but not the test that called it; a caller that must stop wraps the call in
// ASSERT_NO_FATAL_FAILURE. WriteOnly truncates, so a second call on the same path replaces the
// content. QFile's destructor flushes and closes on return, before the caller reads the file back.
void regularFileTestPut(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One row of the read table: an object to build, the cap to read it with and the outcome. `name`
// labels the row's failures through SCOPED_TRACE.
struct RegularFileReadCase {
    const char* name;
    // Makes the thing to read in `folder`, answers its path.
    std::function<QString(const QString& folder)> make;
    // Limit in bytes, inclusive: the 12-byte content below is read with a cap of 12 and refused as
    // tooLarge with a cap of 11.
    qint64 cap;
    std::optional<RegularFileError> refusal;  // none: read whole
};

}  // namespace

// Links are followed here, so what a link leads to decides the outcome: a link to a regular file
// reads like the file itself, a link to a device is refused like the device.
TEST(RegularFile, ReadsOnlyRegularFilesWithinTheirCap)
{
    const QByteArray content("{\"cues\":[]}\n");
    const std::vector<RegularFileReadCase> cases{
        {"regular file", [&](const QString& folder) {
             regularFileTestPut(folder + "/a.json", content);
             return folder + "/a.json";
         }, 1024, std::nullopt},
        {"regular file of exactly the cap", [&](const QString& folder) {
             // The boundary row: the cap equals the size, which catches a comparison that is off
             // by one.
             regularFileTestPut(folder + "/exact.json", content);
             return folder + "/exact.json";
         }, content.size(), std::nullopt},
        {"symlink to a regular file", [&](const QString& folder) {
             regularFileTestPut(folder + "/target.json", content);
             // EXPECT and not ASSERT in the makers: they return a path, and the bare return inside
             // ASSERT does not compile in a function that returns a value.
             EXPECT_TRUE(QFile::link(folder + "/target.json", folder + "/link.json"));
             return folder + "/link.json";
         }, 1024, std::nullopt},
        {"/dev/zero", [](const QString&) { return QStringLiteral("/dev/zero"); }, 1024, RegularFileError::notRegular},
        {"symlink to /dev/zero", [](const QString& folder) {
             // A read from /dev/zero has no end, so a reader going by the cap alone would answer
             // tooLarge. Expecting notRegular pins the refusal to the kind of file.
             EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + "/zero.json"));
             return folder + "/zero.json";
         }, 1024, RegularFileError::notRegular},
        {"FIFO without a writer", [](const QString& folder) {
             // A plain blocking open of a FIFO for reading waits until a writer comes, and none
             // does here. The row thus also shows that the reader does not hang.
             EXPECT_EQ(::mkfifo(QFile::encodeName(folder + "/fifo.json").constData(), 0600), 0);
             return folder + "/fifo.json";
         }, 1024, RegularFileError::notRegular},
        {"folder", [](const QString& folder) {
             // open(2) lets a folder be opened for reading, so a successful open proves nothing;
             // the refusal has to come from the file's type.
             EXPECT_TRUE(QDir(folder).mkdir("sub.json"));
             return folder + "/sub.json";
         }, 1024, RegularFileError::notRegular},
        {"over the cap", [&](const QString& folder) {
             // One byte too many: 12 bytes against a cap of 11.
             regularFileTestPut(folder + "/big.json", content);
             return folder + "/big.json";
         }, content.size() - 1, RegularFileError::tooLarge},
        // Sized 0 by fstat, yet longer than the cap once read: the read itself stops.
        {"longer than its stated size", [](const QString&) { return QStringLiteral("/proc/self/status"); },
         16, RegularFileError::tooLarge},
        {"missing", [](const QString& folder) { return folder + "/missing.json"; }, 1024, RegularFileError::openFailed},
    };
    for (const RegularFileReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that no row finds files left by another.
        const QString folder = test::makeTempDir(QStringLiteral("regular-file"));
        const QString path = c.make(folder);
        const Expected<QByteArray> read = readRegularFile(path, c.cap, "test");
        if (!c.refusal) {
            // Reading the value below needs a result that holds one, hence the fatal check. It
            // ends the whole test, so the rows after a failed one are not run.
            ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
            EXPECT_EQ(*read, content);
        } else {
            ASSERT_FALSE(read.hasValue());
            EXPECT_TRUE(isRegularFileError(read.error(), *c.refusal)) << read.error().message.toStdString();
            // The message has to name the path as the caller gave it; for the link to /dev/zero
            // that is zero.json, not the device.
            EXPECT_TRUE(read.error().message.contains(path)) << read.error().message.toStdString();
        }
    }
}

// Read below a root through named steps: no step is followed when it is a
// link (a folder on the way no more than the file), whatever it leads to, and
// no step names anything outside the folder it is taken from.
TEST(RegularFile, AFileBelowARootIsReadOnlyWhenNothingOnTheWayIsALink)
{
    const QByteArray content("still");
    struct Case {
        const char* name;
        // Each step is a single name, looked up in the folder reached by the step before it,
        // beginning at the root.
        std::function<QStringList(const QString& root)> make;  // answers the steps
        std::optional<RegularFileError> refusal;
    };
    const std::vector<Case> cases{
        {"regular file", [&](const QString& root) {
             regularFileTestPut(root + "/a.jpg", content);
             return QStringList{QStringLiteral("a.jpg")};
         }, std::nullopt},
        {"regular file in real folders", [&](const QString& root) {
             // mkpath makes both levels, so this row walks through two real folders before it
             // reaches the file.
             EXPECT_TRUE(QDir(root).mkpath(QStringLiteral("Take_note_snapshots/inner")));
             regularFileTestPut(root + "/Take_note_snapshots/inner/a.jpg", content);
             return QStringList{QStringLiteral("Take_note_snapshots"), QStringLiteral("inner"), QStringLiteral("a.jpg")};
         }, std::nullopt},
        {"link to a regular file beside it", [&](const QString& root) {
             // The target is regular and lies in the same folder, so nothing but the link itself
             // can be the reason for the refusal. readRegularFile accepts the same arrangement.
             regularFileTestPut(root + "/real.jpg", content);
             EXPECT_TRUE(QFile::link(root + "/real.jpg", root + "/b.jpg"));
             return QStringList{QStringLiteral("b.jpg")};
         }, RegularFileError::notRegular},
        {"link to /etc/passwd", [](const QString& root) {
             EXPECT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), root + "/c.jpg"));
             return QStringList{QStringLiteral("c.jpg")};
         }, RegularFileError::notRegular},
        {"folder that is a link to a real folder beside it", [&](const QString& root) {
             EXPECT_TRUE(QDir(root).mkdir(QStringLiteral("real")));
             // The file exists behind the linked folder, which rules out a refusal for a missing
             // file.
             regularFileTestPut(root + "/real/a.jpg", content);
             EXPECT_TRUE(QFile::link(root + "/real", root + "/Take_note_snapshots"));
             return QStringList{QStringLiteral("Take_note_snapshots"), QStringLiteral("a.jpg")};
         }, RegularFileError::notRegular},
        {"folder that is a link to /etc", [](const QString& root) {
             EXPECT_TRUE(QFile::link(QStringLiteral("/etc"), root + "/Take_note_snapshots"));
             return QStringList{QStringLiteral("Take_note_snapshots"), QStringLiteral("passwd")};
         }, RegularFileError::notRegular},
        {"a link deeper on the way", [&](const QString& root) {
             // The first step is a real folder and the last a real file; just the middle one is a
             // link. A check of the first or last step alone would let this through.
             EXPECT_TRUE(QDir(root).mkpath(QStringLiteral("outer/real")));
             regularFileTestPut(root + "/outer/real/a.jpg", content);
             EXPECT_TRUE(QFile::link(root + "/outer/real", root + "/outer/inner"));
             return QStringList{QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("a.jpg")};
         }, RegularFileError::notRegular},
        {"a file named as a folder", [&](const QString& root) {
             // A file standing where a folder is needed counts as notRegular, not as openFailed.
             regularFileTestPut(root + "/plain", content);
             return QStringList{QStringLiteral("plain"), QStringLiteral("a.jpg")};
         }, RegularFileError::notRegular},
        {"FIFO", [](const QString& root) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(root + "/d.jpg").constData(), 0600), 0);
             return QStringList{QStringLiteral("d.jpg")};
         }, RegularFileError::notRegular},
        {"a path, not a name", [&](const QString& root) {
             QDir(root).mkdir(QStringLiteral("sub"));
             // The file is really there, so the refusal comes from the slash inside the step and
             // not from a failed lookup.
             regularFileTestPut(root + "/sub/e.jpg", content);
             return QStringList{QStringLiteral("sub/e.jpg")};
         }, RegularFileError::openFailed},
        {"the folder above", [](const QString&) { return QStringList{QStringLiteral("..")}; }, RegularFileError::openFailed},
        {"the folder above on the way", [&](const QString& root) {
             // sub/../f.jpg would lead back to a file inside the root. It is refused all the same:
             // a step of \"..\" is not resolved, wherever it would end.
             regularFileTestPut(root + "/f.jpg", content);
             QDir(root).mkdir(QStringLiteral("sub"));
             return QStringList{QStringLiteral("sub"), QStringLiteral(".."), QStringLiteral("f.jpg")};
         }, RegularFileError::openFailed},
        {"no steps", [](const QString&) { return QStringList{}; }, RegularFileError::openFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = test::makeTempDir(QStringLiteral("regular-file-below"));
        const QStringList steps = c.make(root);
        // The cap is far above the 5 bytes of content, so size plays no part in these rows.
        const Expected<QByteArray> read = readRegularFileBelow(root, steps, 1024, "test");
        if (!c.refusal) {
            ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
            EXPECT_EQ(*read, content);
        } else {
            ASSERT_FALSE(read.hasValue());
            EXPECT_TRUE(isRegularFileError(read.error(), *c.refusal)) << read.error().message.toStdString();
        }
    }
}

// open(2) fails on a socket file, so there is no descriptor to ask for the type. The answer must
// still be notRegular rather than openFailed.
TEST(RegularFile, RefusesASocket)
{
    const QString folder = test::makeTempDir(QStringLiteral("regular-file-socket"));
    const QByteArray name = QFile::encodeName(folder + "/socket");
    // Zeroed first, so that the path copied in below is followed by a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less: a name that filled sun_path would leave no room for the closing zero.
    ASSERT_LT(std::size_t(name.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // bind is what creates the socket file in the folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    const Expected<QByteArray> read = readRegularFile(folder + "/socket", RegularFileKind::sidecar);
    ASSERT_FALSE(read.hasValue());
    EXPECT_TRUE(isRegularFileError(read.error(), RegularFileError::notRegular)) << read.error().message.toStdString();
    ::close(fd);
}

TEST(RegularFile, EveryKindHasOneNamedCap)
{
    std::set<RegularFileKind> seen;
    for (const RegularFileCap& cap : regularFileCaps()) {
        // insert answers false in `second` for a kind already seen, so two caps for one kind fail
        // here.
        EXPECT_TRUE(seen.insert(cap.kind).second);
        EXPECT_GT(cap.maxBytes, 0);
        // Compared as byte arrays, so a null name and an empty one both fail.
        EXPECT_NE(QByteArray(cap.name), QByteArray());
        EXPECT_EQ(regularFileCap(cap.kind).maxBytes, cap.maxBytes);
    }
    // Counts on the kinds being numbered from 0 without gaps and on `report` being the last: if
    // its value were 5, six kinds would be needed. A kind added after it has to take its place
    // here.
    EXPECT_EQ(seen.size(), std::size_t(RegularFileKind::report) + 1);
}

// A take's record whose bytes on the disk are zeros (a FAT drive's file
// after a power cut) is answered as it is, after the reads made again for
// a torn copy: its reader sees the damage and keeps the file aside.
TEST(RegularFile, ATakesRecordDamagedOnTheDiskIsAnsweredAsItIs)
{
    const QString folder = test::makeTempDir();
    const QString path = folder + QStringLiteral("/Take_cues.json");
    const QByteArray zeros(4096, '\0');
    // Starts like a real record and breaks off into zeros: 10 bytes of text and 100 zeros.
    const QByteArray half = QByteArray("{\"cues\": [") + QByteArray(100, '\0');
    for (const QByteArray& bytes : {zeros, half}) {
        // Both rounds write the same path, so the 110 bytes replace the 4096 of the first round.
        // The wrapper stops the test if the write failed, as the read would otherwise judge stale
        // bytes.
        ASSERT_NO_FATAL_FAILURE(regularFileTestPut(path, bytes));
        const Expected<QByteArray> read = readRegularFile(path, RegularFileKind::sidecar);
        ASSERT_TRUE(read) << read.error().message.toStdString();
        // QByteArray compares the full length, zeros included, so a result cut at the first zero
        // byte would fail.
        EXPECT_EQ(*read, bytes);
    }
}

}  // namespace RegularFileTest_cpp
