#include "project/ShowLogoFile.h"

#include "foundation/RegularFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

namespace corvallet {

QByteArray ShowLogoFile::servableLogo(const QByteArray& bytes)
{
    // PNG and JPEG are kept byte for byte.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.startsWith("\xff\xd8\xff"))
        return bytes;
    const QImage picture = QImage::fromData(bytes);
    if (picture.isNull())
        return bytes;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return bytes;
    return png;
}

Expected<QByteArray> ShowLogoFile::read(const QString& path, qint64 limit)
{
    const QString name = QFileInfo(path).fileName();
    const auto fail = [](int code, const QString& message) {
        return Error{QStringLiteral("ShowLogoFile"), code, message};
    };
    // Checked on the opened file itself: a name swapped for a pipe or a
    // device after the choice is refused, never waited on.
    Expected<QByteArray> bytes = readRegularFile(path, limit, "show logo");
    if (bytes)
        return servableLogo(*bytes);
    const Error& error = bytes.error();
    if (isRegularFileError(error, RegularFileError::tooLarge))
        return fail(2, QStringLiteral("\u201c%1\u201d is larger than %2 MB. Choose a smaller image.")
                           .arg(name)
                           .arg(limit / (1024 * 1024)));
    if (isRegularFileError(error, RegularFileError::readFailed))
        return fail(3, QStringLiteral("\u201c%1\u201d could not be read.").arg(name));
    return fail(1, QStringLiteral("\u201c%1\u201d is not an image file.").arg(name));
}

}  // namespace corvallet
