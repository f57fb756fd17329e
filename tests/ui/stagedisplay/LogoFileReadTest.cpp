// The stage display's logo read: a PNG or JPEG from a regular file within the
// bound; a pipe named like a picture is refused at once, never waited on.
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/TestSupport.h"
#include "ui/stagedisplay/LogoFileChooser.h"

#include <QDir>
#include <QColor>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace LogoFileReadTest_cpp {

using namespace corvallet;

TEST(LogoFileRead, APictureIsReadAndAPipeOrAnOversizedFileRefused)
{
    const QDir root(test::makeTempDir(QStringLiteral("stage-logo")));
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, 'x');
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString picture = write(QStringLiteral("logo.png"), png);
    ASSERT_TRUE(CorvalletLiveServer::isServableLogo(png));
    EXPECT_EQ(readLogoFile(picture), std::optional<QByteArray>(png));

    const QString pipe = root.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(readLogoFile(pipe));  // must not block on the pipe

    const QString large = write(QStringLiteral("large.png"),
                                png + QByteArray(int(CorvalletLiveServer::kMaxLogoBytes), 'y'));
    EXPECT_FALSE(readLogoFile(large));
    EXPECT_FALSE(readLogoFile(root.filePath(QStringLiteral("missing.png"))));
}

// The show image may be a TIFF or a GIF: read as the PNG of the same
// picture, which the stage display and the cloud serve.
TEST(LogoFileRead, ATiffOrGifBecomesThePngOfTheSamePicture)
{
    const QDir root(test::makeTempDir(QStringLiteral("show-image")));
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    const QString tiff = root.filePath(QStringLiteral("logo.tiff"));
    ASSERT_TRUE(picture.save(tiff, "TIFF"));
    // Qt writes no GIF: a one-pixel red GIF, byte for byte.
    const QString gif = root.filePath(QStringLiteral("logo.gif"));
    {
        QFile file(gif);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("47494638396101000100800000ff000000000021f90400000000002c00000000010001000002024401003b"));
    }
    const struct {
        QString path;
        QSize size;
        QColor colour;
    } cases[] = {{tiff, QSize(24, 16), QColor(200, 30, 60)}, {gif, QSize(1, 1), QColor(255, 0, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<QByteArray> read = readLogoFile(c.path);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->startsWith(QByteArray::fromHex("89504e470d0a1a0a")));
        const QImage back = QImage::fromData(*read);
        EXPECT_EQ(back.size(), c.size);
        EXPECT_EQ(QColor(back.pixel(0, 0)), c.colour);
    }
    // Bytes no image plugin reads stay refused.
    QFile junk(root.filePath(QStringLiteral("junk.tiff")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("II*\0 not a picture");
    junk.close();
    EXPECT_FALSE(readLogoFile(junk.fileName()));
    const QStringList extensions = showImageExtensions();
    for (const char* wanted : {"png", "jpg", "jpeg", "tif", "tiff", "gif"})
        EXPECT_TRUE(extensions.contains(QString::fromLatin1(wanted))) << wanted;
}

}  // namespace LogoFileReadTest_cpp
