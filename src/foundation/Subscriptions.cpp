#include "Subscriptions.h"

#include <QObject>

#include <utility>

namespace corvallet {

Subscriptions::~Subscriptions()
{
    clear();
}

Subscriptions::Subscriptions(Subscriptions&& other) noexcept : m_connections(std::exchange(other.m_connections, {})) {}

Subscriptions& Subscriptions::operator=(Subscriptions&& other) noexcept
{
    if (this != &other) {
        clear();
        m_connections = std::exchange(other.m_connections, {});
    }
    return *this;
}

void Subscriptions::add(QMetaObject::Connection connection)
{
    // A failed connect() gives an invalid connection; keeping it would only
    // inflate size().
    if (connection)
        m_connections.push_back(std::move(connection));
}

void Subscriptions::clear()
{
    // Swapped out first: a disconnect can destroy a handler whose destructor
    // touches this bag again.
    std::vector<QMetaObject::Connection> connections;
    connections.swap(m_connections);
    for (const auto& connection : connections)
        QObject::disconnect(connection);
}

}  // namespace corvallet
