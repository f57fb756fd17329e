#pragma once

#include "platform/secrets/SecretStore.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace corvallet::test {

// A secret service that answers reads only once the test opens its gate (a
// keyring waiting for the user to unlock it), keeping what it was given in
// memory and noting the thread its reads ran on. A read waits at most 20 s,
// then answers none, so that a caller that waits for it on the main thread
// fails its test instead of hanging it.
class GatedSecretService final : public SecretStore::Backend {
public:
    struct Shared {
        std::promise<void> opened;
        std::shared_future<void> gate = opened.get_future().share();
        std::mutex lock;
        QHash<QString, QString> values;
        std::atomic<std::thread::id> readOnThread{};
        std::atomic<int> readsAnswered{0};

        void open() { opened.set_value(); }
    };

    explicit GatedSecretService(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    std::optional<QString> read(const QString&, const QString& account) override
    {
        m_shared->readOnThread = std::this_thread::get_id();
        std::optional<QString> value;
        if (m_shared->gate.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->values.contains(account))
                value = m_shared->values.value(account);
        }
        ++m_shared->readsAnswered;
        return value;
    }
    bool write(const QString&, const QString& account, const QString& secret) override
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->values.insert(account, secret);
        return true;
    }
    bool remove(const QString&, const QString& account) override
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->values.remove(account);
        return true;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace corvallet::test
