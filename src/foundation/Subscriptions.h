#pragma once

#include <QMetaObject>

#include <cstddef>
#include <vector>

namespace corvallet {

// A holder's subscriptions: every connection is disconnected when the bag is
// cleared or destroyed, so handlers never outlive their holder's state.
class Subscriptions {
public:
    Subscriptions() = default;
    ~Subscriptions();
    Subscriptions(Subscriptions&& other) noexcept;
    Subscriptions& operator=(Subscriptions&& other) noexcept;
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;

    void add(QMetaObject::Connection connection);
    Subscriptions& operator+=(QMetaObject::Connection connection)
    {
        add(std::move(connection));
        return *this;
    }

    void clear();
    std::size_t size() const { return m_connections.size(); }
    bool isEmpty() const { return m_connections.empty(); }

private:
    std::vector<QMetaObject::Connection> m_connections;
};

}  // namespace corvallet
