#pragma once

// A TLS identity for services on 127.0.0.1 in tests: a self-signed P-256
// certificate for the address 127.0.0.1 (and the name localhost), made once
// per test program with the openssl tool and trusted by the program's default
// TLS configuration, so clients verify it as they verify any server.

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <optional>

namespace corvallet::test {

struct LocalTlsIdentity {
    QString certificatePath;
    QString keyPath;
    QSslCertificate certificate;
    QSslKey key;

    // None when openssl is missing or fails (the caller skips).
    static const std::optional<LocalTlsIdentity>& shared()
    {
        static const std::optional<LocalTlsIdentity> identity = [] {
            std::optional<LocalTlsIdentity> made = generate();
            if (made) {
                // Trusted in addition to the system's authorities; verification stays on.
                QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
                trusting.addCaCertificate(made->certificate);
                QSslConfiguration::setDefaultConfiguration(trusting);
            }
            return made;
        }();
        return identity;
    }

    // A fresh identity that nothing trusts until a client's configuration
    // adds it (see trustingConfiguration()). None when openssl fails.
    static std::optional<LocalTlsIdentity> generate() { return make(); }

    // A client configuration that trusts this certificate besides the
    // system's authorities, with verification on.
    QSslConfiguration trustingConfiguration() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(certificate);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return configuration;
    }

    // A server-side configuration presenting this identity.
    QSslConfiguration serverConfiguration() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        return configuration;
    }

private:
    static std::optional<LocalTlsIdentity> make()
    {
        const QString dir = makeTempDir(QStringLiteral("tls"));
        LocalTlsIdentity identity;
        identity.certificatePath = dir + QStringLiteral("/cert.pem");
        identity.keyPath = dir + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                       QStringLiteral("-keyout"), identity.keyPath, QStringLiteral("-out"), identity.certificatePath});
        if (!openssl.waitForFinished(20000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            return std::nullopt;
        QFile certificateFile(identity.certificatePath);
        QFile keyFile(identity.keyPath);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        identity.certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
        identity.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        if (identity.certificate.isNull() || identity.key.isNull())
            return std::nullopt;
        return identity;
    }
};

}  // namespace corvallet::test
