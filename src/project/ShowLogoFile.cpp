#include "project/ShowLogoFile.h"

#include <QFile>
#include <QFileInfo>

namespace corvallet {

Expected<QByteArray> ShowLogoFile::read(const QString& path, qint64 limit)
{
    const auto fail = [](int code, const QString& message) {
        return Error{QStringLiteral("ShowLogoFile"), code, message};
    };
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return fail(1, QStringLiteral("\u201c%1\u201d is not an image file.").arg(info.fileName()));
    if (info.size() > limit)
        return fail(2, QStringLiteral("\u201c%1\u201d is larger than %2 MB. Choose a smaller image.")
                           .arg(info.fileName())
                           .arg(limit / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(3, QStringLiteral("\u201c%1\u201d could not be read.").arg(info.fileName()));
    // One byte past the bound tells a file that grew since it was looked at.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return fail(2, QStringLiteral("\u201c%1\u201d is larger than %2 MB. Choose a smaller image.")
                           .arg(info.fileName())
                           .arg(limit / (1024 * 1024)));
    if (file.error() != QFileDevice::NoError)
        return fail(3, QStringLiteral("\u201c%1\u201d could not be read.").arg(info.fileName()));
    return bytes;
}

}  // namespace corvallet
