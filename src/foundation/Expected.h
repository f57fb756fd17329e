#pragma once

#include <QString>

#include <cassert>
#include <utility>
#include <variant>

namespace corvallet {

// A failure: the area it comes from, a code within that area and a message for
// logs and people.
struct Error {
    QString domain;
    int code = 0;
    QString message;

    bool operator==(const Error&) const = default;
};

// A value or an Error. Fallible operations return this, except those whose
// only failure is "nothing there", which return std::optional.
template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { assert(hasValue()); return std::get<0>(m_state); }
    const T& value() const& { assert(hasValue()); return std::get<0>(m_state); }
    T&& value() && { assert(hasValue()); return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { assert(!hasValue()); return std::get<1>(m_state); }

    template <typename U>
    T valueOr(U&& fallback) const&
    {
        return hasValue() ? std::get<0>(m_state) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, Error> m_state;
};

// Expected<void>: success or an Error.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const Error& error() const { assert(m_failed); return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

inline Error makeError(QString domain, int code, QString message)
{
    return Error{std::move(domain), code, std::move(message)};
}

}  // namespace corvallet
