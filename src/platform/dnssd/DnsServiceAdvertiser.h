#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace corvallet {

// Advertises one service on the local network through the Avahi daemon
// (DNS-SD over multicast DNS), on Avahi's own thread. Without a daemon the
// advertisement waits for one to appear and says so; nothing fails.
class DnsServiceAdvertiser {
public:
    struct Service {
        // Empty: this computer's host name, as the system would show it.
        QString name;
        QString type;  // such as "_corvallet._tcp"
        quint16 port = 0;
        QMap<QString, QString> txt;
    };

    DnsServiceAdvertiser();
    ~DnsServiceAdvertiser();
    DnsServiceAdvertiser(const DnsServiceAdvertiser&) = delete;
    DnsServiceAdvertiser& operator=(const DnsServiceAdvertiser&) = delete;

    // Called on Avahi's thread whenever the state changes: the empty text
    // once the service is registered, otherwise why it is not ("Discovery
    // unavailable: ..."). Set before the first advertise().
    void setOnStatus(std::function<void(const QString& status)> handler) { m_onStatus = std::move(handler); }

    // Any thread. Replaces what was advertised before.
    void advertise(const Service& service);
    void withdraw();

    // The name under which the service is registered (after any collision
    // renaming); empty until registered. Any thread.
    QString registeredName() const;

    struct Impl;  // opaque

private:
    std::function<void(const QString& status)> m_onStatus;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
