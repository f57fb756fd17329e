#include "recorder/TakeRecordWrites.h"

#include <QHash>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace corvallet {

namespace {

struct Pending {
    int writes = 0;
    bool failed = false;
    std::vector<std::function<void(bool)>> waiting;
};

struct Registry {
    std::mutex lock;
    QHash<QString, Pending> movies;
    // The records whose last writes did not all land, oldest first.
    std::deque<QString> failed;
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
    std::vector<std::function<void(bool)>> ready;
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
        if (failed) {
            if (r.failed.size() >= std::size_t(kFailuresKept))
                r.failed.pop_front();
            r.failed.push_back(moviePath);
        }
    }
    for (const std::function<void(bool)>& then : ready)
        then(!failed);
}

void TakeRecordWrites::whenWritten(const QString& moviePath, std::function<void()> then)
{
    whenSettled(moviePath, [then = std::move(then)](bool) { then(); });
}

void TakeRecordWrites::whenSettled(const QString& moviePath, std::function<void(bool written)> then)
{
    bool written = true;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        const auto found = r.movies.find(moviePath);
        if (found != r.movies.end() && found->writes > 0) {
            found->waiting.push_back(std::move(then));
            return;
        }
        written = std::find(r.failed.cbegin(), r.failed.cend(), moviePath) == r.failed.cend();
    }
    then(written);
}

}  // namespace corvallet
