/*
 * Answers model requests from three tables that share one key: failed, cache and pending, looked
 * up in that order. When none has the key, load starts a pool job, and its result returns to the
 * main thread, where keep or fail records it before the waiters are called. Only `work` runs on
 * the worker; no lock guards the tables, so calls belong on the main thread.
 */
#include "stage/ModelLoadCache.h"

#include "foundation/MainThread.h"

#include <QThreadPool>

#include <algorithm>

namespace corvallet {

ModelLoadCache::ModelLoadCache() : ModelLoadCache(Limits{}) {}

ModelLoadCache::ModelLoadCache(Limits limits) : m_state(std::make_shared<State>())
{
    m_state->limits = limits;
    // A negative limit becomes 0, which keeps nothing. Left negative, the eviction loops would go
    // on past an empty table.
    m_state->limits.maxEntries = std::max(m_state->limits.maxEntries, 0);
}

ModelLoadCache::~ModelLoadCache() = default;

void ModelLoadCache::State::keep(const QString& key, const StageModel& model)
{
    const std::size_t size = model.byteSize();
    // A body already kept for the key is older than this one: never served
    // again, whether or not this one is kept.
    if (const auto old = cache.constFind(key); old != cache.constEnd()) {
        // `bytes` stays the sum of the entries' sizes, so each removal subtracts what its
        // insertion added.
        bytes -= old->bytes;
        cache.erase(old);
    }
    if (limits.maxEntries == 0 || size > limits.maxBytes)
        return;  // handed to its waiters, never kept
    cache.insert(key, Entry{model, size, ++clock});
    // The newcomer fits both limits by itself, so the loop ends before evicting it. With a limit
    // of 100 and 60 (oldest) and 30 kept, adding 50 makes 140; dropping the 60 leaves 80.
    bytes += size;
    // The least recently used go first; the newcomer is the most recent.
    while (cache.size() > limits.maxEntries || bytes > limits.maxBytes) {
        auto oldest = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        bytes -= oldest->bytes;
        cache.erase(oldest);
    }
}

void ModelLoadCache::State::fail(const QString& key)
{
    if (limits.maxEntries == 0)
        return;
    // A limit of 0 remembers no failure, so the next request runs its work again.
    failed.insert(key, ++clock);
    while (failed.size() > limits.maxEntries) {
        auto oldest = failed.begin();
        for (auto it = failed.begin(); it != failed.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        failed.erase(oldest);
    }
}

void ModelLoadCache::load(const QString& key, Work work, Completion completion)
{
    if (m_state->failed.contains(key)) {
        completion(std::nullopt);
        return;
    }
    if (auto cached = m_state->cache.find(key); cached != m_state->cache.end()) {
        cached->lastUse = ++m_state->clock;
        // Copied out first: the completion is the caller's code and may change or destroy the
        // cache, which would invalidate `cached`.
        const StageModel model = cached->model;
        completion(model);
        return;
    }
    if (auto waiting = m_state->pending.find(key); waiting != m_state->pending.end()) {
        waiting->push_back(std::move(completion));
        return;
    }
    // Registered before the job starts, so a second request for the key joins this list.
    m_state->pending.insert(key, {std::move(completion)});
    ++m_state->loadsStarted;
    std::weak_ptr<State> weakState = m_state;
    QThreadPool::globalInstance()->start([weakState, key, work = std::move(work)]() {
        std::optional<StageModel> model = work();
        runOnMain([weakState, key, model = std::move(model)]() {
            const std::shared_ptr<State> state = weakState.lock();
            if (!state)
                return;
            if (model) {
                state->failed.remove(key);
                state->keep(key, *model);
            } else {
                state->fail(key);
            }
            // Taken out before the calls, so a completion that asks for the same key again does
            // not grow the list being walked. `state` keeps the tables alive even if a completion
            // destroys the cache.
            const std::vector<Completion> waiting = state->pending.take(key);
            for (const Completion& done : waiting)
                done(model);
        });
    });
}

bool ModelLoadCache::contains(const QString& key) const
{
    return m_state->cache.contains(key);
}

bool ModelLoadCache::hasFailed(const QString& key) const
{
    return m_state->failed.contains(key);
}

bool ModelLoadCache::isLoading(const QString& key) const
{
    return m_state->pending.contains(key);
}

int ModelLoadCache::loadsStarted() const
{
    // Counts jobs, not requests: hits, remembered failures and joined waits leave it unchanged.
    return m_state->loadsStarted;
}

int ModelLoadCache::count() const
{
    return int(m_state->cache.size());
}

std::size_t ModelLoadCache::cachedBytes() const
{
    return m_state->bytes;
}

}  // namespace corvallet
