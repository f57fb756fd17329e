#pragma once

#include "foundation/MainThread.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvallet {

// Hands a future's result to `done` on the main thread once the future has
// finished, unless `context` (an object of the main thread; none: nothing is
// watched) is destroyed before then. `done` always runs on a later turn of
// the main loop, never inside this call.
//
// Use this instead of QFuture::then(context, ...): Qt 6.4 tests that context
// on the thread that finished the work and then posts to it, so a context
// the main thread destroys at that moment is posted to after it is freed
// (the process falls over). Here the guard is made on the calling thread,
// only copied on the worker, and tested on the main thread, where the
// context is destroyed.
template <typename T, typename Done>
void thenOnMain(QFuture<T> future, const QObject* context, Done&& done)
{
    const bool watched = context != nullptr;
    QPointer<const QObject> guard(context);
    auto handler = std::make_shared<std::decay_t<Done>>(std::forward<Done>(done));
    if constexpr (std::is_void_v<T>) {
        std::move(future).then([guard, watched, handler] {
            runOnMain([guard, watched, handler] {
                if (!watched || guard)
                    (*handler)();
            });
        });
    } else {
        std::move(future).then([guard, watched, handler](T result) {
            auto value = std::make_shared<T>(std::move(result));
            runOnMain([guard, watched, handler, value] {
                if (!watched || guard)
                    (*handler)(*value);
            });
        });
    }
}

}  // namespace corvallet
