#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvallet::test {

// Runs a task to its end on this thread's event loop. QCoro::waitFor needs a
// default-constructible result, which Expected is not.
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    // The lambda is kept in a named variable: a coroutine lambda's frame
    // reaches its captures through the closure, which must outlive it.
    auto body = [&]() -> QCoro::Task<void> {
        out.emplace(co_await std::move(task));
        loop.quit();
    };
    auto driver = body();
    if (!out)
        loop.exec();
    return std::move(*out);
}

inline void awaitTask(QCoro::Task<void> task)
{
    bool done = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto driver = body();
    if (!done)
        loop.exec();
}

}  // namespace corvallet::test
