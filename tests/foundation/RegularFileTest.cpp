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

void regularFileTestPut(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct RegularFileReadCase {
    const char* name;
    // Makes the thing to read in `folder`, answers its path.
    std::function<QString(const QString& folder)> make;
    qint64 cap;
    std::optional<RegularFileError> refusal;  // none: read whole
};

}  // namespace

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheirCap)
{
    const QByteArray content("{\"cues\":[]}\n");
    const std::vector<RegularFileReadCase> cases{
        {"regular file", [&](const QString& folder) {
             regularFileTestPut(folder + "/a.json", content);
             return folder + "/a.json";
         }, 1024, std::nullopt},
        {"regular file of exactly the cap", [&](const QString& folder) {
             regularFileTestPut(folder + "/exact.json", content);
             return folder + "/exact.json";
         }, content.size(), std::nullopt},
        {"symlink to a regular file", [&](const QString& folder) {
             regularFileTestPut(folder + "/target.json", content);
             EXPECT_TRUE(QFile::link(folder + "/target.json", folder + "/link.json"));
             return folder + "/link.json";
         }, 1024, std::nullopt},
        {"/dev/zero", [](const QString&) { return QStringLiteral("/dev/zero"); }, 1024, RegularFileError::notRegular},
        {"symlink to /dev/zero", [](const QString& folder) {
             EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + "/zero.json"));
             return folder + "/zero.json";
         }, 1024, RegularFileError::notRegular},
        {"FIFO without a writer", [](const QString& folder) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(folder + "/fifo.json").constData(), 0600), 0);
             return folder + "/fifo.json";
         }, 1024, RegularFileError::notRegular},
        {"folder", [](const QString& folder) {
             EXPECT_TRUE(QDir(folder).mkdir("sub.json"));
             return folder + "/sub.json";
         }, 1024, RegularFileError::notRegular},
        {"over the cap", [&](const QString& folder) {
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
        const QString folder = test::makeTempDir(QStringLiteral("regular-file"));
        const QString path = c.make(folder);
        const Expected<QByteArray> read = readRegularFile(path, c.cap, "test");
        if (!c.refusal) {
            ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
            EXPECT_EQ(*read, content);
        } else {
            ASSERT_FALSE(read.hasValue());
            EXPECT_TRUE(isRegularFileError(read.error(), *c.refusal)) << read.error().message.toStdString();
            EXPECT_TRUE(read.error().message.contains(path)) << read.error().message.toStdString();
        }
    }
}

// Read by name in a folder: the name itself is never followed, whatever it
// leads to, and it names nothing outside the folder.
TEST(RegularFile, AFileInAFolderIsReadOnlyWhenItIsNoLink)
{
    const QByteArray content("still");
    struct Case {
        const char* name;
        std::function<QString(const QString& folder)> make;  // answers the name
        std::optional<RegularFileError> refusal;
    };
    const std::vector<Case> cases{
        {"regular file", [&](const QString& folder) {
             regularFileTestPut(folder + "/a.jpg", content);
             return QStringLiteral("a.jpg");
         }, std::nullopt},
        {"link to a regular file beside it", [&](const QString& folder) {
             regularFileTestPut(folder + "/real.jpg", content);
             EXPECT_TRUE(QFile::link(folder + "/real.jpg", folder + "/b.jpg"));
             return QStringLiteral("b.jpg");
         }, RegularFileError::notRegular},
        {"link to /etc/passwd", [](const QString& folder) {
             EXPECT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), folder + "/c.jpg"));
             return QStringLiteral("c.jpg");
         }, RegularFileError::notRegular},
        {"FIFO", [](const QString& folder) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(folder + "/d.jpg").constData(), 0600), 0);
             return QStringLiteral("d.jpg");
         }, RegularFileError::notRegular},
        {"a path, not a name", [&](const QString& folder) {
             QDir(folder).mkdir(QStringLiteral("sub"));
             regularFileTestPut(folder + "/sub/e.jpg", content);
             return QStringLiteral("sub/e.jpg");
         }, RegularFileError::openFailed},
        {"the folder above", [](const QString&) { return QStringLiteral(".."); }, RegularFileError::openFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::makeTempDir(QStringLiteral("regular-file-in"));
        const QString name = c.make(folder);
        const Expected<QByteArray> read = readRegularFileInFolder(folder, name, 1024, "test");
        if (!c.refusal) {
            ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
            EXPECT_EQ(*read, content);
        } else {
            ASSERT_FALSE(read.hasValue());
            EXPECT_TRUE(isRegularFileError(read.error(), *c.refusal)) << read.error().message.toStdString();
        }
    }
}

TEST(RegularFile, RefusesASocket)
{
    const QString folder = test::makeTempDir(QStringLiteral("regular-file-socket"));
    const QByteArray name = QFile::encodeName(folder + "/socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(name.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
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
        EXPECT_TRUE(seen.insert(cap.kind).second);
        EXPECT_GT(cap.maxBytes, 0);
        EXPECT_NE(QByteArray(cap.name), QByteArray());
        EXPECT_EQ(regularFileCap(cap.kind).maxBytes, cap.maxBytes);
    }
    EXPECT_EQ(seen.size(), std::size_t(RegularFileKind::report) + 1);
}

}  // namespace RegularFileTest_cpp
