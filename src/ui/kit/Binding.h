#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace corvallet {

// A two-way reference to a value someone else owns (a binding):
// a getter, a setter and, when the owner publishes changes, a way to observe
// them. Copies refer to the same value. Views take Binding<T> where SwiftUI code
// passes "$flag", so a sheet, toggle or picker writes back into the state.
template <typename T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;
    // Connects `onChange` to the owner's change signal, with `context` as the
    // receiver (the connection dies with it).
    using Observer = std::function<QMetaObject::Connection(const QObject* context, std::function<void()> onChange)>;

    Binding() = default;
    Binding(Getter get, Setter set, Observer observe = {})
        : m_get(std::move(get)), m_set(std::move(set)), m_observe(std::move(observe))
    {
    }

    // A value that never changes; writes are ignored.
    static Binding constant(T value)
    {
        return Binding([value] { return value; }, [](const T&) {});
    }

    // Binds a published property: getter and setter members and its
    // change signal (the Q_PROPERTY trio).
    template <typename Obj, typename Get, typename Set, typename Signal>
    static Binding property(Obj* object, Get getter, Set setter, Signal changed)
    {
        return Binding(
            [object, getter] { return static_cast<T>((object->*getter)()); },
            [object, setter](const T& v) { (object->*setter)(v); },
            [object, changed](const QObject* context, std::function<void()> onChange) {
                return QObject::connect(object, changed, context, [onChange = std::move(onChange)] { onChange(); });
            });
    }

    bool isValid() const { return static_cast<bool>(m_get); }
    bool isObservable() const { return static_cast<bool>(m_observe); }

    T value() const { return m_get(); }
    T operator()() const { return m_get(); }
    void set(const T& v) const
    {
        if (m_set)
            m_set(v);
    }

    QMetaObject::Connection observe(const QObject* context, std::function<void()> onChange) const
    {
        if (!m_observe)
            return {};
        return m_observe(context, std::move(onChange));
    }

    // A binding to a part of this value (a field of a record, a case of an
    // enum as a Boolean): `get` reads the part, `put` returns the whole
    // value with the part replaced.
    template <typename U>
    Binding<U> project(std::function<U(const T&)> get, std::function<T(const T&, const U&)> put) const
    {
        Binding self = *this;
        return Binding<U>([self, get] { return get(self.value()); },
                          [self, put](const U& part) { self.set(put(self.value(), part)); }, m_observe);
    }

private:
    Getter m_get;
    Setter m_set;
    Observer m_observe;
};

}  // namespace corvallet
