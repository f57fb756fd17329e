/*
 * Answers reads, writes and removals of secrets from a cache, a backend and an optional fallback
 * file. Public calls touch the cache on the caller's thread under m_mutex, then hand the slow part
 * to m_queue, where the three OnQueue methods work on the backend and the file. Their result goes
 * back either to the waiting caller or, through handBack, to the main thread. m_mutex is not
 * recursive and the queued work takes it too, so it is released before waiting on the queue,
 * before noteKeptInFile and before a notice handler runs.
 */
#include "platform/secrets/SecretStore.h"

#include "foundation/AppInfo.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/KeychainBackend.h"
#include "platform/secrets/SecretFile.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace corvallet {

namespace {

// Takes every write, so a store on it has no refused secret to put in a fallback file.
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
        // Removing an account that is not there also counts as success: it is gone either way.
        m_values.remove(key(service, account));
        return true;
    }

private:
    static QString key(const QString& service, const QString& account)
    {
        // The null character keeps the parts apart: without it, service ab with account c and
        // service a with account bc would share the key abc.
        return service + QChar(0) + account;
    }
    QHash<QString, QString> m_values;
};

// A build without a secret service library: every secret goes to the
// fallback file.
class UnavailableBackend final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    // Refusing sends writeOnQueue on to the file; a refused removal likewise makes removeOnQueue
    // leave a mark there.
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

}  // namespace

std::unique_ptr<SecretStore::Backend> SecretStore::makeInMemoryBackend()
{
    return std::make_unique<InMemoryBackend>();
}

// A null backend becomes the in-memory one, an empty service becomes the bundle identifier, and an
// empty path leaves m_file null, which later uses have to check for.
SecretStore::SecretStore(std::unique_ptr<Backend> backend, QString service, QString fallbackFile)
    : m_backend(backend ? std::move(backend) : makeInMemoryBackend()),
      m_service(service.isEmpty() ? AppInfo::bundleIdentifier() : std::move(service)),
      m_file(fallbackFile.isEmpty() ? nullptr : std::make_unique<SecretFile>(std::move(fallbackFile))),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.secrets")))
{
}

// Defined here, where SecretFile and SerialQueue are complete types: the header only declares
// them, and unique_ptr needs the full type to delete.
SecretStore::~SecretStore() = default;

SecretStore& SecretStore::shared()
{
    // Never destroyed: the keychain thread must not be torn down during static
    // destruction, after the application object is gone.
    static SecretStore* store = [] {
        std::unique_ptr<Backend> backend = makeKeychainBackend();
        // Left null, the constructor would pick the in-memory backend, whose writes succeed, and
        // secrets would be lost at exit instead of going to the file.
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
    // Outside the lock, so the handler may itself call isKeptInFallbackFile. A pending notice is
    // delivered on the thread that sets the handler.
    if (handler && !pending.isEmpty())
        handler(pending);
}

bool SecretStore::isKeptInFallbackFile(const QString& account)
{
    std::lock_guard lock(m_mutex);
    return m_inFile.contains(account);
}

// Records whether an account's value lives in the file. m_noticeGiven is set under the lock and
// stays set when accounts leave the file, so a later fallback gives no second notice.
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

namespace {

// Hands `value` to `done` on the main thread, in the order handed, unless
// the context (watched from the call on the main thread) is gone by then.
template <typename T>
void handBack(const QPointer<const QObject>& context, bool watched, const std::function<void(T)>& done, T value)
{
    if (!done)
        return;
    runOnMain([context, watched, done, value = std::move(value)]() mutable {
        // A destroyed context and one passed as null both leave the QPointer null; watched tells
        // them apart, so a call made without a context still gets its answer.
        if (watched && !context)
            return;
        done(std::move(value));
    });
}

}  // namespace

void SecretStore::readAsync(const QString& account, const QObject* context,
                            std::function<void(std::optional<QString>)> done)
{
    // What the store holds now, or what the backend holds once every call
    // made before this one ran; a write called later does not change the
    // answer. Even a cached value goes through the queue, so that answers
    // come back in the order asked.
    m_queue->async([this, account, cached = cachedRead(account), context = QPointer<const QObject>(context),
                    watched = context != nullptr, done = std::move(done)] {
        // A cached absence is a set outer optional around an empty one, so it is handed back as it
        // is and the backend is not asked again.
        handBack<std::optional<QString>>(context, watched, done, cached ? *cached : readOnQueue(account));
    });
}

void SecretStore::writeAsync(const QString& account, const QString& secret, const QObject* context,
                             std::function<void(bool)> done)
{
    {
        // The cache changes before the work is queued, so a read still waiting in the queue finds
        // the newer entry and does not overwrite it.
        std::lock_guard lock(m_mutex);
        m_cache.insert(account, secret);
    }
    m_queue->async([this, account, secret, context = QPointer<const QObject>(context), watched = context != nullptr,
                    done = std::move(done)] {
        handBack<bool>(context, watched, done, writeOnQueue(account, secret));
    });
}

void SecretStore::removeAsync(const QString& account, const QObject* context, std::function<void(bool)> done)
{
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(account, std::nullopt);
    }
    m_queue->async([this, account, context = QPointer<const QObject>(context), watched = context != nullptr,
                    done = std::move(done)] { handBack<bool>(context, watched, done, removeOnQueue(account)); });
}

std::optional<QString> SecretStore::read(const QString& account)
{
    if (std::optional<std::optional<QString>> cached = cachedRead(account))
        return *cached;
    // Capturing by reference works because sync returns only once the lambda has run.
    return m_queue->sync([this, &account] { return readOnQueue(account); });
}

std::optional<QString> SecretStore::readOnQueue(const QString& account)
{
    std::optional<QString> value;
    const SecretFile::Entry kept = m_file ? m_file->read(m_service, account) : SecretFile::Entry{};
    // A removal mark matches neither branch: the value stays empty and the backend, which may
    // still hold the old copy, is not asked.
    if (kept.kind == SecretFile::Kind::value)
        value = kept.secret;
    else if (kept.kind == SecretFile::Kind::none)
        value = m_backend->read(m_service, account);
    bool newer = false;
    {
        std::lock_guard lock(m_mutex);
        // A write or removal called meanwhile is newer than what was read:
        // the cache keeps it (the read still answers what it found).
        newer = m_cache.contains(account);
        if (!newer)
            m_cache.insert(account, value);
    }
    // Skipped when newer, because the call that filled the cache records the place itself. Say
    // this read finds 1 while a write of 2 waits in the queue: the read answers 1, the cache stays
    // at 2, and the write notes where 2 went.
    if (!newer)
        noteKeptInFile(account, kept.kind == SecretFile::Kind::value);
    return value;
}

QStringList SecretStore::cachedValues()
{
    std::lock_guard lock(m_mutex);
    QStringList values;
    for (const std::optional<QString>& value : std::as_const(m_cache)) {
        // Accounts known to be absent and empty secrets are left out; two accounts with the same
        // secret give it twice.
        if (value && !value->isEmpty())
            values.append(*value);
    }
    return values;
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
    return m_queue->sync([this, &account, &secret] { return writeOnQueue(account, secret); });
}

bool SecretStore::writeOnQueue(const QString& account, const QString& secret)
{
    if (m_backend->write(m_service, account, secret)) {
        // The file's older copy would otherwise win at the next start; where
        // it cannot go, the file takes the new value too.
        if (m_file && !m_file->erase(m_service, account)) {
            // With 1 in the file and 2 taken by the backend, a file that can neither drop 1 nor
            // take 2 makes the write answer false, since a later uncached read would still find 1.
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
    return m_queue->sync([this, &account] { return removeOnQueue(account); });
}

bool SecretStore::removeOnQueue(const QString& account)
{
    bool gone = false;
    // Once the backend has let go, the file's value or mark must go too; if erase fails the answer
    // is false, because a value left there would be read at the next start.
    if (m_backend->remove(m_service, account))
        gone = !m_file || m_file->erase(m_service, account);
    else
        // The service may still hold a copy: the mark keeps it deleted.
        gone = m_file && m_file->markRemoved(m_service, account);
    // A mark is not a value, so the account counts as not kept in the file even when the mark is
    // there.
    if (gone)
        noteKeptInFile(account, false);
    return gone;
}

}  // namespace corvallet
