#pragma once

#include "Binding.h"
#include "ValueNotifier.h"

namespace corvallet {

// A value a view owns and others may bind to (view state):
// assigning a different value emits changed(); binding() hands out a
// two-way Binding<T> that observes it.
template <typename T>
class State : public ValueNotifier {
public:
    explicit State(T initial = T{}, QObject* parent = nullptr) : ValueNotifier(parent), m_value(std::move(initial)) {}

    const T& value() const { return m_value; }
    const T& operator()() const { return m_value; }

    void set(const T& value)
    {
        if (m_value == value)
            return;
        m_value = value;
        emit changed();
    }
    State& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    Binding<T> binding()
    {
        return Binding<T>(
            [this] { return m_value; }, [this](const T& v) { set(v); },
            [this](const QObject* context, std::function<void()> onChange) {
                return QObject::connect(this, &ValueNotifier::changed, context, [onChange = std::move(onChange)] { onChange(); });
            });
    }

private:
    T m_value;
};

}  // namespace corvallet
