#pragma once

#include <foundation/Expected.h>

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace CorvalletKit {

// The show a crew client joins: a host on the local network (host, port,
// optional PIN) or a cloud show (show code, optional password).
class ServerEndpoint {
public:
    struct Lan {
        QString host;
        qint64 port = 0;
        std::optional<QString> pin;
        bool operator==(const Lan&) const = default;
    };
    struct Cloud {
        QString code;
        std::optional<QString> password;
        bool operator==(const Cloud&) const = default;
    };

    static ServerEndpoint lan(QString host, qint64 port, std::optional<QString> pin = std::nullopt);
    static ServerEndpoint cloud(QString code, std::optional<QString> password = std::nullopt);

    bool isCloud() const { return std::holds_alternative<Cloud>(m_value); }
    const Lan* asLan() const { return std::get_if<Lan>(&m_value); }
    const Cloud* asCloud() const { return std::get_if<Cloud>(&m_value); }

    // The address the clients append their API paths to. Cloud: the cloud
    // address, "/api/livenotes/" and the code as stored; LAN: http://host:port
    // (an IPv6 host in brackets), or http://127.0.0.1:port when the host does
    // not form a URL. None when the endpoint cannot be used: a code that is not
    // one plain path segment, or a port no URL can carry.
    std::optional<QUrl> baseURL() const;
    // As above, on a given cloud address instead of the configured one.
    std::optional<QUrl> baseURL(const QUrl& cloudBaseURL) const;

    // "Cloud · <CODE>" or "<host>:<port>".
    QString displayLabel() const;
    QString displayName() const { return displayLabel(); }

    // The stored form: {"lan": {"host", "port", "pin"?}} or
    // {"cloud": {"code", "password"?}}. Reading needs exactly one of the two
    // members; other members are ignored.
    QJsonObject toJson() const;
    static corvallet::Expected<ServerEndpoint> fromJson(const QJsonObject& object);

    bool operator==(const ServerEndpoint&) const = default;

private:
    explicit ServerEndpoint(std::variant<Lan, Cloud> value) : m_value(std::move(value)) {}
    std::variant<Lan, Cloud> m_value;
};

}  // namespace CorvalletKit
