#pragma once

#include <memory>
#include <utility>

namespace corvallet {

// The last value a view has shown, kept by reference in the view's state:
// writing it redraws nothing. A view remembers, say, the member a question
// is about, so the question's title still names them while it closes after
// the pending member was cleared.
template <typename Value>
class LastShown {
public:
    explicit LastShown(Value initial = Value()) : last(std::move(initial)) {}

    Value last;
};

// Views hold it shared, so copies of the view state see one value.
template <typename Value>
std::shared_ptr<LastShown<Value>> makeLastShown(Value initial = Value())
{
    return std::make_shared<LastShown<Value>>(std::move(initial));
}

}  // namespace corvallet
