#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace CorvalletKit {

// This station's TLS identity on the mesh: a self-signed certificate and its
// key, made at first use and kept in one file only its owner can read.
// Peers carry no identity of their own in the mesh (any station of the show
// may join); the certificate exists so every link is encrypted.
struct MeshIdentity {
    QSslCertificate certificate;
    QSslKey key;

    // Blocks on disk and key generation: call it off the main thread. None
    // when the file can be neither read nor made.
    static std::optional<MeshIdentity> loadOrCreate(const QString& filePath);
    // A new identity, in memory only.
    static std::optional<MeshIdentity> generate();
};

}  // namespace CorvalletKit
