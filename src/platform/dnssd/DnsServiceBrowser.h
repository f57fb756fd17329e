#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Browses one DNS-SD service type through the Avahi daemon, on Avahi's own
// thread. Without a daemon the browse waits for one and says so.
class DnsServiceBrowser {
public:
    // One advertised instance as the browse saw it (per interface and protocol).
    struct Service {
        QString name;
        QString type;
        QString domain;
        int interfaceIndex = -1;
        int protocol = -1;  // Avahi's protocol of the record (IPv4, IPv6)
        bool operator==(const Service&) const = default;
    };
    enum class State { ready, waiting, failed };

    DnsServiceBrowser();
    ~DnsServiceBrowser();
    DnsServiceBrowser(const DnsServiceBrowser&) = delete;
    DnsServiceBrowser& operator=(const DnsServiceBrowser&) = delete;

    // Called on Avahi's thread. Set before start().
    void setOnResults(std::function<void(const QList<Service>& services)> handler) { m_onResults = std::move(handler); }
    void setOnState(std::function<void(State state, const QString& error)> handler) { m_onState = std::move(handler); }

    // Any thread: (re)starts the browse of `type` ("_corvallet._tcp").
    void start(const QString& type);
    void stop();

    struct Address {
        QString host;  // an address; a link-local IPv6 one keeps its zone ("fe80::1%eth0")
        quint16 port = 0;
        bool operator==(const Address&) const = default;
    };
    // Resolves one service to an address and port, IPv4 only when asked;
    // waits at most `timeout`. Blocks the calling thread (never the main one).
    static std::optional<Address> resolve(const Service& service, bool ipv4Only, std::chrono::milliseconds timeout);

    struct Impl;  // opaque

private:
    std::function<void(const QList<Service>& services)> m_onResults;
    std::function<void(State state, const QString& error)> m_onState;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
