#pragma once

#include <functional>
#include <utility>

namespace corvallet {

// A change handler of the live screen: it remembers the value found when the
// screen was shown and acts only when a later notification brings a value
// that differs from the last one seen, handing over the old and the new
// value. The published state notifies on every assignment, equal values
// included, so the comparison is what makes a notification a change.
template <typename T>
class LaterChange {
public:
    using Read = std::function<T()>;
    using Handler = std::function<void(const T& old, const T& now)>;

    LaterChange(Read read, Handler handler)
        : m_read(std::move(read))
        , m_handler(std::move(handler))
        , m_last(m_read())
    {
    }

    // Run on every notification of the observed value.
    void check()
    {
        T now = m_read();
        if (now == m_last)
            return;
        T old = std::exchange(m_last, now);
        m_handler(old, now);
    }

    const T& last() const { return m_last; }

private:
    Read m_read;
    Handler m_handler;
    T m_last;
};

}  // namespace corvallet
