/*
 * Streams a file through an OpenSSL digest context using one reused buffer. An open, read or
 * digest failure, or a cancel, ends in nullopt, so a partial digest is never returned.
 */
#include "Digest.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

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
    // The deleter frees the context on every return path.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    for (;;) {
        // Looked at before each read, so a cancel during a read takes effect only after that piece
        // is hashed.
        if (cancel.isCancelled())
            return std::nullopt;
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n < 0)
            return std::nullopt;
        // Zero bytes means the end; an empty file still yields a digest.
        if (n == 0)
            break;
        if (EVP_DigestUpdate(hash.get(), buffer.constData(), std::size_t(n)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

}  // namespace corvallet
