#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;

// The names and addresses a browser may put in the Host field when it talks
// to one of this computer's local web servers: loopback names, the host name
// and its ".local" form, every interface address, and names a caller adds.
// Checking Host against them keeps a page served from elsewhere and rebound
// onto this computer's address (DNS rebinding) away from the servers.
// Main-thread object; the interface list is read on the given queue.
class LocalHostNames {
public:
    LocalHostNames();
    ~LocalHostNames();

    // Reads the interface addresses again on `queue` and takes them over on
    // the main thread (an address that changed is accepted once this lands).
    void refresh(SerialQueue& queue, const QStringList& extraNames = {});

    // Whether a request's Host field names this computer. A request without
    // Host is not from a browser (a rebound page always sends the name it was
    // loaded from) and passes.
    bool allows(const QString& hostField) const { return allows(m_names, hostField); }
    // The same test against a set of names taken from names() (on any
    // thread).
    static bool allows(const QSet<QString>& names, const QString& hostField);
    const QSet<QString>& names() const { return m_names; }
    // Called on the main thread each time a refresh changed the names.
    void setChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // The host part of a Host field: without its port, brackets or final dot,
    // lower-cased.
    static QString hostPart(const QString& field);

private:
    QSet<QString> m_names;
    std::function<void()> m_changed;
    std::shared_ptr<bool> m_alive;
};

}  // namespace corvallet
