#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// A least-recently-used map from text keys to values, holding at most `limit`
// entries. A plain value without locking: its owner serialises access.
template <typename Value>
class BoundedLRU {
public:
    explicit BoundedLRU(int limit) : m_limit(limit) {}

    int limit() const { return m_limit; }
    qsizetype size() const { return m_values.size(); }
    bool contains(const QString& key) const { return m_values.contains(key); }

    // A found key becomes the most recently used.
    std::optional<Value> get(const QString& key)
    {
        const auto found = m_values.constFind(key);
        if (found == m_values.constEnd()) {
            return std::nullopt;
        }
        touch(key);
        return found.value();
    }

    // Stores the value as the most recently used, then drops the least
    // recently used entries beyond the limit.
    void set(const QString& key, Value value)
    {
        m_values.insert(key, std::move(value));
        touch(key);
        while (m_values.size() > m_limit && !m_order.isEmpty()) {
            m_values.remove(m_order.takeFirst());
        }
    }

    void clear()
    {
        m_values.clear();
        m_order.clear();
    }

    // Keys from least to most recently used.
    const QList<QString>& order() const { return m_order; }

private:
    void touch(const QString& key)
    {
        m_order.removeAll(key);
        m_order.append(key);
    }

    int m_limit;
    QHash<QString, Value> m_values;
    QList<QString> m_order;
};

}  // namespace corvallet
