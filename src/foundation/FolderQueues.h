#pragma once

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvallet {

// One serial queue per folder, for the disk work on a folder a person chose
// (a recording, report, snapshot, export or show folder): a folder that stops
// answering holds only the work queued for it, never another folder's, and
// never a thread another owner needs (Qt's global pool is shared with its
// drawing and every other reader). Work for one folder runs one piece at a
// time in the order it was asked for, so what each piece posts to the main
// thread arrives in that order.
//
// A folder's queue is made on first use, labelled "com.corvallet.folder
// <folder>" (its thread is named after the folder's last 15 characters), and
// let go once nothing is queued for it; a queue held by a folder that does
// not answer ends by itself once its work returns. Nothing here waits for a
// queue: the registry is never destroyed and no thread of it is joined.
//
// The folder is the one the path names, as text: nothing here looks at the
// disk, which may be what does not answer. Any thread.
class FolderQueues {
public:
    // The folder `path` lies in, as its text names it ("/a/b.pdf" -> "/a").
    static QString folderOf(const QString& path);

    // Runs `work` on `folder`'s queue.
    static void run(const QString& folder, std::function<void()> work);

    // Runs `work` on `folder`'s queue; when it has not ended `bound` after
    // this call, `late` runs on the main thread, once (the work goes on and
    // may still end later).
    static void runWithin(const QString& folder, std::chrono::milliseconds bound, std::function<void()> work,
                          std::function<void()> late);

    // Runs `work` on `folder`'s queue; its result comes in the future (an
    // exception it throws is the future's).
    template <typename F>
    static QFuture<std::invoke_result_t<std::decay_t<F>&>> future(const QString& folder, F&& work)
    {
        return promised(std::forward<F>(work), [&folder](std::function<void()> body) { run(folder, std::move(body)); });
    }

    // One long piece of work (a whole export, a whole take's analysis) on a
    // thread of its own named by `label`, which ends with it: it holds no
    // folder's queue, so the folder's short work does not wait for it.
    static void runAlone(const QString& label, std::function<void()> work);
    template <typename F>
    static QFuture<std::invoke_result_t<std::decay_t<F>&>> futureAlone(const QString& label, F&& work)
    {
        return promised(std::forward<F>(work), [&label](std::function<void()> body) { runAlone(label, std::move(body)); });
    }

    // One long piece of work on a file of `folder` (a whole take's read, such
    // as its digest) on the folder's queue of long work, apart from its short
    // work: the folder's long pieces run one at a time, in the order asked, on
    // one thread made on first use ("com.corvallet.long <folder>") and let go
    // once none is queued. A folder that does not answer holds its own long
    // work alone; however many are asked for, a folder has one such thread,
    // and at most `room` pieces queued: false, and `work` not queued, when
    // that many are queued already (looked at and counted in one step, so
    // callers on several threads cannot overdraw it).
    static bool runLongWithin(const QString& folder, int room, std::function<void()> work);
    template <typename F>
    static std::optional<QFuture<std::invoke_result_t<std::decay_t<F>&>>> futureLongWithin(const QString& folder,
                                                                                           int room, F&& work)
    {
        bool queued = false;
        auto answer = promised(std::forward<F>(work), [&](std::function<void()> body) {
            queued = runLongWithin(folder, room, std::move(body));
        });
        if (!queued)
            return std::nullopt;
        return answer;
    }

    // The folders with work queued: how many pieces, and since when the
    // piece under way has run (a folder with long work queued is listed
    // once more for it).
    struct Busy {
        QString folder;
        int queued = 0;
        std::optional<std::chrono::steady_clock::time_point> runningSince;
    };
    static QList<Busy> busy();
    // Pieces of work on threads of their own (runAlone) not yet ended.
    static int runningAlone();

    // Waits until the work queued for `folder` so far has run. For tests
    // and threads that may wait: never the main thread of the application.
    static void drain(const QString& folder);

private:
    // `work` handed to `start`, its result or exception in the future.
    template <typename F, typename Start>
    static QFuture<std::invoke_result_t<std::decay_t<F>&>> promised(F&& work, Start&& start)
    {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        auto promise = std::make_shared<QPromise<R>>();
        auto body = std::make_shared<std::decay_t<F>>(std::forward<F>(work));
        QFuture<R> answer = promise->future();
        promise->start();
        start([promise, body] {
            try {
                if constexpr (std::is_void_v<R>)
                    (*body)();
                else
                    promise->addResult((*body)());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return answer;
    }
};

}  // namespace corvallet
