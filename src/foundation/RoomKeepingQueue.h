#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace corvallet {

// A first-in first-out list that keeps its room: what is taken from its
// front, erased or cleared leaves the storage in place for what comes next,
// so a list that one thread (a cue input's real-time reader) adds to and
// another takes from takes nothing from the heap once it has held its
// largest length (std::deque takes and frees a block every few entries).
// Not thread safe: guard it as a deque would be.
template <typename T>
class RoomKeepingQueue {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    void push_back(T value)
    {
        // The taken front is reused before the storage grows.
        if (m_head > 0 && m_items.size() == m_items.capacity()) {
            m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(m_head));
            m_head = 0;
        }
        m_items.push_back(std::move(value));
    }
    void pop_front()
    {
        m_items[m_head] = T{};
        if (++m_head == m_items.size())
            clear();
    }
    iterator erase(iterator at)
    {
        const auto index = at - m_items.begin();
        m_items.erase(at);
        if (m_head == m_items.size())
            clear();
        return m_items.begin() + std::min<std::ptrdiff_t>(index, std::ptrdiff_t(m_items.size()));
    }
    void clear()
    {
        m_items.clear();
        m_head = 0;
    }

    T& front() { return m_items[m_head]; }
    const T& front() const { return m_items[m_head]; }
    bool empty() const { return m_head == m_items.size(); }
    std::size_t size() const { return m_items.size() - m_head; }
    iterator begin() { return m_items.begin() + std::ptrdiff_t(m_head); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin() + std::ptrdiff_t(m_head); }
    const_iterator end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
    std::size_t m_head = 0;  // entries before it are taken
};

}  // namespace corvallet
