#include "Digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace corvallet {

std::optional<QString> sha256HexOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 kChunk = 8 * 1024 * 1024;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace corvallet
