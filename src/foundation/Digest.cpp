#include "Digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace corvallet {

std::optional<QString> sha256HexOfFile(const QString& path)
{
    return sha256HexOfFile(path, CancelToken());
}

std::optional<QString> sha256HexOfFile(const QString& path, const CancelToken& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 kChunk = 8 * 1024 * 1024;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        if (cancel.isCancelled())
            return std::nullopt;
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
