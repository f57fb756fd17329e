#pragma once

#include "foundation/MainThread.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvallet {

// Hands a future's result to `done` on the main thread once the future has
// finished, unless `context` (an object of the main thread; none: nothing is
// watched) is destroyed before then. `done` always runs on a later turn of
// the main loop, never inside this call, and at most once. Work that was
// cancelled or ended with an exception hands nothing over.
//
// Use this instead of QFuture::then(): Qt 6.4 runs a continuation twice when
// it is added in the moment between the work marking its future finished and
// the work running what waits on it (the second run finds its promise moved
// away, and the process falls over), and then(context, ...) tests the context
// on the worker, where the main thread may be freeing it. Here a watcher of
// the main thread takes the future's finish as an event, which the future
// sends once whenever the watcher is attached, and the guard is tested on the
// main thread, where the context is destroyed.
template <typename T, typename Done>
void thenOnMain(QFuture<T> future, const QObject* context, Done&& done)
{
    const bool watched = context != nullptr;
    auto attach = [future = std::move(future), guard = QPointer<const QObject>(context), watched,
                   handler = std::make_shared<std::decay_t<Done>>(std::forward<Done>(done))]() mutable {
        auto* watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, guard, watched, handler] {
            watcher->deleteLater();
            const QFuture<T> finished = watcher->future();
            if (finished.isCanceled() || (watched && !guard))
                return;
            if constexpr (std::is_void_v<T>) {
                (*handler)();
            } else {
                if (!finished.isResultReadyAt(0))
                    return;
                if constexpr (std::is_copy_constructible_v<T>)
                    (*handler)(finished.result());
                else
                    (*handler)(QFuture<T>(finished).takeResult());
            }
        });
        // On a future that has finished already, the finish is posted to the
        // watcher: it arrives on a later turn.
        watcher->setFuture(future);
    };
    if (isMainThread())
        attach();
    else
        runOnMain(std::move(attach));
}

}  // namespace corvallet
