#include "recorder/TakeRecordWrites.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace corvallet {

namespace {

struct Pending {
    int writes = 0;
    std::vector<std::function<void()>> waiting;
};

struct Registry {
    std::mutex lock;
    QHash<QString, Pending> movies;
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
    ++r.movies[moviePath].writes;
}

void TakeRecordWrites::end(const QString& moviePath)
{
    std::vector<std::function<void()>> ready;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        const auto found = r.movies.find(moviePath);
        if (found == r.movies.end())
            return;
        if (--found->writes > 0)
            return;
        ready = std::move(found->waiting);
        r.movies.erase(found);
    }
    for (const std::function<void()>& then : ready)
        then();
}

void TakeRecordWrites::whenWritten(const QString& moviePath, std::function<void()> then)
{
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        const auto found = r.movies.find(moviePath);
        if (found != r.movies.end() && found->writes > 0) {
            found->waiting.push_back(std::move(then));
            return;
        }
    }
    then();
}

}  // namespace corvallet
