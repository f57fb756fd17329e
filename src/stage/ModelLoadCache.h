#pragma once

#include "stage/StageModel.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// Loaded models by key, for the main thread. A key is loaded once: requests
// that arrive while it loads wait for that load, and later ones are answered
// from the cache at once. The loading itself runs on Qt's thread pool; its
// result comes back on the main thread. A failed load is not cached, so a
// later request tries again. Every caller gets its own copy (the meshes are
// shared, never changed).
class ModelLoadCache {
public:
    using Completion = std::function<void(std::optional<StageModel>)>;
    // Runs on a worker thread.
    using Work = std::function<std::optional<StageModel>()>;

    ModelLoadCache();
    ~ModelLoadCache();
    ModelLoadCache(const ModelLoadCache&) = delete;
    ModelLoadCache& operator=(const ModelLoadCache&) = delete;

    // Calls `completion` before returning when the key is cached; `work` is
    // only run when nothing is cached or loading for the key. Completions
    // of a cache that is gone by the time its load ends are not called.
    void load(const QString& key, Work work, Completion completion);

    bool contains(const QString& key) const;
    bool isLoading(const QString& key) const;
    int loadsStarted() const;

private:
    struct State {
        QHash<QString, StageModel> cache;
        QHash<QString, std::vector<Completion>> pending;
        int loadsStarted = 0;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace corvallet
