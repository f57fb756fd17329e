#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

// Secrets (tokens, PINs, passwords) by account, under the application's bundle
// identifier. Reads are served from a write-through memory cache, so they are
// synchronous and cheap; a failing backend reads as absent. Secrets never go to
// the defaults, logs or plain files.
class SecretStore {
public:
    // Where secrets live beyond the cache.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
        virtual bool write(const QString& service, const QString& account, const QString& secret) = 0;
        virtual bool remove(const QString& service, const QString& account) = 0;
    };

    // Keeps secrets for the life of the process only (tests, and machines
    // without a secret service).
    static std::unique_ptr<Backend> makeInMemoryBackend();

    explicit SecretStore(std::unique_ptr<Backend> backend = makeInMemoryBackend(),
                         QString service = QString());

    // The application's store. Tests and machines without a keychain get the
    // in-memory backend.
    static SecretStore& shared();

    QString service() const { return m_service; }

    // Thread-safe. The backend is read without the store's lock held, so a
    // read on a worker never holds up cachedRead on another thread.
    std::optional<QString> read(const QString& account);
    // The cached value of `account` without asking the backend: none when
    // nothing is cached yet (the inner none: known to be absent). Never waits
    // on the backend.
    std::optional<std::optional<QString>> cachedRead(const QString& account);
    bool write(const QString& account, const QString& secret);
    bool remove(const QString& account);

private:
    std::unique_ptr<Backend> m_backend;
    QString m_service;
    std::mutex m_mutex;         // the cache
    std::mutex m_backendMutex;  // one backend call at a time
    QHash<QString, std::optional<QString>> m_cache;  // none: known to be absent
};

}  // namespace corvallet
