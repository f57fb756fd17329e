/*
 * Makes a self-signed P-256 certificate with OpenSSL, writes it and its key into one PEM text, and
 * reads such a text into Qt's types. A fresh identity and a stored one both go through
 * meshIdentityFrom(), so what is returned has been parsed back from its PEM. loadOrCreate() tries
 * the file first and makes a new identity when the file cannot be opened, is open to others or
 * does not parse.
 */
#include "MeshIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace CorvalletKit {

namespace {

// The free function is part of the type, so the pointers below need no deleter passed in and free
// their object on every early return. It must return void, which is why BIO uses BIO_free_all and
// not BIO_free, which returns int.
template <typename T, void (*Free)(T*)>
struct MeshIdentityFree {
    void operator()(T* p) const { Free(p); }
};
using MeshKeyPtr = std::unique_ptr<EVP_PKEY, MeshIdentityFree<EVP_PKEY, EVP_PKEY_free>>;
using MeshCertPtr = std::unique_ptr<X509, MeshIdentityFree<X509, X509_free>>;
using MeshBioPtr = std::unique_ptr<BIO, MeshIdentityFree<BIO, BIO_free_all>>;

// The data pointer belongs to the BIO, so the bytes are copied out before the BIO is freed.
QByteArray meshIdentityBio(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

std::optional<QByteArray> meshIdentityPem()
{
    MeshKeyPtr key(EVP_EC_gen("P-256"));
    MeshCertPtr cert(X509_new());
    if (!key || !cert)
        return std::nullopt;
    // X.509 counts versions from zero: 2 stands for version 3.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return std::nullopt;
    // With the top bit cleared the serial stays positive in 16 bytes; a first byte of 0xff becomes
    // 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting a day back lets a peer whose clock runs up to 24 hours behind still find the
    // certificate valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvallet crew station"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers the fields set above; changing one
    // afterwards would invalidate it.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return std::nullopt;
    MeshBioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and the file's permissions alone
    // protect it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(bio.get(), cert.get()) != 1)
        return std::nullopt;
    return meshIdentityBio(bio.get());
}

std::optional<MeshIdentity> meshIdentityFrom(const QByteArray& pem)
{
    MeshIdentity identity;
    identity.key = QSslKey(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (identity.key.isNull() || certificates.isEmpty())
        return std::nullopt;
    identity.certificate = certificates.front();
    return identity;
}

}  // namespace

std::optional<MeshIdentity> MeshIdentity::generate()
{
    const std::optional<QByteArray> pem = meshIdentityPem();
    return pem ? meshIdentityFrom(*pem) : std::nullopt;
}

std::optional<MeshIdentity> MeshIdentity::loadOrCreate(const QString& filePath)
{
    QFile existing(filePath);
    if (existing.open(QIODevice::ReadOnly)) {
        // A file others can read is no longer a secret: make a new one.
        const bool private_ = (existing.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                         | QFileDevice::WriteGroup | QFileDevice::WriteOther))
                              == 0;
        if (private_) {
            // Content that does not parse, or is cut off by the 64 KiB limit, falls through to a
            // new identity that replaces the file.
            if (auto identity = meshIdentityFrom(existing.read(64 * 1024)))
                return identity;
        }
        existing.close();
    }
    const std::optional<QByteArray> pem = meshIdentityPem();
    if (!pem)
        return std::nullopt;
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // Made private as it is created, before the key enters it; renamed over
    // the old file only once whole.
    const QString temporary = filePath + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QFile file(temporary);
    // NewOnly fails if the name is already taken, so the key never enters a file that was created
    // with other permissions.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return std::nullopt;
    const bool written = file.write(*pem) == pem->size() && file.flush();
    file.close();
    // QFile::rename does not overwrite, so the old file is removed first, and only if the new one
    // was fully written. On failure the temporary file goes too, leaving no stray copy of the key.
    if (!written || (QFile::exists(filePath) && !QFile::remove(filePath)) || !QFile::rename(temporary, filePath)) {
        QFile::remove(temporary);
        return std::nullopt;
    }
    return meshIdentityFrom(*pem);
}

}  // namespace CorvalletKit
