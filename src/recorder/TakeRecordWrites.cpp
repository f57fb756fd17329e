#include "recorder/TakeRecordWrites.h"

#include <QHash>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace corvallet {

namespace {

struct Waiting {
    std::function<void(bool)> done;
    // Asks whether the record landed (whenSettled), rather than only for
    // the end of its writes.
    bool asks = false;
};

struct Pending {
    int writes = 0;
    bool failed = false;
    std::vector<Waiting> waiting;
};

struct Registry {
    std::mutex lock;
    QHash<QString, Pending> movies;
    // The records whose last writes did not all land and whose failure no
    // one has been told yet, oldest first.
    std::deque<QString> failed;
    // Failures put out of `failed` untold: a record no longer listed may
    // be one of them, so none is then called written.
    quint64 forgotten = 0;
};

// Never destroyed: a write may end after the statics go.
Registry& registry()
{
    static auto* shared = new Registry();
    return *shared;
}

}  // namespace

void TakeRecordWrites::begin(const QString& moviePath)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    Pending& pending = r.movies[moviePath];
    if (pending.writes++ == 0)
        std::erase(r.failed, moviePath);
}

void TakeRecordWrites::end(const QString& moviePath, bool written)
{
    std::vector<Waiting> ready;
    bool failed = false;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        const auto found = r.movies.find(moviePath);
        if (found == r.movies.end())
            return;
        found->failed = found->failed || !written;
        if (--found->writes > 0)
            return;
        ready = std::move(found->waiting);
        failed = found->failed;
        r.movies.erase(found);
        // Kept for whoever asks later; one told now is not asked again.
        const bool told = std::any_of(ready.cbegin(), ready.cend(), [](const Waiting& w) { return w.asks; });
        if (failed && !told) {
            if (r.failed.size() >= std::size_t(kFailuresKept)) {
                r.failed.pop_front();
                ++r.forgotten;
            }
            r.failed.push_back(moviePath);
        }
    }
    for (const Waiting& waiting : ready)
        waiting.done(!failed);
}

namespace {

void await(const QString& moviePath, std::function<void(bool)> then, bool asks)
{
    bool written = true;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        const auto found = r.movies.find(moviePath);
        if (found != r.movies.end() && found->writes > 0) {
            found->waiting.push_back({std::move(then), asks});
            return;
        }
        const auto listed = std::find(r.failed.cbegin(), r.failed.cend(), moviePath);
        if (listed != r.failed.cend()) {
            written = false;
            // Told once, to the one asking whether it landed.
            if (asks)
                r.failed.erase(listed);
        } else {
            written = r.forgotten == 0;
        }
    }
    then(written);
}

}  // namespace

void TakeRecordWrites::whenWritten(const QString& moviePath, std::function<void()> then)
{
    await(moviePath, [then = std::move(then)](bool) { then(); }, false);
}

void TakeRecordWrites::whenSettled(const QString& moviePath, std::function<void(bool written)> then)
{
    await(moviePath, std::move(then), true);
}

}  // namespace corvallet
