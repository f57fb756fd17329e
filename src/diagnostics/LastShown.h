#pragma once

#include <utility>

namespace corvallet {

// The last value a view has shown, kept in the view's state: the view writes
// `last` whenever it shows a value, so a question that is closing still names
// what it asked about after the value it was built from has been cleared.
// Writing `last` redraws nothing by itself.
template <typename T>
class LastShown {
public:
    explicit LastShown(T initial = T()) : last(std::move(initial)) {}

    T last;
};

}  // namespace corvallet
