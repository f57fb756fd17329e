#pragma once

#include "stage/StageModel.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// Loaded models by key, for the main thread. A key is loaded once: requests
// that arrive while it loads wait for that load, and later ones are answered
// from the cache at once. The loading itself runs on Qt's thread pool; its
// result comes back on the main thread. A failed load is remembered as well
// (the bytes of a key do not change: a file that failed once fails again), so
// a later request is answered none at once instead of reading and extracting
// it again at every rebuild. Every caller gets its own copy (the meshes are
// shared, never changed).
//
// The cache is bounded by a number of models and by the bytes their meshes
// hold: past either, the models least recently asked for go first. A model
// larger than the byte bound alone is handed to its waiters but not kept.
// Failed keys are bounded by the same number, the oldest failure first.
class ModelLoadCache {
public:
    using Completion = std::function<void(std::optional<StageModel>)>;
    // Runs on a worker thread.
    using Work = std::function<std::optional<StageModel>()>;

    struct Limits {
        int maxEntries = 256;
        std::size_t maxBytes = std::size_t{512} * 1024 * 1024;
    };

    ModelLoadCache();
    explicit ModelLoadCache(Limits limits);
    ~ModelLoadCache();
    ModelLoadCache(const ModelLoadCache&) = delete;
    ModelLoadCache& operator=(const ModelLoadCache&) = delete;

    // Calls `completion` before returning when the key is cached; `work` is
    // only run when nothing is cached or loading for the key. Completions
    // of a cache that is gone by the time its load ends are not called.
    void load(const QString& key, Work work, Completion completion);

    bool contains(const QString& key) const;
    bool hasFailed(const QString& key) const;
    bool isLoading(const QString& key) const;
    int loadsStarted() const;
    int count() const;
    std::size_t cachedBytes() const;

private:
    struct Entry {
        StageModel model;
        std::size_t bytes = 0;
        quint64 lastUse = 0;
    };
    struct State {
        Limits limits;
        QHash<QString, Entry> cache;
        QHash<QString, std::vector<Completion>> pending;
        QHash<QString, quint64> failed;  // key -> when it failed
        std::size_t bytes = 0;
        quint64 clock = 0;
        int loadsStarted = 0;

        void keep(const QString& key, const StageModel& model);
        void fail(const QString& key);
    };
    std::shared_ptr<State> m_state;
};

}  // namespace corvallet
