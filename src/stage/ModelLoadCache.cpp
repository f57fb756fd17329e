#include "stage/ModelLoadCache.h"

#include "foundation/MainThread.h"

#include <QThreadPool>

namespace corvallet {

ModelLoadCache::ModelLoadCache() : m_state(std::make_shared<State>()) {}

ModelLoadCache::~ModelLoadCache() = default;

void ModelLoadCache::load(const QString& key, Work work, Completion completion)
{
    if (const auto cached = m_state->cache.constFind(key); cached != m_state->cache.constEnd()) {
        completion(*cached);
        return;
    }
    if (auto waiting = m_state->pending.find(key); waiting != m_state->pending.end()) {
        waiting->push_back(std::move(completion));
        return;
    }
    m_state->pending.insert(key, {std::move(completion)});
    ++m_state->loadsStarted;
    std::weak_ptr<State> weakState = m_state;
    QThreadPool::globalInstance()->start([weakState, key, work = std::move(work)]() {
        std::optional<StageModel> model = work();
        runOnMain([weakState, key, model = std::move(model)]() {
            const std::shared_ptr<State> state = weakState.lock();
            if (!state)
                return;
            if (model)
                state->cache.insert(key, *model);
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

bool ModelLoadCache::isLoading(const QString& key) const
{
    return m_state->pending.contains(key);
}

int ModelLoadCache::loadsStarted() const
{
    return m_state->loadsStarted;
}

}  // namespace corvallet
