// The stage display's logo read: a PNG or JPEG from a regular file within the
// bound; a pipe named like a picture is refused at once, never waited on.
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/TestSupport.h"
#include "ui/stagedisplay/LogoFileChooser.h"

#include <QDir>
#include <QFile>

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

}  // namespace LogoFileReadTest_cpp
