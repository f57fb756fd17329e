#include "support/TestSupport.h"

#include "project/ShowLogoFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ShowLogoFileTest_cpp {

using namespace corvallet;

namespace {

// What can be chosen as a logo: a regular file up to the bound, read whole
// and unchanged; a FIFO, a folder, a missing or a too-large file is refused
// with a message.
TEST(ShowLogoFile, ReadsRegularFilesUpToTheBoundOnly)
{
    const QDir root(test::makeTempDir(QStringLiteral("logo")));
    QByteArray bytes(5 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31);
    QFile file(root.filePath(QStringLiteral("logo.heic")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const Expected<QByteArray> read = ShowLogoFile::read(file.fileName());
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), bytes);

    const Expected<QByteArray> large = ShowLogoFile::read(file.fileName(), 1024 * 1024);
    ASSERT_FALSE(large);
    EXPECT_TRUE(large.error().message.contains(QStringLiteral("larger than 1 MB"))) << large.error().message.toStdString();

    const QString fifo = root.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Expected<QByteArray> fromFifo = ShowLogoFile::read(fifo);  // must not block on the pipe
    ASSERT_FALSE(fromFifo);
    EXPECT_TRUE(fromFifo.error().message.contains(QStringLiteral("not an image file")));
    EXPECT_FALSE(ShowLogoFile::read(root.path()));
    EXPECT_FALSE(ShowLogoFile::read(root.filePath(QStringLiteral("missing.png"))));
}

}  // namespace

}  // namespace ShowLogoFileTest_cpp
