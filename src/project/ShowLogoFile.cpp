#include "project/ShowLogoFile.h"

#include "foundation/RegularFile.h"

#include <QFileInfo>

namespace corvallet {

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
        return bytes;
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
