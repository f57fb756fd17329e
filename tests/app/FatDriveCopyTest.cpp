// The FAT drive's copy of a file: the bytes as written, where reads of the
// same open file that seek back inside a cluster are served by fusefat from
// where the last read ended.

#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvallet {
namespace FatDriveCopyTest_cpp {

namespace {

TEST(FatDriveCopy, HoldsTheFileAsWrittenWhereAReadThatSeeksBackInAClusterMeetsOtherBytes)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024);
    // A movie's length as the hung-folder take leaves it: its last cluster
    // (32 KiB on this drive) partly filled.
    QByteArray written(158528, '\0');
    for (qsizetype i = 0; i < written.size(); ++i)
        written[i] = char((i * 7 + i / 251) & 0xff);
    const QString path = test::fatDriveFolder() + QStringLiteral("/movie.mp4");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(written), written.size());
    }
    // What the page cache asks of the drive for a reader that seeks back: the
    // file's end first, then the start of its last cluster, on one open file.
    // Uncached reads put exactly those to the daemon.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* buffer = nullptr;
    ASSERT_EQ(::posix_memalign(&buffer, 4096, 32768), 0);
    const ssize_t end = ::pread(fd, buffer, 4096, 155648);
    const ssize_t back = ::pread(fd, buffer, 24576, 131072);
    const bool backRight = back == 24576 && QByteArray(static_cast<const char*>(buffer), 24576) == written.mid(131072, 24576);
    std::free(buffer);
    ::close(fd);
    std::printf("on this drive, a read of 24576 bytes at 131072 after one at 155648 (%zd bytes) gave %zd bytes, %s\n",
                end, back, backRight ? "the file's" : "not the file's");

    const QString copy = test::copyOffFatDrive(path, test::makeTempDir(QStringLiteral("fat-copy")));
    ASSERT_FALSE(copy.isEmpty());
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll() == written);
}

}  // namespace

}  // namespace FatDriveCopyTest_cpp
}  // namespace corvallet
