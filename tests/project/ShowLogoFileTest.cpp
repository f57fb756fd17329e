#include "support/TestSupport.h"

#include "project/ShowLogoFile.h"

#include <QColor>
#include <QImage>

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

// A TIFF, GIF or other picture Qt reads is stored as a PNG of the same
// picture (the stage display and the cloud take PNG and JPEG only); a PNG or
// JPEG is kept byte for byte.
TEST(ShowLogoFile, PicturesOtherThanPNGAndJPEGBecomePNG)
{
    const QDir root(test::makeTempDir(QStringLiteral("logo-kinds")));
    QImage picture(12, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (const char* format : {"TIFF", "BMP", "PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        const QString path = root.filePath(QStringLiteral("logo.") + QString::fromLatin1(format).toLower());
        ASSERT_TRUE(picture.save(path, format));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        const Expected<QByteArray> read = ShowLogoFile::read(path);
        ASSERT_TRUE(read);
        if (QByteArray(format) == "PNG" || QByteArray(format) == "JPEG") {
            EXPECT_EQ(*read, original);
            continue;
        }
        EXPECT_TRUE(read->startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = QImage::fromData(*read, "PNG");
        EXPECT_EQ(back.size(), picture.size());
        EXPECT_EQ(back.pixelColor(3, 3), QColor(Qt::red));
    }
}

}  // namespace

}  // namespace ShowLogoFileTest_cpp
