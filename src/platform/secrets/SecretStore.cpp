#include "platform/secrets/SecretStore.h"

#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/KeychainBackend.h"
#include "platform/secrets/SecretFile.h"

#include <QFileInfo>

#include <utility>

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

// A build without a secret service library: every secret goes to the
// fallback file.
class UnavailableBackend final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

}  // namespace

std::unique_ptr<SecretStore::Backend> SecretStore::makeInMemoryBackend()
{
    return std::make_unique<InMemoryBackend>();
}

SecretStore::SecretStore(std::unique_ptr<Backend> backend, QString service, QString fallbackFile)
    : m_backend(backend ? std::move(backend) : makeInMemoryBackend()),
      m_service(service.isEmpty() ? AppInfo::bundleIdentifier() : std::move(service)),
      m_file(fallbackFile.isEmpty() ? nullptr : std::make_unique<SecretFile>(std::move(fallbackFile)))
{
}

SecretStore::~SecretStore() = default;

SecretStore& SecretStore::shared()
{
    // Never destroyed: the keychain thread must not be torn down during static
    // destruction, after the application object is gone.
    static SecretStore* store = [] {
        if (AppInfo::isRunningTests())
            return new SecretStore(makeInMemoryBackend());
        std::unique_ptr<Backend> backend = makeKeychainBackend();
        if (!backend)
            backend = std::make_unique<UnavailableBackend>();
        return new SecretStore(std::move(backend), QString(), standardFallbackFilePath());
    }();
    return *store;
}

QString SecretStore::standardFallbackFilePath()
{
    return QFileInfo(UserDefaults::standardFilePath()).absolutePath() + QStringLiteral("/secrets.json");
}

QString SecretStore::fallbackFilePath() const
{
    return m_file ? m_file->path() : QString();
}

void SecretStore::setNoticeHandler(std::function<void(const QString& message)> handler)
{
    QString pending;
    {
        std::lock_guard lock(m_mutex);
        m_noticeHandler = handler;
        pending = std::exchange(m_pendingNotice, QString());
    }
    if (handler && !pending.isEmpty())
        handler(pending);
}

bool SecretStore::isKeptInFallbackFile(const QString& account)
{
    std::lock_guard lock(m_mutex);
    return m_inFile.contains(account);
}

void SecretStore::noteKeptInFile(const QString& account, bool inFile)
{
    std::function<void(const QString&)> handler;
    QString message;
    {
        std::lock_guard lock(m_mutex);
        if (!inFile) {
            m_inFile.remove(account);
            return;
        }
        m_inFile.insert(account);
        if (m_noticeGiven)
            return;
        m_noticeGiven = true;
        message = QStringLiteral("No secret service answered: secrets are kept in %1, readable only by this user")
                      .arg(m_file ? m_file->path() : QString());
        if (m_noticeHandler)
            handler = m_noticeHandler;
        else
            m_pendingNotice = message;
    }
    if (handler)
        handler(message);
}

std::optional<QString> SecretStore::read(const QString& account)
{
    if (std::optional<std::optional<QString>> cached = cachedRead(account))
        return *cached;
    std::lock_guard backendLock(m_backendMutex);
    std::optional<QString> value;
    const SecretFile::Entry kept = m_file ? m_file->read(m_service, account) : SecretFile::Entry{};
    if (kept.kind == SecretFile::Kind::value)
        value = kept.secret;
    else if (kept.kind == SecretFile::Kind::none)
        value = m_backend->read(m_service, account);
    {
        std::lock_guard lock(m_mutex);
        // A write or removal meanwhile is newer than what was read.
        const auto cached = m_cache.constFind(account);
        if (cached != m_cache.constEnd())
            return *cached;
        m_cache.insert(account, value);
    }
    noteKeptInFile(account, kept.kind == SecretFile::Kind::value);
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
    if (m_backend->write(m_service, account, secret)) {
        // The file's older copy would otherwise win at the next start; where
        // it cannot go, the file takes the new value too.
        if (m_file && !m_file->erase(m_service, account)) {
            if (!m_file->put(m_service, account, secret))
                return false;
            noteKeptInFile(account, true);
            return true;
        }
        noteKeptInFile(account, false);
        return true;
    }
    if (!m_file || !m_file->put(m_service, account, secret))
        return false;
    noteKeptInFile(account, true);
    return true;
}

bool SecretStore::remove(const QString& account)
{
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(account, std::nullopt);
    }
    std::lock_guard backendLock(m_backendMutex);
    bool gone = false;
    if (m_backend->remove(m_service, account))
        gone = !m_file || m_file->erase(m_service, account);
    else
        // The service may still hold a copy: the mark keeps it deleted.
        gone = m_file && m_file->markRemoved(m_service, account);
    if (gone)
        noteKeptInFile(account, false);
    return gone;
}

}  // namespace corvallet
