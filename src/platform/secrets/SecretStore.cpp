#include "platform/secrets/SecretStore.h"

#include "foundation/AppInfo.h"
#include "platform/secrets/KeychainBackend.h"

namespace corvallet {

namespace {

class InMemoryBackend final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override
    {
        const auto found = m_values.constFind(key(service, account));
        if (found == m_values.constEnd()) {
            return std::nullopt;
        }
        return *found;
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        m_values.insert(key(service, account), secret);
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        m_values.remove(key(service, account));
        return true;
    }

private:
    static QString key(const QString& service, const QString& account)
    {
        return service + QChar(0) + account;
    }
    QHash<QString, QString> m_values;
};

}  // namespace

std::unique_ptr<SecretStore::Backend> SecretStore::makeInMemoryBackend()
{
    return std::make_unique<InMemoryBackend>();
}

SecretStore::SecretStore(std::unique_ptr<Backend> backend, QString service)
    : m_backend(backend ? std::move(backend) : makeInMemoryBackend()),
      m_service(service.isEmpty() ? AppInfo::bundleIdentifier() : std::move(service))
{
}

SecretStore& SecretStore::shared()
{
    // Never destroyed: the keychain thread must not be torn down during static
    // destruction, after the application object is gone.
    static SecretStore* store = [] {
        std::unique_ptr<Backend> backend;
        if (!AppInfo::isRunningTests()) {
            backend = makeKeychainBackend();
        }
        return new SecretStore(backend ? std::move(backend) : makeInMemoryBackend());
    }();
    return *store;
}

std::optional<QString> SecretStore::read(const QString& account)
{
    if (std::optional<std::optional<QString>> cached = cachedRead(account))
        return *cached;
    std::lock_guard backendLock(m_backendMutex);
    const auto value = m_backend->read(m_service, account);
    std::lock_guard lock(m_mutex);
    // A write or removal meanwhile is newer than what was read.
    const auto cached = m_cache.constFind(account);
    if (cached != m_cache.constEnd())
        return *cached;
    m_cache.insert(account, value);
    return value;
}

std::optional<std::optional<QString>> SecretStore::cachedRead(const QString& account)
{
    std::lock_guard lock(m_mutex);
    const auto cached = m_cache.constFind(account);
    if (cached == m_cache.constEnd())
        return std::nullopt;
    return *cached;
}

bool SecretStore::write(const QString& account, const QString& secret)
{
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(account, secret);
    }
    std::lock_guard backendLock(m_backendMutex);
    return m_backend->write(m_service, account, secret);
}

bool SecretStore::remove(const QString& account)
{
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(account, std::nullopt);
    }
    std::lock_guard backendLock(m_backendMutex);
    return m_backend->remove(m_service, account);
}

}  // namespace corvallet
